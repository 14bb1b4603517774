// TableForm: any form of the presentation layer (ui/Form.h) as a Qt dialog.
//
// It makes every control of the FormSpec at its place, forwards the clicks,
// the toggles, the selections and Esc or the close box to the form's
// presenter, and does what the presenter says through FormWidgets. A
// dialog's own class derives from it and ties its presenter to it
// (LineSearchDialog.h); it writes no layout and no decision of its own.
// The dialog opens at the form's size and may grow, never shrink below it;
// its controls then stand where their anchors say.
#pragma once

#include <QDialog>
#include <map>
#include <utility>
#include <vector>

#include "ui/Form.h"

class TableForm : public QDialog, public FormWidgets {
    Q_OBJECT

public:
    TableForm(QWidget* parent, const FormSpec& form);

    // Where the form's events go; until set, they go nowhere.
    void SetPresenter(FormPresenter* presenter) { presenter_ = presenter; }

    // FormWidgets
    void ClearItems(int id) override;
    void AddItem(int id, const std::string& item, bool emphasised) override;
    int CurrentIndex(int id) const override;
    void SetCurrentIndex(int id, int index) override;
    void ScrollToEnd(int id) override;
    void AddRow(int id, const std::vector<std::string>& cells) override;
    void RemoveFirstRow(int id) override;
    int RowCount(int id) const override;
    void SetCell(int id, int row, int column, const std::string& text) override;
    std::string Text(int id) const override;
    void SetText(int id, const std::string& text) override;
    bool Checked(int id) const override;
    void SetChecked(int id, bool checked) override;
    void SetEnabled(int id, bool enabled) override;
    void PassFocus(int from, int to) override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    bool Confirm(const std::string& text, const std::string& caption) override;
    std::string AskSaveName(const std::string& title, const std::string& name) override;
    void DrawChart(int id, const TrendSeries::Picture& picture) override;
    void ShowErrorReport(const std::string& text) override;
    void CloseForm() override;
    void ShowForm() override;

public slots:
    // Esc and the close box ask the presenter.
    void reject() override;

protected:
    // The controls follow their anchors (ui/Anchors.h).
    void resizeEvent(QResizeEvent* event) override;
    // Enter in an edit that names its own button (FormControlSpec::enterPresses)
    // presses that one; anywhere else the default button, as in any dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* Control(int id) const;
    // A control reports a change: the presenter hears of the user's only.
    void UserChanged(int id);

    const FormSpec& form_;
    // Every control made, with its entry, in the table's order.
    std::vector<std::pair<QWidget*, const FormControlSpec*>> placed_;
    FormPresenter* presenter_ = nullptr;
    int programmatic_ = 0;  // FormWidgets calls under way (ProgrammaticChange)
    std::map<int, QWidget*> controls_;
    std::map<int, std::span<const FormColumn>> columns_;  // of the tables
    std::map<const QWidget*, int> enterTargets_;          // edit -> the button Enter presses
};
