#include "publisherfunc.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>

namespace publisherFunc {

namespace {

// Text files may carry a NUL byte; everything from it on is ignored.
QByteArray upToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return upToNul(file.readAll());
}

} // namespace

QPair<int, QString> startPopen(const QString &command, const QString &mode)
{
    FILE *pipe = ::popen(command.toLocal8Bit().constData(), mode.toLocal8Bit().constData());
    if (!pipe)
        return qMakePair(-1, QString());

    // Collected as bytes and decoded once, so a UTF-8 sequence split across
    // two reads stays whole.
    QByteArray output;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output.append(buffer, static_cast<int>(std::strlen(buffer)));
    const int status = ::pclose(pipe);
    return qMakePair(status, QString::fromUtf8(output));
}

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

QString shellQuote(const QString &value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool createFile(const QString &path, const QString &content, QIODevice::OpenMode mode)
{
    QFile file(path);
    if (!file.open(mode))
        return false;
    file.write(content.toLocal8Bit());
    file.close();
    return true;
}

bool replaceFile(const QString &path, const QByteArray &content)
{
    // QSaveFile writes a temporary file beside the target, gives it the
    // target's permissions and renames it over the target on commit.
    QSaveFile file(path);
    // A writable file in a folder the user may not write to (as the settings
    // folder often is) is still rewritten, in place, rather than not at all.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Without a commit the destructor throws the temporary file away.
    if (file.write(content) != content.size())
        return false;
    return file.commit();
}

QString readFile(const QString &path)
{
    return QString::fromUtf8(readBytes(path));
}

QJsonDocument readJson(const QString &path)
{
    // Parsed from the file's own UTF-8 bytes: a detour through the locale's
    // 8-bit encoding would destroy non-ASCII text under a non-UTF-8 locale.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(readBytes(path), &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonDocument();
    return document;
}

bool readJsonObject(const QJsonDocument &document, const QString &key, QJsonObject *out)
{
    if (!document.isObject())
        return false;
    const QJsonObject top = document.object();
    if (!top.contains(key))
        return false;
    if (out)
        *out = top;
    return true;
}

bool readJsonOObject(const QJsonDocument &document, const QString &key, QJsonObject *out)
{
    if (!document.isObject())
        return false;
    const QJsonObject top = document.object();
    if (!top.value(key).isObject())
        return false;
    if (out)
        *out = top;
    return true;
}

bool readJsonObject(const QString &path, const QString &key, QJsonObject *out)
{
    return readJsonObject(readJson(path), key, out);
}

bool readJsonOObject(const QString &path, const QString &key, QJsonObject *out)
{
    return readJsonOObject(readJson(path), key, out);
}

QStringList getDirFileNames(const QString &path, const QDir::Filters &filters,
                            const QStringList &nameFilters)
{
    QDir dir(path);
    if (!dir.exists())
        return QStringList();
    dir.setFilter(filters);
    dir.setNameFilters(nameFilters);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    return dir.entryList();
}

bool createDir(const QString &path)
{
    QDir dir(path);
    if (dir.exists())
        return true;
    return dir.mkpath(QStringLiteral("."));
}

QString getImagePixel(const QString &path)
{
    const QImage image(path);
    return QStringLiteral("%1x%2").arg(image.width()).arg(image.height());
}

} // namespace publisherFunc
