// SPDX-License-Identifier: MIT
// Shell commands and programs run through CommandRunner, and shell quoting.
#pragma once

#include <QPair>
#include <QString>
#include <QStringList>

namespace publisherFunc {

// How long a shell command may run unless its caller says otherwise.
constexpr int kCommandTimeoutMs = 60000;

// Runs the command through /bin/sh and reads its standard output ("r" is the
// only mode), handling events meanwhile; returns the wait status (non-zero
// when the command cannot be started) and the output up to a NUL byte. A
// command still running after timeoutMs is killed with everything it
// started, and reaped: the result is then -1 with no output.
QPair<int, QString> startPopen(const QString &command, const QString &mode,
                               int timeoutMs = kCommandTimeoutMs);

// Quotes a value for /bin/sh as one literal word.
QString shellQuote(const QString &value);

} // namespace publisherFunc

namespace ApkLauncherSpace {

// Runs the program named by the first blank-separated part of the command
// line with the other parts as its arguments, without a shell, handling
// events meanwhile. A program that cannot start, crashes or is killed after
// timeoutMs gives exit code -1 and no output; otherwise its exit code and
// standard output.
QPair<int, QString> runProcess(const QString &commandLine, int timeoutMs);
// The same for a program and its arguments given apart.
QPair<int, QString> runProcess(const QString &program, const QStringList &arguments, int timeoutMs);

} // namespace ApkLauncherSpace
