// OperationsFixture: the device operations on a simulated line, in-process.
//
// Each test gets a fresh folder for settings.ini and the journal, a journal
// whose clock always reads 2024-05-06 07:08:09, a FakeView and a SimLine with
// the devices the test describes, the operations on it (`operations`) and
// the main window's handlers over the FakeView (`ops`), holding `owner`.
// Short time-outs keep silent addresses quick.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "FakeView.h"
#include "journal/OperationJournal.h"
#include "modbus/ModbusMaster.h"
#include "modbus/Modbusframe.h"
#include "operations/DeviceOperations.h"
#include "operations/LineOwner.h"
#include "ui/MainOperations.h"
#include "settings/IniFile.h"
#include "settings/LinkSettings.h"
#include "sim/DeviceBus.h"
#include "sim/SimAnswer.h"
#include "sim/SimIni.h"
#include "sim/SimPort.h"

inline constexpr const char* kHyphens = "-----------------------------------------------\n";
inline constexpr const char* kBanner =
    "-----------------------------------------------\n"
    "--------- 2024-05-06 07:08:09 -----------------\n"
    "-----------------------------------------------\n";
inline constexpr const char* kJournalName = "Log_2024-05-06.txt";

inline std::tm FixedTime() {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 4;
    t.tm_mday = 6;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    return t;
}

// A folder of its own, removed with everything in it.
struct TempDir {
    TempDir() {
        char pattern[] = "/tmp/mbt-ops-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string path;
};

inline DeviceConfig Device(uint8_t address, const std::string& name = "") {
    DeviceConfig d;
    d.name = name.empty() ? "device " + std::to_string(address) : name;
    d.address = address;
    d.factoryAddress = address;
    return d;
}

// A fast simulated line of the devices an mbsim configuration describes.
inline std::shared_ptr<SimLine> SimLineOf(const std::string& configText) {
    BusConfig config;
    std::string error;
    EXPECT_TRUE(ParseSimConfig(configText, "line", &config, &error)) << error;
    return std::make_shared<SimLine>(std::make_shared<DeviceBus>(config));
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The journal without the lines of the Modbus layer: what the operations
// themselves wrote, banner included.
inline std::string OwnLines(const std::string& journal) {
    static const char* const kLayerHeads[] = {
        "[DEBUG] ModbusDataTransmitting:", "[ERROR] ModbusDataTransmitting:",
        "[DEBUG] ReadHoldingRegisters:", "[DEBUG] ---------------------------------- ",
        "[DEBUG] -- === WriteHoldingRegisters === -- "};
    std::string own;
    std::istringstream in(journal);
    std::string line;
    while (std::getline(in, line)) {
        bool layer = false;
        for (const char* head : kLayerHeads) layer = layer || line.rfind(head, 0) == 0;
        if (!layer) own += line + "\n";
    }
    return own;
}

class OperationsFixture : public ::testing::Test {
protected:
    OperationsFixture() : journal(dir.path, FixedTime) {
        view.Follow(owner);
        settings = LinkSettingsDefaults();
        settings.timeout = 60;  // silent addresses cost this much each
        settings.t35 = 5;
    }

    // Puts `devices` on a fast line (no pacing) and builds the master and the
    // operations on it. `settingsFile` defaults to settings.ini in the folder.
    void MakeLine(std::vector<DeviceConfig> devices, uint16_t addressRegister = 1000,
                  std::optional<std::string> settingsFile = std::nullopt,
                  OperationJournal* useJournal = nullptr) {
        BusConfig config;
        config.addressRegister = addressRegister;
        config.devices = std::move(devices);
        line = std::make_shared<SimLine>(std::make_shared<DeviceBus>(config));
        OperationJournal& j = useJournal ? *useJournal : journal;
        MakeOperations(SimPortFactory(line), settingsFile.value_or(SettingsPath()), j);
    }

    // The master, the operations and the handlers on the ports of `ports`.
    void MakeOperations(const PortFactory& ports, const std::string& settingsFile,
                        OperationJournal& j) {
        master = std::make_unique<ModbusMaster>(settings, j, view, ports);
        operations =
            std::make_unique<DeviceOperations>(settings, *master, j, settingsFile, ports, view);
        ops = std::make_unique<MainOperations>(view, owner, *operations, settingsFile);
    }

    std::string SettingsPath() const { return dir.path + "/settings.ini"; }
    std::string JournalPath() const { return dir.path + "/" + kJournalName; }
    bool JournalExists() const { return std::filesystem::exists(JournalPath()); }
    std::string JournalText() const { return Cp1251ToUtf8(ReadFile(JournalPath())); }

    std::optional<SimDevice> DeviceNamed(const std::string& name) const {
        for (const SimDevice& d : line->Bus().Snapshot()) {
            if (d.Name() == name) return d;
        }
        return std::nullopt;
    }
    size_t Requests() const { return line->Record().requests.size(); }

    // Runs a scan of from..to.
    void Scan(int from, int to) {
        view.Select(Selector::SlaveAdrFrom, std::to_string(from));
        view.Select(Selector::SlaveAdrTo, std::to_string(to));
        ops->StartScanBtnClick();
    }

    TempDir dir;
    OperationJournal journal;
    LinkSettings settings;
    FakeView view;
    std::shared_ptr<SimLine> line;
    LineOwner owner;
    std::unique_ptr<ModbusMaster> master;
    std::unique_ptr<DeviceOperations> operations;
    std::unique_ptr<MainOperations> ops;
};
