#include "Sources/app/ShortcutRecorder.hpp"

#include "Platform/runtime/Clock.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/sim/SimKeyboard.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

using keyboard::ModifierFlags;
using WindowID = ShortcutRecorderEnvironment::WindowID;
using KeyEvent = ShortcutRecorderEnvironment::KeyEvent;

constexpr std::uint64_t control = ModifierFlags::control;
constexpr std::uint64_t option = ModifierFlags::option;
constexpr std::uint64_t shift = ModifierFlags::shift;
constexpr std::uint64_t command = ModifierFlags::command;

// A small window system: windows with a first responder and a key window, local key monitors
// that see every key-down of the application, resign-key observers, and a beep counter.
class FakeEnvironment final : public ShortcutRecorderEnvironment {
  public:
    WindowID keyWindow = 0;
    std::map<WindowID, const void*> responders;
    bool refusesFirstResponder = false;
    int activations = 0;
    int beeps = 0;
    std::map<Token, KeyDownHandler> monitors;
    std::map<Token, std::pair<WindowID, std::function<void()>>> observers;
    Token nextToken = 1;

    void activateIgnoringOtherApps() override { ++activations; }
    void makeKeyWindow(WindowID window) override { keyWindow = window; }
    bool makeFirstResponder(WindowID window, const void* responder) override {
        if (refusesFirstResponder) return false;
        responders[window] = responder;
        return true;
    }
    const void* firstResponder(WindowID window) const override {
        auto it = responders.find(window);
        return it == responders.end() ? nullptr : it->second;
    }
    Token addLocalKeyDownMonitor(KeyDownHandler handler) override {
        monitors[nextToken] = std::move(handler);
        return nextToken++;
    }
    void removeMonitor(Token token) override { monitors.erase(token); }
    Token observeWindowDidResignKey(WindowID window, std::function<void()> handler) override {
        observers[nextToken] = {window, std::move(handler)};
        return nextToken++;
    }
    void removeObserver(Token token) override { observers.erase(token); }
    void beep() override { ++beeps; }

    // The user types a key in a window: monitors see it first and may swallow it. Answers whether
    // it reached its normal target.
    bool type(std::uint16_t keyCode, std::uint64_t flags, WindowID window) {
        std::optional<KeyEvent> event = KeyEvent{keyCode, ModifierFlags(flags), window};
        auto snapshot = monitors;
        for (auto& [token, handler] : snapshot) {
            if (!event) break;
            if (monitors.contains(token)) event = handler(*event);
        }
        return event.has_value();
    }
    // The window stops being key (the user switched to another app).
    void resignKey(WindowID window) {
        auto snapshot = observers;
        for (auto& [token, entry] : snapshot) {
            if (entry.first == window && observers.contains(token)) entry.second();
        }
    }
};

class ShortcutRecorderTest : public ::testing::Test {
  protected:
    static constexpr WindowID settingsWindow = 7;
    sim::SimKeyboard keyboard;
    sim::SimKeyboard::Scope keyboardScope{keyboard};
    rt::MainLoop loop{std::make_shared<rt::VirtualClock>()};
    FakeEnvironment environment;
    ShortcutRecorderButton button{environment};
    int started = 0;
    std::vector<std::optional<HotKeyShortcut>> ended;

    void SetUp() override {
        button.onRecordingStarted = [this] { ++started; };
        button.onRecordingEnded = [this](const auto& s) { ended.push_back(s); };
        button.viewWillMove(settingsWindow);
    }
    void startRecording() {
        button.handleClick();
        ASSERT_TRUE(button.isRecording());
    }
    bool type(std::uint16_t keyCode, std::uint64_t flags) {
        return environment.type(keyCode, flags, settingsWindow);
    }
};

TEST_F(ShortcutRecorderTest, TitleFollowsShortcutPlaceholderAndRecording) {
    EXPECT_EQ(button.title(), "Record Shortcut");
    button.setPlaceholder("Set…");
    EXPECT_EQ(button.title(), "Set…");
    button.setShortcut(HotKeyShortcut(4, control | option));
    EXPECT_EQ(button.title(), "⌃⌥H");
    startRecording();
    EXPECT_EQ(button.title(), "Type shortcut…");
    EXPECT_EQ(started, 1);
    EXPECT_EQ(environment.activations, 1);
    EXPECT_EQ(environment.keyWindow, settingsWindow);
    EXPECT_EQ(environment.firstResponder(settingsWindow), &button);
}

TEST_F(ShortcutRecorderTest, AcceptedKeysEndTheRecordingWithAShortcut) {
    struct Case {
        std::uint16_t keyCode;
        std::uint64_t flags;
        HotKeyShortcut expected;
    };
    const Case cases[] = {
        {4, control | option, HotKeyShortcut(4, control | option)},
        {40, shift | command, HotKeyShortcut(40, shift | command)},
        // Caps Lock, Fn and device-dependent bits are dropped.
        {96, option | ModifierFlags::capsLock | ModifierFlags::function | 0x20, HotKeyShortcut(96, option)},
    };
    for (const auto& c : cases) {
        ended.clear();
        startRecording();
        EXPECT_FALSE(type(c.keyCode, c.flags)) << "the key is swallowed";
        EXPECT_FALSE(button.isRecording());
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0], c.expected);
        EXPECT_TRUE(environment.monitors.empty());
        EXPECT_TRUE(environment.observers.empty());
    }
    // The button keeps nothing itself: the title shows the owner's shortcut once it is handed back.
    EXPECT_EQ(button.title(), "Record Shortcut");
    button.setShortcut(HotKeyShortcut(4, control | option));
    EXPECT_EQ(button.title(), "⌃⌥H");
}

