/*
 * Words the Linux access hint, naming the device and dialout group.
 */
#include "operations/PlatformTexts.h"

std::string AccessDeniedHint(const std::string& device) {
    return "Нет доступа к " + device + ": добавьте пользователя в группу dialout";
}
