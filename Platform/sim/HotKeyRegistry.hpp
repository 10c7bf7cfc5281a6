#pragma once

#include "Platform/api/HotKeys.hpp"
#include "Platform/api/Keyboard.hpp"
#include "Platform/api/Observation.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace sim {

class Mac;

// The simulated Mac's one table of system-wide hot keys, shared by every application on it.
//
// Each application has an application event target with a chain of handlers; it registers key
// combinations on that target. When the user presses a registered combination, each application
// holding it gets a hot-key-pressed event carrying the id it registered, and the event runs down
// that application's handler chain (latest installed first) until a handler takes it.
//
// An exclusive registration fails when another application already holds the combination, and
// while it stands nobody else can register that combination. One application cannot register
// the same combination twice.
class HotKeyRegistry {
  public:
    using ProcessID = std::int32_t;
    using OSStatus = hotkeys::OSStatus;

    // The process whose hotkeys:: calls reach this registry when no other is named: Corvane.
    static constexpr ProcessID defaultProcess = 500;

    HotKeyRegistry();
    // A Mac's registry (its service, mac.service<HotKeyRegistry>()): Corvane is the calling
    // process, and an application that quits lets go of its hot keys.
    explicit HotKeyRegistry(Mac& mac);
    ~HotKeyRegistry();
    HotKeyRegistry(const HotKeyRegistry&) = delete;
    HotKeyRegistry& operator=(const HotKeyRegistry&) = delete;

    // The registry the hotkeys:: functions of this thread use: the innermost Scope's, else the
    // current simulated Mac's service, else one registry of the thread's own, made on first use.
    static HotKeyRegistry& current();
    class Scope {
      public:
        explicit Scope(HotKeyRegistry& registry);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        HotKeyRegistry* previous_;
    };

    // The process that calls through the hotkeys:: functions.
    ProcessID currentProcess() const { return currentProcess_; }
    void setCurrentProcess(ProcessID pid) { currentProcess_ = pid; }

    // --- what the hotkeys:: functions do, for a given process ----------------------------------
    hotkeys::EventTargetRef applicationEventTarget(ProcessID pid);
    OSStatus installEventHandler(hotkeys::EventTargetRef target, hotkeys::EventHandlerProcPtr handler,
                                 std::span<const hotkeys::EventTypeSpec> eventTypes, void* userData,
                                 hotkeys::EventHandlerRef* outHandlerRef);
    OSStatus removeEventHandler(hotkeys::EventHandlerRef handlerRef);
    OSStatus registerEventHotKey(std::uint32_t keyCode, std::uint32_t carbonModifiers,
                                 hotkeys::EventHotKeyID hotKeyID, hotkeys::EventTargetRef target,
                                 std::uint32_t options, hotkeys::EventHotKeyRef* outRef);
    OSStatus unregisterEventHotKey(hotkeys::EventHotKeyRef hotKeyRef);
    OSStatus copySymbolicHotKeys(std::vector<hotkeys::SymbolicHotKeyEntry>& out) const;

    // --- other applications --------------------------------------------------------------------
    // Another application registers the combination exclusively (with no handler of its own: its
    // presses are only counted). False when it cannot have it.
    bool claim(ProcessID owner, std::uint32_t keyCode, std::uint32_t carbonModifiers);
    // That application lets the combination go again.
    void relinquish(ProcessID owner, std::uint32_t keyCode, std::uint32_t carbonModifiers);
    // The application quit: its registrations and handlers go with it.
    void removeProcess(ProcessID pid);

