#include "app/Main.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>

#include "app/ErrorReport.h"
#include "app/Fonts.h"
#include "app/LineSearchDialog.h"
#include "app/MessageBoxes.h"
#include "app/MonitorWindow.h"
#include "app/Settings1.h"
#include "app/StatusTexts.h"
#include "app/WindowEventPump.h"
#include "modbus/ModbusMaster.h"
#include "operations/DeviceOperations.h"
#include "operations/PortHints.h"
#include "operations/ScanExport.h"
#include "settings/AtomicFile.h"
#include "settings/IniFile.h"
#include "settings/PortMap.h"

namespace {

constexpr int kClientWidth = 731;
constexpr int kClientHeight = 545;
constexpr int kListHeight = 21;  // drop-down lists and the labels beside them

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

QComboBox* MakeList(QWidget* parent, const char* name, const QRect& geometry) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setGeometry(geometry);
    list->setMaxVisibleItems(16);
    return list;
}

// A list of the addresses "1" to "255".
QComboBox* MakeAddressList(QWidget* parent, const char* name, const QRect& geometry) {
    QComboBox* list = MakeList(parent, name, geometry);
    for (int address = 1; address <= 255; ++address) list->addItem(QString::number(address));
    return list;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, QPoint at) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(at.x(), at.y(), 75, 25);
    return button;
}

QListWidget* MakeListBox(QWidget* parent, const char* name, const QRect& geometry) {
    auto* box = new QListWidget(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(geometry);
    box->setUniformItemSizes(true);
    return box;
}

// A label beside a drop-down list, centred on the list's height.
QLabel* MakeLabel(QWidget* parent, const QString& text, QPoint at, int width = 110) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(at.x(), at.y(), width, kListHeight);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QLabel* MakeHeading(QWidget* parent, const QString& text, const QRect& geometry,
                    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* label = new QLabel(text, parent);
    label->setFont(HeadingFont());
    label->setGeometry(geometry);
    label->setAlignment(alignment);
    return label;
}

// The etched frame of a group of controls.
void MakeGroupFrame(QWidget* parent, const QRect& geometry) {
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    frame->setGeometry(geometry);
    frame->lower();
}

// The heading of a group in the right-hand column, centred in its frame.
QLabel* MakeGroupHeading(QWidget* parent, const QString& text, int top) {
    return MakeHeading(parent, text, {521, top, 206, 16}, Qt::AlignCenter);
}

}  // namespace

QString MainWindowTitle(const QString& folder) {
    return QStringLiteral("Тест Modbus устройств — ") + QDir::toNativeSeparators(folder);
}

TForm1::TForm1(std::string settingsFile)
    : settingsFile_(std::move(settingsFile)),
      workFolder_(QDir::currentPath()),
      folderOpener_([](const QUrl& folder) { return QDesktopServices::openUrl(folder); }) {
    CreateControls();
    ConnectSignals();
    FormCreate();
}

