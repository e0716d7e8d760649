// SPDX-License-Identifier: MIT
#include "corveldialog.h"
#include "errorlog.h"
#include "fixture.h"
#include "launcherenums.h"
#include "messageboxreporter.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace ApkLauncherSpace;

namespace {

// Tests outLog, which appends one line per call to the log path it is given and returns the global
// errorCode. The rows check the line format and its locale encoding, the size at which the log is
// started over, and paths outLog refuses, whose line goes to the user's own log under
// XDG_STATE_HOME instead. They also cover a second process that cannot write a shared log and the
// dialog shown on request. initTestCase installs the reporter and sets XDG_STATE_HOME before any
// row, and init resets the log and errorCode before each. This constant is the largest size in
// bytes that outLog still appends to.
constexpr qint64 logSizeLimit = 104857600;

// Set in the environment of a copy of this program that only writes two
// lines to the log it names, as a launcher that cannot write it would.
const char childLogVariable[] = "TST_ERRORLOG_SHARED_LOG";

// Returns the first visible top-level CorvelDialog, or null when none is open. messageBox uses it
// both to find the dialog outLog raises and to check that the dialog is gone afterwards.
CorvelDialog *shownDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<CorvelDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

// m_dir holds the log the rows pass to outLog, and m_state is the folder XDG_STATE_HOME points to.
// Both exist for the whole run and are removed when the test object is destroyed.
class TestErrorLog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void lineFormat_data();
    void lineFormat();
    void sizeLimit_data();
    void sizeLimit();
    void unsafePathDropsLine_data();
    void unsafePathDropsLine();
    void unwritableSharedLog_data();
    void unwritableSharedLog();
    void messageBox_data();
    void messageBox();

private:
    QString logPath() const { return m_dir.filePath(QStringLiteral("log.txt")); }
    // The user's own log inside m_state; unsafePathDropsLine counts its lines before and after a
    // call.
    QString ownLogPath() const
    {
        return m_state.filePath(QStringLiteral("VanduAppLauncher/log.txt"));
    }
    QTemporaryDir m_dir;
    QTemporaryDir m_state;
};

void TestErrorLog::initTestCase()
{
    // The program installs the dialog at start-up; the log alone shows none.
    installMessageBoxReporter();
    // Lines the given log does not take go to the user's own.
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
}

// Runs before each row. Removing the log makes every row start without a file, and clearing
// errorCode keeps a code set by one row out of the next.
void TestErrorLog::init()
{
    QFile::remove(logPath());
    errorCode = 0;
}

// Rows cover a named code and code 0, Qt-style placeholders that must reach the log untouched,
// line breaks, a code with no name, and non-ASCII text.
void TestErrorLog::lineFormat_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("description");
    // Everything after the date, as bytes in the locale's 8-bit encoding.
    QTest::addColumn<QByteArray>("rest");

    QTest::newRow("install failed")
        << 5 << "/build/src/work.cpp" << 189 << "Installation failed"
        << QByteArray("     error: ApkInstallError    errorCode: 5   callfunc: /build/src/work.cpp"
                      "     line:189    errorDes: Installation failed\n");
    QTest::newRow("normal") << 0 << "src/work.cpp" << 7 << "begin"
                            << QByteArray("     error: Normal    errorCode: 0   callfunc: "
                                          "src/work.cpp     line:7    errorDes: begin\n");
    QTest::newRow("placeholders in description")
        << 8 << "main.cpp" << 3 << "%1 of %2 at 100%"
        << QByteArray("     error: DBusServiceError    errorCode: 8   callfunc: main.cpp     "
                      "line:3    errorDes: %1 of %2 at 100%\n");
    // Each break character becomes one space: \n gives one, \r\n gives two and U+2028 gives one.
    // That way the description cannot begin a new line that looks like a Date: header.
    QTest::newRow("line breaks in description")
        << 5 << "f" << 2 << "failed\nDate: forged\r\nx\u2028y"
        << QByteArray("     error: ApkInstallError    errorCode: 5   callfunc: f     line:2    "
                      "errorDes: failed Date: forged  x y\n");
    QTest::newRow("placeholders in file name")
        << 4 << "/src/%1/%6.cpp" << 9 << "d"
        << QByteArray(
               "     error: PreconditionsError    errorCode: 4   callfunc: /src/%1/%6.cpp     "
               "line:9    errorDes: d\n");
    // Code 42 is past the last ErrorCode name, so nothing follows "error:" but the spacing, and
    // line -1 is written as it is.
    QTest::newRow("number without name")
        << 42 << "f" << -1 << "x"
        << QByteArray("     error:     errorCode: 42   callfunc: f     line:-1    errorDes: x\n");
    // The expected bytes are the 8-bit form of the accented text under the locale set in
    // lineFormat, and the code name is spelled as the enum spells it.
    QTest::newRow("locale encoding")
        << 7 << "f" << 1 << QStringLiteral("D\u00e9marrage \u00e9chou\u00e9")
        << QByteArray("     error: ApkStartErro    errorCode: 7   callfunc: f     line:1    "
                      "errorDes: D\xe9marrage \xe9\x63hou\xe9\n");
}

