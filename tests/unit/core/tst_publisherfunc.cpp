// SPDX-License-Identifier: MIT
#include "environmentsettings.h"
#include "files.h"
#include "fixture.h"
#include "processes.h"
#include "waiting.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <poll.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace publisherFunc;

namespace {

// Reads /proc/<pid>/stat and takes the first letter after the ')' that closes the command name,
// which is the process state. A zombie ('Z') counts as not alive, so a process that has exited but
// is not yet reaped already passes. Once it is reaped the file is gone, open fails and the result
// is false.
bool processAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && stat.readAll().split(')').value(1).trimmed()[0] != 'Z';
}

// CPU time (user and system) the calling thread has used so far.
qint64 threadCpuMicroseconds()
{
    // RUSAGE_THREAD counts only the calling thread, so work done by other threads in the test
    // process does not enter the measurement.
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    // Seconds and microseconds of user and system time are summed separately. For example, 1 s
    // user + 0 s system plus 250000 us + 0 us gives 1250000.
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 +
           usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

} // namespace

// Each slot with a _data twin runs once per row added there. Slots that need their own files
// create a local QTemporaryDir; the others share m_dir.
class TestPublisherFunc : public QObject
{
    Q_OBJECT
private slots:
    void startPopenResult_data();
    void startPopenResult();
    void startPopenWithoutPipe();
    void startPopenTimedOut();
    void shellQuoteKeepsWord_data();
    void shellQuoteKeepsWord();

    void pauseZeroReturnsAtOnce();
    void pauseSleepsAndHandlesEvents();
    void pauseOnPlainThread();

    void readFileText_data();
    void readFileText();
    void jsonLookups_data();
    void jsonLookups();
    void createFileModes();
    void replaceFileKeepsPermissions();
    void replaceFileWholeWhenKilled_data();
    void replaceFileWholeWhenKilled();
    void nonRegularFiles_data();
    void nonRegularFiles();
    void dirFileNames();
    void createDirAndImagePixel();

private:
    // Lives as long as the test object. The readFileText, jsonLookups and createFileModes rows
    // overwrite the same file names in it, one row after another.
    QTemporaryDir m_dir;
};

void TestPublisherFunc::startPopenResult_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");

    // The expected status is the raw wait status, not the exit code. A shell exit code n sits in
    // the high byte (exit 1 gives 256, exit 3 gives 768), while a terminating signal sits in the
    // low bits (SIGKILL gives 9).
    QTest::newRow("silent success") << "true" << 0 << "";
    QTest::newRow("exit 1") << "exit 1" << 256 << "";
    QTest::newRow("exit 3 with output") << "echo READY; exit 3" << 3 * 256 << "READY\n";
    // $$ is the shell's own pid, so the shell kills itself after echoing. The row checks that
    // output written before the kill is still returned.
    QTest::newRow("killed by a signal") << "echo gone; kill -9 $$" << 9 << "gone\n";
    QTest::newRow("lines kept") << "printf 'a\\n\\nb'" << 0 << "a\n\nb";
    QTest::newRow("stderr not collected") << "echo err >&2; echo out" << 0 << "out\n";
    // The output is longer than a single read, so the result must join several reads in order.
    QTest::newRow("line of 3000 bytes") << "head -c 3000 /dev/zero | tr '\\0' x; echo" << 0
                                        << QString(3000, QLatin1Char('x')) + QLatin1Char('\n');
    // The two bytes of the accented letter straddle the 1023-byte read.
    QTest::newRow("UTF-8 across reads")
        << "head -c 1022 /dev/zero | tr '\\0' x; printf '\\303\\251\\n'" << 0
        << QString(1022, QLatin1Char('x')) + QStringLiteral("\u00e9\n");
}

void TestPublisherFunc::startPopenResult()
{
    QFETCH(QString, command);
    QFETCH(int, status);
    QFETCH(QString, output);

    // Mode "r" means the command's stdout is read into the returned pair of status and text.
    const QPair<int, QString> result = startPopen(command, QStringLiteral("r"));
    QCOMPARE(result.first, status);
    QCOMPARE(result.second, output);
}

