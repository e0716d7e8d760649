// SPDX-License-Identifier: MIT
// The one writer of the launcher's error log.
#pragma once

#include "paths.h"

#include <QString>

#include <functional>

class QDateTime;

namespace ApkLauncherSpace {

// The line outLog appends for a call at the given time with the given error
// code, newline included. Line breaks in the file name and the description
// (LF, VT, FF, CR, NEL, U+2028, U+2029) become blanks, so one call is one line.
QString logLine(const QDateTime &time, int code, const QString &file, int line,
                const QString &description);

// Shows a description to the user in a modal message box and returns once it
// is closed. The user interface installs it; until then no box is shown.
using MessageBoxReporter = std::function<void(const QString &description)>;
void setMessageBoxReporter(MessageBoxReporter reporter);

// Appends one line describing the current errorCode, optionally shows the
// description through the message-box reporter, and returns errorCode.
int outLog(const QString &file, const int &line, const QString &description, bool showBox,
           const QString &logPath = QLatin1String(Paths::logFile));

} // namespace ApkLauncherSpace
