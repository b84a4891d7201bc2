#include "tarmelix/native/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tarmelix::native {

// However many a caller asks for: each thread started costs its stack, and a request for
// thousands would exhaust the process's threads for no gain.
constexpr std::size_t kMostThreads = 256;

std::size_t thread_count(std::size_t requested, std::size_t tasks) {
    std::size_t threads = requested;
    if (threads == 0) threads = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    return std::max<std::size_t>(1, std::min({threads, tasks, kMostThreads}));
}

void parallel_for(std::size_t tasks, std::size_t threads,
                  const std::function<void(std::size_t, std::size_t)>& task) {
    if (threads <= 1 || tasks <= 1) {
        for (std::size_t i = 0; i < tasks; ++i) task(0, i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    auto work = [&](std::size_t worker) {
        try {
            for (std::size_t i = next++; i < tasks; i = next++) task(worker, i);
        } catch (...) {
            next = tasks;  // the others stop at their next task
            const std::lock_guard lock(failure_mutex);
            if (!failure) failure = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(threads - 1);
        for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work, t);
        work(0);
    }  // the jthreads join here
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tarmelix::native
