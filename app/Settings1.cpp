#include "app/Settings1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <array>

#include "app/Fonts.h"
#include "app/MessageBoxes.h"
#include "serial/PresentPorts.h"
#include "settings/PortMap.h"
#include "ui/Numbers.h"
#include "ui/PortChoice.h"

namespace {

// List index <-> bit/s, both directions. A rate not in the table shows as
// index kDefaultRateIndex; no selection stores kDefaultRate.
constexpr std::array<int32_t, 10> kRates{1200,  2400,  4800,  7200,  9600,
                                         14400, 19200, 38400, 57600, 115200};
constexpr int kDefaultRateIndex = 4;
constexpr int32_t kDefaultRate = 9600;

int RateIndex(int32_t baudrate) {
    for (size_t i = 0; i < kRates.size(); ++i) {
        if (kRates[i] == baudrate) return static_cast<int>(i);
    }
    return kDefaultRateIndex;
}

int32_t RateOfIndex(int index) {
    if (index < 0 || index >= static_cast<int>(kRates.size())) return kDefaultRate;
    return kRates[index];
}

// A list's selection for a stored index; outside the items, no selection.
void SelectIndex(QComboBox* list, int32_t index) {
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

QComboBox* MakeList(QWidget* parent, const char* name, const QStringList& items, int selected,
                    const QRect& geometry) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->addItems(items);
    list->setCurrentIndex(selected);
    list->setGeometry(geometry);
    return list;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(geometry);
    return edit;
}

// A label whose text is centred on the height of the edit beside it.
QLabel* MakeLabel(QWidget* parent, const QString& text, QPoint at, const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setGeometry(at.x(), at.y(), label->sizeHint().width(), 21);
    return label;
}

QFrame* MakePanel(QWidget* parent, const char* name, const QRect& geometry) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    panel->setGeometry(geometry);
    return panel;
}

// Edits and lists are 21 px high, as in the window toolkit the layout was
// drawn for.
constexpr int kRowHeight = 21;

}  // namespace

TSettings01Frm::TSettings01Frm(QWidget* parent, SettingsStore& store)
    : QDialog(parent), store_(store) {
    CreateControls();
    ConnectSignals();
    FormCreate();
}

