// Who holds the line: one holder at a time, the line free again on every way
// out, the holder's stop, and the listeners told of each change.
#include "operations/LineOwner.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace {

TEST(LineOwnerTest, OneHolderAtATimeAndFreeAgainWhenTheHoldEnds) {
    LineOwner line;
    std::vector<std::optional<LineHolder>> told;
    line.Listen([&] { told.push_back(line.Holder()); });
    EXPECT_TRUE(line.IsFree());
    {
        const LineHold monitor = line.Take(LineHolder::lhMonitor, [] {});
        ASSERT_TRUE(monitor);
        EXPECT_FALSE(line.IsFree());
        EXPECT_EQ(line.Holder(), LineHolder::lhMonitor);
        // Every other taker, the same kind too, gets nothing and changes nothing.
        for (const LineHolder other : {LineHolder::lhOperation, LineHolder::lhSearch,
                                       LineHolder::lhRegisters, LineHolder::lhMonitor}) {
            const LineHold refused = line.Take(other, [] {});
            EXPECT_FALSE(refused);
            EXPECT_EQ(line.Holder(), LineHolder::lhMonitor);
        }
    }
    EXPECT_TRUE(line.IsFree());
    EXPECT_EQ(told, (std::vector<std::optional<LineHolder>>{LineHolder::lhMonitor, std::nullopt}))
        << "a refused take told the listeners, or its end freed the line";
}

TEST(LineOwnerTest, StopAsksOnlyTheHolderAndAMovedHoldFreesOnce) {
    LineOwner line;
    int stops = 0;
    line.StopHolder();  // free: nobody to ask
    LineHold first = line.Take(LineHolder::lhRegisters, [&] { ++stops; });
    {
        const LineHold refused = line.Take(LineHolder::lhOperation, [] { FAIL(); });
    }
    line.StopHolder();
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(line.IsFree()) << "a stop only asks; the holder frees the line when it ends";

    int frees = 0;
    const int listener = line.Listen([&] { frees += line.IsFree() ? 1 : 0; });
    LineHold moved = std::move(first);
    EXPECT_FALSE(first);
    first.Release();  // an empty hold frees nothing
    EXPECT_FALSE(line.IsFree());
    moved.Release();
    moved.Release();
    EXPECT_TRUE(line.IsFree());
    EXPECT_EQ(frees, 1);
    line.StopHolder();
    EXPECT_EQ(stops, 1) << "the old holder's stop outlived its hold";

    line.Unlisten(listener);
    const LineHold again = line.Take(LineHolder::lhSearch, [] {});
    EXPECT_EQ(frees, 1);
}

}  // namespace