void TestPublisherFunc::startPopenTimedOut()
{
    // A command past its time is ended with everything it started, and reaped.
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    QElapsedTimer clock;
    clock.start();
    // The shell starts a 30-second sleep in the background, records its pid in pidFile, echoes and
    // then waits. The 300 ms limit stops all of it well before the sleep ends.
    const QPair<int, QString> result = startPopen(
        QStringLiteral("sleep 30 & echo $! > %1; echo started; wait").arg(shellQuote(pidFile)),
        QStringLiteral("r"), 300);
    // On a timeout the status is -1 and the text is empty, even though "started" had already been
    // written.
    QCOMPARE(result.first, -1);
    QCOMPARE(result.second, QString());
    // A 1000 ms bound against a 30 s sleep shows the call returns soon after its 300 ms limit
    // instead of waiting for the command.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    const qint64 background = fixture::readBytes(pidFile).trimmed().toLongLong();
    QVERIFY(background > 0);
    // The background sleep must end too, not only the shell. Its end is polled for up to 2000 ms
    // because the kill and the reaping happen asynchronously.
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(background), 2000);

    // Within its time, the command runs to its end.
    QCOMPARE(startPopen(QStringLiteral("sleep 0.3; echo done"), QStringLiteral("r"), 5000),
             qMakePair(0, QStringLiteral("done\n")));
}

void TestPublisherFunc::startPopenWithoutPipe()
{
    // Only reading is offered: no pipe, so the command must count as failed.
    const QPair<int, QString> result = startPopen(QStringLiteral("true"), QStringLiteral("x"));
    // Only a non-zero status is required; its exact value is not fixed.
    QVERIFY(result.first != 0);
    QVERIFY(result.second.isEmpty());
}

void TestPublisherFunc::shellQuoteKeepsWord_data()
{
    QTest::addColumn<QString>("value");

    // Each row is a value that must come back as exactly one shell word, with blanks, quotes,
    // substitutions, globs and separators left unexpanded.
    QTest::newRow("plain") << "/etc/systemd/system/zazuved-daemon.service";
    QTest::newRow("blank") << "/tmp/a b";
    QTest::newRow("single quote") << "it's";
    QTest::newRow("quotes only") << "''";
    QTest::newRow("expansions") << "$(touch x) `id` $HOME *; | &";
    QTest::newRow("empty") << "";
}

void TestPublisherFunc::shellQuoteKeepsWord()
{
    QFETCH(QString, value);

    // printf '%s|' follows each argument with '|'. If "/tmp/a b" were split into two words, the
    // output would be "/tmp/a|b|" instead of "/tmp/a b|".
    const QPair<int, QString> result =
        startPopen(QStringLiteral("printf '%s|' ") + shellQuote(value), QStringLiteral("r"));
    QCOMPARE(result.first, 0);
    QCOMPARE(result.second, value + QLatin1Char('|'));
}

void TestPublisherFunc::pauseZeroReturnsAtOnce()
{
    bool handled = false;
    // The call is queued before pause(0), so it is waiting in the event queue when pause runs.
    QMetaObject::invokeMethod(
        this, [&handled] { handled = true; }, Qt::QueuedConnection);
    QElapsedTimer clock;
    clock.start();
    pause(0);
    QVERIFY(clock.elapsed() < 50);
    // pause(0) returned without handling the queued call. QTRY_VERIFY then spins the event loop
    // until the call runs.
    QVERIFY(!handled);
    QTRY_VERIFY(handled);
}

