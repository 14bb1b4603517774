// WindowHarness: the fixture of the window tests.
//
// Each test runs in a fresh temporary folder (settings.ini and the journal
// files land there) with the demo line of the simulator on an in-process
// SimPort: a good device at 1, one at 2 that reports 5, one at 3 needing a
// correction, one at 4 that refuses the number request. Start() writes
// settings.ini and builds the whole program on that line. ModalDriver
// answers the message boxes and the settings dialog that the code under
// test opens, from a timer, as a user would.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "app/Program.h"
#include "sim/SimPort.h"

// What a message box showed.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;    // their texts, sorted
    QString defaultButton;  // the text of the button Enter presses
};

class ModalDriver : public QObject {
public:
    using Step = std::function<void(QWidget* modal)>;

    ModalDriver();
    // Queues the handling of the next modal window that opens.
    void Then(Step step);
    // Queues: record the next message box, then press `button` in it.
    void Answer(QMessageBox::StandardButton button);
    bool Done() const { return steps_.empty(); }
    const std::vector<SeenBox>& Boxes() const { return boxes_; }

private:
    void Poll();
    QTimer timer_;
    std::deque<Step> steps_;
    std::vector<SeenBox> boxes_;
};

// Runs `check` every 5 ms while the code under test processes events, until
// it returns true once.
class WhenTrue : public QObject {
public:
    explicit WhenTrue(std::function<bool()> check);
    bool Fired() const { return fired_; }

private:
    QTimer timer_;
    std::function<bool()> check_;
    bool fired_ = false;
};

// The helpers are public so that tables of cases can call them.
class WindowTest : public testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Writes `settingsIni` (nothing when empty) and builds the program on
    // `ports`; without it, on the simulated line `line_`.
    void Start(const std::string& settingsIni = kFastLine, PortFactory ports = {});
    void WriteFile(const std::string& name, const std::string& text);
    std::string ReadFile(const std::string& name) const;
    bool FileExists(const std::string& name) const;

    template <class T>
    T* Child(const char* name) {
        T* child = program_->Form1.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    template <class T>
    T* DialogChild(const char* name) {
        T* child = program_->Settings01Frm.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QStringList Lines(const char* listName);
    QString Selected(const char* comboName);  // "" when nothing is selected
    QStringList Items(const char* comboName);
    void Select(const char* comboName, const QString& text);
    void Click(const char* buttonName);
    void ScanRange(int first, int last);

    // A short time-out and read interval, so absent devices cost little.
    static constexpr const char* kFastLine = "[modbus]\ntimeout=100\nt35=5\n";

    std::shared_ptr<SimLine> line_;
    std::unique_ptr<Program> program_;
    ModalDriver modals_;

private:
    QTemporaryDir folder_;
    QString previousFolder_;
};
