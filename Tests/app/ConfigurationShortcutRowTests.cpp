// The toggle shortcut row inside the configuration popover, on a simulated Mac: the user clicks the
// recorder and types on the keyboard, and the hot key Corvane holds follows.
#include "Tests/app/ControlTestSupport.hpp"

#include "Platform/api/HotKeys.hpp"
#include "Platform/sim/HotKeyRegistry.hpp"
#include "Platform/sim/SimEvents.hpp"
#include "Sources/app/ShortcutRecorder.hpp"
#include "Sources/app/ToggleShortcut.hpp"
#include "Sources/pins/PinnedActionsController.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using namespace control_test;
using ui::Query;

namespace {

constexpr const char* hint = "Press a key with Control, Option or Command. Esc cancels.";
constexpr const char* inUse = "That shortcut is in use by another app";

constexpr std::uint64_t shiftFlag = 0x20000, controlFlag = 0x40000, optionFlag = 0x80000,
                        commandFlag = 0x100000;
constexpr std::uint16_t keyH = 4, keyK = 40, keyP = 35, keyEscape = 53;

struct ShortcutDesk : Desk {
    using Desk::Desk;

    bool shows(const std::string& text) { return driver.find(Query::byText(text)).has_value(); }
    ShortcutRecorderButton* recorder() {
        auto* h = hosting();
        if (!h) return nullptr;
        h->root();
        for (const auto& view : h->subviews())
            if (auto* button = dynamic_cast<ShortcutRecorderButton*>(view.get())) return button;
        return nullptr;
    }
    // A click on the recorder where it is on screen, as a person does it.
    void clickRecorder() {
        auto* button = recorder();
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->window(), nullptr);
        const Rect frame = button->window()->convertRectToScreen(button->convert(button->bounds(), nullptr));
        driver.click({frame.midX(), frame.midY()});
        mac.runUntilIdle();
    }
    // A key on the hardware keyboard: registered hot keys take it first, else the front application.
    void type(std::uint16_t keyCode, std::uint64_t flags = 0) {
        sim::userKey(mac, keyCode, cg::EventFlags(flags));
        mac.runUntilIdle();
    }
    bool ownsHotKey(std::uint16_t keyCode, std::uint64_t flags) {
        const auto carbon = sim::HotKeyRegistry::carbonModifiers(keyboard::ModifierFlags(flags));
        for (const auto& r : sim::HotKeyRegistry::current().registrations(mac.ownPid()))
            if (r.keyCode == keyCode && r.carbonModifiers == carbon) return true;
        return false;
    }
    std::optional<rt::PlistValue::Dictionary> stored() {
        return ns::standardUserDefaults().dictionary(ToggleShortcutStore::key);
    }
    bool clearEnabled() { return driver.find(Query::byText("Clear"))->isEnabled(); }
};

