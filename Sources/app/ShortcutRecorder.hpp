#pragma once

#include "Sources/app/HotKeyShortcut.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// What the shortcut recorder needs of the toolkit around it: its window, the first responder, a
// local key-down monitor, the window's resign-key notification, activation and the beep.
class ShortcutRecorderEnvironment {
  public:
    using WindowID = std::int64_t; // 0: no window
    using Token = std::uint64_t;   // 0: none

    struct KeyEvent {
        std::uint16_t keyCode = 0;
        keyboard::ModifierFlags modifierFlags;
        WindowID window = 0; // the window the event was sent to
    };
    // Answers the event to let it go on to its normal target, or nothing to swallow it.
    using KeyDownHandler = std::function<std::optional<KeyEvent>(const KeyEvent&)>;

    virtual ~ShortcutRecorderEnvironment() = default;

    // Brings the application to the front, ignoring other applications.
    virtual void activateIgnoringOtherApps() = 0;
    virtual void makeKeyWindow(WindowID window) = 0;
    // Asks the window to make `responder` its first responder; false when it refuses.
    virtual bool makeFirstResponder(WindowID window, const void* responder) = 0;
    virtual const void* firstResponder(WindowID window) const = 0;

    virtual Token addLocalKeyDownMonitor(KeyDownHandler handler) = 0;
    virtual void removeMonitor(Token token) = 0;
    // Runs `handler` on the main queue each time the window stops being the key window.
    virtual Token observeWindowDidResignKey(WindowID window, std::function<void()> handler) = 0;
    virtual void removeObserver(Token token) = 0;

    virtual void beep() = 0;
};

// A push button that records a global shortcut. It shows the current shortcut (or a
// placeholder); a click starts recording, the next key with Control, Option or Command becomes
// the shortcut, Escape or anything that takes the focus away cancels. It never keeps what it
// recorded: its owner hands the new shortcut back through `setShortcut`.
class ShortcutRecorderButton {
  public:
    using WindowID = ShortcutRecorderEnvironment::WindowID;
    using KeyEvent = ShortcutRecorderEnvironment::KeyEvent;

    static constexpr const char* recordingTitle = "Type shortcut…";
    static constexpr std::uint16_t escapeKeyCode = 53;

    explicit ShortcutRecorderButton(ShortcutRecorderEnvironment& environment);
    ~ShortcutRecorderButton();
    ShortcutRecorderButton(const ShortcutRecorderButton&) = delete;
    ShortcutRecorderButton& operator=(const ShortcutRecorderButton&) = delete;

    const std::optional<HotKeyShortcut>& shortcut() const { return shortcut_; }
    void setShortcut(std::optional<HotKeyShortcut> shortcut);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);
    std::function<void()> onRecordingStarted;
    // Nothing means the recording was cancelled.
    std::function<void(const std::optional<HotKeyShortcut>&)> onRecordingEnded;

    bool isRecording() const { return isRecording_; }
    const std::string& title() const { return title_; }
    WindowID window() const { return window_; }

    // --- what the toolkit calls ------------------------------------------------------------------
    bool acceptsFirstResponder() const { return true; }
    // The view is about to move to another window (0: out of every window).
    void viewWillMove(WindowID newWindow);
    // Asked to give up first responder; the toolkit's answer is always yes for a button.
    bool resignFirstResponder();
    // The button's action.
    void handleClick();

  private:
    friend struct ShortcutRecorderField;
    void beginRecording();
    void stopRecording();
    std::optional<KeyEvent> handleKeyDownWhileRecording(const KeyEvent& event);
    void cancelRecording();
    void updateTitle();

    ShortcutRecorderEnvironment& environment_;
    std::optional<HotKeyShortcut> shortcut_;
    std::string placeholder_ = "Record Shortcut";
    bool isRecording_ = false;
    ShortcutRecorderEnvironment::Token keyMonitor_ = 0;
    ShortcutRecorderEnvironment::Token windowResignObserver_ = 0;
    WindowID window_ = 0;
    std::string title_;
    // Callbacks that may outlive the button hold this weakly.
    std::shared_ptr<ShortcutRecorderButton*> self_;
};

// The recorder as a declarative view: four settings copied into the button on every update.
struct ShortcutRecorderField {
    std::optional<HotKeyShortcut> shortcut;
    std::string placeholder;
    std::function<void()> onRecordingStarted;
    std::function<void(const std::optional<HotKeyShortcut>&)> onRecordingEnded;

    std::unique_ptr<ShortcutRecorderButton> makeNSView(ShortcutRecorderEnvironment& environment) const;
    void updateNSView(ShortcutRecorderButton& button) const;
    // The view goes away: a recording in progress ends as cancelled.
    static void dismantleNSView(ShortcutRecorderButton& button);
};
