#include "app/SerialDevices.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <algorithm>

namespace {

QStringList Entries(const QString& folder, const QString& pattern) {
    QDir dir(folder);
    QStringList paths;
    const QFileInfoList found =
        dir.entryInfoList({pattern}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : found) paths << info.absoluteFilePath();
    QCollator collator;
    collator.setNumericMode(true);
    std::sort(paths.begin(), paths.end(), [&collator](const QString& a, const QString& b) {
        return collator.compare(a, b) < 0;
    });
    return paths;
}

// Every PC has device nodes ttyS0..ttyS31 whether or not a UART sits behind
// them; sysfs reports the UART type, 0 for none. Where the attribute is
// missing the node is kept, since it may be real.
bool HasUart(const QString& devicePath) {
    QFile type(QStringLiteral("/sys/class/tty/%1/type").arg(QFileInfo(devicePath).fileName()));
    if (!type.open(QIODevice::ReadOnly)) return true;
    return type.readAll().trimmed() != "0";
}

}  // namespace

QStringList PresentSerialDevices() {
    QStringList devices = Entries(QStringLiteral("/dev/serial/by-id"), QStringLiteral("*"));
    devices << Entries(QStringLiteral("/dev"), QStringLiteral("ttyUSB*"));
    devices << Entries(QStringLiteral("/dev"), QStringLiteral("ttyACM*"));
    for (const QString& path : Entries(QStringLiteral("/dev"), QStringLiteral("ttyS*"))) {
        if (HasUart(path)) devices << path;
    }
    return devices;
}
