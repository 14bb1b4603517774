/*
 * Builds a dialog's widgets from a form description and carries calls between them and a presenter
 * that knows each control by its id. User actions go out as Changed, Clicked and ChartResized; the
 * presenter's calls come back through methods that look the widget up by id and do nothing, or
 * return a neutral value, when its kind does not fit. Methods that alter contents hold a
 * ProgrammaticChange on the shared counter programmatic_, so that the signals they cause are not
 * taken for the user's. Until a presenter is set, events are dropped.
 */
#include "app/TableForm.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QPainter>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStatusBar>
#include <QTableWidget>
#include <functional>

#include "app/ErrorReport.h"
#include "app/Fonts.h"
#include "app/MessageBoxes.h"
#include "ui/Anchors.h"
#include "ui/ChartLabels.h"

namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

QRect Geometry(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

// Takes 0xRRGGBB: 0xFF8000 becomes red 255, green 128, blue 0.
QColor Colour(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Draws with the painter's current pen, so the caller sets the colour first.
void DrawText(QPainter& painter, const ChartText& text) {
    const Qt::Alignment align = (text.alignRight ? Qt::AlignRight : Qt::AlignLeft) |
                                (text.centred ? Qt::AlignVCenter : Qt::AlignTop);
    painter.drawText(Geometry(text.box), align, Q(text.text));
}

// A Chart: draws the picture it was last given, and tells `resized` its
// size whenever that changes, so that the presenter plots anew at it.
class ChartView : public QWidget {
public:
    ChartView(QWidget* parent, std::function<void(Size)> resized)
        : QWidget(parent), resized_(std::move(resized)) {}
    // update() only schedules a repaint, so several pictures set in a row may cost a single paint.
    void SetPicture(TrendSeries::Picture picture) {
        picture_ = std::move(picture);
        update();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        resized_({event->size().width(), event->size().height()});
    }
    // Paints from back to front: background and frame, plot area, axis texts, then each line with
    // its key.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(FontOf(FontRoleOf(FormKind::Chart)));
        painter.fillRect(rect(), Qt::white);
        painter.setPen(QColor(0x80, 0x80, 0x80));
        // A one-pixel outline reaches one pixel beyond the width and height it is given; without
        // the -1 the right and bottom edges would fall outside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        const TrendSeries::Picture& picture = picture_;
        const Rect& a = picture.area;
        // A picture without a plot area leaves just the empty frame.
        if (a.width <= 0 || a.height <= 0) return;
        painter.setPen(QColor(0xC0, 0xC0, 0xC0));
        painter.drawRect(a.x, a.y, a.width - 1, a.height - 1);
        const QFontMetrics metrics = painter.fontMetrics();
        // The layout measures texts with the painter's font, so setFont above has to come first.
        const ChartLabels labels = LayOutChartLabels(
            picture, [&metrics](const std::string& text) { return metrics.horizontalAdvance(Q(text)); });
        painter.setPen(Qt::black);
        for (const ChartText& text : labels.texts) DrawText(painter, text);
        // Line i belongs to key i; the loop ends with the shorter of the two lists.
        for (size_t i = 0; i < picture.lines.size() && i < labels.keys.size(); ++i) {
            const ChartKey& key = labels.keys[i];
            painter.setPen(QPen(Colour(key.colour), 2));
            for (const auto& segment : picture.lines[i].segments) {
                // A segment of one point has no stretch to draw and would vanish, so it becomes a
                // dot. Segments are not joined to each other, which keeps gaps in the data
                // visible.
                if (segment.size() == 1) painter.drawPoint(segment[0].x, segment[0].y);
                for (size_t p = 1; p < segment.size(); ++p) {
                    painter.drawLine(segment[p - 1].x, segment[p - 1].y, segment[p].x,
                                     segment[p].y);
                }
            }
            painter.drawLine(key.x1, key.y, key.x2, key.y);
            // The key's label is black; the next line sets its own colour again.
            painter.setPen(Qt::black);
            DrawText(painter, key.label);
        }
    }

private:
    std::function<void(Size)> resized_;
    TrendSeries::Picture picture_;
};

}  // namespace

