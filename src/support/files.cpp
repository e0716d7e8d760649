// SPDX-License-Identifier: MIT
#include "files.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace publisherFunc {

namespace {

// Text files may carry a NUL byte; everything from it on is ignored.
QByteArray upToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

// Opens a regular file only: a FIFO or device at the path would block the
// launcher, or feed it without end. O_NONBLOCK keeps the open itself from
// waiting on a FIFO; it does nothing to a regular file.
int openRegular(const QString &path, int flags, struct stat *info)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    if (::fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray readBytes(const QString &path)
{
    struct stat info;
    const int fd = openRegular(path, O_RDONLY, &info);
    if (fd < 0)
        return QByteArray();
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QByteArray();
    }
    return upToNul(file.readAll());
}

bool writeAll(int fd, const QByteArray &bytes, off_t offset)
{
    const char *data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t written = ::pwrite(fd, data, left, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= size_t(written);
        offset += written;
    }
    return true;
}

// Temporary files of rewrites killed before their rename, left beside the
// file; younger ones may belong to a rewrite still under way. Only names this
// rewrite makes, which no administrator would choose, and only the user's own.
void removeStaleTemporaries(const QFileInfo &target)
{
    constexpr qint64 staleAfterSeconds = 60;
    const QDir folder = target.absoluteDir();
    const QString pattern = QLatin1Char('.') + target.fileName() + QStringLiteral(".??????.tmp");
    const QDateTime staleBefore = QDateTime::currentDateTime().addSecs(-staleAfterSeconds);
    const QFileInfoList entries = folder.entryInfoList({pattern}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || entry.ownerId() != ::geteuid() ||
            entry.lastModified() >= staleBefore)
            continue;
        QFile::remove(entry.absoluteFilePath());
    }
}

// The names of a file's extended attributes, the access control list
// ("system.posix_acl_access") among them.
bool attributeNames(int fd, QList<QByteArray> *names)
{
    names->clear();
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP;
    QByteArray list(int(size), '\0');
    size = ::flistxattr(fd, list.data(), size_t(list.size()));
    if (size < 0)
        return false;
    list.truncate(int(size));
    for (const QByteArray &name : list.split('\0'))
        if (!name.isEmpty())
            *names << name;
    return true;
}

// Gives the temporary file exactly the target's extended attributes: the
// ones the folder passed on (a default access control list) go, the target's
// own are copied.
bool copyAttributes(int from, int to)
{
    QList<QByteArray> wanted;
    QList<QByteArray> inherited;
    if (!attributeNames(from, &wanted) || !attributeNames(to, &inherited))
        return false;
    for (const QByteArray &name : inherited)
        if (!wanted.contains(name) && ::fremovexattr(to, name.constData()) != 0)
            return false;
    for (const QByteArray &name : wanted) {
        const ssize_t size = ::fgetxattr(from, name.constData(), nullptr, 0);
        if (size < 0)
            return false;
        QByteArray value(int(size), '\0');
        const ssize_t got = ::fgetxattr(from, name.constData(), value.data(), size_t(size));
        if (got < 0 || ::fsetxattr(to, name.constData(), value.constData(), size_t(got), 0) != 0)
            return false;
    }
    return true;
}

// Writes the new content to a temporary file beside the target and renames
// it over the target: a reader, or a kill, sees the old or the new file.
// Refuses (false, nothing changed) when no temporary file can be made there
// or it could not get the target's owner, mode and attributes.
bool replaceByRename(const QString &path, int targetFd, const QByteArray &content,
                     const struct stat &target)
{
    const QFileInfo info(path);
    QByteArray pattern = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                           info.fileName() + QStringLiteral(".XXXXXX.tmp"));
    const int fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool sameOwner = target.st_uid == ::geteuid() && target.st_gid == ::getegid();
    const bool ready = (sameOwner || ::fchown(fd, target.st_uid, target.st_gid) == 0) &&
                       copyAttributes(targetFd, fd) && ::fchmod(fd, target.st_mode & 07777) == 0 &&
                       writeAll(fd, content, 0) && ::fsync(fd) == 0;
    ::close(fd);
    if (ready && ::rename(pattern.constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    ::unlink(pattern.constData());
    return false;
}

// Rewrites the file where it is, for a writable file in a folder that takes
// no temporary file. A kill can cut a write short only between pages, so the
// file is changed by one write that stays within one page: the bytes that
// differ, when the new content has the old length and those bytes lie in one
// page. Anything else is refused, with the file untouched.
bool replaceInPlace(int fd, const QByteArray &content, off_t oldSize)
{
    constexpr qint64 pageSize = 4096;
    if (content.size() != oldSize)
        return false;
    QByteArray old(int(oldSize), '\0');
    if (::pread(fd, old.data(), size_t(old.size()), 0) != oldSize)
        return false;
    int first = 0;
    while (first < old.size() && old.at(first) == content.at(first))
        ++first;
    if (first == old.size())
        return true;
    int last = old.size() - 1;
    while (old.at(last) == content.at(last))
        --last;
    if (first / pageSize != last / pageSize)
        return false;
    return writeAll(fd, content.mid(first, last - first + 1), first) && ::fsync(fd) == 0;
}

} // namespace

bool createFile(const QString &path, const QString &content, QIODevice::OpenMode mode)
{
    // Only a regular file (or a new one) is written: a FIFO would block.
    struct stat info;
    const bool append = mode & QIODevice::Append;
    const int fd = openRegular(path, O_WRONLY | O_CREAT | (append ? O_APPEND : 0), &info);
    if (fd < 0)
        return false;
    QFile file;
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    if (!append && !(mode & QIODevice::ReadOnly))
        file.resize(0);
    file.write(content.toLocal8Bit());
    file.close();
    return true;
}

bool replaceFile(const QString &path, const QByteArray &content, const QByteArray &inPlaceContent)
{
    struct stat target;
    const int fd = openRegular(path, O_RDWR | O_NOFOLLOW, &target);
    if (fd < 0)
        return false;
    // Another name of the same file would keep the old content after a
    // rename, and see an edit in place it was not meant to.
    if (target.st_nlink != 1) {
        ::close(fd);
        return false;
    }
    removeStaleTemporaries(QFileInfo(path));
    const bool replaced =
        replaceByRename(path, fd, content, target) ||
        replaceInPlace(fd, inPlaceContent.isNull() ? content : inPlaceContent, target.st_size);
    ::close(fd);
    return replaced;
}

bool readWholeFile(const QString &path, QByteArray *content)
{
    struct stat info;
    const int fd = openRegular(path, O_RDONLY, &info);
    if (fd < 0)
        return false;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    *content = file.readAll();
    return file.error() == QFileDevice::NoError;
}

QString readFile(const QString &path)
{
    return QString::fromUtf8(readBytes(path));
}

QJsonDocument readJson(const QString &path)
{
    // Decoded as UTF-8 text first, so invalid bytes become replacement
    // characters rather than making the whole file unreadable; parsed from
    // UTF-8 again, as a detour through the locale's 8-bit encoding would
    // destroy non-ASCII text under a non-UTF-8 locale.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(readFile(path).toUtf8(), &error);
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
