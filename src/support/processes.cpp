// SPDX-License-Identifier: MIT
#include "processes.h"

#include "processgroups.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace publisherFunc {

namespace {

// Text files may carry a NUL byte; everything from it on is ignored.
QByteArray upToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

} // namespace

QPair<int, QString> startPopen(const QString &command, const QString &mode,
                               const std::function<bool()> &cancelled)
{
    // Only the reading end is ever asked for.
    if (mode != QLatin1String("r"))
        return qMakePair(-1, QString());
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return qMakePair(-1, QString());

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const QByteArray commandBytes = command.toLocal8Bit();
    char shell[] = "/bin/sh";
    char dashC[] = "-c";
    char *const arguments[] = {shell, dashC, const_cast<char *>(commandBytes.constData()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, shell, &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return qMakePair(-1, QString());
    }
    // Its own group, so a call that is given up ends everything it started.
    ProcessGroups::add(pid);

    // Collected as bytes and decoded once, so a UTF-8 sequence split across
    // two reads stays whole.
    QByteArray output;
    bool givenUp = false;
    char buffer[4096];
    for (;;) {
        if (cancelled) {
            // Looks at the caller's wish every 100 ms while the command is quiet.
            pollfd readable{pipeEnds[0], POLLIN, 0};
            const int ready = ::poll(&readable, 1, 100);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                if (cancelled()) {
                    givenUp = true;
                    break;
                }
                continue;
            }
        }
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        output.append(buffer, int(got));
    }
    ::close(pipeEnds[0]);
    if (givenUp)
        ::kill(-pid, SIGKILL);
    int status = -1;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ProcessGroups::remove(pid);
    if (givenUp)
        return qMakePair(-1, QString());
    return qMakePair(status, QString::fromUtf8(upToNul(output)));
}

QString shellQuote(const QString &value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace publisherFunc
