/*
 * Simulates the Mac's global hot keys: a registry holds event targets, handlers and hot keys per
 * process, and the hotkeys:: functions at the end forward to whichever registry is current for the
 * calling thread. A press first collects the hot keys that hold the combination, then either
 * counts the press, for a claimed key, or runs the owning process's handlers with an event that
 * lives on the stack. Target, handler and hot-key refs are plain numbers looked up in the
 * registry's lists, while an EventRef is a real pointer. A caller needs a target from
 * applicationEventTarget first, since installing a handler and registering a key both reject an
 * unknown one.
 */
#include "Platform/sim/HotKeyRegistry.hpp"

#include "Platform/runtime/ThreadState.hpp"
#include "Platform/sim/Mac.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

// What stands behind an EventRef on the simulated Mac: one hot-key event while it runs down a
// handler chain.
struct hotkeys::OpaqueEventRef {
    std::uint32_t eventClass = 0;
    std::uint32_t eventKind = 0;
    // Empty when the event carries no hot key; getEventParameter then answers
    // eventParameterNotFoundErr.
    std::optional<hotkeys::EventHotKeyID> hotKeyID;
};

namespace sim {

namespace {

// Handles are numbers that never repeat in a run, so a stale handle is recognised rather than
// followed.
std::uint64_t nextHandleNumber() {
    // Starts at 1, which leaves 0 for the null ref. Atomic because registries on different threads
    // draw from the same counter.
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

// The number itself becomes the pointer value. Nothing lives at that address, so such a ref may
// only be turned back with numberOf.
template <class Ref> Ref refOf(std::uint64_t number) {
    return reinterpret_cast<Ref>(static_cast<std::uintptr_t>(number));
}
template <class Ref> std::uint64_t numberOf(Ref ref) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(ref));
}

// The registry a Scope has put in force on this thread; null means that current() looks further.
thread_local HotKeyRegistry* currentRegistry = nullptr;
HotKeyRegistry*& currentRegistrySlot() {
    return currentRegistry;
}
// The variable exists only so that its initialiser makes this call at start-up. It passes the
// accessor function rather than an address, because the slot is a different object on each thread.
[[maybe_unused]] const bool currentRegistryCarried = rt::carryThreadLocal(&currentRegistrySlot);

// One registry per thread, so hot keys registered on one thread through this fallback are not seen
// on another.
HotKeyRegistry& threadDefaultRegistry() {
    thread_local HotKeyRegistry registry;
    return registry;
}

// Compares the modifiers exactly, so the caller must mask them with relevantCarbonModifiers first;
// the stored ones were masked at registration.
bool sameCombination(const HotKeyRegistry::Registration& r, std::uint32_t keyCode, std::uint32_t modifiers) {
    return r.keyCode == keyCode && r.carbonModifiers == modifiers;
}

// Only these take part in matching a press; caps lock and the rest don't change which hot key
// the user pressed.
constexpr std::uint32_t relevantCarbonModifiers =
    hotkeys::cmdKey | hotkeys::shiftKey | hotkeys::optionKey | hotkeys::controlKey;

} // namespace

HotKeyRegistry::HotKeyRegistry() : symbolic_(defaultSymbolicHotKeys()) {}

// The termination observer drops everything a process held once it quits. Its lambda keeps a bare
// this, so the registry must not move while it is being observed.
HotKeyRegistry::HotKeyRegistry(Mac& mac) : HotKeyRegistry() {
    currentProcess_ = mac.ownPid();
    terminations_ = mac.addTerminationObserver(
        [this](const ns::RunningApplication& app) { removeProcess(app.processIdentifier); });
}
// Only the destroying thread's slot can be cleared here; scopes on other threads must have ended
// before.
HotKeyRegistry::~HotKeyRegistry() {
    if (currentRegistry == this) currentRegistry = nullptr;
}

// A scope wins over the thread's current Mac, so a handler run by press() reaches the registry
// that is being pressed even when another Mac is current.
HotKeyRegistry& HotKeyRegistry::current() {
    if (currentRegistry) return *currentRegistry;
    if (Mac* mac = Mac::current()) return mac->service<HotKeyRegistry>();
    return threadDefaultRegistry();
}

