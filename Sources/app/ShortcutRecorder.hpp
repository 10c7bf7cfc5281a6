#pragma once

#include "Platform/runtime/WeakOwner.hpp"
#include "Platform/ui/Button.hpp"
#include "Platform/ui/view/View.hpp"
#include "Sources/app/HotKeyShortcut.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

// What the shortcut recorder needs of the toolkit around it: its window, the first responder, a
// local key-down monitor, the window's resign-key notification, activation and the beep. The
// button brings its own, over the application and window it lives in; tests hand in another.
class ShortcutRecorderEnvironment {
  public:
    using WindowID = const void*; // the window's identity; null: no window
    using Token = std::uint64_t;  // 0: none

    struct KeyEvent {
        std::uint16_t keyCode = 0;
        keyboard::ModifierFlags modifierFlags;
        WindowID window = nullptr; // the window the event was sent to
    };
    // Answers the event to let it go on to its normal target, or nothing to swallow it.
    using KeyDownHandler = std::function<std::optional<KeyEvent>(const KeyEvent&)>;

    virtual ~ShortcutRecorderEnvironment() = default;

    // Brings the application to the front, ignoring other applications.
    virtual void activateIgnoringOtherApps() = 0;
    virtual void makeKeyWindow(WindowID window) = 0;
    // Asks the window to make the recorder its first responder; false when it refuses.
    virtual bool makeFirstResponder(WindowID window) = 0;
    virtual bool isFirstResponder(WindowID window) const = 0;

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
class ShortcutRecorderButton : public ui::Button {
  public:
    using WindowID = ShortcutRecorderEnvironment::WindowID;
    using KeyEvent = ShortcutRecorderEnvironment::KeyEvent;

    static constexpr const char* recordingTitle = "Type shortcut…";
    static constexpr std::uint16_t escapeKeyCode = 53;

    // Without an environment the button works through the application and window it is in.
    explicit ShortcutRecorderButton(Rect frame = {}, ShortcutRecorderEnvironment* environment = nullptr);
    ~ShortcutRecorderButton() override;

    const std::optional<HotKeyShortcut>& shortcut() const { return shortcut_; }
    void setShortcut(std::optional<HotKeyShortcut> shortcut);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);
    std::function<void()> onRecordingStarted;
    // Nothing means the recording was cancelled.
    std::function<void(const std::optional<HotKeyShortcut>&)> onRecordingEnded;

    bool isRecording() const { return isRecording_; }

    // The button's action.
    void handleClick();
    // The recorder's side of moving to another window (null: out of every window); the toolkit's
    // viewWillMoveToWindow comes here.
    void viewWillMove(WindowID newWindow);

    // --- the toolkit's hooks -----------------------------------------------------------------------
    bool acceptsFirstResponder() const override { return true; }
    bool resignFirstResponder() override;
    void viewWillMoveToWindow(ui::Window* newWindow) override;
    std::string typeName() const override { return "ShortcutRecorderButton"; }

  private:
    friend struct ShortcutRecorderField;
    class AppKitEnvironment;

    void beginRecording();
    void stopRecording();
    std::optional<KeyEvent> handleKeyDownWhileRecording(const KeyEvent& event);
    void cancelRecording();
    void updateTitle();

    std::unique_ptr<ShortcutRecorderEnvironment> ownEnvironment_;
    ShortcutRecorderEnvironment& environment_;
    std::optional<HotKeyShortcut> shortcut_;
    std::string placeholder_ = "Record Shortcut";
    bool isRecording_ = false;
    ShortcutRecorderEnvironment::Token keyMonitor_ = 0;
    ShortcutRecorderEnvironment::Token windowResignObserver_ = 0;
    WindowID window_ = nullptr;
    // Callbacks that may outlive the button hold it weakly.
    rt::WeakAnchor<ShortcutRecorderButton> weak_{this};
};

// The recorder as a declarative view: four settings copied into the button on every update.
struct ShortcutRecorderField {
    static constexpr const char* kind = "ShortcutRecorderField";

    std::optional<HotKeyShortcut> shortcut;
    std::string placeholder;
    std::function<void()> onRecordingStarted;
    std::function<void(const std::optional<HotKeyShortcut>&)> onRecordingEnded;

    // The hosted button, taking the width its container gives it.
    ui::view::View body() const;

    std::shared_ptr<ShortcutRecorderButton>
    makeNSView(ShortcutRecorderEnvironment* environment = nullptr) const;
    void updateNSView(ShortcutRecorderButton& button) const;
    // The view goes away: a recording in progress ends as cancelled.
    static void dismantleNSView(ShortcutRecorderButton& button);
};
