#include "ui/MonitorForm.h"

#include <exception>
#include <utility>

#include "operations/MonitorExport.h"
#include "operations/MonitorPort.h"
#include "operations/PortHints.h"
#include "settings/PortMap.h"
#include "ui/Guarded.h"

namespace {

using K = FormKind;

constexpr FormColumn kColumns[] = {
    {"Время, мс", 90, true}, {"Пауза, мс", 80, true},  {"Роль", 60, false}, {"Адрес", 50, true},
    {"Функция", 60, true},   {"Содержимое", 0, false}, {"CRC", 60, false},
};

constexpr FormControlSpec kControls[] = {
    {K::Button, mcStartBtn, "MonitorStartBtn", "Начать", {8, 8, 75, 25}},
    {K::Button, mcStopBtn, "MonitorStopBtn", "Остановить", {90, 8, 75, 25}},
    // The table grows with the window; the summary below it keeps its
    // height, room for its first lines, and scrolls to the others (a line
    // per address heard).
    Anchored(kAnchorAll, {K::Table, mcFrameTable, "FrameTable", "", {8, 40, 884, 340}, "", kColumns}),
    Anchored(kAnchorAlongBottom,
             {K::ScrollText, mcState, "MonitorState", "", {8, 386, 884, 128}}),
};

constexpr int kTabOrder[] = {mcStartBtn, mcStopBtn, mcFrameTable};

constexpr FormSpec kForm = {"MonitorFrm", "Монитор линии", 900, 520, kControls, kTabOrder, false};

}  // namespace

const FormSpec& MonitorFormSpec() { return kForm; }

MonitorPresenter::MonitorPresenter(FormWidgets& widgets, EventPump& pump, LineOwner& line,
                                   const LinkSettings& settings, std::string settingsFile,
                                   PortFactory portFactory)
    : widgets_(widgets),
      pump_(pump),
      line_(line),
      settings_(settings),
      settingsFile_(std::move(settingsFile)),
      monitor_(link_, pump, std::move(portFactory)) {
    widgets_.SetEnabled(mcStopBtn, false);
}

void MonitorPresenter::Clicked(int id) {
    Guarded(widgets_, [&] {
        if (id == mcStartBtn) Start();
        if (id == mcStopBtn) Stop();
    });
}

void MonitorPresenter::Stop() {
    stopAsked_ = true;
    monitor_.Stop();
}

bool MonitorPresenter::CloseRequested() {
    Stop();
    return true;
}

void MonitorPresenter::Start() {
    widgets_.ShowForm();
    // Listening already, or about to.
    if (monitor_.Running() || line_.Holder() == LineHolder::lhMonitor) return;
    // Nothing else may use the line meanwhile.
    stopAsked_ = false;
    const LineHold hold = line_.Take(LineHolder::lhMonitor, [this] { Stop(); });
    if (!hold) {
        widgets_.SetText(mcState, "Идёт операция: монитор можно начать после её окончания");
        return;
    }

    link_ = MonitorLinkSettings(settings_, settingsFile_);
    const LinkSettings link = link_;
    const std::string device = SerialDevicePath(link.port, settingsFile_);
    widgets_.ClearItems(mcFrameTable);
    shownFrames_ = 0;
    watching_.clear();
    widgets_.SetText(mcState, "Открываю порт…");
    widgets_.SetEnabled(mcStartBtn, false);
    widgets_.SetEnabled(mcStopBtn, true);
    MonitorResult result;
    // The window's first paint takes a while; done before the port listens,
    // it does not hold up the first reads.
    pump_.ProcessMessages();
    // A Stop meanwhile (the close of the main window, "Остановить") would
    // be forgotten by a run that begins now: none begins.
    if (stopAsked_) {
        widgets_.SetEnabled(mcStartBtn, true);
        widgets_.SetEnabled(mcStopBtn, false);
        widgets_.SetText(mcState, ModbusStatusText(msAborted));
        return;
    }
    result = monitor_.Run(
        std::nullopt,
        [&](std::chrono::microseconds silence) {
            watching_ = MonitorTextHeading(link, device, silence);
            watching_.erase(watching_.find('\n'));  // the column titles are the table's
            widgets_.SetText(mcState, watching_);
        },
        [this](const MonitorFrame& frame) { AddFrame(frame); });
    widgets_.SetEnabled(mcStartBtn, true);
    widgets_.SetEnabled(mcStopBtn, false);

    std::string state = watching_;
    if (result.end == meNotHeard) state = kMonitorBehindModbusTcp;
    if (result.end == mePortFailed) {
        // The sentence mbtester-cli prints, the system's reason included.
        state += (state.empty() ? "" : "\n") + std::string(ModbusStatusText(msIoError)) + ": " +
                 PortFailureSentence(link.port, device, result.failure);
    }
    if (!watching_.empty()) state += MonitorTextSummary(result);
    while (!state.empty() && state.back() == '\n') state.pop_back();
    widgets_.SetText(mcState, state);
}

void MonitorPresenter::AddFrame(const MonitorFrame& frame) {
    if (widgets_.RowCount(mcFrameTable) >= kMonitorRows) widgets_.RemoveFirstRow(mcFrameTable);
    widgets_.AddRow(mcFrameTable, {MonitorMsText(frame.time), MonitorGapText(frame.gap),
                                   MonitorRoleText(frame.role), MonitorAddressText(frame),
                                   MonitorFunctionText(frame), MonitorContentText(frame),
                                   MonitorCrcText(frame.decoded)});
    widgets_.ScrollToEnd(mcFrameTable);
    ++shownFrames_;
    widgets_.SetText(mcState, watching_ + "; кадров: " + std::to_string(shownFrames_));
}
