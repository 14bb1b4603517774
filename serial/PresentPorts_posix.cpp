#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "serial/PresentPorts.h"

namespace fs = std::filesystem;

namespace {

// Orders names as a person counts: runs of digits by their value, so that
// ttyUSB2 comes before ttyUSB10; everything else byte by byte.
bool ComesBefore(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool digitB = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (digitA && digitB) {
            size_t endA = i;
            size_t endB = j;
            while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA]))) ++endA;
            while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB]))) ++endB;
            // Leading zeros do not make a number larger.
            size_t startA = i;
            size_t startB = j;
            while (startA + 1 < endA && a[startA] == '0') ++startA;
            while (startB + 1 < endB && b[startB] == '0') ++startB;
            const size_t lengthA = endA - startA;
            const size_t lengthB = endB - startB;
            if (lengthA != lengthB) return lengthA < lengthB;
            const int order = a.compare(startA, lengthA, b, startB, lengthB);
            if (order != 0) return order < 0;
            if (endA - i != endB - j) return endA - i < endB - j;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) {
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        }
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

// Paths of the entries of `folder` whose names start with `prefix` (all of
// them for an empty one), sorted by number. Folders are left out; a link is
// kept whether or not its target exists, as a device node is.
std::vector<std::string> Entries(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> paths;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        std::error_code statError;
        if (fs::is_directory(it->path(), statError)) continue;
        paths.push_back(it->path().string());
    }
    std::sort(paths.begin(), paths.end(), ComesBefore);
    return paths;
}

// Whether the kernel found a UART behind built-in port node `name`.
bool HasUart(const fs::path& sysRoot, const std::string& name) {
    std::ifstream type(sysRoot / "class" / "tty" / name / "type");
    std::string value;
    if (!type || !(type >> value)) return true;
    return value != "0";
}

}  // namespace

std::vector<PresentPort> PresentSerialPortsUnder(const std::string& devRoot,
                                                 const std::string& sysRoot) {
    const fs::path dev(devRoot);
    std::vector<std::string> devices = Entries(dev / "serial" / "by-id", "");
    for (const char* prefix : {"ttyUSB", "ttyACM"}) {
        const std::vector<std::string> group = Entries(dev, prefix);
        devices.insert(devices.end(), group.begin(), group.end());
    }
    for (const std::string& path : Entries(dev, "ttyS")) {
        if (HasUart(sysRoot, fs::path(path).filename().string())) devices.push_back(path);
    }
    std::vector<PresentPort> ports;
    for (std::string& device : devices) ports.push_back({0, device, device});
    return ports;
}

std::vector<PresentPort> PresentSerialPorts() { return PresentSerialPortsUnder("/dev", "/sys"); }
