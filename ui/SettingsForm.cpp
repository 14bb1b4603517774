#include "ui/SettingsForm.h"

#include <algorithm>
#include <utility>

#include "settings/Blanks.h"
#include "settings/PortMap.h"
#include "ui/Numbers.h"

namespace {

using K = FormKind;

// A rate not in the table shows as the default; no selection stores it.
constexpr int kDefaultRateIndex = 4;
static_assert(kSettingsRates[kDefaultRateIndex] == 9600);

// The "Com" numbers the list offers where a number is mapped to a device.
constexpr int32_t kComNumbers = 9;

// Edits and lists are 21 px high, as in the window toolkit the layout was
// drawn for. The second and third panels start at these heights.
constexpr int kRowHeight = 21;
constexpr int kPanel2 = 121;
constexpr int kPanel2Height = 166;
constexpr int kPanel3 = kPanel2 + kPanel2Height;
constexpr int kPanel3Height = 84;
// The buttons stand below the last panel, the form's bottom below them.
constexpr int kButtonsTop = kPanel3 + kPanel3Height + 23;
constexpr int kFormHeight = kButtonsTop + 25 + 21;
// The panels' frames stand inside the dialog, a few pixels off its edges
// (drawn flush, their light right edge vanished into the window's frame);
// they grow with the dialog's width, as does the device field.
constexpr int kFormWidth = 426;
constexpr int kPanelX = 4;
constexpr int kPanelWidth = kFormWidth - 2 * kPanelX;

// Both port lists have the device field: a gateway is typed there on every
// system.
constexpr FormControlSpec kControls[] = {
    Anchored(kAnchorAlongTop, {K::Panel, -1, "Panel1", "", {kPanelX, kPanelX, kPanelWidth, 121 - kPanelX}}),
    {K::Label, -1, "", "Настройки Com порта", {8, 8, 200, kRowHeight}},
    {K::DropDownList, stComPort, "ComPort", "", {24, 30, 83, kRowHeight}},
    {K::DropDownList, stBaudRate, "BaudRate", "", {128, 30, 130, kRowHeight}},
    {K::DropDownList, stByteSize, "ByteSize", "", {288, 30, 130, kRowHeight}},
    {K::DropDownList, stParity, "Parity", "", {128, 70, 130, kRowHeight}},
    {K::DropDownList, stStopBits, "StopBits", "", {288, 70, 130, kRowHeight}},

    Anchored(kAnchorAlongTop, {K::Panel, -1, "Panel2", "", {kPanelX, kPanel2, kPanelWidth, kPanel2Height}}),
    {K::Label, -1, "", "Настройки устройств", {8, kPanel2 + 8, 200, kRowHeight}},
    {K::Label, -1, "", "Регистр", {24, kPanel2 + 30, 60, kRowHeight}},
    {K::Edit, stReg, "Reg", "1000", {88, kPanel2 + 30, 89, kRowHeight}},
    {K::Label, -1, "", "Таймаут 1.5", {201, kPanel2 + 17, 92, kRowHeight}},
    {K::Edit, stT15, "T15", "100", {297, kPanel2 + 17, 121, kRowHeight}},
    {K::Label, -1, "", "Таймаут", {24, kPanel2 + 65, 60, kRowHeight}},
    {K::Edit, stT0, "T0", "1000", {88, kPanel2 + 65, 89, kRowHeight}},
    {K::Label, -1, "", "Таймаут 3.5", {201, kPanel2 + 65, 92, kRowHeight}},
    {K::Edit, stT35, "T35", "500", {297, kPanel2 + 65, 121, kRowHeight}},
    // How requests go on the line: repeats of a failed one, quiet between two.
    // Rows of their own: the captions say what the numbers do, in both
    // windows (the Windows one shows no tips).
    {K::Label, -1, "", "Повторы запроса при сбое", {24, kPanel2 + 100, 265, kRowHeight}},
    {K::Edit,
     stRetries,
     "Retries",
     "0",
     {297, kPanel2 + 100, 121, kRowHeight},
     "Сколько раз повторить запрос, оставшийся без ответа или с искажённым ответом (0..5)"},
    {K::Label, -1, "", "Пауза между запросами, мс", {24, kPanel2 + 135, 265, kRowHeight}},
    {K::Edit,
     stGap,
     "Gap",
     "0",
     {297, kPanel2 + 135, 121, kRowHeight},
     "Сколько миллисекунд линия молчит после ответа или таймаута до следующего запроса "
     "(0..10000)"},

    // What the line itself needs: the adapter's ways and, where a number is
    // mapped, the device the selected number opens.
    Anchored(kAnchorAlongTop, {K::Panel, -1, "Panel3", "", {kPanelX, kPanel3, kPanelWidth, kPanel3Height}}),
    {K::Label, -1, "", "Настройки линии", {8, kPanel3 + 8, 200, kRowHeight}},
    {K::CheckBox,
     stEcho,
     "Echo",
     "Эхо адаптера",
     {24, kPanel3 + 57, 170, kRowHeight},
     "Адаптер возвращает каждый запрос, прежде чем придёт ответ"},
    {K::CheckBox,
     stRs485,
     "Rs485",
     "RS-485 (драйвер)",
     {201, kPanel3 + 57, 217, kRowHeight},
     "Направление приёмопередатчика переключает драйвер порта (линия RTS)"},

    {K::DefaultButton, stButton1, "Button1", "Установить", {40, kButtonsTop, 75, 25}},
    {K::Button, stButton2, "Button2", "Отменить", {288, kButtonsTop, 75, 25}},

    {K::Label, -1, "DeviceLabel", "Устройство", {24, kPanel3 + 30, 84, kRowHeight}},
    Anchored(kAnchorAlongTop,
             {K::EditableList,
              stDevicePath,
              "DevicePath",
              "",
              {112, kPanel3 + 30, 306, kRowHeight},
              "Последовательный порт, который открывается для выбранного Com, или шлюз: "
              "tcp://адрес:порт (прозрачный) или mbtcp://адрес[:порт] (Modbus TCP)"}),
};
constexpr int kTabOrder[] = {stComPort, stBaudRate, stByteSize, stParity,  stStopBits, stReg,
                             stT15,     stT0,       stT35,      stRetries, stGap,      stDevicePath,
                             stEcho,    stRs485,    stButton1,  stButton2};

constexpr FormSpec kSettingsForm = {"Settings01Frm", "Настройки", kFormWidth,
                                    kFormHeight,     kControls,   kTabOrder};

int RateIndex(int32_t baudrate) {
    const auto found = std::find(kSettingsRates.begin(), kSettingsRates.end(), baudrate);
    return found == kSettingsRates.end() ? kDefaultRateIndex
                                         : static_cast<int>(found - kSettingsRates.begin());
}

int32_t RateOfIndex(int index) {
    if (index < 0 || index >= static_cast<int>(kSettingsRates.size()))
        return kSettingsRates[kDefaultRateIndex];
    return kSettingsRates[static_cast<size_t>(index)];
}

// A list's selection for a stored index; outside its `count` items, none.
int Selection(int32_t index, int count) { return index >= 0 && index < count ? index : -1; }

}  // namespace

