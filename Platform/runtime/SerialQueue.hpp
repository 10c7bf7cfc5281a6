#pragma once

#include "Platform/runtime/Completion.hpp"
#include "Platform/runtime/Detached.hpp"
#include "Platform/runtime/MainLoop.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace rt {

// A named serial queue for blocking work: jobs run one at a time, in the order they were
// submitted, each as blocking work of the loop (rt::detached), so they follow the loop's execution:
// in lockstep on the loop's time line when deterministic (their blocking waits advance the
// virtual clock), on the thread pool when threaded. `run` hops there and back:
//
//   rt::SerialQueue queue("com.example.work");
//   Result r = co_await queue.run([pin] { return perform(pin); });   // resumes on the main loop
//
// Jobs hold no reference to the queue: one still waiting when the queue goes is dropped, the
// running one finishes.
class SerialQueue {
  public:
    explicit SerialQueue(std::string label, MainLoop* loop = nullptr) : state_(std::make_shared<State>()) {
        state_->label = std::move(label);
        state_->loop = loop;
    }
    ~SerialQueue() {
        std::lock_guard lock(state_->mutex);
        state_->jobs.clear();
    }
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return state_->label; }

    // Runs `job` after every job submitted before it.
    void async(std::function<void()> job) {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->loop) state_->loop = &MainLoop::required("rt::SerialQueue");
            state_->jobs.push_back(std::move(job));
        }
        pump(state_);
    }

    // Runs `work` on the queue; awaiting the answer resumes the caller on its loop with the value.
    template <class F> auto run(F work) -> Completion<std::invoke_result_t<F&>> {
        using R = std::invoke_result_t<F&>;
        static_assert(!std::is_void_v<R>, "return a value to await");
        Completion<R> done;
        async([done, work = std::make_shared<F>(std::move(work))]() mutable { done.resolve((*work)()); });
        return done;
    }

    // True while no job runs or waits.
    bool isIdle() const {
        std::lock_guard lock(state_->mutex);
        return !state_->running && state_->jobs.empty();
    }

  private:
    struct State {
        std::mutex mutex;
        std::string label;
        MainLoop* loop = nullptr;
        std::deque<std::function<void()>> jobs;
        bool running = false;
    };

    // Starts the next job when none runs; the job's end, back on the loop, starts the one after.
    static void pump(const std::shared_ptr<State>& state) {
        std::function<void()> job;
        {
            std::lock_guard lock(state->mutex);
            if (state->running || state->jobs.empty()) return;
            state->running = true;
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        std::weak_ptr<State> weak = state;
        detached(*state->loop, [weak, job = std::move(job), loop = state->loop] {
            job();
            loop->post([weak] {
                auto alive = weak.lock();
                if (!alive) return;
                {
                    std::lock_guard lock(alive->mutex);
                    alive->running = false;
                }
                pump(alive);
            });
        });
    }

    std::shared_ptr<State> state_;
};

} // namespace rt
