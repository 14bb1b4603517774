/*
 * Turns the command line into a StartOptions record and builds the help, usage and folder texts,
 * without touching the file system or the environment itself. The two folder rules take the
 * environment's values as arguments, and UserFolder() of each system feeds them. Both give an
 * empty string for an unusable value, which EnterFolder then reports as a missing variable. Help
 * has its own test, because ParseStartOptions would refuse -h as an unknown argument.
 */
#include "ui/StartOptions.h"

#include <algorithm>

namespace {

// `folder` must not be empty, since back() is called on it. A lone separator is kept: "/" gives
// "/mbtester", and "/data//" gives "/data/mbtester".
std::string Joined(std::string folder, char separator, const std::string& name) {
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    if (folder.back() != '/' && folder.back() != '\\') folder += separator;
    return folder + name;
}

bool IsDriveRoot(const std::string& path) {
    // The size is tested first, so the indexes 0 to 2 exist below. "C:" and "C:temp" fail, as they
    // depend on the drive's current folder.
    const bool letter = path.size() >= 3 &&
                        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return letter && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

}  // namespace

bool HelpRequested(const std::vector<std::string>& arguments) {
    return std::any_of(arguments.begin(), arguments.end(),
                       [](const std::string& a) { return a == "-h" || a == "--help"; });
}

StartOptions ParseStartOptions(const std::vector<std::string>& arguments) {
    StartOptions options;
    for (const std::string& argument : arguments) {
        if (argument == "--user-folder") {
            options.userFolder = true;
        } else {
            // userFolder may already be true here, as in "--user-folder --bogus", so a caller must
            // look at `error` first.
            options.error = "неизвестный аргумент: " + argument;
            break;
        }
    }
    return options;
}

const char* StartUsageHint() { return "Справка: mbtester --help"; }

std::string StartUsageErrorText(const StartOptions& options) {
    return "mbtester: " + options.error + "\n" + StartUsageHint() + "\n";
}

std::string StartUsageText(const ToolkitOptions& toolkit) {
    std::string text = "Использование: mbtester [--user-folder]";
    if (!toolkit.name.empty()) text += " [" + toolkit.name + "]";
    text += R"(

Тест Modbus устройств: поиск устройств Modbus RTU на линии RS-485, изменение
номера, коррекция и фабричный сброс; поиск настроек линии, монитор линии,
регистры устройства (чтение, график, запись), идентификация устройства; линия
и за шлюзами Modbus TCP и TCP (tcp://, mbtcp://).

Настройки (settings.ini) и журналы (Log_ГГГГ-ММ-ДД.txt) лежат в рабочей папке:
в текущей папке или, с ключом --user-folder, в папке пользователя
)";
    // The rule must end without a line end, because the next piece continues its sentence with a
    // comma.
    text += UserFolderRule();
    text += R"(,
которая создаётся при первом запуске. Рабочая папка видна в заголовке окна;
пункт меню "Папка журналов" открывает её.

Ключи:
  --user-folder   работать в папке пользователя
  -h, --help      эта справка
)";
    if (!toolkit.name.empty()) {
        text += "\nПринимаются и " + toolkit.name + ", например " + toolkit.example + ".\n";
    }
    return text;
}

std::string XdgUserFolder(const std::string& xdgDataHome, const std::string& home) {
    if (!xdgDataHome.empty() && xdgDataHome[0] == '/') return Joined(xdgDataHome, '/', "mbtester");
    if (!home.empty() && home[0] == '/') return Joined(home, '/', ".local/share/mbtester");
    return {};
}

std::string LocalAppDataUserFolder(const std::string& localAppData) {
    const bool share = localAppData.size() > 2 && localAppData.compare(0, 2, "\\\\") == 0;
    if (!share && !IsDriveRoot(localAppData)) return {};
    return Joined(localAppData, '\\', "mbtester");
}

std::string FolderErrorText(const std::string& error) {
    return "Не удалось открыть рабочую папку: " + error;
}
