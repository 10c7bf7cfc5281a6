/*
 * Checks the life of a pin recording on a virtual clock: how it starts, what keeps it alive, and
 * how it ends. The fixture gives the recorder a factory that returns a fake listener and keeps the
 * callback meant for delivering events, so a test plays the listener itself with send and lets
 * time pass with wait. What the recorder reports at the end lands in endings, while its state
 * holds the notice. Callbacks are kept per session, so a test can still speak for a session that
 * is over.
 */
#include "Sources/recording/PinRecorder.hpp"

#include "Platform/runtime/Clock.hpp"
#include "Platform/runtime/MainLoop.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Kind = PinRecorder::EndingKind;

// A listener that only counts what the recorder asks of it.
struct FakeListener : PinRecordingListening {
    int stops = 0;
    std::vector<PinRecordingTrayClick> trayClicks;
    void stop() override { ++stops; }
    void observeTrayClick(const PinRecordingTrayClick& click) override { trayClicks.push_back(click); }
};

PinnedAction pin(const std::string& name) {
    PinnedAction p;
    p.id = rt::Uuid::generate();
    p.name = name;
    p.bundleIdentifier = "com.lanternfly.player";
    p.path = {{name, std::nullopt}};
    return p;
}

class PinRecorderTest : public ::testing::Test {
  public:
    PinRecorderTest() {
        recorder.onEnd = [this](const PinRecorder::Ending& ending) {
            // The recorder is idle and its listener stopped before its owner hears of the end.
            EXPECT_FALSE(recorder.isRecording());
            // There is no listener to have been stopped when the start itself failed.
            if (listener) {
                EXPECT_EQ(listener->stops, 1);
            }
            endings.push_back(ending);
        };
    }

    // The factory that the recorder calls on a start. It stores the callback even when it makes no
    // listener, so the size of delivers tells how often a start got this far.
    std::shared_ptr<PinRecordingListening> make(PinRecorder::Deliver deliver) {
        delivers.push_back(std::move(deliver));
        if (!listenerStarts) return nullptr;
        listener = std::make_shared<FakeListener>();
        return listener;
    }
    // Sessions count from 1 and 0 means the latest, so session 1 uses delivers[0]. The loop is
    // drained afterwards, so an event that the recorder posts is also handled before the test
    // looks.
    void send(const PinRecordingEvent& event, std::size_t session = 0) {
        delivers.at(session ? session - 1 : delivers.size() - 1)(event);
        loop.runUntilIdle();
    }
    void wait(double seconds) { loop.runFor(rt::seconds(seconds)); }
    std::string notice() const { return recorder.state.get().notice.value_or(""); }

    std::shared_ptr<rt::VirtualClock> clock = std::make_shared<rt::VirtualClock>();
    rt::MainLoop loop{clock};
    bool listenerStarts = true;
    std::vector<PinRecorder::Deliver> delivers;
    std::shared_ptr<FakeListener> listener;
    std::vector<PinRecorder::Ending> endings;
    // Stays the last member: its factory and onEnd use the fields above, which are therefore built
    // before it and destroyed after it.
    PinRecorder recorder{rt::seconds(30), nullptr,
                         [this](PinRecorder::Deliver d) { return make(std::move(d)); }};
};

TEST_F(PinRecorderTest, StartsOnceAndASecondStartOnlyKeepsItAlive) {
    ASSERT_TRUE(recorder.start());
    EXPECT_EQ(recorder.state.get(), PinRecorder::State::recording());
    send(PinRecordingEvent::refused(PinRecordingRefusal::privateContent()));
    const auto first = listener;
    wait(20);
    EXPECT_TRUE(recorder.start());
    EXPECT_EQ(recorder.session(), 1);
    EXPECT_EQ(listener, first);
    EXPECT_EQ(delivers.size(), 1u);
    EXPECT_EQ(notice(), PinRecordingRefusal::privateContent().message());
    // The second start restarted the time-out: 20 s later the recording still runs.
    wait(20);
    EXPECT_TRUE(recorder.isRecording());
    // The second start came at 20 s, so the 30 s run out at 50 s: 20 + 20 + 10.
    wait(10);
    ASSERT_EQ(endings.size(), 1u);
    EXPECT_EQ(endings[0].kind, Kind::timedOut);
}

TEST_F(PinRecorderTest, WithoutAListenerTheRecordingNeverStarts) {
    listenerStarts = false;
    EXPECT_FALSE(recorder.start());
    EXPECT_FALSE(recorder.isRecording());
    // The failed attempt still takes a session number and reports an ending, besides returning
    // false.
    EXPECT_EQ(recorder.session(), 1);
    ASSERT_EQ(endings.size(), 1u);
    EXPECT_EQ(endings[0].kind, Kind::couldNotStart);
    // Twice the time-out passes without a second ending, so the failed start left no timer behind
    // that reports one.
    wait(60);
    EXPECT_EQ(endings.size(), 1u);
}

