/*
 * Runs the Carbon hot-key registrar against a simulated system registry and checks both ends: what
 * the registry holds and which callback fires. A press made through the fixture is looked up by
 * key and modifiers, turned into a hot-key event and offered to the installed handlers, each of
 * which takes only its own registrar's id. Other tests send an id straight to the handlers, or let
 * a second process hold a combination. The registry scope must be in place before a registrar is
 * used, since registrars are given no registry of their own.
 */
#include "Sources/app/HotKeyShortcut.hpp"

#include "Platform/sim/HotKeyRegistry.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

using keyboard::ModifierFlags;
using Registry = sim::HotKeyRegistry;

constexpr std::uint64_t control = ModifierFlags::control;
constexpr std::uint64_t option = ModifierFlags::option;
constexpr std::uint64_t command = ModifierFlags::command;

const HotKeyShortcut controlOptionH(4, control | option);
const HotKeyShortcut commandK(40, command);

class CarbonHotKeyRegistrarTest : public ::testing::Test {
  protected:
    Registry registry;
    // Declared after registry, so it is set up on a live registry and torn down before it.
    // Registrars local to a test body are destroyed before both.
    Registry::Scope scope{registry};
    const Registry::ProcessID corvane = Registry::defaultProcess;
    const Registry::ProcessID otherApp = 4242;

    // Takes the shortcut's own modifier flags, as a key event would carry them. claim() and
    // relinquish() want the Carbon bits instead, hence carbonModifiers() in those calls.
    Registry::PressResult press(const HotKeyShortcut& s) {
        return registry.press(s.keyCode, s.modifierFlags);
    }
};

TEST_F(CarbonHotKeyRegistrarTest, IdentifiersCountUpAndEachPressReachesOnlyItsOwner) {
    CarbonHotKeyRegistrar first;
    CarbonHotKeyRegistrar second;
    // Only a lower bound and the step of one are checked, so the test holds whatever number the
    // first registrar gets.
    EXPECT_GE(first.identifier, 1u);
    EXPECT_EQ(second.identifier, first.identifier + 1);

    int firstPresses = 0;
    int secondPresses = 0;
    first.onPress = [&] { ++firstPresses; };
    second.onPress = [&] { ++secondPresses; };
    ASSERT_TRUE(first.register_(controlOptionH));
    ASSERT_TRUE(second.register_(commandK));

    const auto regs = registry.registrations(corvane);
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(regs[0].hotKeyID, (hotkeys::EventHotKeyID{hotkeys::fourCharCode("CRVN"), first.identifier}));
    EXPECT_EQ(regs[0].carbonModifiers, hotkeys::controlKey | hotkeys::optionKey);
    EXPECT_TRUE(regs[0].exclusive);

    // The second registrar's handler was installed last, so it sees the first's press first and
    // must pass it on.
    EXPECT_TRUE(press(controlOptionH).handled());
    EXPECT_EQ(firstPresses, 1);
    EXPECT_EQ(secondPresses, 0);
    EXPECT_TRUE(press(commandK).handled());
    EXPECT_EQ(firstPresses, 1);
    EXPECT_EQ(secondPresses, 1);
    // Same modifiers as the first hot key but key code 5 instead of 4, so nothing matches: both
    // parts of a combination count.
    EXPECT_FALSE(press(HotKeyShortcut(5, control | option)).registered());
}

TEST_F(CarbonHotKeyRegistrarTest, RegisteringAgainReplacesTheHotKey) {
    CarbonHotKeyRegistrar registrar;
    int presses = 0;
    registrar.onPress = [&] { ++presses; };
    ASSERT_TRUE(registrar.register_(controlOptionH));
    ASSERT_TRUE(registrar.register_(commandK));
    EXPECT_EQ(registry.registrations(corvane).size(), 1u);
    // One handler after two registrations shows that the second call reused the installed handler.
    // A second handler would outlive its use and see each event again.
    EXPECT_EQ(registry.handlerCount(corvane), 1u);
    EXPECT_FALSE(press(controlOptionH).registered());
    press(commandK);
    EXPECT_EQ(presses, 1);
    // The same combination again is fine: the old registration is dropped first.
    EXPECT_TRUE(registrar.register_(commandK));
}

TEST_F(CarbonHotKeyRegistrarTest, ACombinationHeldByAnotherAppIsRefused) {
    // The claim comes before the registrar's attempt, because the refusal depends on who already
    // holds the combination.
    ASSERT_TRUE(registry.claim(otherApp, controlOptionH.keyCode, controlOptionH.carbonModifiers()));
    CarbonHotKeyRegistrar registrar;
    int presses = 0;
    registrar.onPress = [&] { ++presses; };
    ASSERT_TRUE(registrar.register_(commandK));

    EXPECT_FALSE(registrar.register_(controlOptionH));
    EXPECT_FALSE(registrar.isRegistered());
    // The hot key held before the failed attempt is gone too.
    EXPECT_TRUE(registry.registrations(corvane).empty());
    EXPECT_FALSE(press(commandK).registered());

    // The press goes to the app holding it.
    const auto result = press(controlOptionH);
    ASSERT_EQ(result.deliveries.size(), 1u);
    EXPECT_EQ(result.deliveries[0].process, otherApp);
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(registry.claimedPressCount(otherApp, 4, controlOptionH.carbonModifiers()), 1u);

    // A refusal leaves no lasting mark on the registrar: once the other process lets go, the same
    // object can take the combination.
    registry.relinquish(otherApp, 4, controlOptionH.carbonModifiers());
    EXPECT_TRUE(registrar.register_(controlOptionH));
    press(controlOptionH);
    EXPECT_EQ(presses, 1);
}

