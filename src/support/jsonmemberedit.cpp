// SPDX-License-Identifier: MIT
#include "jsonmemberedit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVector>

namespace JsonMemberEdit {

namespace {

// Where one member's value lies: the room after the colon up to the next
// "," or "}", and the value itself within it.
struct Member
{
    int roomStart;
    int valueStart;
    int valueEnd;
    int roomEnd;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int skipBlanks(const QByteArray &text, int at)
{
    while (at < text.size() && isBlank(text.at(at)))
        ++at;
    return at;
}

// The end of the string that starts with the quote at `at`, or -1.
int skipString(const QByteArray &text, int at)
{
    for (int i = at + 1; i < text.size(); ++i) {
        if (text.at(i) == '\\')
            ++i;
        else if (text.at(i) == '"')
            return i + 1;
    }
    return -1;
}

// The end of the value that starts at `at`, or -1.
int skipValue(const QByteArray &text, int at)
{
    if (at >= text.size())
        return -1;
    const char first = text.at(at);
    if (first == '"')
        return skipString(text, at);
    if (first == '{' || first == '[') {
        int depth = 0;
        for (int i = at; i < text.size(); ++i) {
            const char c = text.at(i);
            if (c == '"') {
                i = skipString(text, i);
                if (i < 0)
                    return -1;
                --i;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return i + 1;
            }
        }
        return -1;
    }
    int i = at;
    while (i < text.size() && !isBlank(text.at(i)) && text.at(i) != ',' && text.at(i) != '}' &&
           text.at(i) != ']')
        ++i;
    return i == at ? -1 : i;
}

// The key as the reader sees it: the text is decoded as UTF-8 (invalid
// bytes become replacement characters) before it is parsed.
QString decodedKey(const QByteArray &quoted)
{
    const QByteArray asRead = QString::fromUtf8(quoted).toUtf8();
    return QJsonDocument::fromJson('[' + asRead + ']').array().at(0).toString();
}

// The members named `key` of the top-level object, in order; empty when the
// text is no object that can be walked.
QVector<Member> membersNamed(const QByteArray &text, const QString &key)
{
    QVector<Member> found;
    int at = skipBlanks(text, 0);
    if (at >= text.size() || text.at(at) != '{')
        return {};
    at = skipBlanks(text, at + 1);
    if (at < text.size() && text.at(at) == '}')
        return {};
    for (;;) {
        if (at >= text.size() || text.at(at) != '"')
            return {};
        const int keyEnd = skipString(text, at);
        if (keyEnd < 0)
            return {};
        const bool wanted = decodedKey(text.mid(at, keyEnd - at)) == key;
        at = skipBlanks(text, keyEnd);
        if (at >= text.size() || text.at(at) != ':')
            return {};
        Member member;
        member.roomStart = at + 1;
        member.valueStart = skipBlanks(text, member.roomStart);
        member.valueEnd = skipValue(text, member.valueStart);
        if (member.valueEnd < 0)
            return {};
        member.roomEnd = skipBlanks(text, member.valueEnd);
        if (member.roomEnd >= text.size())
            return {};
        if (wanted)
            found << member;
        if (text.at(member.roomEnd) == '}')
            return found;
        if (text.at(member.roomEnd) != ',')
            return {};
        at = skipBlanks(text, member.roomEnd + 1);
    }
}

} // namespace

QByteArray replaced(const QByteArray &text, const QString &key, const QByteArray &value)
{
    const QVector<Member> members = membersNamed(text, key);
    if (members.isEmpty())
        return QByteArray();
    QByteArray edited = text;
    // From the last, so the earlier positions still hold.
    for (int i = members.size() - 1; i >= 0; --i)
        edited.replace(members[i].valueStart, members[i].valueEnd - members[i].valueStart, value);
    return edited;
}

QByteArray replacedSameLength(const QByteArray &text, const QString &key, const QByteArray &value)
{
    const QVector<Member> members = membersNamed(text, key);
    if (members.isEmpty())
        return QByteArray();
    QByteArray edited = text;
    for (int i = members.size() - 1; i >= 0; --i) {
        const Member &m = members[i];
        QByteArray before = text.mid(m.roomStart, m.valueStart - m.roomStart);
        QByteArray after = text.mid(m.valueEnd, m.roomEnd - m.valueEnd);
        int excess = value.size() - (m.valueEnd - m.valueStart);
        // Room is taken from the blanks before the value first, so a line
        // break after it stays where it is.
        const int fromBefore = qBound(0, excess, before.size());
        before.remove(0, fromBefore);
        excess -= fromBefore;
        const int fromAfter = qBound(0, excess, after.size());
        after.remove(0, fromAfter);
        excess -= fromAfter;
        if (excess > 0)
            return QByteArray();
        const QByteArray room = before + value + QByteArray(-excess, ' ') + after;
        edited.replace(m.roomStart, m.roomEnd - m.roomStart, room);
    }
    return edited;
}

} // namespace JsonMemberEdit
