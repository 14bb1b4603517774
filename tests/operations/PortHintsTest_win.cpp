// A port the user may not open, on Windows: the rights on the port, and no
// Unix group.
#include <gtest/gtest.h>

#include <string>

#include "operations/PlatformTexts.h"

TEST(PortHintsWin, AccessDeniedNamesTheRightsAndNoUnixGroup) {
    const std::string hint = AccessDeniedHint("COM3");
    EXPECT_EQ(hint, "Нет доступа к COM3: у пользователя нет прав на этот порт");
    EXPECT_EQ(hint.find("dialout"), std::string::npos);
}
