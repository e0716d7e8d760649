// SPDX-License-Identifier: MIT
#include "environmenticon.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// Checks EnvironmentIcon::folderRefusal, which returns an empty string for an icon folder it
// accepts and otherwise text that begins with the path, a space and a reason. Each row builds the
// path as a real folder, a symlink to one, a plain file or nothing, and gives it an owner with
// lchown. Folders owned by root, or by the named user (uid 65534 paired with "nobody"), are
// accepted; other owners, links, files and missing paths are refused.
class TestEnvironmentIcon : public QObject
{
    Q_OBJECT
private slots:
    void folderRefusal_data();
    void folderRefusal();
};

void TestEnvironmentIcon::folderRefusal_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("owner");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("root's folder") << "folder" << 0 << "Vandu" << QString();
    QTest::newRow("the environment user's folder") << "folder" << 65534 << "nobody" << QString();
    QTest::newRow("another user's folder") << "folder" << 65534 << "Vandu"
                                           << "belongs to user";
    QTest::newRow("link to root's folder") << "link" << 0 << "Vandu"
                                           << "is a link";
    QTest::newRow("file") << "file" << 0 << "Vandu"
                          << "is not a folder";
    QTest::newRow("missing") << "missing" << 0 << "Vandu"
                             << "cannot be read";
}

void TestEnvironmentIcon::folderRefusal()
{
    QFETCH(QString, kind);
    QFETCH(int, owner);
    QFETCH(QString, userName);
    QFETCH(QString, refusal);
    // Only root can give files to other users.
    if (::geteuid() != 0)
        QSKIP("folders of other users need root");

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString icons = home.filePath(QStringLiteral("icons"));
    const QString real = home.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(real));
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(icons));
    else if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(real, icons));
    else if (kind == QLatin1String("file"))
        QVERIFY(QFile(icons).open(QIODevice::WriteOnly));
    if (kind != QLatin1String("missing"))
        QCOMPARE(::lchown(QFile::encodeName(icons).constData(), uid_t(owner), gid_t(owner)), 0);

    const QString said = EnvironmentIcon::folderRefusal(icons, userName);
    if (refusal.isEmpty()) {
        QCOMPARE(said, QString());
    } else {
        // Only the prefix is compared, so text after the reason may vary.
        QVERIFY2(said.startsWith(icons + QLatin1Char(' ') + refusal), qPrintable(said));
    }
}

QTEST_GUILESS_MAIN(TestEnvironmentIcon)
#include "tst_environmenticon.moc"
