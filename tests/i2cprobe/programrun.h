// SPDX-License-Identifier: MIT
#ifndef PROGRAMRUN_H
#define PROGRAMRUN_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// The outcome of one program run: its exit status when it ended by itself
// within the time given, and all it wrote.
struct ProgramRun
{
    bool finished = false; // ended by itself (not killed, not failed to start)
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program with the given environment ("NAME=value" entries) and
// collects its output; a program still running after timeoutMs is killed.
// Started with posix_spawn and ended with waitpid rather than QProcess:
// under user-mode emulation, where a cross build's tests run, QProcess finds
// the kernel's pidfd support and asks for a pidfd clone that the emulator
// refuses, so it cannot start a program.
ProgramRun runProgram(const QString &program, const QStringList &args,
                      const QStringList &environment, int timeoutMs);

#endif // PROGRAMRUN_H