const FormSpec& SettingsFormSpec() { return kSettingsForm; }

SettingsPresenter::SettingsPresenter(FormWidgets& widgets, SettingsStore& store, PortListKind kind,
                                     PresentPorts presentPorts)
    : widgets_(widgets), store_(store), kind_(kind), presentPorts_(std::move(presentPorts)) {
    const auto fill = [this](int id, const std::vector<std::string>& items) {
        widgets_.ClearItems(id);
        for (const std::string& item : items) widgets_.AddItem(id, item, false);
    };
    std::vector<std::string> rates;
    for (const int32_t rate : kSettingsRates) rates.push_back(std::to_string(rate));
    fill(stBaudRate, rates);
    fill(stByteSize, {"8"});
    fill(stParity, {"NOPARITY", "ODDPARITY", "EVENPARITY"});
    fill(stStopBits, {"ONESTOPBIT", "ONE5STOPBITS", "TWOSTOPBITS"});
}

void SettingsPresenter::FormCreate() {
    store_.Load();
    Show();
}

void SettingsPresenter::FillPortList() {
    if (kind_ == PortListKind::SystemPorts) {
        const int32_t port = store_.Record().port;
        const std::string mapped = port >= 1 ? store_.DevicePath(port) : std::string();
        if (IsGatewayAddress(mapped)) {
            // A number mapped to a gateway opens the gateway, not the
            // system's port of that number: it is offered first, by its
            // number alone (the device field beside it shows the address,
            // whole; the list is too narrow for one), and the system's port
            // of the number is not.
            ports_ = MakePortChoice(presentPorts_(), {});
            std::erase_if(ports_.items,
                          [port](const PortChoiceItem& item) { return item.number == port; });
            ports_.items.insert(ports_.items.begin(), {port, mapped, "COM" + std::to_string(port)});
            ports_.selected = 0;
        } else {
            ports_ = MakePortChoice(presentPorts_(), ComPortOfNumber(port));
        }
    } else {
        ports_ = {};
        for (int32_t number = 1; number <= kComNumbers; ++number)
            ports_.items.push_back({number, "", "Com" + std::to_string(number)});
        // No subtraction below 1: a hand-edited file may hold INT_MIN.
        const int32_t port = store_.Record().port;
        ports_.selected = port >= 1 && port <= kComNumbers ? port - 1 : -1;
    }
    widgets_.ClearItems(stComPort);
    for (const PortChoiceItem& item : ports_.items) widgets_.AddItem(stComPort, item.text, false);
    widgets_.SetCurrentIndex(stComPort, ports_.selected);
}

