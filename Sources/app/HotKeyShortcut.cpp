/*
 * Turns a key code with its modifiers into a readable label, a menu key equivalent, a hot-key mask
 * and JSON, and holds a system-wide hot key for it. Key naming tries fixed tables first and asks
 * the current keyboard layout only for other keys, so those names can change with the layout. A
 * registrar installs an event handler with itself as user data, then registers its key; a press
 * returns through that handler, which checks whose it is before running the callback.
 */
#include "Sources/app/HotKeyShortcut.hpp"

#include "Platform/api/HotKeys.hpp"

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <limits>

namespace {

using keyboard::ModifierFlags;

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string utf8(char32_t codePoint) {
    return utf8(icu::UnicodeString(static_cast<UChar32>(codePoint)));
}

std::string fallbackKeyName(std::uint32_t keyCode) {
    return "Key " + std::to_string(keyCode);
}

// A translation made only of control characters (what the layout gives for Help, Enter on the
// keypad or Clear) names nothing a person can read.
bool isPrintable(const icu::UnicodeString& text) {
    // Steps by whole code points, since some characters take two UTF-16 units. One readable
    // character is enough; empty text counts as unprintable.
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) return true;
        i += U16_LENGTH(c);
    }
    return false;
}

std::optional<std::uint64_t> unsignedValue(const nlohmann::json& value) {
    // A parsed non-negative number is stored as unsigned, while one built in code from an int is
    // signed, so both are accepted. 49 passes either way; -1, 49.0 and "49" give nothing.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v >= 0) return static_cast<std::uint64_t>(v);
    }
    return std::nullopt;
}

} // namespace

// --- HotKeyShortcut ---------------------------------------------------------------------------

const std::map<int, std::string>& HotKeyShortcut::specialKeyNames() {
    static const std::map<int, std::string> names = {
        {49, "Space"},   {36, "\u21A9"},  {48, "\u21E5"},  {51, "\u232B"},  {117, "\u2326"}, {53, "\u238B"},
        {123, "\u2190"}, {124, "\u2192"}, {126, "\u2191"}, {125, "\u2193"}, {115, "\u2196"}, {119, "\u2198"},
        {116, "\u21DE"}, {121, "\u21DF"}, {122, "F1"},     {120, "F2"},     {99, "F3"},      {118, "F4"},
        {96, "F5"},      {97, "F6"},      {98, "F7"},      {100, "F8"},     {101, "F9"},     {109, "F10"},
        {103, "F11"},    {111, "F12"},    {105, "F13"},    {107, "F14"},    {113, "F15"},    {106, "F16"},
        {64, "F17"},     {79, "F18"},     {80, "F19"},     {90, "F20"},
    };
    return names;
}

const std::map<int, int>& HotKeyShortcut::specialKeyEquivalents() {
    // Lists the same key codes as specialKeyNames, and the two must stay in step. A key found only
    // in the other table would fall through to its display name in menuKeyEquivalent: an arrow's
    // symbol would become the equivalent, and "F5" would give none.
    static const std::map<int, int> equivalents = {
        {49, 0x20},    {36, 0x0D},    {48, 0x09},    {51, 0x08},    {117, 0xF728}, {53, 0x1B},
        {123, 0xF702}, {124, 0xF703}, {126, 0xF700}, {125, 0xF701}, {115, 0xF729}, {119, 0xF72B},
        {116, 0xF72C}, {121, 0xF72D}, {122, 0xF704}, {120, 0xF705}, {99, 0xF706},  {118, 0xF707},
        {96, 0xF708},  {97, 0xF709},  {98, 0xF70A},  {100, 0xF70B}, {101, 0xF70C}, {109, 0xF70D},
        {103, 0xF70E}, {111, 0xF70F}, {105, 0xF710}, {107, 0xF711}, {113, 0xF712}, {106, 0xF713},
        {64, 0xF714},  {79, 0xF715},  {80, 0xF716},  {90, 0xF717},
    };
    return equivalents;
}

std::string HotKeyShortcut::keyName(std::uint32_t keyCode) {
    const auto& special = specialKeyNames();
    if (keyCode <= static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
        if (auto it = special.find(static_cast<int>(keyCode)); it != special.end()) return it->second;
    }

    const keyboard::InputSourceRef source = keyboard::copyCurrentKeyboardLayoutInputSource();
    const keyboard::UCKeyboardLayout* layout = source ? source->unicodeKeyLayoutData() : nullptr;
    if (layout == nullptr) return fallbackKeyName(keyCode);
    // The translation takes a 16-bit code. Without this check 65536 would be cut to 0 and named
    // after another key.
    if (keyCode > 65535) return fallbackKeyName(keyCode);

    std::array<char16_t, 4> units{};
    std::size_t length = 0;
    std::uint32_t deadKeyState = 0;
    const keyboard::OSStatus status = keyboard::ucKeyTranslate(
        layout, static_cast<std::uint16_t>(keyCode), keyboard::kUCKeyActionDisplay, 0, keyboard::kbdType(),
        keyboard::kUCKeyTranslateNoOptions, &deadKeyState, units.size(), &length, units.data());
    if (status != keyboard::noErr || length == 0 || length > units.size()) return fallbackKeyName(keyCode);

    icu::UnicodeString name(reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(length));
    if (!isPrintable(name)) return fallbackKeyName(keyCode);
    // The root locale keeps the name independent of the user's language; Turkish rules would turn
    // "i" into a dotted capital.
    name.toUpper(icu::Locale::getRoot());
    return utf8(name);
}

