// FakeFormWidgets: any form's widgets as plain values, for the presenters'
// tests on any system. Check boxes start as their entries say, as the
// toolkits make them, and no change is reported back to the presenter, as
// the toolkits report none of the presenter's own; message boxes,
// error reports, the close and the shows are recorded.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ui/Form.h"

class FakeFormWidgets : public FormWidgets {
public:
    struct Item {
        std::string text;
        bool emphasised = false;
    };
    struct Box {
        std::string text;
        std::string caption;
        bool operator==(const Box&) const = default;
    };

    explicit FakeFormWidgets(const FormSpec& entry)
        : tabOrder(entry.tabOrder.begin(), entry.tabOrder.end()) {
        for (const FormControlSpec& c : entry.controls) {
            if (c.id < 0) continue;
            text[c.id] = c.text;
            enabled[c.id] = true;
            current[c.id] = -1;
            if (c.kind == FormKind::CheckBox) checked[c.id] = c.checked;
        }
    }

    std::vector<std::string> Lines(int id) const {
        std::vector<std::string> lines;
        for (const Item& item : items.at(id)) lines.push_back(item.text);
        return lines;
    }

    // FormWidgets
    void ClearItems(int id) override {
        items[id].clear();
        rows[id].clear();
        current[id] = -1;
    }
    void AddItem(int id, const std::string& item, bool emphasised) override {
        items[id].push_back({item, emphasised});
    }
    int CurrentIndex(int id) const override { return current.at(id); }
    void SetCurrentIndex(int id, int index) override { current[id] = index; }
    void ScrollToEnd(int) override {}
    void AddRow(int id, const std::vector<std::string>& cells) override {
        rows[id].push_back(cells);
    }
    void RemoveFirstRow(int id) override {
        if (!rows[id].empty()) rows[id].erase(rows[id].begin());
    }
    int RowCount(int id) const override {
        const auto found = rows.find(id);
        return found == rows.end() ? 0 : static_cast<int>(found->second.size());
    }
    void SetCell(int id, int row, int column, const std::string& value) override {
        auto& cells = rows.at(id).at(static_cast<size_t>(row));
        if (static_cast<size_t>(column) >= cells.size()) cells.resize(static_cast<size_t>(column) + 1);
        cells[static_cast<size_t>(column)] = value;
    }
    std::string Text(int id) const override { return text.at(id); }
    void SetText(int id, const std::string& value) override { text[id] = value; }
    bool Checked(int id) const override { return checked.at(id); }
    void SetChecked(int id, bool value) override { checked[id] = value; }
    // As both toolkits do, a disabled control hands its focus to the next
    // enabled one of the tab order.
    void SetEnabled(int id, bool value) override {
        enabled[id] = value;
        if (value || focused != id) return;
        const auto at = std::find(tabOrder.begin(), tabOrder.end(), id);
        if (at == tabOrder.end()) return;
        const size_t from = static_cast<size_t>(at - tabOrder.begin());
        for (size_t step = 1; step < tabOrder.size(); ++step) {
            const int next = tabOrder[(from + step) % tabOrder.size()];
            if (enabled[next]) {
                focused = next;
                return;
            }
        }
        focused = -1;
    }
    void PassFocus(int from, int to) override {
        if (focused == from) focused = to;
    }
    void ShowMessage(const std::string& t, const std::string& c) override {
        messages.push_back({t, c});
    }
    bool Confirm(const std::string& t, const std::string& c) override {
        confirms.push_back({t, c});
        return confirmAnswer;
    }
    std::string AskSaveName(const std::string& title, const std::string&) override {
        saveTitles.push_back(title);
        return saveName;
    }
    void DrawChart(int id, const TrendSeries::Picture& picture) override { charts[id] = picture; }
    void ShowErrorReport(const std::string& t) override { errorReports.push_back(t); }
    void CloseForm() override { ++closes; }
    void ShowForm() override { ++shows; }

    std::map<int, std::vector<Item>> items;
    std::map<int, int> current;
    std::map<int, std::string> text;
    std::map<int, bool> checked;
    std::map<int, bool> enabled;
    std::vector<int> tabOrder;
    int focused = -1;  // the control with the keyboard focus, -1 for none
    std::map<int, std::vector<std::vector<std::string>>> rows;
    int shows = 0;
    std::vector<Box> messages;
    std::vector<Box> confirms;
    bool confirmAnswer = true;
    std::vector<std::string> saveTitles;
    std::string saveName;  // what the file chooser answers ("": cancelled)
    std::map<int, TrendSeries::Picture> charts;
    std::vector<std::string> errorReports;
    int closes = 0;
};
