// SPDX-License-Identifier: MIT
#include "eventwait.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTimer>

namespace ApkLauncherSpace {

namespace {

// Whatever is left of a killed process's end: bounded, as SIGKILL cannot be
// refused.
constexpr int kReapMs = 5000;

int remainingMs(const QDeadlineTimer &deadline)
{
    return int(qMax<qint64>(1, deadline.remainingTime()));
}

} // namespace

bool EventWait::wait(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                : QDeadlineTimer(timeoutMs, Qt::PreciseTimer));
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &m_loop, &QEventLoop::quit);
    while (!m_arrived && !deadline.hasExpired()) {
        if (!deadline.isForever())
            timer.start(remainingMs(deadline));
        m_loop.exec();
    }
    return m_arrived;
}

QPair<int, QString> runProcess(const QString &commandLine, int timeoutMs)
{
    QStringList parts = commandLine.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    const QString program = parts.takeFirst();
    return runProcess(program, parts, timeoutMs);
}

QPair<int, QString> runProcess(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    // Ended: finished, or failed to start, which reports no finish.
    EventWait ended(&process, &QProcess::stateChanged,
                    [&process] { return process.state() == QProcess::NotRunning; });
    process.start(program, arguments, QIODevice::ReadWrite);
    // Nothing is written to the tools; an early end of input keeps a tool
    // that reads it from waiting for the time-out.
    process.closeWriteChannel();
    if (!ended.wait(timeoutMs)) {
        process.kill();
        ended.wait(kReapMs);
        return {-1, QString()};
    }
    if (process.error() == QProcess::FailedToStart || process.exitStatus() != QProcess::NormalExit)
        return {-1, QString()};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

} // namespace ApkLauncherSpace
