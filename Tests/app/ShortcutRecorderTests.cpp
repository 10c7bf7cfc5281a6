/*
 * Tests the button that records a keyboard shortcut, first alone against a fake window
 * environment, then inside the settings row of a simulated application. A click takes the focus
 * and installs a key monitor and a resign-key observer; a usable key, Escape or any loss of focus
 * ends the recording, removes both and reports once, with an empty value for a cancel. In the
 * second half the report travels on through the row to the controller, which registers the hot
 * key. Work that is queued on the main loop happens only when a test runs the loop, so checks on
 * it come after that.
 */
#include "Sources/app/ShortcutRecorder.hpp"

#include "Platform/runtime/Clock.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/sim/HotKeyRegistry.hpp"
#include "Platform/sim/SimKeyboard.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Driver.hpp"
#include "Platform/ui/HeadlessHost.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/view/HostingView.hpp"
#include "Sources/app/ToggleShortcut.hpp"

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
    WindowID keyWindow = nullptr;
    // Tests also write to this directly, to imitate focus leaving the recorder without any notice
    // to it.
    std::map<WindowID, bool> recorderIsFirstResponder;
    bool refusesFirstResponder = false;
    int activations = 0;
    int beeps = 0;
    // Keyed by token in an ordered map, so handlers run in the order they were added. Tests check
    // that it is empty to prove that a recording cleaned up after itself.
    std::map<Token, KeyDownHandler> monitors;
    std::map<Token, std::pair<WindowID, std::function<void()>>> observers;
    // Shared by monitors and observers, so no two registrations get the same token. Counting
    // starts at 1, which means 0 is not handed out.
    Token nextToken = 1;

    void activateIgnoringOtherApps() override { ++activations; }
    void makeKeyWindow(WindowID window) override { keyWindow = window; }
    bool makeFirstResponder(WindowID window) override {
        // A refusal records nothing, so isFirstResponder() goes on answering as it did before.
        if (refusesFirstResponder) return false;
        recorderIsFirstResponder[window] = true;
        return true;
    }
    // Uses find() because this is const and operator[] would insert an entry. A window not seen
    // before counts as not focused.
    bool isFirstResponder(WindowID window) const override {
        auto it = recorderIsFirstResponder.find(window);
        return it != recorderIsFirstResponder.end() && it->second;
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
        // A handler that ends the recording removes its own monitor while it runs. Walking a copy
        // keeps both the iteration and the running handler valid.
        auto snapshot = monitors;
        for (auto& [token, handler] : snapshot) {
            if (!event) break;
            // The live map is asked again, since an earlier handler may have removed this monitor.
            // An empty result means the key was swallowed, and the check above then stops the
            // loop.
            if (monitors.contains(token)) event = handler(*event);
        }
        return event.has_value();
    }
    // The window stops being key (the user switched to another app).
    void resignKey(WindowID window) {
        // Copied for the same reason as in type(): a handler may remove observers. Only those
        // watching the given window are called.
        auto snapshot = observers;
        for (auto& [token, entry] : snapshot) {
            if (entry.first == window && observers.contains(token)) entry.second();
        }
    }
};

// Windows are known by identity only.
const int settingsWindowTag = 0, otherWindowTag = 0, movedWindowTag = 0;
// The three tags hold the same value, but distinct objects have distinct addresses, so the ids
// differ.
const WindowID settingsWindow = &settingsWindowTag;
const WindowID otherWindow = &otherWindowTag;
const WindowID movedWindow = &movedWindowTag;

class ShortcutRecorderTest : public ::testing::Test {
  protected:
    sim::SimKeyboard keyboard;
    sim::SimKeyboard::Scope keyboardScope{keyboard};
    rt::MainLoop loop{std::make_shared<rt::VirtualClock>()};
    // Declared before button, which keeps a pointer to it and still removes its monitors through
    // it while being destroyed.
    FakeEnvironment environment;
    ShortcutRecorderButton button{Rect{}, &environment};
    int started = 0;
    // One entry for each finished recording: the shortcut that was typed, or nullopt for a cancel.
    // Its size shows whether an end was reported twice.
    std::vector<std::optional<HotKeyShortcut>> ended;

