// SPDX-License-Identifier: MIT
// The 1.0 adapter's reading of the unit's "Active:" status line: any text at
// any time, and well-formed lines at times around their activation.
#include "apklaunvandu_1_0.h"
#include "fuzzsupport.h"

#include <QDateTime>

#include <cstdlib>
#include <ctime>

namespace {

using ApkLauncherSpace::activeLineState;
using fuzz::require;

bool hasAsciiDigit(const QString &text)
{
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return true;
    }
    return false;
}

// First second of 1971 and last of 2105: times that fit the adapter's 32 bits.
constexpr quint32 earliest = 31536000u;
constexpr quint32 latest = 4291747199u;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietQt();
    fuzz::useUtc();
    return 0;
}

// Input: the current time (4 bytes), an activation time (4 bytes), its
// distance from the current time (1 byte), then the status text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input input(data, size);
    const auto now = input.take<quint32>();
    const auto activation = input.take<quint32>();
    const int distance = int(input.take<uint8_t>() % 41) - 10; // -10 .. 30 s
    const QString text = QString::fromUtf8(input.rest());

    const int state = activeLineState(text, now);
    require(state == -1 || state == 0 || state == 1, "the state is -1, 0 or 1");
    if (!hasAsciiDigit(text))
        require(state == -1, "no time, not active");

    // A line as the unit's status shows it: coming up for 10 s, then ready;
    // a time ahead of the clock counts as ready.
    const quint32 activatedAt = earliest + activation % (latest - earliest - 60);
    const QString line = QStringLiteral("     Active: active (running) since Mon %1 UTC; 3s ago\n")
                             .arg(QDateTime::fromSecsSinceEpoch(activatedAt, Qt::UTC)
                                      .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    const int expected = distance >= 0 && distance <= 10 ? 1 : 0;
    require(activeLineState(line, quint32(qint64(activatedAt) + distance)) == expected,
            "a well-formed line: coming up for 10 s, then ready");
    require(activeLineState(text + line, now) != -1, "a line with a time is active");
    return 0;
}
