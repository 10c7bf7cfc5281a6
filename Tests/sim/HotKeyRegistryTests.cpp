// The simulated Mac's hot-key table: what Corvane's registrars rely on it to do like the real one.
#include "Platform/sim/HotKeyRegistry.hpp"

#include "Platform/sim/Mac.hpp"
#include "Platform/sim/SimKeyboard.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Registry = sim::HotKeyRegistry;
using namespace hotkeys;

// Carbon modifier masks, a different type from the keyboard::ModifierFlags that press() is given
// in the shared-combination test.
constexpr std::uint32_t ctrlOpt = controlKey | optionKey;

// gtest builds a new fixture for each test, so no registration or handler carries over from one
// test to the next.
class HotKeyRegistryTest : public ::testing::Test {
  protected:
    Registry registry;
    // Declared after registry so that it is built after it and destroyed before it. While it
    // lives, Registry::current() is this registry, which free functions such as
    // copySymbolicHotKeys need because they take no registry argument.
    Registry::Scope scope{registry};

    // Handlers that record their calls by name and answer as told.
    struct Recorder {
        // Not owned. Several recorders point at one list, so the list shows the order of calls
        // across handlers, not just within one.
        std::vector<std::string>* calls;
        std::string name;
        OSStatus answer = noErr;
        // Runs after the call is recorded and before the answer goes back, so it can change the
        // registry in the middle of a delivery.
        std::function<void()> sideEffect;
    };
    // Static so that it can be passed as a plain function pointer; the recorder arrives through
    // userData. A recorder named "late" that gets hot key 7 adds "late:7", or "late:?" if the id
    // can't be read from the event.
    static OSStatus record(EventHandlerCallRef, EventRef event, void* userData) {
        auto* r = static_cast<Recorder*>(userData);
        EventHotKeyID id;
        const OSStatus read = getEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, nullptr,
                                                sizeof id, nullptr, &id);
        r->calls->push_back(r->name + ":" + (read == noErr ? std::to_string(id.id) : "?"));
        if (r->sideEffect) r->sideEffect();
        return r->answer;
    }
    // The recorder is handed over by address, so it must outlive every press that can reach it.
    // For the same reason a test can change its answer after installing it.
    EventHandlerRef install(Registry::ProcessID pid, Recorder& recorder) {
        const EventTypeSpec spec{kEventClassKeyboard, kEventHotKeyPressed};
        EventHandlerRef ref = nullptr;
        EXPECT_EQ(registry.installEventHandler(registry.applicationEventTarget(pid), &record,
                                               std::span(&spec, 1), &recorder, &ref),
                  noErr);
        return ref;
    }
    // Callers that don't need the handle leave ref null. The handle then goes into a local and is
    // dropped, but the registration stays in force.
    OSStatus registerKey(Registry::ProcessID pid, std::uint32_t key, std::uint32_t mods, std::uint32_t id,
                         std::uint32_t options, EventHotKeyRef* ref = nullptr) {
        EventHotKeyRef local = nullptr;
        return registry.registerEventHotKey(key, mods, EventHotKeyID{fourCharCode("TEST"), id},
                                            registry.applicationEventTarget(pid), options,
                                            ref ? ref : &local);
    }
};

