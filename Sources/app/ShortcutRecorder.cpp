/*
 * Records a keyboard shortcut in a button: a click starts listening, and the next suitable key
 * press ends it with a shortcut. Focus, key monitoring and window notices go through an
 * environment, either passed in or made by the button from its own window and application. While
 * recording, a key monitor and a window observer are registered, and stopRecording removes both on
 * every ending except destruction. The owner hears the result through onRecordingEnded, with no
 * value for a cancel, and has to set the new shortcut itself. The field at the end wraps the
 * button for declarative views.
 */
#include "Sources/app/ShortcutRecorder.hpp"

#include "Platform/runtime/MainLoop.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Window.hpp"

// The recorder's needs met by the application and window the button lives in.
class ShortcutRecorderButton::AppKitEnvironment final : public ShortcutRecorderEnvironment {
  public:
    // Keeps a plain reference, which holds because the button owns this environment.
    explicit AppKitEnvironment(ShortcutRecorderButton& button) : button_(button) {}

    void activateIgnoringOtherApps() override {
        if (auto* app = application()) app->activateIgnoringOtherApps(true);
    }
    void makeKeyWindow(WindowID window) override {
        if (auto* w = windowFor(window)) w->makeKeyWindow();
    }
    bool makeFirstResponder(WindowID window) override {
        auto* w = windowFor(window);
        return w != nullptr && w->makeFirstResponder(&button_);
    }
    bool isFirstResponder(WindowID window) const override {
        auto* w = windowFor(window);
        return w != nullptr && w->firstResponder() == &button_;
    }

    // Token 0 means nothing was registered, which is why the counter starts at 1. The handler's
    // answer only decides whether the event passes: with a value the original event goes on
    // unchanged, with none it is swallowed.
    Token addLocalKeyDownMonitor(KeyDownHandler handler) override {
        auto* app = application();
        if (app == nullptr) return 0;
        const Token token = nextToken_++;
        observations_[token] = app->addLocalMonitor(
            ui::EventMasks::keyDown,
            [app,
             handler = std::move(handler)](const ui::InputEvent& event) -> std::optional<ui::InputEvent> {
                // A key event belongs to the window it was sent to: the key window unless it says.
                const ui::Window* target =
                    event.windowNumber != 0 ? app->window(event.windowNumber) : app->keyWindow();
                // The target is kept as a plain pointer and later compared with the button's
                // window. An event with window number 7 resolves to window 7, one with 0 to the
                // key window.
                const KeyEvent key{event.keyCode, keyboard::ModifierFlags(event.modifierFlags), target};
                if (!handler(key)) return std::nullopt;
                return event;
            });
        return token;
    }
    // Monitors and observers share one map and one counter, so a token names just one of them, and
    // removing it twice does no harm.
    void removeMonitor(Token token) override { observations_.erase(token); }

    Token observeWindowDidResignKey(WindowID window, std::function<void()> handler) override {
        auto* app = application();
        if (app == nullptr) return 0;
        const Token token = nextToken_++;
        observations_[token] = app->notificationCenter().addObserver(
            ui::Notifications::windowDidResignKey, window,
            [handler = std::move(handler)](const ui::Notification&) { handler(); });
        return token;
    }
    void removeObserver(Token token) override { observations_.erase(token); }

    void beep() override {
        if (auto* app = application()) app->beep();
    }

  private:
    ui::Application* application() const {
        if (auto* w = button_.window(); w && w->application()) return w->application();
        return ui::Application::current();
    }
    // Only the button's own window is ever meant.
    ui::Window* windowFor(WindowID window) const {
        // The null test comes first, because a button outside any window would otherwise match a
        // null window.
        auto* w = button_.window();
        return w != nullptr && w == window ? w : nullptr;
    }

    ShortcutRecorderButton& button_;
    std::map<Token, ns::Observation> observations_;
    Token nextToken_ = 1;
};

