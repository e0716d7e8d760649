// SPDX-License-Identifier: MIT
// The event-handling wait.
#pragma once

namespace publisherFunc {

// Waits the given time on a monotonic clock while the calling thread keeps
// handling its events; sleeps in the event dispatcher between events.
void pause(const unsigned int &milliseconds);

} // namespace publisherFunc
