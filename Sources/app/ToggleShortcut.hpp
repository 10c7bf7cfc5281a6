#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Platform/runtime/ObservableObject.hpp"
#include "Platform/runtime/Published.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/ui/view/View.hpp"
#include "Sources/app/HotKeyShortcut.hpp"

// Keeps the toggle shortcut in the user defaults under "Varnholt.toggleShortcut":
// {"enabled": false} when the user removed it, else {"enabled": true, "keyCode": …, "modifiers": …}.
// Nothing stored means the default, Control-Option-H.
struct ToggleShortcutStore {
    static constexpr const char* key = "Varnholt.toggleShortcut";
    static const HotKeyShortcut defaultShortcut;
    // Virtual key codes are 16 bits; a larger stored one reads as this.
    static constexpr std::uint32_t largestKeyCode = 65535;

    rt::UserDefaults& defaults;

    // The stored shortcut; nothing when the user removed it. Anything unreadable or unusable
    // (a missing or mistyped field, modifiers without Control, Option or Command) reads as the
    // default, and is left as it is in the defaults.
    std::optional<HotKeyShortcut> load() const;
    // Replaces the whole stored dictionary.
    void save(const std::optional<HotKeyShortcut>& shortcut);
    // The dictionary `save` writes for a shortcut.
    static rt::PlistValue::Dictionary stored(const std::optional<HotKeyShortcut>& shortcut);
};

// Owns the global shortcut that toggles hiding: registers it, changes and clears it, refuses
// shortcuts that collide, and keeps it off while a new one is being recorded.
class ToggleShortcutController : public rt::ObservableObject {
  public:
    static constexpr const char* inUseMessage = "That shortcut is in use by another app";
    static constexpr const char* needsModifierMessage = "A shortcut needs Control, Option or Command";

    // Loads the stored shortcut and registers it.
    ToggleShortcutController(ToggleShortcutStore store, std::shared_ptr<HotKeyRegistering> registrar);

    // Asked with a new shortcut before it is taken; a message refuses it. Its owner sets it once.
    std::function<std::optional<std::string>(const HotKeyShortcut&)> conflict = [](const HotKeyShortcut&) {
        return std::optional<std::string>();
    };
    // Called after each change that update() or clear() makes, once the hot key holds the new
    // combination (or none) and has let go of the old one. Its owner sets it once.
    std::function<void()> didChangeShortcut;
    // Called with true as the settings row starts recording and with false as that recording ends,
    // whichever way it ends: Corvane's other hot keys step aside meanwhile, so that a combination
    // one of them holds reaches the recorder (and is refused there) instead of running what it
    // names. Its owner sets it once.
    std::function<void(bool recording)> onRecording;
    rt::Published<std::optional<HotKeyShortcut>> shortcut{this, std::nullopt};
    rt::Published<std::optional<std::string>> errorMessage{this, std::nullopt};
    ToggleShortcutStore store;
    std::shared_ptr<HotKeyRegistering> registrar;
    // The hot key is off while a new shortcut is being recorded.
    bool isSuspended = false;

    // True when the new shortcut is registered and saved. A refused one (a conflict, a
    // combination another app holds, or one without Control, Option or Command) leaves the
    // previous shortcut published, stored and registered again, and says why in errorMessage.
    bool update(const HotKeyShortcut& newShortcut);
    // Removes the shortcut; stored as removed.
    void clear();
    // Registers the published shortcut again, as after a pin that held its combination let go.
    void registerCurrentShortcut();
    // The stored shortcut breaks a rule the recorder keeps (a build that did not keep it let the
    // recorder take Command-Q, say): it is let go and never registered, and `reason` stands as the
    // error. `shortcut` and the store keep it, so nothing the user or the account holds changes,
    // until another is recorded, synced or the shortcut cleared.
    void refuseStored(std::string reason);
    bool isRefused() const { return refusal_.has_value(); }
    // The shortcut that works: none while the stored one is refused.
    std::optional<HotKeyShortcut> inEffect() const { return refusal_ ? std::nullopt : shortcut.get(); }

  private:
    friend class ToggleShortcutSettingsView;
    std::optional<std::string> refusal_;
};

// The settings row that edits the toggle shortcut: a recorder, a Clear button and one line of
// error or hint below them. A hosting view that shows body() observes both the row (its
// recording state) and the controller.
class ToggleShortcutSettingsView : public rt::ObservableObject {
  public:
    static constexpr const char* title = "Toggle shortcut";
    static constexpr const char* placeholder = "Record Shortcut";
    static constexpr const char* recordingHint = "Press a key with Control, Option or Command. Esc cancels.";

    explicit ToggleShortcutSettingsView(ToggleShortcutController& controller) : controller(controller) {}
    // A recording still on as the row goes away ends as cancelled.
    ~ToggleShortcutSettingsView() override;

    ToggleShortcutController& controller;
    rt::Published<bool> isRecording{this, false};

    ui::view::View body();

    // The recorder's callbacks.
    void recordingStarted();
    void recordingEnded(const std::optional<HotKeyShortcut>& recorded);

    bool isClearDisabled() const { return !controller.inEffect() || isRecording.get(); }

    // The line under the row: the error verbatim, else the hint while recording, else nothing.
    struct Footnote {
        std::string text;
        bool isError = false;
    };
    std::optional<Footnote> footnote() const;

  private:
    // A recording that gave nothing: the toggle's hot key comes back as it was.
    void resumeShortcut();
};
