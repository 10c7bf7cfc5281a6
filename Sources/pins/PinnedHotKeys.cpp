/*
 * Keeps the system's hot key registrations in step with the shortcuts stored on the pins. Changes
 * to the store lead to sync, which drops registrations no longer wanted, decides which pins may
 * have their shortcut and registers the rest; assign tries a new shortcut with the system before
 * storing it. The registrars, the map of what is registered and the published errors have to
 * change together. A suspension frees the shortcut of one pin, while counted holds free them all
 * until the last release.
 */
#include "Sources/pins/PinnedHotKeys.hpp"

#include "Platform/api/HotKeys.hpp"

#include <algorithm>

namespace {
// The virtual key codes keyboards send run from 0 to 127.
constexpr std::uint32_t largestKeyboardKeyCode = 127;
} // namespace

// The switch has no default, so a compiler can warn when a new kind lacks a text; the empty string
// after it serves only a value outside the enumerators.
std::string PinnedHotKeyConflict::message() const {
    switch (kind) {
    case Kind::anotherPin:
        return "Already used by the pin \"" + pinName + "\".";
    case Kind::toggleShortcut:
        return "Already used by Corvane's toggle shortcut.";
    case Kind::systemShortcut:
        return "macOS or most apps already use this shortcut.";
    case Kind::otherApp:
        return PinnedHotKeyController::inUseByAnotherApp;
    case Kind::needsModifier:
        return PinnedHotKeyController::needsModifier;
    }
    return {};
}

namespace SystemShortcuts {

const std::vector<HotKeyShortcut>& standardAppShortcuts() {
    static const std::vector<HotKeyShortcut> shortcuts = [] {
        // The same flag bits that enabledSymbolicHotKeys produces, so that entries of both lists
        // compare equal to a pin's shortcut.
        constexpr std::uint64_t command = 0x100000, shift = 0x20000;
        std::vector<HotKeyShortcut> list;
        for (std::uint32_t key : {12, 13, 8, 9, 7, 6, 0, 1, 45, 31, 35, 17, 3, 4, 46, 43, 48, 49})
            list.emplace_back(key, command);
        // Key 6 is listed twice: with Command alone above, and with Command and Shift here.
        list.emplace_back(6, command | shift);
        return list;
    }();
    return shortcuts;
}

// Gives an empty list when the system call fails, so system shortcuts then refuse nothing. Entries
// that are disabled, or lack a value of the expected type, are skipped one by one.
std::vector<HotKeyShortcut> enabledSymbolicHotKeys() {
    std::vector<hotkeys::SymbolicHotKeyEntry> entries;
    if (hotkeys::copySymbolicHotKeys(entries) != 0) return {};
    std::vector<HotKeyShortcut> shortcuts;
    for (const auto& entry : entries) {
        // The pointer leads into the entry itself and is good only for this pass of the loop.
        auto read = [&entry](const char* key) -> const hotkeys::SymbolicHotKeyValue* {
            auto it = entry.find(key);
            return it == entry.end() ? nullptr : &it->second;
        };
        const auto* enabled = read(hotkeys::kHISymbolicHotKeyEnabled);
        const auto* code = read(hotkeys::kHISymbolicHotKeyCode);
        const auto* modifiers = read(hotkeys::kHISymbolicHotKeyModifiers);
        if (!enabled || !std::holds_alternative<bool>(*enabled) || !std::get<bool>(*enabled)) continue;
        if (!code || !std::holds_alternative<std::int64_t>(*code)) continue;
        if (!modifiers || !std::holds_alternative<std::int64_t>(*modifiers)) continue;
        // Carbon modifier bits are translated one by one into the flags HotKeyShortcut uses; other
        // bits are dropped. For example 0x300, Command and Shift, becomes 0x100000 | 0x20000 =
        // 0x120000.
        const std::int64_t carbon = std::get<std::int64_t>(*modifiers);
        std::uint64_t flags = 0;
        if (carbon & 0x1000) flags |= 0x40000;
        if (carbon & 0x800) flags |= 0x80000;
        if (carbon & 0x200) flags |= 0x20000;
        if (carbon & 0x100) flags |= 0x100000;
        const std::int64_t key = std::get<std::int64_t>(*code);
        // Checked before the cast, which would turn -1 into 4294967295.
        if (key < 0 || key > 0xFFFF) continue;
        shortcuts.emplace_back(static_cast<std::uint32_t>(key), flags);
    }
    return shortcuts;
}

} // namespace SystemShortcuts