std::string HotKeyShortcut::displayString() const {
    std::string text;
    if (modifierFlags.contains(ModifierFlags::control)) text += "\u2303";
    if (modifierFlags.contains(ModifierFlags::option)) text += "\u2325";
    if (modifierFlags.contains(ModifierFlags::shift)) text += "\u21E7";
    if (modifierFlags.contains(ModifierFlags::command)) text += "\u2318";
    return text + keyName(keyCode);
}

std::uint32_t HotKeyShortcut::carbonModifiers() const {
    // Each bit is added at most once, so the sum equals a bitwise or: Control with Command gives
    // 0x1000 + 0x100 = 0x1100.
    std::uint32_t mask = 0;
    if (modifierFlags.contains(ModifierFlags::control)) mask += hotkeys::controlKey;
    if (modifierFlags.contains(ModifierFlags::option)) mask += hotkeys::optionKey;
    if (modifierFlags.contains(ModifierFlags::shift)) mask += hotkeys::shiftKey;
    if (modifierFlags.contains(ModifierFlags::command)) mask += hotkeys::cmdKey;
    return mask;
}

std::string HotKeyShortcut::menuKeyEquivalent() const {
    const auto& equivalents = specialKeyEquivalents();
    if (keyCode <= static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
        if (auto it = equivalents.find(static_cast<int>(keyCode)); it != equivalents.end()) {
            return utf8(static_cast<char32_t>(it->second));
        }
    }
    // A menu item's key equivalent is one character. A key the layout cannot name ("Key 200") or
    // whose name lower-cases to several characters has none to offer.
    const std::string name = keyName(keyCode);
    // Lower-casing does not always undo keyName's capitals one for one: a key typing "ß" is named
    // "SS", which becomes "ss", two characters, so the result is empty.
    icu::UnicodeString lowered = icu::UnicodeString::fromUTF8(name);
    lowered.toLower(icu::Locale::getRoot());
    if (lowered.countChar32() != 1) return {};
    return utf8(lowered);
}

nlohmann::json HotKeyShortcut::encoded() const {
    return nlohmann::json{{"keyCode", keyCode}, {"modifiers", modifierFlags.rawValue}};
}

std::optional<HotKeyShortcut> HotKeyShortcut::decode(const nlohmann::json& coded, std::string* error) {
    auto fail = [error](std::string message) -> std::optional<HotKeyShortcut> {
        if (error) *error = std::move(message);
        return std::nullopt;
    };
    if (!coded.is_object()) return fail("a shortcut must be an object");
    // Both keys are looked up before either value is checked, so a missing key is reported ahead
    // of a wrong type.
    const auto keyCodeIt = coded.find("keyCode");
    if (keyCodeIt == coded.end()) return fail("missing \"keyCode\"");
    const auto modifiersIt = coded.find("modifiers");
    if (modifiersIt == coded.end()) return fail("missing \"modifiers\"");

    const auto keyCodeValue = unsignedValue(*keyCodeIt);
    if (!keyCodeValue || *keyCodeValue > std::numeric_limits<std::uint32_t>::max()) {
        return fail("\"keyCode\" is not an unsigned 32-bit integer");
    }
    const auto modifiersValue = unsignedValue(*modifiersIt);
    if (!modifiersValue) return fail("\"modifiers\" is not an unsigned integer");

    // The constructor masks the flags, so coded bits beyond the four modifiers are dropped:
    // 0x1F0000 becomes 0x1E0000.
    return HotKeyShortcut(static_cast<std::uint32_t>(*keyCodeValue), ModifierFlags(*modifiersValue));
}

void to_json(nlohmann::json& coded, const HotKeyShortcut& shortcut) {
    coded = shortcut.encoded();
}

void from_json(const nlohmann::json& coded, HotKeyShortcut& shortcut) {
    std::string error;
    auto decoded = HotKeyShortcut::decode(coded, &error);
    // Thrown before the assignment, so `shortcut` keeps its old value when decoding fails.
    if (!decoded) throw nlohmann::json::other_error::create(501, "HotKeyShortcut: " + error, &coded);
    shortcut = *decoded;
}

// --- CarbonHotKeyRegistrar ---------------------------------------------------------------------

