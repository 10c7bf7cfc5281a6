/*
 * Exercises the toggle shortcut from its stored form up to the settings row. The store turns a
 * dictionary in the user defaults into an optional shortcut and back; the controller loads it on
 * construction, registers it through a Carbon registrar and saves accepted changes; the row passes
 * recordings on to the controller. Registrations and key presses go through a simulated hot key
 * registry, so a test can hold a key as another process and count what a press sets off. Tests
 * prepare the defaults and the other process's claims before building a controller, because
 * construction is the launch and reads both.
 */
#include "Sources/app/ToggleShortcut.hpp"

#include "Platform/sim/HotKeyRegistry.hpp"

#include <gtest/gtest.h>

namespace {

using keyboard::ModifierFlags;
using rt::PlistValue;
using Registry = sim::HotKeyRegistry;

// These are ModifierFlags bits, the form shortcuts are built from and stored in. The registry
// records Carbon's own masks, a different encoding, so the fixture converts between the two.
constexpr std::uint64_t control = ModifierFlags::control;
constexpr std::uint64_t option = ModifierFlags::option;
constexpr std::uint64_t shift = ModifierFlags::shift;
constexpr std::uint64_t command = ModifierFlags::command;

// Key code 4 is H and 40 is K on an ANSI keyboard. Control-Option-H is also the shortcut that
// loading falls back to, so a test that expects it often has to check separately whether anything
// was stored.
const HotKeyShortcut controlOptionH(4, control | option);
const HotKeyShortcut commandShiftK(40, command | shift);

// An argument of nullopt leaves its key out of the dictionary, which is different from storing a
// value of the wrong type. stored(false, nullopt, nullopt) gives {"enabled": false}, the form of a
// removed shortcut.
PlistValue::Dictionary stored(std::optional<PlistValue> enabled, std::optional<PlistValue> keyCode,
                              std::optional<PlistValue> modifiers) {
    PlistValue::Dictionary d;
    if (enabled) d["enabled"] = *enabled;
    if (keyCode) d["keyCode"] = *keyCode;
    if (modifiers) d["modifiers"] = *modifiers;
    return d;
}

TEST(ToggleShortcutStore, LoadsStoredForms) {
    const auto none = std::nullopt;
    const std::int64_t cmdShift = static_cast<std::int64_t>(command | shift);
    // The two optionals mean different things: no value stores nothing before the load, while no
    // expected shortcut means the user removed it.
    struct Case {
        const char* what;
        std::optional<PlistValue> value;
        std::optional<HotKeyShortcut> expected;
    };
    // Removal takes a real false: the integer 0 under "enabled" is ignored and the shortcut still
    // loads. A key code must be an integer but is clamped to 0 through 65535, so 70000 loads as
    // 65535 and -5 as 0. Modifiers need Control, Option or Command, and foreign bits are dropped.
    // Negating a number keeps its lowest set bit, so the negative row would still show Command to
    // a plain mask; the default is expected instead.
    const Case cases[] = {
        {"absent", none, controlOptionH},
        {"removed", stored(false, none, none), none},
        {"removed with leftovers", stored(false, 40, cmdShift), none},
        {"set", stored(true, 40, cmdShift), commandShiftK},
        {"set without enabled", stored(none, 40, cmdShift), commandShiftK},
        {"enabled not a Bool", stored(0, 40, cmdShift), commandShiftK},
        {"not a dictionary", PlistValue("⌃⌥H"), controlOptionH},
        {"empty dictionary", PlistValue(PlistValue::Dictionary{}), controlOptionH},
        {"key code missing", stored(true, none, cmdShift), controlOptionH},
        {"key code a string", stored(true, "40", cmdShift), controlOptionH},
        {"key code a Bool", stored(true, true, cmdShift), controlOptionH},
        {"key code a real", stored(true, 40.0, cmdShift), controlOptionH},
        {"modifiers missing", stored(true, 40, none), controlOptionH},
        {"modifiers a string", stored(true, 40, "command"), controlOptionH},
        {"Shift alone", stored(true, 40, static_cast<std::int64_t>(shift)), controlOptionH},
        {"no modifiers", stored(true, 40, 0), controlOptionH},
        {"negative modifiers", stored(true, 40, -static_cast<std::int64_t>(command)), controlOptionH},
        {"key code above 16 bits", stored(true, 70000, cmdShift), HotKeyShortcut(65535, command | shift)},
        {"negative key code", stored(true, -5, cmdShift), HotKeyShortcut(0, command | shift)},
        {"extra modifier bits", stored(true, 40, static_cast<std::int64_t>(command | 0x108)),
         HotKeyShortcut(40, command)},
    };
    for (const auto& c : cases) {
        rt::UserDefaults defaults("com.brimloft.corvane");
        if (c.value) defaults.set(ToggleShortcutStore::key, *c.value);
        // Taken after the value is set and before the load, so a load that wrote its fallback or a
        // repaired value back would show up as a difference.
        const auto before = defaults.dictionaryRepresentation();
        EXPECT_EQ(ToggleShortcutStore{defaults}.load(), c.expected) << c.what;
        EXPECT_EQ(defaults.dictionaryRepresentation(), before) << c.what << ": loading must not write";
    }
}

TEST(ToggleShortcutStore, SavingReplacesTheWholeDictionary) {
    rt::UserDefaults defaults("com.brimloft.corvane");
    ToggleShortcutStore store{defaults};
    // A leftover key that a save merging into the old dictionary would keep; the exact comparison
    // after the save then fails.
    defaults.set(ToggleShortcutStore::key, PlistValue(PlistValue::Dictionary{{"stale", "x"}}));

    store.save(commandShiftK);
    EXPECT_EQ(defaults.object(ToggleShortcutStore::key),
              PlistValue(stored(true, 40, static_cast<std::int64_t>(command | shift))));
    EXPECT_EQ(store.load(), commandShiftK);

    // Removal is stored as a dictionary with "enabled" false, not by deleting the key: an absent
    // key loads as Control-Option-H, so the removed shortcut would come back at the next launch.
    store.save(std::nullopt);
    EXPECT_EQ(defaults.object(ToggleShortcutStore::key),
              PlistValue(stored(false, std::nullopt, std::nullopt)));
    EXPECT_EQ(store.load(), std::nullopt);
}

// Stands in for the system around one controller. The defaults outlive the controllers a test
// makes, so calling make() again acts as a later launch with the same preferences.
class ToggleShortcutControllerTest : public ::testing::Test {
  protected:
    Registry registry;
    // Built from the registry and so declared after it: members are destroyed in reverse order,
    // which ends the scope while the registry still exists.
    Registry::Scope scope{registry};
    rt::UserDefaults defaults{"com.brimloft.corvane"};
    // Claims under this process do not appear in registered(), which lists the default process
    // alone.
    const Registry::ProcessID otherApp = 777;
    int toggles = 0;

