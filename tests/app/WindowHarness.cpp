/*
 * Drives the whole program from a test's own thread, with timers standing in for the user. A test
 * queues steps in ModalDriver first, because the call that opens a modal window blocks until that
 * window closes, and the 5 ms timer then acts from inside the window's event loop. SetUp makes a
 * temporary folder current, so the relative names used by Start, WriteFile, ReadFile and
 * FileExists resolve there. Start must come before the widget helpers, which reach into the
 * program it builds.
 */
#include "WindowHarness.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <fstream>
#include <sstream>

#include "sim/SimIni.h"

ModalDriver::ModalDriver() {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start();
}

void ModalDriver::Then(Step step) { steps_.push_back(std::move(step)); }

void ModalDriver::Answer(QMessageBox::StandardButton button) {
    // Runs later, from Poll, so a failed assertion leaves only this step: the box stays open and
    // the test goes on.
    Then([this, button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr) << "expected a message box, got "
                                << modal->metaObject()->className();
        QStringList buttons;
        for (QAbstractButton* shown : box->buttons()) buttons << shown->text();
        // Button order follows the platform's layout; sorting makes the list comparable.
        buttons.sort();
        const QString defaultButton = box->defaultButton() ? box->defaultButton()->text() : "";
        // Recorded before the click, which may let the code under test go on and destroy the box.
        boxes_.push_back({box->windowTitle(), box->text(), box->icon(), buttons, defaultButton});
        QAbstractButton* answer = box->button(button);
        ASSERT_NE(answer, nullptr) << "the box has no such button: " << box->text().toStdString();
        answer->click();
    });
}

void ModalDriver::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // With no modal window the steps stay queued for a later tick.
    if (!modal || steps_.empty()) return;
    Step step = std::move(steps_.front());
    // Leaves the queue before it runs, so Done() means the last step has begun, not that it
    // succeeded.
    steps_.pop_front();
    step(modal);
}

WhenTrue::WhenTrue(std::function<bool()> check) : check_(std::move(check)) {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!fired_ && check_()) {
            fired_ = true;
            timer_.stop();
        }
    });
    timer_.start();
}

void WindowTest::SetUp() {
    ASSERT_TRUE(folder_.isValid());
    previousFolder_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder_.path()));
    line_ = std::make_shared<SimLine>(std::make_shared<DeviceBus>(DemoConfig()));
}

void WindowTest::TearDown() {
    // Destroyed while the temporary folder is still current, so its relative paths keep resolving
    // there to the end.
    program_.reset();
    QDir::setCurrent(previousFolder_);
}

void WindowTest::Start(const std::string& settingsIni, PortFactory ports) {
    // Must precede the constructor, which receives the file's name.
    if (!settingsIni.empty()) WriteFile("settings.ini", settingsIni);
    program_ = std::make_unique<Program>(ports ? std::move(ports) : SimPortFactory(line_),
                                         "settings.ini");
    program_->Form1.show();
}

void WindowTest::WriteFile(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text can be read back at
    // once.
    std::ofstream(name, std::ios::binary) << text;
}

std::string WindowTest::ReadFile(const std::string& name) const {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WindowTest::FileExists(const std::string& name) const {
    return QFile::exists(QString::fromStdString(name));
}

QStringList WindowTest::Lines(const char* listName) {
    QStringList lines;
    if (auto* list = Child<QListWidget>(listName)) {
        for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    }
    return lines;
}

QString WindowTest::Selected(const char* comboName) {
    auto* combo = Child<QComboBox>(comboName);
    return combo && combo->currentIndex() >= 0 ? combo->currentText() : QString();
}

QStringList WindowTest::Items(const char* comboName) {
    QStringList items;
    if (auto* combo = Child<QComboBox>(comboName)) {
        for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    }
    return items;
}

void WindowTest::Select(const char* comboName, const QString& text) {
    auto* combo = Child<QComboBox>(comboName);
    ASSERT_NE(combo, nullptr);
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << comboName << " has no item " << text.toStdString();
    // Qt signals an index change only if the index differs from the current one.
    combo->setCurrentIndex(index);
}

void WindowTest::Click(const char* buttonName) {
    auto* button = Child<QPushButton>(buttonName);
    ASSERT_NE(button, nullptr);
    button->click();
}

void WindowTest::ScanRange(int first, int last) {
    // A failed Select returns only from itself, so the second one still runs.
    Select("SlaveAdrFrom", QString::number(first));
    Select("SlaveAdrTo", QString::number(last));
}