TEST_F(CarbonHotKeyRegistrarTest, AfterUnregisterItsOwnIdIsPassedOn) {
    CarbonHotKeyRegistrar registrar;
    int presses = 0;
    registrar.onPress = [&] { ++presses; };
    ASSERT_TRUE(registrar.register_(controlOptionH));
    const hotkeys::EventHotKeyID own{hotkeys::fourCharCode("CRVN"), registrar.identifier};
    // Dispatching by id skips the lookup by key, so the handler can be tested even when no hot key
    // is registered, which press() could not do.
    EXPECT_EQ(registry.dispatchHotKeyEvent(corvane, own), hotkeys::noErr);
    EXPECT_EQ(presses, 1);

    registrar.unregister();
    registrar.unregister(); // harmless when nothing is held
    EXPECT_FALSE(registrar.isRegistered());
    EXPECT_TRUE(registry.registrations().empty());
    EXPECT_EQ(registry.handlerCount(corvane), 1u); // the handler stays for the registrar's life
    // The handler is still installed and the id is its own, yet it must decline because no hot key
    // is held. Otherwise an event arriving late would still fire onPress.
    EXPECT_EQ(registry.dispatchHotKeyEvent(corvane, own), hotkeys::eventNotHandledErr);
    EXPECT_EQ(presses, 1);
}

TEST_F(CarbonHotKeyRegistrarTest, ForeignOrUnreadableEventsAreNotTaken) {
    CarbonHotKeyRegistrar registrar;
    int presses = 0;
    registrar.onPress = [&] { ++presses; };
    ASSERT_TRUE(registrar.register_(controlOptionH));

    // First the right number under a foreign signature, then the right signature with a number
    // 1000 too high. Both halves of the id must match before a press is taken.
    EXPECT_EQ(registry.dispatchHotKeyEvent(
                  corvane, hotkeys::EventHotKeyID{hotkeys::fourCharCode("ABCD"), registrar.identifier}),
              hotkeys::eventNotHandledErr);
    EXPECT_EQ(registry.dispatchHotKeyEvent(corvane, hotkeys::EventHotKeyID{hotkeys::fourCharCode("CRVN"),
                                                                           registrar.identifier + 1000}),
              hotkeys::eventNotHandledErr);
    // An event without a hot-key id: the handler answers with the failed read's status.
    EXPECT_EQ(registry.dispatchHotKeyEvent(corvane, std::nullopt), hotkeys::eventParameterNotFoundErr);
    EXPECT_EQ(presses, 0);
}

TEST_F(CarbonHotKeyRegistrarTest, APressWithoutOnPressIsStillTaken) {
    CarbonHotKeyRegistrar registrar;
    ASSERT_TRUE(registrar.register_(controlOptionH));
    // The event belongs to this registrar whether or not anyone listens, so an empty onPress must
    // be neither called nor treated as a reason to pass the event on.
    EXPECT_TRUE(press(controlOptionH).handled());
}

TEST_F(CarbonHotKeyRegistrarTest, DroppingARegistrarReleasesEverything) {
    {
        // The inner block ends the registrar's life, so the checks after it see what its
        // destructor leaves behind.
        CarbonHotKeyRegistrar registrar;
        ASSERT_TRUE(registrar.register_(controlOptionH));
        EXPECT_EQ(registry.handlerCount(corvane), 1u);
    }
    EXPECT_TRUE(registry.registrations().empty());
    EXPECT_EQ(registry.handlerCount(corvane), 0u);
    EXPECT_FALSE(press(controlOptionH).registered());
    // Another registrar can take the combination at once.
    CarbonHotKeyRegistrar next;
    EXPECT_TRUE(next.register_(controlOptionH));
}

TEST_F(CarbonHotKeyRegistrarTest, OnPressMayDropTheRegistrarThatRuns) {
    auto registrar = std::make_unique<CarbonHotKeyRegistrar>();
    int presses = 0;
    // The reset destroys the registrar, and the onPress it owns, while that very callback is
    // running. The event handler therefore may not touch the registrar once the callback returns,
    // yet must still report the press as handled.
    registrar->onPress = [&] {
        ++presses;
        registrar.reset();
    };
    ASSERT_TRUE(registrar->register_(controlOptionH));
    EXPECT_TRUE(press(controlOptionH).handled());
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(registrar, nullptr);
    EXPECT_TRUE(registry.registrations().empty());
    EXPECT_EQ(registry.handlerCount(corvane), 0u);
}

TEST_F(CarbonHotKeyRegistrarTest, FailingToInstallTheHandlerFailsTheRegistration) {
    CarbonHotKeyRegistrar registrar;
    // The failure stays set until it is replaced by noErr, so the attempt below fails at the
    // handler step and must leave no hot key behind.
    registry.setInstallHandlerFailure(hotkeys::eventInternalErr);
    EXPECT_FALSE(registrar.register_(controlOptionH));
    EXPECT_FALSE(registrar.isRegistered());
    EXPECT_TRUE(registry.registrations().empty());

    // The same registrar is tried again, which shows that a failed install is not remembered as
    // done.
    registry.setInstallHandlerFailure(hotkeys::noErr);
    int presses = 0;
    registrar.onPress = [&] { ++presses; };
    EXPECT_TRUE(registrar.register_(controlOptionH));
    EXPECT_TRUE(registrar.register_(commandK));
    EXPECT_EQ(registry.handlerCount(corvane), 1u); // installed once, by the first success
    press(commandK);
    EXPECT_EQ(presses, 1);
}

} // namespace
