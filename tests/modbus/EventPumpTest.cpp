/*
 * Checks PollEventPump against a real pipe and the steady clock: waiting input ends the wait
 * early, and without a handle the slice is slept out.
 */
#include "modbus/EventPump.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(PollEventPump, ReturnsAsSoonAsTheHandleHasInput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    PollEventPump pump;
    const auto begin = Clock::now();
    pump.WaitForActivity(fds[0], 60000);
    // Half the slice is a generous bound, so a slow machine still passes.
    EXPECT_LT(Clock::now() - begin, milliseconds(30000)) << "slept despite waiting input";
    close(fds[0]);
    close(fds[1]);
}

TEST(PollEventPump, WithoutHandleSleepsTheWholeSlice) {
    PollEventPump pump;
    const auto begin = Clock::now();
    pump.WaitForActivity(-1, 20);
    EXPECT_GE(Clock::now() - begin, milliseconds(20));
    pump.WaitForActivity(-1, -5);  // returns, never blocks for ever
}

}  // namespace