    // --- the user ------------------------------------------------------------------------------
    struct Delivery {
        ProcessID process = 0;
        hotkeys::EventHotKeyID hotKeyID;
        // What the application's handler chain answered (noErr: a handler took the press).
        OSStatus status = hotkeys::eventNotHandledErr;
    };
    struct PressResult {
        // One entry per application holding the combination, in registration order.
        std::vector<Delivery> deliveries;
        bool registered() const { return !deliveries.empty(); }
        bool handled() const;
    };
    // The user presses a key with the given Carbon modifiers (Control 0x1000, Option 0x800,
    // Shift 0x200, Command 0x100).
    PressResult press(std::uint32_t keyCode, std::uint32_t carbonModifiers);
    // The same with event modifier flags (Control 0x40000, Option 0x80000, Shift 0x20000,
    // Command 0x100000); other bits are ignored.
    PressResult press(std::uint32_t keyCode, keyboard::ModifierFlags flags);
    static std::uint32_t carbonModifiers(keyboard::ModifierFlags flags);

    // Runs a hot-key event down a process's handler chain as the system would, whether or not
    // anything is registered: for checking how handlers treat presses that aren't theirs. With
    // no id the event carries no hot-key parameter at all.
    OSStatus dispatchHotKeyEvent(ProcessID pid, std::optional<hotkeys::EventHotKeyID> hotKeyID,
                                 std::uint32_t eventKind = hotkeys::kEventHotKeyPressed);

    // --- inspection ----------------------------------------------------------------------------
    struct Registration {
        ProcessID process = 0;
        std::uint32_t keyCode = 0;
        std::uint32_t carbonModifiers = 0;
        hotkeys::EventHotKeyID hotKeyID;
        bool exclusive = false;
    };
    std::vector<Registration> registrations() const;
    std::vector<Registration> registrations(ProcessID pid) const;
    std::size_t handlerCount(ProcessID pid) const;
    // Presses that reached a claim() of that application.
    std::size_t claimedPressCount(ProcessID owner, std::uint32_t keyCode,
                                  std::uint32_t carbonModifiers) const;

    // --- the system's symbolic hot keys --------------------------------------------------------
    // Starts with the usual ones of a fresh system (Spotlight, the input-source switch, Mission
    // Control, the screenshots, ...).
    static std::vector<hotkeys::SymbolicHotKeyEntry> defaultSymbolicHotKeys();
    static hotkeys::SymbolicHotKeyEntry symbolicHotKey(std::uint32_t keyCode, std::uint32_t carbonModifiers,
                                                       bool enabled);
    void setSymbolicHotKeys(std::vector<hotkeys::SymbolicHotKeyEntry> entries);
    // Makes copySymbolicHotKeys fail with this status (noErr: answer normally again).
    void setSymbolicHotKeysFailure(OSStatus status) { symbolicFailure_ = status; }

    // --- faults --------------------------------------------------------------------------------
    // Makes installEventHandler fail with this status (noErr: succeed again).
    void setInstallHandlerFailure(OSStatus status) { installFailure_ = status; }

  private:
    struct Handler {
        std::uint64_t id = 0;
        ProcessID process = 0;
        hotkeys::EventHandlerProcPtr proc = nullptr;
        std::vector<hotkeys::EventTypeSpec> eventTypes;
        void* userData = nullptr;
    };
    struct HotKey {
        std::uint64_t id = 0;
        Registration registration;
        bool claimed = false; // registered by claim(): no handlers, presses counted
        std::size_t pressCount = 0;
    };

    std::optional<ProcessID> processOfTarget(hotkeys::EventTargetRef target) const;
    OSStatus runHandlerChain(ProcessID pid, hotkeys::EventRef event, std::uint32_t eventClass,
                             std::uint32_t eventKind);

    ProcessID currentProcess_ = defaultProcess;
    std::map<ProcessID, std::uint64_t> targets_; // process -> target id
    std::vector<Handler> handlers_;              // in installation order
    std::vector<HotKey> hotKeys_;                // in registration order
    std::vector<hotkeys::SymbolicHotKeyEntry> symbolic_;
    OSStatus symbolicFailure_ = hotkeys::noErr;
    OSStatus installFailure_ = hotkeys::noErr;
    // Declared last: ends before the tables it feeds go away.
    ns::Observation terminations_;
};

// The user presses a key combination on that Mac.
HotKeyRegistry::PressResult pressHotKey(Mac& mac, std::uint32_t keyCode, keyboard::ModifierFlags flags);

} // namespace sim