// environment_ may refer to what ownEnvironment_ holds, so ownEnvironment_ has to be initialised
// first. An environment passed in is not owned and must outlive the button, whose destructor still
// uses it.
ShortcutRecorderButton::ShortcutRecorderButton(Rect frame, ShortcutRecorderEnvironment* environment)
    : ui::Button(frame), ownEnvironment_(environment ? nullptr : std::make_unique<AppKitEnvironment>(*this)),
      environment_(environment ? *environment : *ownEnvironment_) {
    setBezelStyle(ui::BezelStyle::rounded);
    setControlSize(ui::ControlSize::small);
    setFont(ui::Font::system(ui::Font::smallSystemFontSize));
    setAction([](ui::Button& button) { static_cast<ShortcutRecorderButton&>(button).handleClick(); });
    updateTitle();
}

ShortcutRecorderButton::~ShortcutRecorderButton() {
    // Nobody is told: whoever drops a recording button has already dismantled it.
    if (keyMonitor_) environment_.removeMonitor(keyMonitor_);
    if (windowResignObserver_) environment_.removeObserver(windowResignObserver_);
}

void ShortcutRecorderButton::setShortcut(std::optional<HotKeyShortcut> shortcut) {
    shortcut_ = std::move(shortcut);
    updateTitle();
}

void ShortcutRecorderButton::setPlaceholder(std::string placeholder) {
    placeholder_ = std::move(placeholder);
    updateTitle();
}

// The recording title wins, so a shortcut or placeholder set during a recording shows only once it
// ends.
void ShortcutRecorderButton::updateTitle() {
    if (isRecording_) {
        setTitle(recordingTitle);
    } else {
        setTitle(shortcut_ ? shortcut_->displayString() : placeholder_);
    }
}

void ShortcutRecorderButton::handleClick() {
    if (!isRecording_) {
        beginRecording();
    } else {
        cancelRecording();
    }
}

// Takes the focus before any state changes. If the window refuses it, no monitor is registered,
// the title stays and no callback runs.
void ShortcutRecorderButton::beginRecording() {
    if (isRecording_ || window_ == nullptr) return;

    environment_.activateIgnoringOtherApps();
    environment_.makeKeyWindow(window_);
    if (!environment_.makeFirstResponder(window_)) return;

    isRecording_ = true;

    keyMonitor_ = environment_.addLocalKeyDownMonitor(
        [owner = weak_.owner()](const KeyEvent& event) -> std::optional<KeyEvent> {
            // Once the button is gone the key goes its way.
            ShortcutRecorderButton* self = owner.get();
            return self ? self->handleKeyDownWhileRecording(event) : event;
        });
    windowResignObserver_ =
        environment_.observeWindowDidResignKey(window_, [owner = weak_.owner(), self = this] {
            // Another exit may end the recording before this runs; it checks, so an end is reported
            // once.
            auto cancelIfStillRecording = owner.bind([self] {
                if (self->isRecording_) self->cancelRecording();
            });
            // Posted, the cancel runs on a later turn of the loop, outside the delivery of the
            // notification; with no main loop it runs at once.
            if (auto* loop = rt::MainLoop::current()) {
                loop->post(cancelIfStillRecording);
            } else {
                cancelIfStillRecording();
            }
        });

    updateTitle();
    // Comes last, so the callback finds the recording fully set up.
    if (auto started = onRecordingStarted) started();
}

