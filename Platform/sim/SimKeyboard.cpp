/*
 * Simulates the Mac's keyboard layout with a fixed US table that serves two directions.
 * ucKeyTranslate goes from a virtual key code to the character it types, while parseKeyCombination
 * strips the modifiers from a text and has namedKey find the key code for the rest. The keyboard::
 * functions ask the SimKeyboard in force on the thread: the one set by a Scope, else the current
 * Mac's, else a default of the thread's own. The table is built on first use and not changed
 * afterwards, so input sources can hand out plain pointers to it.
 */
#include "Platform/sim/SimKeyboard.hpp"

#include "Platform/runtime/ThreadState.hpp"
#include "Platform/sim/Mac.hpp"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

// The Unicode key-layout data of a simulated layout: per virtual key code, what the key types
// plain and with Shift. Codes without an entry type nothing (the modifier keys, for one).
class keyboard::UCKeyboardLayout {
  public:
    struct Key {
        char16_t plain = 0;
        char16_t shifted = 0;
    };
    // Key codes index the array directly, so a code must be checked against this bound first; 127
    // is the last valid one.
    static constexpr std::uint16_t keyCount = 128;

    // An empty slot is a key that types nothing, which ucKeyTranslate reports as success with
    // length 0.
    std::array<std::optional<Key>, keyCount> keys{};
};

namespace sim {

namespace {

const keyboard::UCKeyboardLayout& usLayout() {
    // Static because its address is handed out as layout data and must outlive every input source.
    static const keyboard::UCKeyboardLayout layout = [] {
        keyboard::UCKeyboardLayout l;
        // Does no range check: each code in the tables below must stay under keyCount.
        auto set = [&l](std::uint16_t code, char16_t plain, char16_t shifted) {
            l.keys[code] = keyboard::UCKeyboardLayout::Key{plain, shifted};
        };
        const std::map<std::uint16_t, std::pair<char16_t, char16_t>> printable = {
            {0, {u'a', u'A'}},  {1, {u's', u'S'}},   {2, {u'd', u'D'}},   {3, {u'f', u'F'}},
            {4, {u'h', u'H'}},  {5, {u'g', u'G'}},   {6, {u'z', u'Z'}},   {7, {u'x', u'X'}},
            {8, {u'c', u'C'}},  {9, {u'v', u'V'}},   {10, {u'§', u'±'}},  {11, {u'b', u'B'}},
            {12, {u'q', u'Q'}}, {13, {u'w', u'W'}},  {14, {u'e', u'E'}},  {15, {u'r', u'R'}},
            {16, {u'y', u'Y'}}, {17, {u't', u'T'}},  {18, {u'1', u'!'}},  {19, {u'2', u'@'}},
            {20, {u'3', u'#'}}, {21, {u'4', u'$'}},  {22, {u'6', u'^'}},  {23, {u'5', u'%'}},
            {24, {u'=', u'+'}}, {25, {u'9', u'('}},  {26, {u'7', u'&'}},  {27, {u'-', u'_'}},
            {28, {u'8', u'*'}}, {29, {u'0', u')'}},  {30, {u']', u'}'}},  {31, {u'o', u'O'}},
            {32, {u'u', u'U'}}, {33, {u'[', u'{'}},  {34, {u'i', u'I'}},  {35, {u'p', u'P'}},
            {37, {u'l', u'L'}}, {38, {u'j', u'J'}},  {39, {u'\'', u'"'}}, {40, {u'k', u'K'}},
            {41, {u';', u':'}}, {42, {u'\\', u'|'}}, {43, {u',', u'<'}},  {44, {u'/', u'?'}},
            {45, {u'n', u'N'}}, {46, {u'm', u'M'}},  {47, {u'.', u'>'}},  {50, {u'`', u'~'}},
            {49, {u' ', u' '}}, {65, {u'.', u'.'}},  {67, {u'*', u'*'}},  {69, {u'+', u'+'}},
            {75, {u'/', u'/'}}, {78, {u'-', u'-'}},  {81, {u'=', u'='}},  {82, {u'0', u'0'}},
            {83, {u'1', u'1'}}, {84, {u'2', u'2'}},  {85, {u'3', u'3'}},  {86, {u'4', u'4'}},
            {87, {u'5', u'5'}}, {88, {u'6', u'6'}},  {89, {u'7', u'7'}},  {91, {u'8', u'8'}},
            {92, {u'9', u'9'}},
        };
        for (const auto& [code, chars] : printable)
            set(code, chars.first, chars.second);

        // Keys that type control characters, as the system's US layout has them.
        const std::map<std::uint16_t, char16_t> control = {
            {36, 0x0D},  {48, 0x09},  {51, 0x08},  {52, 0x03},  {53, 0x1B},  {71, 0x1B},
            {76, 0x03},  {114, 0x05}, {115, 0x01}, {116, 0x0B}, {117, 0x7F}, {119, 0x04},
            {121, 0x0C}, {123, 0x1C}, {124, 0x1D}, {125, 0x1F}, {126, 0x1E},
        };
        // Shift makes no difference to these keys, so both characters are the same.
        for (const auto& [code, c] : control)
            set(code, c, c);
        // Function keys all type the function-key character.
        for (std::uint16_t code :
             {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113, 106, 64, 79, 80, 90}) {
            set(code, 0x10, 0x10);
        }
        return l;
    }();
    return layout;
}

class SimInputSource final : public keyboard::InputSource {
  public:
    SimInputSource(std::string identifier, const keyboard::UCKeyboardLayout* data)
        : identifier_(std::move(identifier)), data_(data) {}
    std::string identifier() const override { return identifier_; }
    const keyboard::UCKeyboardLayout* unicodeKeyLayoutData() const override { return data_; }

