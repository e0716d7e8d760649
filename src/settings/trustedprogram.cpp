// SPDX-License-Identifier: MIT
#include "trustedprogram.h"

#include "processes.h"

#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace TrustedProgram {

namespace {

// Used by both programOf and resolve, so the first word's length and the offset where the rest
// begins agree.
bool isShellBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

// Uid 0 or the given user; any other owner could change the entry whatever its mode bits say.
bool ownedByTrusted(const struct stat &info, uid_t user)
{
    return info.st_uid == 0 || info.st_uid == user;
}

// The mode is shown as four octal digits; for example, st_mode 0100755 of a regular file prints as
// 0755.
QString ownerAndMode(const struct stat &info)
{
    return QStringLiteral("owner %1, mode %2")
        .arg(info.st_uid)
        .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

// Why others could change this entry, or an empty string. A link's own
// mode bits mean nothing; only its owner can re-point it.
QString changeableBy(const QString &path, const struct stat &info, uid_t user)
{
    // Ownership is checked first, so a link owned by someone else is refused like any other entry.
    if (!ownedByTrusted(info, user))
        return QStringLiteral("%1 belongs to user %2 (%3)")
            .arg(path)
            .arg(info.st_uid)
            .arg(ownerAndMode(info));
    // The owner is trusted here, so a link passes on that alone, and anything else passes when
    // neither group nor others may write it.
    if (S_ISLNK(info.st_mode) || !(info.st_mode & (S_IWGRP | S_IWOTH)))
        return QString();
    // A sticky folder writable by others, such as mode 1777, passes: others may add entries but
    // cannot rename or remove those of root or the user.
    if (S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX))
        return QString();
    // When both bits are set, "everyone" wins; mode 0777 reads "writable by everyone".
    return QStringLiteral("%1 is writable by %2 (%3)")
        .arg(path,
             (info.st_mode & S_IWOTH) ? QStringLiteral("everyone") : QStringLiteral("its group"),
             ownerAndMode(info));
}

// Checks the folders from the root down, then the entry itself as it is (a
// link is not followed).
QString checkChain(const QString &path, uid_t user)
{
    // For /usr/bin/sh the list becomes /, /usr, /usr/bin, /usr/bin/sh; doubled slashes drop out
    // through SkipEmptyParts.
    QStringList entries{QStringLiteral("/")};
    QString current;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current += QLatin1Char('/') + part;
        entries << current;
    }
    for (const QString &entry : entries) {
        struct stat info;
        // The first entry that is missing or changeable by others ends the walk, so the reason
        // names the highest such entry.
        if (::lstat(QFile::encodeName(entry).constData(), &info) != 0)
            return QStringLiteral("%1 does not exist").arg(entry);
        const QString why = changeableBy(entry, info, user);
        if (!why.isEmpty())
            return why;
    }
    return QString();
}

// The path as written, links and all (nobody else may re-point a link), and
// where it leads, which must be a regular file.
QString checkPathAndTarget(const QString &path, uid_t user)
{
    // absoluteFilePath anchors a relative path at the working folder without resolving links, so
    // each link as written is checked where it lies.
    const QString asWritten = checkChain(QFileInfo(path).absoluteFilePath(), user);
    if (!asWritten.isEmpty())
        return asWritten;
    // realpath resolves every link and dot entry; the target then gets the same chain check,
    // covering the folders the links lead through.
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), resolved))
        return QStringLiteral("%1 cannot be resolved").arg(path);
    const QString target = QFile::decodeName(resolved);
    struct stat info;
    // stat follows links, so a path that leads to a folder or device is refused.
    if (::stat(resolved, &info) != 0 || !S_ISREG(info.st_mode))
        return QStringLiteral("%1 is not a regular file").arg(target);
    return checkChain(target, user);
}