TEST_F(PinRecorderTest, RefusalsSetTheNoticeAndActivityKeepsIt) {
    recorder.start();
    send(PinRecordingEvent::refused(PinRecordingRefusal::ambiguous("Open")));
    send(PinRecordingEvent::activity());
    EXPECT_EQ(notice(), PinRecordingRefusal::ambiguous("Open").message());
    send(PinRecordingEvent::refused(PinRecordingRefusal::unreadable()));
    EXPECT_EQ(notice(), PinRecordingRefusal::unreadable().message());
    EXPECT_TRUE(endings.empty());
}

TEST_F(PinRecorderTest, EachEndingComesOnceAndStopsTheListener) {
    struct Case {
        const char* name;
        std::function<void(PinRecorderTest&)> end;
        Kind expected;
    };
    const std::vector<Case> cases = {
        {"captured", [](PinRecorderTest& t) { t.send(PinRecordingEvent::captured(pin("Refresh Now"))); },
         Kind::captured},
        {"escape", [](PinRecorderTest& t) { t.send(PinRecordingEvent::escape()); }, Kind::escape},
        {"cancel", [](PinRecorderTest& t) { t.recorder.cancel(); }, Kind::cancelled},
        {"time-out", [](PinRecorderTest& t) { t.wait(30); }, Kind::timedOut},
    };
    // The cases share one recorder, so each round also shows that it can start again after the
    // ending before.
    for (const auto& c : cases) {
        endings.clear();
        ASSERT_TRUE(recorder.start()) << c.name;
        const auto stopped = listener;
        c.end(*this);
        // Everything after the end is dropped: events of the ended session, a cancel, the time-out.
        send(PinRecordingEvent::escape());
        send(PinRecordingEvent::captured(pin("Late")));
        recorder.cancel();
        // Longer than the 30 s limit, so a timer that outlived the ending would show up as a
        // second one.
        wait(40);
        ASSERT_EQ(endings.size(), 1u) << c.name;
        EXPECT_EQ(endings[0].kind, c.expected) << c.name;
        EXPECT_EQ(stopped->stops, 1) << c.name;
        EXPECT_FALSE(recorder.hasListener()) << c.name;
    }
    // Only the last case is left in endings, the time-out, which brings no pin.
    EXPECT_EQ(endings[0].pin, std::nullopt);
}

TEST_F(PinRecorderTest, EventsOfAnEarlierSessionAreDropped) {
    recorder.start();
    recorder.cancel();
    recorder.start();
    // The cancel above has already reported an ending; without this the count below would be two.
    endings.clear();
    send(PinRecordingEvent::captured(pin("Stale")), 1);
    send(PinRecordingEvent::refused(PinRecordingRefusal::unreadable()), 1);
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_EQ(notice(), "");
    send(PinRecordingEvent::captured(pin("Fresh")), 2);
    ASSERT_EQ(endings.size(), 1u);
    EXPECT_EQ(endings[0].pin->name, "Fresh");
}

TEST_F(PinRecorderTest, ActivityEveryTwentySecondsKeepsTheRecordingAlive) {
    recorder.start();
    for (int i = 0; i < 5; ++i) {
        // Five rounds make 100 s, far over the 30 s limit, which each activity starts anew.
        wait(20);
        send(PinRecordingEvent::activity());
    }
    EXPECT_TRUE(recorder.isRecording());
    wait(29.9);
    EXPECT_TRUE(recorder.isRecording());
    wait(0.2);
    ASSERT_EQ(endings.size(), 1u);
    EXPECT_EQ(endings[0].kind, Kind::timedOut);
}

TEST_F(PinRecorderTest, CancelRacingTheTimeOutEndsItOnce) {
    recorder.start();
    wait(29.99);
    // The cancel and the time-out fall due at the same moment.
    loop.post([this] { recorder.cancel(); });
    // Takes the clock from 29.99 s to 30.01 s, past the time-out, with the cancel already queued.
    // The cancel wins and the time-out finds nothing left to end.
    wait(0.02);
    ASSERT_EQ(endings.size(), 1u);
    EXPECT_EQ(endings[0].kind, Kind::cancelled);
}

TEST_F(PinRecorderTest, TrayClicksReachOnlyARunningRecording) {
    MenuBarItemSnapshot item;
    item.bundleIdentifier = "com.lanternfly.player";
    EXPECT_FALSE(recorder.observeTrayClick(item));
    recorder.start();
    wait(25);
    EXPECT_TRUE(recorder.observeTrayClick(item));
    ASSERT_EQ(listener->trayClicks.size(), 1u);
    EXPECT_EQ(listener->trayClicks[0].item.bundleIdentifier, "com.lanternfly.player");
    // The click at 25 s counts as activity: without it the recording would have ended at 30 s, and
    // it is now at 50 s.
    wait(25);
    EXPECT_TRUE(recorder.isRecording());
    recorder.cancel();
    EXPECT_FALSE(recorder.observeTrayClick(item));
    EXPECT_EQ(listener->trayClicks.size(), 1u);
}

} // namespace
