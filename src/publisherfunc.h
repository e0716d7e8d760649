// Stateless process, wait, file, directory and JSON helpers.
#pragma once

#include <QDir>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPair>
#include <QString>
#include <QStringList>

namespace publisherFunc {

// Runs the command through /bin/sh; returns pclose's wait status (non-zero
// when the pipe cannot be opened) and the whole standard output.
QPair<int, QString> startPopen(const QString &command, const QString &mode);

// Waits the given time on a monotonic clock while the calling thread keeps
// handling its events; sleeps in the event dispatcher between events.
void pause(const unsigned int &milliseconds);

// Quotes a value for /bin/sh as one literal word.
QString shellQuote(const QString &value);

bool createFile(const QString &path, const QString &content, QIODevice::OpenMode mode);
// Replaces the file's content all at once (temporary file in the same
// folder, then rename), keeping its permissions; in place only when no
// temporary file can be made beside it.
bool replaceFile(const QString &path, const QByteArray &content);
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
