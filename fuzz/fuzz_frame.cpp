// SPDX-License-Identifier: MIT
// The single-instance protocol's frames: any bytes read as a header, and
// frames read back as they were written, whole or in part.
#include "fuzzsupport.h"
#include "singleinstancelistener.h"

namespace {

using fuzz::require;
using namespace SingleInstanceProtocol;

// Every way of reading `bytes`: Incomplete without a whole header, Invalid
// for a count above the limit, else Complete exactly when the text is there.
FrameState check(const QByteArray &bytes, quint32 *size, quint64 *identity)
{
    *size = 0;
    *identity = 0;
    const FrameState state = readHeader(bytes, size, identity);
    if (bytes.size() < HeaderSize) {
        require(state == FrameState::Incomplete, "a short header is incomplete");
        return state;
    }
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
    const quint32 count = quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3];
    if (count > MaxMessageSize) {
        require(state == FrameState::Invalid, "a count above the limit is invalid");
        return state;
    }
    require(state != FrameState::Invalid, "a count within the limit is not invalid");
    require(*size == count, "the count is read big-endian");
    quint64 id = 0;
    for (int i = 4; i < HeaderSize; ++i)
        id = id << 8 | b[i];
    require(*identity == id, "the identity is read big-endian");
    require((state == FrameState::Complete) == (qint64(bytes.size()) - HeaderSize >= count),
            "complete exactly when the whole text is there");
    return state;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietQt();
    // Once per run, as it takes megabytes: the limit itself.
    quint32 count = 0;
    quint64 id = 0;
    require(check(frame(1, QString(int(MaxMessageSize), QLatin1Char('x'))), &count, &id) ==
                FrameState::Complete,
            "a text at the limit is taken");
    require(check(frame(1, QString(int(MaxMessageSize) + 1, QLatin1Char('x'))), &count, &id) ==
                FrameState::Invalid,
            "a text above the limit is refused");
    return 0;
}

// Input: any bytes, read as they come; also an identity (8 bytes) and UTF-8
// text that are framed and read back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quint32 count = 0;
    quint64 id = 0;
    check(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)), &count, &id);

    fuzz::Input input(data, size);
    const auto identity = input.take<quint64>();
    const QByteArray rest = input.rest();
    const QString text = QString::fromUtf8(rest);
    const QByteArray framed = frame(identity, text);

    require(check(framed, &count, &id) == FrameState::Complete, "a frame reads complete");
    require(id == identity, "a frame keeps its identity");
    require(count == quint32(framed.size() - HeaderSize), "a frame's count is its text's size");
    require(QString::fromUtf8(framed.constData() + HeaderSize, int(count)) == text,
            "a frame keeps its text");
    // Arriving piece by piece: a part short of the whole is incomplete (the
    // header cut anywhere, the text short by one byte).
    for (int cut = 0; cut < framed.size(); ++cut) {
        if (cut > HeaderSize)
            cut = framed.size() - 1;
        require(check(QByteArray::fromRawData(framed.constData(), cut), &count, &id) ==
                    FrameState::Incomplete,
                "part of a frame is incomplete");
    }
    // The next message's bytes behind it do not change how it reads.
    require(check(framed + rest, &count, &id) == FrameState::Complete && id == identity &&
                count == quint32(framed.size() - HeaderSize),
            "bytes behind a frame leave it as it is");
    return 0;
}