// Makes one widget for each entry of form.controls, with the dialog as its parent, so Qt deletes
// them with it. placed_ keeps pointers to those entries for later resizing, so the form
// description has to outlive the window.
TableForm::TableForm(QWidget* parent, const FormSpec& form) : QDialog(parent), form_(form) {
    setObjectName(QString::fromLatin1(form.name));
    setWindowTitle(Q(form.title));
    setFont(FontOf(FontRole::Window));
    // The smallest size is also the size the window starts with.
    const Size smallest = MinimumClientSize(form);
    setMinimumSize(smallest.width, smallest.height);
    resize(smallest.width, smallest.height);
    setModal(form.modal);

    for (const FormControlSpec& c : form.controls) {
        QWidget* made = nullptr;
        QWidget* named = nullptr;  // what carries the object name, if not `made`
        switch (c.kind) {
            case FormKind::Panel: {
                auto* panel = new QFrame(this);
                panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
                panel->setLineWidth(1);
                made = panel;
                break;
            }
            case FormKind::Label:
            case FormKind::Heading: {
                auto* label = new QLabel(Q(c.text), this);
                label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                made = label;
                break;
            }
            case FormKind::DropDownList:
            case FormKind::EditableList: {
                auto* list = new QComboBox(this);
                list->setMaxVisibleItems(kDropDownVisibleItems);
                if (c.kind == FormKind::EditableList) {
                    list->setEditable(true);
                    // The field's text is what counts; typing adds no item.
                    list->setInsertPolicy(QComboBox::NoInsert);
                }
                // This signal also comes when code changes the index, which is why it passes
                // through UserChanged. It follows the chosen item, not each key typed into an
                // editable list.
                connect(list, &QComboBox::currentIndexChanged, this, [this, id = c.id] {
                    UserChanged(id);
                });
                made = list;
                break;
            }
            case FormKind::Edit: {
                auto* edit = new QLineEdit(Q(c.text), this);
                // textEdited, unlike textChanged, is raised by the user's typing and not by
                // setText.
                connect(edit, &QLineEdit::textEdited, this, [this, id = c.id] {
                    UserChanged(id);
                });
                // enterPresses is the id of the button that Enter in this edit presses, looked up
                // in keyPressEvent; a negative value means none.
                if (c.enterPresses >= 0) enterTargets_[edit] = c.enterPresses;
                made = edit;
                break;
            }
            case FormKind::CheckBox: {
                auto* box = new QCheckBox(Q(c.text), this);
                // Set before the signal is connected, so the initial state is not reported as a
                // change.
                box->setChecked(c.checked);
                connect(box, &QCheckBox::toggled, this, [this, id = c.id] {
                    UserChanged(id);
                });
                made = box;
                break;
            }
            case FormKind::Button:
            case FormKind::DefaultButton: {
                auto* button = new QPushButton(Q(c.text), this);
                button->setDefault(c.kind == FormKind::DefaultButton);
                connect(button, &QPushButton::clicked, this, [this, id = c.id] {
                    // Clicks skip the programmatic_ check, as no method of this class clicks a
                    // button.
                    if (presenter_) presenter_->Clicked(id);
                });
                made = button;
                break;
            }
            case FormKind::ListBox: {
                auto* list = new QListWidget(this);
                list->setUniformItemSizes(true);
                connect(list, &QListWidget::currentRowChanged, this, [this, id = c.id] {
                    UserChanged(id);
                });
                made = list;
                break;
            }
            case FormKind::Table: {
                auto* table = new QTableWidget(0, static_cast<int>(c.columns.size()), this);
                QStringList titles;
                for (const FormColumn& column : c.columns) titles << Q(column.title);
                table->setHorizontalHeaderLabels(titles);
                table->setEditTriggers(QAbstractItemView::NoEditTriggers);
                table->setSelectionBehavior(QAbstractItemView::SelectRows);
                table->verticalHeader()->setVisible(false);
                table->verticalHeader()->setDefaultSectionSize(kTableRowHeight);
                for (int i = 0; i < static_cast<int>(c.columns.size()); ++i) {
                    // A column without a positive width takes the space the others leave.
                    if (c.columns[static_cast<size_t>(i)].width > 0) {
                        table->setColumnWidth(i, c.columns[static_cast<size_t>(i)].width);
                    } else {
                        table->horizontalHeader()->setSectionResizeMode(i, QHeaderView::Stretch);
                    }
                }
                // The signal also comes when only the column changes: going from row 3, column 0
                // to row 3, column 2 is no new selection and is not reported.
                connect(table, &QTableWidget::currentCellChanged, this,
                        [this, id = c.id](int row, int, int previousRow, int) {
                            if (row != previousRow) UserChanged(id);
                        });
                made = table;
                break;
            }
            case FormKind::Chart: {
                // Size changes are passed on even during programmatic changes, since the picture
                // has to be plotted for the new size in either case.
                made = new ChartView(this, [this, id = c.id](Size size) {
                    if (presenter_) presenter_->ChartResized(id, size);
                });
                break;
            }
            case FormKind::ScrollText: {
                auto* area = new QScrollArea(this);
                area->setFrameShape(QFrame::NoFrame);
                // The label takes the width of the area, so its text wraps there and scrolling is
                // needed only downwards.
                area->setWidgetResizable(true);
                area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                auto* text = new QLabel(area);
                text->setWordWrap(true);
                text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                text->setTextInteractionFlags(Qt::TextSelectableByMouse);
                area->setWidget(text);
                made = area;
                // The label gets the name and the id, so Text and SetText reach it, while the area
                // around it is what gets placed and resized.
                named = text;
                break;
            }
            case FormKind::Text: {
                auto* text = new QLabel(this);
                text->setWordWrap(true);
                text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                text->setTextInteractionFlags(Qt::TextSelectableByMouse);
                made = text;
                break;
            }
            case FormKind::StatusLine: {
                auto* bar = new QStatusBar(this);
                bar->setSizeGripEnabled(false);
                auto* text = new QLabel(bar);
                // The stretch of 1 lets the label fill the bar. As with the scrolled text, the id
                // leads to the label and the geometry to the bar.
                bar->addWidget(text, 1);
                made = bar;
                named = text;
                break;
            }
        }
        // Child widgets take over the dialog's font, so only the other roles need one of their
        // own.
        if (FontRoleOf(c.kind) != FontRole::Window) made->setFont(FontOf(FontRoleOf(c.kind)));
        (named ? named : made)->setObjectName(QString::fromLatin1(c.name));
        made->setGeometry(Geometry(c.bounds));
        // An empty tip means no tooltip; the pointer itself must not be null.
        if (*c.tip != '\0') made->setToolTip(Q(c.tip));
        // Panels are siblings of the controls that lie on them; at the bottom of the stack they
        // cover none, whatever the order in the form description.
        if (c.kind == FormKind::Panel) made->lower();
        // A control with a negative id is placed and drawn but cannot be reached through Control.
        if (c.id >= 0) controls_[c.id] = named ? named : made;
        if (c.kind == FormKind::Table) columns_[c.id] = c.columns;
        placed_.emplace_back(made, &c);
    }
    // Links neighbours in sequence: for ids 4, 7, 9 first 4 to 7, then 7 to 9. An order with fewer
    // than two entries changes nothing.
    for (size_t i = 1; i < form.tabOrder.size(); ++i)
        setTabOrder(Control(form.tabOrder[i - 1]), Control(form.tabOrder[i]));
}

