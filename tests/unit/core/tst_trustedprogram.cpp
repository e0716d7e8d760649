// SPDX-License-Identifier: MIT
#include "trustedprogram.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace TrustedProgram;

// Every check passes the uid being judged explicitly; most use the effective uid.
class TestTrustedProgram : public QObject
{
    Q_OBJECT
private slots:
    void programOfCommand();
    void refusal_data();
    void refusal();
    void resolvedCommand_data();
    void resolvedCommand();
    void settingsFile_data();
    void settingsFile();
};

void TestTrustedProgram::programOfCommand()
{
    // The program is the first word after leading whitespace; the rest of the command is ignored.
    QCOMPARE(programOf(QStringLiteral("  /usr/bin/tool  package-list x")),
             QStringLiteral("/usr/bin/tool"));
    QCOMPARE(programOf(QStringLiteral("android-start -u Vandu p")),
             QStringLiteral("android-start"));
    // Only whitespace gives an empty program.
    QCOMPARE(programOf(QStringLiteral("   ")), QString());
    // Split as /bin/sh splits: a vertical tab is part of the word.
    QCOMPARE(programOf(QStringLiteral("\t\n/usr/bin/tool\tx")), QStringLiteral("/usr/bin/tool"));
    QCOMPARE(programOf(QStringLiteral("\v/usr/bin/tool x")), QStringLiteral("\v/usr/bin/tool"));
}

void TestTrustedProgram::refusal_data()
{
    QTest::addColumn<QString>("layout");
    // Empty: the program may run; otherwise a text the refusal contains.
    QTest::addColumn<QString>("refused");

    // A layout is either used as the command word itself (an absolute path, a bare name or a
    // relative path) or is a keyword that the test turns into a path below.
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
    // Mode 0755 on the test folder, so that only the subfolders built below decide the outcome.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther));
    // Creates folder/tool as a 0755 shell script inside a folder of the given mode and returns the
    // tool's path. Failures of mkpath, chmod and open are not checked here.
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
        // Mode 01777 is writable by everyone but sticky; only a file's owner may remove or rename
        // it there. The file owned by this user is accepted.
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
        // The link target lies in the 0777 folder, so the check must follow the link rather than
        // judge the link's own folder.
        QVERIFY(QFile::link(target, command));
    } else if (layout == QLatin1String("folder")) {
        command = dir.path();
    } else if (layout == QLatin1String("missing")) {
        command = dir.filePath(QStringLiteral("none"));
    }

    // Arguments are appended, so only the first word is judged.
    const QString why =
        TrustedProgram::refusal(command + QStringLiteral(" --with arguments"), user);
    if (refused.isEmpty())
        QVERIFY2(why.isEmpty(), qPrintable(why));
    else
        QVERIFY2(why.contains(refused), qPrintable(why));
}

void TestTrustedProgram::resolvedCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("path");
    // Empty when refused.
    QTest::addColumn<QString>("shellCommand");
    QTest::addColumn<QStringList>("arguments");

    // FOLDER in the command, in PATH and in the expected shell command is replaced by the
    // temporary folder's path. The found program is single-quoted, and the rest of the command
    // passes unchanged, so ';' stays a shell separator. arguments() splits that rest on
    // whitespace.
    QTest::newRow("on PATH") << "tool -u Vandu a ; b"
                             << "/bin:FOLDER"
                             << "'FOLDER/tool' -u Vandu a ; b"
                             << QStringList{"-u", "Vandu", "a", ";", "b"};
    // The tab that ended the program word is kept as it was.
    QTest::newRow("absolute, tab after it") << "FOLDER/tool\tx"
                                            << "/bin"
                                            << "'FOLDER/tool'\tx" << QStringList{"x"};
    QTest::newRow("alone") << "  FOLDER/tool"
                           << "/bin"
                           << "'FOLDER/tool'" << QStringList();
    // The shell would search the working folder for these.
    QTest::newRow("empty PATH entry") << "tool x"
                                      << ":/bin"
                                      << "" << QStringList();
    QTest::newRow("relative PATH entry") << "tool x"
                                         << "/bin:."
                                         << "" << QStringList();
    // Trimmed away by QString::trimmed, not by the shell, which would run
    // "./<VT>FOLDER/tool".
    QTest::newRow("leading vertical tab") << "\vFOLDER/tool x"
                                          << "/bin"
                                          << "" << QStringList();
}