// Returning the event lets it travel on; returning nothing swallows it. Once the focus check has
// passed, every key is swallowed, even a rejected one, so it does not also act in the window.
std::optional<ShortcutRecorderButton::KeyEvent>
ShortcutRecorderButton::handleKeyDownWhileRecording(const KeyEvent& event) {
    // Keys meant for another window, or typed while something else has the focus, go their way.
    if (!isRecording_ || window_ == nullptr || event.window != window_ ||
        !environment_.isFirstResponder(window_)) {
        return event;
    }

    // Tested before the modifiers, so Escape cancels even with a modifier held and cannot be
    // recorded.
    if (event.keyCode == escapeKeyCode) {
        cancelRecording();
        return std::nullopt;
    }

    if (event.modifierFlags.containsAny(HotKeyShortcut::requiredModifiersMask)) {
        const HotKeyShortcut recorded(event.keyCode, event.modifierFlags);
        // Stops first, so the callback sees a button that no longer records. The title returns to
        // the old shortcut until setShortcut brings the new one.
        stopRecording();
        if (auto ended = onRecordingEnded) ended(recorded);
        return std::nullopt;
    }

    // A plain or Shift-only key would make a hot key that steals typing: say no and keep going.
    environment_.beep();
    return std::nullopt;
}

// Ends the recording without telling anyone; the callers report the result. The flag falls before
// updateTitle, which reads it, and the tokens go back to 0 so that the destructor does not remove
// them again.
void ShortcutRecorderButton::stopRecording() {
    isRecording_ = false;
    if (keyMonitor_) {
        environment_.removeMonitor(keyMonitor_);
        keyMonitor_ = 0;
    }
    if (windowResignObserver_) {
        environment_.removeObserver(windowResignObserver_);
        windowResignObserver_ = 0;
    }
    updateTitle();
}

void ShortcutRecorderButton::cancelRecording() {
    stopRecording();
    // A copy: the owner may replace the callbacks, or drop the button, from inside.
    if (auto ended = onRecordingEnded) ended(std::nullopt);
}

// If the base class refuses to give up the focus, the recording goes on.
bool ShortcutRecorderButton::resignFirstResponder() {
    const bool resigns = ui::Button::resignFirstResponder();
    if (resigns && isRecording_) cancelRecording();
    return resigns;
}

// Cancels while window_ still names the old window, then stores the new one. Moving out of all
// windows, with a null window, ends a recording too; a move to the same window does not.
void ShortcutRecorderButton::viewWillMove(WindowID newWindow) {
    if (newWindow != window_ && isRecording_) cancelRecording();
    window_ = newWindow;
}

void ShortcutRecorderButton::viewWillMoveToWindow(ui::Window* newWindow) {
    viewWillMove(newWindow);
    ui::Button::viewWillMoveToWindow(newWindow);
}

// --- ShortcutRecorderField -----------------------------------------------------------------------

std::shared_ptr<ShortcutRecorderButton>
ShortcutRecorderField::makeNSView(ShortcutRecorderEnvironment* environment) const {
    auto button = std::make_shared<ShortcutRecorderButton>(Rect::zero(), environment);
    button->setHorizontalContentHuggingPriority(250);
    return button;
}

// Replaces the callbacks on each update, so a recording already running reports its end to the
// newest ones.
void ShortcutRecorderField::updateNSView(ShortcutRecorderButton& button) const {
    button.setShortcut(shortcut);
    button.setPlaceholder(placeholder);
    button.onRecordingStarted = onRecordingStarted;
    button.onRecordingEnded = onRecordingEnded;
}

// Cancels with the callbacks still attached, so the owner learns of the end, which the destructor
// would not report.
void ShortcutRecorderField::dismantleNSView(ShortcutRecorderButton& button) {
    if (button.isRecording()) button.cancelRecording();
}

// The closures hold their own copy of the settings, so they do not depend on this field value
// staying alive.
ui::view::View ShortcutRecorderField::body() const {
    const ShortcutRecorderField settings = *this;
    return ui::view::Hosted({
        .make = [settings] { return std::static_pointer_cast<ui::View>(settings.makeNSView()); },
        .update =
            [settings](ui::View& view) { settings.updateNSView(static_cast<ShortcutRecorderButton&>(view)); },
        .dismantle = [](ui::View& view) { dismantleNSView(static_cast<ShortcutRecorderButton&>(view)); },
        .kind = kind,
    });
}
