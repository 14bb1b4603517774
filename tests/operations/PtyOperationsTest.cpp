// The operations over a real termios port: RS232Sync through the port map of
// settings.ini, on the simulated line served on a pseudo-terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OperationsFixture.h"
#include "settings/PortMap.h"
#include "sim/PtyBus.h"

namespace {

// These tests call MakeOperations directly and never MakeLine, so the fixture's `line` stays null:
// Requests() and DeviceNamed() would dereference it. Look at the devices through `bus` instead.
class PtyOperationsTest : public OperationsFixture {
protected:
    void SetUp() override {
        DeviceConfig needsCorrection = Device(3);
        // The second status word is not zero, which is what puts device 3 on the scan's correction
        // list.
        needsCorrection.status = {0, 7};
        DeviceConfig refusing = Device(4);
        // Only the request for the number is refused; the scan still reads this device's status
        // block.
        refusing.faults.numberException = 4;
        DeviceConfig moved = Device(9, "moved");
        // Its address is 9 and its factory address 1, so a reset moves it to 1, which no other
        // device here uses.
        moved.factoryAddress = 1;
        BusConfig config;
        config.pacing = true;  // bytes at the pace of 9600 baud, as on a cable
        config.devices = {Device(2), needsCorrection, refusing, moved};
        bus = std::make_shared<DeviceBus>(config);
        pty = std::make_unique<PtyBus>(bus);
        std::string error;
        ASSERT_TRUE(pty->Start("", &error)) << error;
        // The path exists only once Start has succeeded. It must be in settings.ini before the
        // port is opened, since the system factory finds the device through that file.
        ASSERT_TRUE(SetSerialDevicePath(settings.port, pty->SlavePath(), SettingsPath()));
        // Generous: the bus is a thread of a busy machine, and a late byte
        // must not look like the end of an answer.
        settings.timeout = 500;
        settings.t35 = 50;
        const PortFactory ports = SystemPortFactory(SettingsPath());
        MakeOperations(ports, SettingsPath(), journal);
    }
    void TearDown() override { pty->Stop(); }

    std::shared_ptr<DeviceBus> bus;
    std::unique_ptr<PtyBus> pty;
};

TEST_F(PtyOperationsTest, ScanSortsTheLine) {
    Scan(1, 4);
    EXPECT_EQ(view.Lines(ResultList::MainScanResult),
              (std::vector<std::string>{"1 : запрос номера- нет ответа",
                                        "2 : запрос номера - получен номер = 2",
                                        "2 : запрос [1150:1160]= [0:0:0:0:0:0:0:0:0:0:0]",
                                        "3 : запрос номера - получен номер = 3",
                                        "3 : запрос [1150:1160]= [0:7:0:0:0:0:0:0:0:0:0]",
                                        "4 : запрос номера - логическая ошибка",
                                        "4 : запрос [1150:1160]= [0:0:0:0:0:0:0:0:0:0:0]"}));
    // Device 4 answered, but without giving its number, so it is not offered here.
    EXPECT_EQ(view.combos[Selector::SetSlaveIdNumber], (FakeView::Combo{{"2", "3"}, 0}));
    EXPECT_EQ(view.combos[Selector::SetCorrectionId], (FakeView::Combo{{"3"}, 0}));
    EXPECT_EQ(GetProfileInt("scan", "end", 0, SettingsPath()), 4);
    EXPECT_EQ(SerialDevicePath(settings.port, SettingsPath()), pty->SlavePath())
        << "the scan's range write keeps the port map";
}

TEST_F(PtyOperationsTest, ServiceWritesReachTheDevices) {
    view.Select(Selector::SetResetId, "9");
    ops->ResetBtnClick();
    EXPECT_EQ(view.logText, "запись успешно произведена");

    // Address 1 is occupied only because of the reset above, so these steps cannot be reordered.
    view.Select(Selector::SelSlaveId, "1");
    view.Select(Selector::SelSlaveIdValue, "5");
    ops->SetValueBtnClick();
    EXPECT_EQ(view.logText, "запись успешно произведена");

    // No scan has run yet to fill this list, so the test sets its entry itself.
    view.combos[Selector::SetCorrectionId] = {{"3"}, 0};
    ops->CorrectionBtnClick();
    EXPECT_EQ(view.logText, "запись успешно произведена");

    for (const SimDevice& d : bus->Snapshot()) {
        if (d.Name() == "moved") {
            EXPECT_EQ(d.Address(), 5) << "reset to 1, then moved to 5";
        } else if (d.Name() == "device 3") {
            // This word was 7 at the start; the correction must have cleared it in the device.
            EXPECT_EQ(d.StatusBlock()[1], 0);
        }
    }
    // A scan confirms the new address over the port, not just in the simulator's state.
    Scan(5, 5);
    EXPECT_EQ(view.Lines(ResultList::SuccessScan),
              std::vector<std::string>{"5 : запрос номера - получен номер = 5"});
}

}  // namespace