// Scopes nest by remembering the registry before them, so they must end in reverse order of their
// creation, as local variables do.
HotKeyRegistry::Scope::Scope(HotKeyRegistry& registry) : previous_(currentRegistry) {
    currentRegistry = &registry;
}
HotKeyRegistry::Scope::~Scope() {
    currentRegistry = previous_;
}

// One noErr is enough, and a press that nobody holds has no deliveries and so is not handled. A
// claimed key counts as handled.
bool HotKeyRegistry::PressResult::handled() const {
    return std::any_of(deliveries.begin(), deliveries.end(),
                       [](const Delivery& d) { return d.status == hotkeys::noErr; });
}

// The 0 is a placeholder replaced only for a new pid, so repeated calls return the same target.
// After removeProcess the same pid gets a fresh number, and the old target no longer resolves.
hotkeys::EventTargetRef HotKeyRegistry::applicationEventTarget(ProcessID pid) {
    auto [it, inserted] = targets_.try_emplace(pid, 0);
    if (inserted) it->second = nextHandleNumber();
    return refOf<hotkeys::EventTargetRef>(it->second);
}

// The map is keyed by pid, hence the search by value. A null ref gives 0, which no entry holds.
std::optional<HotKeyRegistry::ProcessID>
HotKeyRegistry::processOfTarget(hotkeys::EventTargetRef target) const {
    const std::uint64_t number = numberOf(target);
    for (const auto& [pid, id] : targets_) {
        if (id == number) return pid;
    }
    return std::nullopt;
}

HotKeyRegistry::OSStatus
HotKeyRegistry::installEventHandler(hotkeys::EventTargetRef target, hotkeys::EventHandlerProcPtr handler,
                                    std::span<const hotkeys::EventTypeSpec> eventTypes, void* userData,
                                    hotkeys::EventHandlerRef* outHandlerRef) {
    // Bad arguments are reported ahead of the configured failure, so paramErr still shows while
    // installFailure_ is set.
    const auto pid = processOfTarget(target);
    if (!pid || handler == nullptr) return hotkeys::paramErr;
    if (installFailure_ != hotkeys::noErr) return installFailure_;
    Handler installed{nextHandleNumber(), *pid, handler, {eventTypes.begin(), eventTypes.end()}, userData};
    // The id must be read before the move below. Without an out ref, the handler stays until its
    // process is removed.
    if (outHandlerRef) *outHandlerRef = refOf<hotkeys::EventHandlerRef>(installed.id);
    handlers_.push_back(std::move(installed));
    return hotkeys::noErr;
}

// A null ref, or one already removed, matches no handler and gives paramErr.
HotKeyRegistry::OSStatus HotKeyRegistry::removeEventHandler(hotkeys::EventHandlerRef handlerRef) {
    const std::uint64_t number = numberOf(handlerRef);
    auto it =
        std::find_if(handlers_.begin(), handlers_.end(), [&](const Handler& h) { return h.id == number; });
    if (it == handlers_.end()) return hotkeys::paramErr;
    handlers_.erase(it);
    return hotkeys::noErr;
}

