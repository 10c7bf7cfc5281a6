/*
 * Pins down how a shortcut is named, displayed, translated to Carbon modifiers and menu
 * equivalents, stored as JSON and read back from text. Names come from a fixed table of special
 * keys or from the current keyboard layout, with the bare key code as the last resort, so those
 * tests run under a simulated keyboard. Coding and equality depend on the two stored numbers alone
 * and need no fixture. The round trip at the end ties the display form to the text parser: a
 * change to either symbols or names must keep both in step.
 */
#include "Sources/app/HotKeyShortcut.hpp"

#include "Platform/sim/SimKeyboard.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using keyboard::ModifierFlags;

constexpr std::uint64_t control = ModifierFlags::control;
constexpr std::uint64_t option = ModifierFlags::option;
constexpr std::uint64_t shift = ModifierFlags::shift;
constexpr std::uint64_t command = ModifierFlags::command;

class HotKeyShortcutTest : public ::testing::Test {
  protected:
    sim::SimKeyboard keyboard;
    // Makes the simulated keyboard current for the life of a test. It follows keyboard in
    // declaration order, so it ends before the keyboard is destroyed.
    sim::SimKeyboard::Scope scope{keyboard};
};

struct KeyNameCase {
    std::uint32_t keyCode;
    const char* name;
};

TEST_F(HotKeyShortcutTest, KeyNamesOnTheUSLayout) {
    // Letters are shown in upper case here, while the menu equivalent of the same key is lower
    // case: key code 4 gives "H" in one and "h" in the other.
    const KeyNameCase cases[] = {
        {4, "H"},
        {0, "A"},
        {18, "1"},
        {27, "-"},
        {50, "`"},
        {42, "\\"},
        {10, "§"},
        {82, "0"},
        {49, "Space"},
        {36, "\u21A9"},
        {48, "\u21E5"},
        {51, "\u232B"},
        {117, "\u2326"},
        {53, "\u238B"},
        {123, "\u2190"},
        {124, "\u2192"},
        {126, "\u2191"},
        {125, "\u2193"},
        {115, "\u2196"},
        {119, "\u2198"},
        {116, "\u21DE"},
        {121, "\u21DF"},
        {122, "F1"},
        {111, "F12"},
        {90, "F20"},
        // What the layout types for these is a control character: nothing a person can read.
        {114, "Key 114"},
        {76, "Key 76"},
        {71, "Key 71"},
        // Modifier keys type nothing; codes beyond the layout's keys and beyond 16 bits.
        {55, "Key 55"},
        {200, "Key 200"},
        {70000, "Key 70000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HotKeyShortcut::keyName(c.keyCode), c.name) << "key code " << c.keyCode;
    }
}

TEST_F(HotKeyShortcutTest, KeyNamesWithoutLayoutDataFallBackToTheCode) {
    // A layout that lacks character data and no layout at all must behave alike: key code 4 loses
    // its "H" and becomes "Key 4".
    for (auto layout : {sim::SimKeyboard::Layout::withoutUnicodeData, sim::SimKeyboard::Layout::none}) {
        keyboard.setLayout(layout);
        EXPECT_EQ(HotKeyShortcut::keyName(4), "Key 4");
        EXPECT_EQ(HotKeyShortcut::keyName(200), "Key 200");
        // Special keys keep their names whatever the layout.
        EXPECT_EQ(HotKeyShortcut::keyName(49), "Space");
        EXPECT_EQ(HotKeyShortcut::keyName(122), "F1");
    }
}

TEST_F(HotKeyShortcutTest, SpecialKeyTablesHoldTheSameKeys) {
    const auto& names = HotKeyShortcut::specialKeyNames();
    const auto& equivalents = HotKeyShortcut::specialKeyEquivalents();
    // Equal sizes plus containment in one direction are enough to prove the key sets equal, as a
    // map holds each key once. A special key added to one table has to be added to the other, and
    // both counts raised.
    ASSERT_EQ(names.size(), 34u);
    ASSERT_EQ(equivalents.size(), 34u);
    for (const auto& [code, name] : names)
        EXPECT_TRUE(equivalents.contains(code)) << code;
}

// The carbon field is a sum of bits: Command 0x100, Shift 0x200, Option 0x800 and Control 0x1000.
// All four together give 0x1B00.
struct DisplayCase {
    std::uint32_t keyCode;
    std::uint64_t flags;
    const char* display;
    std::uint32_t carbon;
};

TEST_F(HotKeyShortcutTest, DisplayStringAndCarbonModifiers) {
    // The symbols come out in the fixed order Control, Option, Shift, Command. The flags are ORed
    // together, so the order in which a case lists them cannot matter.
    const DisplayCase cases[] = {
        {4, control | option, "⌃⌥H", 0x1800},
        {49, control | option, "⌃⌥Space", 0x1800},
        {40, command | shift | option | control, "⌃⌥⇧⌘K", 0x1B00},
        {40, shift | command, "⇧⌘K", 0x300},
        {122, 0, "F1", 0},
        {200, command, "⌘Key 200", 0x100},
        // Caps Lock, Fn and device-dependent bits are never part of a shortcut.
        {4, command | ModifierFlags::capsLock | ModifierFlags::function | 0x8, "⌘H", 0x100},
    };
    for (const auto& c : cases) {
        const HotKeyShortcut shortcut(c.keyCode, c.flags);
        EXPECT_EQ(shortcut.displayString(), c.display);
        EXPECT_EQ(shortcut.carbonModifiers(), c.carbon) << c.display;
    }
}

TEST_F(HotKeyShortcutTest, MenuKeyEquivalents) {
    // Function keys map to consecutive code points starting at U+F704 for F1, so F20 lies 19
    // further on, at U+F717.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {49, " "},
        {36, "\r"},
        {53, "\x1B"},
        {123, "\uF702"},
        {122, "\uF704"},
        {90, "\uF717"},
        {4, "h"},
        {18, "1"},
        {42, "\\"},
        // Keys the layout cannot name have no one-character equivalent: none rather than "key 200".
        {200, ""},
        {114, ""},
        {70000, ""},
    };
    for (const auto& [code, equivalent] : cases) {
        EXPECT_EQ(HotKeyShortcut(code, command).menuKeyEquivalent(), equivalent) << "key code " << code;
    }
    // Without character data the letter loses its equivalent, while Space keeps its own because
    // that comes from the special key table.
    keyboard.setLayout(sim::SimKeyboard::Layout::withoutUnicodeData);
    EXPECT_EQ(HotKeyShortcut(4, command).menuKeyEquivalent(), "");
    EXPECT_EQ(HotKeyShortcut(49, command).menuKeyEquivalent(), " ");
}