void TestPublisherFunc::pauseSleepsAndHandlesEvents()
{
    QElapsedTimer clock;
    qint64 singleShotAt = -1;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(100);
    // At a 100 ms interval about 20 ticks fit into the two-second pause. The check below asks for
    // at least 10, leaving room for delays on a loaded machine.
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });

    clock.start();
    QTimer::singleShot(500, this, [&] { singleShotAt = clock.elapsed(); });
    ticker.start();
    const qint64 cpuBefore = threadCpuMicroseconds();
    // Thread CPU time is measured around the call, so a busy-waiting loop would fail the CPU check
    // even if the timing checks passed.
    pause(2000);
    const qint64 cpuUsed = threadCpuMicroseconds() - cpuBefore;
    const qint64 elapsed = clock.elapsed();
    ticker.stop();

    // The pause may overshoot by at most 800 ms and must never return early.
    QVERIFY2(elapsed >= 2000 && elapsed < 2800, qPrintable(QString::number(elapsed)));
    // The 500 ms single shot must fire within 700 ms of its due time, which shows timers are
    // serviced during the pause and not only after it.
    QVERIFY2(singleShotAt >= 500 && singleShotAt < 1200, qPrintable(QString::number(singleShotAt)));
    // Events keep being handled throughout the wait, not only at its end.
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    // Under 5 % of a core over two seconds.
    qInfo("pause(2000): %lld ms elapsed, %lld us CPU, %d ticks", elapsed, cpuUsed, ticks);
    QVERIFY2(cpuUsed < 100000, qPrintable(QString::number(cpuUsed)));
}

void TestPublisherFunc::pauseOnPlainThread()
{
    // A thread not started by QThread and without an event loop of its own,
    // as the launcher's worker threads are.
    std::atomic<QObject *> receiver{nullptr};
    std::atomic<bool> done{false};
    std::atomic<qint64> handledAt{-1};
    // elapsed and cpuUsed are plain values. They are written by the worker and read only after
    // join(), which orders the accesses.
    qint64 elapsed = 0;
    qint64 cpuUsed = 0;
    QElapsedTimer clock;
    clock.start();

    std::thread worker([&] {
        // Created on the worker, so the object has affinity to that thread. A queued call to it
        // can only run on the worker, inside pause().
        QObject local;
        receiver = &local;
        const qint64 cpuBefore = threadCpuMicroseconds();
        const qint64 start = clock.elapsed();
        pause(1000);
        elapsed = clock.elapsed() - start;
        cpuUsed = threadCpuMicroseconds() - cpuBefore;
        // Cleared before local is destroyed at the end of the lambda.
        receiver = nullptr;
        done = true;
    });

    QTRY_VERIFY(receiver.load() != nullptr);
    // Gives the worker time to enter pause(1000) before the call is posted, so the call arrives
    // while the worker is waiting.
    QTest::qWait(200);
    const qint64 postedAt = clock.elapsed();
    QMetaObject::invokeMethod(
        receiver.load(), [&] { handledAt = clock.elapsed(); }, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
    worker.join();

    QVERIFY2(elapsed >= 1000 && elapsed < 1800, qPrintable(QString::number(elapsed)));
    // The posted call wakes the sleeping thread at once, long before the
    // deadline.
    QVERIFY(handledAt >= postedAt);
    // 400 ms after posting, against about 800 ms left until the deadline, shows the call woke the
    // wait rather than being handled when it ended.
    QVERIFY2(handledAt - postedAt < 400, qPrintable(QString::number(handledAt - postedAt)));
    // 50000 us is 0.05 s of CPU over a one-second pause.
    QVERIFY2(cpuUsed < 50000, qPrintable(QString::number(cpuUsed)));
}

void TestPublisherFunc::readFileText_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");

    QTest::newRow("missing") << fixture::missing() << "";
    // An empty file and a missing file both read as empty text.
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("line ends kept") << QByteArray("a\r\nb\n") << "a\r\nb\n";
    QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9 \xe4\xbe\x8b")
                           << QStringLiteral("caf\u00e9 \u4f8b");
    // The file holds five bytes, but the text ends at the NUL, giving "ab".
    QTest::newRow("stops at NUL") << QByteArray("ab\0cd", 5) << "ab";
}