    void SetUp() override {
        button.onRecordingStarted = [this] { ++started; };
        button.onRecordingEnded = [this](const auto& s) { ended.push_back(s); };
        // The button needs a window before a click can start anything, so the fixture places it in
        // one up front.
        button.viewWillMove(settingsWindow);
    }
    // A failing ASSERT leaves only this helper and not the test that called it, so the lines after
    // the call would still run.
    void startRecording() {
        button.handleClick();
        ASSERT_TRUE(button.isRecording());
    }
    // False means that the recorder swallowed the key, true that it went on to its normal target.
    bool type(std::uint16_t keyCode, std::uint64_t flags) {
        return environment.type(keyCode, flags, settingsWindow);
    }
};

TEST_F(ShortcutRecorderTest, TitleFollowsShortcutPlaceholderAndRecording) {
    // The title is chosen in order of rank: the recording prompt wins over a shortcut, and a
    // shortcut wins over the placeholder. The steps below add them from the lowest up.
    EXPECT_EQ(button.title(), "Record Shortcut");
    button.setPlaceholder("Set…");
    EXPECT_EQ(button.title(), "Set…");
    button.setShortcut(HotKeyShortcut(4, control | option));
    EXPECT_EQ(button.title(), "⌃⌥H");
    startRecording();
    EXPECT_EQ(button.title(), "Type shortcut…");
    EXPECT_EQ(started, 1);
    // Starting to record brings the application forward, makes the window key and takes the focus,
    // since typed keys would otherwise go elsewhere.
    EXPECT_EQ(environment.activations, 1);
    EXPECT_EQ(environment.keyWindow, settingsWindow);
    EXPECT_TRUE(environment.isFirstResponder(settingsWindow));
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
        // The same button is used for all the cases, so each round starts with an empty list and
        // also shows that a finished recording can be followed by another.
        ended.clear();
        startRecording();
        EXPECT_FALSE(type(c.keyCode, c.flags)) << "the key is swallowed";
        EXPECT_FALSE(button.isRecording());
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0], c.expected);
        // A monitor left behind would go on seeing every key typed in the application after the
        // recording had ended.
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
    // Keys with no modifier, or with Shift alone, are ordinary typing. They are rejected with a
    // beep, but still swallowed so that they do not reach the window.
    EXPECT_FALSE(type(40, 0));
    EXPECT_FALSE(type(40, shift));
    EXPECT_EQ(environment.beeps, 2);
    EXPECT_TRUE(button.isRecording());
    EXPECT_TRUE(ended.empty());
    EXPECT_FALSE(type(40, shift | command));
    EXPECT_EQ(ended, (std::vector<std::optional<HotKeyShortcut>>{HotKeyShortcut(40, shift | command)}));
}

TEST_F(ShortcutRecorderTest, EscapeCancelsWhateverTheModifiers) {
    // Control-Option and Command would make any other key acceptable, so Escape has to be tested
    // before the modifiers. The zero is given its type because all values in the braced list must
    // share one.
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
    // The monitor sees keys for the whole application, so the recorder may take one only when it
    // was typed in its own window and it still has the focus there.
    startRecording();
    EXPECT_TRUE(environment.type(4, control | option, otherWindow)); // another window of the app
    environment.recorderIsFirstResponder[settingsWindow] = false;    // focus moved without telling us
    EXPECT_TRUE(type(4, control | option));
    EXPECT_TRUE(button.isRecording());
    EXPECT_TRUE(ended.empty());
}

