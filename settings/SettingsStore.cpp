/*
 * Holds one record and the file's name and hands them to the free load and save functions; device
 * paths are not kept in the record but looked up in the file on each call.
 */
#include "settings/SettingsStore.h"

#include <utility>

#include "settings/PortMap.h"

SettingsStore::SettingsStore(std::string settingsFile)
    : file_(std::move(settingsFile)), settings_(LinkSettingsDefaults()) {}

void SettingsStore::Load() { settings_ = LoadLinkSettings(file_); }

bool SettingsStore::Save() { return SaveLinkSettings(settings_, file_); }

bool SettingsStore::SaveLineFormat(int32_t baudrate, int32_t parity, int32_t stopbit) {
    settings_.baudrate = baudrate;
    settings_.parity = parity;
    settings_.stopbit = stopbit;
    // The leading :: reaches the free function; the bare name would find this member.
    return ::SaveLineFormat(settings_, file_);
}

std::string SettingsStore::DevicePath(int32_t port) const { return SerialDevicePath(port, file_); }

bool SettingsStore::SetDevicePath(int32_t port, const std::string& path) {
    return SetSerialDevicePath(port, path, file_);
}