void TForm1::CreateControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(MainWindowTitle(workFolder_));
    setFont(WindowFont());

    auto* menu = menuBar();
    menu->setObjectName(QStringLiteral("MainMenu1"));
    N1 = menu->addAction(QStringLiteral("Настройки"));
    N1->setObjectName(QStringLiteral("N1"));
    N4 = menu->addAction(QStringLiteral("Поиск настроек линии"));
    N4->setObjectName(QStringLiteral("N4"));
    SaveResults = menu->addAction(QStringLiteral("Сохранить результаты…"));
    SaveResults->setObjectName(QStringLiteral("SaveResults"));
    SaveResults->setEnabled(false);
    LineMonitor = menu->addAction(QStringLiteral("Монитор линии"));
    LineMonitor->setObjectName(QStringLiteral("LineMonitor"));
    N3 = menu->addAction(QStringLiteral("Папка журналов"));
    N3->setObjectName(QStringLiteral("N3"));
    N2 = menu->addAction(QStringLiteral("Выход"));
    N2->setObjectName(QStringLiteral("N2"));

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(Panel1);
    QWidget* p = Panel1;

    // Scan bar: heading, range and the two buttons in one row.
    MakeGroupFrame(p, {6, 8, 509, 36});
    MakeHeading(p, QStringLiteral("Поиск устройств :"), {14, 16, 112, kListHeight});
    MakeLabel(p, QStringLiteral("от"), {130, 16}, 16);
    SlaveAdrFrom = MakeAddressList(p, "SlaveAdrFrom", {148, 16, 49, kListHeight});
    MakeLabel(p, QStringLiteral("по"), {208, 16}, 16);
    SlaveAdrTo = MakeAddressList(p, "SlaveAdrTo", {226, 16, 49, kListHeight});
    StartScanBtn = MakeButton(p, "StartScanBtn", QStringLiteral("Начать"), {342, 14});
    StopScanBtn = MakeButton(p, "StopScanBtn", QStringLiteral("Остановить"), {428, 14});

    // The four result lists, each under its heading.
    MakeHeading(p, QStringLiteral("Процесс сканирования"), {6, 50, 312, 17});
    MainScanResult = MakeListBox(p, "MainScanResult", {6, 69, 312, 164});
    MakeHeading(p, QStringLiteral("Странное поведение"), {324, 50, 190, 17});
    StrangeScan = MakeListBox(p, "StrangeScan", {324, 69, 190, 164});
    MakeHeading(p, QStringLiteral("Успешный поиск"), {6, 241, 312, 17});
    SuccessScan = MakeListBox(p, "SuccessScan", {6, 260, 312, 255});
    MakeHeading(p, QStringLiteral("Требуется коррекция"), {324, 241, 191, 17});
    Correction = MakeListBox(p, "Correction", {324, 260, 191, 257});

    // Address change: a device found by the scan, or any given address.
    MakeGroupFrame(p, {520, 8, 208, 194});
    MakeGroupHeading(p, QStringLiteral("ИЗМЕНЕНИЕ НОМЕРА"), 13);
    MakeLabel(p, QStringLiteral("Выбрать #"), {530, 32});
    SetSlaveIdNumber = MakeList(p, "SetSlaveIdNumber", {644, 32, 73, kListHeight});
    MakeLabel(p, QStringLiteral("Заменить на  #"), {530, 57});
    SetSlaveIdValue = MakeAddressList(p, "SetSlaveIdValue", {644, 57, 73, kListHeight});
    ChangeValueBtn = MakeButton(p, "ChangeValueBtn", QStringLiteral("Заменить"), {642, 82});
    auto* divider = new QFrame(p);
    divider->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    divider->setGeometry(528, 112, 192, 2);
    MakeLabel(p, QStringLiteral("Указать #"), {530, 120});
    SelSlaveId = MakeAddressList(p, "SelSlaveId", {644, 120, 73, kListHeight});
    MakeLabel(p, QStringLiteral("Заменить на  #"), {530, 145});
    SelSlaveIdValue = MakeAddressList(p, "SelSlaveIdValue", {644, 145, 73, kListHeight});
    SetValueBtn = MakeButton(p, "SetValueBtn", QStringLiteral("Заменить"), {642, 170});

    MakeGroupFrame(p, {520, 203, 208, 80});
    MakeGroupHeading(p, QStringLiteral("КОРРЕКЦИЯ"), 208);
    MakeLabel(p, QStringLiteral("Выбрать #"), {530, 226});
    SetCorrectionId = MakeList(p, "SetCorrectionId", {644, 226, 73, kListHeight});
    CorrectionBtn = MakeButton(p, "CorrectionBtn", QStringLiteral("Обработать"), {642, 252});

    MakeGroupFrame(p, {520, 286, 208, 74});
    MakeGroupHeading(p, QStringLiteral("РЕЗУЛЬТАТ ОПЕРАЦИИ"), 290);
    LogText = new QLabel(QStringLiteral("ничего не сделано"), p);
    LogText->setObjectName(QStringLiteral("LogText"));
    LogText->setGeometry(524, 309, 198, 45);
    LogText->setWordWrap(true);
    LogText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LogText->setAutoFillBackground(true);
    QPalette resultColours = LogText->palette();
    resultColours.setColor(QPalette::Window, resultColours.color(QPalette::ToolTipBase));
    resultColours.setColor(QPalette::WindowText, Qt::red);
    LogText->setPalette(resultColours);

    MakeGroupFrame(p, {520, 364, 208, 159});
    MakeGroupHeading(p, QStringLiteral("ФАБРИЧНЫЙ СБРОС"), 369);
    MakeLabel(p, QStringLiteral("Указать #"), {530, 388});
    SetResetId = MakeAddressList(p, "SetResetId", {644, 388, 73, kListHeight});
    ResetBtn = MakeButton(p, "ResetBtn", QStringLiteral("Выполнить"), {642, 414});
    QLabel* eventHeading = MakeHeading(p, QStringLiteral("Протокол событий"), {524, 477, 198, 16});
    eventHeading->setFont(EventHeadingFont());
    eventHeading->setEnabled(false);
    LogBox = MakeListBox(p, "LogBox", {524, 496, 198, 21});
    LogBox->setSelectionMode(QAbstractItemView::MultiSelection);
    LogBox->setEnabled(false);
    LogBox->setFocusPolicy(Qt::NoFocus);
    // One line high and taking no input: a scroll bar would only hide the line.
    LogBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    LogBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The selectors "1".."255" start on "1"; the range lists are set by
    // FormCreate, the two selectors of the scan start empty.
    for (QComboBox* list : {SetSlaveIdValue, SelSlaveId, SelSlaveIdValue, SetResetId})
        list->setCurrentIndex(0);

    QWidget* order[] = {SlaveAdrFrom,     SlaveAdrTo,      StartScanBtn,   StopScanBtn,
                        MainScanResult,   SuccessScan,     StrangeScan,    Correction,
                        SetSlaveIdNumber, SetSlaveIdValue, ChangeValueBtn, SelSlaveId,
                        SelSlaveIdValue,  SetValueBtn,     CorrectionBtn,  SetCorrectionId,
                        SetResetId,       ResetBtn};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    // The status bar lies under the panel: the window grows by its height
    // rather than squeezing the panel.
    StatusText = new QLabel(this);
    StatusText->setObjectName(QStringLiteral("StatusText"));
    statusBar()->addWidget(StatusText, 1);
    statusBar()->setSizeGripEnabled(false);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    lists_ = {MainScanResult, SuccessScan, StrangeScan, Correction};
    selectors_ = {SlaveAdrFrom, SlaveAdrTo,      SetSlaveIdNumber, SetSlaveIdValue,
                  SelSlaveId,   SelSlaveIdValue, SetCorrectionId,  SetResetId};

    adjustSize();
    if (QScreen* desktop = screen()) {
        const QRect area = desktop->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void TForm1::ConnectSignals() {
    connect(StartScanBtn, &QPushButton::clicked, this, &TForm1::StartScanBtnClick);
    connect(StopScanBtn, &QPushButton::clicked, this, &TForm1::StopScanBtnClick);
    connect(ChangeValueBtn, &QPushButton::clicked, this, &TForm1::ChangeValueBtnClick);
    connect(SetValueBtn, &QPushButton::clicked, this, &TForm1::SetValueBtnClick);
    connect(CorrectionBtn, &QPushButton::clicked, this, &TForm1::CorrectionBtnClick);
    connect(ResetBtn, &QPushButton::clicked, this, &TForm1::ResetBtnClick);
    connect(N1, &QAction::triggered, this, &TForm1::N1Click);
    connect(N4, &QAction::triggered, this, &TForm1::N4Click);
    connect(N2, &QAction::triggered, this, &TForm1::N2Click);
    connect(SaveResults, &QAction::triggered, this, &TForm1::SaveResultsClick);
    connect(LineMonitor, &QAction::triggered, this, &TForm1::LineMonitorClick);
    connect(N3, &QAction::triggered, this, &TForm1::N3Click);
}

void TForm1::Attach(DeviceOperations& operations, ModbusMaster& master, TSettings01Frm& settings,
                    LineSearchDialog& lineSearch) {
    operations_ = &operations;
    master_ = &master;
    settingsForm_ = &settings;
    lineSearch_ = &lineSearch;
}

void TForm1::AttachMonitor(TMonitorFrm& monitor) {
    monitorForm_ = &monitor;
    monitor.SetFinishedHandler([this] {
        if (closePending_ && !(operations_ && operations_->Busy())) {
            closePending_ = false;
            close();
        }
    });
}

void TForm1::FormCreate() {
    scanStart_ = GetProfileInt("scan", "start", 1, settingsFile_);
    scanEnd_ = GetProfileInt("scan", "end", 250, settingsFile_);
    // Range first, then the subtraction: a hand-edited file may hold INT_MIN.
    const auto select = [](QComboBox* list, int32_t address) {
        const bool listed = address >= 1 && address <= list->count();
        list->setCurrentIndex(listed ? address - 1 : -1);
    };
    select(SlaveAdrFrom, scanStart_);
    select(SlaveAdrTo, scanEnd_);
}

// ---- slots ---------------------------------------------------------------

template <class Handler>
void TForm1::RunOperation(Handler handler) {
    if (!operations_) return;
    // The status bar speaks only of this operation's own port opens, not of
    // an earlier failure when this one sends nothing. A nested click must not
    // forget what the running operation has met.
    if (!operations_->Busy() && master_) master_->ClearLastPortFailure();
    RunReportingErrors(this, handler);
    // A nested click returns here while the outer operation still runs; the
    // outer one finishes the status bar and the close.
    if (operations_->Busy()) return;
    UpdateSaveResults();
    ShowPortHint();
    if (closePending_) {
        closePending_ = false;
        close();
    }
}

void TForm1::StartScanBtnClick() {
    RunOperation([this] {
        operations_->StartScanBtnClick();
        StatusText->clear();
    });
}

void TForm1::StopScanBtnClick() {
    RunReportingErrors(this, [this] {
        if (operations_) operations_->StopScanBtnClick();
    });
}

void TForm1::ChangeValueBtnClick() {
    RunOperation([this] { operations_->ChangeValueBtnClick(); });
}

void TForm1::SetValueBtnClick() {
    RunOperation([this] { operations_->SetValueBtnClick(); });
}

void TForm1::CorrectionBtnClick() {
    RunOperation([this] { operations_->CorrectionBtnClick(); });
}

void TForm1::ResetBtnClick() {
    RunOperation([this] { operations_->ResetBtnClick(); });
}

void TForm1::N1Click() {
    RunReportingErrors(this, [this] {
        if (settingsForm_) settingsForm_->EditSettings();
    });
}

void TForm1::N4Click() {
    RunReportingErrors(this, [this] {
        // Disabled while an operation runs; a trigger that gets past that
        // must not start a second one inside it.
        if (!lineSearch_ || !operations_ || operations_->Busy()) return;
        lineSearch_->Execute();
    });
}

void TForm1::N2Click() { close(); }

void TForm1::LineMonitorClick() {
    RunReportingErrors(this, [this] {
        if (monitorForm_) monitorForm_->StartMonitor();
    });
}

namespace {

// The file dialog of "Сохранить результаты…": CSV or JSON, by the name.
QString AskSaveName(QWidget* parent) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Сохранить результаты"),
                                        QStringLiteral("scan.csv"),
                                        QStringLiteral("CSV (*.csv);;JSON (*.json)"));
}

}  // namespace