TEST_F(ShortcutRecorderTest, EveryWayOfCancellingReportsOnce) {
    // Each entry is a separate route out of a recording, and all must end alike: one nullopt, no
    // monitor or observer, and the idle title back.
    const std::pair<const char*, std::function<void()>> exits[] = {
        {"second click", [this] { button.handleClick(); }},
        {"lost first responder", [this] { EXPECT_TRUE(button.resignFirstResponder()); }},
        {"moved to another window", [this] { button.viewWillMove(movedWindow); }},
        {"removed from its window", [this] { button.viewWillMove(nullptr); }},
        {"view dismantled", [this] { ShortcutRecorderField::dismantleNSView(button); }},
        {"window resigned key",
         [this] {
             // The resign-key handler only queues its work, so the recording ends when the loop
             // runs and not inside resignKey().
             environment.resignKey(settingsWindow);
             loop.runUntilIdle();
         }},
    };
    for (const auto& [what, exit] : exits) {
        // An earlier exit may have left the button in another window or in none, so every round
        // puts it back first.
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
        // Dismantling, losing focus and draining the loop are all repeated on an idle button; each
        // has to notice that there is nothing to cancel.
        button.resignFirstResponder();
        loop.runUntilIdle();
        EXPECT_EQ(ended.size(), 1u) << what;
    }
}

TEST_F(ShortcutRecorderTest, ResignKeyAfterAnotherEndIsNotReportedTwice) {
    startRecording();
    // The notification is queued; Escape ends the recording before the queued check runs.
    auto observers = environment.observers;
    // Calls the handlers without running the loop, which leaves their work waiting while Escape is
    // typed.
    for (auto& [token, entry] : observers)
        entry.second();
    EXPECT_FALSE(type(53, 0));
    // The queued work now finds the recording already over and must do nothing, so the list keeps
    // its single entry.
    loop.runUntilIdle();
    EXPECT_EQ(ended.size(), 1u);
}

TEST_F(ShortcutRecorderTest, RecordingNeedsAWindowThatTakesTheFocus) {
    button.viewWillMove(nullptr);
    button.handleClick();
    EXPECT_FALSE(button.isRecording());

    button.viewWillMove(settingsWindow);
    // With the focus refused, the attempt is dropped without a start or an end being reported. An
    // owner that saw a start here would wait for an end that does not come.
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
    // The button made here starts outside any window, so the test moves it into one before
    // clicking.
    auto made = field.makeNSView(&environment);
    made->viewWillMove(settingsWindow);
    field.updateNSView(*made);
    EXPECT_EQ(made->title(), "⌘K");
    // An empty shortcut has to be copied as well, or the button would go on showing the previous
    // one instead of the new placeholder.
    field.shortcut = std::nullopt;
    field.placeholder = "None";
    field.updateNSView(*made);
    EXPECT_EQ(made->title(), "None");

    made->handleClick();
    EXPECT_FALSE(environment.type(4, control, settingsWindow));
    // The start is reported before the end, and the typed combination arrives as an argument
    // rather than through the field, whose shortcut is still empty.
    EXPECT_EQ(calls, (std::vector<std::string>{"started", "⌃H"}));
}

TEST_F(ShortcutRecorderTest, DroppingARecordingButtonRemovesItsMonitors) {
    auto dropped = std::make_shared<ShortcutRecorderButton>(Rect{}, &environment);
    dropped->viewWillMove(settingsWindow);
    dropped->handleClick();
    ASSERT_TRUE(dropped->isRecording());
    // Dropped in the middle of a recording, with no exit taken first. The destructor must remove
    // the monitor and observer, whose handlers would otherwise outlive the button.
    dropped.reset();
    EXPECT_TRUE(environment.monitors.empty());
    EXPECT_TRUE(environment.observers.empty());
}

TEST_F(ShortcutRecorderTest, TheOwnerMayDropTheButtonWhenTheRecordingEnds) {
    auto owned = std::make_shared<ShortcutRecorderButton>(Rect{}, &environment);
    owned->viewWillMove(settingsWindow);
    int calls = 0;
    // The reset gives up the test's only reference from inside the button's own callback.
    // Everything the button does after reporting must allow for that, and the key still has to
    // count as swallowed.
    owned->onRecordingEnded = [&](const auto&) {
        ++calls;
        owned.reset();
    };
    owned->handleClick();
    EXPECT_FALSE(environment.type(4, control, settingsWindow));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(owned, nullptr);
}