  private:
    std::string identifier_;
    // Not owned. Null stands for a source without Unicode layout data.
    const keyboard::UCKeyboardLayout* data_;
};

thread_local SimKeyboard* currentKeyboard = nullptr;
SimKeyboard*& currentKeyboardSlot() {
    return currentKeyboard;
}
// Evaluated for the call alone; the accessor yields the slot of whichever thread runs it.
[[maybe_unused]] const bool currentKeyboardCarried = rt::carryThreadLocal(&currentKeyboardSlot);

// Used when the thread has neither a scope nor a current Mac; its state is not shared with other
// threads.
SimKeyboard& threadDefaultKeyboard() {
    thread_local SimKeyboard keyboard;
    return keyboard;
}

} // namespace

// Makes a new object on each call, so two results for one layout differ as pointers and should be
// compared by identifier. Callers must be ready both for a null source and for a source whose
// layout data is null.
keyboard::InputSourceRef SimKeyboard::currentInputSource() const {
    switch (layout_) {
    case Layout::us:
        return std::make_shared<SimInputSource>("com.apple.keylayout.US", &usLayout());
    case Layout::withoutUnicodeData:
        return std::make_shared<SimInputSource>("com.apple.keylayout.Legacy", nullptr);
    case Layout::none:
        return nullptr;
    }
    return nullptr;
}

SimKeyboard& SimKeyboard::current() {
    if (currentKeyboard) return *currentKeyboard;
    if (Mac* mac = Mac::current()) return mac->service<SimKeyboard>();
    return threadDefaultKeyboard();
}

// Keeps the keyboard that was in force so that nested scopes restore it, which requires them to
// end in reverse order.
SimKeyboard::Scope::Scope(SimKeyboard& keyboard) : previous_(currentKeyboard) {
    currentKeyboard = &keyboard;
}
SimKeyboard::Scope::~Scope() {
    currentKeyboard = previous_;
}

// Keeps current() on this thread from returning a destroyed keyboard.
SimKeyboard::~SimKeyboard() {
    if (currentKeyboard == this) currentKeyboard = nullptr;
}

namespace {

std::string lowerASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Expects lower-case text and tries names and symbols first, then "key" with a number, then a
// single character. So "f1" is found as a function key, while "f" alone falls through to the last
// step and gives code 3.
std::optional<std::uint16_t> namedKey(const std::string& name) {
    static const std::map<std::string, std::uint16_t> names = [] {
        std::map<std::string, std::uint16_t> n = {
            {"space", 49},     {"return", 36},         {"enter", 36},   {"tab", 48},     {"delete", 51},
            {"backspace", 51}, {"forwarddelete", 117}, {"escape", 53},  {"esc", 53},     {"left", 123},
            {"right", 124},    {"down", 125},          {"up", 126},     {"home", 115},   {"end", 119},
            {"pageup", 116},   {"pagedown", 121},      {"help", 114},   {"\u21A9", 36},  {"\u21E5", 48},
            {"\u232B", 51},    {"\u2326", 117},        {"\u238B", 53},  {"\u2190", 123}, {"\u2192", 124},
            {"\u2191", 126},   {"\u2193", 125},        {"\u2196", 115}, {"\u2198", 119}, {"\u21DE", 116},
            {"\u21DF", 121},
        };
        const std::uint16_t functionKeys[] = {122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                              103, 111, 105, 107, 113, 106, 64, 79,  80,  90};
        // The array is in the order of the key names: "f1" gets 122 and "f20" gets 90.
        for (int i = 0; i < 20; ++i)
            n["f" + std::to_string(i + 1)] = functionKeys[i];
        return n;
    }();
    if (auto it = names.find(name); it != names.end()) return it->second;

    if (name.rfind("key", 0) == 0) {
        // Accepts the number with or without one space: "key 49" cuts at 4 and "key49" at 3, and
        // both give 49. A bare "key" leaves no digits and is rejected.
        const std::string digits = name.substr(name.size() > 3 && name[3] == ' ' ? 4 : 3);
        // Requiring one to five digits means stoul can neither throw nor overflow.
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        const unsigned long code = std::stoul(digits);
        // Five digits can still exceed 16 bits, such as 70000. Codes from 128 to 65535 pass,
        // although the US layout has no slot for them.
        if (code > 0xFFFF) return std::nullopt;
        return static_cast<std::uint16_t>(code);
    }

    // One character the US layout types without Shift; the main keys win over the keypad's.
    std::optional<char16_t> wanted;
    // Goes through unsigned char so that a byte above 0x7F isn't sign-extended into a different
    // character.
    if (name.size() == 1) wanted = static_cast<char16_t>(static_cast<unsigned char>(name[0]));
    // This character takes two bytes in UTF-8, so the size test above misses it.
    if (name == "\u00A7") wanted = u'\u00A7';
    if (!wanted) return std::nullopt;
    const auto& layout = usLayout();
    for (std::uint16_t code = 0; code < keyboard::UCKeyboardLayout::keyCount; ++code) {
        // Matters for characters that only the keypad types without Shift: "+" and "*" find no key
        // here rather than 69 and 67.
        if (code >= 65 && code <= 92) continue;
        if (layout.keys[code] && layout.keys[code]->plain == *wanted) return code;
    }
    return std::nullopt;
}

} // namespace

// Reads texts such as "Cmd+Shift+K": it is lowered, "cmd+" and "shift+" are taken off as flags,
// and the remaining "k" gives key 40. Returns nothing when no known key is left, so modifiers
// alone or an empty text fail.
std::optional<KeyCombination> parseKeyCombination(std::string_view text) {
    static const std::pair<std::string_view, std::uint64_t> symbols[] = {
        {"\u2303", keyboard::ModifierFlags::control},
        {"\u2325", keyboard::ModifierFlags::option},
        {"\u21E7", keyboard::ModifierFlags::shift},
        {"\u2318", keyboard::ModifierFlags::command},
    };
    static const std::map<std::string, std::uint64_t> words = {
        {"ctrl", keyboard::ModifierFlags::control}, {"control", keyboard::ModifierFlags::control},
        {"opt", keyboard::ModifierFlags::option},   {"option", keyboard::ModifierFlags::option},
        {"alt", keyboard::ModifierFlags::option},   {"shift", keyboard::ModifierFlags::shift},
        {"cmd", keyboard::ModifierFlags::command},  {"command", keyboard::ModifierFlags::command},
    };

    std::string rest = lowerASCII(text);
    std::uint64_t flags = 0;
    // Leading modifier symbols, as Corvane displays them.
    for (bool found = true; found;) {
        found = false;
        for (const auto& [symbol, bit] : symbols) {
            // The text must be longer than the symbol, so a lone modifier symbol is left over as
            // the key and then rejected by namedKey.
            if (rest.size() > symbol.size() && rest.compare(0, symbol.size(), symbol) == 0) {
                flags |= bit;
                rest.erase(0, symbol.size());
                found = true;
            }
        }
    }
    // Leading modifier words, each followed by "+" or "-".
    for (;;) {
        // Searching from index 1 lets the key itself be a separator character: "cmd+-" splits at
        // 3, and the remaining "-" is kept and gives key 27.
        const auto separator = rest.find_first_of("+-", 1);
        if (separator == std::string::npos) break;
        auto it = words.find(rest.substr(0, separator));
        // An unknown word is left in place, so "foo+a" reaches namedKey whole and fails there.
        if (it == words.end()) break;
        flags |= it->second;
        rest.erase(0, separator + 1);
    }
    const auto key = namedKey(rest);
    if (!key) return std::nullopt;
    return KeyCombination{*key, keyboard::ModifierFlags(flags)};
}

} // namespace sim