// Processes may share a combination as long as nobody asks for it exclusively, but one process
// can't hold it twice. For example, if process 10 holds Command-49 without exclusivity, process 20
// may register it too, but gets eventHotKeyExistsErr if it passes kEventHotKeyExclusive.
HotKeyRegistry::OSStatus
HotKeyRegistry::registerEventHotKey(std::uint32_t keyCode, std::uint32_t carbonModifiers,
                                    hotkeys::EventHotKeyID hotKeyID, hotkeys::EventTargetRef target,
                                    std::uint32_t options, hotkeys::EventHotKeyRef* outRef) {
    // Cleared before the checks, so a failed registration leaves the caller with null rather than
    // an earlier handle.
    if (outRef) *outRef = nullptr;
    const auto pid = processOfTarget(target);
    if (!pid || outRef == nullptr) return hotkeys::paramErr;
    // Masked before comparing and storing, so a combination given with an extra bit such as caps
    // lock conflicts with the same one without it.
    const std::uint32_t modifiers = carbonModifiers & relevantCarbonModifiers;
    const bool exclusive = (options & hotkeys::kEventHotKeyExclusive) != 0;

    for (const HotKey& held : hotKeys_) {
        if (!sameCombination(held.registration, keyCode, modifiers)) continue;
        if (held.registration.process == *pid) return hotkeys::eventHotKeyExistsErr;
        if (exclusive || held.registration.exclusive) return hotkeys::eventHotKeyExistsErr;
    }

    // Starts unclaimed with no presses counted; claim() sets its flag only after this method has
    // succeeded.
    HotKey hotKey{nextHandleNumber(), Registration{*pid, keyCode, modifiers, hotKeyID, exclusive}, false, 0};
    *outRef = refOf<hotkeys::EventHotKeyRef>(hotKey.id);
    hotKeys_.push_back(hotKey);
    return hotkeys::noErr;
}

HotKeyRegistry::OSStatus HotKeyRegistry::unregisterEventHotKey(hotkeys::EventHotKeyRef hotKeyRef) {
    const std::uint64_t number = numberOf(hotKeyRef);
    auto it = std::find_if(hotKeys_.begin(), hotKeys_.end(), [&](const HotKey& k) { return k.id == number; });
    if (it == hotKeys_.end()) return hotkeys::eventHotKeyInvalidErr;
    hotKeys_.erase(it);
    return hotkeys::noErr;
}

// On the configured failure out keeps its former contents.
HotKeyRegistry::OSStatus
HotKeyRegistry::copySymbolicHotKeys(std::vector<hotkeys::SymbolicHotKeyEntry>& out) const {
    if (symbolicFailure_ != hotkeys::noErr) return symbolicFailure_;
    out = symbolic_;
    return hotkeys::noErr;
}

// Takes a combination for a process that needs no handler: the press is counted instead of
// delivered. Because the registration is exclusive, it fails if any process already holds the
// combination, the owner included. The zero ID is never passed to a handler, since press() skips
// the chain for claimed keys.
bool HotKeyRegistry::claim(ProcessID owner, std::uint32_t keyCode, std::uint32_t carbonModifiers) {
    hotkeys::EventHotKeyRef ref = nullptr;
    const OSStatus status =
        registerEventHotKey(keyCode, carbonModifiers, hotkeys::EventHotKeyID{0, 0},
                            applicationEventTarget(owner), hotkeys::kEventHotKeyExclusive, &ref);
    if (status != hotkeys::noErr) return false;
    const std::uint64_t number = numberOf(ref);
    for (HotKey& k : hotKeys_) {
        if (k.id == number) k.claimed = true;
    }
    return true;
}

// Removes only a claim, so a hot key the owner registered in the ordinary way stays. The mask must
// match the one used at registration, or the claim would not be found.
void HotKeyRegistry::relinquish(ProcessID owner, std::uint32_t keyCode, std::uint32_t carbonModifiers) {
    const std::uint32_t modifiers = carbonModifiers & relevantCarbonModifiers;
    std::erase_if(hotKeys_, [&](const HotKey& k) {
        return k.claimed && k.registration.process == owner &&
               sameCombination(k.registration, keyCode, modifiers);
    });
}

// May run while a handler chain is under way, because the chain looks each handler up again by id.
// Erasing the target as well keeps an old ref from resolving for a later process with the same
// pid.
void HotKeyRegistry::removeProcess(ProcessID pid) {
    std::erase_if(hotKeys_, [&](const HotKey& k) { return k.registration.process == pid; });
    std::erase_if(handlers_, [&](const Handler& h) { return h.process == pid; });
    targets_.erase(pid);
}

