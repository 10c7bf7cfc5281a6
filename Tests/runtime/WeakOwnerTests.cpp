/*
 * Checks callbacks and handles tied to an owner's life: they run while the owner exists and do
 * nothing, or answer an empty result, once it is gone. Lamp and Recorder carry an rt::WeakAnchor
 * as a member, while Shade is reached through its own weak_ptr. The owners write into a Trace that
 * the test holds, and the tests compare the entries in order. The Trace must be declared before
 * the owner, since the destructors of Lamp and Shade still write to it. The later tests carry the
 * same handles across posted work and a coroutine on a virtual clock.
 */
#include "Platform/runtime/Detached.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Platform/runtime/TaskScope.hpp"
#include "Platform/runtime/WeakOwner.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Trace = std::vector<std::string>;

// An owner held by nothing shared: a member or a unique_ptr, as most controllers are.
class Lamp {
  public:
    explicit Lamp(Trace* trace) : trace_(trace) {}
    ~Lamp() { trace_->push_back("lamp gone"); }

    std::function<void(int)> onPress() {
        return weak_.bind([this](int times) { trace_->push_back("pressed " + std::to_string(times)); });
    }
    std::function<std::optional<int>()> brightness() {
        // The result type is spelled out as an optional so that nullopt can stand for a gone
        // owner, apart from the value of level_.
        return weak_.bind([this]() -> std::optional<int> { return level_; });
    }
    std::function<void()> toggle() { return weak_.bind(&Lamp::flip); }
    rt::WeakOwner<Lamp> owner() const { return weak_.owner(); }
    void flip() { trace_->push_back("flipped"); }

  private:
    Trace* trace_;
    int level_ = 3;
    // Declared last, so it is the first member destroyed when a Lamp goes.
    rt::WeakAnchor<Lamp> weak_{this};
};

// An owner held by a shared_ptr.
class Shade : public std::enable_shared_from_this<Shade> {
  public:
    explicit Shade(Trace* trace) : trace_(trace) {}
    ~Shade() { trace_->push_back("shade gone"); }

    std::function<bool(int)> onLower() {
        // weak_from_this() is empty unless a shared_ptr already owns the object, so the tests
        // create a Shade with make_shared.
        return rt::WeakOwner<Shade>(weak_from_this()).bind([this](int step) {
            trace_->push_back("lowered " + std::to_string(step));
            return true;
        });
    }

    Trace* trace_;
};

// Both kinds of owner: each case makes one, binds, lets it go and calls.
struct Kind {
    const char* name;
    std::function<void(Trace*, std::function<void()>* call, std::function<void()>* release)> make;
};

TEST(WeakOwner, ABoundCallRunsWhileTheOwnerLivesAndIsANoOpAfter) {
    const Kind kinds[] = {
        {"anchored",
         [](Trace* trace, std::function<void()>* call, std::function<void()>* release) {
             // std::function needs a copyable target, and a lambda that captured the unique_ptr
             // itself could not be copied; the outer shared_ptr makes it copyable.
             auto lamp = std::make_shared<std::unique_ptr<Lamp>>(std::make_unique<Lamp>(trace));
             auto press = (*lamp)->onPress();
             *call = [press] { press(1); };
             *release = [lamp] { lamp->reset(); };
         }},
        {"shared",
         [](Trace* trace, std::function<void()>* call, std::function<void()>* release) {
             // The release closure keeps the outer pointer, but resetting the inner one drops the
             // single strong reference to the Shade.
             auto shade = std::make_shared<std::shared_ptr<Shade>>(std::make_shared<Shade>(trace));
             auto lower = (*shade)->onLower();
             *call = [lower] { lower(1); };
             *release = [shade] { shade->reset(); };
         }},
    };
    for (const auto& kind : kinds) {
        Trace trace;
        std::function<void()> call, release;
        kind.make(&trace, &call, &release);
        call();
        auto copy = call; // copies stop with the original
        release();
        call();
        copy();
        // One entry from the first call and one from the destructor, for example "pressed 1" and
        // "lamp gone". A callback that still ran after release would add a third.
        ASSERT_EQ(trace.size(), 2u) << kind.name;
        EXPECT_EQ(trace[1], std::string(kind.name) == "anchored" ? "lamp gone" : "shade gone") << kind.name;
    }
}

TEST(WeakOwner, ACallOnAGoneOwnerAnswersAnEmptyResult) {
    Trace trace;
    auto lamp = std::make_unique<Lamp>(&trace);
    auto brightness = lamp->brightness();
    auto toggle = lamp->toggle();
    EXPECT_EQ(brightness(), 3);
    toggle();
    lamp.reset();
    EXPECT_EQ(brightness(), std::nullopt);
    toggle();

    auto shade = std::make_shared<Shade>(&trace);
    auto lower = shade->onLower();
    EXPECT_TRUE(lower(2));
    shade.reset();
    // The lambda itself can only return true, so false shows that it did not run.
    EXPECT_FALSE(lower(3));
    EXPECT_EQ(trace, (Trace{"flipped", "lamp gone", "lowered 2", "shade gone"}));
}

