/*
 * Checks how values and events reach subscribers: through Published, the publisher chains built on
 * it, ObservableObject and the plain Signal. Delivery is synchronous, so each test sets or emits
 * and then compares what was heard. Much of it concerns callbacks that change the source while it
 * is emitting, by cancelling, connecting or assigning again. Subscriptions are owning handles, so
 * tests keep them in variables for as long as they want to listen.
 */
#include "Platform/runtime/ObservableObject.hpp"
#include "Platform/runtime/Published.hpp"
#include "Platform/runtime/Signal.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(Published, SubscribersGetTheCurrentValueThenEveryAssignment) {
    rt::Published<int> value(1);
    std::vector<int> seen;
    std::vector<int> changes;
    // subscribe delivers the current 1 at once, while onChange waits for the next assignment. That
    // is the only difference between the two lists below.
    auto all = value.subscribe([&](const int& v) { seen.push_back(v); });
    auto later = value.onChange([&](const int& v) { changes.push_back(v); });
    value.set(2);
    value.set(2); // every assignment publishes, equal or not
    value = 3;
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 2, 3}));
    EXPECT_EQ(changes, (std::vector<int>{2, 2, 3}));
    EXPECT_EQ(value.get(), 3);
}

TEST(Published, SubscriberSeesTheNewValueThroughGet) {
    rt::Published<std::string> name("a");
    std::optional<std::string> readBack;
    // Reads the value back through get() during the emission, so the new value must be stored
    // before subscribers are called.
    auto s = name.onChange([&](const std::string&) { readBack = name.get(); });
    name.set("b");
    EXPECT_EQ(readBack, "b");
}

TEST(Published, OperatorChains) {
    struct Case {
        const char* what;
        std::function<rt::Publisher<int>(const rt::Published<int>&)> chain;
        std::vector<int> expected;
    };
    // Each chain first receives the initial 0 and then these six values. For example, dropFirst(3)
    // swallows 0, 1, 1 and passes 2, 2, 3, 1, while removeDuplicates drops only repeats next to
    // each other, so the final 1 gets through.
    const std::vector<int> assignments{1, 1, 2, 2, 3, 1};
    const std::vector<Case> cases{
        {"removeDuplicates", [](auto& p) { return p.publisher().removeDuplicates(); }, {0, 1, 2, 3, 1}},
        {"dropFirst", [](auto& p) { return p.publisher().dropFirst(); }, {1, 1, 2, 2, 3, 1}},
        {"removeDuplicates then dropFirst",
         [](auto& p) { return p.publisher().removeDuplicates().dropFirst(); },
         {1, 2, 3, 1}},
        {"filter then first",
         [](auto& p) { return p.publisher().filter([](int v) { return v >= 2; }).first(); },
         {2}},
        {"first is the current value", [](auto& p) { return p.publisher().first(); }, {0}},
        {"dropFirst(3)", [](auto& p) { return p.publisher().dropFirst(3); }, {2, 2, 3, 1}},
    };
    for (const auto& c : cases) {
        // A fresh source per case, so that no chain sees values left by the one before it.
        rt::Published<int> value(0);
        std::vector<int> seen;
        auto subscription = c.chain(value).sink([&](const int& v) { seen.push_back(v); });
        for (int v : assignments)
            value.set(v);
        EXPECT_EQ(seen, c.expected) << c.what;
    }
}

TEST(Published, FirstEndsItsSubscription) {
    rt::Published<bool> trusted(false);
    int calls = 0;
    // The initial false is filtered out, so first() is still waiting when true arrives. It passes
    // that one value and ends the chain.
    auto s = trusted.publisher().removeDuplicates().filter([](bool v) { return v; }).first().sink([&](bool) {
        ++calls;
    });
    trusted.set(true);
    EXPECT_EQ(trusted.subscriberCount(), 0u) << "the source lets go of a finished chain";
    trusted.set(false);
    trusted.set(true);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s.isActive(), true) << "the handle is still held; cancelling it is harmless";
    s.cancel();
}

