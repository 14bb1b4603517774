// The user's folder on Linux: the XDG base directory rule, folders of mode
// 0700 made with mkdir(2), entered with chdir(2).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ui/StartOptions.h"

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string Reason(const std::string& path, int code) { return path + ": " + std::strerror(code); }

}  // namespace

std::string UserFolder() { return XdgUserFolder(Variable("XDG_DATA_HOME"), Variable("HOME")); }

std::string UserFolderRule() {
    return "$XDG_DATA_HOME/mbtester (без XDG_DATA_HOME: ~/.local/share/mbtester;\n"
           "так программу запускает меню рабочего стола)";
}

bool EnterFolder(const std::string& folder, std::string* error) {
    if (folder.empty()) {
        *error = "не задана домашняя папка (HOME)";
        return false;
    }
    // mkdir -p by hand, each new folder private: journals name the user's
    // devices, and the umask may leave new folders open to everyone.
    std::string path = folder;
    if (path[0] != '/') {
        char* current = ::getcwd(nullptr, 0);
        if (current == nullptr) {
            *error = Reason(folder, errno);
            return false;
        }
        path = std::string(current) + "/" + path;
        std::free(current);
    }
    size_t at = 0;
    while (at != std::string::npos) {
        at = path.find('/', at + 1);
        const std::string part = path.substr(0, at);
        if (part.empty() || part.back() == '/') continue;
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = Reason(part, errno);
            return false;
        }
    }
    if (::chdir(path.c_str()) != 0) {
        *error = Reason(path, errno);
        return false;
    }
    return true;
}