TEST(ConfigurationShortcutRow, RecordingANewShortcutInThePopover) {
    ShortcutDesk desk;
    desk.openConfiguration();
    ASSERT_TRUE(desk.isPopoverShown());
    ASSERT_NE(desk.recorder(), nullptr);
    EXPECT_TRUE(desk.shows("Toggle shortcut"));
    EXPECT_EQ(desk.recorder()->title(), "⌃⌥H");
    EXPECT_TRUE(desk.clearEnabled());
    EXPECT_TRUE(desk.ownsHotKey(keyH, controlFlag | optionFlag));
    EXPECT_EQ(desk.stored(), std::nullopt);

    desk.clickRecorder();
    ASSERT_TRUE(desk.recorder()->isRecording());
    EXPECT_EQ(desk.recorder()->title(), "Type shortcut…");
    EXPECT_TRUE(desk.shows(hint));
    EXPECT_FALSE(desk.clearEnabled());
    // Off while recording, so that typing it again does not toggle hiding.
    EXPECT_FALSE(desk.ownsHotKey(keyH, controlFlag | optionFlag));

    // A plain key and a Shift-only key: a beep each, and the recording goes on.
    const int beeps = desk.app.beepCount();
    desk.type(keyK);
    desk.type(keyK, shiftFlag);
    EXPECT_EQ(desk.app.beepCount(), beeps + 2);
    EXPECT_TRUE(desk.recorder()->isRecording());

    // Escape ends the recording only: the popover stays open and the old shortcut works again.
    desk.type(keyEscape);
    EXPECT_TRUE(desk.isPopoverShown());
    EXPECT_FALSE(desk.recorder()->isRecording());
    EXPECT_EQ(desk.recorder()->title(), "⌃⌥H");
    EXPECT_FALSE(desk.shows(hint));
    EXPECT_TRUE(desk.clearEnabled());
    EXPECT_TRUE(desk.ownsHotKey(keyH, controlFlag | optionFlag));
    EXPECT_EQ(desk.stored(), std::nullopt);

    desk.clickRecorder();
    desk.type(keyK, commandFlag | shiftFlag);
    EXPECT_TRUE(desk.isPopoverShown());
    EXPECT_FALSE(desk.recorder()->isRecording());
    EXPECT_EQ(desk.recorder()->title(), "⇧⌘K");
    EXPECT_FALSE(desk.shows(hint));
    EXPECT_TRUE(desk.ownsHotKey(keyK, commandFlag | shiftFlag));
    EXPECT_FALSE(desk.ownsHotKey(keyH, controlFlag | optionFlag));
    const auto stored = desk.stored();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->at("enabled").boolValue(), true);
    EXPECT_EQ(stored->at("keyCode").integerValue(), keyK);
    EXPECT_EQ(stored->at("modifiers").integerValue(), static_cast<std::int64_t>(commandFlag | shiftFlag));

    // The new shortcut toggles hiding.
    const bool collapsed = desk.manager->isCollapsed.get();
    desk.type(keyK, commandFlag | shiftFlag);
    desk.mac.runFor(rt::seconds(2));
    EXPECT_NE(desk.manager->isCollapsed.get(), collapsed);
}

TEST(ConfigurationShortcutRow, ACombinationAnotherAppHoldsIsRefusedThenClearRemovesTheShortcut) {
    ShortcutDesk desk;
    ASSERT_TRUE(sim::HotKeyRegistry::current().claim(4242, keyK, hotkeys::cmdKey));
    desk.openConfiguration();

    desk.clickRecorder();
    // On the hardware keyboard the other application's hot key takes the key before any
    // application sees it, so the key the recorder reacts to is handed to Corvane directly.
    auto commandK = ui::InputEvent::key(ui::EventType::keyDown, keyK, "k", ui::Modifier::command);
    commandK.toThisApplication = true;
    desk.app.deliver(commandK);
    desk.mac.runUntilIdle();
    EXPECT_TRUE(desk.shows(inUse));
    EXPECT_FALSE(desk.shows(hint));
    // The previous shortcut stays shown, registered and stored as it was.
    EXPECT_EQ(desk.recorder()->title(), "⌃⌥H");
    EXPECT_TRUE(desk.ownsHotKey(keyH, controlFlag | optionFlag));
    EXPECT_EQ(desk.stored(), std::nullopt);

    // A new recording hides the old complaint and shows the hint instead.
    desk.clickRecorder();
    EXPECT_FALSE(desk.shows(inUse));
    EXPECT_TRUE(desk.shows(hint));
    desk.type(keyEscape);

    desk.driver.press(Query::byText("Clear"));
    desk.mac.runUntilIdle();
    EXPECT_EQ(desk.recorder()->title(), "Record Shortcut");
    EXPECT_FALSE(desk.clearEnabled());
    EXPECT_FALSE(desk.ownsHotKey(keyH, controlFlag | optionFlag));
    const auto stored = desk.stored();
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (rt::PlistValue::Dictionary{{"enabled", false}}));
}

