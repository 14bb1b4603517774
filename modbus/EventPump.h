// EventPump: how the Modbus master keeps its front end alive while it waits.
//
// Everything runs on one thread. While an exchange waits for an answer it
// hands control to the front end on every pass (ProcessMessages: repaint, the
// Stop button, the menu) and, instead of spinning, sleeps in WaitForActivity
// until the line has input, the front end has an event, or a few milliseconds
// have passed. The window, the command line and the tests each implement it.
#pragma once

class EventPump {
public:
    virtual ~EventPump() = default;

    // Handles every pending event of the front end, then returns at once.
    // Handlers run nested here: a Stop click sets the stop flag, the settings
    // dialog may run modally until it closes.
    virtual void ProcessMessages() = 0;

    // Sleeps until `inputFd` polls readable (or failed), an event for the
    // front end is pending, or `maxWaitMs` milliseconds have passed, whichever
    // comes first. `inputFd` may be -1 (wait for events and time only). On
    // Windows no port has a descriptor to wait on and `inputFd` is ignored.
    virtual void WaitForActivity(int inputFd, int maxWaitMs) = 0;
};

// An EventPump with no events of its own: WaitForActivity polls `inputFd`.
// For the command line and the tests.
class PollEventPump : public EventPump {
public:
    void ProcessMessages() override {}
    void WaitForActivity(int inputFd, int maxWaitMs) override;
};
