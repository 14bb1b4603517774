// The address lists of the windows: their items and a selection read back.
#include "ui/AddressList.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(AddressList, ItemsAreTheAddressesInOrder) {
    const std::vector<std::string> items = AddressItems();
    ASSERT_EQ(items.size(), 255U);
    EXPECT_EQ(items.front(), "1");
    EXPECT_EQ(items[99], "100");
    EXPECT_EQ(items.back(), "255");
}

TEST(AddressList, AnAddressAndItsIndexAgreeAndOutsideThereIsNone) {
    const std::vector<std::string> items = AddressItems();
    // Walks every item, so index and address must convert both ways: index 99 stands for address
    // 100.
    for (int index = 0; index < static_cast<int>(items.size()); ++index) {
        const int address = AddressAt(index);
        EXPECT_EQ(std::to_string(address), items[static_cast<size_t>(index)]);
        EXPECT_EQ(AddressIndex(address), index);
    }
    // 256 is one past the last address; the extremes would overflow in an unchecked plus or minus
    // one.
    for (const int32_t address : {0, 256, -1, INT_MIN, INT_MAX})
        EXPECT_EQ(AddressIndex(address), -1);
    // 0 can mean "none" because the list starts at 1.
    for (const int index : {-1, 255, INT_MIN, INT_MAX}) EXPECT_EQ(AddressAt(index), 0);
}

}  // namespace
