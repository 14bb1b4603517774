#include "app/MonitorWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/ErrorReport.h"
#include "operations/MonitorExport.h"
#include "operations/OperationSupport.h"
#include "operations/PortHints.h"
#include "settings/PortMap.h"

namespace {

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

enum Column { cTime, cGap, cRole, cAddress, cFunction, cContent, cCrc, cColumns };

}  // namespace

TMonitorFrm::TMonitorFrm(QWidget* parent, MainView& mainView, const LinkSettings& settings,
                         std::string settingsFile, PortFactory portFactory,
                         std::function<bool()> operationRunning)
    : QWidget(parent, Qt::Window),
      mainView_(mainView),
      settings_(settings),
      settingsFile_(std::move(settingsFile)),
      operationRunning_(std::move(operationRunning)),
      monitor_(settings, mainView,
               portFactory ? std::move(portFactory) : SystemPortFactory(settingsFile_)) {
    CreateControls();
    ConnectSignals();
}

void TMonitorFrm::CreateControls() {
    setObjectName(QStringLiteral("MonitorFrm"));
    setWindowTitle(QStringLiteral("Монитор линии"));
    resize(900, 520);

    FrameTable = new QTableWidget(0, cColumns, this);
    FrameTable->setObjectName(QStringLiteral("FrameTable"));
    FrameTable->setHorizontalHeaderLabels(
        {QStringLiteral("Время, мс"), QStringLiteral("Пауза, мс"), QStringLiteral("Роль"),
         QStringLiteral("Адрес"), QStringLiteral("Функция"), QStringLiteral("Содержимое"),
         QStringLiteral("CRC")});
    FrameTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FrameTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    FrameTable->verticalHeader()->setVisible(false);
    FrameTable->verticalHeader()->setDefaultSectionSize(20);
    FrameTable->horizontalHeader()->setSectionResizeMode(cContent, QHeaderView::Stretch);
    for (int column : {cTime, cGap, cRole, cAddress, cFunction, cCrc})
        FrameTable->horizontalHeader()->setSectionResizeMode(column,
                                                             QHeaderView::ResizeToContents);

    StartBtn = new QPushButton(QStringLiteral("Начать"), this);
    StartBtn->setObjectName(QStringLiteral("MonitorStartBtn"));
    StopBtn = new QPushButton(QStringLiteral("Остановить"), this);
    StopBtn->setObjectName(QStringLiteral("MonitorStopBtn"));
    StopBtn->setEnabled(false);
    StateText = new QLabel(this);
    StateText->setObjectName(QStringLiteral("MonitorState"));
    StateText->setWordWrap(true);
    StateText->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(StartBtn);
    buttons->addWidget(StopBtn);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(FrameTable, 1);
    layout->addWidget(StateText);
}

void TMonitorFrm::ConnectSignals() {
    connect(StartBtn, &QPushButton::clicked, this, &TMonitorFrm::StartBtnClick);
    connect(StopBtn, &QPushButton::clicked, this, &TMonitorFrm::StopBtnClick);
}

void TMonitorFrm::StartBtnClick() {
    RunReportingErrors(this, [this] { StartMonitor(); });
}

void TMonitorFrm::StopBtnClick() { StopMonitor(); }

void TMonitorFrm::StopMonitor() { monitor_.Stop(); }

void TMonitorFrm::closeEvent(QCloseEvent* event) {
    // The run returns at its next pass; the window only hides meanwhile.
    StopMonitor();
    event->accept();
}

void TMonitorFrm::StartMonitor() {
    show();
    raise();
    activateWindow();
    if (monitor_.Running()) return;
    if (operationRunning_ && operationRunning_()) {
        StateText->setText(
            QStringLiteral("Идёт операция: монитор можно начать после её окончания"));
        return;
    }

    const LinkSettings link = settings_;
    const std::string device = SerialDevicePath(link.port, settingsFile_);
    FrameTable->setRowCount(0);
    shownFrames_ = 0;
    watching_.clear();
    StateText->setText(QStringLiteral("Открываю порт…"));
    StartBtn->setEnabled(false);
    StopBtn->setEnabled(true);
    MonitorResult result;
    {
        // Nothing else may use the line meanwhile.
        ButtonsLock lock(mainView_);
        // The window's first paint takes a while; done before the port
        // listens, it does not hold up the first reads.
        mainView_.ProcessMessages();
        result = monitor_.Run(
            std::nullopt,
            [&](std::chrono::microseconds silence) {
                watching_ = MonitorTextHeading(link, device, silence);
                watching_.erase(watching_.find('\n'));  // the column titles are the table's
                StateText->setText(Text(watching_));
            },
            [this](const MonitorFrame& frame) { AddFrame(frame); });
    }
    StartBtn->setEnabled(true);
    StopBtn->setEnabled(false);

    std::string state = watching_;
    if (result.end == mePortFailed) {
        // The sentence mbtester-cli prints, the system's reason included.
        state += (state.empty() ? "" : "\n") + std::string(ModbusStatusText(msIoError)) + ": " +
                 PortFailureSentence(link.port, device, result.failure);
    }
    if (!watching_.empty()) state += MonitorTextSummary(result);
    while (!state.empty() && state.back() == '\n') state.pop_back();
    StateText->setText(Text(state));
    if (finished_) finished_();
}

void TMonitorFrm::AddFrame(const MonitorFrame& frame) {
    if (FrameTable->rowCount() >= kMaxRows) FrameTable->removeRow(0);
    const int row = FrameTable->rowCount();
    FrameTable->insertRow(row);
    const auto cell = [&](Column column, const std::string& text) {
        auto* item = new QTableWidgetItem(Text(text));
        if (column != cContent && column != cRole)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        FrameTable->setItem(row, column, item);
    };
    cell(cTime, MonitorMsText(frame.time));
    cell(cGap, MonitorGapText(frame.gap));
    cell(cRole, MonitorRoleText(frame.role));
    cell(cAddress, MonitorAddressText(frame));
    cell(cFunction, MonitorFunctionText(frame));
    cell(cContent, MonitorContentText(frame));
    cell(cCrc, MonitorCrcText(frame.decoded));
    FrameTable->scrollToBottom();
    ++shownFrames_;
    StateText->setText(Text(watching_ + "; кадров: " + std::to_string(shownFrames_)));
}
