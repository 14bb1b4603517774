// The settings dialog in Qt, opened from the menu: the controls its form
// makes, the clicks, toggles and selections reaching its presenter, the
// conversion error reaching the window's error report, Enter as the default
// button. What the dialog decides is tested headless (tests/ui).
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QTest>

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
    // Every label, the panels' headings included, is plain 13 px.
    const auto labels = program_->Settings01Frm.findChildren<QLabel*>();
    EXPECT_GE(labels.size(), 8);
    for (const QLabel* label : labels) {
        EXPECT_FALSE(label->font().bold()) << label->text().toStdString();
        EXPECT_EQ(label->font().pixelSize(), 13) << label->text().toStdString();
    }
    for (const char* panel : {"Panel1", "Panel2", "Panel3"})
        EXPECT_NE(DialogChild<QFrame>(panel), nullptr);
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
    // The serial device was not touched and no line option is on, so nothing
    // about them is written.
    EXPECT_EQ(GetProfileString("ports", "com3", "settings.ini"), std::nullopt);
    EXPECT_EQ(GetProfileString("serial", "echo", "settings.ini"), std::nullopt);
    EXPECT_EQ(GetProfileString("serial", "rs485", "settings.ini"), std::nullopt);
}

TEST_F(SettingsDialog, LineOptionsAreShownAndStoredOnlyWhenChanged) {
    Start("[serial]\nrs485=1\n");
    EditThroughMenu(
        [&] {
            EXPECT_FALSE(DialogChild<QCheckBox>("Echo")->isChecked());
            EXPECT_TRUE(DialogChild<QCheckBox>("Rs485")->isChecked());
            DialogChild<QCheckBox>("Echo")->setChecked(true);
        },
        "Button1");
    EXPECT_EQ(Settings().echo, 1);
    EXPECT_EQ(Settings().rs485, 1);
    EXPECT_EQ(GetProfileInt("serial", "echo", 0, "settings.ini"), 1);

    // Unticked again: stored as 0, since the file says otherwise; a plain
    // confirmation of a line without options writes no option key at all.
    EditThroughMenu(
        [&] {
            DialogChild<QCheckBox>("Echo")->setChecked(false);
            DialogChild<QCheckBox>("Rs485")->setChecked(false);
        },
        "Button1");
    EXPECT_EQ(Settings().echo, 0);
    EXPECT_EQ(GetProfileInt("serial", "rs485", 1, "settings.ini"), 0);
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

// A number out of range in "Повторы запроса при сбое" is refused in a message box over the
// dialog, which stays open with the text for correction; corrected, it is
// taken and stored with the pause.
TEST_F(SettingsDialog, RefusedRepeatsKeepTheDialogOpenUntilCorrected) {
    Start("");
    bool openAfterRefusal = false;
    QString keptText;
    modals_.Then([&](QWidget* modal) {
        ASSERT_EQ(modal, &program_->Settings01Frm);
        EXPECT_EQ(Shown("Retries"), "0");
        EXPECT_EQ(Shown("Gap"), "0");
        SetEdit("Retries", "7");
        SetEdit("Gap", "250");
        // Clicked once this step has returned, so that the driver answers
        // the message box it opens.
        QTimer::singleShot(0, modal, [this] { DialogChild<QPushButton>("Button1")->click(); });
    });
    modals_.Answer(QMessageBox::Ok);
    modals_.Then([&](QWidget* modal) {
        openAfterRefusal = modal == &program_->Settings01Frm && modal->isVisible();
        keptText = Shown("Retries");
        SetEdit("Retries", "3");
        DialogChild<QPushButton>("Button1")->click();
    });
    program_->Form1.findChild<QAction*>("N1")->trigger();

    ASSERT_TRUE(modals_.Done());
    EXPECT_TRUE(openAfterRefusal);
    EXPECT_EQ(keptText, "7");
    ASSERT_EQ(modals_.Boxes().size(), 1u);
    EXPECT_EQ(modals_.Boxes()[0].text, "Число повторов должно быть от 0 до 5");
    EXPECT_FALSE(program_->Settings01Frm.isVisible());
    EXPECT_EQ(Settings().retries, 3);
    EXPECT_EQ(Settings().gap, 250);
    EXPECT_EQ(GetProfileString("modbus", "retries", "settings.ini"), "3");
    EXPECT_EQ(GetProfileString("modbus", "gap", "settings.ini"), "250");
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

namespace {

// Keys pressed in the dialog, each to the widget that has the focus then, with
// COM3 mapped to a device that is not present (an unplugged adapter).
struct EnterCase {
    const char* name;
    const char* field;  // where the focus starts
    std::vector<Qt::Key> keys;
};

void PrintTo(const EnterCase& c, std::ostream* os) { *os << c.name; }

class EnterInDialog : public SettingsDialog, public testing::WithParamInterface<EnterCase> {};

// Enter confirms the dialog wherever the focus is, and the mapped device that
// no one changed stays as it was: neither shown nor stored as another device.
TEST_P(EnterInDialog, ConfirmsAndKeepsTheMappedDevice) {
    const EnterCase& c = GetParam();
    const QString mapped = QDir::current().absoluteFilePath("unplugged-adapter");
    Start("[ports]\ncom3=" + mapped.toStdString() + "\n");
    auto* device = DialogChild<QComboBox>("DevicePath");

    QStringList shown;  // the device field after each key
    bool closedByKeys = false;
    modals_.Then([&](QWidget* modal) {
        // Whatever this machine has, the list offers another device.
        device->addItem(QDir::current().absoluteFilePath("present-adapter"));
        shown << device->currentText();
        modal->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(modal, 2000));
        DialogChild<QWidget>(c.field)->setFocus();
        for (Qt::Key key : c.keys) {
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            QTest::keyClick(QApplication::focusWidget(), key);
            shown << device->currentText();
            if (!modal->isVisible()) break;
        }
        closedByKeys = !modal->isVisible();
        if (!closedByKeys) DialogChild<QPushButton>("Button2")->click();
    });
    program_->Form1.findChild<QAction*>("N1")->trigger();

    ASSERT_TRUE(modals_.Done());
    EXPECT_TRUE(closedByKeys);
    for (const QString& text : shown) EXPECT_EQ(text.toStdString(), mapped.toStdString());
    // Confirmed: the nine keys were written, the mapping stayed.
    EXPECT_EQ(GetProfileString("serial", "port", "settings.ini"), "3");
    EXPECT_EQ(SerialDevicePath(3, "settings.ini"), mapped.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Fields, EnterInDialog,
    testing::Values(
        EnterCase{"DeviceField", "DevicePath", {Qt::Key_Return}},
        EnterCase{"DeviceFieldKeypadEnter", "DevicePath", {Qt::Key_Enter}},
        // Enter in the open list takes the highlighted item and
        // closes the list; the next Enter confirms.
        EnterCase{"OpenDeviceList", "DevicePath", {Qt::Key_F4, Qt::Key_Return, Qt::Key_Return}},
        EnterCase{"TimeoutEdit", "T0", {Qt::Key_Return}},
        EnterCase{"PortList", "ComPort", {Qt::Key_Return}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
