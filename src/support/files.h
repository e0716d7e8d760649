// SPDX-License-Identifier: MIT
// Files: reading regular files only, the kill-safe rewrite, folders, and the
// look-ups in JSON settings files.
#pragma once

#include <QDir>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPair>
#include <QString>
#include <QStringList>

namespace publisherFunc {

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
