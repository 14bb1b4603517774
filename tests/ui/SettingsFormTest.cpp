// The settings dialog "Настройки", headless, with either port list: what it
// shows of the record, what "Установить" stores (and what it leaves alone),
// cancelling, a text that is no number, a failed save, the device a Com
// number opens, the system's COM ports.
#include "ui/SettingsForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "FakeFormWidgets.h"
#include "settings/IniFile.h"
#include "ui/Numbers.h"

namespace {

namespace fs = std::filesystem;
using Box = FakeFormWidgets::Box;

fs::path MakeFolder() {
    std::random_device random;
    const fs::path folder = fs::temp_directory_path() /
                            ("mbt-settings-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(folder);
    return folder;
}

class SettingsFormTest : public testing::Test {
protected:
    SettingsFormTest()
        : folder_(MakeFolder()), file((folder_ / "settings.ini").string()), store(file) {}
    ~SettingsFormTest() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // The dialog as the program makes it at start-up, on `ini` (none: no file).
    void Start(PortListKind kind, const std::optional<std::string>& ini = std::nullopt) {
        if (ini) std::ofstream(file, std::ios::binary) << *ini;
        widgets.emplace(SettingsFormSpec());
        presenter.emplace(*widgets, store, kind, [this] { return present; });
        presenter->FormCreate();
    }
    // Opens the dialog, lets `fill` work on it, then presses `button`.
    bool Edit(const std::function<void()>& fill, int button) {
        presenter->Show();
        fill();
        const int closes = widgets->closes;
        presenter->Clicked(button);
        EXPECT_EQ(widgets->closes, closes + 1);
        return presenter->Commit();
    }
    // A selection the user makes: the list's toolkit reports it.
    void Select(int id, int index) {
        widgets->current[id] = index;
        presenter->Changed(id);
    }
    std::string Selected(int id) const {
        const int index = widgets->current.at(id);
        return index < 0 ? "" : widgets->items.at(id).at(static_cast<size_t>(index)).text;
    }
    std::optional<std::string> Stored(const char* section, const char* key) const {
        return GetProfileString(section, key, file);
    }

    fs::path folder_;
    std::string file;
    SettingsStore store;
    std::vector<PresentPort> present;
    std::optional<FakeFormWidgets> widgets;
    std::optional<SettingsPresenter> presenter;
};

}  // namespace

TEST_F(SettingsFormTest, WithoutSettingsFileShowsTheDefaults) {
    Start(PortListKind::ComNumbers);
    EXPECT_EQ(store.Settings(), LinkSettingsDefaults());
    const struct {
        int id;
        const char* shown;
    } cases[] = {{stComPort, "Com3"},
                 {stBaudRate, "9600"},
                 {stByteSize, "8"},
                 {stParity, "NOPARITY"},
                 {stStopBits, "ONESTOPBIT"}};
    for (const auto& c : cases) EXPECT_EQ(Selected(c.id), c.shown) << c.id;
    const struct {
        int id;
        const char* text;
    } edits[] = {{stReg, "1000"}, {stT0, "1000"}, {stT15, "50"}, {stT35, "100"}};
    for (const auto& e : edits) EXPECT_EQ(widgets->text.at(e.id), e.text) << e.id;
    EXPECT_FALSE(widgets->checked.at(stEcho));
    EXPECT_FALSE(widgets->checked.at(stRs485));
    EXPECT_EQ(widgets->items.at(stComPort).size(), 9u);
    EXPECT_EQ(widgets->text.at(stDevicePath), store.DevicePath(3));
}

TEST_F(SettingsFormTest, CancelChangesNeitherSettingsNorFile) {
    Start(PortListKind::ComNumbers);
    EXPECT_FALSE(Edit(
        [&] {
            Select(stComPort, 0);
            widgets->text[stT0] = "55";
        },
        stButton2));
    // Esc or the close box: the toolkit closes the form the presenter lets go.
    presenter->Show();
    widgets->text[stT0] = "56";
    EXPECT_TRUE(presenter->CloseRequested());
    EXPECT_FALSE(presenter->Commit());

    EXPECT_EQ(store.Settings(), LinkSettingsDefaults());
    EXPECT_FALSE(fs::exists(file));
    // The next opening shows the values in effect, not what was typed.
    presenter->Show();
    EXPECT_EQ(widgets->text.at(stT0), "1000");
    EXPECT_EQ(Selected(stComPort), "Com3");
}

TEST_F(SettingsFormTest, ConfirmStoresTheNineKeysAndOnlyChangedOptions) {
    Start(PortListKind::ComNumbers, "[serial]\nrs485=1\n");
    EXPECT_TRUE(widgets->checked.at(stRs485));
    EXPECT_TRUE(Edit(
        [&] {
            Select(stBaudRate, 9);
            Select(stParity, 2);
            widgets->text[stT0] = " -5 ";
            widgets->checked[stEcho] = true;
        },
        stButton1));
    EXPECT_EQ(store.Settings().baudrate, 115200);
    EXPECT_EQ(store.Settings().timeout, -5);
    EXPECT_EQ(store.Settings().echo, 1);
    const struct {
        const char* section;
        const char* key;
        const char* text;
    } stored[] = {{"modbus", "register", "1000"}, {"modbus", "timeout", "-5"},
                  {"modbus", "t15", "50"},        {"modbus", "t35", "100"},
                  {"serial", "port", "3"},        {"serial", "baudrate", "115200"},
                  {"serial", "bytesize", "8"},    {"serial", "parity", "2"},
                  {"serial", "stopbit", "0"},     {"serial", "echo", "1"},
                  {"serial", "rs485", "1"}};
    for (const auto& key : stored) EXPECT_EQ(Stored(key.section, key.key), key.text) << key.key;
    // The device of the number was not touched: no mapping is written.
    EXPECT_EQ(Stored("ports", "com3"), std::nullopt);
    EXPECT_TRUE(widgets->messages.empty());

    // Unticked again: stored as 0, since the file says otherwise.
    EXPECT_TRUE(Edit([&] { widgets->checked[stRs485] = false; }, stButton1));
    EXPECT_EQ(store.Settings().rs485, 0);
    EXPECT_EQ(Stored("serial", "rs485"), "0");
}

TEST_F(SettingsFormTest, TextThatIsNoNumberStopsAtItsFieldAndWritesNothing) {
    Start(PortListKind::ComNumbers);
    presenter->Show();
    Select(stComPort, 4);
    widgets->text[stReg] = "1005";
    widgets->text[stT0] = "700";
    widgets->text[stT15] = "abc";
    widgets->text[stT35] = "20";
    presenter->Clicked(stButton1);
    EXPECT_THROW(presenter->Commit(), ConvertError);
    // The fields before it are taken over, those after it are not.
    EXPECT_EQ(store.Settings().port, 5);
    EXPECT_EQ(store.Settings().register_, 1005);
    EXPECT_EQ(store.Settings().timeout, 700);
    EXPECT_EQ(store.Settings().t15, 50);
    EXPECT_EQ(store.Settings().t35, 100);
    EXPECT_FALSE(fs::exists(file));
    // The confirmation is spent: a second Commit does nothing.
    EXPECT_FALSE(presenter->Commit());
}

TEST_F(SettingsFormTest, ValuesOutsideTheListsShowAsNoSelectionOrDefault) {
    // A hand-edited file may hold any 32-bit number, the lowest included.
    for (const int32_t port : {12, INT32_MIN}) {
        SCOPED_TRACE(port);
        Start(PortListKind::ComNumbers, "[serial]\nport=" + std::to_string(port) +
                                            "\nbaudrate=4000\nparity=5\nstopbit=-1\nbytesize=7\n");
        EXPECT_EQ(store.Settings().port, port);
        EXPECT_EQ(Selected(stComPort), "");
        EXPECT_EQ(Selected(stBaudRate), "9600");
        EXPECT_EQ(Selected(stParity), "");
        EXPECT_EQ(Selected(stStopBits), "");
        EXPECT_EQ(Selected(stByteSize), "8");
        EXPECT_FALSE(widgets->enabled.at(stDevicePath));
        EXPECT_TRUE(Edit([] {}, stButton1));
        EXPECT_EQ(Stored("serial", "port"), "0");
        EXPECT_EQ(Stored("serial", "baudrate"), "9600");
        EXPECT_EQ(Stored("serial", "parity"), "-1");
        EXPECT_EQ(Stored("serial", "stopbit"), "-1");
        EXPECT_EQ(Stored("serial", "bytesize"), "8");
    }
}

TEST_F(SettingsFormTest, FailedSaveIsReportedAndNewValuesStayInEffect) {
    Start(PortListKind::ComNumbers);
    // A folder where the file should be: no write can replace it, root or not.
    fs::create_directory(file);
    EXPECT_TRUE(Edit([&] { widgets->text[stT0] = "250"; }, stButton1));
    const std::vector<Box> reported = {{"Проблема при сохранении настроек", "Ошибка!!"}};
    EXPECT_EQ(widgets->messages, reported);
    EXPECT_EQ(store.Settings().timeout, 250);
}

// The device field follows the selected number, shows the mapping even of a
// device that is not present (first, as the list's current item), and
// stores what the user typed, trimmed, for the number selected then.
// Gateways, which every system maps alike.
TEST_F(SettingsFormTest, DeviceOfTheSelectedNumberIsShownAndStored) {
    present = {{0, "/dev/ttyUSB0", "/dev/ttyUSB0"}, {0, "/dev/ttyS0", ""}};
    Start(PortListKind::ComNumbers, "[ports]\ncom5=tcp://10.0.0.9:502\ncom3=tcp://10.0.0.3:502\n");
    EXPECT_EQ(widgets->text.at(stDevicePath), "tcp://10.0.0.3:502");
    EXPECT_EQ(Selected(stDevicePath), "tcp://10.0.0.3:502");
    EXPECT_EQ(widgets->Lines(stDevicePath),
              (std::vector<std::string>{"tcp://10.0.0.3:502", "/dev/ttyUSB0", "/dev/ttyS0"}));
    EXPECT_TRUE(Edit(
        [&] {
            Select(stComPort, 4);
            EXPECT_EQ(widgets->text.at(stDevicePath), "tcp://10.0.0.9:502");
            EXPECT_EQ(Selected(stDevicePath), "tcp://10.0.0.9:502");
            Select(stComPort, 0);
            widgets->text[stDevicePath] = "  tcp://10.0.0.5:4001 ";
        },
        stButton1));
    EXPECT_EQ(store.Settings().port, 1);
    EXPECT_EQ(store.DevicePath(1), "tcp://10.0.0.5:4001");
    EXPECT_EQ(Stored("ports", "com1"), "tcp://10.0.0.5:4001");
    EXPECT_EQ(Stored("ports", "com5"), "tcp://10.0.0.9:502");

    // Shown back the next time.
    presenter->Show();
    EXPECT_EQ(widgets->text.at(stDevicePath), "tcp://10.0.0.5:4001");
}

// Where a Com number is the system's COM port: the ports the system has,
// any number, by its names, the configured one selected (or first, marked,
// when the system lacks it), and the number of the chosen item stored.
TEST_F(SettingsFormTest, SystemPortsAreOfferedAndTheChosenNumberStored) {
    present = {{1, "COM1", "Communications Port (COM1)"}, {12, "COM12", "USB Serial Port (COM12)"}};
    Start(PortListKind::SystemPorts, "[serial]\nport=5\n");
    EXPECT_EQ(widgets->Lines(stComPort),
              (std::vector<std::string>{"COM5 (нет в системе)", "Communications Port (COM1)",
                                        "USB Serial Port (COM12)"}));
    EXPECT_EQ(Selected(stComPort), "COM5 (нет в системе)");
    // Confirmed unchanged, the absent port stays configured.
    EXPECT_TRUE(Edit([] {}, stButton1));
    EXPECT_EQ(Stored("serial", "port"), "5");

    // The list is the system's as the dialog opens.
    present.push_back({5, "COM5", "USB Serial Port (COM5)"});
    EXPECT_TRUE(Edit(
        [&] {
            EXPECT_EQ(widgets->Lines(stComPort).size(), 3u);
            EXPECT_EQ(Selected(stComPort), "USB Serial Port (COM5)");
            Select(stComPort, 1);
        },
        stButton1));
    EXPECT_EQ(store.Settings().port, 12);
    EXPECT_EQ(Stored("serial", "port"), "12");
    EXPECT_EQ(Stored("ports", "com12"), std::nullopt);
}

// A number mapped to a gateway opens the gateway: the list offers the
// number, and the device field beside it the address, whole; the system's
// port of that number is not offered as if it were the one. A Modbus TCP
// gateway (mbtcp://) as a transparent one.
TEST_F(SettingsFormTest, SystemPortMappedToAGatewayIsShownAsTheGateway) {
    present = {{1, "COM1", "Communications Port (COM1)"}, {3, "COM3", "USB Serial Port (COM3)"}};
    Start(PortListKind::SystemPorts, "[serial]\nport=3\n");
    for (const std::string gateway : {"tcp://10.0.0.5:4001", "MBTCP://10.0.0.6"}) {
        SCOPED_TRACE(gateway);
        ASSERT_TRUE(store.SetDevicePath(3, gateway));
        presenter->Show();
        EXPECT_EQ(widgets->Lines(stComPort),
                  (std::vector<std::string>{"COM3", "Communications Port (COM1)"}));
        EXPECT_EQ(Selected(stComPort), "COM3");
        EXPECT_EQ(widgets->text.at(stDevicePath), gateway);
        EXPECT_TRUE(widgets->enabled.at(stDevicePath));
        EXPECT_TRUE(Edit([] {}, stButton1));
        EXPECT_EQ(Stored("serial", "port"), "3");
        EXPECT_EQ(Stored("ports", "com3"), gateway);
    }
}

// The Windows dialog's device field: what the selected number opens without
// a mapping (there the system's COM port of the number) until a gateway is
// typed; the gateway goes into [ports] for that number, as on Linux, and a
// confirmation without a change writes no mapping.
TEST_F(SettingsFormTest, GatewayTypedForASystemPortIsStored) {
    present = {{1, "COM1", "Communications Port (COM1)"}, {12, "COM12", "USB Serial Port (COM12)"}};
    Start(PortListKind::SystemPorts, "[serial]\nport=12\n");
    EXPECT_TRUE(widgets->enabled.at(stDevicePath));
    EXPECT_EQ(widgets->text.at(stDevicePath), store.DevicePath(12));
    EXPECT_EQ(Selected(stDevicePath), store.DevicePath(12));
    EXPECT_TRUE(Edit([] {}, stButton1));
    EXPECT_EQ(Stored("ports", "com12"), std::nullopt);

    EXPECT_TRUE(Edit(
        [&] {
            Select(stComPort, 0);
            EXPECT_EQ(widgets->text.at(stDevicePath), store.DevicePath(1));
            widgets->text[stDevicePath] = " mbtcp://10.0.0.6:1502 ";
        },
        stButton1));
    EXPECT_EQ(store.Settings().port, 1);
    EXPECT_EQ(Stored("ports", "com1"), "mbtcp://10.0.0.6:1502");
    EXPECT_EQ(store.DevicePath(1), "mbtcp://10.0.0.6:1502");
    EXPECT_EQ(Stored("ports", "com12"), std::nullopt);

    // Opened again: the gateway's number first, its address in the field.
    presenter->Show();
    EXPECT_EQ(Selected(stComPort), "COM1");
    EXPECT_EQ(widgets->text.at(stDevicePath), "mbtcp://10.0.0.6:1502");
}

TEST_F(SettingsFormTest, FoundLineFormatIsAppliedAndShown) {
    Start(PortListKind::ComNumbers);
    EXPECT_TRUE(presenter->ApplyLineCombination({19200, 2, 2}));
    EXPECT_EQ(Selected(stBaudRate), "19200");
    EXPECT_EQ(Selected(stParity), "EVENPARITY");
    EXPECT_EQ(Selected(stStopBits), "TWOSTOPBITS");
    EXPECT_EQ(Stored("serial", "baudrate"), "19200");
    EXPECT_EQ(Stored("serial", "register"), std::nullopt);
}

// "Повторы запроса при сбое" and "Пауза между запросами, мс": shown from the record, taken
// only as numbers in their range (anything else is refused while the dialog
// stays open), stored where they change the file.
TEST_F(SettingsFormTest, RepeatsAndPauseAreCheckedBeforeTheDialogCloses) {
    Start(PortListKind::ComNumbers, "[modbus]\nretries=2\ngap=150\n");
    EXPECT_EQ(widgets->text.at(stRetries), "2");
    EXPECT_EQ(widgets->text.at(stGap), "150");

    const char* const kRetriesRefused = "Число повторов должно быть от 0 до 5";
    const char* const kGapRefused = "Пауза между запросами должна быть числом от 0 до 10000 мс";
    const struct {
        const char* retries;
        const char* gap;
        const char* refusal;
    } refused[] = {
        {"6", "0", kRetriesRefused},   {"-1", "0", kRetriesRefused},
        {"abc", "0", kRetriesRefused}, {"", "0", kRetriesRefused},
        {"1.5", "0", kRetriesRefused}, {"2147483648", "0", kRetriesRefused},
        {"0", "10001", kGapRefused},   {"0", "-5", kGapRefused},
        {"0", "0x10", kGapRefused},    {"0", " ", kGapRefused},
        {"9", "-1", kRetriesRefused},  // the first field refused is named
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.retries) + " / " + c.gap);
        widgets->messages.clear();
        presenter->Show();
        widgets->text[stRetries] = c.retries;
        widgets->text[stGap] = c.gap;
        widgets->text[stT0] = "700";
        const int closes = widgets->closes;
        presenter->Clicked(stButton1);
        EXPECT_EQ(widgets->closes, closes) << "the dialog closed over a refused number";
        EXPECT_EQ(widgets->messages, (std::vector<Box>{{c.refusal, "Ошибка"}}));
        // What the user typed stays for correction; nothing is taken over.
        EXPECT_EQ(widgets->text.at(stRetries), c.retries);
        EXPECT_FALSE(presenter->Commit());
        presenter->Clicked(stButton2);
        EXPECT_FALSE(presenter->Commit());
        EXPECT_EQ(store.Settings().retries, 2);
        EXPECT_EQ(store.Settings().gap, 150);
        EXPECT_EQ(store.Settings().timeout, 1000);
    }
    EXPECT_EQ(Stored("modbus", "timeout"), std::nullopt) << "a refused dialog wrote the file";

    // The ends of the ranges, with blanks around as any number.
    widgets->messages.clear();
    EXPECT_TRUE(Edit(
        [&] {
            widgets->text[stRetries] = " 5 ";
            widgets->text[stGap] = "10000";
        },
        stButton1));
    EXPECT_TRUE(widgets->messages.empty());
    EXPECT_EQ(store.Settings().retries, 5);
    EXPECT_EQ(store.Settings().gap, 10000);
    EXPECT_EQ(Stored("modbus", "retries"), "5");
    EXPECT_EQ(Stored("modbus", "gap"), "10000");
    presenter->Show();
    EXPECT_EQ(widgets->text.at(stRetries), "5");

    EXPECT_TRUE(Edit(
        [&] {
            widgets->text[stRetries] = "0";
            widgets->text[stGap] = "0";
        },
        stButton1));
    EXPECT_EQ(Stored("modbus", "retries"), "0");
    EXPECT_EQ(Stored("modbus", "gap"), "0");
}

