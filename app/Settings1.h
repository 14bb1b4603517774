// TSettings01Frm: the settings dialog, the editor of the nine line and
// device settings and the two line options (LinkSettings) that the rest of
// the program reads from the settings store (settings/SettingsStore.h).
//
// The object is made once, hidden, at start-up: FormCreate loads settings.ini
// into the record and shows it in the controls. EditSettings shows the
// dialog modally with the values in effect; on "Установить" it takes the
// controls over field by field into the record (a text that is no integer
// throws ConvertError at that field, leaving the earlier fields changed and
// the file untouched), then writes the nine keys, the line options "Эхо
// адаптера" and "RS-485 (драйвер)" where they change the file, and the device
// of the chosen COM number (a serial device or a tcp:// gateway). A failed write is reported in a
// message box; the new values stay in effect either way. "Отменить", Esc and the close box change
// nothing. The device field shows the device the selected COM number opens,
// as the current item of its list even when no such device is present now,
// and is stored only when the user has changed it.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "operations/LineSearch.h"
#include "settings/LinkSettings.h"
#include "settings/SettingsStore.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class TSettings01Frm : public QDialog {
    Q_OBJECT

public:
    // Builds the controls with their designed contents, then runs FormCreate
    // on `store` (its settings.ini is relative to the working directory).
    TSettings01Frm(QWidget* parent, SettingsStore& store);

    // The record every exchange and operation reads; only the load and
    // EditSettings write it.
    const LinkSettings& Settings() const { return store_.Settings(); }

    // Loads the nine keys from the settings file and shows them.
    void FormCreate();

    // Puts the values into the controls: list selections (no selection for a
    // port, parity or stop bit outside its list, "9600" for a rate not in
    // the table; ByteSize untouched) and the four edits.
    void SettingsToControls(int32_t port, int32_t baudrate, int32_t bytesize, int32_t parity,
                            int32_t stopbit, int32_t register_, int32_t timeout, int32_t t15,
                            int32_t t35);

    // Runs the dialog modally. Returns true when confirmed (whether or not the
    // save succeeded), false when cancelled. Throws ConvertError when an edit
    // holds no integer; the dialog is closed by then.
    bool EditSettings();

    // Puts a combination the line-settings search found (rate, parity, stop
    // bits) into the record and into settings.ini (ApplyLineCombination of
    // operations/LineSearch.h, the keys baudrate, parity and stopbit), and
    // shows it in the controls. Returns true when the file took all three;
    // the record holds the combination either way.
    bool ApplyLineCombination(const LineCombination& combination);

private:
    void CreateControls();
    void ConnectSignals();
    void ShowDeviceOfSelectedPort();
    // Ticks the two line options as the record has them.
    void LineOptionsToControls();
    bool SaveDevicePath();

    SettingsStore& store_;  // the record in effect and settings.ini

    QFrame* Panel1;
    QFrame* Panel2;
    QComboBox* ComPort;
    QComboBox* BaudRate;
    QComboBox* ByteSize;
    QComboBox* Parity;
    QComboBox* StopBits;
    QLineEdit* Reg;
    QLineEdit* T15;
    QLineEdit* T0;
    QLineEdit* T35;
    QFrame* Panel3;
    QLabel* DeviceLabel;
    QComboBox* DevicePath;  // the device the selected COM number opens
    QCheckBox* Echo;        // line option echo
    QCheckBox* Rs485;       // line option rs485
    QPushButton* Button1;
    QPushButton* Button2;
};