// Each rectangle is worked out from the form description and the new client size, not from the
// widget's present place, so repeated resizing adds up no rounding errors.
void TableForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const Size client{event->size().width(), event->size().height()};
    for (const auto& [widget, entry] : placed_)
        widget->setGeometry(Geometry(ControlRect(form_, *entry, client)));
}

// The gate for change signals: nothing passes before a presenter is set or while a method of this
// class is changing a control.
void TableForm::UserChanged(int id) {
    if (presenter_ && programmatic_ == 0) presenter_->Changed(id);
}

// Returns null for an unknown id. qobject_cast and dynamic_cast turn null into null, so callers
// test only the result of the cast.
QWidget* TableForm::Control(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

// Emptying a list also changes its current item, and the resulting signal must not reach the
// presenter. For a table the rows go and the column titles stay.
void TableForm::ClearItems(int id) {
    const ProgrammaticChange programmatic(programmatic_);
    QWidget* widget = Control(id);
    if (auto* list = qobject_cast<QListWidget*>(widget)) list->clear();
    if (auto* combo = qobject_cast<QComboBox*>(widget)) combo->clear();
    if (auto* table = qobject_cast<QTableWidget*>(widget)) table->setRowCount(0);
}

// Appends a row. Cells beyond the last column are dropped; with too few cells the remaining
// columns get no item, and SetCell makes one when needed.
void TableForm::AddRow(int id, const std::vector<std::string>& cells) {
    const ProgrammaticChange programmatic(programmatic_);
    auto* table = qobject_cast<QTableWidget*>(Control(id));
    if (!table) return;
    const std::span<const FormColumn> columns = columns_[id];
    const int row = table->rowCount();
    table->insertRow(row);
    for (size_t i = 0; i < cells.size() && i < columns.size(); ++i) {
        auto* item = new QTableWidgetItem(Q(cells[i]));
        if (columns[i].alignRight) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The table takes ownership of the item.
        table->setItem(row, static_cast<int>(i), item);
    }
}

// The rows below move up, so a row number the caller has kept is one too high afterwards.
void TableForm::RemoveFirstRow(int id) {
    const ProgrammaticChange programmatic(programmatic_);
    if (auto* table = qobject_cast<QTableWidget*>(Control(id))) table->removeRow(0);
}

// A row outside the table is ignored.
void TableForm::SetCell(int id, int row, int column, const std::string& text) {
    const ProgrammaticChange programmatic(programmatic_);
    auto* table = qobject_cast<QTableWidget*>(Control(id));
    if (!table || row < 0 || row >= table->rowCount()) return;
    if (QTableWidgetItem* item = table->item(row, column)) {
        // Setting the same text again would repaint the row for nothing.
        if (item->text() != Q(text)) item->setText(Q(text));
        return;
    }
    // AddRow left this cell without an item, so one is made here with the column's alignment.
    auto* item = new QTableWidgetItem(Q(text));
    const std::span<const FormColumn> columns = columns_[id];
    if (static_cast<size_t>(column) < columns.size() && columns[static_cast<size_t>(column)].alignRight)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table->setItem(row, column, item);
}

int TableForm::RowCount(int id) const {
    const auto* table = qobject_cast<const QTableWidget*>(Control(id));
    return table ? table->rowCount() : 0;
}

// Emphasis applies to list boxes; a drop-down list ignores it. The first item added to an empty
// drop-down list becomes its current one, which raises a signal that the guard holds back.
void TableForm::AddItem(int id, const std::string& item, bool emphasised) {
    const ProgrammaticChange programmatic(programmatic_);
    QWidget* widget = Control(id);
    if (auto* combo = qobject_cast<QComboBox*>(widget)) combo->addItem(Q(item));
    auto* list = qobject_cast<QListWidget*>(widget);
    if (!list) return;
    // Constructing the item with the list as parent appends it and gives the list ownership.
    auto* row = new QListWidgetItem(Q(item), list);
    // The tooltip lets a line that is wider than the list be read in full.
    row->setToolTip(row->text());
    if (emphasised) {
        row->setFont(FontOf(kEmphasisedLineFont));
    }
}

// Returns -1 when nothing is current, and also for an unknown id or a control without rows.
int TableForm::CurrentIndex(int id) const {
    QWidget* widget = Control(id);
    if (auto* list = qobject_cast<QListWidget*>(widget)) return list->currentRow();
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentIndex();
    if (auto* table = qobject_cast<QTableWidget*>(widget)) return table->currentRow();
    return -1;
}

// Qt raises the same signals here as for a user's choice, hence the guard.
void TableForm::SetCurrentIndex(int id, int index) {
    const ProgrammaticChange programmatic(programmatic_);
    QWidget* widget = Control(id);
    if (auto* list = qobject_cast<QListWidget*>(widget)) list->setCurrentRow(index);
    if (auto* combo = qobject_cast<QComboBox*>(widget)) combo->setCurrentIndex(index);
    if (auto* table = qobject_cast<QTableWidget*>(widget)) table->selectRow(index);
}

void TableForm::ScrollToEnd(int id) {
    if (auto* list = qobject_cast<QListWidget*>(Control(id))) list->scrollToBottom();
    if (auto* table = qobject_cast<QTableWidget*>(Control(id))) table->scrollToBottom();
}

// For an editable list this is the text in its field, which need not be one of its items. An
// unknown id or another kind of control gives an empty string.
std::string TableForm::Text(int id) const {
    QWidget* widget = Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text().toStdString();
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText().toStdString();
    return {};
}

void TableForm::SetText(int id, const std::string& text) {
    const ProgrammaticChange programmatic(programmatic_);
    QWidget* widget = Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->setText(Q(text));
    if (auto* label = qobject_cast<QLabel*>(widget)) label->setText(Q(text));
    // A list that is not editable has no text of its own; its choice is made with SetCurrentIndex.
    if (auto* combo = qobject_cast<QComboBox*>(widget); combo && combo->isEditable())
        combo->setEditText(Q(text));
}

bool TableForm::Checked(int id) const {
    const auto* box = qobject_cast<QCheckBox*>(Control(id));
    return box && box->isChecked();
}

void TableForm::SetChecked(int id, bool checked) {
    const ProgrammaticChange programmatic(programmatic_);
    if (auto* box = qobject_cast<QCheckBox*>(Control(id))) box->setChecked(checked);
}

void TableForm::SetEnabled(int id, bool enabled) {
    if (QWidget* widget = Control(id)) widget->setEnabled(enabled);
}

// Moves the focus only if `from` has it, so a user who has gone to another control is not pulled
// away. Call it before disabling `from`: Qt takes the focus from a widget that is disabled, and
// the test would then fail.
void TableForm::PassFocus(int from, int to) {
    // The window's focus widget: the one with the focus, or the one that
    // gets it when the window is active again.
    QWidget* source = Control(from);
    QWidget* target = Control(to);
    if (source != nullptr && target != nullptr && focusWidget() == source)
        target->setFocus(Qt::OtherFocusReason);
}

void TableForm::ShowMessage(const std::string& text, const std::string& caption) {
    RunMessageBox(this, QMessageBox::NoIcon, Q(caption), Q(text), QMessageBox::Ok);
}

// Any answer but Yes counts as a refusal.
bool TableForm::Confirm(const std::string& text, const std::string& caption) {
    return RunMessageBox(this, QMessageBox::NoIcon, Q(caption), Q(text),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
                         QMessageBox::No) == QMessageBox::Yes;
}

// Returns an empty string when the user cancels.
std::string TableForm::AskSaveName(const std::string& title, const std::string& name) {
    return QFileDialog::getSaveFileName(this, Q(title), Q(name), QStringLiteral("CSV (*.csv)"))
        .toStdString();
}

// ChartView has no Q_OBJECT, so qobject_cast cannot be used for it.
void TableForm::DrawChart(int id, const TrendSeries::Picture& picture) {
    if (auto* chart = dynamic_cast<ChartView*>(Control(id))) chart->SetPicture(picture);
}

void TableForm::ShowErrorReport(const std::string& text) { ShowException(this, Q(text)); }

// Calls the base class directly, past the override below, so the presenter is not asked whether
// its own closing is allowed.
void TableForm::CloseForm() { QDialog::reject(); }

// show() does nothing for a window that is already visible; the other two calls bring it to the
// front.
void TableForm::ShowForm() {
    show();
    raise();
    activateWindow();
}

// Enter in an edit listed in enterTargets_ acts as a click on that edit's button. Every other key,
// and Enter elsewhere, goes to QDialog, where Escape leads to reject().
void TableForm::keyPressEvent(QKeyEvent* event) {
    // As a dialog takes Enter: alone, or the keypad's (Shift-, Ctrl- and
    // Alt-Enter are left to the dialog, which ignores them).
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool enter =
        (event->key() == Qt::Key_Return && modifiers == Qt::NoModifier) ||
        (event->key() == Qt::Key_Enter && (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier);
    const auto target = enterTargets_.find(focusWidget());
    if (!enter || target == enterTargets_.end()) {
        QDialog::keyPressEvent(event);
        return;
    }
    // The edit's own button, or nothing: never the default button.
    event->accept();
    const QWidget* button = Control(target->second);
    // Clicked is called directly and not through the button, so its enabled state has to be
    // checked here.
    if (presenter_ && button != nullptr && button->isEnabled()) presenter_->Clicked(target->second);
}

// Escape and the window's close button both arrive here. The presenter can refuse by returning
// false from CloseRequested, and the window then stays open; without a presenter it just closes.
void TableForm::reject() {
    if (!presenter_ || presenter_->CloseRequested()) QDialog::reject();
}