// The toggle shortcut's settings row in a window of the application: the recorder is a real
// button there, clicked and typed into the way a person does it.
class ToggleShortcutRowTest : public ::testing::Test {
  protected:
    sim::SimKeyboard keyboard;
    sim::SimKeyboard::Scope keyboardScope{keyboard};
    sim::HotKeyRegistry registry;
    // Has to be in place before the controller and its registrar are built further down, because
    // members are initialised in order of declaration.
    sim::HotKeyRegistry::Scope registryScope{registry};
    std::shared_ptr<rt::VirtualClock> clock = std::make_shared<rt::VirtualClock>();
    rt::MainLoop loop{clock};
    ui::HeadlessHost host;
    ui::Application app{host, &loop};
    ui::Driver driver{app};
    rt::UserDefaults defaults{"com.brimloft.corvane"};
    // The tests below expect the controller to start out with Control-Option-H registered.
    ToggleShortcutController controller{ToggleShortcutStore{defaults},
                                        std::make_shared<CarbonHotKeyRegistrar>()};
    ToggleShortcutSettingsView row{controller};
    std::shared_ptr<ui::view::HostingView> hosting;
    std::shared_ptr<ui::Window> window;
    int toggles = 0;

    void SetUp() override {
        // Counts presses that travel the whole way from the simulated registry through the
        // registrar, so it shows which combination is really active.
        controller.registrar->onPress = [this] { ++toggles; };
        hosting = ui::view::HostingView::make([this] { return row.body(); });
        // The body reads state from both the row and the controller, so the view watches both and
        // is rebuilt when either changes.
        hosting->observe(row);
        hosting->observe(controller);
        window = ui::Window::make({100, 100, 420, 80});
        window->setContentView(hosting);
        window->makeKeyAndOrderFront();
        settle();
    }
    // Runs the queued work first and then asks for the root so that the view tree reflects it. The
    // returned root itself is not needed.
    void settle() {
        loop.runUntilIdle();
        hosting->root();
    }
    std::optional<ui::Element> find(const std::string& text) { return driver.find(ui::Query::byText(text)); }
    // Looked up afresh on each call, because a rebuild may replace or remove the button. The
    // pointer owns nothing, and null means the row shows no recorder.
    ShortcutRecorderButton* recorder() {
        hosting->root();
        for (const auto& view : hosting->subviews()) {
            if (auto* button = dynamic_cast<ShortcutRecorderButton*>(view.get())) return button;
        }
        return nullptr;
    }
    void clickRecorder() {
        auto* button = recorder();
        ASSERT_NE(button, nullptr);
        // The button's bounds are converted to window coordinates and then to the screen, where
        // the driver clicks the centre.
        const Rect frame = window->convertRectToScreen(button->convert(button->bounds(), nullptr));
        driver.click({frame.midX(), frame.midY()});
        settle();
    }
    // Goes to the registry and not to the window, as a system-wide hot key does, so it works
    // whichever window has the focus.
    void pressHotKey(std::uint16_t keyCode, std::uint64_t flags) {
        registry.press(keyCode, ModifierFlags(flags));
    }
};

