// SPDX-License-Identifier: MIT
#include "launchservice.h"

#include "journal.h"
#include "knobs.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QProcess>
#include <QTimer>

#include <unistd.h>

LaunchService::LaunchService(const Journal &journal, const Knobs &knobs, QObject *parent)
    : QObject(parent)
    , journal_(journal)
    , knobs_(knobs)
{
}

void LaunchService::countCall()
{
    // Counts every call of any method, and is published before the exit check so a test sees the
    // count of the call that ended the service.
    ++calls_;
    knobs_.setState(QStringLiteral("service_calls"), QString::number(calls_));
    const int exitAfter = knobs_.getInt(QStringLiteral("SERVICE_EXIT_AFTER"), 0);
    // Unset or 0 never exits; with 3, the third call exits without replying.
    if (exitAfter > 0 && calls_ >= exitAfter) {
        journal_.append({QStringLiteral("exit"), QStringLiteral("without reply")});
        // Vanish mid-request, as a crashing service would: no reply, no clean-up.
        ::_exit(3);
    }
}

void LaunchService::replyLater(QDBusConnection bus, const QDBusMessage &reply)
{
    const int delay = knobs_.getInt(QStringLiteral("SERVICE_DELAY_MS"), 0);
    // The delay is read afresh for each reply and clamped at 0; bus and reply are captured by
    // value, so they outlive the call that made them.
    QTimer::singleShot(qMax(0, delay), this, [bus, reply]() mutable { bus.send(reply); });
}

QString LaunchService::startCmd(const QString &command, int pid)
{
    journal_.append({QStringLiteral("startCmd"), command, QString::number(pid)});
    countCall();
    // QtDBus then discards the returned empty string; message() and connection() are copied now
    // because the reply is built later, in a slot.
    setDelayedReply(true);
    const QDBusMessage request = message();
    const QDBusConnection bus = connection();
    // The command runs asynchronously so that a hanging command does not block
    // the other callers of the service.
    auto *process = new QProcess(this);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // Standard input reads from the null device, so a command reading input ends at once instead
    // of waiting; only standard output becomes the reply.
    process->setStandardInputFile(QProcess::nullDevice());
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, process, request, bus](int, QProcess::ExitStatus) {
                const QString output = QString::fromUtf8(process->readAllStandardOutput());
                journal_.append({QStringLiteral("reply"), output});
                // The exit code and status are ignored: a failing command replies with whatever it
                // printed.
                replyLater(bus, request.createReply(output));
                process->deleteLater();
            });
    connect(process, &QProcess::errorOccurred, this,
            [this, process, request, bus](QProcess::ProcessError e) {
                // Any other error, such as a crash, also ends in finished, which sends the reply,
                // so replying here too would answer twice.
                if (e != QProcess::FailedToStart)
                    return;
                journal_.append({QStringLiteral("reply"), QString()});
                replyLater(bus, request.createReply(QString()));
                process->deleteLater();
            });
    process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    return QString();
}

void LaunchService::removeApk(const QString &package, int pid)
{
    journal_.append({QStringLiteral("removeApk"), package, QString::number(pid)});
    countCall();
    setDelayedReply(true);
    // Rejects empty, ".", ".." and any name with a slash, so the path stays one folder below
    // /opt/apps.
    const bool safeName = !package.isEmpty() && !package.contains(QLatin1Char('/')) &&
                          package != QLatin1String(".") && package != QLatin1String("..");
    if (safeName) {
        QDir files(QStringLiteral("/opt/apps/%1/files").arg(package));
        const QStringList apks =
            files.entryList({QStringLiteral("*.apk")}, QDir::Files | QDir::Hidden | QDir::System);
        // Hidden files count too; a file that cannot be removed is skipped.
        for (const QString &name : apks)
            files.remove(name);
    }
    // The reply is the same whether the name was refused or files were removed.
    replyLater(connection(), message().createReply());
}

void LaunchService::quit()
{
    journal_.append({QStringLiteral("quit")});
    countCall();
    setDelayedReply(true);
    // quit only journals, counts and replies; the service keeps running.
    replyLater(connection(), message().createReply());
}