TEST(HotKeyShortcutCoding, EncodesKeyCodeAndRawModifiers) {
    const HotKeyShortcut shortcut(4, control | option);
    // The modifiers are stored as the raw flag bits, not the Carbon ones: Control 0x40000 plus
    // Option 0x80000 makes 0xC0000.
    EXPECT_EQ(shortcut.encoded(), (nlohmann::json{{"keyCode", 4}, {"modifiers", 0xC0000}}));
    // The implicit conversion and get() go through the JSON library's to_json and from_json hooks,
    // which must agree with encoded() and decode().
    const nlohmann::json viaADL = shortcut;
    EXPECT_EQ(viaADL, shortcut.encoded());
    EXPECT_EQ(HotKeyShortcut::decode(shortcut.encoded()), shortcut);
    EXPECT_EQ(viaADL.get<HotKeyShortcut>(), shortcut);
}

TEST(HotKeyShortcutCoding, DecodingKeepsOnlyTheFourModifiers) {
    // Of 0x100108 only the Command bit 0x100000 survives; the low bits 0x108 are dropped rather
    // than treated as an error.
    const auto decoded = HotKeyShortcut::decode({{"keyCode", 40}, {"modifiers", 0x100108}});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->modifierFlags.rawValue, 0x100000u);
    // With all 32 bits set, the mask leaves Shift 0x20000, Control 0x40000, Option 0x80000 and
    // Command 0x100000, which add up to 0x1E0000.
    EXPECT_EQ(HotKeyShortcut::decode({{"keyCode", 40}, {"modifiers", 0xFFFFFFFFull}})->modifierFlags.rawValue,
              0x1E0000u);
    // The largest 32-bit key code is still accepted. One more, 4294967296, is among the malformed
    // values below.
    EXPECT_EQ(HotKeyShortcut::decode({{"keyCode", 4294967295ull}, {"modifiers", 0}})->keyCode, 4294967295u);
}

