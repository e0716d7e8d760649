// SPDX-License-Identifier: MIT
// Changes the value of a top-level member of a JSON object in the file's own
// bytes, so that everything else (other values with all their digits,
// duplicate keys, layout, bytes that are no UTF-8) stays as it was.
#pragma once

#include <QByteArray>
#include <QString>

namespace JsonMemberEdit {

// The text with the value of every top-level member named `key` replaced by
// `value` (JSON text), or an empty array when the text is no object whose
// members can be found, or has no such member. Keys are compared as the
// launcher's reader decodes them (escapes, invalid bytes).
QByteArray replaced(const QByteArray &text, const QString &key, const QByteArray &value);

// The same at the text's own length: a shorter value is followed by blanks,
// a longer one takes the room of blanks around the old value. Empty when
// there is no such room.
QByteArray replacedSameLength(const QByteArray &text, const QString &key, const QByteArray &value);

} // namespace JsonMemberEdit