TEST_F(HotKeyRegistryTest, ExclusiveRegistrationRules) {
    struct Case {
        const char* what;
        std::uint32_t firstOptions;
        // Picks process 1 again for the second registration; otherwise it comes from process 2.
        bool sameProcess;
        std::uint32_t secondOptions;
        OSStatus expected;
    };
    // Two registrations of one combination can coexist only if they come from different processes
    // and neither is exclusive. The last row shows that the same process is refused even when both
    // are shared.
    const Case cases[] = {
        {"shared then shared", kEventHotKeyNoOptions, false, kEventHotKeyNoOptions, noErr},
        {"shared then exclusive", kEventHotKeyNoOptions, false, kEventHotKeyExclusive, eventHotKeyExistsErr},
        {"exclusive then shared", kEventHotKeyExclusive, false, kEventHotKeyNoOptions, eventHotKeyExistsErr},
        {"exclusive then exclusive", kEventHotKeyExclusive, false, kEventHotKeyExclusive,
         eventHotKeyExistsErr},
        {"twice in one app", kEventHotKeyNoOptions, true, kEventHotKeyNoOptions, eventHotKeyExistsErr},
    };
    for (const auto& c : cases) {
        // Each case needs an empty table, since what the previous case registered would make the
        // first registration here fail.
        Registry fresh;
        EventHotKeyRef ref = nullptr;
        ASSERT_EQ(
            fresh.registerEventHotKey(4, ctrlOpt, {}, fresh.applicationEventTarget(1), c.firstOptions, &ref),
            noErr);
        EventHotKeyRef second = nullptr;
        EXPECT_EQ(fresh.registerEventHotKey(4, ctrlOpt, {},
                                            fresh.applicationEventTarget(c.sameProcess ? 1 : 2),
                                            c.secondOptions, &second),
                  c.expected)
            << c.what;
        // The handle is set exactly when the registration succeeds; a refused call leaves it null.
        EXPECT_EQ(second != nullptr, c.expected == noErr) << c.what;
        // Other modifiers make another combination.
        EXPECT_EQ(fresh.registerEventHotKey(4, controlKey, {}, fresh.applicationEventTarget(2),
                                            kEventHotKeyExclusive, &second),
                  noErr)
            << c.what;
    }
}