// The shell's search, without the working folder: only absolute entries of
// PATH count.
QString lookUpOnPath(const QString &name)
{
    // A PATH that is set but empty finds nothing; only an unset one falls back to the confstr
    // default.
    QString searched = qEnvironmentVariable("PATH");
    if (!qEnvironmentVariableIsSet("PATH")) {
        char fallback[256] = {};
        ::confstr(_CS_PATH, fallback, sizeof fallback);
        searched = QString::fromLocal8Bit(fallback);
    }
    for (QString folder : searched.split(QLatin1Char(':'))) {
        if (!folder.startsWith(QLatin1Char('/')))
            continue;
        // Trailing slashes go, so /usr/bin/ and /usr/bin give the same candidate, and the root
        // gives /name rather than //name.
        while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        const QString candidate =
            (folder == QLatin1String("/") ? QString() : folder) + QLatin1Char('/') + name;
        const QByteArray encoded = QFile::encodeName(candidate);
        struct stat info;
        // The first executable regular file wins; the trust check comes later, so a failing first
        // match is refused, not skipped for a later folder.
        if (::stat(encoded.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(encoded.constData(), X_OK) == 0)
            return candidate;
    }
    return QString();
}

} // namespace

QString Command::shellCommand() const
{
    return publisherFunc::shellQuote(program) + rest;
}

QStringList Command::arguments() const
{
    // rest starts with the blank that ended the first word, so mid(1) drops it; " -a  b" gives -a,
    // an empty part, and b.
    if (rest.isEmpty())
        return QStringList();
    return rest.mid(1).split(QLatin1Char(' '), Qt::KeepEmptyParts);
}

QString programOf(const QString &command)
{
    int start = 0;
    while (start < command.size() && isShellBlank(command.at(start)))
        ++start;
    int end = start;
    while (end < command.size() && !isShellBlank(command.at(end)))
        ++end;
    return command.mid(start, end - start);
}

Command resolve(const QString &command, uid_t user)
{
    Command result;
    // Skips blanks as programOf does, so start plus the word's length lands on the blank after it;
    // "  ls -l" gives start 2, word ls, rest " -l".
    int start = 0;
    while (start < command.size() && isShellBlank(command.at(start)))
        ++start;
    const QString named = programOf(command);
    result.rest = command.mid(start + named.size());
    if (named.isEmpty()) {
        result.refusal = QStringLiteral("no program named");
        return result;
    }
    QString program = named;
    // A name holding a slash is used as written; a relative one such as ./run is refused below
    // rather than resolved against the working folder.
    if (!named.contains(QLatin1Char('/'))) {
        program = lookUpOnPath(named);
        if (program.isEmpty()) {
            result.refusal =
                QStringLiteral("%1 is not found on PATH (its absolute folders)").arg(named);
            return result;
        }
    }
    if (!program.startsWith(QLatin1Char('/'))) {
        result.refusal = QStringLiteral("%1 is not an absolute path").arg(program);
        return result;
    }
    result.refusal = checkPathAndTarget(program, user);
    // program stays empty on refusal, so a refused command never carries a path to run.
    if (result.mayRun())
        result.program = program;
    return result;
}

QString refusal(const QString &command, uid_t user)
{
    return resolve(command, user).refusal;
}

QString settingsRefusal(const QString &settingsFile, uid_t user)
{
    const QString why = checkPathAndTarget(settingsFile, user);
    if (why.isEmpty())
        return QString();
    struct stat info;
    // stat follows links, so the owner and mode shown are those of the file the path leads to.
    const QString file = ::stat(QFile::encodeName(settingsFile).constData(), &info) == 0
                             ? QStringLiteral("%1 (%2)").arg(settingsFile, ownerAndMode(info))
                             : settingsFile;
    return QStringLiteral("the settings file %1 may be changed by another user: %2").arg(file, why);
}

Command fromSettings(const QString &command, const QString &settingsFile, uid_t user)
{
    // A command from an untrusted file is never looked up, so its Command has neither program nor
    // rest.
    const QString untrusted = settingsRefusal(settingsFile, user);
    if (untrusted.isEmpty())
        return resolve(command, user);
    Command refused;
    refused.refusal = untrusted;
    return refused;
}

} // namespace TrustedProgram
