#pragma once

#include "Platform/runtime/Task.hpp"
#include "Platform/runtime/ThreadPool.hpp"

#include <functional>
#include <memory>
#include <type_traits>

namespace rt {

// Runs blocking work (a scan, a press, a drag) as a task of its own that the main actor awaits:
//
//   auto items = co_await rt::detached([geometry] { return Scanner::scan(geometry); });
//
// The work sees its own cancellation through isCancelled() and blockingWait(); cancel it through
// the returned handle (awaiting it does not pass the awaiting task's cancellation on).
//
// Where it runs follows the loop's Execution: deterministic (the default) posts it to the loop,
// so it runs on the loop's thread at the next turn, and its blockingWait calls advance the virtual
// clock and run the work that comes due meanwhile; threaded runs it on the loop's thread pool. The
// result is delivered on the loop's thread either way.
template <class F> auto detached(MainLoop& loop, F work) -> TaskHandle<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    auto state = std::make_shared<detail::TaskState<R>>();
    state->loop = &loop;
    loop.retainTask(state.get(), state, state->token);

    // std::function needs copyable work; share the callable instead of requiring that.
    auto run = [state, work = std::make_shared<F>(std::move(work))] {
        auto outcome = std::make_shared<detail::Result<R>>();
        {
            ContextScope scope(TaskContext{state->token, state->loop});
            try {
                if constexpr (std::is_void_v<R>) {
                    (*work)();
                } else {
                    outcome->set((*work)());
                }
            } catch (...) {
                outcome->error = std::current_exception();
            }
        }
        return outcome;
    };

    if (loop.execution() == Execution::threaded) {
        loop.threadPool().submit([state, run] {
            auto outcome = run();
            state->loop->post([state, outcome] { state->finish(std::move(*outcome)); });
        });
    } else {
        loop.post([state, run] { state->finish(std::move(*run())); });
    }
    return TaskHandle<R>(std::move(state));
}

template <class F> auto detached(F work) {
    return detached(MainLoop::required("rt::detached"), std::move(work));
}

} // namespace rt