TEST_F(HotKeyRegistryTest, APressRunsDownTheOwnersChainLatestFirst) {
    std::vector<std::string> calls;
    Recorder early{&calls, "early", noErr};
    Recorder late{&calls, "late", eventNotHandledErr};
    Recorder stranger{&calls, "stranger", noErr};
    install(1, early);
    install(1, late);
    install(2, stranger);
    ASSERT_EQ(registerKey(1, 4, ctrlOpt, 7, kEventHotKeyExclusive), noErr);

    // The late handler is asked first and answers eventNotHandledErr, so the event goes on to the
    // early one, which takes it. The stranger belongs to process 2, which holds no registration,
    // and is never asked.
    const auto result = registry.press(4, ctrlOpt | alphaLock); // Caps Lock doesn't change the combination
    EXPECT_TRUE(result.handled());
    EXPECT_EQ(calls, (std::vector<std::string>{"late:7", "early:7"}));

    // Nobody takes it: the press is delivered but not handled.
    calls.clear();
    early.answer = eventNotHandledErr;
    EXPECT_FALSE(registry.press(4, ctrlOpt).handled());
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(HotKeyRegistryTest, SharedCombinationsReachEveryHolder) {
    std::vector<std::string> calls;
    Recorder one{&calls, "one"};
    Recorder two{&calls, "two"};
    install(1, one);
    install(2, two);
    ASSERT_EQ(registerKey(1, 40, cmdKey, 1, kEventHotKeyNoOptions), noErr);
    ASSERT_EQ(registerKey(2, 40, cmdKey, 2, kEventHotKeyNoOptions), noErr);
    const auto result = registry.press(40, keyboard::ModifierFlags(keyboard::ModifierFlags::command));
    // A handler that takes the event ends the chain of its own process only: "one" answers noErr,
    // yet process 2 still gets its delivery, with the id it registered itself.
    ASSERT_EQ(result.deliveries.size(), 2u);
    EXPECT_EQ(calls, (std::vector<std::string>{"one:1", "two:2"}));
}

TEST_F(HotKeyRegistryTest, HandlersRemovedOnTheWayAreSkipped) {
    std::vector<std::string> calls;
    Recorder first{&calls, "first", eventNotHandledErr};
    Recorder second{&calls, "second", noErr};
    const EventHandlerRef firstRef = install(1, first);
    install(1, second);
    // The latest handler removes the earlier one and passes the event on: nothing is left to ask.
    Recorder remover{&calls, "remover", eventNotHandledErr};
    // Removes a handler while the press is still walking the chain, so the walk must not call a
    // handler that was in the chain when it began but has gone since.
    remover.sideEffect = [&] { EXPECT_EQ(registry.removeEventHandler(firstRef), noErr); };
    install(1, remover);
    // Without this, second would take the event and the walk would end there, so the missing call
    // to first would prove nothing.
    second.answer = eventNotHandledErr;
    ASSERT_EQ(registerKey(1, 4, ctrlOpt, 3, kEventHotKeyExclusive), noErr);
    EXPECT_FALSE(registry.press(4, ctrlOpt).handled());
    EXPECT_EQ(calls, (std::vector<std::string>{"remover:3", "second:3"}));
    EXPECT_EQ(registry.removeEventHandler(firstRef), paramErr);
}

TEST_F(HotKeyRegistryTest, StaleHandlesAreRefused) {
    EventHotKeyRef ref = nullptr;
    ASSERT_EQ(registerKey(1, 4, ctrlOpt, 1, kEventHotKeyExclusive, &ref), noErr);
    EXPECT_EQ(registry.unregisterEventHotKey(ref), noErr);
    EXPECT_EQ(registry.unregisterEventHotKey(ref), eventHotKeyInvalidErr);
    // A null target is refused. ref still holds the old handle at this point, so the null check
    // below shows that a failed call clears it.
    EXPECT_EQ(registry.registerEventHotKey(4, ctrlOpt, {}, nullptr, 0, &ref), paramErr);
    EXPECT_EQ(ref, nullptr);
}

TEST_F(HotKeyRegistryTest, AQuittingAppLetsItsCombinationsGo) {
    ASSERT_TRUE(registry.claim(9, 4, ctrlOpt));
    // A claim blocks another process's claim to the same combination until its holder is removed.
    EXPECT_FALSE(registry.claim(10, 4, ctrlOpt));
    registry.removeProcess(9);
    EXPECT_TRUE(registry.registrations().empty());
    EXPECT_TRUE(registry.claim(10, 4, ctrlOpt));
}

TEST_F(HotKeyRegistryTest, EventParametersAreReadSafely) {
    std::vector<std::string> calls;
    // Static because the handler below must be a captureless lambda to convert to a function
    // pointer, so it can't reach ordinary locals.
    static EventHotKeyID seen;
    static OSStatus tooSmall;
    const EventTypeSpec spec{kEventClassKeyboard, kEventHotKeyPressed};
    EventHandlerRef ref = nullptr;
    ASSERT_EQ(registry.installEventHandler(
                  registry.applicationEventTarget(1),
                  [](EventHandlerCallRef, EventRef event, void*) {
                      // Half the room an EventHotKeyID needs: it has two 32-bit fields, 8 bytes in
                      // all. The read must fail with paramErr rather than write past the buffer.
                      char small[4];
                      tooSmall = getEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, nullptr,
                                                   sizeof small, nullptr, small);
                      std::uint32_t type = 0;
                      std::size_t size = 0;
                      return getEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, &type,
                                               sizeof seen, &size, &seen);
                  },
                  std::span(&spec, 1), nullptr, &ref),
              noErr);
    // Sends the event straight to process 1 without any registered combination. The handler
    // returns the result of its second read, so noErr here also means that read succeeded.
    EXPECT_EQ(registry.dispatchHotKeyEvent(1, EventHotKeyID{fourCharCode("CRVN"), 12}), noErr);
    EXPECT_EQ(seen, (EventHotKeyID{fourCharCode("CRVN"), 12}));
    EXPECT_EQ(tooSmall, paramErr);
    // Handlers only see the event kinds they asked for.
    EXPECT_EQ(registry.dispatchHotKeyEvent(1, EventHotKeyID{}, kEventHotKeyReleased), eventNotHandledErr);
}