    // Sets onPress before the controller exists, because constructing the controller already
    // registers the stored shortcut. The callback captures the fixture, so the registrar must not
    // outlive it; tests keep the controller in a local, which goes first.
    std::unique_ptr<ToggleShortcutController> make() {
        auto registrar = std::make_shared<CarbonHotKeyRegistrar>();
        registrar->onPress = [this] { ++toggles; };
        return std::make_unique<ToggleShortcutController>(ToggleShortcutStore{defaults}, registrar);
    }
    // Translates Carbon masks back into ModifierFlags so the result compares directly with
    // shortcuts: key code 4 with controlKey and optionKey becomes controlOptionH. Comparing whole
    // vectors also catches a second registration left behind.
    std::vector<HotKeyShortcut> registered() const {
        std::vector<HotKeyShortcut> out;
        for (const auto& r : registry.registrations(Registry::defaultProcess)) {
            std::uint64_t flags = 0;
            if (r.carbonModifiers & hotkeys::controlKey) flags |= control;
            if (r.carbonModifiers & hotkeys::optionKey) flags |= option;
            if (r.carbonModifiers & hotkeys::shiftKey) flags |= shift;
            if (r.carbonModifiers & hotkeys::cmdKey) flags |= command;
            out.emplace_back(r.keyCode, flags);
        }
        return out;
    }
    // A press takes ModifierFlags, whereas claiming and relinquishing take Carbon modifiers;
    // mixing them up would address another combination.
    void press(const HotKeyShortcut& s) { registry.press(s.keyCode, s.modifierFlags); }
    // A failed ASSERT returns from this helper only. The test is marked as failed but its body
    // runs on.
    void holdInOtherApp(const HotKeyShortcut& s) {
        ASSERT_TRUE(registry.claim(otherApp, s.keyCode, s.carbonModifiers()));
    }
    // The raw value, because load() gives the same answer for nothing stored and for a stored
    // default.
    std::optional<PlistValue> storedValue() const { return defaults.object(ToggleShortcutStore::key); }
};

TEST_F(ToggleShortcutControllerTest, LaunchWithNothingStoredRegistersTheDefaultAndWritesNothing) {
    auto controller = make();
    EXPECT_EQ(controller->shortcut.get(), controlOptionH);
    EXPECT_EQ(controller->errorMessage.get(), std::nullopt);
    EXPECT_EQ(registered(), std::vector{controlOptionH});
    EXPECT_FALSE(defaults.contains(ToggleShortcutStore::key));
    press(controlOptionH);
    EXPECT_EQ(toggles, 1);
}

TEST_F(ToggleShortcutControllerTest, ARemovedShortcutLeavesTheRegistrarIdle) {
    // Saved before make(), since the controller reads the store as it is constructed.
    ToggleShortcutStore{defaults}.save(std::nullopt);
    auto controller = make();
    ToggleShortcutSettingsView row(*controller);
    EXPECT_EQ(controller->shortcut.get(), std::nullopt);
    EXPECT_EQ(controller->errorMessage.get(), std::nullopt);
    EXPECT_TRUE(registered().empty());
    EXPECT_TRUE(row.isClearDisabled());
    press(controlOptionH);
    EXPECT_EQ(toggles, 0);
}

TEST_F(ToggleShortcutControllerTest, LaunchWhileAnotherAppHoldsTheShortcut) {
    holdInOtherApp(controlOptionH);
    auto controller = make();
    // A failed registration does not drop the choice: the shortcut is still shown, with the reason
    // beside it, and nothing is written.
    EXPECT_EQ(controller->shortcut.get(), controlOptionH);
    EXPECT_EQ(controller->errorMessage.get(), "That shortcut is in use by another app");
    EXPECT_TRUE(registered().empty());
    EXPECT_FALSE(defaults.contains(ToggleShortcutStore::key));
}

TEST_F(ToggleShortcutControllerTest, UpdateRegistersSavesAndPublishes) {
    auto controller = make();
    std::vector<std::optional<HotKeyShortcut>> published;
    // Subscribing delivers the current value at once, which is why the expected list starts with
    // controlOptionH before the update adds commandShiftK.
    auto subscription = controller->shortcut.subscribe([&](const auto& s) { published.push_back(s); });

    EXPECT_TRUE(controller->update(commandShiftK));
    EXPECT_EQ(controller->shortcut.get(), commandShiftK);
    EXPECT_EQ(published, (std::vector<std::optional<HotKeyShortcut>>{controlOptionH, commandShiftK}));
    EXPECT_EQ(ToggleShortcutStore{defaults}.load(), commandShiftK);
    EXPECT_EQ(registered(), std::vector{commandShiftK});
    // The old combination must be let go as the new one is taken, so this press counts for
    // nothing.
    press(controlOptionH);
    EXPECT_EQ(toggles, 0);
    press(commandShiftK);
    EXPECT_EQ(toggles, 1);
}

TEST_F(ToggleShortcutControllerTest, RefusedChangesKeepThePreviousShortcut) {
    struct Case {
        const char* what;
        HotKeyShortcut candidate;
        const char* message;
    };
    // Each refusal has its own source: the conflict callback, whose text is passed on unchanged,
    // the registry claim, and the rule on modifiers, met once with Shift and once with no
    // modifier.
    const Case cases[] = {
        {"used by a pin", HotKeyShortcut(31, command | option), "Already used by the pin \"Open\"."},
        {"held by another app", HotKeyShortcut(40, command | shift),
         "That shortcut is in use by another app"},
        {"without Control, Option or Command", HotKeyShortcut(40, shift),
         "A shortcut needs Control, Option or Command"},
        {"a plain key", HotKeyShortcut(40, 0), "A shortcut needs Control, Option or Command"},
    };
    // Claimed once, ahead of the loop, as the claim stays in place for all the cases.
    holdInOtherApp(commandShiftK);
    for (const auto& c : cases) {
        // A new controller for each case; the previous one is destroyed at the end of its turn,
        // which frees Control-Option-H for this one.
        auto controller = make();
        controller->conflict = [](const HotKeyShortcut& s) -> std::optional<std::string> {
            if (s == HotKeyShortcut(31, command | option)) return "Already used by the pin \"Open\".";
            return std::nullopt;
        };
        EXPECT_FALSE(controller->update(c.candidate)) << c.what;
        EXPECT_EQ(controller->errorMessage.get(), c.message) << c.what;
        EXPECT_EQ(controller->shortcut.get(), controlOptionH) << c.what;
        EXPECT_EQ(registered(), std::vector{controlOptionH}) << c.what;
        EXPECT_FALSE(defaults.contains(ToggleShortcutStore::key)) << c.what;
        press(controlOptionH);
    }
    // One press in each of the four cases, so the old shortcut still worked after every refusal.
    EXPECT_EQ(toggles, 4);
}

TEST_F(ToggleShortcutControllerTest, TheCurrentShortcutAgainSkipsTheConflictCheck) {
    auto controller = make();
    int asked = 0;
    // Answers "taken" to everything, so the update below can succeed only if it is not asked.
    controller->conflict = [&](const HotKeyShortcut&) -> std::optional<std::string> {
        ++asked;
        return "taken";
    };
    EXPECT_TRUE(controller->update(controlOptionH));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(registered(), std::vector{controlOptionH});
    EXPECT_EQ(ToggleShortcutStore{defaults}.load(), controlOptionH);
    // The load above would give controlOptionH from an empty store too; this shows that choosing
    // the default explicitly does write it.
    EXPECT_TRUE(defaults.contains(ToggleShortcutStore::key));

    EXPECT_FALSE(controller->update(commandShiftK));
    EXPECT_EQ(asked, 1);
}

// A stored shortcut refused as it stands is let go and stays stored; only another shortcut, taken,
// or a clear ends the refusal. Taking the refused one again meets the rules.
TEST_F(ToggleShortcutControllerTest, ARefusedStoredShortcutStaysStoredAndOff) {
    const HotKeyShortcut commandQ(12, command);
    ToggleShortcutStore{defaults}.save(commandQ);
    // Compared again near the end, after the refusal, a cancelled recording, a refused update and
    // another attempt to register.
    const auto before = storedValue();
    auto controller = make();
    ToggleShortcutSettingsView row(*controller);
    // Set after the launch, so it had no say in what the constructor did; the refusal comes from
    // refuseStored() below.
    controller->conflict = [&](const HotKeyShortcut& s) -> std::optional<std::string> {
        if (s == commandQ) return "reserved";
        return std::nullopt;
    };
    controller->refuseStored("off, and why");
    EXPECT_TRUE(registered().empty());
    EXPECT_EQ(controller->shortcut.get(), commandQ) << "what the user and the account hold";
    // The shortcut held and the shortcut in effect part ways here: Command-Q is still held while
    // nothing is in effect.
    EXPECT_EQ(controller->inEffect(), std::nullopt);
    EXPECT_TRUE(row.isClearDisabled());
    EXPECT_EQ(row.footnote()->text, "off, and why");
    // A recording that gives nothing, or the same key, leaves it off.
    row.recordingStarted();
    row.recordingEnded(std::nullopt);
    EXPECT_TRUE(registered().empty());
    EXPECT_EQ(controller->errorMessage.get(), "off, and why");
    // Equal to the current shortcut, yet the conflict check is not skipped as it is for one in
    // effect. Otherwise choosing the same key again would get round the refusal.
    EXPECT_FALSE(controller->update(commandQ));
    EXPECT_EQ(controller->errorMessage.get(), "reserved");
    // Registering again on request must respect the refusal too.
    controller->registerCurrentShortcut();
    EXPECT_TRUE(registered().empty());
    EXPECT_EQ(storedValue(), before);
    // Another one is taken.
    EXPECT_TRUE(controller->update(commandShiftK));
    EXPECT_FALSE(controller->isRefused());
    EXPECT_EQ(registered(), std::vector{commandShiftK});
    EXPECT_EQ(controller->errorMessage.get(), std::nullopt);
}

TEST_F(ToggleShortcutControllerTest, ClearRemovesAndStoresTheRemoval) {
    auto controller = make();
    // Planted by hand to show that clearing also wipes an earlier message.
    controller->errorMessage = std::string("old");
    controller->clear();
    EXPECT_EQ(controller->shortcut.get(), std::nullopt);
    EXPECT_EQ(controller->errorMessage.get(), std::nullopt);
    EXPECT_TRUE(registered().empty());
    EXPECT_EQ(storedValue(), PlistValue(stored(false, std::nullopt, std::nullopt)));
    // A later launch stays without one.
    auto next = make();
    EXPECT_EQ(next->shortcut.get(), std::nullopt);
}

TEST_F(ToggleShortcutControllerTest, RecordingSuspendsAndACancelRegistersTheOldShortcutAgain) {
    auto controller = make();
    // The row refers to the controller and ends an open recording when it is destroyed, so it is
    // declared after the controller and goes first.
    ToggleShortcutSettingsView row(*controller);

    row.recordingStarted();
    EXPECT_TRUE(controller->isSuspended);
    EXPECT_TRUE(registered().empty());
    EXPECT_TRUE(row.isClearDisabled());
    // ASSERT rather than EXPECT, because the optional is dereferenced on the next line.
    ASSERT_TRUE(row.footnote());
    EXPECT_EQ(row.footnote()->text, "Press a key with Control, Option or Command. Esc cancels.");
    EXPECT_FALSE(row.footnote()->isError);
    press(controlOptionH); // typing the current shortcut while recording doesn't toggle
    EXPECT_EQ(toggles, 0);

    row.recordingEnded(std::nullopt); // Escape
    EXPECT_FALSE(controller->isSuspended);
    EXPECT_FALSE(row.footnote());
    EXPECT_FALSE(row.isClearDisabled());
    EXPECT_EQ(registered(), std::vector{controlOptionH});
    press(controlOptionH);
    EXPECT_EQ(toggles, 1);
    EXPECT_FALSE(defaults.contains(ToggleShortcutStore::key));
}

// The row tells its owner once as a recording starts and once as it ends, also when the row goes
// away with the recording still on; the shortcut then works again.
TEST_F(ToggleShortcutControllerTest, ARecordingIsToldOnceAtEachEndAlsoWhenTheRowGoesAway) {
    auto controller = make();
    std::vector<bool> told;
    controller->onRecording = [&told](bool recording) { told.push_back(recording); };
    {
        ToggleShortcutSettingsView row(*controller);
        row.recordingStarted();
        row.recordingStarted(); // a second start of the same recording
        row.recordingEnded(commandShiftK);
        EXPECT_EQ(told, (std::vector<bool>{true, false}));
        row.recordingStarted();
    }
    // The first start tells true and the repeated one nothing, the end tells false, the last start
    // true, and the row's destruction the final false.
    EXPECT_EQ(told, (std::vector<bool>{true, false, true, false}));
    EXPECT_FALSE(controller->isSuspended);
    EXPECT_EQ(registered(), std::vector{commandShiftK});
}

TEST_F(ToggleShortcutControllerTest, RecordingAShortcutGoesThroughUpdate) {
    auto controller = make();
    controller->conflict = [](const HotKeyShortcut& s) -> std::optional<std::string> {
        if (s == commandShiftK) return "Already used by the pin \"Mute\".";
        return std::nullopt;
    };
    ToggleShortcutSettingsView row(*controller);

    row.recordingStarted();
    // The candidate is refused by the conflict check, and Control-Option-H, let go when the
    // recording started, has to be registered again.
    row.recordingEnded(commandShiftK);
    EXPECT_FALSE(row.isRecording.get());
    EXPECT_FALSE(controller->isSuspended);
    ASSERT_TRUE(row.footnote());
    EXPECT_EQ(row.footnote()->text, "Already used by the pin \"Mute\".");
    EXPECT_TRUE(row.footnote()->isError);
    EXPECT_EQ(registered(), std::vector{controlOptionH});

    // Starting again clears the message; an accepted shortcut replaces the old one.
    row.recordingStarted();
    EXPECT_FALSE(row.footnote()->isError);
    const HotKeyShortcut controlF5(96, control);
    row.recordingEnded(controlF5);
    EXPECT_FALSE(row.footnote());
    EXPECT_EQ(registered(), std::vector{controlF5});
    EXPECT_EQ(ToggleShortcutStore{defaults}.load(), controlF5);
}

TEST_F(ToggleShortcutControllerTest, ACancelAfterALaunchFailureShowsTheFailureAgain) {
    holdInOtherApp(controlOptionH);
    auto controller = make();
    ToggleShortcutSettingsView row(*controller);
    row.recordingStarted();
    // Starting a recording clears the message. The cancel then tries to register again, and the
    // same failure brings the text back.
    EXPECT_EQ(controller->errorMessage.get(), std::nullopt);
    row.recordingEnded(std::nullopt);
    EXPECT_EQ(controller->errorMessage.get(), "That shortcut is in use by another app");

    // Once the other app lets go, a cancelled recording picks the shortcut up.
    registry.relinquish(otherApp, controlOptionH.keyCode, controlOptionH.carbonModifiers());
    // A cancel is a fresh attempt to register, so a start and a cancel are enough to recover
    // without choosing anything.
    row.recordingStarted();
    row.recordingEnded(std::nullopt);
    EXPECT_EQ(controller->errorMessage.get(), std::nullopt);
    EXPECT_EQ(registered(), std::vector{controlOptionH});
}

TEST_F(ToggleShortcutControllerTest, UpdateAndClearEndASuspension) {
    auto controller = make();
    ToggleShortcutSettingsView row(*controller);
    row.recordingStarted();
    // Ends the suspension, so the row's later cancel finds nothing to resume.
    controller->clear(); // e.g. from a synced layout while the row records
    EXPECT_FALSE(controller->isSuspended);
    // The row's cancel must not bring back what was cleared.
    row.recordingEnded(std::nullopt);
    EXPECT_TRUE(registered().empty());
    EXPECT_EQ(controller->shortcut.get(), std::nullopt);
}

} // namespace
