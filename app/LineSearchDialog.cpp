#include "app/LineSearchDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>

#include "app/ErrorReport.h"
#include "app/Fonts.h"
#include "app/MessageBoxes.h"
#include "app/Settings1.h"
#include "operations/DeviceOperations.h"
#include "operations/PortHints.h"
#include "settings/PortMap.h"

namespace {

// Edits, lists and check boxes are 21 px high, as in the settings dialog.
constexpr int kRowHeight = 21;
// Wide enough for the longest result line.
constexpr int kWidth = 480;
// The longest time-out the dialog takes for one request, ms.
constexpr int kMaxTimeout = 10000;

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

QFrame* MakePanel(QWidget* parent, const char* name, const QRect& geometry) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    panel->setGeometry(geometry);
    return panel;
}

// A label whose text is centred on the height of the control beside it.
QLabel* MakeLabel(QWidget* parent, const QString& text, QPoint at) {
    auto* label = new QLabel(text, parent);
    label->setFont(PanelLabelFont());
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setGeometry(at.x(), at.y(), label->sizeHint().width(), kRowHeight);
    return label;
}

QCheckBox* MakeCheck(QWidget* parent, const QString& name, const QString& text, QPoint at,
                     int width) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setFont(PanelLabelFont());
    box->setChecked(true);
    box->setGeometry(at.x(), at.y(), width, kRowHeight);
    return box;
}

QComboBox* MakeAddressList(QWidget* parent, const char* name, const QRect& geometry) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(name));
    for (int address = 1; address <= 255; ++address) list->addItem(QString::number(address));
    list->setMaxVisibleItems(16);
    list->setGeometry(geometry);
    return list;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, QPoint at) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(at.x(), at.y(), 75, 25);
    return button;
}

}  // namespace

LineSearchDialog::LineSearchDialog(QWidget* parent, DeviceOperations& operations,
                                   TSettings01Frm& settings, std::string settingsFile)
    : QDialog(parent),
      operations_(operations),
      settingsForm_(settings),
      settingsFile_(std::move(settingsFile)) {
    CreateControls();
    ConnectSignals();
    EnableControls();
}

