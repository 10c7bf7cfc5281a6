#pragma once

#include "Platform/runtime/Clock.hpp"
#include "Platform/runtime/ObservableObject.hpp"
#include "Platform/runtime/Published.hpp"
#include "Platform/runtime/Subscription.hpp"
#include "Platform/runtime/Uuid.hpp"
#include "Platform/runtime/WeakOwner.hpp"
#include "Sources/app/HotKeyShortcut.hpp"
#include "Sources/pins/PinnedActionStore.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Why a shortcut cannot become a pin's.
struct PinnedHotKeyConflict {
    enum class Kind { anotherPin, toggleShortcut, systemShortcut, otherApp, needsModifier };
    Kind kind = Kind::otherApp;
    std::string pinName; // for anotherPin
    friend bool operator==(const PinnedHotKeyConflict&, const PinnedHotKeyConflict&) = default;
    std::string message() const;
};

// The shortcuts the system and most applications already use.
namespace SystemShortcuts {
// Command with Q W C V X Z A S N O P T F H M , Tab Space, then Shift-Command-Z.
const std::vector<HotKeyShortcut>& standardAppShortcuts();
// The system's symbolic hot keys that are enabled.
std::vector<HotKeyShortcut> enabledSymbolicHotKeys();
} // namespace SystemShortcuts

// One global hot key per pin that has a shortcut, kept in step with the store. Main actor only.
class PinnedHotKeyController : public rt::ObservableObject {
  public:
    static constexpr const char* inUseByAnotherApp = "That shortcut is in use by another app.";
    static constexpr const char* needsModifier = "A shortcut needs Control, Option or Command.";

    PinnedHotKeyController(PinnedActionStore& store,
                           std::function<std::unique_ptr<HotKeyRegistering>()> makeRegistrar,
                           std::function<std::vector<HotKeyShortcut>()> systemShortcuts);
    ~PinnedHotKeyController() override;

    rt::Published<std::map<rt::Uuid, std::string>> errors{this};
    std::function<void(const rt::Uuid&)> onPress;
    // When each pin last changed, as the Macs of its account agree on it (layout sync keeps it).
    // Of two pins on one combination the later choice keeps it, on every Mac: a pin's own
    // `hotKeySetAt`, or for a pin without one (an older build gave its shortcut) this time; a pin
    // with neither counts as older, and between equals the first in list order keeps it.
    std::map<rt::Uuid, rt::WallTime> changedAt;
    std::function<std::optional<HotKeyShortcut>()> toggleShortcut;

    std::optional<PinnedHotKeyConflict> assign(const HotKeyShortcut& shortcut, const rt::Uuid& pinID);
    std::optional<PinnedHotKeyConflict> conflict(const HotKeyShortcut& shortcut, const rt::Uuid& pinID) const;
    void suspend(const rt::Uuid& pinID);
    void resume(const rt::Uuid& pinID);
    void clear(const rt::Uuid& pinID);
    // While a shortcut field records, every pin's hot key steps aside (and, through `onHold`, the
    // toggle's), so a combination Corvane holds reaches the field and its conflict can be shown
    // instead of running what it names. Each hold is released once; the last release registers
    // the pins' shortcuts again.
    void hold();
    void release();
    bool isHeld() const { return holds_ > 0; }
    std::function<void(bool held)> onHold;
    // Checks every pin's shortcut again (the toggle shortcut became known): one that breaks the
    // rules gives its hot key up.
    void recheck();
    // The first pin, in store order, whose shortcut this is.
    std::optional<std::string> pinName(const HotKeyShortcut& shortcut) const;
    // Why the shortcut cannot become the toggle's: a pin holds it, or macOS or most apps use it
    // (the rules a pin's shortcut meets, so both recorders refuse the same keys).
    std::optional<PinnedHotKeyConflict> toggleConflict(const HotKeyShortcut& shortcut) const;
    // Whether macOS or most apps use the shortcut.
    bool reservedBySystem(const HotKeyShortcut& shortcut) const;
    // The shortcut each pin's hot key holds now.
    const std::map<rt::Uuid, HotKeyShortcut>& registered() const { return registered_; }

  private:
    void sync(const std::vector<PinnedAction>& pins);
    // The rules a recorded shortcut meets, for a shortcut that did not come through the field.
    // `otherPinName` is the pin that holds it before this one, if any.
    std::optional<PinnedHotKeyConflict> refusal(const HotKeyShortcut& shortcut,
                                                const std::optional<std::string>& otherPinName,
                                                const std::vector<HotKeyShortcut>& system) const;
    std::vector<HotKeyShortcut> systemShortcuts() const;
    HotKeyRegistering& registrar(const rt::Uuid& pinID);
    void setError(const rt::Uuid& pinID, std::optional<std::string> text);

    PinnedActionStore& store_;
    std::function<std::unique_ptr<HotKeyRegistering>()> makeRegistrar_;
    std::function<std::vector<HotKeyShortcut>()> systemShortcuts_;
    std::map<rt::Uuid, std::unique_ptr<HotKeyRegistering>> registrars_;
    std::map<rt::Uuid, HotKeyShortcut> registered_;
    std::optional<rt::Uuid> suspendedID_;
    int holds_ = 0;
    rt::WeakAnchor<PinnedHotKeyController> weak_{this};
    rt::Subscription pinsObservation_;
};
