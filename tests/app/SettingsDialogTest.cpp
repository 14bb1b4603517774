// The settings dialog opened from the menu: cancel, confirm, the conversion
// error, values its lists do not offer, a failed save, the serial device.
#include <QAction>
#include <QDir>
#include <QLineEdit>

#include "WindowHarness.h"
#include "settings/IniFile.h"
#include "settings/PortMap.h"

namespace {

class SettingsDialog : public WindowTest {
protected:
    // Opens the dialog through "Настройки"; `fill` runs on the open dialog,
    // then `button` ("Button1" confirms, "Button2" cancels) closes it.
    void EditThroughMenu(const std::function<void()>& fill, const char* button) {
        modals_.Then([this, fill, button](QWidget* modal) {
            ASSERT_EQ(modal, &program_->Settings01Frm);
            fill();
            DialogChild<QPushButton>(button)->click();
        });
        program_->Form1.findChild<QAction*>("N1")->trigger();
        EXPECT_TRUE(modals_.Done());
    }
    void SetEdit(const char* name, const char* text) {
        DialogChild<QLineEdit>(name)->setText(QString::fromUtf8(text));
    }
    void SetIndex(const char* name, int index) {
        DialogChild<QComboBox>(name)->setCurrentIndex(index);
    }
    QString Shown(const char* name) {
        if (auto* edit = program_->Settings01Frm.findChild<QLineEdit*>(name)) return edit->text();
        auto* list = DialogChild<QComboBox>(name);
        return list->currentIndex() >= 0 ? list->currentText() : QString();
    }
    const LinkSettings& Settings() { return program_->Settings01Frm.Settings(); }
};

}  // namespace

TEST_F(SettingsDialog, WithoutSettingsFileShowsTheDefaults) {
    Start("");
    const char* names[] = {"ComPort", "BaudRate", "ByteSize", "Parity", "StopBits",
                           "Reg",     "T0",       "T15",      "T35"};
    const char* shown[] = {"Com3", "9600", "8",  "NOPARITY", "ONESTOPBIT",
                           "1000", "1000", "50", "100"};
    for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(Shown(names[i]), shown[i]) << names[i];
    EXPECT_EQ(Settings(), LinkSettingsDefaults());
    // Every label inside the two panels, headings included, is plain 13 px.
    for (const char* panel : {"Panel1", "Panel2"}) {
        const auto labels = DialogChild<QFrame>(panel)->findChildren<QLabel*>();
        EXPECT_FALSE(labels.isEmpty()) << panel;
        for (const QLabel* label : labels) {
            EXPECT_FALSE(label->font().bold()) << label->text().toStdString();
            EXPECT_EQ(label->font().pixelSize(), 13) << label->text().toStdString();
        }
    }
}

TEST_F(SettingsDialog, CancelChangesNeitherSettingsNorFile) {
    Start("");
    EditThroughMenu(
        [&] {
            SetIndex("ComPort", 0);
            SetEdit("T0", "55");
        },
        "Button2");
    EXPECT_EQ(Settings(), LinkSettingsDefaults());
    EXPECT_FALSE(FileExists("settings.ini"));

    // The next opening shows the values in effect, not what was typed.
    EditThroughMenu([&] { EXPECT_EQ(Shown("T0"), "1000"); }, "Button2");
}

TEST_F(SettingsDialog, ConfirmStoresAllNineKeys) {
    Start("");
    EditThroughMenu(
        [&] {
            SetIndex("BaudRate", 9);
            SetIndex("Parity", 2);
            SetEdit("T0", "-5");
        },
        "Button1");
    EXPECT_EQ(Settings().baudrate, 115200);
    EXPECT_EQ(Settings().timeout, -5);
    const struct {
        const char* section;
        const char* key;
        const char* text;
    } stored[] = {{"modbus", "register", "1000"}, {"modbus", "timeout", "-5"},
                  {"modbus", "t15", "50"},        {"modbus", "t35", "100"},
                  {"serial", "port", "3"},        {"serial", "baudrate", "115200"},
                  {"serial", "bytesize", "8"},    {"serial", "parity", "2"},
                  {"serial", "stopbit", "0"}};
    for (const auto& key : stored)
        EXPECT_EQ(GetProfileString(key.section, key.key, "settings.ini"), key.text) << key.key;
    // The serial device was not touched, so nothing about it is written.
    EXPECT_EQ(GetProfileString("ports", "com3", "settings.ini"), std::nullopt);
}

