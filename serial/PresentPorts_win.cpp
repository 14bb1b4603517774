// The COM ports of a Windows system. Three sources, merged by number:
// the ports the drivers registered (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, whose
// values are the port names), the system's device names (QueryDosDevice:
// every COMn link, also of ports without a driver entry), and under Wine the
// prefix's dosdevices folder, where a link comN made while the prefix runs
// opens as COMn without appearing in either of the others. The Ports device
// class gives the friendly names of the ports it describes.
#include <windows.h>
// SetupAPI and the GUID of the Ports class need windows.h first; initguid.h
// makes the GUID's definition here rather than in a library.
#include <devguid.h>
#include <initguid.h>
#include <setupapi.h>

#include <cwchar>
#include <cwctype>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "serial/PresentPorts.h"
#include "settings/WideText.h"

namespace {

// The system's database of COM numbers (ComDB) holds at most 4096 ports; a
// larger number is no port of it.
constexpr long kHighestNumber = 4096;

// The number of port name `name` ("COM12", any letter case): 12. 0 when the
// name is no COM port's ("COM", "COM0", "COM1x", "LPT1").
int32_t ComNumber(const wchar_t* name) {
    if (_wcsnicmp(name, L"COM", 3) != 0) return 0;
    const wchar_t* digits = name + 3;
    if (*digits == L'\0' || *digits == L'0') return 0;
    long number = 0;
    for (const wchar_t* c = digits; *c != L'\0'; ++c) {
        if (!std::iswdigit(*c)) return 0;
        number = number * 10 + (*c - L'0');
        if (number > kHighestNumber) return 0;
    }
    return static_cast<int32_t>(number);
}

void AddRegisteredPorts(std::map<int32_t, std::string>& ports) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS) {
        return;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD nameSize = static_cast<DWORD>(std::size(name));
        wchar_t data[64] = {};
        DWORD dataSize = sizeof data - sizeof(wchar_t);  // room for a terminating zero
        DWORD type = 0;
        const LONG status = RegEnumValueW(key, index, name, &nameSize, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS || type != REG_SZ) continue;
        if (const int32_t number = ComNumber(data); number > 0) ports.emplace(number, "");
    }
    RegCloseKey(key);
}

void AddDeviceNames(std::map<int32_t, std::string>& ports) {
    // The list of every device name grows with the system: ask again with
    // more room while it does not fit.
    std::vector<wchar_t> names(16 * 1024);
    for (;;) {
        const DWORD length =
            QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size()));
        if (length > 0) break;
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || names.size() >= 4 * 1024 * 1024) return;
        names.assign(names.size() * 4, L'\0');
    }
    for (const wchar_t* name = names.data(); *name != L'\0'; name += std::wcslen(name) + 1) {
        if (const int32_t number = ComNumber(name); number > 0) ports.emplace(number, "");
    }
}

// Wine keeps its device links in the dosdevices folder of the prefix, which
// it names to its programs in WINECONFIGDIR ("\??\Z:\home\user\.wine").
void AddWineLinks(std::map<int32_t, std::string>& ports) {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return;
    wchar_t prefix[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"WINECONFIGDIR", prefix, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    std::wstring folder(prefix, length);
    if (folder.rfind(L"\\??\\", 0) == 0) folder.erase(0, 4);
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW((folder + L"\\dosdevices\\com*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (const int32_t number = ComNumber(entry.cFileName); number > 0) {
            ports.emplace(number, "");
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

// Friendly names of the ports of the Ports device class that are present,
// by number ("USB Serial Port (COM12)").
void AddFriendlyNames(std::map<int32_t, std::string>& ports) {
    const HDEVINFO devices =
        SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        // The port's name lives in the device's own registry key.
        const HKEY key =
            SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
        if (key == INVALID_HANDLE_VALUE) continue;
        wchar_t portName[64] = {};
        DWORD size = sizeof portName - sizeof(wchar_t);
        DWORD type = 0;
        const LONG status = RegQueryValueExW(key, L"PortName", nullptr, &type,
                                             reinterpret_cast<BYTE*>(portName), &size);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS || type != REG_SZ) continue;
        const int32_t number = ComNumber(portName);
        if (number <= 0) continue;  // a printer port of the same class
        wchar_t friendly[256] = {};
        if (SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                              reinterpret_cast<BYTE*>(friendly),
                                              sizeof friendly - sizeof(wchar_t), nullptr)) {
            ports[number] = Utf8(friendly);
        } else {
            ports.emplace(number, "");
        }
    }
    SetupDiDestroyDeviceInfoList(devices);
}

}  // namespace

std::vector<PresentPort> PresentSerialPorts() {
    std::map<int32_t, std::string> found;  // number -> friendly name, sorted
    AddRegisteredPorts(found);
    AddDeviceNames(found);
    AddWineLinks(found);
    AddFriendlyNames(found);
    std::vector<PresentPort> ports;
    for (const auto& [number, friendly] : found) {
        const std::string device = "COM" + std::to_string(number);
        ports.push_back({number, device, friendly.empty() ? device : friendly});
    }
    return ports;
}
