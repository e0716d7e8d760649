// SPDX-License-Identifier: MIT
// Shared by the fuzz targets: quiet Qt messages and a property check that
// ends the run the way a crash does, so libFuzzer keeps the input.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <type_traits>

namespace fuzz {

// Qt's warnings (unreadable files and the like) are expected here and would
// only slow the run down; a fatal message still ends it.
inline void quietQt()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", qPrintable(text));
            std::abort();
        }
    });
}

// Local time without daylight saving, so every written time reads back.
inline void useUtc()
{
    setenv("TZ", "UTC", 1);
    tzset();
}

inline void require(bool holds, const char *property)
{
    if (holds)
        return;
    std::fprintf(stderr, "property does not hold: %s\n", property);
    std::abort();
}

// Reads fixed-size values off the front of the input, zero once it is used up.
class Input
{
public:
    Input(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    // Big-endian, as many bytes as the type has.
    template <typename T> T take()
    {
        static_assert(std::is_unsigned<T>::value, "shifting a signed value can overflow");
        T value = 0;
        for (size_t i = 0; i < sizeof(T); ++i) {
            value = T(value << 8);
            if (m_used < m_size)
                value = T(value | T(m_data[m_used++]));
        }
        return value;
    }

    QByteArray rest() const
    {
        return QByteArray(reinterpret_cast<const char *>(m_data + m_used), int(m_size - m_used));
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_used = 0;
};

} // namespace fuzz
