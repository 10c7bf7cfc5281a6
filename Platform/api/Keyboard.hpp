#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The keyboard as the text input sources describe it: the current keyboard layout, the
// translation of a virtual key code into the characters that key types (UCKeyTranslate), and the
// physical keyboard type. Also the device-independent modifier flags that key events carry.

namespace keyboard {

using OSStatus = std::int32_t;

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus paramErr = -50;
inline constexpr OSStatus kUCOutputBufferTooSmall = -25340;
inline constexpr OSStatus kUCInvalidKeyCode = -25341;

// Device-independent modifier flags of a key event (the upper half of the event's flags).
struct ModifierFlags {
    std::uint64_t rawValue = 0;

    static constexpr std::uint64_t capsLock = 0x10000;
    static constexpr std::uint64_t shift = 0x20000;
    static constexpr std::uint64_t control = 0x40000;
    static constexpr std::uint64_t option = 0x80000;
    static constexpr std::uint64_t command = 0x100000;
    static constexpr std::uint64_t numericPad = 0x200000;
    static constexpr std::uint64_t help = 0x400000;
    static constexpr std::uint64_t function = 0x800000;
    // Every device-independent bit; the lower bits are device-dependent (left/right keys).
    static constexpr std::uint64_t deviceIndependentFlagsMask = 0xFFFF0000;

    constexpr ModifierFlags() = default;
    constexpr explicit ModifierFlags(std::uint64_t raw) : rawValue(raw) {}

    constexpr bool contains(std::uint64_t bits) const { return (rawValue & bits) == bits; }
    constexpr bool containsAny(std::uint64_t bits) const { return (rawValue & bits) != 0; }
    constexpr ModifierFlags masked(std::uint64_t mask) const { return ModifierFlags(rawValue & mask); }
    constexpr ModifierFlags operator|(ModifierFlags other) const {
        return ModifierFlags(rawValue | other.rawValue);
    }
    friend constexpr bool operator==(ModifierFlags, ModifierFlags) = default;
};

// Key actions of UCKeyTranslate.
inline constexpr std::uint16_t kUCKeyActionDown = 0;
inline constexpr std::uint16_t kUCKeyActionUp = 1;
inline constexpr std::uint16_t kUCKeyActionAutoKey = 2;
inline constexpr std::uint16_t kUCKeyActionDisplay = 3;

// Translation options of UCKeyTranslate.
inline constexpr std::uint32_t kUCKeyTranslateNoOptions = 0;
inline constexpr std::uint32_t kUCKeyTranslateNoDeadKeysMask = 1;

// Modifier key state of UCKeyTranslate: the Carbon modifier bits shifted right by 8.
inline constexpr std::uint32_t kUCShiftKeyState = 0x02;
inline constexpr std::uint32_t kUCAlphaLockKeyState = 0x04;
inline constexpr std::uint32_t kUCOptionKeyState = 0x08;
inline constexpr std::uint32_t kUCControlKeyState = 0x10;

// The Unicode key-layout data of an input source. Opaque: only UCKeyTranslate reads it.
class UCKeyboardLayout;

// A keyboard input source, as the text input services hand it out.
class InputSource {
  public:
    virtual ~InputSource() = default;
    virtual std::string identifier() const = 0;
    // The source's Unicode key-layout data (kTISPropertyUnicodeKeyLayoutData), or null when the
    // source carries none (some older layouts and input methods).
    virtual const UCKeyboardLayout* unicodeKeyLayoutData() const = 0;
};
using InputSourceRef = std::shared_ptr<const InputSource>;

// The keyboard layout the user types with now, or null when there is none.
InputSourceRef copyCurrentKeyboardLayoutInputSource();

// Translates one key press into UTF-16 units. `deadKeyState` carries dead-key input from one call
// to the next (start at 0); `actualStringLength` receives the number of units written.
OSStatus ucKeyTranslate(const UCKeyboardLayout* keyLayout, std::uint16_t virtualKeyCode,
                        std::uint16_t keyAction, std::uint32_t modifierKeyState, std::uint32_t keyboardType,
                        std::uint32_t keyTranslateOptions, std::uint32_t* deadKeyState,
                        std::size_t maxStringLength, std::size_t* actualStringLength,
                        char16_t* unicodeString);

// The physical keyboard type (LMGetKbdType).
std::uint8_t kbdType();

} // namespace keyboard
