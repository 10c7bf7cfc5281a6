#pragma once

#include "Platform/runtime/ObservableObject.hpp"
#include "Platform/runtime/Published.hpp"
#include "Platform/runtime/Task.hpp"
#include "Platform/runtime/TaskScope.hpp"
#include "Sources/items/MenuBarItem.hpp"
#include "Sources/recording/PinRecordingRules.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

// An item the tray is about to activate while a recording runs, with the windows on screen just
// before, so that a window it opens can be told apart.
struct PinRecordingTrayClick {
    MenuBarItemSnapshot item;
    std::set<std::int64_t> windowsBefore;
};

// What the recorder asks of the click listener.
class PinRecordingListening {
  public:
    virtual ~PinRecordingListening() = default;
    // Stops watching; called once when the recording ends.
    virtual void stop() = 0;
    virtual void observeTrayClick(const PinRecordingTrayClick& click) = 0;
};

// The state machine of one "Record a Pin": the listener's events in, one ending out, an inactivity
// time-out in between. Main actor only; the deliver function it hands out is the one entry from
// other threads.
class PinRecorder : public rt::ObservableObject {
  public:
    struct State {
        bool isRecording = false;
        std::optional<std::string> notice;
        static State idle() { return {}; }
        static State recording(std::optional<std::string> notice = std::nullopt) {
            return {true, std::move(notice)};
        }
        friend bool operator==(const State& a, const State& b) {
            return a.isRecording == b.isRecording && (!a.isRecording || a.notice == b.notice);
        }
    };
    enum class EndingKind { captured, cancelled, escape, timedOut, couldNotStart };
    struct Ending {
        EndingKind kind = EndingKind::cancelled;
        std::optional<PinnedAction> pin; // with `captured`
        friend bool operator==(const Ending&, const Ending&) = default;
    };
    using Deliver = std::function<void(const PinRecordingEvent&)>;
    // Answers false when the sleep was cut short (its task cancelled).
    using Sleep = std::function<rt::Task<bool>(rt::Duration)>;
    using MakeListener = std::function<std::shared_ptr<PinRecordingListening>(Deliver)>;

    PinRecorder(rt::Duration timeout, Sleep sleep, MakeListener makeListener);
    ~PinRecorder() override;

    rt::Published<State> state{this, State::idle()};
    std::function<void(const Ending&)> onEnd;
    const rt::Duration timeout;

    // Starts a recording, or keeps the running one alive; false only when no listener started.
    bool start();
    void cancel() { finish({EndingKind::cancelled, std::nullopt}); }
    // Hands a tray activation to the running recording; false while idle.
    bool observeTrayClick(const MenuBarItemSnapshot& item);

    std::int64_t session() const { return session_; }
    bool hasListener() const { return listener_ != nullptr; }
    bool isRecording() const { return state.get().isRecording; }
    void restartTimeout();
    // Answers null once the recorder goes (for those that hold it weakly).
    rt::WeakOwner<PinRecorder> weakOwner() const { return weak_.owner(); }

    // Sleeps on the loop's clock; false when cancelled.
    static rt::Task<bool> defaultSleep(rt::Duration duration);

  private:
    void handle(const PinRecordingEvent& event, std::int64_t session);
    void finish(const Ending& ending);
    // Spawned through `tasks_`, which ends it when the recorder goes.
    static rt::Task<void> timeoutTask(PinRecorder* recorder, Sleep sleep, rt::Duration timeout,
                                      std::int64_t activity);

    Sleep sleep_;
    MakeListener makeListener_;
    std::shared_ptr<PinRecordingListening> listener_;
    rt::TaskHandle<void> timeoutTask_;
    std::int64_t session_ = 0;
    std::int64_t lastActivity_ = 0;
    rt::WeakAnchor<PinRecorder> weak_{this};
    rt::TaskScope tasks_; // last
};
