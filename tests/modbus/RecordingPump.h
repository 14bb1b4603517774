// RecordingPump: an EventPump for tests. It counts the passes of the answer
// wait (one ProcessMessages each), runs a test's hook inside each pass (to
// press Stop at the Nth pass, deliver an answer late, ...), records every
// sleep it is asked for and really sleeps it with poll.
#pragma once

#include <functional>
#include <vector>

#include "modbus/EventPump.h"

class RecordingPump : public EventPump {
public:
    struct Sleep {
        int fd;
        int maxWaitMs;
    };

    // Called inside ProcessMessages with the pass number, counted from 1.
    std::function<void(int pass)> onPass;
    int passes = 0;
    std::vector<Sleep> sleeps;

    void ProcessMessages() override {
        ++passes;
        if (onPass) onPass(passes);
    }
    void WaitForActivity(int inputFd, int maxWaitMs) override {
        sleeps.push_back({inputFd, maxWaitMs});
        real_.WaitForActivity(inputFd, maxWaitMs);
    }
    void Reset() {
        passes = 0;
        sleeps.clear();
    }

private:
    PollEventPump real_;
};
