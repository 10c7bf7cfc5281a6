/*
 * Carries one recording at a time from start() to a single ending. The listener's events are
 * posted to the main loop and reach handle(), which either keeps the recording going with a fresh
 * timeout or calls finish(). finish() stops the listener and reports through onEnd. Two counters
 * guard against latecomers: the session number drops events of an earlier recording, and the
 * activity number drops timeouts that a later action replaced.
 */
#include "Sources/recording/PinRecorder.hpp"

#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Sources/recording/PinRecordingWatcher.hpp"

PinRecorder::PinRecorder(rt::Duration timeout, Sleep sleep, MakeListener makeListener)
    : timeout(timeout), sleep_(sleep ? std::move(sleep) : Sleep(&PinRecorder::defaultSleep)),
      makeListener_(std::move(makeListener)) {}

// Stops the listener without calling onEnd, so destruction is not reported as an ending.
PinRecorder::~PinRecorder() {
    timeoutTask_.cancel();
    if (auto listener = std::move(listener_)) listener->stop();
}

rt::Task<bool> PinRecorder::defaultSleep(rt::Duration duration) {
    const bool slept = co_await rt::sleepFor(duration);
    co_return slept;
}

bool PinRecorder::start() {
    if (isRecording()) {
        restartTimeout();
        return true;
    }
    // Events may still be queued when their recording ends. One sent in session 1 and handled
    // during session 2 fails the comparison in handle().
    const std::int64_t session = ++session_;
    rt::MainLoop* loop = &rt::MainLoop::required("PinRecorder");
    // Callable from any thread: it only schedules the event on the main actor.
    Deliver deliver = [owner = weak_.owner(), loop, this, session](const PinRecordingEvent& event) {
        loop->post(owner.bind([this, session, event] { handle(event, session); }));
    };
    listener_ = makeListener_ ? makeListener_(std::move(deliver)) : nullptr;
    if (!listener_) {
        // Reported directly, because finish() returns at once when nothing is recording.
        if (onEnd) onEnd({EndingKind::couldNotStart, std::nullopt});
        return false;
    }
    state = State::recording();
    restartTimeout();
    return true;
}

void PinRecorder::restartTimeout() {
    // If timer 3 wakes after a restart has made the counter 4, it finds the mismatch and ends
    // nothing, even if its cancellation came too late.
    const std::int64_t activity = ++lastActivity_;
    timeoutTask_.cancel();
    timeoutTask_ = tasks_.spawn(timeoutTask(this, sleep_, timeout, activity));
}

rt::Task<void> PinRecorder::timeoutTask(PinRecorder* recorder, Sleep sleep, rt::Duration timeout,
                                        std::int64_t activity) {
    rt::Task<bool> pending = sleep(timeout);
    const bool slept = co_await std::move(pending);
    if (!slept || rt::isCancelled()) co_return;
    if (recorder->lastActivity_ != activity) co_return;
    recorder->finish({EndingKind::timedOut, std::nullopt});
}

void PinRecorder::handle(const PinRecordingEvent& event, std::int64_t session) {
    if (session != session_ || !isRecording()) return;
    std::visit(
        [this](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, PinRecordingEvent::Refused>) {
                // A refused click doesn't end the recording: its message goes into the state and
                // the user gets the full timeout to try again.
                state = State::recording(e.refusal.message());
                restartTimeout();
            } else if constexpr (std::is_same_v<E, PinRecordingEvent::Captured>) {
                finish({EndingKind::captured, e.pin});
            } else if constexpr (std::is_same_v<E, PinRecordingEvent::Escape>) {
                finish({EndingKind::escape, std::nullopt});
            } else {
                restartTimeout();
            }
        },
        event.value);
}

void PinRecorder::finish(const Ending& ending) {
    // Lets only the first ending through, so onEnd isn't called twice for one recording.
    if (!isRecording()) return;
    timeoutTask_.cancel();
    timeoutTask_ = {};
    // Moved out first, so listener_ is already null while stop() runs.
    if (auto listener = std::move(listener_)) listener->stop();
    // Idle before onEnd, so a callback may call start() and get a new recording instead of
    // extending this one.
    state = State::idle();
    if (onEnd) onEnd(ending);
}

bool PinRecorder::observeTrayClick(const MenuBarItemSnapshot& item) {
    if (!isRecording()) return false;
    PinRecordingTrayClick click{item, PinRecordingWatcher::onScreenWindowNumbers(std::nullopt)};
    // Checked again after the window numbers are read, before listener_ is used.
    if (!isRecording() || !listener_) return false;
    restartTimeout();
    listener_->observeTrayClick(click);
    return true;
}
