#include "errorlog.h"

#include "launcherenums.h"
#include "platform/corveldialog.h"

#include <QDateTime>
#include <QFile>
#include <QIcon>
#include <QObject>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ApkLauncherSpace {

namespace {

constexpr off_t logSizeLimit = 104857600;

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
        if (info.st_size > logSizeLimit)
            (void)::ftruncate(fd, 0);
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

QString logLine(const QDateTime &time, int code, const QString &file, int line,
                const QString &description)
{
    // Filled marker by marker, the description last, so a "%1" in it stays.
    return QStringLiteral("Date: %1     error: %2    errorCode: %3   callfunc: %4     line:%5    "
                          "errorDes: %6\n")
        .arg(time.toString(QStringLiteral("yyyy.MM.dd hh:mm:ss ")))
        .arg(Qt_enumToString(static_cast<ErrorCode>(code)))
        .arg(code)
        .arg(file)
        .arg(line)
        .arg(description);
}

int outLog(const QString &file, const int &line, const QString &description, bool showBox,
           const QString &logPath)
{
    appendLine(
        logPath,
        logLine(QDateTime::currentDateTime(), errorCode, file, line, description).toLocal8Bit());

    if (showBox) {
        CorvelDialog box(nullptr);
        box.setTitle(description);
        box.addSpacing(10);
        box.setIcon(QIcon(QStringLiteral(":/icon/diz_messagebox_logo_32px.svg")));
        box.addButton(QObject::tr("OK"), false, CorvelDialog::ButtonNormal);
        box.exec();
    }
    return errorCode;
}

} // namespace ApkLauncherSpace