// While the row records, the pins' hot keys are off as well as the toggle's: a pin's combination
// reaches the recorder, which refuses it, instead of running the pin. However the recording ends,
// every hot key is registered again.
TEST(ConfigurationShortcutRow, RecordingPausesThePinsHotKeysUntilItEnds) {
    struct Case {
        const char* what;
        std::function<void(ShortcutDesk&)> end;
        std::optional<std::string> error;
        std::uint16_t toggleKey;
        std::uint64_t toggleFlags;
    };
    const Case cases[] = {
        {"a pin's combination typed", [](ShortcutDesk& d) { d.type(keyP, controlFlag | optionFlag); },
         "Already used by the pin \"Next Track\".", keyH, controlFlag | optionFlag},
        {"Escape", [](ShortcutDesk& d) { d.type(keyEscape); }, std::nullopt, keyH, controlFlag | optionFlag},
        {"a free combination typed", [](ShortcutDesk& d) { d.type(keyK, commandFlag | shiftFlag); },
         std::nullopt, keyK, commandFlag | shiftFlag},
        {"the popover closed",
         [](ShortcutDesk& d) {
             d.popover()->performClose();
             d.mac.runFor(rt::seconds(1));
         },
         std::nullopt, keyH, controlFlag | optionFlag},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShortcutDesk desk;
        PinnedAction pin;
        pin.id = rt::Uuid::generate();
        pin.name = "Next Track";
        pin.bundleIdentifier = "com.example.ledger";
        pin.path = {{"Next Track", std::nullopt}};
        pin.hotKey = HotKeyShortcut(keyP, controlFlag | optionFlag);
        desk.manager->pinnedActions().store->add(pin);
        ASSERT_TRUE(desk.ownsHotKey(keyP, controlFlag | optionFlag));
        desk.openConfiguration();

        desk.clickRecorder();
        ASSERT_TRUE(desk.recorder()->isRecording());
        EXPECT_FALSE(desk.ownsHotKey(keyP, controlFlag | optionFlag));
        EXPECT_FALSE(desk.ownsHotKey(keyH, controlFlag | optionFlag));

        c.end(desk);
        if (desk.isPopoverShown()) {
            EXPECT_FALSE(desk.recorder()->isRecording());
            EXPECT_EQ(desk.manager->toggleShortcut()->errorMessage.get(), c.error);
        }
        EXPECT_TRUE(desk.ownsHotKey(keyP, controlFlag | optionFlag));
        EXPECT_TRUE(desk.ownsHotKey(c.toggleKey, c.toggleFlags));
        EXPECT_TRUE(desk.manager->pinnedActions().hotKeys.errors.get().empty());
    }
}

TEST(ConfigurationShortcutRow, ClosingThePopoverWhileRecordingGivesTheShortcutBack) {
    ShortcutDesk desk;
    desk.openConfiguration();
    desk.clickRecorder();
    ASSERT_TRUE(desk.recorder()->isRecording());

    desk.popover()->performClose();
    desk.mac.runFor(rt::seconds(1));
    EXPECT_FALSE(desk.isPopoverShown());
    EXPECT_TRUE(desk.ownsHotKey(keyH, controlFlag | optionFlag));

    // Opened again, the row is idle.
    desk.openConfiguration();
    ASSERT_TRUE(desk.isPopoverShown());
    EXPECT_FALSE(desk.recorder()->isRecording());
    EXPECT_EQ(desk.recorder()->title(), "⌃⌥H");
    EXPECT_FALSE(desk.shows(hint));
    EXPECT_TRUE(desk.clearEnabled());
}

TEST(ConfigurationShortcutRow, QuittingWhileRecording) {
    auto desk = std::make_unique<ShortcutDesk>();
    desk->openConfiguration();
    desk->clickRecorder();
    ASSERT_TRUE(desk->recorder()->isRecording());
    desk.reset();
}

} // namespace
