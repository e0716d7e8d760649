// SPDX-License-Identifier: MIT
#include "startupnotification.h"

#include <QtTest>

// Checks the text that StartupNotification builds to remove a startup ID.
class TestStartupNotification : public QObject
{
    Q_OBJECT
private slots:
    void removeMessage_data();
    void removeMessage();
};

void TestStartupNotification::removeMessage_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("message");

    // An ID with no characters that need quoting goes out bare after "ID=".
    QTest::newRow("plain") << QByteArray("launcher-4242-host_TIME123")
                           << QByteArray("remove: ID=launcher-4242-host_TIME123");
    // Blanks, tabs and line feeds make the value double-quoted.
    QTest::newRow("blank") << QByteArray("a b") << QByteArray("remove: ID=\"a b\"");
    QTest::newRow("tab") << QByteArray("a\tb") << QByteArray("remove: ID=\"a\tb\"");
    QTest::newRow("line feed") << QByteArray("a\nb") << QByteArray("remove: ID=\"a\nb\"");
    // Inside quotes, a double quote or backslash gets a backslash before it: a"b becomes "a\"b".
    QTest::newRow("double quote") << QByteArray("a\"b") << QByteArray("remove: ID=\"a\\\"b\"");
    QTest::newRow("backslash") << QByteArray("a\\b") << QByteArray("remove: ID=\"a\\\\b\"");
    // Valid multibyte UTF-8 needs no quoting.
    QTest::newRow("UTF-8") << QByteArray("启动_1") << QByteArray("remove: ID=启动_1");
    // Bytes that are not valid UTF-8, including cut sequences and encoded surrogates, give an
    // empty message.
    QTest::newRow("invalid UTF-8") << QByteArray("id\xff\xfe") << QByteArray();
    QTest::newRow("cut UTF-8 sequence") << QByteArray("id\xe5\x90") << QByteArray();
    QTest::newRow("encoded surrogate") << QByteArray("id\xed\xa0\x80") << QByteArray();
}

void TestStartupNotification::removeMessage()
{
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, message);
    // An empty message is never sent.
    QCOMPARE(StartupNotification::removeMessage(id), message);
}

QTEST_GUILESS_MAIN(TestStartupNotification)
#include "tst_startupnotification.moc"
