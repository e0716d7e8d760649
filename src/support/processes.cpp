// SPDX-License-Identifier: MIT
#include "processes.h"

#include "commandrunner.h"

namespace publisherFunc {

namespace {

// Text files may carry a NUL byte; everything from it on is ignored.
QByteArray upToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

} // namespace

QPair<int, QString> startPopen(const QString &command, const QString &mode, int timeoutMs)
{
    // Only the reading end is ever asked for.
    if (mode != QLatin1String("r"))
        return qMakePair(-1, QString());
    const ApkLauncherSpace::CommandRunner::Result result = ApkLauncherSpace::CommandRunner::run(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, timeoutMs);
    // Decoded once the whole output is in, so a UTF-8 sequence split across
    // two reads stays whole.
    return qMakePair(result.waitStatus, QString::fromUtf8(upToNul(result.output)));
}

QString shellQuote(const QString &value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace publisherFunc

namespace ApkLauncherSpace {

QPair<int, QString> runProcess(const QString &commandLine, int timeoutMs)
{
    QStringList parts = commandLine.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    const QString program = parts.takeFirst();
    return runProcess(program, parts, timeoutMs);
}

QPair<int, QString> runProcess(const QString &program, const QStringList &arguments, int timeoutMs)
{
    const CommandRunner::Result result = CommandRunner::run(program, arguments, timeoutMs);
    // Only a normal exit has an exit code.
    if (result.waitStatus < 0 || (result.waitStatus & 0x7f) != 0)
        return {-1, QString()};
    return {result.waitStatus >> 8, QString::fromUtf8(result.output)};
}

} // namespace ApkLauncherSpace