void TSettings01Frm::CreateControls() {
    setObjectName(QStringLiteral("Settings01Frm"));
    setWindowTitle(QStringLiteral("Настройки"));
    setFont(WindowFont());
    setFixedSize(426, 370);
    setModal(true);

    // The panel headings are plain, in the same font as the labels beside the edits.
    const QFont panelFont = PanelLabelFont();

    Panel1 = MakePanel(this, "Panel1", {0, 0, 426, 121});
    MakeLabel(Panel1, QStringLiteral("Настройки Com порта"), {8, 8}, panelFont);
    QStringList ports;
    for (int n = 1; n <= 9; ++n) ports << QStringLiteral("Com%1").arg(n);
    ComPort = MakeList(Panel1, "ComPort", ports, 2, {24, 30, 83, kRowHeight});
    QStringList rates;
    for (int32_t rate : kRates) rates << QString::number(rate);
    BaudRate = MakeList(Panel1, "BaudRate", rates, kDefaultRateIndex, {128, 30, 130, kRowHeight});
    ByteSize = MakeList(Panel1, "ByteSize", {QStringLiteral("8")}, 0, {288, 30, 130, kRowHeight});
    Parity = MakeList(
        Panel1, "Parity",
        {QStringLiteral("NOPARITY"), QStringLiteral("ODDPARITY"), QStringLiteral("EVENPARITY")}, 0,
        {128, 70, 130, kRowHeight});
    StopBits = MakeList(Panel1, "StopBits",
                        {QStringLiteral("ONESTOPBIT"), QStringLiteral("ONE5STOPBITS"),
                         QStringLiteral("TWOSTOPBITS")},
                        0, {288, 70, 130, kRowHeight});

    Panel2 = MakePanel(this, "Panel2", {0, 121, 426, 96});
    MakeLabel(Panel2, QStringLiteral("Настройки устройств"), {8, 8}, panelFont);
    MakeLabel(Panel2, QStringLiteral("Регистр"), {24, 30}, panelFont);
    Reg = MakeEdit(Panel2, "Reg", QStringLiteral("1000"), {88, 30, 89, kRowHeight});
    MakeLabel(Panel2, QStringLiteral("Таймаут 1.5"), {201, 17}, panelFont);
    T15 = MakeEdit(Panel2, "T15", QStringLiteral("100"), {297, 17, 121, kRowHeight});
    MakeLabel(Panel2, QStringLiteral("Таймаут"), {24, 65}, panelFont);
    T0 = MakeEdit(Panel2, "T0", QStringLiteral("1000"), {88, 65, 89, kRowHeight});
    MakeLabel(Panel2, QStringLiteral("Таймаут 3.5"), {201, 65}, panelFont);
    T35 = MakeEdit(Panel2, "T35", QStringLiteral("500"), {297, 65, 121, kRowHeight});

    // A third panel, below the two of the line and the devices, holds what
    // the line itself needs: the device the selected COM number opens (a
    // serial device or a tcp:// gateway) and the adapter's ways.
    Panel3 = MakePanel(this, "Panel3", {0, 217, 426, 84});
    MakeLabel(Panel3, QStringLiteral("Настройки линии"), {8, 8}, panelFont);
    DeviceLabel = MakeLabel(Panel3, QStringLiteral("Устройство"), {24, 30}, panelFont);
    DevicePath = new QComboBox(Panel3);
    DevicePath->setObjectName(QStringLiteral("DevicePath"));
    DevicePath->setEditable(true);
    DevicePath->setInsertPolicy(QComboBox::NoInsert);
    DevicePath->setGeometry(112, 30, 306, kRowHeight);
    DevicePath->setToolTip(
        QStringLiteral("Последовательный порт, который открывается для выбранного Com, или шлюз "
                       "tcp://адрес:порт"));
    DeviceLabel->setBuddy(DevicePath);
    Echo = new QCheckBox(QStringLiteral("Эхо адаптера"), Panel3);
    Echo->setObjectName(QStringLiteral("Echo"));
    Echo->setFont(panelFont);
    Echo->setGeometry(24, 57, 170, kRowHeight);
    Echo->setToolTip(QStringLiteral("Адаптер возвращает каждый запрос, прежде чем придёт ответ"));
    Rs485 = new QCheckBox(QStringLiteral("RS-485 (драйвер)"), Panel3);
    Rs485->setObjectName(QStringLiteral("Rs485"));
    Rs485->setFont(panelFont);
    Rs485->setGeometry(201, 57, 217, kRowHeight);
    Rs485->setToolTip(
        QStringLiteral("Направление приёмопередатчика переключает драйвер порта (линия RTS)"));

    Button1 = new QPushButton(QStringLiteral("Установить"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(40, 324, 75, 25);
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Отменить"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(288, 324, 75, 25);

    QWidget* order[] = {ComPort, BaudRate, ByteSize,   Parity, StopBits, Reg,     T15,
                        T0,      T35,      DevicePath, Echo,   Rs485,    Button1, Button2};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void TSettings01Frm::ConnectSignals() {
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(ComPort, &QComboBox::currentIndexChanged, this,
            &TSettings01Frm::ShowDeviceOfSelectedPort);
}

void TSettings01Frm::FormCreate() {
    store_.Load();
    SettingsToControls(store_.Record().port, store_.Record().baudrate, store_.Record().bytesize,
                       store_.Record().parity, store_.Record().stopbit, store_.Record().register_,
                       store_.Record().timeout, store_.Record().t15, store_.Record().t35);
    LineOptionsToControls();
}

void TSettings01Frm::LineOptionsToControls() {
    Echo->setChecked(store_.Record().echo != 0);
    Rs485->setChecked(store_.Record().rs485 != 0);
}

void TSettings01Frm::SettingsToControls(int32_t port, int32_t baudrate, int32_t /*bytesize*/,
                                        int32_t parity, int32_t stopbit, int32_t register_,
                                        int32_t timeout, int32_t t15, int32_t t35) {
    // ByteSize offers only 8, which stays selected whatever is stored.
    // No subtraction below 1: a hand-edited file may hold INT_MIN.
    SelectIndex(ComPort, port >= 1 ? port - 1 : -1);
    BaudRate->setCurrentIndex(RateIndex(baudrate));
    SelectIndex(Parity, parity);
    SelectIndex(StopBits, stopbit);
    Reg->setText(QString::fromStdString(IntToStr(register_)));
    T0->setText(QString::fromStdString(IntToStr(timeout)));
    T15->setText(QString::fromStdString(IntToStr(t15)));
    T35->setText(QString::fromStdString(IntToStr(t35)));
    // The port may not have changed, so the device list is refreshed here too.
    ShowDeviceOfSelectedPort();
}

void TSettings01Frm::ShowDeviceOfSelectedPort() {
    const int port = ComPort->currentIndex() + 1;
    const QString mapped = port >= 1 ? QString::fromStdString(store_.DevicePath(port)) : QString();
    // The mapped device becomes the current item even when it is not present
    // (an unplugged adapter, a link, a pty): the box falls back to its current
    // item (the open list highlights it and Enter there takes it), and that
    // must be the mapping, never whichever device happens to be listed first.
    // The items are paths, not names: the editable field's text is what is
    // stored.
    const PortChoice choice = MakePortChoice(PresentSerialPorts(), {0, mapped.toStdString(), ""});
    DevicePath->clear();
    for (const PortChoiceItem& item : choice.items)
        DevicePath->addItem(QString::fromStdString(item.device));
    DevicePath->setCurrentIndex(choice.selected);
    DevicePath->setEnabled(port >= 1);
    DevicePath->setEditText(mapped);
}

bool TSettings01Frm::SaveDevicePath() {
    const int port = ComPort->currentIndex() + 1;
    const std::string typed = DevicePath->currentText().trimmed().toStdString();
    // Only a changed choice is stored, so that a confirmation without changes
    // writes the nine keys and nothing else.
    if (port < 1 || typed.empty() || typed == store_.DevicePath(port)) return true;
    return store_.SetDevicePath(port, typed);
}

bool TSettings01Frm::EditSettings() {
    SettingsToControls(store_.Record().port, store_.Record().baudrate, store_.Record().bytesize,
                       store_.Record().parity, store_.Record().stopbit, store_.Record().register_,
                       store_.Record().timeout, store_.Record().t15, store_.Record().t35);
    LineOptionsToControls();
    if (exec() != QDialog::Accepted) return false;

    // Every field is stored as soon as its control is read: a text that is no
    // integer stops here with the fields before it already taken over.
    store_.Record().port = ComPort->currentIndex() + 1;
    store_.Record().baudrate = RateOfIndex(BaudRate->currentIndex());
    if (ByteSize->currentIndex() == 0) store_.Record().bytesize = 8;
    store_.Record().parity = Parity->currentIndex();
    store_.Record().stopbit = StopBits->currentIndex();
    store_.Record().register_ = StrToInt(Reg->text().toStdString());
    store_.Record().timeout = StrToInt(T0->text().toStdString());
    store_.Record().t15 = StrToInt(T15->text().toStdString());
    store_.Record().t35 = StrToInt(T35->text().toStdString());
    store_.Record().echo = Echo->isChecked() ? 1 : 0;
    store_.Record().rs485 = Rs485->isChecked() ? 1 : 0;

    const bool saved = store_.Save();
    const bool deviceSaved = SaveDevicePath();
    if (!saved || !deviceSaved) {
        RunMessageBox(this, QMessageBox::NoIcon, QStringLiteral("Ошибка!!"),
                      QStringLiteral("Проблема при сохранении настроек"), QMessageBox::Ok);
    }
    return true;
}

bool TSettings01Frm::ApplyLineCombination(const LineCombination& combination) {
    const bool saved = ::ApplyLineCombination(combination, store_);
    SettingsToControls(store_.Record().port, store_.Record().baudrate, store_.Record().bytesize,
                       store_.Record().parity, store_.Record().stopbit, store_.Record().register_,
                       store_.Record().timeout, store_.Record().t15, store_.Record().t35);
    return saved;
}
