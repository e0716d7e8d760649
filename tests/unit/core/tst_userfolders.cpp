// SPDX-License-Identifier: MIT
#include "userfolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Checks where UserFolders puts the per-user state folder for each setting of the environment, and
// whether makePrivate accepts or refuses the things it may find at the folder's path.
class TestUserFolders : public QObject
{
    Q_OBJECT
private slots:
    void baseFolders_data();
    void baseFolders();
    void makePrivate_data();
    void makePrivate();
};

void TestUserFolders::baseFolders_data()
{
    QTest::addColumn<QByteArray>("xdgState");
    QTest::addColumn<QString>("expected");

    QTest::newRow("named") << QByteArray("/var/state") << "/var/state/VanduAppLauncher";
    // A null QByteArray marks this row as "unset", and "HOME" in the expected text is replaced at
    // the comparison below.
    QTest::newRow("unset") << QByteArray() << "HOME/.local/state/VanduAppLauncher";
    // A relative base folder would depend on the working folder.
    QTest::newRow("relative") << QByteArray("state") << "HOME/.local/state/VanduAppLauncher";
}

void TestUserFolders::baseFolders()
{
    QFETCH(QByteArray, xdgState);
    QFETCH(QString, expected);
    // Saved so that both variables can be put back after the call.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    qputenv("HOME", "/home/someone");
    // Only the null array of the "unset" row removes the variable; any other value, even an empty
    // one, is set.
    if (xdgState.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", xdgState);
    const QString state = UserFolders::stateFolder();
    // Put back before QCOMPARE, which returns on failure, so a failing row does not leave HOME
    // pointing at /home/someone.
    qputenv("HOME", oldHome);
    qputenv("XDG_STATE_HOME", oldState);
    // For example "HOME/.local/state/VanduAppLauncher" becomes
    // "/home/someone/.local/state/VanduAppLauncher".
    QCOMPARE(state, expected.replace(QLatin1String("HOME"), QLatin1String("/home/someone")));
}

void TestUserFolders::makePrivate_data()
{
    QTest::addColumn<QString>("layout");
    // Empty: usable; otherwise a text the reason contains.
    QTest::addColumn<QString>("reason");

    // Nothing is made beforehand, so makePrivate must create a and b as well as the last folder.
    QTest::newRow("new, with missing folders above") << "new"
                                                     << "";
    QTest::newRow("own folder open to others is narrowed") << "open"
                                                           << "";
    QTest::newRow("a link to an own folder") << "link"
                                             << "not a folder";
    QTest::newRow("a file") << "file"
                            << "not a folder";
    QTest::newRow("another user's folder") << "other"
                                           << "belongs to user";
}

void TestUserFolders::makePrivate()
{
    QFETCH(QString, layout);
    QFETCH(QString, reason);
    if (layout == QLatin1String("other") && ::geteuid() != 0)
        QSKIP("making another user's folder needs root");

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString path = root.filePath(QStringLiteral("a/b/VanduAppLauncher"));
    // Every other layout makes the parents first, so only the last path component differs between
    // rows.
    if (layout != QLatin1String("new"))
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("a/b"))));
    if (layout == QLatin1String("open")) {
        QVERIFY(QDir().mkdir(path));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0777) == 0);
    } else if (layout == QLatin1String("link")) {
        QVERIFY(QDir().mkdir(root.filePath(QStringLiteral("real"))));
        // The link points at a real folder, yet it must still be refused.
        QVERIFY(QFile::link(root.filePath(QStringLiteral("real")), path));
    } else if (layout == QLatin1String("file")) {
        QFile file(path);
        // Opening for writing leaves an empty file at the path.
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (layout == QLatin1String("other")) {
        QVERIFY(QDir().mkdir(path));
        // The folder is handed to uid 65534, which is why this row needs root.
        QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
    }

    // Returns an empty string when the folder is usable, and otherwise a reason.
    const QString why = UserFolders::makePrivate(path);
    if (reason.isEmpty()) {
        QVERIFY2(why.isEmpty(), qPrintable(why));
        struct stat info;
        // lstat rather than stat, so a link at the path is not followed and would fail S_ISDIR.
        QVERIFY(::lstat(QFile::encodeName(path).constData(), &info) == 0);
        QVERIFY(S_ISDIR(info.st_mode));
        // Only the permission bits are compared, so the "open" row's 0777 must have been narrowed
        // to 0700.
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
    } else {
        // The reason only has to contain the text from the row.
        QVERIFY2(why.contains(reason), qPrintable(why));
    }
}

QTEST_GUILESS_MAIN(TestUserFolders)
#include "tst_userfolders.moc"
