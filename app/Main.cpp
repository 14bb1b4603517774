/*
 * Builds the main window from the layout tables and then carries out what the presenter asks of
 * it. Clicks and menu commands go through the connected slots to the presenter, which answers with
 * MainWidgets calls; those that touch a control or a command find it by enum value in controls_ or
 * commands_. The settings, search, monitor and register windows are attached after construction
 * and held as plain pointers, so the calls that show them do nothing while the pointers are null.
 */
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
#include "app/RegisterWindow.h"
#include "app/Settings1.h"
#include "app/WindowEventPump.h"
#include "operations/DeviceOperations.h"
#include "ui/BoxTexts.h"

namespace {

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

QRect Geometry(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

// The widget of one entry of the layout table, made on `parent`.
QWidget* MakeControl(QWidget* parent, const MainControlSpec& entry) {
    // Each kind used in the layout table needs a case below, because `made` is dereferenced right
    // after the switch.
    QWidget* made = nullptr;
    switch (entry.kind) {
        case ControlKind::GroupFrame:
        case ControlKind::Divider: {
            auto* frame = new QFrame(parent);
            frame->setFrameStyle(entry.kind == ControlKind::GroupFrame
                                     ? QFrame::Box | QFrame::Sunken
                                     : QFrame::HLine | QFrame::Sunken);
            made = frame;
            break;
        }
        case ControlKind::Heading:
        case ControlKind::GroupHeading:
        case ControlKind::Label:
        case ControlKind::EventHeading: {
            auto* label = new QLabel(Text(entry.text), parent);
            label->setAlignment(entry.kind == ControlKind::GroupHeading
                                    ? Qt::AlignCenter
                                    : Qt::AlignLeft | Qt::AlignVCenter);
            // An event heading is a disabled label, which Qt draws greyed; the other headings and
            // labels stay enabled.
            label->setEnabled(entry.kind != ControlKind::EventHeading);
            made = label;
            break;
        }
        case ControlKind::DropDown:
        case ControlKind::AddressList: {
            auto* list = new QComboBox(parent);
            list->setMaxVisibleItems(kDropDownVisibleItems);
            made = list;
            break;
        }
        case ControlKind::Button:
            made = new QPushButton(Text(entry.text), parent);
            break;
        case ControlKind::ListBox:
        case ControlKind::EventBox: {
            auto* box = new QListWidget(parent);
            // Lets the view measure one item and use its height for the rest, which keeps long
            // lists quick; the items must therefore all be equally high.
            box->setUniformItemSizes(true);
            if (entry.kind == ControlKind::EventBox) {
                box->setSelectionMode(QAbstractItemView::MultiSelection);
                // Takes no input, yet drawn as an enabled box: a greyed one
                // reads as a control out of use, not as the place the
                // notices come.
                box->setFocusPolicy(Qt::NoFocus);
                // A list receives its mouse events on the viewport, not on the widget itself, so
                // the attribute has to be set there.
                box->viewport()->setAttribute(Qt::WA_TransparentForMouseEvents);
                // One line high and taking no input: a scroll bar would only
                // hide the line.
                box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            }
            made = box;
            break;
        }
        case ControlKind::ResultField: {
            auto* field = new QLabel(Text(entry.text), parent);
            field->setWordWrap(true);
            field->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // A label does not paint its own background by default; without this the Window colour
            // set below would not show.
            field->setAutoFillBackground(true);
            QPalette colours = field->palette();
            colours.setColor(QPalette::Window, colours.color(QPalette::ToolTipBase));
            colours.setColor(QPalette::WindowText, Qt::red);
            field->setPalette(colours);
            made = field;
            break;
        }
    }
    made->setObjectName(QString::fromLatin1(entry.name));
    made->setGeometry(Geometry(entry.bounds));
    // Controls with the Window role get no font of their own: they inherit the one CreateControls
    // sets on the whole window.
    if (FontRoleOf(entry.kind) != FontRole::Window) made->setFont(FontOf(FontRoleOf(entry.kind)));
    return made;
}

}  // namespace

// Passing a std::string picks the other overload, which words the title, so this is not a
// recursion.
QString MainWindowTitle(const QString& folder) {
    return QString::fromStdString(MainWindowTitle(QDir::toNativeSeparators(folder).toStdString()));
}

TForm1::TForm1(std::string settingsFile)
    : folderOpener_([](const QUrl& folder) { return QDesktopServices::openUrl(folder); }),
      presenter_(*this, std::move(settingsFile),
                 QDir::toNativeSeparators(QDir::currentPath()).toStdString()) {
    // The order matters: CreateControls fills controls_ and commands_, ConnectSignals reads them,
    // and FormCreate lets the presenter fill and preselect the lists.
    CreateControls();
    ConnectSignals();
    FormCreate();
}

void TForm1::CreateControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(Text(presenter_.Title()));
    setFont(FontOf(FontRole::Window));