void TestTrustedProgram::resolvedCommand()
{
    QFETCH(QString, command);
    QFETCH(QString, path);
    QFETCH(QString, shellCommand);
    QFETCH(QStringList, arguments);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The temporary folder gets mode 0755, explicitly set.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const QString tool = dir.filePath(QStringLiteral("tool"));
    QFile file(tool);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    QVERIFY(::chmod(QFile::encodeName(tool).constData(), 0755) == 0);
    // The working folder holds the program too, where only the shell's
    // search would find it.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const QByteArray savedPath = qgetenv("PATH");
    // replace() changes the fetched path in place. PATH and the working folder are restored right
    // after resolve(), before any check can return early.
    qputenv("PATH", path.replace(QStringLiteral("FOLDER"), dir.path()).toLocal8Bit());
    const Command resolved =
        resolve(command.replace(QStringLiteral("FOLDER"), dir.path()), ::geteuid());
    qputenv("PATH", savedPath);
    QDir::setCurrent(previous);

    if (shellCommand.isEmpty()) {
        QVERIFY(!resolved.mayRun());
        // A refused command carries no program.
        QVERIFY(resolved.program.isEmpty());
        return;
    }
    QVERIFY2(resolved.mayRun(), qPrintable(resolved.refusal));
    // The program is the absolute path of the tool, found through PATH or given directly.
    QCOMPARE(resolved.program, tool);
    QCOMPARE(resolved.shellCommand(), shellCommand.replace(QStringLiteral("FOLDER"), dir.path()));
    QCOMPARE(resolved.arguments(), arguments);
}

void TestTrustedProgram::settingsFile_data()
{
    QTest::addColumn<mode_t>("folderMode");
    QTest::addColumn<mode_t>("fileMode");
    QTest::addColumn<bool>("fileOfAnotherUser");
    // Empty: trusted; otherwise a text the refusal contains.
    QTest::addColumn<QString>("refused");

    QTest::newRow("0644 in an own folder") << mode_t(0755) << mode_t(0644) << false << "";
    QTest::newRow("in a sticky open folder") << mode_t(01777) << mode_t(0644) << false << "";
    QTest::newRow("group-writable file")
        << mode_t(0755) << mode_t(0664) << false << "is writable by its group (owner ";
    QTest::newRow("world-writable file")
        << mode_t(0755) << mode_t(0666) << false << "is writable by everyone (owner ";
    // The folder's own mode is judged too: a 0644 file in an open folder is refused.
    QTest::newRow("open folder") << mode_t(0777) << mode_t(0644) << false
                                 << "is writable by everyone";
    QTest::newRow("file of another user")
        << mode_t(0755) << mode_t(0644) << true << "belongs to user";
}

void TestTrustedProgram::settingsFile()
{
    QFETCH(mode_t, folderMode);
    QFETCH(mode_t, fileMode);
    QFETCH(bool, fileOfAnotherUser);
    QFETCH(QString, refused);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const QString folder = dir.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), folderMode) == 0);
    const QString settings = folder + QStringLiteral("/android_app.json");
    QFile file(settings);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(::chmod(QFile::encodeName(settings).constData(), fileMode) == 0);
    uid_t user = ::geteuid();
    // The same scheme as in refusal(): as root the file is given away, and otherwise the check is
    // asked for another uid.
    if (fileOfAnotherUser && user == 0)
        QCOMPARE(::chown(QFile::encodeName(settings).constData(), 65534, 65534), 0);
    else if (fileOfAnotherUser)
        user = ::geteuid() + 1;

    const QString why = settingsRefusal(settings, user);
    // fromSettings judges the command together with the settings file. If the file is refused, the
    // command is refused as well.
    const Command command = fromSettings(QStringLiteral("/bin/sh -c true"), settings, user);
    if (refused.isEmpty()) {
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QVERIFY2(command.mayRun(), qPrintable(command.refusal));
        // The resolved program is single-quoted and its arguments follow unchanged.
        QCOMPARE(command.shellCommand(), QStringLiteral("'/bin/sh' -c true"));
        return;
    }
    // The log line names the file, its owner and its mode.
    QVERIFY2(why.contains(refused), qPrintable(why));
    QVERIFY2(why.contains(settings + QStringLiteral(" (owner ")), qPrintable(why));
    // The mode is printed in octal with a leading 0. For example, 0664 gives ", mode 0664)".
    QVERIFY2(why.contains(QStringLiteral(", mode 0%1)").arg(fileMode, 0, 8)), qPrintable(why));
    QVERIFY(!command.mayRun());
    QVERIFY(command.program.isEmpty());
}

QTEST_GUILESS_MAIN(TestTrustedProgram)
#include "tst_trustedprogram.moc"