PinnedHotKeyController::PinnedHotKeyController(
    PinnedActionStore& store, std::function<std::unique_ptr<HotKeyRegistering>()> makeRegistrar,
    std::function<std::vector<HotKeyShortcut>()> systemShortcuts)
    : store_(store), makeRegistrar_(std::move(makeRegistrar)), systemShortcuts_(std::move(systemShortcuts)) {
    // Pins already in the store are registered here; the observation made next covers later
    // changes.
    sync(store_.pins.get());
    pinsObservation_ =
        store_.pins.onChange(weak_.bind([this](const std::vector<PinnedAction>& pins) { sync(pins); }));
}

PinnedHotKeyController::~PinnedHotKeyController() {
    for (auto& [id, registrar] : registrars_)
        registrar->unregister();
}

void PinnedHotKeyController::setError(const rt::Uuid& pinID, std::optional<std::string> text) {
    const auto& current = errors.get();
    auto it = current.find(pinID);
    // Does nothing when the map already says so: the same text is there, or there is nothing to
    // clear. sync calls this for many pins, and observers of the errors should hear only of real
    // changes.
    if (text ? (it != current.end() && it->second == *text) : it == current.end()) return;
    errors.modify([&](std::map<rt::Uuid, std::string>& map) {
        if (text)
            map[pinID] = *text;
        else
            map.erase(pinID);
    });
}

// Makes the pin's registrar at first use. The reference lasts until sync erases the entry of a pin
// without a shortcut, so do not use it after a call that may sync.
HotKeyRegistering& PinnedHotKeyController::registrar(const rt::Uuid& pinID) {
    auto it = registrars_.find(pinID);
    if (it != registrars_.end()) return *it->second;
    auto made = makeRegistrar_();
    // onPress is read at each press, so a handler set after the first registrations, as
    // PinnedActionsController does, still gets them.
    made->onPress = weak_.bind([this, pinID] {
        if (onPress) onPress(pinID);
    });
    return *registrars_.emplace(pinID, std::move(made)).first->second;
}

