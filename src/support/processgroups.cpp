// SPDX-License-Identifier: MIT
#include "processgroups.h"

#include <csignal>
#include <mutex>
#include <set>

namespace ProcessGroups {

namespace {

// Guards the set, since killAll may run on the signal thread while add and remove run elsewhere.
std::mutex groupsMutex;
std::set<pid_t> &groups()
{
    static std::set<pid_t> listed;
    return listed;
}

} // namespace

void add(pid_t group)
{
    // Ids of zero or below are not listed: negated by killAll they would signal the launcher's own
    // group or a single process.
    if (group <= 0)
        return;
    const std::lock_guard<std::mutex> lock(groupsMutex);
    groups().insert(group);
}

void remove(pid_t group)
{
    const std::lock_guard<std::mutex> lock(groupsMutex);
    groups().erase(group);
}

void killAll()
{
    const std::lock_guard<std::mutex> lock(groupsMutex);
    for (const pid_t group : groups())
        ::kill(-group, SIGKILL);
}

} // namespace ProcessGroups