void TForm1::SaveResultsClick() {
    RunReportingErrors(this, [this] {
        if (!operations_ || operations_->Busy() || !operations_->LastScan()) return;
        const QString name = saveNameChooser_ ? saveNameChooser_() : AskSaveName(this);
        if (name.isEmpty()) return;
        const std::string path = name.toStdString();
        const ScanRecord& record = *operations_->LastScan();
        const std::string device =
            settingsForm_ ? SerialDevicePath(record.settings.port, settingsFile_) : std::string();
        const std::string text =
            ExportFormatOf(path) == "json" ? ScanJson(record, device) : ScanCsv(record);
        if (!WriteFileAtomically(path, text)) {
            RunMessageBox(this, QMessageBox::NoIcon, QStringLiteral("Ошибка"),
                          QStringLiteral("Не удалось сохранить результаты в %1").arg(name),
                          QMessageBox::Ok);
        }
    });
}

void TForm1::UpdateSaveResults() {
    SaveResults->setEnabled(operations_ && !operations_->Busy() && operations_->LastScan());
}

void TForm1::N3Click() {
    RunReportingErrors(this, [this] {
        // Without a file manager the path in the box is all the user gets.
        if (folderOpener_(QUrl::fromLocalFile(workFolder_))) return;
        RunMessageBox(this, QMessageBox::NoIcon, QStringLiteral("Папка журналов"),
                      QStringLiteral("Не удалось открыть папку %1")
                          .arg(QDir::toNativeSeparators(workFolder_)),
                      QMessageBox::Ok);
    });
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Closing now would pull the window from under the running operation;
    // it closes when the operation has returned.
    if (operations_ && operations_->Busy()) {
        closePending_ = true;
        StatusText->setText(CloseNoticeText());
        event->ignore();
        return;
    }
    // The monitor listens until stopped: stop it, close once it has returned.
    if (monitorForm_ && monitorForm_->Running()) {
        monitorForm_->StopMonitor();
        closePending_ = true;
        StatusText->setText(CloseNoticeText());
        event->ignore();
        return;
    }
    // Its own window must not keep the program alive without the main one.
    if (monitorForm_) monitorForm_->close();
    event->accept();
}

