// SPDX-License-Identifier: MIT
// The error log's line: whatever the source file name and the description
// hold, the entry is one line and keeps both as they were given.
#include "errorlog.h"
#include "fuzzsupport.h"

#include <QDateTime>
#include <QTextCodec>

#include <cstdlib>
#include <ctime>

namespace {

using fuzz::require;

// Characters that end a line for some reader of the log: LF, VT, FF, CR,
// NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR.
bool isLineBreak(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 0x0a && u <= 0x0d) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// A field as the log shows it: a line break becomes a blank.
QString flat(QString text)
{
    for (QChar &c : text) {
        if (isLineBreak(c))
            c = QLatin1Char(' ');
    }
    return text;
}

// Any date from year 1 to 9999.
constexpr qint64 firstMs = -62135596800000;
constexpr qint64 spanMs = 315537897600000;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietQt();
    fuzz::useUtc();
    return 0;
}

// Input: the error code (4 bytes), the source line (4 bytes), the time (8
// bytes), then UTF-8 text: the source file name up to the first NUL, the
// description after it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input input(data, size);
    const int code = int(input.take<quint32>());
    const int sourceLine = int(input.take<quint32>());
    const QDateTime time =
        QDateTime::fromMSecsSinceEpoch(firstMs + qint64(input.take<quint64>() % spanMs), Qt::UTC);
    const QByteArray rest = input.rest();
    const int nul = rest.indexOf('\0');
    const QString file = QString::fromUtf8(nul < 0 ? rest : rest.left(nul));
    const QString description = QString::fromUtf8(nul < 0 ? QByteArray() : rest.mid(nul + 1));

    const QString line = ApkLauncherSpace::logLine(time, code, file, sourceLine, description);
    require(line.startsWith(QLatin1String("Date: ")), "the line starts with its date");
    require(line.endsWith(QLatin1Char('\n')), "the line ends with a newline");
    for (int i = 0; i + 1 < line.size(); ++i)
        require(!isLineBreak(line.at(i)), "no line break before the end of the line");
    require(line.endsWith(QLatin1String("    errorDes: ") + flat(description) + QLatin1Char('\n')),
            "the description ends the line as given");
    require(line.contains(QLatin1String("   callfunc: ") + flat(file) +
                          QLatin1String("     line:") + QString::number(sourceLine) +
                          QLatin1String("    errorDes: ")),
            "the source file and line are there as given");

    // The bytes written, in the encodings of a UTF-8 and of a C locale.
    for (const char *encoding : {"UTF-8", "ISO-8859-1"}) {
        const QByteArray bytes = QTextCodec::codecForName(encoding)->fromUnicode(line);
        require(bytes.count('\n') == 1 && !bytes.contains('\r'), "the written bytes hold one line");
    }
    return 0;
}
