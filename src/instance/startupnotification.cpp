// SPDX-License-Identifier: MIT
#include "startupnotification.h"

#include "displayplatform.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace StartupNotification {

namespace {

// A message travels in client messages of 20 bytes each, the first of one
// type and the rest of another, ended by a NUL byte.
constexpr int ChunkSize = 20;

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

xcb_screen_t *screenOf(xcb_connection_t *connection, int number)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < number && it.rem > 0; ++i)
        xcb_screen_next(&it);
    return it.rem > 0 ? it.data : nullptr;
}

} // namespace

QByteArray startupId()
{
    return qgetenv("DESKTOP_STARTUP_ID");
}

QByteArray removeMessage(const QByteArray &id)
{
    // The protocol's messages are UTF-8 text: an identity that is not is no
    // sequence any desktop started.
    if (QString::fromUtf8(id).toUtf8() != id)
        return QByteArray();
    // A value with blanks, line breaks, quotes or backslashes is quoted, the
    // last two escaped.
    QByteArray value = id;
    const bool quoted = std::any_of(value.cbegin(), value.cend(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '"' || c == '\\';
    });
    if (quoted) {
        value.replace('\\', "\\\\");
        value.replace('"', "\\\"");
        value.prepend('"').append('"');
    }
    return QByteArrayLiteral("remove: ID=").append(value);
}

bool endSequence(const QByteArray &id)
{
    QByteArray message = removeMessage(id);
    if (id.isEmpty() || message.isEmpty() || !DisplayPlatform::isX11())
        return false;
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    xcb_screen_t *screen =
        xcb_connection_has_error(connection) ? nullptr : screenOf(connection, screenNumber);
    if (!screen) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");

    // The messages name a window of the sender's own.
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t overrideRedirect = 1;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, -100, -100, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                      &overrideRedirect);

    message.append('\0');
    for (int offset = 0; offset < message.size(); offset += ChunkSize) {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = window;
        event.type = offset == 0 ? begin : more;
        std::memcpy(event.data.data8, message.constData() + offset,
                    size_t(qMin(ChunkSize, message.size() - offset)));
        xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char *>(&event));
    }
    xcb_destroy_window(connection, window);
    // A round trip: the server has handled the messages before the connection goes.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
    return true;
}

} // namespace StartupNotification