void TestErrorLog::lineFormat()
{
    QFETCH(int, code);
    QFETCH(QString, file);
    QFETCH(int, line);
    QFETCH(QString, description);
    QFETCH(QByteArray, rest);

    // Stays in effect for this row, so outLog's 8-bit output can be compared with the expected
    // bytes.
    fixture::Latin1Locale latin1;
    errorCode = code;
    // The start is taken one second early because the stamp keeps only whole seconds. A write at
    // 12:00:00.900 is stamped 12:00:00, which is earlier than a start taken at that same moment.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    QCOMPARE(outLog(file, line, description, false, logPath()), code);
    const QDateTime after = QDateTime::currentDateTime();
    QCOMPARE(errorCode, code);

    const QByteArray written = fixture::readBytes(logPath());
    const QByteArray head = "Date: ";
    // The stamp is 20 characters including its trailing space, so rest begins right after it.
    const int dateLength = int(qstrlen("yyyy.MM.dd hh:mm:ss "));
    QVERIFY2(written.startsWith(head), written.constData());
    QCOMPARE(written.mid(head.size() + dateLength), rest);
    const QByteArray date = written.mid(head.size(), dateLength);
    // Checking the shape first makes a malformed stamp fail with the stamp itself as the message,
    // not as an invalid time.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d $"))
                 .match(QString::fromLatin1(date))
                 .hasMatch(),
             date.constData());
    const QDateTime stamp =
        QDateTime::fromString(QString::fromLatin1(date), QStringLiteral("yyyy.MM.dd hh:mm:ss "));
    QVERIFY(stamp >= before && stamp <= after);

    // A second call appends one more line.
    outLog(file, line, description, false, logPath());
    // Two newlines show that outLog appended instead of truncating and that each line ends in
    // exactly one newline.
    QCOMPARE(fixture::readBytes(logPath()).count('\n'), 2);
}

void TestErrorLog::sizeLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("emptied");

    QTest::newRow("at the limit") << logSizeLimit << false;
    QTest::newRow("one byte more") << logSizeLimit + 1 << true;
}

void TestErrorLog::sizeLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, emptied);

    {
        // Sparse, so the test costs no disk space.
        QFile log(logPath());
        QVERIFY(log.open(QIODevice::WriteOnly));
        QVERIFY(log.resize(size));
    }
    errorCode = 4;
    // Only the end of the line is compared, because the date and code name in between vary.
    outLog(QStringLiteral("f"), 1, QStringLiteral("Preconditions"), false, logPath());

    const QByteArray line = "   callfunc: f     line:1    errorDes: Preconditions\n";
    QFile log(logPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    // Over the limit, outLog empties the file before writing, so only the new line remains, well
    // under 200 bytes.
    if (emptied) {
        QVERIFY(log.size() < 200);
        const QByteArray all = log.readAll();
        QVERIFY(all.startsWith("Date: "));
        QVERIFY(all.endsWith(line));
    } else {
        // At the limit, the line goes after the existing bytes, so reading from offset size yields
        // just that line.
        QVERIFY(log.size() > size);
        QVERIFY(log.seek(size));
        const QByteArray appended = log.readAll();
        QVERIFY(appended.startsWith("Date: "));
        QVERIFY(appended.endsWith(line));
    }
}