TEST_F(ShortcutRecorderTest, PlainAndShiftOnlyKeysBeepAndKeepRecording) {
    startRecording();
    EXPECT_FALSE(type(40, 0));
    EXPECT_FALSE(type(40, shift));
    EXPECT_EQ(environment.beeps, 2);
    EXPECT_TRUE(button.isRecording());
    EXPECT_TRUE(ended.empty());
    EXPECT_FALSE(type(40, shift | command));
    EXPECT_EQ(ended, (std::vector<std::optional<HotKeyShortcut>>{HotKeyShortcut(40, shift | command)}));
}

TEST_F(ShortcutRecorderTest, EscapeCancelsWhateverTheModifiers) {
    for (std::uint64_t flags : {std::uint64_t{0}, control | option, command}) {
        ended.clear();
        startRecording();
        EXPECT_FALSE(type(53, flags));
        EXPECT_FALSE(button.isRecording());
        EXPECT_EQ(ended, (std::vector<std::optional<HotKeyShortcut>>{std::nullopt}));
    }
    EXPECT_EQ(environment.beeps, 0);
}

TEST_F(ShortcutRecorderTest, KeysForOtherTargetsPassThrough) {
    startRecording();
    EXPECT_TRUE(environment.type(4, control | option, 99)); // another window of the app
    environment.responders[settingsWindow] = nullptr;       // focus moved without telling us
    EXPECT_TRUE(type(4, control | option));
    EXPECT_TRUE(button.isRecording());
    EXPECT_TRUE(ended.empty());
}

TEST_F(ShortcutRecorderTest, EveryWayOfCancellingReportsOnce) {
    const std::pair<const char*, std::function<void()>> exits[] = {
        {"second click", [this] { button.handleClick(); }},
        {"lost first responder", [this] { EXPECT_TRUE(button.resignFirstResponder()); }},
        {"moved to another window", [this] { button.viewWillMove(8); }},
        {"removed from its window", [this] { button.viewWillMove(0); }},
        {"view dismantled", [this] { ShortcutRecorderField::dismantleNSView(button); }},
        {"window resigned key",
         [this] {
             environment.resignKey(settingsWindow);
             loop.runUntilIdle();
         }},
    };
    for (const auto& [what, exit] : exits) {
        button.viewWillMove(settingsWindow);
        ended.clear();
        startRecording();
        exit();
        EXPECT_FALSE(button.isRecording()) << what;
        EXPECT_EQ(ended, (std::vector<std::optional<HotKeyShortcut>>{std::nullopt})) << what;
        EXPECT_TRUE(environment.monitors.empty()) << what;
        EXPECT_TRUE(environment.observers.empty()) << what;
        EXPECT_EQ(button.title(), "Record Shortcut") << what;
        // Nothing more arrives afterwards.
        ShortcutRecorderField::dismantleNSView(button);
        button.resignFirstResponder();
        loop.runUntilIdle();
        EXPECT_EQ(ended.size(), 1u) << what;
    }
}

TEST_F(ShortcutRecorderTest, ResignKeyAfterAnotherEndIsNotReportedTwice) {
    startRecording();
    // The notification is queued; Escape ends the recording before the queued check runs.
    auto observers = environment.observers;
    for (auto& [token, entry] : observers)
        entry.second();
    EXPECT_FALSE(type(53, 0));
    loop.runUntilIdle();
    EXPECT_EQ(ended.size(), 1u);
}

TEST_F(ShortcutRecorderTest, RecordingNeedsAWindowThatTakesTheFocus) {
    button.viewWillMove(0);
    button.handleClick();
    EXPECT_FALSE(button.isRecording());

    button.viewWillMove(settingsWindow);
    environment.refusesFirstResponder = true;
    button.handleClick();
    EXPECT_FALSE(button.isRecording());
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(ended.empty());
    EXPECT_TRUE(environment.monitors.empty());
    EXPECT_EQ(button.title(), "Record Shortcut");
}

TEST_F(ShortcutRecorderTest, TheFieldCopiesItsSettingsOnEveryUpdate) {
    std::vector<std::string> calls;
    ShortcutRecorderField field{
        HotKeyShortcut(40, command), "Record Shortcut", [&] { calls.push_back("started"); },
        [&](const auto& s) { calls.push_back(s ? s->displayString() : "cancelled"); }};
    auto made = field.makeNSView(environment);
    made->viewWillMove(settingsWindow);
    field.updateNSView(*made);
    EXPECT_EQ(made->title(), "⌘K");
    field.shortcut = std::nullopt;
    field.placeholder = "None";
    field.updateNSView(*made);
    EXPECT_EQ(made->title(), "None");

    made->handleClick();
    EXPECT_FALSE(environment.type(4, control, settingsWindow));
    EXPECT_EQ(calls, (std::vector<std::string>{"started", "⌃H"}));
}

TEST_F(ShortcutRecorderTest, DroppingARecordingButtonRemovesItsMonitors) {
    auto dropped = std::make_unique<ShortcutRecorderButton>(environment);
    dropped->viewWillMove(settingsWindow);
    dropped->handleClick();
    ASSERT_TRUE(dropped->isRecording());
    dropped.reset();
    EXPECT_TRUE(environment.monitors.empty());
    EXPECT_TRUE(environment.observers.empty());
}

TEST_F(ShortcutRecorderTest, TheOwnerMayDropTheButtonWhenTheRecordingEnds) {
    auto owned = std::make_unique<ShortcutRecorderButton>(environment);
    owned->viewWillMove(settingsWindow);
    int calls = 0;
    owned->onRecordingEnded = [&](const auto&) {
        ++calls;
        owned.reset();
    };
    owned->handleClick();
    EXPECT_FALSE(environment.type(4, control, settingsWindow));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(owned, nullptr);
}

} // namespace
