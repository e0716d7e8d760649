// SPDX-License-Identifier: MIT
#include "environmentsettings.h"
#include "fixture.h"
#include "updatenotice.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class TestUpdateNotice : public QObject
{
    Q_OBJECT
private slots:
    void oncePerUserWhileTheFileStaysRoots();
    void writableFileIsCleared();
};

namespace {

const QByteArray marked = "{\n    \"PromptBox\": \"True\",\n    \"n\": 9007199254740993\n}\n";

// One marked start of a user who cannot rewrite the file: whether the notice
// was due, after which the start settles it as the launcher does.
bool markedStartAs(uid_t user, const QString &settings, const QString &stateFolder)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(user) != 0 || ::setuid(user) != 0)
            ::_exit(3);
        const bool due = UpdateNotice::isDue(settings, stateFolder);
        ::_exit(UpdateNotice::settle(settings, stateFolder).isEmpty() ? (due ? 1 : 0) : 4);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
        qFatal("the marked start as user %u failed: status %d", unsigned(user), status);
    return WEXITSTATUS(status) == 1;
}

} // namespace

void TestUpdateNotice::oncePerUserWhileTheFileStaysRoots()
{
    if (::geteuid() != 0)
        QSKIP("needs root to start as two other users");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const QString settings = dir.filePath(QStringLiteral("android_app.json"));
    QVERIFY(fixture::writeFile(settings, marked));
    QVERIFY(::chmod(QFile::encodeName(settings).constData(), 0644) == 0);
    // Each user's home, where the state folder is made on first use.
    const uid_t users[] = {65534, 65533};
    QStringList states;
    for (const uid_t user : users) {
        const QString home = dir.filePath(QStringLiteral("home%1").arg(user));
        QVERIFY(QDir().mkpath(home));
        QVERIFY(::chown(QFile::encodeName(home).constData(), user, user) == 0);
        states << home + QStringLiteral("/.local/state/VanduAppLauncher");
    }

    QVERIFY(markedStartAs(users[0], settings, states[0]));
    QVERIFY(!markedStartAs(users[0], settings, states[0]));
    QVERIFY(markedStartAs(users[1], settings, states[1]));
    QVERIFY(!markedStartAs(users[1], settings, states[1]));
    // Never written by a user who cannot write it.
    QCOMPARE(fixture::readBytes(settings), marked);
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(states[0]).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 07777), 0700);
    QCOMPARE(info.st_uid, users[0]);

    // An upgrade writes the file anew, even with the same text: due again.
    QTest::qWait(20);
    QVERIFY(fixture::writeFile(settings, marked));
    QVERIFY(markedStartAs(users[0], settings, states[0]));
    QVERIFY(!markedStartAs(users[0], settings, states[0]));
    QVERIFY(markedStartAs(users[1], settings, states[1]));
}

void TestUpdateNotice::writableFileIsCleared()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString settings = dir.filePath(QStringLiteral("android_app.json"));
    const QString state = dir.filePath(QStringLiteral("state"));
    QVERIFY(fixture::writeFile(settings, marked));
    QVERIFY(UpdateNotice::isDue(settings, state));
    QCOMPARE(UpdateNotice::settle(settings, state), QString());
    QVERIFY(!UpdateNotice::isDue(settings, state));
    QVERIFY(!ApkLauncherSpace::promptBox(settings));
    // The flag lives in the file; nothing is kept per user.
    QVERIFY(!QFileInfo::exists(state + QStringLiteral("/update-notice-shown")));
    QCOMPARE(fixture::readBytes(settings),
             QByteArray("{\n    \"PromptBox\": \"False\",\n    \"n\": 9007199254740993\n}\n"));
}

QTEST_GUILESS_MAIN(TestUpdateNotice)
#include "tst_updatenotice.moc"