void TForm1::ShowPortHint() {
    if (!master_ || !settingsForm_) return;
    const std::string device = SerialDevicePath(settingsForm_->Settings().port, settingsFile_);
    StatusText->setText(Text(PortFailureHint(master_->LastPortFailure(), device)));
}

// ---- MainView --------------------------------------------------------------

void TForm1::ClearList(ResultList list) { lists_[static_cast<size_t>(list)]->clear(); }

void TForm1::AddLine(ResultList list, const std::string& line) {
    QListWidget* box = lists_[static_cast<size_t>(list)];
    box->addItem(Text(line));
    // The request log follows the scan, so the address being polled is in view.
    if (list == ResultList::MainScanResult) box->scrollToBottom();
}

std::optional<std::string> TForm1::SelectedText(Selector selector) const {
    const QComboBox* list = selectors_[static_cast<size_t>(selector)];
    if (list->currentIndex() < 0) return std::nullopt;
    return list->currentText().toStdString();
}

void TForm1::ClearSelector(Selector selector) {
    selectors_[static_cast<size_t>(selector)]->clear();
}

void TForm1::AddSelectorItem(Selector selector, const std::string& item) {
    selectors_[static_cast<size_t>(selector)]->addItem(Text(item));
}

void TForm1::SelectFirst(Selector selector) {
    QComboBox* list = selectors_[static_cast<size_t>(selector)];
    if (list->count() > 0) list->setCurrentIndex(0);
}