TEST(Published, UnsubscribingDuringAnEmission) {
    rt::Published<int> value(0);
    std::vector<std::string> calls;
    // Declared ahead of the callbacks because they cancel these handles by reference, including
    // the one whose callback is running.
    rt::Subscription first, second, third;
    first = value.onChange([&](const int&) {
        calls.push_back("first");
        first.cancel(); // itself
        third.cancel(); // a later subscriber: not called in this emission
    });
    second = value.onChange([&](const int&) { calls.push_back("second"); });
    third = value.onChange([&](const int&) { calls.push_back("third"); });
    value.set(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    calls.clear();
    value.set(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"second"}));
}

TEST(Published, ReassigningInsideACallbackKeepsEachSubscriberInOrder) {
    rt::Published<int> value(0);
    std::vector<int> a, b;
    // set(1) calls a with 1, and a at once sets 2, which runs a full emission to a and b. Only
    // then does the outer emission go on and give b its 1. The last value b hears is therefore not
    // the one that get() returns.
    auto sa = value.onChange([&](const int& v) {
        a.push_back(v);
        if (v == 1) value.set(2);
    });
    auto sb = value.onChange([&](const int& v) { b.push_back(v); });
    value.set(1);
    EXPECT_EQ(a, (std::vector<int>{1, 2}));
    EXPECT_EQ(b, (std::vector<int>{2, 1}))
        << "b hears the nested assignment first, then the value it was sent";
    EXPECT_EQ(value.get(), 2);
}

TEST(Published, SubscriptionsOutliveOrPrecedeTheirSource) {
    rt::Subscription survivor;
    int calls = 0;
    {
        rt::Published<int> value(0);
        survivor = value.onChange([&](const int&) { ++calls; });
        {
            // The handle goes out of scope at once, and its destructor ends the subscription.
            // Otherwise the next assignment would add 100 to the count.
            auto dropped = value.onChange([&](const int&) { calls += 100; });
        }
        value.set(1);
    }
    survivor.cancel(); // the source is gone: nothing to touch
    EXPECT_EQ(calls, 1);
}

// Each member is given the owning object, which is how an assignment to either of them reaches the
// one objectWillChange signal.
struct Model : rt::ObservableObject {
    rt::Published<int> count{this, 0};
    rt::Published<std::vector<std::string>> names{this, {}};
};

TEST(ObservableObject, WillChangeFiresBeforeEachAssignment) {
    Model model;
    std::vector<int> countAtWillChange;
    // Records the count as it stands when the signal fires: 0 before the first set, 1 before the
    // equal second one, and 1 again when names is modified.
    auto s = model.objectWillChange().connect([&] { countAtWillChange.push_back(model.count.get()); });
    model.count.set(1);
    model.count.set(1);
    model.names.modify([](auto& list) { list.push_back("x"); });
    EXPECT_EQ(countAtWillChange, (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(model.names.get(), (std::vector<std::string>{"x"}));
}

TEST(Signal, EmitsInConnectionOrderAndSkipsEnded) {
    rt::Signal<std::string, int> signal;
    std::vector<std::string> log;
    auto a = signal.connect(
        [&](const std::string& s, const int& n) { log.push_back("a " + s + std::to_string(n)); });
    // Kept outside the callback, so the subscription made there outlives the emission. Once it is
    // active, b does not connect a second one.
    rt::Subscription late;
    auto b = signal.connect([&](const std::string& s, const int&) {
        log.push_back("b " + s);
        // Connected during an emission: heard from the next one on.
        if (!late.isActive())
            late = signal.connect([&](const std::string& s, const int&) { log.push_back("late " + s); });
    });
    signal.emit("x", 1);
    a.cancel();
    signal.emit("y", 2);
    EXPECT_EQ(log, (std::vector<std::string>{"a x1", "b x", "b y", "late y"}));
    // a was cancelled, which leaves b and the late one.
    EXPECT_EQ(signal.subscriberCount(), 2u);
}

} // namespace
