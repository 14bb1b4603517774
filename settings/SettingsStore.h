// SettingsStore: the link settings in effect and settings.ini behind them,
// one store for the whole program.
//
// The record is what every exchange, the operations, the line-settings
// search and the line monitor read (Settings()); the settings dialogs edit it
// (Record(), then Save()), the search's "Применить" changes its line format
// (SaveLineFormat), and the device a Com number opens is read and set
// through it ([ports], PortMap.h). Load reads the file; nothing else reads
// it behind the store's back, so the record and the file cannot drift
// apart by a path the store does not know. Every write goes through the
// atomic save of settings.ini (IniFile.h): a failed write leaves the file as
// it was.
#pragma once

#include <cstdint>
#include <string>

#include "settings/LinkSettings.h"

class SettingsStore {
public:
    // Holds the defaults until Load.
    explicit SettingsStore(std::string settingsFile = "settings.ini");

    const std::string& File() const { return file_; }

    // The record in effect.
    const LinkSettings& Settings() const { return settings_; }
    // The record, for a dialog that takes its controls over field by field
    // (a field that fails to convert leaves the fields before it changed,
    // as the record in effect).
    LinkSettings& Record() { return settings_; }

    // Loads the nine keys, the two line options, the repeats and the pause
    // (LoadLinkSettings).
    void Load();
    // Writes the record in effect (SaveLinkSettings); false when the file
    // could not be written (the record stays in effect).
    bool Save();
    // Puts `baudrate`, `parity` and `stopbit` into effect and writes those
    // three keys only; false when a write failed (the record changes either
    // way).
    bool SaveLineFormat(int32_t baudrate, int32_t parity, int32_t stopbit);

    // The device Com number `port` opens ([ports]); empty for none mapped.
    std::string DevicePath(int32_t port) const;
    // Maps Com number `port` to `path`; false when the file could not be
    // written.
    bool SetDevicePath(int32_t port, const std::string& path);

private:
    std::string file_;
    LinkSettings settings_;
};
