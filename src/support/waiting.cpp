// SPDX-License-Identifier: MIT
#include "waiting.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

namespace publisherFunc {

void pause(const unsigned int &milliseconds)
{
    if (milliseconds == 0)
        return;

    const QDeadlineTimer deadline(static_cast<qint64>(milliseconds), Qt::PreciseTimer);
    if (QCoreApplication::instance()) {
        // Makes sure the calling thread has an event dispatcher, also on a
        // thread that was not started by QThread.
        QEventLoop dispatcherGuard;
        Q_UNUSED(dispatcherGuard)
    }
    if (!QAbstractEventDispatcher::instance()) {
        // No application object: there are no events to handle, just sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(deadline.remainingTime()));
        return;
    }
    // Only wakes the dispatcher at the deadline; handling it is a no-op.
    QTimer wakeUp;
    wakeUp.setSingleShot(true);
    wakeUp.setTimerType(Qt::PreciseTimer);

    while (!deadline.hasExpired()) {
        const qint64 remaining = std::max<qint64>(1, deadline.remainingTime());
        wakeUp.start(static_cast<int>(std::min<qint64>(remaining, INT_MAX)));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

} // namespace publisherFunc