TEST_F(HotKeyRegistryTest, SymbolicHotKeys) {
    std::vector<SymbolicHotKeyEntry> entries;
    ASSERT_EQ(copySymbolicHotKeys(entries), noErr);
    const auto spotlight = Registry::symbolicHotKey(49, cmdKey, true);
    EXPECT_NE(std::find(entries.begin(), entries.end(), spotlight), entries.end());

    registry.setSymbolicHotKeys({Registry::symbolicHotKey(1, cmdKey, false)});
    // entries still holds the earlier list. A size of 1 shows both that the setter replaces the
    // whole table and that the copy overwrites the vector instead of adding to it.
    ASSERT_EQ(copySymbolicHotKeys(entries), noErr);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].at(kHISymbolicHotKeyEnabled), SymbolicHotKeyValue(false));

    registry.setSymbolicHotKeysFailure(eventInternalErr);
    EXPECT_EQ(copySymbolicHotKeys(entries), eventInternalErr);
}

TEST_F(HotKeyRegistryTest, TheCurrentRegistryFollowsScopes) {
    Registry other;
    {
        Registry::Scope inner(other);
        EXPECT_EQ(&Registry::current(), &other);
    }
    EXPECT_EQ(&Registry::current(), &registry);
    // A press makes its own registry current while handlers run.
    static Registry* seenDuringPress = nullptr;
    const EventTypeSpec spec{kEventClassKeyboard, kEventHotKeyPressed};
    EventHandlerRef ref = nullptr;
    ASSERT_EQ(other.installEventHandler(
                  other.applicationEventTarget(1),
                  [](EventHandlerCallRef, EventRef, void*) {
                      seenDuringPress = &Registry::current();
                      return noErr;
                  },
                  std::span(&spec, 1), nullptr, &ref),
              noErr);
    EventHotKeyRef hotKey = nullptr;
    ASSERT_EQ(other.registerEventHotKey(4, ctrlOpt, {}, other.applicationEventTarget(1), 0, &hotKey), noErr);
    // Pressed while the fixture's registry is the current one, so the handler sees other only if
    // press() switches to it. The last check shows that the switch is undone afterwards.
    other.press(4, ctrlOpt);
    EXPECT_EQ(seenDuringPress, &other);
    EXPECT_EQ(&Registry::current(), &registry);
}

// On a simulated Mac the hot-key calls reach that Mac's registry on behalf of Corvane's process,
// and an application that quits lets go of what it held.
TEST(HotKeyRegistryOnAMac, CallsReachTheCurrentMacsRegistry) {
    sim::Mac mac("plain");
    sim::Mac::Scope macScope(mac);
    auto& registry = mac.service<Registry>();
    EXPECT_EQ(&Registry::current(), &registry);
    EXPECT_EQ(&sim::SimKeyboard::current(), &mac.service<sim::SimKeyboard>());

    const sim::Pid other = mac.launch(sim::ApplicationSpec{"com.example.grabber", "Grabber"});
    mac.runUntilIdle();
    ASSERT_TRUE(registry.claim(other, 4, ctrlOpt));

    EventHotKeyRef ref = nullptr;
    // Takes no registry or process: the current Mac supplies both. It fails because the other
    // application still holds the combination.
    EXPECT_EQ(registerEventHotKey(4, ctrlOpt, {}, getApplicationEventTarget(), kEventHotKeyExclusive, &ref),
              eventHotKeyExistsErr);
    ASSERT_TRUE(mac.quit(other));
    mac.runUntilIdle();
    EXPECT_EQ(registerEventHotKey(4, ctrlOpt, {}, getApplicationEventTarget(), kEventHotKeyExclusive, &ref),
              noErr);
    const auto held = registry.registrations();
    // Just one entry: the refused attempt left nothing behind, and the claim went away with the
    // application that quit.
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].process, mac.ownPid());
    EXPECT_TRUE(sim::pressHotKey(mac, 4,
                                 keyboard::ModifierFlags(keyboard::ModifierFlags::control |
                                                         keyboard::ModifierFlags::option))
                    .registered());

    // Another Mac has a table of its own.
    sim::Mac second("plain");
    EXPECT_NE(&second.service<Registry>(), &registry);
    EXPECT_TRUE(second.service<Registry>().registrations().empty());
}

} // namespace
