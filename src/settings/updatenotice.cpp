// SPDX-License-Identifier: MIT
#include "updatenotice.h"

#include "environmentsettings.h"
#include "files.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UpdateNotice {

namespace {

const char recordName[] = "/update-notice-shown";

// The settings file as it is now: its bytes and the time they were last
// written, so that an upgrade that writes the same text anew counts as a
// change too. Empty when it cannot be read.
QByteArray fileState(const QString &settingsFile)
{
    const int fd =
        ::open(QFile::encodeName(settingsFile).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    struct stat info;
    QFile file;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QByteArray();
    }
    const QByteArray bytes = file.readAll();
    return QByteArrayLiteral("sha256 ") +
           QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() +
           QByteArrayLiteral(" size ") + QByteArray::number(qint64(bytes.size())) +
           QByteArrayLiteral(" mtime ") + QByteArray::number(qint64(info.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qint64(info.st_mtim.tv_nsec)) + ' ' +
           QFile::encodeName(settingsFile) + '\n';
}

// Only a folder of the user's own is believed.
QByteArray recorded(const QString &stateFolder)
{
    QByteArray content;
    if (!UserFolders::makePrivate(stateFolder).isEmpty() ||
        !publisherFunc::readWholeFile(stateFolder + QLatin1String(recordName), &content))
        return QByteArray();
    return content;
}

} // namespace

bool isDue(const QString &settingsFile, const QString &stateFolder)
{
    if (!ApkLauncherSpace::promptBox(settingsFile))
        return false;
    const QByteArray state = fileState(settingsFile);
    return state.isEmpty() || recorded(stateFolder) != state;
}

QString settle(const QString &settingsFile, const QString &stateFolder)
{
    // The shared file is only ever written by a user who may write it.
    if (ApkLauncherSpace::setPromptBox(false, settingsFile) ||
        !ApkLauncherSpace::promptBox(settingsFile))
        return QString();
    const QByteArray state = fileState(settingsFile);
    if (state.isEmpty() || recorded(stateFolder) == state)
        return QString();
    const QString unusable = UserFolders::makePrivate(stateFolder);
    if (!unusable.isEmpty())
        return unusable;
    QSaveFile record(stateFolder + QLatin1String(recordName));
    if (!record.open(QIODevice::WriteOnly) || record.write(state) != state.size() ||
        !record.commit())
        return QStringLiteral("%1 cannot be written: %2")
            .arg(record.fileName(), record.errorString());
    return QString();
}

} // namespace UpdateNotice
