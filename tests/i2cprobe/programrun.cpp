// SPDX-License-Identifier: MIT
#include "programrun.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Owns a file descriptor.
class Fd
{
public:
    // Holds -1 when it owns nothing; reset closes the old descriptor before taking the new one.
    explicit Fd(int fd = -1)
        : fd_(fd)
    {
    }
    ~Fd() { reset(); }
    // Copying is removed so that no two objects ever close the same descriptor.
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The pointers point into the QByteArrays in storage, which must outlive them and not be resized;
// the trailing null ends the list as posix_spawn's argv and envp require.
std::vector<char *> cStrings(std::vector<QByteArray> &storage)
{
    std::vector<char *> pointers;
    for (QByteArray &s : storage)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Appends what is readable on fd; false at end of file or on an error.
bool drain(int fd, QByteArray &into)
{
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, int(n));
        return true;
    }
    // A read of 0 (end of file) or a real error returns false and stops polling that pipe; an
    // interrupted or empty read keeps it in the poll set.
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

} // namespace

ProgramRun runProgram(const QString &program, const QStringList &args,
                      const QStringList &environment, int timeoutMs)
{
    ProgramRun result;
    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC keeps the pipe ends out of the child except the two copies made by dup2, which do
    // not carry the flag.
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return result;
    Fd outRead(outPipe[0]), outWrite(outPipe[1]);
    if (::pipe2(errPipe, O_CLOEXEC) != 0)
        return result;
    Fd errRead(errPipe[0]), errWrite(errPipe[1]);

    std::vector<QByteArray> argStorage{program.toLocal8Bit()};
    for (const QString &a : args)
        argStorage.push_back(a.toLocal8Bit());
    std::vector<QByteArray> envStorage;
    for (const QString &e : environment)
        envStorage.push_back(e.toLocal8Bit());
    std::vector<char *> argv = cStrings(argStorage);
    std::vector<char *> envp = cStrings(envStorage);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so program must be a path to the file.
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return result;
    // The parent drops its write ends so the pipes reach end of file once the child closes its
    // copies; otherwise drain would never return false and every run would last until the
    // deadline.
    outWrite.reset();
    errWrite.reset();

    // Sleeps in poll until output, the end of the program or the deadline;
    // without a pidfd the end could not be waited for within a bound.
    Fd exited(int(::syscall(SYS_pidfd_open, pid, 0)));
    // Without a pidfd the deadline is zero: the loop never runs and the program is killed and
    // reported as not finished.
    const QDeadlineTimer deadline(exited.get() >= 0 ? timeoutMs : 0);
    bool outOpen = true, errOpen = true, running = true;
    while ((outOpen || errOpen || running) && !deadline.hasExpired()) {
        std::vector<pollfd> fds;
        if (outOpen)
            fds.push_back({outRead.get(), POLLIN, 0});
        if (errOpen)
            fds.push_back({errRead.get(), POLLIN, 0});
        if (running)
            fds.push_back({exited.get(), POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), int(deadline.remainingTime()));
        if (ready < 0 && errno != EINTR)
            break;
        for (const pollfd &p : fds) {
            if (p.revents == 0)
                continue;
            if (p.fd == outRead.get())
                outOpen = drain(p.fd, result.out);
            else if (p.fd == errRead.get())
                errOpen = drain(p.fd, result.err);
            else
                running = false;
        }
    }
    // Anything still open when the loop stops, by deadline or by a poll error, counts as a kill.
    const bool killed = outOpen || errOpen || running;
    if (killed)
        ::kill(pid, SIGKILL);
    int status = 0;
    // Reaps the child in every case, retrying when a signal interrupts waitpid.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal, or killed here, leaves finished false.
    if (!killed && WIFEXITED(status)) {
        result.finished = true;
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}