// Can be run at any time and repeated: it compares the pins with what is registered and changes
// only the difference. The order matters: unwanted registrations go, then claims are settled, then
// refused pins let go, and only then are new ones made.
void PinnedHotKeyController::sync(const std::vector<PinnedAction>& pins) {
    std::map<rt::Uuid, HotKeyShortcut> wanted;
    for (const auto& pin : pins)
        if (pin.hotKey) wanted.emplace(pin.id, *pin.hotKey);
    for (auto it = registrars_.begin(); it != registrars_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        it->second->unregister();
        registered_.erase(it->first);
        setError(it->first, std::nullopt);
        it = registrars_.erase(it);
    }
    // Under a hold the clean-up above still happens but nothing is registered; release runs sync
    // again for the rest.
    if (holds_ > 0) return;
    // A shortcut from the stored document or from another Mac never went through the shortcut
    // field: it meets the field's rules here, or it is not registered at all. Between two pins the
    // later choice keeps it (two Macs apart each gave it to a pin), else the first in list order.
    // Refused pins give their hot key up before any is registered.
    const auto system = systemShortcuts();
    std::vector<const PinnedAction*> byChoice;
    for (const auto& pin : pins)
        byChoice.push_back(&pin);
    // The time stored on the pin counts first, then the one in changedAt. A pin with neither gives
    // an empty optional, which compares less than any time and so sorts last.
    const auto chosen = [this](const PinnedAction* pin) {
        if (pin->hotKeySetAt) return pin->hotKeySetAt;
        const auto found = changedAt.find(pin->id);
        return found == changedAt.end() ? std::optional<rt::WallTime>() : std::optional(found->second);
    };
    // Latest choice first; the stable sort keeps list order among equals. With A undated, B set at
    // 10:00 and C at 12:00, the order is C, B, A.
    std::stable_sort(byChoice.begin(), byChoice.end(),
                     [&](const PinnedAction* a, const PinnedAction* b) { return chosen(a) > chosen(b); });
    std::map<rt::Uuid, PinnedHotKeyConflict> refused;
    // Holds only accepted claims, so a refused pin does not block another. If B and C want the
    // same shortcut, C is accepted first and B is refused with C's name. A suspended pin still
    // claims its shortcut here, though it is not registered below.
    std::vector<std::pair<HotKeyShortcut, std::string>> earlier;
    for (const PinnedAction* pinned : byChoice) {
        const PinnedAction& pin = *pinned;
        const auto want = wanted.find(pin.id);
        if (want == wanted.end() || refused.count(pin.id)) continue;
        std::optional<std::string> holder;
        for (const auto& [shortcut, name] : earlier)
            if (shortcut == want->second) {
                holder = name;
                break;
            }
        if (auto found = refusal(want->second, holder, system))
            refused.emplace(pin.id, std::move(*found));
        else
            earlier.emplace_back(want->second, pin.name);
    }
    for (const auto& [id, conflict] : refused) {
        if (auto it = registrars_.find(id); it != registrars_.end()) it->second->unregister();
        registered_.erase(id);
        // The suspended pin's error was cleared by suspend and stays clear during the suspension.
        if (id != suspendedID_) setError(id, conflict.message());
    }
    // Freed registrations first, so that a shortcut another pin gave up can be taken in list order.
    for (const auto& pin : pins) {
        const auto want = wanted.find(pin.id);
        if (want == wanted.end() || pin.id == suspendedID_ || refused.count(pin.id)) continue;
        const auto held = registered_.find(pin.id);
        // A registration that already matches is left alone, so a rename or a recorded run does
        // not interrupt a working hot key.
        if (held != registered_.end() && held->second == want->second) continue;
        HotKeyRegistering& hotKey = registrar(pin.id);
        hotKey.unregister();
        if (hotKey.register_(want->second)) {
            registered_[pin.id] = want->second;
            setError(pin.id, std::nullopt);
        } else {
            // With no entry here, the next sync tries this shortcut again, and it succeeds once
            // the other application has let go.
            registered_.erase(pin.id);
            setError(pin.id, std::string(inUseByAnotherApp));
        }
    }
}

// For changes the store does not announce, such as another toggle shortcut or other system
// shortcuts: sync reads both afresh.
void PinnedHotKeyController::recheck() {
    sync(store_.pins.get());
}

std::optional<PinnedHotKeyConflict>
PinnedHotKeyController::refusal(const HotKeyShortcut& shortcut,
                                const std::optional<std::string>& otherPinName,
                                const std::vector<HotKeyShortcut>& system) const {
    using K = PinnedHotKeyConflict::Kind;
    // Without Control, Option or Command a global hot key would swallow a key as it is typed. A key
    // code past the last a keyboard sends (one another Mac's document may carry) is never pressed.
    if (!shortcut.modifierFlags.containsAny(HotKeyShortcut::requiredModifiersMask) ||
        shortcut.keyCode > largestKeyboardKeyCode)
        return PinnedHotKeyConflict{K::needsModifier, {}};
    // The first rule that matches gives the reason. The caller looks for the other pin, because
    // sync counts only claims accepted so far while conflict looks at all stored pins.
    if (otherPinName) return PinnedHotKeyConflict{K::anotherPin, *otherPinName};
    if (toggleShortcut) {
        if (const auto toggle = toggleShortcut(); toggle && *toggle == shortcut)
            return PinnedHotKeyConflict{K::toggleShortcut, {}};
    }
    if (std::find(system.begin(), system.end(), shortcut) != system.end())
        return PinnedHotKeyConflict{K::systemShortcut, {}};
    return std::nullopt;
}

// The pin itself is left out, so giving it the shortcut it already has is no conflict.
std::optional<PinnedHotKeyConflict> PinnedHotKeyController::conflict(const HotKeyShortcut& shortcut,
                                                                     const rt::Uuid& pinID) const {
    std::optional<std::string> other;
    for (const auto& pin : store_.pins.get())
        if (pin.id != pinID && pin.hotKey == shortcut) {
            other = pin.name;
            break;
        }
    return refusal(shortcut, other, systemShortcuts());
}

