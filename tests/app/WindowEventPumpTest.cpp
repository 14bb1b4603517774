// The window's wait: it wakes for input on the line and for window events,
// and a nested event loop run during the wait does not turn busy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include "app/WindowEventPump.h"

namespace {

// A generous bound: far below the wait's own limit, far above any wake-up.
constexpr int kLongWaitMs = 20000;
constexpr int kWokeEarlyMs = 10000;

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe2(fds, O_NONBLOCK), 0); }
    ~Pipe() {
        close(fds[0]);
        close(fds[1]);
    }
    void Put() { EXPECT_EQ(write(fds[1], "x", 1), 1); }
};

// Counts the socket activations the application dispatches.
class SocketActivations : public QObject {
public:
    SocketActivations() { QCoreApplication::instance()->installEventFilter(this); }
    ~SocketActivations() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::SockAct) ++count;
        return false;
    }
};

}  // namespace

TEST(WindowEventPump, WakesWhenTheLineHasInput) {
    Pipe line;
    QTimer::singleShot(30, [&] { line.Put(); });
    QElapsedTimer clock;
    clock.start();
    // The first return may be the timer's own event; the input must end it.
    while (clock.elapsed() < kWokeEarlyMs) {
        WaitForWindowActivity(line.fds[0], kLongWaitMs);
        char byte;
        if (read(line.fds[0], &byte, 1) == 1) break;
    }
    EXPECT_LT(clock.elapsed(), kWokeEarlyMs);
}

TEST(WindowEventPump, WakesForAWindowEventAndHandlesIt) {
    Pipe line;  // stays silent
    bool handled = false;
    QTimer::singleShot(30, [&] { handled = true; });
    QElapsedTimer clock;
    clock.start();
    // Events left from start-up may end the first waits early.
    while (!handled && clock.elapsed() < kWokeEarlyMs)
        WaitForWindowActivity(line.fds[0], kLongWaitMs);
    EXPECT_TRUE(handled);
    EXPECT_LT(clock.elapsed(), kWokeEarlyMs);
}

TEST(WindowEventPump, ReadableLineDoesNotSpinANestedEventLoop) {
    // A modal dialog opened from the menu during the wait runs its own loop
    // while the answer is already waiting unread on the line.
    Pipe line;
    SocketActivations activations;
    bool nestedRan = false;
    QTimer::singleShot(0, [&] {
        QEventLoop nested;
        QTimer::singleShot(20, [&] { line.Put(); });
        QTimer::singleShot(200, &nested, &QEventLoop::quit);
        nested.exec();
        nestedRan = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (!nestedRan && clock.elapsed() < kWokeEarlyMs)
        WaitForWindowActivity(line.fds[0], kLongWaitMs);
    ASSERT_TRUE(nestedRan);
    EXPECT_LE(activations.count, 1);
}
