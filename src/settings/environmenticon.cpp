// SPDX-License-Identifier: MIT
#include "environmenticon.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>

namespace EnvironmentIcon {

QString folderRefusal(const QString &folder, const QString &userName)
{
    struct stat info;
    // lstat looks at the folder path itself, so a link there is reported as a link instead of
    // being followed to its target.
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return QStringLiteral("%1 cannot be read: %2")
            .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("%1 is a link").arg(folder);
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a folder").arg(folder);
    // A root-owned folder is accepted for any user name. Otherwise the owner must be the account
    // named userName, and a name with no account always leads to the refusal below.
    if (info.st_uid == 0)
        return QString();
    const struct passwd *account = ::getpwnam(userName.toLocal8Bit().constData());
    if (account && account->pw_uid == info.st_uid)
        return QString();
    return QStringLiteral("%1 belongs to user %2, neither %3 nor root")
        .arg(folder)
        .arg(info.st_uid)
        .arg(userName);
}

QString copyCommand(const QString &source, const QString &destination)
{
    return QStringLiteral("cp --remove-destination %1 %2").arg(source, destination);
}

} // namespace EnvironmentIcon