void SettingsPresenter::Show() {
    const LinkSettings& record = store_.Record();
    confirmed_ = false;
    FillPortList();
    widgets_.SetCurrentIndex(stBaudRate, RateIndex(record.baudrate));
    // ByteSize offers only 8, which stays selected whatever is stored.
    widgets_.SetCurrentIndex(stByteSize, 0);
    widgets_.SetCurrentIndex(stParity, Selection(record.parity, 3));
    widgets_.SetCurrentIndex(stStopBits, Selection(record.stopbit, 3));
    widgets_.SetText(stReg, IntToStr(record.register_));
    widgets_.SetText(stT0, IntToStr(record.timeout));
    widgets_.SetText(stT15, IntToStr(record.t15));
    widgets_.SetText(stT35, IntToStr(record.t35));
    widgets_.SetText(stRetries, IntToStr(record.retries));
    widgets_.SetText(stGap, IntToStr(record.gap));
    widgets_.SetChecked(stEcho, record.echo != 0);
    widgets_.SetChecked(stRs485, record.rs485 != 0);
    ShowDeviceOfSelectedPort();
}

int32_t SettingsPresenter::SelectedPort() const {
    const int index = widgets_.CurrentIndex(stComPort);
    if (index < 0 || index >= static_cast<int>(ports_.items.size())) return 0;
    return ports_.items[static_cast<size_t>(index)].number;
}

void SettingsPresenter::ShowDeviceOfSelectedPort() {
    const int32_t port = SelectedPort();
    const std::string mapped = port >= 1 ? store_.DevicePath(port) : std::string();
    // The mapped device becomes the current item even when it is not present
    // (an unplugged adapter, a link, a pty): a list falls back to its current
    // item (the open list highlights it and Enter there takes it), and that
    // must be the mapping, never whichever device happens to be listed first.
    // The items are paths, not names: the field's text is what is stored.
    const PortChoice choice = MakePortChoice(presentPorts_(), {0, mapped, ""});
    widgets_.ClearItems(stDevicePath);
    for (const PortChoiceItem& item : choice.items)
        widgets_.AddItem(stDevicePath, item.device, false);
    widgets_.SetCurrentIndex(stDevicePath, choice.selected);
    widgets_.SetEnabled(stDevicePath, port >= 1);
    widgets_.SetText(stDevicePath, mapped);
}

void SettingsPresenter::Changed(int id) {
    if (id == stComPort) ShowDeviceOfSelectedPort();
}

