#include "app/Program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <utility>

Program::Program(PortFactory portFactory, std::string settingsFile)
    : Form1(settingsFile),
      Settings01Frm(&Form1, settingsFile),
      Journal("."),
      Ports(portFactory ? std::move(portFactory) : SystemPortFactory(settingsFile)),
      Master(Settings01Frm.Settings(), Journal, Form1.View(), Ports),
      Operations(Form1.View(), Settings01Frm.Settings(), Master, Journal, settingsFile, Ports),
      LineSearch(&Form1, Operations, Settings01Frm, settingsFile),
      MonitorFrm(&Form1, Form1.View(), Settings01Frm.Settings(), settingsFile, Ports,
                 [this] { return Operations.Busy(); }) {
    Form1.Attach(Operations, Master, Settings01Frm, LineSearch);
    Form1.AttachMonitor(MonitorFrm);
}

bool HelpRequested(const QStringList& arguments) {
    return arguments.contains(QStringLiteral("-h")) || arguments.contains(QStringLiteral("--help"));
}

StartOptions ParseStartOptions(const QStringList& arguments) {
    StartOptions options;
    for (const QString& argument : arguments) {
        if (argument == QStringLiteral("--user-folder")) {
            options.userFolder = true;
        } else {
            options.error = QStringLiteral("неизвестный аргумент: %1").arg(argument);
            break;
        }
    }
    return options;
}

const char* StartUsageText() {
    return R"(Использование: mbtester [--user-folder] [ключи Qt]

Тест Modbus устройств: поиск устройств Modbus RTU на линии RS-485, изменение
номера, коррекция и фабричный сброс.

Настройки (settings.ini) и журналы (Log_ГГГГ-ММ-ДД.txt) лежат в рабочей папке:
в текущем каталоге или, с ключом --user-folder, в папке пользователя
$XDG_DATA_HOME/mbtester (без XDG_DATA_HOME: ~/.local/share/mbtester), которая
создаётся при первом запуске. Так программу запускает меню рабочего стола.
Рабочая папка видна в заголовке окна; пункт меню "Папка журналов" открывает её.

Ключи:
  --user-folder   работать в папке пользователя
  -h, --help      эта справка

Принимаются и ключи Qt, например -platform offscreen.
)";
}

QString UserFolder(const QString& xdgDataHome, const QString& home) {
    if (QDir::isAbsolutePath(xdgDataHome)) return QDir(xdgDataHome).filePath("mbtester");
    if (QDir::isAbsolutePath(home)) return QDir(home).filePath(".local/share/mbtester");
    return {};
}

bool EnterFolder(const QString& folder, QString* error) {
    if (folder.isEmpty()) {
        *error = QStringLiteral("не задана домашняя папка (HOME)");
        return false;
    }
    // mkdir -p by hand: QDir::mkpath would leave the new folders open to
    // everyone the umask allows, and journals name the user's devices.
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    int at = 0;
    while (at >= 0) {
        at = path.indexOf(QLatin1Char('/'), at + 1);
        const QByteArray part = QFile::encodeName(at < 0 ? path : path.left(at));
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            *error = QStringLiteral("%1: %2").arg(QFile::decodeName(part), reason);
            return false;
        }
    }
    // chdir rather than QDir::setCurrent, whose failure says no reason.
    if (::chdir(QFile::encodeName(path).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        *error = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    }
    return true;
}