// Offers the event to the handlers of pid that asked for this class and kind. Any status other
// than eventNotHandledErr ends the chain and is returned, even if it is an error. With no
// interested handler the result is eventNotHandledErr.
HotKeyRegistry::OSStatus HotKeyRegistry::runHandlerChain(ProcessID pid, hotkeys::EventRef event,
                                                         std::uint32_t eventClass, std::uint32_t eventKind) {
    // The chain as it stands when the event arrives, latest handler first. A handler removed by
    // an earlier one on the way is skipped; one installed on the way waits for the next event.
    std::vector<std::uint64_t> chain;
    for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it) {
        if (it->process != pid) continue;
        const bool wants = std::any_of(it->eventTypes.begin(), it->eventTypes.end(), [&](const auto& spec) {
            return spec.eventClass == eventClass && spec.eventKind == eventKind;
        });
        if (wants) chain.push_back(it->id);
    }
    // Ids are looked up afresh at each step, since a handler may install or remove entries in
    // handlers_ while it runs.
    for (std::uint64_t id : chain) {
        auto it =
            std::find_if(handlers_.begin(), handlers_.end(), [&](const Handler& h) { return h.id == id; });
        if (it == handlers_.end()) continue;
        // Copied out before the call, because the handler may remove its own entry.
        const auto proc = it->proc;
        void* const userData = it->userData;
        // The call ref is null, as this loop walks the chain: a handler passes the event on by
        // returning eventNotHandledErr.
        const OSStatus status = proc(nullptr, event, userData);
        if (status != hotkeys::eventNotHandledErr) return status;
    }
    return hotkeys::eventNotHandledErr;
}

HotKeyRegistry::PressResult HotKeyRegistry::press(std::uint32_t keyCode, std::uint32_t carbonModifiers) {
    // Makes this registry current, so that hotkeys:: calls from within a handler act on it and not
    // on another one.
    Scope scope(*this);
    const std::uint32_t modifiers = carbonModifiers & relevantCarbonModifiers;

    // Who holds the combination at the moment of the press; a handler that registers or drops
    // hot keys while it runs changes the next press, not this one.
    struct Target {
        // The registry's own handle number; the ID chosen by the application is in
        // registration.hotKeyID.
        std::uint64_t hotKeyID;
        Registration registration;
        bool claimed;
    };
    std::vector<Target> targets;
    for (const HotKey& k : hotKeys_) {
        if (sameCombination(k.registration, keyCode, modifiers))
            targets.push_back({k.id, k.registration, k.claimed});
    }

    PressResult result;
    // Each holder gets its own delivery, in order of registration: two processes sharing a
    // combination give two, and one handling it doesn't stop the other.
    for (const Target& target : targets) {
        Delivery delivery{target.registration.process, target.registration.hotKeyID,
                          hotkeys::eventNotHandledErr};
        if (target.claimed) {
            // targets holds copies, so the count has to go to the entry in hotKeys_, which is
            // where claimedPressCount reads it.
            for (HotKey& k : hotKeys_) {
                if (k.id == target.hotKeyID) ++k.pressCount;
            }
            delivery.status = hotkeys::noErr;
        } else {
            // Lives only until the chain returns, so a handler must not keep the EventRef.
            hotkeys::OpaqueEventRef event{hotkeys::kEventClassKeyboard, hotkeys::kEventHotKeyPressed,
                                          target.registration.hotKeyID};
            delivery.status =
                runHandlerChain(target.registration.process, &event, event.eventClass, event.eventKind);
        }
        result.deliveries.push_back(delivery);
    }
    return result;
}

// Flags other than these four are dropped, so Command-Shift with caps lock gives just cmdKey |
// shiftKey.
std::uint32_t HotKeyRegistry::carbonModifiers(keyboard::ModifierFlags flags) {
    std::uint32_t mask = 0;
    if (flags.contains(keyboard::ModifierFlags::control)) mask |= hotkeys::controlKey;
    if (flags.contains(keyboard::ModifierFlags::option)) mask |= hotkeys::optionKey;
    if (flags.contains(keyboard::ModifierFlags::shift)) mask |= hotkeys::shiftKey;
    if (flags.contains(keyboard::ModifierFlags::command)) mask |= hotkeys::cmdKey;
    return mask;
}

