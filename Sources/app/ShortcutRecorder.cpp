#include "Sources/app/ShortcutRecorder.hpp"

#include "Platform/runtime/MainLoop.hpp"

ShortcutRecorderButton::ShortcutRecorderButton(ShortcutRecorderEnvironment& environment)
    : environment_(environment), self_(std::make_shared<ShortcutRecorderButton*>(this)) {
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

void ShortcutRecorderButton::updateTitle() {
    if (isRecording_) {
        title_ = recordingTitle;
    } else {
        title_ = shortcut_ ? shortcut_->displayString() : placeholder_;
    }
}

void ShortcutRecorderButton::handleClick() {
    if (!isRecording_) {
        beginRecording();
    } else {
        cancelRecording();
    }
}

void ShortcutRecorderButton::beginRecording() {
    if (isRecording_ || window_ == 0) return;

    environment_.activateIgnoringOtherApps();
    environment_.makeKeyWindow(window_);
    if (!environment_.makeFirstResponder(window_, this)) return;

    isRecording_ = true;

    std::weak_ptr<ShortcutRecorderButton*> weak = self_;
    keyMonitor_ =
        environment_.addLocalKeyDownMonitor([weak](const KeyEvent& event) -> std::optional<KeyEvent> {
            auto self = weak.lock();
            if (!self) return event;
            return (*self)->handleKeyDownWhileRecording(event);
        });
    windowResignObserver_ = environment_.observeWindowDidResignKey(window_, [weak] {
        // Another exit may end the recording before this runs; it checks, so an end is reported
        // once.
        auto cancelIfStillRecording = [weak] {
            auto self = weak.lock();
            if (self && (*self)->isRecording_) (*self)->cancelRecording();
        };
        if (auto* loop = rt::MainLoop::current()) {
            loop->post(cancelIfStillRecording);
        } else {
            cancelIfStillRecording();
        }
    });

    updateTitle();
    if (onRecordingStarted) onRecordingStarted();
}

std::optional<ShortcutRecorderButton::KeyEvent>
ShortcutRecorderButton::handleKeyDownWhileRecording(const KeyEvent& event) {
    // Keys meant for another window, or typed while something else has the focus, go their way.
    if (!isRecording_ || window_ == 0 || event.window != window_ ||
        environment_.firstResponder(window_) != this) {
        return event;
    }

    if (event.keyCode == escapeKeyCode) {
        cancelRecording();
        return std::nullopt;
    }

    if (event.modifierFlags.containsAny(HotKeyShortcut::requiredModifiersMask)) {
        const HotKeyShortcut recorded(event.keyCode, event.modifierFlags);
        stopRecording();
        if (auto ended = onRecordingEnded) ended(recorded);
        return std::nullopt;
    }

    // A plain or Shift-only key would make a hot key that steals typing: say no and keep going.
    environment_.beep();
    return std::nullopt;
}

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

bool ShortcutRecorderButton::resignFirstResponder() {
    const bool resigns = true;
    if (resigns && isRecording_) cancelRecording();
    return resigns;
}

void ShortcutRecorderButton::viewWillMove(WindowID newWindow) {
    if (newWindow != window_ && isRecording_) cancelRecording();
    window_ = newWindow;
}

// --- ShortcutRecorderField -----------------------------------------------------------------------

std::unique_ptr<ShortcutRecorderButton>
ShortcutRecorderField::makeNSView(ShortcutRecorderEnvironment& environment) const {
    return std::make_unique<ShortcutRecorderButton>(environment);
}

void ShortcutRecorderField::updateNSView(ShortcutRecorderButton& button) const {
    button.setShortcut(shortcut);
    button.setPlaceholder(placeholder);
    button.onRecordingStarted = onRecordingStarted;
    button.onRecordingEnded = onRecordingEnded;
}

void ShortcutRecorderField::dismantleNSView(ShortcutRecorderButton& button) {
    if (button.isRecording()) button.cancelRecording();
}
