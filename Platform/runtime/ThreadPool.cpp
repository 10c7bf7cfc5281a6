/*
 * Runs queued work on a fixed set of threads: submit() appends under the mutex and wakes one
 * worker, which takes the front item. Destruction sets a flag, but a worker leaves only once the
 * queue is empty too, so the joins wait for all queued work.
 */
#include "Platform/runtime/ThreadPool.hpp"

#include <algorithm>

namespace rt {

std::size_t ThreadPool::defaultThreadCount() {
    // hardware_concurrency() may answer 0, which gives 2 here; 16 gives 8.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
}

ThreadPool::ThreadPool(std::size_t threads) {
    threads = std::max<std::size_t>(threads, 1);
    workers_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i)
        workers_.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& worker : workers_)
        worker.join();
}

void ThreadPool::submit(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    ready_.notify_one();
}

void ThreadPool::workerLoop() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return; // stopping, and everything queued has run
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        // Called with the mutex released, so work may itself call submit().
        work();
    }
}

} // namespace rt