TEST_F(ToggleShortcutRowTest, RecordingANewShortcutThroughTheWindow) {
    ASSERT_NE(recorder(), nullptr);
    EXPECT_EQ(recorder()->title(), "⌃⌥H");
    EXPECT_TRUE(find("Toggle shortcut"));

    clickRecorder();
    EXPECT_TRUE(recorder()->isRecording());
    EXPECT_EQ(recorder()->title(), "Type shortcut…");
    EXPECT_TRUE(find("Press a key with Control, Option or Command. Esc cancels."));
    // Clear is disabled during a recording, so the shortcut cannot be changed from two sides at
    // once.
    EXPECT_FALSE(find("Clear")->isEnabled());
    pressHotKey(4, control | option); // the old shortcut is off while recording
    EXPECT_EQ(toggles, 0);

    driver.key(40, "k"); // a plain key: beep, go on
    EXPECT_EQ(app.beepCount(), 1);
    EXPECT_TRUE(recorder()->isRecording());

    driver.key(40, "k", ui::Modifier::command | ui::Modifier::shift);
    settle();
    EXPECT_FALSE(recorder()->isRecording());
    EXPECT_EQ(controller.shortcut.get(), HotKeyShortcut(40, command | shift));
    EXPECT_EQ(recorder()->title(), "⇧⌘K");
    EXPECT_FALSE(find("Press a key with Control, Option or Command. Esc cancels."));
    EXPECT_TRUE(find("Clear")->isEnabled());
    pressHotKey(40, command | shift);
    pressHotKey(4, control | option);
    // Two presses but one toggle: the new combination fires, and the old one was not brought back
    // when recording ended.
    EXPECT_EQ(toggles, 1);
}

TEST_F(ToggleShortcutRowTest, EscapeAndLosingTheWindowCancel) {
    clickRecorder();
    driver.pressEscape();
    settle();
    EXPECT_FALSE(recorder()->isRecording());
    EXPECT_EQ(recorder()->title(), "⌃⌥H");
    EXPECT_FALSE(find("Press a key with Control, Option or Command. Esc cancels."));
    // A cancelled recording must register the old shortcut again, because it was switched off when
    // recording began.
    pressHotKey(4, control | option);
    EXPECT_EQ(toggles, 1);

    // Switching to another application: the window resigns key.
    clickRecorder();
    ASSERT_TRUE(recorder()->isRecording());
    app.deactivate();
    // Reports the loss of key status to the window, which is what the recorder listens for;
    // settle() then runs the queued cancel.
    window->resignedKey();
    settle();
    EXPECT_FALSE(recorder()->isRecording());
    pressHotKey(4, control | option);
    EXPECT_EQ(toggles, 2);
}

TEST_F(ToggleShortcutRowTest, ClearAndTheErrorLine) {
    driver.press(ui::Query::byText("Clear"));
    settle();
    EXPECT_EQ(controller.shortcut.get(), std::nullopt);
    EXPECT_EQ(recorder()->title(), "Record Shortcut");
    EXPECT_FALSE(find("Clear")->isEnabled());

    // Another process takes Command-K first, so recording that combination is accepted by the
    // button but refused by the registry.
    ASSERT_TRUE(registry.claim(4242, 40, hotkeys::cmdKey));
    clickRecorder();
    driver.key(40, "k", ui::Modifier::command);
    settle();
    EXPECT_TRUE(find("That shortcut is in use by another app"));
    // The refused combination is not kept. Clear had already removed the old one, so the title
    // falls back to the placeholder.
    EXPECT_EQ(recorder()->title(), "Record Shortcut");
}

TEST_F(ToggleShortcutRowTest, RemovingTheRowWhileRecordingCancelsOnce) {
    int ends = 0;
    clickRecorder();
    auto* button = recorder();
    ASSERT_TRUE(button->isRecording());
    // The row's own callback is saved and called from the wrapper, so the end is counted and still
    // reaches the controller. The wrapper holds a copy, since assigning it replaces the original.
    auto previous = button->onRecordingEnded;
    button->onRecordingEnded = [&, previous](const auto& s) {
        ++ends;
        previous(s);
    };
    // The new body has no recorder, so the button is taken out of the view while recording. From
    // here on the pointer to it is not used again.
    hosting->setBody([] { return ui::view::Text("gone"); });
    settle();
    EXPECT_EQ(ends, 1);
    // The row's own flag must be cleared too, and the last press shows that the old shortcut is
    // active again even though its row is gone.
    EXPECT_FALSE(row.isRecording.get());
    pressHotKey(4, control | option);
    EXPECT_EQ(toggles, 1);
}

} // namespace