// What the registrar holds in the system. Kept apart so that whatever path drops the registrar,
// the hot key and the event handler go with it.
class CarbonHotKeyHandle {
  public:
    hotkeys::EventHotKeyRef hotKeyRef = nullptr;
    hotkeys::EventHandlerRef eventHandler = nullptr;

    CarbonHotKeyHandle() = default;
    CarbonHotKeyHandle(const CarbonHotKeyHandle&) = delete;
    CarbonHotKeyHandle& operator=(const CarbonHotKeyHandle&) = delete;

    // A null reference means nothing was acquired. Copying is deleted because two handles would
    // release the same references twice.
    ~CarbonHotKeyHandle() {
        if (hotKeyRef) hotkeys::unregisterEventHotKey(hotKeyRef);
        if (eventHandler) hotkeys::removeEventHandler(eventHandler);
    }

    // Called by the system for hot-key presses on the application target. `userData` is the
    // registrar that register_ passed as `this`.
    static hotkeys::OSStatus handleHotKeyEvent(hotkeys::EventHandlerCallRef, hotkeys::EventRef event,
                                               void* userData) {
        if (event == nullptr || userData == nullptr) return hotkeys::eventNotHandledErr;

        hotkeys::EventHotKeyID hotKeyID;
        const hotkeys::OSStatus status =
            hotkeys::getEventParameter(event, hotkeys::kEventParamDirectObject, hotkeys::typeEventHotKeyID,
                                       nullptr, sizeof(hotKeyID), nullptr, &hotKeyID);
        if (status != hotkeys::noErr) return status;

        // Every registrar's handler sits on the application target; a press that isn't this
        // registrar's own goes on to the next handler.
        auto* registrar = static_cast<CarbonHotKeyRegistrar*>(userData);
        // The handler outlives the key after unregister(), so a null hotKeyRef means no key is
        // held and the press is passed on instead of running the callback.
        const bool isOwn = hotKeyID.signature == CarbonHotKeyRegistrar::signature &&
                           hotKeyID.id == registrar->identifier && registrar->carbon->hotKeyRef != nullptr;
        if (!isOwn) return hotkeys::eventNotHandledErr;

        // A copy: the callback may well drop the registrar that runs it.
        if (auto onPress = registrar->onPress) onPress();
        return hotkeys::noErr;
    }
};

std::uint32_t CarbonHotKeyRegistrar::nextIdentifier = 1;

CarbonHotKeyRegistrar::CarbonHotKeyRegistrar()
    : identifier(nextIdentifier++), carbon(std::make_unique<CarbonHotKeyHandle>()) {}

// Defined here, where CarbonHotKeyHandle is complete, because the unique_ptr has to delete it.
CarbonHotKeyRegistrar::~CarbonHotKeyRegistrar() = default;

bool CarbonHotKeyRegistrar::isRegistered() const {
    return carbon->hotKeyRef != nullptr;
}

bool CarbonHotKeyRegistrar::register_(const HotKeyShortcut& shortcut) {
    // The old key goes first, so a failure at any later step leaves the registrar holding none,
    // and its own exclusive registration is gone before the same shortcut is asked for again.
    if (carbon->hotKeyRef) {
        hotkeys::unregisterEventHotKey(carbon->hotKeyRef);
        carbon->hotKeyRef = nullptr;
    }

    // Installed once and kept through unregister() and failed registrations, so repeated calls
    // don't stack up handlers. The system keeps a bare pointer to this registrar, which therefore
    // must stay at one address; the deleted copy operations see to that.
    if (carbon->eventHandler == nullptr) {
        const hotkeys::EventTypeSpec pressed{hotkeys::kEventClassKeyboard, hotkeys::kEventHotKeyPressed};
        hotkeys::EventHandlerRef handler = nullptr;
        const hotkeys::OSStatus installed = hotkeys::installEventHandler(
            hotkeys::getApplicationEventTarget(), &CarbonHotKeyHandle::handleHotKeyEvent,
            std::span(&pressed, 1), this, &handler);
        if (installed != hotkeys::noErr || handler == nullptr) return false;
        carbon->eventHandler = handler;
    }

    hotkeys::EventHotKeyRef ref = nullptr;
    const hotkeys::OSStatus registered = hotkeys::registerEventHotKey(
        shortcut.keyCode, shortcut.carbonModifiers(), hotkeys::EventHotKeyID{signature, identifier},
        hotkeys::getApplicationEventTarget(), hotkeys::kEventHotKeyExclusive, &ref);
    // The reference is stored only after the system accepts the key, since isRegistered() and the
    // press handler both read a non-null value as a key being held.
    if (registered != hotkeys::noErr || ref == nullptr) return false;
    carbon->hotKeyRef = ref;
    return true;
}

void CarbonHotKeyRegistrar::unregister() {
    // Releases only the key; the event handler stays for the next register_ and goes with the
    // handle. A second call does nothing.
    if (carbon->hotKeyRef) {
        hotkeys::unregisterEventHotKey(carbon->hotKeyRef);
        carbon->hotKeyRef = nullptr;
    }
}