TEST(WeakOwner, ABoundCallDoesNotKeepASharedOwnerBetweenCalls) {
    Trace trace;
    auto shade = std::make_shared<Shade>(&trace);
    std::weak_ptr<Shade> watch = shade;
    auto lower = shade->onLower();
    // The call comes first so that a strong reference kept from it would show up in the check
    // below.
    lower(1);
    shade.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(WeakOwner, ASharedOwnerReleasedInsideTheCallStaysUntilTheCallReturns) {
    Trace trace;
    auto holder = std::make_shared<Shade>(&trace);
    // holder is captured by reference; a copy in the lambda would be a strong reference of its own
    // and hide what the call holds.
    auto release = rt::WeakOwner<Shade>(holder).bind([&holder, &trace] {
        Shade* self = holder.get();
        holder.reset();
        self->trace_->push_back("still here"); // the call holds it
        trace.push_back("returning");
    });
    release();
    // "shade gone" comes last, so the destructor waited for the lambda to end and did not run at
    // holder.reset().
    EXPECT_EQ(trace, (Trace{"still here", "returning", "shade gone"}));
}

TEST(WeakOwner, AnAnchoredOwnerDestroyedInsideTheCallIsGoneForEveryHandleAtOnce) {
    Trace trace;
    auto lamp = std::make_unique<Lamp>(&trace);
    const rt::WeakOwner<Lamp> watch = lamp->owner();
    auto toggle = lamp->toggle();
    // The closure is a local of the test and not part of the lamp, so it can go on running after
    // the lamp is destroyed.
    auto destroy = lamp->owner().bind([&] {
        lamp.reset();
        // Nothing of the lamp is touched from here; its other handles already answer null.
        trace.push_back(watch ? "still answered" : "answers null");
        toggle();
    });
    destroy();
    EXPECT_EQ(trace, (Trace{"lamp gone", "answers null"}));
}

// An owner whose destructor tears down members that still call back: it releases its anchor first.
class Recorder {
  public:
    explicit Recorder(Trace* trace) : trace_(trace) {}
    ~Recorder() {
        // Must come before onTeardown_ is called. weak_ is destroyed only after this body ends, so
        // without the release the callback would still find its owner and write to the trace.
        weak_.release();
        if (onTeardown_) onTeardown_();
    }
    void arm() {
        onTeardown_ = weak_.bind([this] { trace_->push_back("called during teardown"); });
    }

  private:
    Trace* trace_;
    std::function<void()> onTeardown_;
    rt::WeakAnchor<Recorder> weak_{this};
};

TEST(WeakOwner, ReleasingTheAnchorStopsCallbacksBeforeTheMembersGo) {
    Trace trace;
    {
        Recorder recorder(&trace);
        recorder.arm();
    }
    EXPECT_TRUE(trace.empty());
}

class WeakOwnerLoopTest : public ::testing::Test {
  protected:
    // Declared before loop, which is constructed from it.
    std::shared_ptr<rt::VirtualClock> clock = std::make_shared<rt::VirtualClock>();
    rt::MainLoop loop{clock};
    Trace trace;
};

TEST_F(WeakOwnerLoopTest, WorkPostedFromBlockingWorkFindsTheOwnerGone) {
    // Blocking work hands its result to the main actor; the owner went meanwhile.
    auto lamp = std::make_unique<Lamp>(&trace);
    auto press = lamp->onPress();
    auto work = rt::detached([press, &loop = loop] {
        rt::blockingWait(rt::seconds(1));
        loop.post([press] { press(7); });
        return 0;
    });
    // At 0.5 s the work is still waiting. The lamp then goes, and the next run reaches 1.5 s, past
    // the 1 s mark where press(7) is posted.
    loop.runFor(rt::seconds(0.5));
    lamp.reset();
    loop.runFor(rt::seconds(1));
    EXPECT_TRUE(work.isDone());
    EXPECT_EQ(trace, (Trace{"lamp gone"}));
}

// The handle is taken by value so that the coroutine keeps its own copy across suspensions; trace
// is a plain pointer and must outlive the task.
rt::Task<void> flipTwice(rt::WeakOwner<Lamp> lamp, Trace* trace) {
    co_await rt::sleepFor(rt::seconds(1));
    if (!lamp) co_return;
    lamp->flip();
    co_await rt::sleepFor(rt::seconds(1));
    if (!lamp) {
        trace->push_back("lamp gone before the second flip");
        co_return;
    }
    lamp->flip();
}

TEST_F(WeakOwnerLoopTest, ATaskAsksAnAnchoredOwnerAgainAfterEverySuspension) {
    auto lamp = std::make_unique<Lamp>(&trace);
    rt::spawn(flipTwice(lamp->owner(), &trace));
    // The first flip falls at 1 s, the lamp goes at 1.5 s, and the second wake-up at 2 s finds the
    // handle empty.
    loop.runFor(rt::seconds(1.5));
    lamp.reset();
    loop.runFor(rt::seconds(1));
    EXPECT_EQ(trace, (Trace{"flipped", "lamp gone", "lamp gone before the second flip"}));
}

} // namespace
