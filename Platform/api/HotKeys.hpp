#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <variant>
#include <vector>

// System-wide hot keys the way the Carbon Event Manager offers them: an application installs a
// handler for hot-key presses on its application event target, registers key combinations under
// its own four-character signature and an id, and reads the id of the pressed hot key back out of
// the event. Also the system's own symbolic hot keys (Spotlight, Mission Control, ...), so that
// Corvane can steer the user away from combinations the system already claims.
//
// Every call goes to the Mac this process runs on; on the simulated Mac that is the hot-key
// registry of the current simulated Mac (Platform/sim/SimHotKeys.cpp).

namespace hotkeys {

using OSStatus = std::int32_t;
using FourCharCode = std::uint32_t;

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus paramErr = -50;
inline constexpr OSStatus eventInternalErr = -9868;
inline constexpr OSStatus eventParameterNotFoundErr = -9870;
inline constexpr OSStatus eventNotHandledErr = -9874;
inline constexpr OSStatus eventHotKeyExistsErr = -9878;
inline constexpr OSStatus eventHotKeyInvalidErr = -9879;

// 'abcd' without relying on multi-character literals.
constexpr FourCharCode fourCharCode(const char (&code)[5]) {
    return (FourCharCode(static_cast<unsigned char>(code[0])) << 24) |
           (FourCharCode(static_cast<unsigned char>(code[1])) << 16) |
           (FourCharCode(static_cast<unsigned char>(code[2])) << 8) |
           FourCharCode(static_cast<unsigned char>(code[3]));
}

// Carbon modifier bits, as RegisterEventHotKey and the symbolic hot keys use them. These are not
// the event modifier flags (keyboard::ModifierFlags) that Corvane stores.
inline constexpr std::uint32_t cmdKey = 0x0100;
inline constexpr std::uint32_t shiftKey = 0x0200;
inline constexpr std::uint32_t alphaLock = 0x0400;
inline constexpr std::uint32_t optionKey = 0x0800;
inline constexpr std::uint32_t controlKey = 0x1000;

inline constexpr std::uint32_t kEventClassKeyboard = fourCharCode("keyb");
inline constexpr std::uint32_t kEventHotKeyPressed = 5;
inline constexpr std::uint32_t kEventHotKeyReleased = 6;

inline constexpr std::uint32_t kEventParamDirectObject = fourCharCode("----");
inline constexpr std::uint32_t typeEventHotKeyID = fourCharCode("hkid");

// Registration options: exclusive registration fails when another application already holds the
// combination (and keeps others from taking one held this way).
inline constexpr std::uint32_t kEventHotKeyNoOptions = 0;
inline constexpr std::uint32_t kEventHotKeyExclusive = 1;

struct EventTypeSpec {
    std::uint32_t eventClass = 0;
    std::uint32_t eventKind = 0;
};

struct EventHotKeyID {
    FourCharCode signature = 0;
    std::uint32_t id = 0;
    friend bool operator==(const EventHotKeyID&, const EventHotKeyID&) = default;
};
static_assert(sizeof(EventHotKeyID) == 8);

// Opaque handles; only the system knows what stands behind them.
struct OpaqueEventTargetRef;
struct OpaqueEventHandlerRef;
struct OpaqueEventHandlerCallRef;
struct OpaqueEventHotKeyRef;
struct OpaqueEventRef;
using EventTargetRef = OpaqueEventTargetRef*;
using EventHandlerRef = OpaqueEventHandlerRef*;
using EventHandlerCallRef = OpaqueEventHandlerCallRef*;
using EventHotKeyRef = OpaqueEventHotKeyRef*;
using EventRef = OpaqueEventRef*;

// A handler answers noErr when it took the event, eventNotHandledErr to pass it to the next
// handler installed on the same target (handlers installed later are asked first).
using EventHandlerProcPtr = OSStatus (*)(EventHandlerCallRef nextHandler, EventRef event, void* userData);

// The event target of this application.
EventTargetRef getApplicationEventTarget();

OSStatus installEventHandler(EventTargetRef target, EventHandlerProcPtr handler,
                             std::span<const EventTypeSpec> eventTypes, void* userData,
                             EventHandlerRef* outHandlerRef);
OSStatus removeEventHandler(EventHandlerRef handlerRef);

OSStatus registerEventHotKey(std::uint32_t keyCode, std::uint32_t carbonModifiers, EventHotKeyID hotKeyID,
                             EventTargetRef target, std::uint32_t options, EventHotKeyRef* outRef);
OSStatus unregisterEventHotKey(EventHotKeyRef hotKeyRef);

// Copies a parameter of an event into `outData` (at most `bufferSize` bytes). `actualType` and
// `actualSize` may be null.
OSStatus getEventParameter(EventRef event, std::uint32_t name, std::uint32_t desiredType,
                           std::uint32_t* actualType, std::size_t bufferSize, std::size_t* actualSize,
                           void* outData);

// --- Symbolic hot keys ---------------------------------------------------------------------
// Each entry is a dictionary as the system hands it out; a value may be of any type, so callers
// check what they read.
inline constexpr const char* kHISymbolicHotKeyCode = "kHISymbolicHotKeyCode";
inline constexpr const char* kHISymbolicHotKeyModifiers = "kHISymbolicHotKeyModifiers";
inline constexpr const char* kHISymbolicHotKeyEnabled = "kHISymbolicHotKeyEnabled";

using SymbolicHotKeyValue = std::variant<std::monostate, bool, std::int64_t, double, std::string>;
using SymbolicHotKeyEntry = std::map<std::string, SymbolicHotKeyValue>;

// Fills `outHotKeys` with the system's symbolic hot keys (enabled and disabled ones).
OSStatus copySymbolicHotKeys(std::vector<SymbolicHotKeyEntry>& outHotKeys);

} // namespace hotkeys