void LineSearchDialog::CreateControls() {
    setObjectName(QStringLiteral("LineSearchDialog"));
    setWindowTitle(QStringLiteral("Поиск настроек линии"));
    setFont(WindowFont());
    setFixedSize(kWidth, 478);
    setModal(true);

    QFrame* range = MakePanel(this, "Panel1", {0, 0, kWidth, 62});
    MakeLabel(range, QStringLiteral("Адреса и таймаут"), {8, 6});
    MakeLabel(range, QStringLiteral("от"), {24, 30});
    SearchFrom = MakeAddressList(range, "SearchFrom", {48, 30, 60, kRowHeight});
    MakeLabel(range, QStringLiteral("по"), {124, 30});
    SearchTo = MakeAddressList(range, "SearchTo", {148, 30, 60, kRowHeight});
    MakeLabel(range, QStringLiteral("Таймаут, мс"), {232, 30});
    SearchTimeout = new QLineEdit(QString::number(kSearchTimeoutDefault), range);
    SearchTimeout->setObjectName(QStringLiteral("SearchTimeout"));
    SearchTimeout->setGeometry(338, 30, 80, kRowHeight);
    SearchTimeout->setToolTip(QStringLiteral("Сколько ждать ответа на каждый запрос"));

    QFrame* rates = MakePanel(this, "Panel2", {0, 62, kWidth, 80});
    MakeLabel(rates, QStringLiteral("Скорости"), {8, 6});
    for (size_t i = 0; i < kSearchRates.size(); ++i) {
        const QString rate = QString::number(kSearchRates[i]);
        const QPoint at(24 + static_cast<int>(i % 4) * 100, 30 + static_cast<int>(i / 4) * 24);
        rateBoxes_[i] = MakeCheck(rates, QStringLiteral("Rate") + rate, rate, at, 95);
    }

    QFrame* format = MakePanel(this, "Panel3", {0, 142, kWidth, 80});
    MakeLabel(format, QStringLiteral("Чётность и стоп-биты"), {8, 6});
    ParityN = MakeCheck(format, QStringLiteral("ParityN"), QStringLiteral("нет (N)"), {24, 30}, 95);
    ParityE =
        MakeCheck(format, QStringLiteral("ParityE"), QStringLiteral("чёт (E)"), {124, 30}, 95);
    ParityO =
        MakeCheck(format, QStringLiteral("ParityO"), QStringLiteral("нечёт (O)"), {224, 30}, 95);
    Stop1 = MakeCheck(format, QStringLiteral("Stop1"), QStringLiteral("1 стоп-бит"), {24, 54}, 95);
    Stop2 =
        MakeCheck(format, QStringLiteral("Stop2"), QStringLiteral("2 стоп-бита"), {124, 54}, 120);

    StartBtn = MakeButton(this, "StartBtn", QStringLiteral("Начать"), {8, 232});
    StartBtn->setDefault(true);
    StopBtn = MakeButton(this, "StopBtn", QStringLiteral("Остановить"), {90, 232});
    ApplyBtn = MakeButton(this, "ApplyBtn", QStringLiteral("Применить"), {kWidth - 165, 232});
    ApplyBtn->setToolTip(
        QStringLiteral("Записать выбранные найденные настройки в настройки программы"));
    CloseBtn = MakeButton(this, "CloseBtn", QStringLiteral("Закрыть"), {kWidth - 83, 232});

    auto* heading = new QLabel(QStringLiteral("Результаты"), this);
    heading->setFont(HeadingFont());
    heading->setGeometry(8, 264, 200, 16);
    SearchResults = new QListWidget(this);
    SearchResults->setObjectName(QStringLiteral("SearchResults"));
    SearchResults->setGeometry(8, 282, kWidth - 16, 168);
    SearchResults->setUniformItemSizes(true);

    auto* bar = new QStatusBar(this);
    bar->setGeometry(0, 456, kWidth, 22);
    bar->setSizeGripEnabled(false);
    SearchStatus = new QLabel(bar);
    SearchStatus->setObjectName(QStringLiteral("SearchStatus"));
    bar->addWidget(SearchStatus, 1);

    QWidget* order[] = {SearchFrom,    SearchTo,      SearchTimeout, rateBoxes_[0], rateBoxes_[1],
                        rateBoxes_[2], rateBoxes_[3], rateBoxes_[4], rateBoxes_[5], rateBoxes_[6],
                        rateBoxes_[7], ParityN,       ParityE,       ParityO,       Stop1,
                        Stop2,         StartBtn,      StopBtn,       ApplyBtn,      CloseBtn,
                        SearchResults};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void LineSearchDialog::ConnectSignals() {
    connect(StartBtn, &QPushButton::clicked, this, &LineSearchDialog::StartBtnClick);
    connect(StopBtn, &QPushButton::clicked, this, &LineSearchDialog::StopBtnClick);
    connect(ApplyBtn, &QPushButton::clicked, this, &LineSearchDialog::ApplyBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &LineSearchDialog::reject);
    connect(SearchResults, &QListWidget::currentRowChanged, this,
            &LineSearchDialog::ResultSelected);
}

void LineSearchDialog::Execute() {
    const auto [first, last] = StoredSearchRange(settingsFile_);
    SearchFrom->setCurrentIndex(first - 1);
    SearchTo->setCurrentIndex(last - 1);
    exec();
}

bool LineSearchDialog::ReadOptions(LineSearchOptions* options) {
    const auto refuse = [this](const QString& text) {
        RunMessageBox(this, QMessageBox::NoIcon, QStringLiteral("Ошибка"), text, QMessageBox::Ok);
        return false;
    };
    options->first = SearchFrom->currentIndex() + 1;
    options->last = SearchTo->currentIndex() + 1;
    if (options->first < 1 || options->last < 1 || options->first > options->last)
        return refuse(QStringLiteral("Неправильно выбраны адреса"));
    bool number = false;
    const int timeout = SearchTimeout->text().trimmed().toInt(&number);
    if (!number || timeout < 1 || timeout > kMaxTimeout) {
        return refuse(QStringLiteral("Таймаут должен быть числом от 1 до %1 мс").arg(kMaxTimeout));
    }
    options->timeoutMs = timeout;
    options->rates.clear();
    for (size_t i = 0; i < kSearchRates.size(); ++i) {
        if (rateBoxes_[i]->isChecked()) options->rates.push_back(kSearchRates[i]);
    }
    options->parities.clear();
    if (ParityN->isChecked()) options->parities.push_back(kParityNone);
    if (ParityE->isChecked()) options->parities.push_back(kParityEven);
    if (ParityO->isChecked()) options->parities.push_back(kParityOdd);
    options->stopbits.clear();
    if (Stop1->isChecked()) options->stopbits.push_back(kOneStopBit);
    if (Stop2->isChecked()) options->stopbits.push_back(kTwoStopBits);
    if (options->rates.empty() || options->parities.empty() || options->stopbits.empty()) {
        return refuse(
            QStringLiteral("Выберите хотя бы одну скорость, одну чётность и число стоп-битов"));
    }
    return true;
}

void LineSearchDialog::StartBtnClick() {
    // A click that gets past the disabled button while a search runs.
    if (searching_) return;
    RunReportingErrors(this, [this] {
        LineSearchOptions options;
        if (!ReadOptions(&options)) return;
        SearchResults->clear();
        shown_.clear();
        SearchStatus->clear();
        searching_ = true;
        EnableControls();
        operations_.SearchLineSettings(options, *this);
        searching_ = false;
        EnableControls();
        ShowOutcome();
        if (operations_.LastLineSearch().end == LineSearchEnd::leGateway) {
            RunMessageBox(this, QMessageBox::NoIcon, QStringLiteral("Ошибка"),
                          Text(kSearchBehindGateway), QMessageBox::Ok);
        }
    });
    if (closePending_) {
        closePending_ = false;
        QDialog::reject();
    }
}

void LineSearchDialog::StopBtnClick() { operations_.StopScanBtnClick(); }

void LineSearchDialog::ApplyBtnClick() {
    const CombinationResult* found = SelectedFind();
    if (found == nullptr || searching_) return;
    const std::string name = CombinationText(found->combination, settingsForm_.Settings().bytesize);
    if (!settingsForm_.ApplyLineCombination(found->combination)) {
        RunMessageBox(this, QMessageBox::NoIcon, QStringLiteral("Ошибка!!"),
                      QStringLiteral("Проблема при сохранении настроек"), QMessageBox::Ok);
        return;
    }
    SearchStatus->setText(QStringLiteral("Применены настройки: ") + Text(name));
}

void LineSearchDialog::ResultSelected() { EnableControls(); }

void LineSearchDialog::reject() {
    if (searching_) {
        closePending_ = true;
        operations_.StopScanBtnClick();
        return;
    }
    QDialog::reject();
}

void LineSearchDialog::EnableControls() {
    for (QWidget* choice :
         std::initializer_list<QWidget*>{SearchFrom, SearchTo, SearchTimeout, ParityN, ParityE,
                                         ParityO, Stop1, Stop2, StartBtn})
        choice->setEnabled(!searching_);
    for (QCheckBox* box : rateBoxes_) box->setEnabled(!searching_);
    StopBtn->setEnabled(searching_);
    ApplyBtn->setEnabled(!searching_ && SelectedFind() != nullptr);
}

const CombinationResult* LineSearchDialog::SelectedFind() const {
    const int row = SearchResults->currentRow();
    if (row < 0 || row >= static_cast<int>(shown_.size())) return nullptr;
    const CombinationResult& result = shown_[static_cast<size_t>(row)];
    return result.verdict == CombinationVerdict::cvFound ? &result : nullptr;
}

void LineSearchDialog::ShowSearchProgress(const SearchProgress& progress) {
    SearchStatus->setText(Text(SearchProgressText(progress)));
}

void LineSearchDialog::CombinationTried(const CombinationResult& result) {
    shown_.push_back(result);
    auto* item = new QListWidgetItem(
        Text(CombinationResultText(result, settingsForm_.Settings().bytesize)), SearchResults);
    item->setToolTip(item->text());
    if (result.verdict == CombinationVerdict::cvFound) {
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
    }
    SearchResults->scrollToItem(item);
}

void LineSearchDialog::ShowOutcome() {
    const LineSearchReport& report = operations_.LastLineSearch();
    const int32_t bytesize = settingsForm_.Settings().bytesize;
    QString text;
    if (report.end == LineSearchEnd::leGateway) {
        text = Text(kSearchBehindGateway);
    } else if (report.end == LineSearchEnd::leStopped) {
        text = Text(ModbusStatusText(msAborted));
    } else if (report.end == LineSearchEnd::lePortFailed) {
        const std::string device = SerialDevicePath(settingsForm_.Settings().port, settingsFile_);
        text = Text(PortFailureHint(report.portFailure, device));
        if (text.isEmpty()) text = Text(ModbusStatusText(msIoError));
    } else if (const CombinationResult* found = FirstFound(report)) {
        text = QStringLiteral("Найдены настройки: ") +
               Text(CombinationText(found->combination, bytesize));
    } else if (report.end != LineSearchEnd::leNotRun) {
        text = QStringLiteral("Настройки не найдены");
    }
    SearchStatus->setText(text);
    // The most likely find is selected, ready for "Применить".
    for (size_t row = 0; row < shown_.size(); ++row) {
        if (shown_[row].verdict == CombinationVerdict::cvFound) {
            SearchResults->setCurrentRow(static_cast<int>(row));
            break;
        }
    }
    EnableControls();
}