TEST_F(SettingsFormTest, PlainConfirmationWritesNoRepeatsOrPause) {
    Start(PortListKind::ComNumbers);
    EXPECT_EQ(widgets->text.at(stRetries), "0");
    EXPECT_EQ(widgets->text.at(stGap), "0");
    EXPECT_TRUE(Edit([] {}, stButton1));
    EXPECT_EQ(Stored("modbus", "timeout"), "1000");
    EXPECT_EQ(Stored("modbus", "retries"), std::nullopt);
    EXPECT_EQ(Stored("modbus", "gap"), std::nullopt);
}

// Both windows draw the one table: every control inside the form, the two
// new rows' controls inside their panel and over no other control, the
// panels and the buttons one below the other.
TEST(SettingsFormLayout, RepeatsAndPauseFitTheDialog) {
    const FormSpec& dialog = SettingsFormSpec();
    const auto find = [&](const char* name) -> const FormControlSpec* {
        for (const FormControlSpec& c : dialog.controls) {
            if (std::string(c.name) == name || std::string(c.text) == name) return &c;
        }
        return nullptr;
    };
    const auto overlap = [](const Rect& a, const Rect& b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
               b.y < a.y + a.height;
    };
    const auto inside = [](const Rect& r, const Rect& in) {
        return r.x >= in.x && r.y >= in.y && r.x + r.width <= in.x + in.width &&
               r.y + r.height <= in.y + in.height;
    };
    const Rect form{0, 0, dialog.width, dialog.height};
    for (const FormControlSpec& c : dialog.controls)
        EXPECT_TRUE(inside(c.bounds, form)) << c.name << " " << c.text;

    const FormControlSpec* panel2 = find("Panel2");
    const FormControlSpec* panel3 = find("Panel3");
    const FormControlSpec* button = find("Button1");
    ASSERT_TRUE(panel2 && panel3 && button);
    EXPECT_EQ(panel3->bounds.y, panel2->bounds.y + panel2->bounds.height);
    EXPECT_GT(button->bounds.y, panel3->bounds.y + panel3->bounds.height);
    for (const char* name :
         {"Retries", "Gap", "Повторы запроса при сбое", "Пауза между запросами, мс"}) {
        const FormControlSpec* c = find(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_TRUE(inside(c->bounds, panel2->bounds)) << name;
        for (const FormControlSpec& other : dialog.controls) {
            if (&other == c || other.kind == FormKind::Panel) continue;
            EXPECT_FALSE(overlap(c->bounds, other.bounds))
                << name << " / " << other.name << " " << other.text;
        }
    }
    // Tab goes from the timing edits to the two new ones.
    const std::vector<int> tab(dialog.tabOrder.begin(), dialog.tabOrder.end());
    const auto t35 = std::find(tab.begin(), tab.end(), stT35);
    ASSERT_LT(t35 + 2, tab.end());
    EXPECT_EQ(*(t35 + 1), stRetries);
    EXPECT_EQ(*(t35 + 2), stGap);
}
