// SPDX-License-Identifier: MIT
// The process groups the launcher has started and not yet reaped. The object
// that starts a group adds it and removes it once it has ended and reaped
// it; an ending signal has those still listed killed, so nothing the
// launcher started outlives it.
#pragma once

#include <sys/types.h>

namespace ProcessGroups {

void add(pid_t group);
void remove(pid_t group);
// Kills every listed group with everything in it; from any thread.
void killAll();

} // namespace ProcessGroups