HotKeyRegistry::PressResult HotKeyRegistry::press(std::uint32_t keyCode, keyboard::ModifierFlags flags) {
    return press(keyCode, carbonModifiers(flags));
}

// Sends an event straight to one process, whether or not it holds a hot key, and with any event
// kind. Without a hotKeyID, handlers get an event that has no direct-object parameter.
HotKeyRegistry::OSStatus HotKeyRegistry::dispatchHotKeyEvent(ProcessID pid,
                                                             std::optional<hotkeys::EventHotKeyID> hotKeyID,
                                                             std::uint32_t eventKind) {
    Scope scope(*this);
    hotkeys::OpaqueEventRef event{hotkeys::kEventClassKeyboard, eventKind, hotKeyID};
    return runHandlerChain(pid, &event, event.eventClass, event.eventKind);
}

// Claimed combinations are listed as well, and the modifiers appear as masked at registration.
std::vector<HotKeyRegistry::Registration> HotKeyRegistry::registrations() const {
    std::vector<Registration> out;
    for (const HotKey& k : hotKeys_)
        out.push_back(k.registration);
    return out;
}

std::vector<HotKeyRegistry::Registration> HotKeyRegistry::registrations(ProcessID pid) const {
    std::vector<Registration> out;
    for (const HotKey& k : hotKeys_) {
        if (k.registration.process == pid) out.push_back(k.registration);
    }
    return out;
}

std::size_t HotKeyRegistry::handlerCount(ProcessID pid) const {
    return static_cast<std::size_t>(std::count_if(handlers_.begin(), handlers_.end(),
                                                  [&](const Handler& h) { return h.process == pid; }));
}

// The count lives in the claim itself, so it is lost on relinquish and a new claim starts from 0.
// A claim is exclusive, so at most one entry can match.
std::size_t HotKeyRegistry::claimedPressCount(ProcessID owner, std::uint32_t keyCode,
                                              std::uint32_t carbonModifiers) const {
    const std::uint32_t modifiers = carbonModifiers & relevantCarbonModifiers;
    for (const HotKey& k : hotKeys_) {
        if (k.claimed && k.registration.process == owner &&
            sameCombination(k.registration, keyCode, modifiers)) {
            return k.pressCount;
        }
    }
    return 0;
}

hotkeys::SymbolicHotKeyEntry HotKeyRegistry::symbolicHotKey(std::uint32_t keyCode,
                                                            std::uint32_t carbonModifiers, bool enabled) {
    return {
        {hotkeys::kHISymbolicHotKeyCode, static_cast<std::int64_t>(keyCode)},
        {hotkeys::kHISymbolicHotKeyModifiers, static_cast<std::int64_t>(carbonModifiers)},
        {hotkeys::kHISymbolicHotKeyEnabled, enabled},
    };
}

// A disabled shortcut is still listed, so a reader must look at kHISymbolicHotKeyEnabled and not
// just at presence. These entries are only reported: they don't block registerEventHotKey, and
// press() doesn't consult them.
std::vector<hotkeys::SymbolicHotKeyEntry> HotKeyRegistry::defaultSymbolicHotKeys() {
    using namespace hotkeys;
    return {
        symbolicHotKey(49, cmdKey, true),                         // Spotlight search
        symbolicHotKey(49, cmdKey | optionKey, true),             // Finder search window
        symbolicHotKey(49, controlKey, true),                     // previous input source
        symbolicHotKey(49, controlKey | optionKey, false),        // next input source
        symbolicHotKey(126, controlKey, true),                    // Mission Control
        symbolicHotKey(125, controlKey, true),                    // application windows
        symbolicHotKey(123, controlKey, true),                    // move left a space
        symbolicHotKey(124, controlKey, true),                    // move right a space
        symbolicHotKey(103, 0, true),                             // show desktop (F11)
        symbolicHotKey(120, controlKey, true),                    // focus the menu bar
        symbolicHotKey(99, controlKey, true),                     // focus the Dock
        symbolicHotKey(2, cmdKey | optionKey, true),              // Dock hiding on/off
        symbolicHotKey(20, cmdKey | shiftKey, true),              // screenshot of the screen
        symbolicHotKey(21, cmdKey | shiftKey, true),              // screenshot of an area
        symbolicHotKey(23, cmdKey | shiftKey, true),              // screenshot options
        symbolicHotKey(20, cmdKey | shiftKey | controlKey, true), // screen to the clipboard
        symbolicHotKey(21, cmdKey | shiftKey | controlKey, true), // area to the clipboard
        symbolicHotKey(44, cmdKey | shiftKey, true),              // help menu
        symbolicHotKey(18, controlKey, false),                    // switch to desktop 1
    };
}

