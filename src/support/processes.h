// SPDX-License-Identifier: MIT
// Shell commands, each in a process group of its own, and shell quoting.
#pragma once

#include <QPair>
#include <QString>

#include <functional>

namespace publisherFunc {

// Runs the command through /bin/sh and reads its standard output ("r" is the
// only mode); returns the wait status (non-zero when the command cannot be
// started) and the whole output. When `cancelled` is given it is asked every
// 100 ms while the command is quiet; once it answers true the command and
// everything it started are killed and reaped, and the result is -1 with no
// output. The command's group is listed in ProcessGroups while it runs.
QPair<int, QString> startPopen(const QString &command, const QString &mode,
                               const std::function<bool()> &cancelled = {});

// Quotes a value for /bin/sh as one literal word.
QString shellQuote(const QString &value);

} // namespace publisherFunc
