#pragma once

// Runs independent tasks (columns, blocks of columns) on a few threads started for one call.
// Work is handed out one task at a time from a shared counter, so a slow task does not hold
// up the others; which thread runs a task never changes its result.

#include <cstddef>
#include <functional>

namespace tarmelix::native {

// Threads to use for `tasks` tasks when the caller asked for `requested` (0: every core), at
// most 256.
std::size_t thread_count(std::size_t requested, std::size_t tasks);

// Calls task(worker, i) for every i in [0, tasks) on `threads` threads, the calling one
// included; worker (0 .. threads - 1) names the thread, so a task can reuse that thread's
// scratch memory. An exception thrown by a task is rethrown here once every thread has stopped.
void parallel_for(std::size_t tasks, std::size_t threads,
                  const std::function<void(std::size_t, std::size_t)>& task);

}  // namespace tarmelix::native
