#pragma once

#include "Platform/api/Keyboard.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace sim {

class Mac;

// The keyboard of a simulated Mac: which layout the user types with and the physical keyboard.
// It starts with the US layout on an ANSI keyboard.
class SimKeyboard {
  public:
    enum class Layout {
        us,                 // "com.apple.keylayout.US", with Unicode key-layout data
        withoutUnicodeData, // a layout that carries no Unicode key-layout data
        none,               // no keyboard layout input source at all
    };

    // The ANSI keyboard type the system reports for a current Apple keyboard.
    static constexpr std::uint8_t ansiKeyboardType = 40;

    Layout layout() const { return layout_; }
    void setLayout(Layout layout) { layout_ = layout; }
    std::uint8_t keyboardType() const { return keyboardType_; }
    void setKeyboardType(std::uint8_t type) { keyboardType_ = type; }

    keyboard::InputSourceRef currentInputSource() const;

    // The keyboard the keyboard:: functions of this thread use: the innermost Scope's, else the
    // current simulated Mac's service (mac.service<SimKeyboard>()), else one of the thread's own.
    static SimKeyboard& current();
    class Scope {
      public:
        explicit Scope(SimKeyboard& keyboard);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        SimKeyboard* previous_;
    };

    ~SimKeyboard();

  private:
    Layout layout_ = Layout::us;
    std::uint8_t keyboardType_ = ansiKeyboardType;
};

// A key combination as people write it, for the shell and scenario files: modifiers and a key
// joined by "+" or "-" ("ctrl+opt+h", "cmd-shift-k", "control+option+space", "f5", "esc"), or
// in symbols ("⌃⌥H"). Keys are named as on the US layout, by their function-key or arrow name,
// or by number ("key 200"). Nothing when the text names no key.
struct KeyCombination {
    std::uint16_t keyCode = 0;
    keyboard::ModifierFlags modifiers;
    friend bool operator==(const KeyCombination&, const KeyCombination&) = default;
};
std::optional<KeyCombination> parseKeyCombination(std::string_view text);

} // namespace sim
