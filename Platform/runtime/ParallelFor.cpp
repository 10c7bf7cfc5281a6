#include "Platform/runtime/ParallelFor.hpp"

#include "Platform/runtime/Cancellation.hpp"
#include "Platform/runtime/Lockstep.hpp"
#include "Platform/runtime/MainActor.hpp"
#include "Platform/runtime/ThreadPool.hpp"
#include "Platform/runtime/ThreadState.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace rt {

void parallelFor(std::size_t n, const std::function<void(std::size_t)>& body, Execution execution) {
    if (n == 0) return;
    // Blocking work in lockstep keeps its calls in lockstep too, whatever was asked: threads of
    // their own would run beside the loop.
    if (auto* piece = detail::Piece::current(); piece != nullptr && n > 1) {
        detail::runParallelFor(*piece, n, body);
        return;
    }
    if (execution == Execution::deterministic || n == 1) {
        for (std::size_t i = 0; i < n; ++i)
            body(i);
        return;
    }
    // Threads of its own rather than the loop's pool: a caller that is itself pool work must not
    // wait for pool threads that may all be busy.
    const ThreadState carried = ThreadState::capture();
    const std::size_t threads = std::min(n, ThreadPool::defaultThreadCount());
    std::atomic<std::size_t> next{0};
    std::mutex errorMutex;
    std::exception_ptr firstError;
    auto worker = [&] {
        ThreadState::Scope scope(carried);
        OffMainActorScope offMainActor;
        for (std::size_t i = next++; i < n; i = next++) {
            try {
                body(i);
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!firstError) firstError = std::current_exception();
            }
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t)
        pool.emplace_back(worker);
    worker(); // the calling thread takes its share
    for (auto& thread : pool)
        thread.join();
    if (firstError) std::rethrow_exception(firstError);
}

void parallelFor(std::size_t n, const std::function<void(std::size_t)>& body) {
    MainLoop* loop = MainLoop::current();
    if (loop == nullptr) loop = currentContext().loop;
    parallelFor(n, body, loop != nullptr ? loop->execution() : Execution::deterministic);
}

} // namespace rt