std::optional<PinnedHotKeyConflict>
PinnedHotKeyController::toggleConflict(const HotKeyShortcut& shortcut) const {
    using K = PinnedHotKeyConflict::Kind;
    if (auto pin = pinName(shortcut)) return PinnedHotKeyConflict{K::anotherPin, std::move(*pin)};
    if (reservedBySystem(shortcut)) return PinnedHotKeyConflict{K::systemShortcut, {}};
    return std::nullopt;
}

bool PinnedHotKeyController::reservedBySystem(const HotKeyShortcut& shortcut) const {
    const auto system = systemShortcuts();
    return std::find(system.begin(), system.end(), shortcut) != system.end();
}

std::vector<HotKeyShortcut> PinnedHotKeyController::systemShortcuts() const {
    return systemShortcuts_ ? systemShortcuts_() : std::vector<HotKeyShortcut>{};
}

// Registers first and stores after, so a shortcut the system turns down never reaches the store.
// An empty answer means success, but also that the pin no longer exists.
std::optional<PinnedHotKeyConflict> PinnedHotKeyController::assign(const HotKeyShortcut& shortcut,
                                                                   const rt::Uuid& pinID) {
    if (suspendedID_ == pinID) suspendedID_.reset();
    const auto pin = store_.pin(pinID);
    if (!pin) return std::nullopt;
    if (auto found = conflict(shortcut, pinID)) {
        // Brings back the pin's stored shortcut, which a suspension may have freed. The error is
        // set after it, because a successful registration in sync clears the pin's error.
        sync(store_.pins.get());
        setError(pinID, found->message());
        return found;
    }
    HotKeyRegistering& hotKey = registrar(pinID);
    hotKey.unregister();
    registered_.erase(pinID);
    if (!hotKey.register_(shortcut)) {
        // The old registration was given up above; with its entry erased, sync registers the
        // stored shortcut again.
        sync(store_.pins.get());
        setError(pinID, std::string(inUseByAnotherApp));
        return PinnedHotKeyConflict{PinnedHotKeyConflict::Kind::otherApp, {}};
    }
    // Recorded before the store changes: the change runs sync, which then finds this shortcut held
    // and does not register it again.
    registered_[pinID] = shortcut;
    setError(pinID, std::nullopt);
    if (pin->hotKey != shortcut) store_.setHotKey(pinID, shortcut);
    return std::nullopt;
}

// One pin at a time is suspended. With A suspended, suspending B sets the id to B first, so the
// sync at the end registers A and passes over B.
void PinnedHotKeyController::suspend(const rt::Uuid& pinID) {
    const bool moved = suspendedID_ && *suspendedID_ != pinID;
    suspendedID_ = pinID;
    setError(pinID, std::nullopt);
    if (auto it = registrars_.find(pinID); it != registrars_.end()) it->second->unregister();
    registered_.erase(pinID);
    // The pin the suspension leaves gets its shortcut back now, not at some later change.
    if (moved) sync(store_.pins.get());
}

void PinnedHotKeyController::resume(const rt::Uuid& pinID) {
    // A late call for a pin that is no longer the suspended one must not end the suspension of
    // another.
    if (suspendedID_ != pinID) return;
    suspendedID_.reset();
    sync(store_.pins.get());
}

// Holds nest: only the first one unregisters. The registrars stay, but the cleared map makes the
// sync in release register every shortcut still allowed.
void PinnedHotKeyController::hold() {
    if (holds_++ > 0) return;
    for (auto& [id, registrar] : registrars_)
        registrar->unregister();
    registered_.clear();
    if (onHold) onHold(true);
}

void PinnedHotKeyController::release() {
    // After two holds the first release only lowers the count to 1, and the second restores the
    // hot keys. A release without a hold is ignored, so the count never drops below zero.
    if (holds_ == 0 || --holds_ > 0) return;
    sync(store_.pins.get());
    if (onHold) onHold(false);
}

void PinnedHotKeyController::clear(const rt::Uuid& pinID) {
    if (suspendedID_ == pinID) suspendedID_.reset();
    setError(pinID, std::nullopt);
    // Nothing is unregistered here: the change to the pins runs sync, which drops the registrar of
    // a pin without a shortcut.
    store_.setHotKey(pinID, std::nullopt);
}

std::optional<std::string> PinnedHotKeyController::pinName(const HotKeyShortcut& shortcut) const {
    for (const auto& pin : store_.pins.get())
        if (pin.hotKey == shortcut) return pin.name;
    return std::nullopt;
}
