// SPDX-License-Identifier: MIT
#include "errorlog.h"

#include "launcherenums.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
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
// link is not followed and a FIFO or device is not written to. When the file
// cannot be opened the line is dropped.
void appendLine(const QString &logPath, const QByteArray &bytes)
{
    const int fd =
        ::open(QFile::encodeName(logPath).constData(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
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
                break;
            }
            data += written;
            left -= written;
        }
    }
    ::close(fd);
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
    appendLine(
        logPath,
        logLine(QDateTime::currentDateTime(), errorCode, file, line, description).toLocal8Bit());

    if (showBox && messageBoxReporter())
        messageBoxReporter()(description);
    return errorCode;
}

} // namespace ApkLauncherSpace
