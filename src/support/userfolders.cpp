// SPDX-License-Identifier: MIT
#include "userfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UserFolders {

namespace {

const char appFolder[] = "VanduAppLauncher";

QString homeFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    if (home.startsWith(QLatin1Char('/')))
        return home;
    // A session without HOME still has the account's own.
    if (const struct passwd *account = ::getpwuid(::geteuid()))
        return QFile::decodeName(account->pw_dir);
    // Used only when the account has no passwd entry.
    return QDir::homePath();
}

// A base folder named by the environment counts only when it is absolute.
QString baseFolder(const char *variable, const char *fallback)
{
    // For example, XDG_CACHE_HOME set to "cache" is ignored, and the folder becomes
    // "$HOME/.cache/VanduAppLauncher".
    const QString named = qEnvironmentVariable(variable);
    if (named.startsWith(QLatin1Char('/')))
        return named;
    return homeFolder() + QLatin1Char('/') + QLatin1String(fallback);
}

} // namespace

QString stateFolder()
{
    return baseFolder("XDG_STATE_HOME", ".local/state") + QLatin1Char('/') +
           QLatin1String(appFolder);
}

QString cacheFolder()
{
    return baseFolder("XDG_CACHE_HOME", ".cache") + QLatin1Char('/') + QLatin1String(appFolder);
}

QString makePrivate(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // The missing parents get the default mode and only the last folder gets 0700. A failure here
    // shows up as a mkdir error below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // An existing entry is accepted here and is checked below like a new one.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("%1 cannot be made: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));

    struct stat info;
    // lstat does not follow links, so a symbolic link to a folder is refused as not a folder.
    if (::lstat(name.constData(), &info) != 0)
        return QStringLiteral("%1 cannot be read: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a folder").arg(path);
    if (info.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to user %2").arg(path).arg(info.st_uid);
    // chmod is tried only when group or other bits are set; a failed chmod refuses the folder.
    if ((info.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0)
        return QStringLiteral("%1 is open to other users").arg(path);
    return QString();
}

} // namespace UserFolders
