// SPDX-License-Identifier: MIT
// Desktop startup notification: a desktop that starts a program from an entry
// with StartupNotify=true shows a busy cursor until the program says it is up.
// Qt says so when the first window shows; a start that only hands its request
// to the running instance shows none, so it ends its sequence itself.
#pragma once

#include <QByteArray>

namespace StartupNotification {

// This start's sequence identity (DESKTOP_STARTUP_ID), empty without one.
// Read it before the application object exists: Qt's platform plugin takes it
// out of the environment.
QByteArray startupId();

// The message that ends the sequence with the given identity; empty for an
// identity that is not UTF-8, which is never sent.
QByteArray removeMessage(const QByteArray &id);

// Ends the sequence on the X display named by DISPLAY; false when there is no
// identity, no display, or the application's windows are not X11 windows (a
// Wayland session's compositor has no use for the X message).
bool endSequence(const QByteArray &id);

} // namespace StartupNotification
