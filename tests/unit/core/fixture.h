// SPDX-License-Identifier: MIT
// Small helpers for tests that run the readers on files in a temporary folder.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTextCodec>

namespace fixture {

// A row's file content; this value stands for "no file at all".
inline QByteArray missing()
{
    return QByteArrayLiteral("<missing>");
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile::remove(path);
    if (content == missing())
        return true;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the locale's 8-bit encoding Latin-1 for the object's lifetime, as
// under LC_ALL=C, so text that goes through it loses non-Latin characters.
class Latin1Locale
{
public:
    Latin1Locale()
        : m_previous(QTextCodec::codecForLocale())
    {
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    }
    ~Latin1Locale() { QTextCodec::setCodecForLocale(m_previous); }
    Latin1Locale(const Latin1Locale &) = delete;
    Latin1Locale &operator=(const Latin1Locale &) = delete;

private:
    QTextCodec *m_previous;
};

} // namespace fixture
