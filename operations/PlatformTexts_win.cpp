/*
 * Words the Windows access hint as missing rights on the port.
 */
#include "operations/PlatformTexts.h"

std::string AccessDeniedHint(const std::string& device) {
    return "Нет доступа к " + device + ": у пользователя нет прав на этот порт";
}