void TestPublisherFunc::readFileText()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, text);

    // The same file is rewritten for each row.
    const QString path = m_dir.filePath(QStringLiteral("read.txt"));
    QVERIFY(fixture::writeFile(path, content));
    QCOMPARE(readFile(path), text);
}

void TestPublisherFunc::jsonLookups_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    // anyValue is the expected result of readJsonObject, true whenever the key exists at the top
    // level. objectValue is the expected result of readJsonOObject, true only when the key's value
    // is itself an object. For example, "n" (null) gives true and false.
    QTest::addColumn<bool>("anyValue");
    QTest::addColumn<bool>("objectValue");

    const QByteArray object = R"({"s": "text", "o": {"k": "v"}, "n": null, "a": [1]})";
    QTest::newRow("missing file") << fixture::missing() << "o" << false << false;
    QTest::newRow("empty file") << QByteArray() << "o" << false << false;
    QTest::newRow("not JSON") << QByteArray("{\"o\": {}") << "o" << false << false;
    // A top-level array parses, but its objects are not searched, so both lookups fail.
    QTest::newRow("top-level array") << QByteArray(R"([{"o": {}}])") << "o" << false << false;
    QTest::newRow("string value") << object << "s" << true << false;
    QTest::newRow("object value") << object << "o" << true << true;
    QTest::newRow("null value") << object << "n" << true << false;
    QTest::newRow("array value") << object << "a" << true << false;
    QTest::newRow("absent key") << object << "x" << false << false;
    QTest::newRow("key case differs") << object << "O" << false << false;
    // Decoded as text first: an invalid byte becomes a replacement character.
    QTest::newRow("invalid UTF-8 byte")
        << QByteArray("{\"o\": {\"k\": \"v\xff\"}}") << "o" << true << true;
}

void TestPublisherFunc::jsonLookups()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(bool, anyValue);
    QFETCH(bool, objectValue);

    const QString path = m_dir.filePath(QStringLiteral("lookup.json"));
    QVERIFY(fixture::writeFile(path, content));
    const QJsonDocument document = readJson(path);
    // The document is null exactly when it is neither an object nor an array. The array row
    // therefore yields a non-null document whose lookups still fail.
    QCOMPARE(document.isNull(), !document.isObject() && !document.isArray());

    // Marker preset into out before each call. When a lookup fails, out must still equal it, which
    // proves a failure leaves out unwritten.
    const QJsonObject untouched{{QStringLiteral("marker"), 1}};
    const auto check = [&](bool result, bool expected, const QJsonObject &out) {
        QCOMPARE(result, expected);
        // The whole top-level object is handed out, or nothing at all.
        QCOMPARE(out, expected ? document.object() : untouched);
    };
    QJsonObject out = untouched;
    check(readJsonObject(path, key, &out), anyValue, out);
    out = untouched;
    check(readJsonOObject(path, key, &out), objectValue, out);
    out = untouched;
    check(readJsonObject(document, key, &out), anyValue, out);
    out = untouched;
    check(readJsonOObject(document, key, &out), objectValue, out);
    // A null out pointer is accepted, and only the boolean answer is returned.
    QCOMPARE(readJsonObject(path, key, nullptr), anyValue);
    QCOMPARE(readJsonOObject(path, key, nullptr), objectValue);
}

void TestPublisherFunc::createFileModes()
{
    // Switches the process to a Latin-1 locale for the test's duration, so é is written as the
    // single byte 0xE9.
    fixture::Latin1Locale latin1;
    const QString path = m_dir.filePath(QStringLiteral("created.txt"));
    QFile::remove(path);

    // Append creates the missing file on the first call and adds to it on the second.
    QVERIFY(createFile(path, QStringLiteral("one\n"), QIODevice::Append));
    QVERIFY(createFile(path, QStringLiteral("caf\u00e9\n"), QIODevice::Append));
    // Written in the locale's 8-bit encoding.
    QCOMPARE(fixture::readBytes(path), QByteArray("one\ncaf\xe9\n"));
    // WriteOnly truncates, so only "new" remains.
    QVERIFY(createFile(path, QStringLiteral("new"), QIODevice::WriteOnly));
    QCOMPARE(fixture::readBytes(path), QByteArray("new"));
    // A missing parent folder makes createFile fail; it does not create the folders.
    QVERIFY(!createFile(m_dir.filePath(QStringLiteral("no/such/file")), QStringLiteral("x"),
                        QIODevice::Append));
}