// --- the keyboard:: API on the simulated Mac -----------------------------------------------------

namespace keyboard {

// Null when the simulated keyboard has no layout.
InputSourceRef copyCurrentKeyboardLayoutInputSource() {
    return sim::SimKeyboard::current().currentInputSource();
}

std::uint8_t kbdType() {
    return sim::SimKeyboard::current().keyboardType();
}

// Plain and Shift (or Caps Lock for letters) are told apart; Option and Control are not modelled
// and type what the plain key types.
OSStatus ucKeyTranslate(const UCKeyboardLayout* keyLayout, std::uint16_t virtualKeyCode,
                        std::uint16_t keyAction, std::uint32_t modifierKeyState,
                        std::uint32_t /*keyboardType*/, std::uint32_t /*keyTranslateOptions*/,
                        std::uint32_t* deadKeyState, std::size_t maxStringLength,
                        std::size_t* actualStringLength, char16_t* unicodeString) {
    // These three pointers are required at once, whereas the output buffer is checked only when
    // there is a character to write.
    if (keyLayout == nullptr || deadKeyState == nullptr || actualStringLength == nullptr) return paramErr;
    if (keyAction > kUCKeyActionDisplay) return paramErr;
    *actualStringLength = 0;
    // Must come before the array access below, which has no check of its own.
    if (virtualKeyCode >= UCKeyboardLayout::keyCount) return kUCInvalidKeyCode;

    // The table holds no dead keys, so the state is cleared for every valid code and nothing
    // carries over to the next call.
    const auto& key = keyLayout->keys[virtualKeyCode];
    *deadKeyState = 0;
    // Releasing a key types nothing.
    if (!key || keyAction == kUCKeyActionUp) return noErr;

    char16_t c = key->plain;
    // Shift is tested first, so with Caps Lock also on a letter is still upper case. Caps Lock
    // alone affects only a to z: key 18 types "1" with it but "!" with Shift.
    if (modifierKeyState & kUCShiftKeyState) {
        c = key->shifted;
    } else if ((modifierKeyState & kUCAlphaLockKeyState) && c >= u'a' && c <= u'z') {
        c = key->shifted;
    }
    // The length stays 0 here even though the key does type a character.
    if (maxStringLength < 1 || unicodeString == nullptr) return kUCOutputBufferTooSmall;
    unicodeString[0] = c;
    *actualStringLength = 1;
    return noErr;
}

} // namespace keyboard