TEST(HotKeyShortcutCoding, MalformedValuesAreErrors) {
    // A braced list made up of pairs that start with a string becomes a JSON object, so every case
    // but the first is an object with a missing or unusable field.
    const nlohmann::json cases[] = {
        nlohmann::json::array({4, 0xC0000}),
        {{"modifiers", 0xC0000}},
        {{"keyCode", 4}},
        {{"keyCode", "4"}, {"modifiers", 0xC0000}},
        {{"keyCode", -1}, {"modifiers", 0xC0000}},
        {{"keyCode", 4294967296ull}, {"modifiers", 0xC0000}},
        {{"keyCode", 4.5}, {"modifiers", 0xC0000}},
        {{"keyCode", 4}, {"modifiers", -262144}},
        {{"keyCode", 4}, {"modifiers", true}},
        {{"keyCode", nullptr}, {"modifiers", 0xC0000}},
    };
    for (const auto& coded : cases) {
        // Fresh for each case, so a message left by an earlier one cannot satisfy the check that
        // this failure explains itself.
        std::string error;
        EXPECT_FALSE(HotKeyShortcut::decode(coded, &error)) << coded.dump();
        EXPECT_FALSE(error.empty()) << coded.dump();
        EXPECT_THROW(coded.get<HotKeyShortcut>(), nlohmann::json::exception) << coded.dump();
    }
}

TEST(HotKeyShortcutValue, EqualityComparesBothFields) {
    EXPECT_EQ(HotKeyShortcut(4, control | option), HotKeyShortcut(4, option | control));
    EXPECT_NE(HotKeyShortcut(4, control | option), HotKeyShortcut(4, control));
    EXPECT_NE(HotKeyShortcut(4, control), HotKeyShortcut(5, control));
    // Device-dependent bits are dropped on the way in, so they never make two shortcuts differ.
    EXPECT_EQ(HotKeyShortcut(4, command | 0x8), HotKeyShortcut(4, command));
}

} // namespace

namespace {

// The shell and scenario files name key combinations in text; what Corvane displays must read back
// as the same combination.
TEST_F(HotKeyShortcutTest, DisplayStringsReadBackAsTheSameCombination) {
    std::vector<std::uint32_t> codes;
    for (std::uint32_t code = 0; code < 128; ++code)
        codes.push_back(code);
    codes.push_back(200);
    for (std::uint32_t code : codes) {
        // Key code 82, for instance, displays as "0" and would read back as the main row's key.
        // F20, code 90, lies in the same range but has a name of its own and is still tested.
        if (code >= 65 && code <= 92 && !HotKeyShortcut::specialKeyNames().contains(static_cast<int>(code))) {
            continue; // keypad keys display like the main keys they share characters with
        }
        const HotKeyShortcut shortcut(code, control | option | shift | command);
        const auto parsed = sim::parseKeyCombination(shortcut.displayString());
        // Keys without a readable name take part too: they display as "Key" and their number, and
        // the parser has to accept that form.
        ASSERT_TRUE(parsed) << shortcut.displayString();
        EXPECT_EQ(parsed->keyCode, code) << shortcut.displayString();
        EXPECT_EQ(parsed->modifiers, shortcut.modifierFlags) << shortcut.displayString();
    }
}

TEST(KeyCombinationText, WrittenForms) {
    // Either plus or hyphen separates the parts, and case is ignored. In "cmd+-" the last hyphen
    // is the key itself, code 27. An unknown modifier or a missing key fails the whole text, and
    // so does key code 70000, although keyName() can display it.
    const std::pair<const char*, std::optional<sim::KeyCombination>> cases[] = {
        {"ctrl+opt+h", sim::KeyCombination{4, ModifierFlags(control | option)}},
        {"Control-Option-H", sim::KeyCombination{4, ModifierFlags(control | option)}},
        {"cmd-shift-k", sim::KeyCombination{40, ModifierFlags(command | shift)}},
        {"alt+space", sim::KeyCombination{49, ModifierFlags(option)}},
        {"cmd+-", sim::KeyCombination{27, ModifierFlags(command)}},
        {"f5", sim::KeyCombination{96, ModifierFlags()}},
        {"esc", sim::KeyCombination{53, ModifierFlags()}},
        {"⌘K", sim::KeyCombination{40, ModifierFlags(command)}},
        {"key 200", sim::KeyCombination{200, ModifierFlags()}},
        {"ctrl+", std::nullopt},
        {"ctrl+nothing", std::nullopt},
        {"hyper+h", std::nullopt},
        {"key 70000", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(sim::parseKeyCombination(text), expected) << text;
}

} // namespace