    auto* menu = menuBar();
    menu->setObjectName(QStringLiteral("MainMenu1"));
    for (const MainCommandSpec& entry : MainMenuTable()) {
        QAction* action = menu->addAction(Text(entry.text));
        action->setObjectName(QString::fromLatin1(entry.name));
        commands_[static_cast<size_t>(entry.id)] = action;
    }

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setFixedSize(kMainClientWidth, kMainClientHeight);
    setCentralWidget(panel);
    for (const MainControlSpec& entry : MainControlTable()) {
        QWidget* control = MakeControl(panel, entry);
        // A frame goes beneath its siblings, so that it does not cover controls inside it which
        // the table happened to list earlier.
        if (entry.kind == ControlKind::GroupFrame) control->lower();
        // Entries without an id, such as plain decoration, are not stored: the presenter has no
        // way to address them, and the panel owns them as their parent.
        if (entry.id != MainControl::None) controls_[static_cast<size_t>(entry.id)] = control;
    }
    // Chains neighbours in pairs: with three tab stops the calls are (0, 1) and (1, 2). This
    // relies on the first kMainTabStops values of MainControl being the tab stops, in tab order.
    for (size_t i = 1; i < kMainTabStops; ++i) setTabOrder(controls_[i - 1], controls_[i]);

    // The status bar lies under the panel: the window grows by its height
    // rather than squeezing the panel.
    StatusText = new QLabel(this);
    StatusText->setObjectName(QStringLiteral("StatusText"));
    statusBar()->addWidget(StatusText, 1);
    statusBar()->setSizeGripEnabled(false);
    // Keeps the window at its size hint, the fixed panel plus menu and status bar, so the user
    // cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // The size must be settled before centring, since width() and height() are read below. With an
    // available area of 1920 x 1040 at the origin, the centre is (959, 519), and a 600 x 400
    // window moves to (659, 319). Without a screen the position is left to the system.
    adjustSize();
    if (QScreen* desktop = screen()) {
        const QRect area = desktop->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void TForm1::ConnectSignals() {
    // The cast is unchecked: it holds only for ids whose table entry is of kind Button, which
    // MakeControl turns into a QPushButton.
    const auto button = [this](MainControl id) {
        return static_cast<QPushButton*>(controls_[static_cast<size_t>(id)]);
    };
    const auto command = [this](MainCommand id) { return commands_[static_cast<size_t>(id)]; };
    connect(button(MainControl::StartScanBtn), &QPushButton::clicked, this,
            &TForm1::StartScanBtnClick);
    connect(button(MainControl::StopScanBtn), &QPushButton::clicked, this,
            &TForm1::StopScanBtnClick);
    connect(button(MainControl::ChangeValueBtn), &QPushButton::clicked, this,
            &TForm1::ChangeValueBtnClick);
    connect(button(MainControl::SetValueBtn), &QPushButton::clicked, this,
            &TForm1::SetValueBtnClick);
    connect(button(MainControl::CorrectionBtn), &QPushButton::clicked, this,
            &TForm1::CorrectionBtnClick);
    connect(button(MainControl::ResetBtn), &QPushButton::clicked, this, &TForm1::ResetBtnClick);
    connect(command(MainCommand::N1), &QAction::triggered, this, &TForm1::N1Click);
    connect(command(MainCommand::N4), &QAction::triggered, this, &TForm1::N4Click);
    connect(command(MainCommand::SaveResults), &QAction::triggered, this,
            &TForm1::SaveResultsClick);
    connect(command(MainCommand::LineMonitor), &QAction::triggered, this,
            &TForm1::LineMonitorClick);
    connect(command(MainCommand::Registers), &QAction::triggered, this, &TForm1::RegistersClick);
    connect(command(MainCommand::N3), &QAction::triggered, this, &TForm1::N3Click);
    connect(command(MainCommand::N2), &QAction::triggered, this, &TForm1::N2Click);
}

// Only the addresses of the two dialogs are kept here, the rest goes on to the presenter. Nothing
// is owned, so the attached objects must live as long as the window can still call them.
void TForm1::Attach(MainOperations& operations, ModbusMaster& master, TSettings01Frm& settings,
                    LineSearchDialog& lineSearch, LineOwner& line) {
    settingsForm_ = &settings;
    lineSearch_ = &lineSearch;
    presenter_.Attach(operations, master, settings.Settings(), line);
}

void TForm1::AttachMonitor(TMonitorFrm& monitor) {
    monitorForm_ = &monitor;
}

void TForm1::AttachRegisters(TRegistersFrm& registers) {
    registersForm_ = &registers;
}

void TForm1::closeEvent(QCloseEvent* event) {
    // A close by the user asks the presenter first, and a refusal leaves the window open. A close
    // that comes from CloseWindow has closing_ set and is accepted without asking.
    if (!closing_ && !presenter_.CloseRequested()) {
        event->ignore();
        return;
    }
    // Cleared so that, should the window be shown again, its next close is put to the presenter as
    // usual.
    closing_ = false;
    // Its own window must not keep the program alive without the main one.
    if (monitorForm_) monitorForm_->close();
    if (registersForm_) registersForm_->close();
    event->accept();
}

// ---- MainWidgets -------------------------------------------------------------

void TForm1::ClearItems(MainControl control) {
    // List boxes and drop-downs share this call: the cast that fits does the work, and a control
    // of another type is left as it is.
    QWidget* widget = controls_[static_cast<size_t>(control)];
    if (auto* list = qobject_cast<QListWidget*>(widget)) list->clear();
    if (auto* combo = qobject_cast<QComboBox*>(widget)) combo->clear();
}

void TForm1::AddItem(MainControl control, const std::string& item) {
    QWidget* widget = controls_[static_cast<size_t>(control)];
    if (auto* list = qobject_cast<QListWidget*>(widget)) list->addItem(Text(item));
    if (auto* combo = qobject_cast<QComboBox*>(widget)) combo->addItem(Text(item));
}

// Returns -1 both for a drop-down with nothing selected and for a control that is no drop-down.
int TForm1::CurrentIndex(MainControl control) const {
    const auto* combo = qobject_cast<const QComboBox*>(controls_[static_cast<size_t>(control)]);
    return combo ? combo->currentIndex() : -1;
}

void TForm1::SetCurrentIndex(MainControl control, int index) {
    if (auto* combo = qobject_cast<QComboBox*>(controls_[static_cast<size_t>(control)]))
        combo->setCurrentIndex(index);
}

void TForm1::ScrollToEnd(MainControl control) {
    if (auto* list = qobject_cast<QListWidget*>(controls_[static_cast<size_t>(control)]))
        list->scrollToBottom();
}

// Works on labels only, result fields included; a button keeps its text from the layout table.
void TForm1::SetText(MainControl control, const std::string& text) {
    if (auto* label = qobject_cast<QLabel*>(controls_[static_cast<size_t>(control)]))
        label->setText(Text(text));
}

void TForm1::SetEnabled(MainControl control, bool enabled) {
    // Every widget can be enabled or disabled, so no type is checked, but the id must be one that
    // CreateControls has stored.
    controls_[static_cast<size_t>(control)]->setEnabled(enabled);
}

void TForm1::SetCommandEnabled(MainCommand command, bool enabled) {
    commands_[static_cast<size_t>(command)]->setEnabled(enabled);
}

void TForm1::SetStatusText(const std::string& text) { StatusText->setText(Text(text)); }

void TForm1::ShowMessage(const std::string& text, const std::string& caption) {
    RunMessageBox(this, QMessageBox::NoIcon, Text(caption), Text(text), QMessageBox::Ok);
}

// Enter answers Yes, while Esc and the close box count as No, so dismissing the question never
// confirms it.
bool TForm1::Confirm(const std::string& text, const std::string& caption) {
    return RunMessageBox(this, QMessageBox::NoIcon, Text(caption), Text(text),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
                         QMessageBox::No) == QMessageBox::Yes;
}

void TForm1::ShowErrorReport(const std::string& text) { ShowException(this, Text(text)); }

// A chooser set from outside replaces the file dialog altogether. Cancelling the dialog gives an
// empty string, which is passed on as the empty name that means cancel.
std::string TForm1::AskSaveName() {
    if (saveNameChooser_) return saveNameChooser_().toStdString();
    QStringList types;
    // Each type becomes one filter entry: a name "Table" with extension "csv" gives "Table
    // (*.csv)". The entries are then joined with ";;", the separator the file dialog expects.
    for (const SaveType& type : kSaveResultsTypes)
        types << QStringLiteral("%1 (*.%2)").arg(type.name, type.extension);
    // The third argument is a bare file name, so the dialog starts in the working directory with
    // that name filled in.
    const QString name = QFileDialog::getSaveFileName(this, QString::fromUtf8(kSaveResultsTitle),
                                                      QString::fromUtf8(kSaveResultsName),
                                                      types.join(QStringLiteral(";;")));
    return name.toStdString();
}

// QUrl::fromLocalFile wants forward slashes, so a folder written with native separators is
// converted back first. The result is the opener's own answer.
bool TForm1::OpenFolder(const std::string& folder) {
    return folderOpener_(QUrl::fromLocalFile(QDir::fromNativeSeparators(Text(folder))));
}

void TForm1::ShowSettingsDialog() {
    if (settingsForm_) settingsForm_->EditSettings();
}

void TForm1::ShowLineSearchDialog() {
    if (lineSearch_) lineSearch_->Execute();
}

void TForm1::ShowMonitorWindow() {
    if (monitorForm_) monitorForm_->StartMonitor();
}



void TForm1::ShowRegisterWindow() {
    if (registersForm_) registersForm_->Open();
}



void TForm1::CloseWindow() {
    // Must be set before close(), which delivers closeEvent before it returns; otherwise the
    // presenter would be asked about a close it ordered itself.
    closing_ = true;
    close();
}

void TForm1::ProcessMessages() { ProcessWindowEvents(); }

void TForm1::WaitForActivity(int inputFd, int maxWaitMs) {
    WaitForWindowActivity(inputFd, maxWaitMs);
}
