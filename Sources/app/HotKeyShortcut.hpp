#pragma once

#include "Platform/api/HotKeys.hpp"
#include "Platform/api/Keyboard.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

// A global keyboard shortcut: a virtual key code and the modifier keys held with it. The toggle
// shortcut, every pin's own shortcut and the synced layout all carry this one value.
struct HotKeyShortcut {
    // Shift, Control, Option and Command: the only modifiers a shortcut keeps. Caps Lock, Fn and
    // the device-dependent left/right bits never become part of one.
    static constexpr std::uint64_t keptModifiersMask = 0x1E0000;
    // A global shortcut needs one of Control, Option or Command; Shift alone would steal typing.
    static constexpr std::uint64_t requiredModifiersMask = 0x1C0000;

    std::uint32_t keyCode = 0;
    keyboard::ModifierFlags modifierFlags;

    HotKeyShortcut() = default;
    HotKeyShortcut(std::uint32_t keyCode, keyboard::ModifierFlags flags)
        : keyCode(keyCode), modifierFlags(flags.masked(keptModifiersMask)) {}
    HotKeyShortcut(std::uint32_t keyCode, std::uint64_t flags)
        : HotKeyShortcut(keyCode, keyboard::ModifierFlags(flags)) {}

    friend bool operator==(const HotKeyShortcut&, const HotKeyShortcut&) = default;

    // "⌃⌥⇧⌘" in that fixed order for the modifiers present, then the key's name: "⌃⌥H".
    std::string displayString() const;
    // The modifiers as the hot-key registration wants them (Control 0x1000, Option 0x800,
    // Shift 0x200, Command 0x100).
    std::uint32_t carbonModifiers() const;
    // The key equivalent a menu item shows for this shortcut: the platform's character for a
    // special key, else the key's name lower-cased. Empty when the key has no one-character name
    // (a key the layout cannot type), so the menu shows no equivalent rather than a bogus one.
    std::string menuKeyEquivalent() const;

    // The name of a key on the current keyboard layout: a fixed name for the special keys, else
    // what the key types, upper-cased; "Key " and the decimal code when nothing better is known.
    static std::string keyName(std::uint32_t keyCode);

    static const std::map<int, std::string>& specialKeyNames();
    // Code points of the characters menu items use as key equivalents for the same keys.
    static const std::map<int, int>& specialKeyEquivalents();

    // Coded form: {"keyCode": UInt32, "modifiers": raw flags}. Decoding keeps only the four
    // modifier bits above; a missing key or a value of the wrong type is an error (the text says
    // which), and nothing is made.
    nlohmann::json encoded() const;
    static std::optional<HotKeyShortcut> decode(const nlohmann::json& coded, std::string* error = nullptr);
};

// For codecs built on nlohmann::json; from_json throws json::other_error on a malformed value,
// which a codec catches like any other decoding error of the library.
void to_json(nlohmann::json& coded, const HotKeyShortcut& shortcut);
void from_json(const nlohmann::json& coded, HotKeyShortcut& shortcut);

// The one way Corvane registers a system-wide hot key. A registrar holds at most one hot key at a
// time; registering replaces what it held, and a failed registration leaves it holding none.
class HotKeyRegistering {
  public:
    virtual ~HotKeyRegistering() = default;

    // Called on the main thread when the registered hot key is pressed.
    std::function<void()> onPress;

    // True only when the system accepted the registration.
    virtual bool register_(const HotKeyShortcut& shortcut) = 0;
    // Drops the hot key held, if any.
    virtual void unregister() = 0;
};

class CarbonHotKeyHandle;

// Registers through the system's hot-key service under the signature "CRVN" and an identifier of
// its own, so that several registrars share the application's event target and each one picks
// out its own presses. Destroying it unregisters its hot key and removes its event handler.
class CarbonHotKeyRegistrar final : public HotKeyRegistering {
  public:
    static constexpr hotkeys::FourCharCode signature = hotkeys::fourCharCode("CRVN");

    CarbonHotKeyRegistrar();
    ~CarbonHotKeyRegistrar() override;
    CarbonHotKeyRegistrar(const CarbonHotKeyRegistrar&) = delete;
    CarbonHotKeyRegistrar& operator=(const CarbonHotKeyRegistrar&) = delete;

    bool register_(const HotKeyShortcut& shortcut) override;
    void unregister() override;

    // Unique within a run, counted from 1 in the order registrars are made.
    const std::uint32_t identifier;

    // Whether the registrar currently holds a hot key.
    bool isRegistered() const;

  private:
    static std::uint32_t nextIdentifier;
    std::unique_ptr<CarbonHotKeyHandle> carbon;

    friend class CarbonHotKeyHandle;
};