void TestPublisherFunc::replaceFileKeepsPermissions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    // The old content (4096 bytes) is longer than the new, so the byte comparison also shows that
    // no tail of the old content remains.
    QVERIFY(fixture::writeFile(path, QByteArray(4096, 'o')));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);

    QVERIFY(replaceFile(path, QByteArray("{\"a\": \"\xc3\xa9\"}\n")));
    QCOMPARE(fixture::readBytes(path), QByteArray("{\"a\": \"\xc3\xa9\"}\n"));
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    // Mode 0640 set before the replace survives it.
    QCOMPARE(int(info.st_mode & 07777), 0640);
    // No temporary file stays behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("settings.json")});

    // A missing parent folder makes the replace fail.
    QVERIFY(!replaceFile(dir.filePath(QStringLiteral("no/such/file")), QByteArray("x")));
}

void TestPublisherFunc::replaceFileWholeWhenKilled_data()
{
    QTest::addColumn<bool>("folderTakesTemporaryFile");
    QTest::addColumn<int>("entries");
    // Under one page, and well over it.
    QTest::newRow("temporary file renamed over it, small") << true << 20;
    QTest::newRow("temporary file renamed over it, large") << true << 400;
    QTest::newRow("rewritten in place, small") << false << 20;
    QTest::newRow("rewritten in place, large") << false << 400;
}

