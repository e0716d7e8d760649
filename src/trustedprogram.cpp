// SPDX-License-Identifier: MIT
#include "trustedprogram.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace TrustedProgram {

namespace {

bool ownedByTrusted(const struct stat &info, uid_t user)
{
    return info.st_uid == 0 || info.st_uid == user;
}

// Why others could change this entry, or an empty string. A link's own
// mode bits mean nothing; only its owner can re-point it.
QString changeableBy(const QString &path, const struct stat &info, uid_t user)
{
    if (!ownedByTrusted(info, user))
        return QStringLiteral("%1 belongs to user %2").arg(path).arg(info.st_uid);
    if (S_ISLNK(info.st_mode) || !(info.st_mode & (S_IWGRP | S_IWOTH)))
        return QString();
    if (S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX))
        return QString();
    return QStringLiteral("%1 is writable by %2")
        .arg(path,
             (info.st_mode & S_IWOTH) ? QStringLiteral("everyone") : QStringLiteral("its group"));
}

// Checks the folders from the root down, then the entry itself as it is (a
// link is not followed).
QString checkChain(const QString &path, uid_t user)
{
    QStringList entries{QStringLiteral("/")};
    QString current;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current += QLatin1Char('/') + part;
        entries << current;
    }
    for (const QString &entry : entries) {
        struct stat info;
        if (::lstat(QFile::encodeName(entry).constData(), &info) != 0)
            return QStringLiteral("%1 does not exist").arg(entry);
        const QString why = changeableBy(entry, info, user);
        if (!why.isEmpty())
            return why;
    }
    return QString();
}

} // namespace

QString programOf(const QString &command)
{
    return command.trimmed().section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
}

QString refusal(const QString &command, uid_t user)
{
    const QString named = programOf(command);
    if (named.isEmpty())
        return QStringLiteral("no program named");
    QString program = named;
    if (!named.contains(QLatin1Char('/'))) {
        program = QStandardPaths::findExecutable(named);
        if (program.isEmpty())
            return QStringLiteral("%1 is not found on PATH").arg(named);
    }
    if (!program.startsWith(QLatin1Char('/')))
        return QStringLiteral("%1 is not an absolute path").arg(program);

    // The path as written, links and all: nobody else may re-point a link.
    const QString asWritten = checkChain(QFileInfo(program).absoluteFilePath(), user);
    if (!asWritten.isEmpty())
        return asWritten;
    // And where it leads.
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(program).constData(), resolved))
        return QStringLiteral("%1 cannot be resolved").arg(program);
    const QString target = QFile::decodeName(resolved);
    struct stat info;
    if (::stat(resolved, &info) != 0 || !S_ISREG(info.st_mode))
        return QStringLiteral("%1 is not a regular file").arg(target);
    return checkChain(target, user);
}

} // namespace TrustedProgram