// Replaces the whole list; with an empty one, copySymbolicHotKeys still succeeds and reports no
// entries.
void HotKeyRegistry::setSymbolicHotKeys(std::vector<hotkeys::SymbolicHotKeyEntry> entries) {
    symbolic_ = std::move(entries);
}

// Goes to the given Mac's registry even if a scope has made another one current on this thread.
HotKeyRegistry::PressResult pressHotKey(Mac& mac, std::uint32_t keyCode, keyboard::ModifierFlags flags) {
    return mac.service<HotKeyRegistry>().press(keyCode, flags);
}

} // namespace sim

// --- the hotkeys:: API on the simulated Mac ------------------------------------------------------

namespace hotkeys {

EventTargetRef getApplicationEventTarget() {
    // Fetched once, so that the process and its target come from the same registry.
    auto& registry = sim::HotKeyRegistry::current();
    return registry.applicationEventTarget(registry.currentProcess());
}

OSStatus installEventHandler(EventTargetRef target, EventHandlerProcPtr handler,
                             std::span<const EventTypeSpec> eventTypes, void* userData,
                             EventHandlerRef* outHandlerRef) {
    return sim::HotKeyRegistry::current().installEventHandler(target, handler, eventTypes, userData,
                                                              outHandlerRef);
}

OSStatus removeEventHandler(EventHandlerRef handlerRef) {
    return sim::HotKeyRegistry::current().removeEventHandler(handlerRef);
}

OSStatus registerEventHotKey(std::uint32_t keyCode, std::uint32_t carbonModifiers, EventHotKeyID hotKeyID,
                             EventTargetRef target, std::uint32_t options, EventHotKeyRef* outRef) {
    return sim::HotKeyRegistry::current().registerEventHotKey(keyCode, carbonModifiers, hotKeyID, target,
                                                              options, outRef);
}

OSStatus unregisterEventHotKey(EventHotKeyRef hotKeyRef) {
    return sim::HotKeyRegistry::current().unregisterEventHotKey(hotKeyRef);
}

// Knows a single parameter: the hot-key ID, asked for as kEventParamDirectObject with type
// typeEventHotKeyID.
OSStatus getEventParameter(EventRef event, std::uint32_t name, std::uint32_t desiredType,
                           std::uint32_t* actualType, std::size_t bufferSize, std::size_t* actualSize,
                           void* outData) {
    if (event == nullptr) return paramErr;
    if (name != kEventParamDirectObject || !event->hotKeyID) return eventParameterNotFoundErr;
    if (desiredType != typeEventHotKeyID) return eventParameterNotFoundErr;
    // Type and size are filled in before the buffer is checked, so a caller passing no buffer
    // learns the size needed even though the result is paramErr.
    if (actualType) *actualType = typeEventHotKeyID;
    if (actualSize) *actualSize = sizeof(EventHotKeyID);
    if (outData == nullptr || bufferSize < sizeof(EventHotKeyID)) return paramErr;
    std::memcpy(outData, &*event->hotKeyID, sizeof(EventHotKeyID));
    return noErr;
}

OSStatus copySymbolicHotKeys(std::vector<SymbolicHotKeyEntry>& outHotKeys) {
    return sim::HotKeyRegistry::current().copySymbolicHotKeys(outHotKeys);
}

} // namespace hotkeys
