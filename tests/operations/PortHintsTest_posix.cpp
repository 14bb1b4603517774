// A device the user may not open, on Linux: the group that owns the serial
// devices.
#include <gtest/gtest.h>

#include "operations/PlatformTexts.h"

TEST(PortHintsPosix, AccessDeniedNamesTheDialoutGroup) {
    EXPECT_EQ(AccessDeniedHint("/dev/ttyUSB0"),
              "Нет доступа к /dev/ttyUSB0: добавьте пользователя в группу dialout");
}