void TestPublisherFunc::replaceFileWholeWhenKilled()
{
    QFETCH(bool, folderTakesTemporaryFile);
    QFETCH(int, entries);

    // The notice flag is set and cleared over and over by a process killed
    // at random moments: after every kill the file holds one state whole.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("android_app.json"));
    // The entry count sets the file size: 20 entries stay under a page and 400 go well over it.
    QJsonObject list;
    for (int i = 0; i < entries; ++i)
        list.insert(QStringLiteral("com.example.app%1").arg(i),
                    QJsonObject{{QStringLiteral("Vandu_2_0"), QStringLiteral("start %1").arg(i)}});
    QJsonObject set{{QStringLiteral("PromptBox"), QStringLiteral("True")},
                    {QStringLiteral("AppList"), list}};
    // The two states differ only in PromptBox, so any mix of them parses as neither.
    QJsonObject cleared = set;
    cleared.insert(QStringLiteral("PromptBox"), QStringLiteral("False"));
    QVERIFY(fixture::writeFile(path, QJsonDocument(set).toJson()));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0664), 0);

    // The usual layout of the shared settings: a folder the writer may not
    // add to, holding a file it may write. Root may add anywhere, so the
    // writer is then another user.
    const bool asOtherUser = !folderTakesTemporaryFile && ::geteuid() == 0;
    const uid_t writer = asOtherUser ? 65534 : ::geteuid();
    if (asOtherUser) {
        QCOMPARE(::chown(QFile::encodeName(path).constData(), writer, writer), 0);
        // The folder stays owned by root with r-x for others, so the writer, owning only the file,
        // cannot create a temporary file beside it.
        QVERIFY(QFile::setPermissions(
            dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ReadOther | QFileDevice::ExeOther));
    } else if (!folderTakesTemporaryFile) {
        // Owner read and search only: even this user cannot add a file to the folder, while the
        // 0664 file itself stays writable.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }

    // A fixed seed repeats the same counts and delays on every run.
    std::mt19937 random(20261212);
    int kills = 0;
    int clearedSeen = 0;
    for (int round = 0; round < 100; ++round) {
        // The writer says after each change that it is done, so the kill can
        // be aimed after one to four whole changes, however slow the build:
        // the file then holds either state, or is caught in the next change.
        int progress[2];
        // The child writes one byte to this pipe after each finished change, and the parent counts
        // the bytes.
        QCOMPARE(::pipe(progress), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(progress[0]);
            // Group first, because after setuid the process could no longer change its group. Exit
            // code 3 marks a failed switch.
            if (asOtherUser && (::setgid(writer) != 0 || ::setuid(writer) != 0))
                ::_exit(3);
            for (int i = 1;; ++i) {
                // The flag alternates: i = 1 clears it, i = 2 sets it, and so on.
                ApkLauncherSpace::setPromptBox(i % 2 == 0, path);
                if (::write(progress[1], "x", 1) != 1)
                    ::_exit(4);
            }
        }
        ::close(progress[1]);
        // Between 1 and 4 whole changes are awaited before the kill.
        const int changes = 1 + int(random() % 4);
        for (int done = 0; done < changes;) {
            pollfd readable{progress[0], POLLIN, 0};
            // Waits up to 10 s per change. A writer that stalls fails the test instead of hanging
            // it.
            QVERIFY2(::poll(&readable, 1, 10000) == 1, "the writer made no progress");
            char byte;
            QCOMPARE(::read(progress[0], &byte, 1), ssize_t(1));
            ++done;
        }
        // A further random delay of 0 to 4999 us places the kill anywhere inside the following
        // change.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 5000));
        ::kill(child, SIGKILL);
        ::close(progress[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // Counted only when SIGKILL ended the child. The later check for 100 shows the writer
        // never left through its own exit codes.
        kills += WIFSIGNALED(status) ? 1 : 0;
        const QByteArray content = fixture::readBytes(path);
        // Torn or partial content fails to parse, which yields an empty object that matches
        // neither state.
        const QJsonObject now = QJsonDocument::fromJson(content).object();
        QVERIFY2(now == set || now == cleared,
                 qPrintable(QStringLiteral("round %1: %2 bytes").arg(round).arg(content.size())));
        clearedSeen += now == cleared ? 1 : 0;
    }
    QCOMPARE(kills, 100);
    // The writer did change the file, both ways.
    qInfo("%d of 100 kills found the flag cleared", clearedSeen);
    QVERIFY2(clearedSeen > 0 && clearedSeen < 100, qPrintable(QString::number(clearedSeen)));
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    // Mode and owner must survive all the rewrites, including those done through a temporary file.
    QCOMPARE(int(info.st_mode & 07777), 0664);
    QCOMPARE(info.st_uid, writer);
    if (!folderTakesTemporaryFile) {
        // A content over a page long and of another length cannot be written
        // in place at once: it is refused, and the file stays as it was.
        const QByteArray before = fixture::readBytes(path);
        // Runs the refused write as the same writer. The child's exit code carries the result: 0
        // if replaceFile refused, 1 if it accepted.
        const pid_t child = ::fork();
        if (child == 0) {
            if (asOtherUser && (::setgid(writer) != 0 || ::setuid(writer) != 0))
                ::_exit(3);
            ::_exit(replaceFile(path, QByteArray(5000, ' ') + "{}") ? 1 : 0);
        }
        int status = -1;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // Exit status 0 means replaceFile returned false.
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(fixture::readBytes(path), before);
    }

    // Temporary files of killed rewrites go with a later rewrite, once old;
    // files an administrator keeps beside it stay, however old.
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // leftover and young follow the ".<name>.<six characters>.tmp" pattern; the kept names do not.
    // Only leftover is both of that pattern and old.
    const QString leftover = dir.filePath(QStringLiteral(".android_app.json.Ab3dE9.tmp"));
    const QString young = dir.filePath(QStringLiteral(".android_app.json.Zz9yX8.tmp"));
    const QStringList kept{path + QStringLiteral(".backup"), path + QStringLiteral(".202612"),
                           path + QStringLiteral(".Ab3dE9")};
    for (const QString &file : kept + QStringList{leftover, young}) {
        QVERIFY(fixture::writeFile(file, QByteArray("{")));
        if (file == young)
            continue;
        QFile old(file);
        QVERIFY(old.open(QIODevice::ReadWrite));
        // Backdated by two days. young keeps its fresh time.
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addSecs(-2 * 24 * 3600),
                                QFileDevice::FileModificationTime));
    }
    if (asOtherUser)
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 0, 0), 0);
    // The rewrite must remove leftover and keep young and every kept file.
    QVERIFY(replaceFile(path, QJsonDocument(cleared).toJson()));
    QVERIFY(!QFile::exists(leftover));
    QVERIFY(QFile::exists(young));
    for (const QString &file : kept)
        QVERIFY2(QFile::exists(file), qPrintable(file));
}