void TestErrorLog::unsafePathDropsLine_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("symbolic link") << "link";
    QTest::newRow("dangling link") << "dangling";
    QTest::newRow("named pipe") << "fifo";
    QTest::newRow("directory") << "dir";
    QTest::newRow("missing folder") << "nofolder";
}

void TestErrorLog::unsafePathDropsLine()
{
    QFETCH(QString, kind);

    // Each row gets a fresh folder, because init's QFile::remove cannot delete a directory named
    // log.txt.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("log.txt"));
    const QString target = dir.filePath(QStringLiteral("target"));
    if (kind == QLatin1String("link")) {
        QVERIFY(fixture::writeFile(target, QByteArray("keep\n")));
        QVERIFY(QFile::link(target, path));
    } else if (kind == QLatin1String("dangling")) {
        QVERIFY(QFile::link(target, path));
    } else if (kind == QLatin1String("fifo")) {
        // With no reader, opening a FIFO for writing blocks, so the elapsed-time check below would
        // catch an outLog that opens it.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("dir")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("log.txt")));
    } else {
        // The log's folder does not exist, and outLog must not create it.
        path = dir.filePath(QStringLiteral("log/log.txt"));
    }

    errorCode = 3;
    const int ownLines = fixture::readBytes(ownLogPath()).count('\n');
    QElapsedTimer clock;
    clock.start();
    // The line is dropped here, yet the call still returns errorCode and leaves it unchanged.
    QCOMPARE(outLog(QStringLiteral("f"), 1, QStringLiteral("d"), false, path), 3);
    QVERIFY(clock.elapsed() < 1000);
    QCOMPARE(errorCode, 3);
    // Exactly one line went to the user's own log instead.
    QCOMPARE(fixture::readBytes(ownLogPath()).count('\n'), ownLines + 1);

    // The link target must keep its content, and the link must not be replaced by a file. A
    // dangling link must not be followed to create its target, and a missing folder must not be
    // made.
    if (kind == QLatin1String("link")) {
        QCOMPARE(fixture::readBytes(target), QByteArray("keep\n"));
        QVERIFY(QFileInfo(path).isSymLink());
    } else if (kind == QLatin1String("dangling")) {
        QVERIFY(!QFileInfo::exists(target));
    } else if (kind == QLatin1String("nofolder")) {
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("log"))));
    }
}

void TestErrorLog::unwritableSharedLog_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("another user's file") << "foreign";
    QTest::newRow("symbolic link") << "link";
    QTest::newRow("missing folder") << "nofolder";
}

void TestErrorLog::unwritableSharedLog()
{
    QFETCH(QString, kind);
    const bool asAnotherUser = kind == QLatin1String("foreign");
    // chown and switching user ids need root, so without it only the foreign row is skipped.
    if (asAnotherUser && ::geteuid() != 0)
        QSKIP("writing as another user needs root");

    // Open to the other user, who owns only the state folder.
    QTemporaryDir dir;
    // The owner gets full access and others only search, so user 65534 can reach state and the log
    // but cannot create files in dir.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ExeOther));
    const QString state = dir.filePath(QStringLiteral("state"));
    QVERIFY(QDir().mkpath(state));
    if (asAnotherUser)
        QCOMPARE(::chown(QFile::encodeName(state).constData(), 65534, 65534), 0);
    QString shared = dir.filePath(QStringLiteral("log.txt"));
    const QString target = dir.filePath(QStringLiteral("target"));
    if (kind == QLatin1String("foreign")) {
        QVERIFY(fixture::writeFile(shared, QByteArray("earlier\n")));
        // A file that the child, running as another user, may read but not append to.
        QVERIFY(QFile::setPermissions(shared, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadOther));
    } else if (kind == QLatin1String("link")) {
        QVERIFY(fixture::writeFile(target, QByteArray("earlier\n")));
        QVERIFY(QFile::link(target, shared));
    } else {
        shared = dir.filePath(QStringLiteral("log/log.txt"));
    }

    // The child is this same program; main sees childLogVariable and writes two lines to shared
    // instead of running tests.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childLogVariable), shared);
    environment.insert(QStringLiteral("XDG_STATE_HOME"), state);
    child.setProcessEnvironment(environment);
    const QString self = QCoreApplication::applicationFilePath();
    if (asAnotherUser)
        child.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                     QStringLiteral("--clear-groups"), self});
    else
        child.start(self, QStringList());
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitCode(), 0);

    const QString own = state + QStringLiteral("/VanduAppLauncher/log.txt");
    // Although there are two calls, the child must print exactly one stderr line naming the shared
    // log and where its lines go.
    const QStringList said = QString::fromLocal8Bit(child.readAllStandardError())
                                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.at(0).contains(shared) && said.at(0).endsWith(QStringLiteral("go to ") + own),
             qPrintable(said.at(0)));
    // Two lines plus the empty piece after the final newline make three.
    const QList<QByteArray> lines = fixture::readBytes(own).split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.at(0).startsWith("Date: ") && lines.at(0).endsWith("errorDes: first"),
             lines.at(0).constData());
    QVERIFY2(lines.at(1).contains("errorCode: 5   callfunc: f     line:2    errorDes: second"),
             lines.at(1).constData());
    // The refused file, or the link's target, keeps its earlier content.
    if (kind == QLatin1String("foreign"))
        QCOMPARE(fixture::readBytes(shared), QByteArray("earlier\n"));
    else if (kind == QLatin1String("link"))
        QCOMPARE(fixture::readBytes(target), QByteArray("earlier\n"));
}