TEST_F(SettingsDialog, ConversionErrorIsReportedAndEarlierFieldsAreTaken) {
    Start("");
    modals_.Then([this](QWidget*) {
        SetIndex("ComPort", 4);
        SetEdit("Reg", "1005");
        SetEdit("T0", "700");
        SetEdit("T15", "abc");
        SetEdit("T35", "20");
        DialogChild<QPushButton>("Button1")->click();
    });
    modals_.Answer(QMessageBox::Ok);
    program_->Form1.findChild<QAction*>("N1")->trigger();

    ASSERT_TRUE(modals_.Done());
    ASSERT_EQ(modals_.Boxes().size(), 1u);
    EXPECT_EQ(modals_.Boxes()[0].text, "'abc' is not a valid integer value");
    EXPECT_EQ(modals_.Boxes()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(modals_.Boxes()[0].buttons, QStringList({"ОК"}));
    EXPECT_EQ(Settings().port, 5);
    EXPECT_EQ(Settings().register_, 1005);
    EXPECT_EQ(Settings().timeout, 700);
    EXPECT_EQ(Settings().t15, 50);
    EXPECT_EQ(Settings().t35, 100);
    EXPECT_FALSE(FileExists("settings.ini"));
    // The window is usable again after the report.
    EXPECT_TRUE(program_->Form1.isEnabled());
    EXPECT_FALSE(program_->Settings01Frm.isVisible());
}

TEST_F(SettingsDialog, ValuesOutsideTheListsShowAsNoSelectionOrDefault) {
    // A hand-edited file may hold any 32-bit number, the lowest included.
    for (const int32_t port : {12, INT32_MIN}) {
        SCOPED_TRACE(port);
        Start("[serial]\nport=" + std::to_string(port) + "\nbaudrate=4000\nparity=5\nbytesize=7\n");
        EXPECT_EQ(Settings().port, port);
        EXPECT_EQ(Settings().baudrate, 4000);
        EditThroughMenu(
            [&] {
                EXPECT_EQ(Shown("ComPort"), "");
                EXPECT_EQ(Shown("BaudRate"), "9600");
                EXPECT_EQ(Shown("Parity"), "");
                EXPECT_EQ(Shown("ByteSize"), "8");
            },
            "Button1");
        EXPECT_EQ(GetProfileString("serial", "port", "settings.ini"), "0");
        EXPECT_EQ(GetProfileString("serial", "baudrate", "settings.ini"), "9600");
        EXPECT_EQ(GetProfileString("serial", "parity", "settings.ini"), "-1");
        EXPECT_EQ(GetProfileString("serial", "bytesize", "settings.ini"), "8");
        program_.reset();
    }
}

TEST_F(SettingsDialog, FailedSaveIsReportedAndNewValuesStayInEffect) {
    Start("");
    // A folder where the file should be: no write can replace it, root or not.
    ASSERT_TRUE(QDir().mkdir("settings.ini"));
    modals_.Then([this](QWidget*) {
        SetEdit("T0", "250");
        DialogChild<QPushButton>("Button1")->click();
    });
    modals_.Answer(QMessageBox::Ok);
    program_->Form1.findChild<QAction*>("N1")->trigger();

    ASSERT_EQ(modals_.Boxes().size(), 1u);
    EXPECT_EQ(modals_.Boxes()[0].text, "Проблема при сохранении настроек");
    EXPECT_EQ(modals_.Boxes()[0].title, "Ошибка!!");
    EXPECT_EQ(modals_.Boxes()[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(modals_.Boxes()[0].buttons, QStringList({"ОК"}));
    EXPECT_EQ(Settings().timeout, 250);
}

TEST_F(SettingsDialog, DeviceOfTheSelectedPortIsShownAndStored) {
    Start("[ports]\ncom5=/dev/ttyUSB4\n");
    auto* device = DialogChild<QComboBox>("DevicePath");
    EXPECT_EQ(device->currentText(), "/dev/ttyS2");  // Com3 without a mapping
    EditThroughMenu(
        [&] {
            SetIndex("ComPort", 4);
            EXPECT_EQ(device->currentText(), "/dev/ttyUSB4");
            SetIndex("ComPort", 0);
            device->setEditText("/tmp/my-adapter");
        },
        "Button1");
    EXPECT_EQ(SerialDevicePath(1, "settings.ini"), "/tmp/my-adapter");
    EXPECT_EQ(SerialDevicePath(5, "settings.ini"), "/dev/ttyUSB4");
    EXPECT_EQ(Settings().port, 1);
}