void TestPublisherFunc::nonRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << QStringLiteral("fifo");
    QTest::newRow("folder") << QStringLiteral("folder");
}

void TestPublisherFunc::nonRegularFiles()
{
    QFETCH(QString, kind);

    // Neither read nor written, and nobody waits on it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    // A FIFO opened for reading would block until a writer appears. The 1000 ms bound below shows
    // none of the calls opens it that way.
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QDir().mkpath(path));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(readFile(path), QString());
    QVERIFY(readJson(path).isNull());
    QVERIFY(!readJsonObject(path, QStringLiteral("PromptBox"), nullptr));
    QVERIFY(!createFile(path, QStringLiteral("x"), QIODevice::Append));
    QVERIFY(!createFile(path, QStringLiteral("x"), QIODevice::WriteOnly));
    QVERIFY(!replaceFile(path, QByteArray("{}")));
    QVERIFY(clock.elapsed() < 1000);
    // The path still exists as the same kind of entry, so neither call replaced it.
    QCOMPARE(QFileInfo(path).isDir(), kind == QLatin1String("folder"));
}

void TestPublisherFunc::dirFileNames()
{
    QTemporaryDir dir;
    for (const char *name : {"c.apk", "B.apk", "a.apk", "notes.txt"})
        QVERIFY(fixture::writeFile(dir.filePath(QLatin1String(name)), QByteArray("x")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("d.apk")));

    // Only regular files matching *.apk are listed. The order is case-insensitive (a, B, c),
    // notes.txt is filtered out, and the folder d.apk is left out.
    QCOMPARE(getDirFileNames(dir.path(), QDir::Files, {QStringLiteral("*.apk")}),
             (QStringList{"a.apk", "B.apk", "c.apk"}));
    // With QDir::Dirs added, the folder d.apk joins the list in sorted order.
    QCOMPARE(getDirFileNames(dir.path(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                             {QStringLiteral("*.apk")}),
             (QStringList{"a.apk", "B.apk", "c.apk", "d.apk"}));
    // A missing folder gives an empty list.
    QVERIFY(getDirFileNames(dir.filePath(QStringLiteral("missing")), QDir::Files, {}).isEmpty());
}

void TestPublisherFunc::createDirAndImagePixel()
{
    QTemporaryDir dir;
    const QString nested = dir.filePath(QStringLiteral("a/b/c"));
    // Creates all missing parent folders.
    QVERIFY(createDir(nested));
    QVERIFY(QFileInfo(nested).isDir());
    // A second call on an existing folder still succeeds.
    QVERIFY(createDir(nested));

    const QString image = dir.filePath(QStringLiteral("icon.png"));
    QImage picture(37, 12, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(image));
    // The size is reported as "<width>x<height>", and an unreadable file gives "0x0".
    QCOMPARE(getImagePixel(image), QStringLiteral("37x12"));
    QCOMPARE(getImagePixel(dir.filePath(QStringLiteral("none.png"))), QStringLiteral("0x0"));
}

QTEST_MAIN(TestPublisherFunc)
#include "tst_publisherfunc.moc"
