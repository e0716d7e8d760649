// SPDX-License-Identifier: MIT
#include "errorlog.h"

#include "launcherenums.h"
#include "userfolders.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace ApkLauncherSpace {

namespace {

constexpr off_t logSizeLimit = 104857600;

MessageBoxReporter &messageBoxReporter()
{
    static MessageBoxReporter reporter;
    return reporter;
}

// Appends to the log only when its path names a regular file: a symbolic
// link is not followed and a FIFO or device is not written to. Returns the
// reason when the line was not written whole, or an empty string.
QString appendLine(const QString &logPath, const QByteArray &bytes)
{
    const int fd =
        ::open(QFile::encodeName(logPath).constData(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    QString failure;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        failure = QStringLiteral("not a regular file");
    } else {
        if (info.st_size > logSizeLimit) {
            // A log that cannot be cut keeps growing; the line is written all the same.
            [[maybe_unused]] const int cut = ::ftruncate(fd, 0);
        }
        const char *data = bytes.constData();
        qint64 left = bytes.size();
        while (left > 0) {
            const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                failure = QString::fromLocal8Bit(std::strerror(errno));
                break;
            }
            data += written;
            left -= written;
        }
    }
    ::close(fd);
    return failure;
}

// A line the shared log does not take goes to the user's own log; the first
// such line of a process says so on standard error, and a line neither log
// takes is written there itself.
void appendToOwnLog(const QString &sharedPath, const QString &sharedFailure,
                    const QByteArray &bytes)
{
    static bool told = false;
    const QString folder = UserFolders::stateFolder();
    const QString ownPath = folder + QStringLiteral("/log.txt");
    QString ownFailure = UserFolders::makePrivate(folder);
    if (ownFailure.isEmpty())
        ownFailure = appendLine(ownPath, bytes);
    if (ownFailure.isEmpty()) {
        if (!told)
            std::fprintf(
                stderr, "VanduAppLauncher: cannot write the log %s (%s); log lines go to %s\n",
                QFile::encodeName(sharedPath).constData(), sharedFailure.toLocal8Bit().constData(),
                QFile::encodeName(ownPath).constData());
        told = true;
        return;
    }
    std::fprintf(stderr, "VanduAppLauncher: cannot write the log %s (%s) nor %s (%s): %s",
                 QFile::encodeName(sharedPath).constData(), sharedFailure.toLocal8Bit().constData(),
                 QFile::encodeName(ownPath).constData(), ownFailure.toLocal8Bit().constData(),
                 bytes.constData());
}

} // namespace

void setMessageBoxReporter(MessageBoxReporter reporter)
{
    messageBoxReporter() = std::move(reporter);
}

QString logLine(const QDateTime &time, int code, const QString &file, int line,
                const QString &description)
{
    // Every marker filled in one pass, so a "%1" in the file name or the
    // description stays as it is.
    QString text =
        QStringLiteral("Date: %1     error: %2    errorCode: %3   callfunc: %4     line:%5    "
                       "errorDes: %6")
            .arg(time.toString(QStringLiteral("yyyy.MM.dd hh:mm:ss ")),
                 Qt_enumToString(static_cast<ErrorCode>(code)), QString::number(code), file,
                 QString::number(line), description);
    // A line break in a field would start a line that looks like an entry of its own.
    for (QChar &c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x0a && u <= 0x0d) || u == 0x85 || u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
    return text + QLatin1Char('\n');
}

int outLog(const QString &file, const int &line, const QString &description, bool showBox,
           const QString &logPath)
{
    const QByteArray bytes =
        logLine(QDateTime::currentDateTime(), errorCode, file, line, description).toLocal8Bit();
    const QString failure = appendLine(logPath, bytes);
    if (!failure.isEmpty())
        appendToOwnLog(logPath, failure, bytes);

    if (showBox && messageBoxReporter())
        messageBoxReporter()(description);
    return errorCode;
}

} // namespace ApkLauncherSpace
