// SPDX-License-Identifier: MIT
#include "trustedprogram.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace TrustedProgram;

class TestTrustedProgram : public QObject
{
    Q_OBJECT
private slots:
    void programOfCommand();
    void refusal_data();
    void refusal();
};

void TestTrustedProgram::programOfCommand()
{
    QCOMPARE(programOf(QStringLiteral("  /usr/bin/tool  package-list x")),
             QStringLiteral("/usr/bin/tool"));
    QCOMPARE(programOf(QStringLiteral("android-start -u Vandu p")),
             QStringLiteral("android-start"));
    QCOMPARE(programOf(QStringLiteral("   ")), QString());
}

void TestTrustedProgram::refusal_data()
{
    QTest::addColumn<QString>("layout");
    // Empty: the program may run; otherwise a text the refusal contains.
    QTest::addColumn<QString>("refused");

    QTest::newRow("installed by a package") << "/usr/bin/env"
                                            << "";
    QTest::newRow("found on PATH") << "sh"
                                   << "";
    QTest::newRow("own folder") << "own"
                                << "";
    QTest::newRow("own file in a sticky open folder") << "sticky"
                                                      << "";
    QTest::newRow("link to an installed program") << "link to installed"
                                                  << "";
    QTest::newRow("folder every user may write") << "open"
                                                 << "writable by everyone";
    QTest::newRow("group-writable folder") << "group"
                                           << "writable by its group";
    QTest::newRow("group-writable file") << "group file"
                                         << "writable by its group";
    QTest::newRow("file of another user") << "other"
                                          << "belongs to user";
    QTest::newRow("link into an open folder") << "link into open"
                                              << "writable by everyone";
    QTest::newRow("a folder") << "folder"
                              << "not a regular file";
    QTest::newRow("missing") << "missing"
                             << "does not exist";
    QTest::newRow("not on PATH") << "no-such-tool-anywhere"
                                 << "not found on PATH";
    QTest::newRow("relative path") << "bin/tool"
                                   << "not an absolute path";
}

void TestTrustedProgram::refusal()
{
    QFETCH(QString, layout);
    QFETCH(QString, refused);

    // The layouts lie in a folder of this user's inside /tmp (sticky).
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther));
    const auto makeTool = [&dir](const QString &folder, mode_t folderMode) {
        const QString path = dir.filePath(folder + QStringLiteral("/tool"));
        QDir().mkpath(dir.filePath(folder));
        ::chmod(QFile::encodeName(dir.filePath(folder)).constData(), folderMode);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n");
        file.close();
        ::chmod(QFile::encodeName(path).constData(), 0755);
        return path;
    };
    // Someone who is neither root nor the owner of the files made here.
    uid_t user = ::geteuid();
    QString command = layout;
    if (layout == QLatin1String("own")) {
        command = makeTool(QStringLiteral("bin"), 0755);
    } else if (layout == QLatin1String("sticky")) {
        command = makeTool(QStringLiteral("shared"), 01777);
    } else if (layout == QLatin1String("link to installed")) {
        command = dir.filePath(QStringLiteral("env"));
        QVERIFY(QFile::link(QStringLiteral("/usr/bin/env"), command));
    } else if (layout == QLatin1String("open")) {
        command = makeTool(QStringLiteral("open"), 0777);
    } else if (layout == QLatin1String("group")) {
        command = makeTool(QStringLiteral("group"), 0775);
    } else if (layout == QLatin1String("group file")) {
        command = makeTool(QStringLiteral("bin"), 0755);
        ::chmod(QFile::encodeName(command).constData(), 0775);
    } else if (layout == QLatin1String("other")) {
        command = makeTool(QStringLiteral("bin"), 0755);
        // As root the file is given away; otherwise the check is asked for
        // another user, to whom this user's file is foreign.
        if (::geteuid() == 0)
            QCOMPARE(::chown(QFile::encodeName(command).constData(), 65534, 65534), 0);
        else
            user = ::geteuid() + 1;
    } else if (layout == QLatin1String("link into open")) {
        const QString target = makeTool(QStringLiteral("open"), 0777);
        command = dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(target, command));
    } else if (layout == QLatin1String("folder")) {
        command = dir.path();
    } else if (layout == QLatin1String("missing")) {
        command = dir.filePath(QStringLiteral("none"));
    }

    const QString why =
        TrustedProgram::refusal(command + QStringLiteral(" --with arguments"), user);
    if (refused.isEmpty())
        QVERIFY2(why.isEmpty(), qPrintable(why));
    else
        QVERIFY2(why.contains(refused), qPrintable(why));
}

QTEST_GUILESS_MAIN(TestTrustedProgram)
#include "tst_trustedprogram.moc"