void SettingsPresenter::Clicked(int id) {
    if (id == stButton1) {
        // Checked while the dialog is open, so that the user corrects the
        // number instead of finding another value stored.
        const std::optional<int32_t> retries =
            RangedNumber(stRetries, kMinRetries, kMaxRetries,
                         "Число повторов должно быть от " + std::to_string(kMinRetries) + " до " +
                             std::to_string(kMaxRetries));
        if (!retries) return;
        const std::optional<int32_t> gap = RangedNumber(
            stGap, kMinGapMs, kMaxGapMs,
            "Пауза между запросами должна быть числом от " + std::to_string(kMinGapMs) + " до " +
                std::to_string(kMaxGapMs) + " мс");
        if (!gap) return;
        entered_ = ControlsToEntered();
        entered_.retries = *retries;
        entered_.gap = *gap;
        confirmed_ = true;
        widgets_.CloseForm();
    } else if (id == stButton2) {
        confirmed_ = false;
        widgets_.CloseForm();
    }
}

std::optional<int32_t> SettingsPresenter::RangedNumber(int id, int32_t low, int32_t high,
                                                       const std::string& refusal) const {
    try {
        const int32_t value = StrToInt(widgets_.Text(id));
        if (value >= low && value <= high) return value;
    } catch (const ConvertError&) {
        // Refused below, as a number out of range is.
    }
    widgets_.ShowMessage(refusal, "Ошибка");
    return std::nullopt;
}

SettingsPresenter::Entered SettingsPresenter::ControlsToEntered() const {
    Entered entered;
    entered.port = SelectedPort();
    entered.rateIndex = widgets_.CurrentIndex(stBaudRate);
    entered.byteSizeIndex = widgets_.CurrentIndex(stByteSize);
    entered.parity = widgets_.CurrentIndex(stParity);
    entered.stopBits = widgets_.CurrentIndex(stStopBits);
    entered.reg = widgets_.Text(stReg);
    entered.t15 = widgets_.Text(stT15);
    entered.t0 = widgets_.Text(stT0);
    entered.t35 = widgets_.Text(stT35);
    entered.device = TrimTypedBlanks(widgets_.Text(stDevicePath));
    entered.echo = widgets_.Checked(stEcho);
    entered.rs485 = widgets_.Checked(stRs485);
    return entered;
}

bool SettingsPresenter::Commit() {
    if (!confirmed_) return false;
    confirmed_ = false;
    // Every field is stored as soon as it is converted: a text that is no
    // integer stops here with the fields before it already taken over.
    LinkSettings& record = store_.Record();
    record.port = entered_.port;
    record.baudrate = RateOfIndex(entered_.rateIndex);
    if (entered_.byteSizeIndex == 0) record.bytesize = 8;
    record.parity = entered_.parity;
    record.stopbit = entered_.stopBits;
    record.register_ = StrToInt(entered_.reg);
    record.timeout = StrToInt(entered_.t0);
    record.t15 = StrToInt(entered_.t15);
    record.t35 = StrToInt(entered_.t35);
    record.echo = entered_.echo ? 1 : 0;
    record.rs485 = entered_.rs485 ? 1 : 0;
    record.retries = entered_.retries;
    record.gap = entered_.gap;

    const bool saved = store_.Save();
    const bool deviceSaved = SaveDevicePath(entered_);
    if (!saved || !deviceSaved)
        widgets_.ShowMessage("Проблема при сохранении настроек", "Ошибка!!");
    return true;
}

bool SettingsPresenter::SaveDevicePath(const Entered& entered) {
    // Only a changed choice is stored, so that a confirmation without changes
    // writes the nine keys and nothing else.
    if (entered.port < 1 || entered.device.empty() ||
        entered.device == store_.DevicePath(entered.port))
        return true;
    return store_.SetDevicePath(entered.port, entered.device);
}

bool SettingsPresenter::ApplyLineCombination(const LineCombination& combination) {
    const bool saved = ::ApplyLineCombination(combination, store_);
    Show();
    return saved;
}
