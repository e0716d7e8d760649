// SPDX-License-Identifier: MIT
#include "terminationsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The handler is installed for these in the constructor and taken back in the destructor.
constexpr int endingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler only writes the signal's number here; everything else happens
// in an event loop, where any call is allowed.
int signalPipe[2] = {-1, -1};

// Only the async-signal-safe write runs here. errno is restored because the interrupted code may
// still read it. The pipe is non-blocking, so if it is full the byte is dropped instead of the
// handler blocking.
void onSignal(int number)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

// Runs on the watcher thread. A read that finds no byte, for example because an earlier activation
// already took it, returns without ending anything.
void endBySignal(const std::function<void()> &beforeEnd)
{
    unsigned char number = 0;
    if (::read(signalPipe[0], &number, 1) != 1)
        return;
    if (beforeEnd)
        beforeEnd();
    ::signal(number, SIG_DFL);
    // The signal may be blocked in this thread's mask. raise sends it to the calling thread, so it
    // is unblocked here first, or the default action would never run.
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, number);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(number);
    // Not reached: the default action of each of these signals ends the process.
    std::_Exit(128 + number);
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void()> beforeEnd)
{
    // The pipe is made once per process and reused by any later object. If it cannot be made, no
    // handler is installed and the signals keep their default action.
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("cannot make the pipe of the ending signals; they end the launcher at once");
        return;
    }
    // The notifier belongs to the thread whose event loop watches it.
    QObject::connect(&m_thread, &QThread::started, [beforeEnd = std::move(beforeEnd)] {
        // The started signal is emitted on the new thread, so the notifier is created there and
        // that thread's event loop watches the read end.
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                         [beforeEnd] { endBySignal(beforeEnd); });
        QObject::connect(QThread::currentThread(), &QThread::finished, notifier,
                         &QObject::deleteLater);
    });
    m_thread.setObjectName(QStringLiteral("ending signals"));
    m_thread.start();
    for (const int number : endingSignals) {
        struct sigaction previous
        {
        };
        if (::sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action
        {
        };
        action.sa_handler = onSignal;
        ::sigemptyset(&action.sa_mask);
        // Calls interrupted by the handler on other threads resume instead of failing with EINTR.
        action.sa_flags = SA_RESTART;
        ::sigaction(number, &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals()
{
    for (const int number : endingSignals) {
        struct sigaction current
        {
        };
        // Only a handler that is still this one is reset; a handler installed since then is left
        // in place.
        if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler == onSignal)
            ::signal(number, SIG_DFL);
    }
    m_thread.quit();
    m_thread.wait();
}
