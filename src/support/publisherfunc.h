// SPDX-License-Identifier: MIT
// Stateless process, wait, file, directory and JSON helpers.
#pragma once

#include <QDir>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

namespace publisherFunc {

// Runs the command through /bin/sh and reads its standard output ("r" is the
// only mode); returns the wait status (non-zero when the command cannot be
// started) and the whole output. When `cancelled` is given it is asked every
// 100 ms while the command is quiet; once it answers true the command and
// everything it started are killed and reaped, and the result is -1 with no
// output. Commands still running when the launcher ends are killed too.
QPair<int, QString> startPopen(const QString &command, const QString &mode,
                               const std::function<bool()> &cancelled = {});

// Waits the given time on a monotonic clock while the calling thread keeps
// handling its events; sleeps in the event dispatcher between events.
void pause(const unsigned int &milliseconds);

// Quotes a value for /bin/sh as one literal word.
QString shellQuote(const QString &value);

bool createFile(const QString &path, const QString &content, QIODevice::OpenMode mode);
// Replaces a regular file's content so that it holds the old or the new
// content whole whenever the writer is killed: a temporary file named
// ".<name>.<random>.tmp" beside it, with its owner, mode, access control list
// and extended attributes, renamed over it; where the folder takes none, in
// place by one write within one page of `inPlaceContent` (or of `content`),
// which must have the old length; otherwise not at all (false). A file with
// more than one hard link is not replaced either. Removes the temporary files
// of earlier rewrites that were killed: only names of that form, owned by the
// user.
bool replaceFile(const QString &path, const QByteArray &content,
                 const QByteArray &inPlaceContent = QByteArray());
// The whole content of a regular file, NUL bytes included; false when it
// cannot be read.
bool readWholeFile(const QString &path, QByteArray *content);
QString readFile(const QString &path);
QJsonDocument readJson(const QString &path);
bool readJsonObject(const QJsonDocument &document, const QString &key, QJsonObject *out);
bool readJsonOObject(const QJsonDocument &document, const QString &key, QJsonObject *out);
bool readJsonObject(const QString &path, const QString &key, QJsonObject *out);
bool readJsonOObject(const QString &path, const QString &key, QJsonObject *out);
QStringList getDirFileNames(const QString &path, const QDir::Filters &filters,
                            const QStringList &nameFilters);
bool createDir(const QString &path);
QString getImagePixel(const QString &path);

} // namespace publisherFunc
