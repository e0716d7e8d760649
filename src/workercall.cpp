// SPDX-License-Identifier: MIT
#include "workercall.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QProcess>
#include <QTimer>

#include <thread>
#include <unistd.h>

namespace ApkLauncherSpace {

namespace {

// One wake-up target per waiting thread, never destroyed, so a late worker
// can always post to it (the posted call then finds no loop to end).
QObject *threadContext()
{
    // The object is made on the calling thread, so it belongs to that thread, and a queued call
    // posted to it runs inside that thread's event loop. The pointer is thread_local and never
    // deleted, so each thread makes its one object on its first call and reuses it after that.
    thread_local QObject *context = new QObject;
    return context;
}

} // namespace

WorkerSignal::WorkerSignal(QObject *context)
    : m_context(context)
{
}

std::shared_ptr<WorkerSignal> WorkerSignal::create()
{
    // The constructor is private, so std::make_shared cannot reach it and the object is made with
    // new. Holding it in a shared_ptr from the start lets finish() call shared_from_this().
    return std::shared_ptr<WorkerSignal>(new WorkerSignal(threadContext()));
}

void WorkerSignal::finish()
{
    // This release store pairs with the acquire load in isFinished(). Whatever the worker wrote
    // before finish(), such as the result in callOnWorker, is therefore visible to the waiter once
    // it sees true.
    m_finished.store(true, std::memory_order_release);
    std::shared_ptr<WorkerSignal> self = shared_from_this();
    // The posted lambda keeps a shared_ptr to the signal, so the signal outlives the waiter's own
    // copy until the queued call has run.
    QMetaObject::invokeMethod(
        m_context,
        [self] {
            // m_loop is only set while wait() runs. When the call arrives before or after that,
            // nothing is ended, and wait()'s loop condition sees the finished flag instead.
            if (self->m_loop)
                self->m_loop->quit();
        },
        Qt::QueuedConnection);
}

bool WorkerSignal::isFinished() const
{
    return m_finished.load(std::memory_order_acquire);
}

bool WorkerSignal::isStopped() const
{
    return m_stopped.load(std::memory_order_acquire);
}

bool WorkerSignal::wait(int timeoutMs)
{
    // A negative timeout means no deadline. For example, wait(1500) stops at 1500 ms on a
    // monotonic clock.
    QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // m_loop is set before the first check of the flag. A finish() that lands between the check
    // and exec() queues a quit that runs inside exec(), so the wake-up is not lost.
    m_loop = &loop;
    // exec() ends either through finish()'s queued quit or through the timer. The loop then checks
    // the flag and the deadline again.
    while (!isFinished() && !deadline.hasExpired()) {
        if (!deadline.isForever())
            timer.start(int(qMax<qint64>(1, deadline.remainingTime())));
        loop.exec();
    }
    m_loop = nullptr;
    if (isFinished())
        return true;
    m_stopped.store(true, std::memory_order_release);
    return false;
}

void startWorker(std::function<void()> work)
{
    // The thread is detached and never joined. Its captures live in its own copy of the function.
    std::thread(std::move(work)).detach();
}

QPair<int, QString> runProcess(const QString &commandLine, int timeoutMs)
{
    // A single space is the only separator, and empty parts are kept. "a  b" gives the program "a"
    // with the arguments "" and "b". split always returns at least one part, so takeFirst() has an
    // element to take.
    QStringList parts = commandLine.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    const QString program = parts.takeFirst();
    // One deadline covers both starting and finishing. With timeoutMs 3000 and a start that takes
    // 200 ms, the finish wait gets about 2800 ms.
    const QDeadlineTimer deadline(timeoutMs);
    QProcess process;
    process.start(program, parts, QIODevice::ReadWrite);
    if (!process.waitForStarted(int(qMax<qint64>(1, deadline.remainingTime()))))
        return {-1, QString()};
    // Nothing is written to the tools; an early end of input keeps a tool
    // that reads it from waiting for the time-out.
    process.closeWriteChannel();
    if (!process.waitForFinished(int(qMax<qint64>(1, deadline.remainingTime())))) {
        process.kill();
        // The killed process is waited for without a limit, so it is reaped before the QProcess is
        // destroyed.
        process.waitForFinished(-1);
        return {-1, QString()};
    }
    // A crash counts like a failure to start: -1 and no output.
    if (process.exitStatus() != QProcess::NormalExit)
        return {-1, QString()};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

void callStartCmd(QDBusInterface &launchService, const QString &commandLine, QString *output,
                  bool *success)
{
    // The worker gets strings of its own and builds the message itself: it
    // shares nothing with this thread but the thread-safe connection.
    const auto ownCopy = [](const QString &text) { return QString(text.constData(), text.size()); };
    // QDBusConnection is copied by value into the worker; the launch service is reached through
    // this connection only.
    const QDBusConnection connection = launchService.connection();
    const QPair<bool, QString> reply = callOnWorker<QPair<bool, QString>>(
        [connection, service = ownCopy(launchService.service()),
         path = ownCopy(launchService.path()), interface = ownCopy(launchService.interface()),
         command = ownCopy(commandLine), pid = int(getpid())] {
            // The message is built on the worker thread from its own copies of the name, path and
            // interface.
            QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface,
                                                                  QStringLiteral("startCmd"));
            message << command << pid;
            // QDBus::Block waits on the worker thread without an event loop. The calling thread
            // meanwhile runs events inside callOnWorker.
            const QDBusReply<QString> answer = connection.call(message, QDBus::Block);
            if (!answer.isValid())
                return qMakePair(false, QString());
            const QString text = answer.value();
            // The reply text is copied again, so the result shares no string data with the worker.
            return qMakePair(true, QString(text.constData(), text.size()));
        });
    // The call is still made when either pointer is null; only its result is dropped.
    if (!output || !success)
        return;
    *success = reply.first;
    // On a failed call, output keeps its earlier value. launchServiceGone checks that "previous"
    // survives.
    if (reply.first)
        *output = reply.second;
}

} // namespace ApkLauncherSpace
