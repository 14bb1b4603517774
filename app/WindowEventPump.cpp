#include "app/WindowEventPump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

void ProcessWindowEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void WaitForWindowActivity(int inputFd, int maxWaitMs) {
    if (maxWaitMs <= 0) {
        ProcessWindowEvents();
        return;
    }

    std::unique_ptr<QSocketNotifier> input;
    if (inputFd >= 0) {
        input = std::make_unique<QSocketNotifier>(inputFd, QSocketNotifier::Read);
        // The descriptor stays readable until the exchange reads it. Left
        // enabled, the notifier would fire on every pass of any nested event
        // loop (the settings dialog opened from the menu during the wait) and
        // turn that loop into a busy one; one activation is all we need.
        QSocketNotifier* notifier = input.get();
        QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                         [notifier] { notifier->setEnabled(false); });
    }

    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.start(maxWaitMs);

    // Blocks in the dispatcher until at least one source (window system,
    // posted event, the notifier, the timer) has something, handles it and
    // returns. A modal dialog opened by a handler runs to its end in here.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