void TForm1::SetLogText(const std::string& text) { LogText->setText(Text(text)); }

void TForm1::ClearLogBox() { LogBox->clear(); }

void TForm1::AddLogBox(const std::string& line) { LogBox->addItem(Text(line)); }

void TForm1::ShowMessage(const std::string& text, const std::string& caption) {
    RunMessageBox(this, QMessageBox::NoIcon, Text(caption), Text(text), QMessageBox::Ok);
}

bool TForm1::Confirm(const std::string& text, const std::string& caption) {
    return RunMessageBox(this, QMessageBox::NoIcon, Text(caption), Text(text),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
                         QMessageBox::No) == QMessageBox::Yes;
}

void TForm1::SetOperationButtonsEnabled(bool enabled) {
    for (QPushButton* button : {StartScanBtn, ChangeValueBtn, SetValueBtn, CorrectionBtn, ResetBtn})
        button->setEnabled(enabled);
    // Nothing is saved while an operation runs: the record would be half done.
    SaveResults->setEnabled(enabled && operations_ && operations_->LastScan());
    // The monitor listens only while no operation uses the line.
    LineMonitor->setEnabled(enabled);
    // The search is an operation too.
    N4->setEnabled(enabled);
}

void TForm1::ScanProgress(int index, int total, int found) {
    if (index <= 1) scanClock_.start();
    const int left = scanClock_.isValid() ? SecondsLeft(scanClock_.elapsed(), index, total) : -1;
    QString text = ScanProgressText(index, total, found, left);
    // The progress must not push a pending close out of sight.
    if (closePending_) text = CloseNoticeText() + QStringLiteral("; ") + text;
    StatusText->setText(text);
}

void TForm1::ProcessMessages() { ProcessWindowEvents(); }

void TForm1::WaitForActivity(int inputFd, int maxWaitMs) {
    WaitForWindowActivity(inputFd, maxWaitMs);
}
