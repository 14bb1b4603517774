/*
 * Reduces the records of the port search to their device paths, keeping their order.
 */
#include "app/SerialDevices.h"

#include "serial/PresentPorts.h"

QStringList PresentSerialDevices() {
    QStringList devices;
    for (const PresentPort& port : PresentSerialPorts())
        devices << QString::fromStdString(port.device);
    return devices;
}
