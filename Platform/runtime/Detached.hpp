#pragma once

#include "Platform/runtime/Lockstep.hpp"
#include "Platform/runtime/MainActor.hpp"
#include "Platform/runtime/Task.hpp"
#include "Platform/runtime/ThreadPool.hpp"
#include "Platform/runtime/ThreadState.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace rt {

// Runs blocking work (a scan, a press, a drag) as a task of its own that the main actor awaits:
//
//   auto items = co_await rt::detached([geometry] { return Scanner::scan(geometry); });
//
// The work sees its own cancellation through isCancelled() and blockingWait(); cancel it through
// the returned handle (awaiting it does not pass the awaiting task's cancellation on).
//
// Where it runs follows the loop's Execution. Deterministic (the default): on a thread of its own
// in lockstep with the loop (see MainLoop), starting at the loop's next turn with the per-thread
// state the loop's thread has then (MainLoop::current(), the simulated Mac in scope, ...) and its
// own task context; its blockingWait calls are deadlines on the loop's time line. Threaded: on the
// loop's thread pool, with the per-thread state of the thread that called detached(). The result
// is delivered on the loop's thread either way.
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
        loop.threadPool().submit([state, run, carried = ThreadState::capture()] {
            std::shared_ptr<detail::Result<R>> outcome;
            {
                ThreadState::Scope scope(carried);
                OffMainActorScope offMainActor;
                outcome = run();
            }
            state->loop->post([state, outcome] { state->finish(std::move(*outcome)); });
        });
    } else {
        auto outcome = std::make_shared<detail::Result<R>>();
        loop.lockstep().start([run, outcome] { *outcome = std::move(*run()); },
                              [state, outcome] { state->finish(std::move(*outcome)); }, state->token);
    }
    return TaskHandle<R>(std::move(state));
}

template <class F> auto detached(F work) {
    return detached(MainLoop::required("rt::detached"), std::move(work));
}

// Runs blocking work as detached work on `loop` and runs the loop until the work has returned;
// answers its result (or rethrows its exception). For code standing outside the loop, such as a
// test calling a blocking operation: the work sees the loop's time line as detached work does,
// and the loop stops at the instant the work returned. A cancellation token the caller runs under
// (a ContextScope) reaches the work; otherwise the work has its own, as detached work does.
template <class F> auto runBlocking(MainLoop& loop, F work) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    auto outcome = std::make_shared<detail::Result<R>>();
    auto handle =
        detached(loop, [outcome, caller = currentContext().token, work = std::move(work)]() mutable {
            std::optional<ContextScope> scope;
            if (caller.canBeCancelled()) scope.emplace(TaskContext{caller, currentContext().loop});
            try {
                if constexpr (std::is_void_v<R>) {
                    work();
                } else {
                    outcome->set(work());
                }
            } catch (...) {
                outcome->error = std::current_exception();
            }
        });
    loop.runUntil([&handle] { return handle.isDone(); }, Duration::max());
    return outcome->take();
}

} // namespace rt