void TestErrorLog::messageBox_data()
{
    QTest::addColumn<bool>("clickOk");
    QTest::addColumn<bool>("logWritable");

    QTest::newRow("OK clicked") << true << true;
    QTest::newRow("closed, log folder missing") << false << false;
}

void TestErrorLog::messageBox()
{
    QFETCH(bool, clickOk);
    QFETCH(bool, logWritable);

    const QString description = QStringLiteral("The application could not be started");
    // A missing folder makes the write fail, which shows the dialog still appears when nothing can
    // be logged.
    const QString path =
        logWritable ? logPath() : m_dir.filePath(QStringLiteral("missing/log.txt"));
    bool seen = false;
    QString title;
    QStringList buttons;
    bool hadIcon = false;
    // A zero-delay timer fires only once an event loop runs, which here is the one running while
    // outLog shows the dialog. outLog does not return until the lambda clicks OK or closes the
    // dialog.
    QTimer::singleShot(0, this, [&] {
        CorvelDialog *dialog = shownDialog();
        // With no dialog found, seen stays false and the check after outLog fails.
        if (!dialog)
            return;
        seen = true;
        title = dialog->windowTitle();
        // The bundle's logo is drawn beside the title.
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            if (label->isVisible() && !label->pixmap(Qt::ReturnByValue).isNull())
                hadIcon = true;
        }
        const auto pushButtons = dialog->findChildren<QPushButton *>();
        for (QPushButton *button : pushButtons)
            buttons << button->text();
        if (clickOk && !pushButtons.isEmpty())
            pushButtons.first()->click();
        else
            dialog->close();
    });

    errorCode = 7;
    // outLog returns errorCode whether the dialog was accepted or closed.
    QCOMPARE(outLog(QStringLiteral("f"), 1, description, true, path), 7);
    QVERIFY(seen);
    QCOMPARE(title, description);
    QCOMPARE(buttons, QStringList{QStringLiteral("OK")});
    QVERIFY(hadIcon);
    QVERIFY(!shownDialog());
    // The line ends the log only when its folder exists.
    QCOMPARE(fixture::readBytes(path).endsWith("errorDes: " + description.toLatin1() + "\n"),
             logWritable);
}

// When the variable is set, this runs as unwritableSharedLog's child: two outLog calls with
// errorCode 5, then exit 0 before any QApplication or test object is made.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(childLogVariable)) {
        const QString shared = qEnvironmentVariable(childLogVariable);
        errorCode = 5;
        outLog(QStringLiteral("f"), 1, QStringLiteral("first"), false, shared);
        outLog(QStringLiteral("f"), 2, QStringLiteral("second"), false, shared);
        return 0;
    }
    // A full QApplication, because messageBox shows a real dialog.
    QApplication app(argc, argv);
    TestErrorLog test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_errorlog.moc"
