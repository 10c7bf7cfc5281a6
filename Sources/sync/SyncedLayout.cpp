#include "Sources/sync/SyncedLayout.hpp"

#include "Platform/runtime/Date.hpp"
#include "Platform/runtime/JsonRead.hpp"
#include "Sources/sync/SyncedLayoutTree.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

using nlohmann::json;
using namespace rt::jsonread;

rt::WallTime SyncStamp::latest() {
    return std::chrono::floor<std::chrono::milliseconds>(rt::latestDate());
}

rt::WallTime SyncStamp::latestFromClock() {
    using namespace std::chrono;
    return sys_days{year{2199} / January / 1};
}

rt::WallTime SyncStamp::earliest() {
    return std::chrono::ceil<std::chrono::milliseconds>(rt::earliestDate());
}

rt::WallTime SyncStamp::written(rt::WallTime date) {
    using namespace std::chrono;
    // Cut and compared as milliseconds: the cut of a date in the clock's first millisecond lies
    // before the clock's range, and counted in its units it would wrap to its far end.
    const auto cut = floor<milliseconds>(date);
    return std::clamp(cut, time_point_cast<milliseconds>(earliest()),
                      time_point_cast<milliseconds>(latest()));
}

namespace {

// --- Writing -----------------------------------------------------------------------------------

json encodeStamp(const SyncStamp& stamp) {
    json coded{{"modifiedAt", rt::formatISO8601(SyncStamp::written(stamp.modifiedAt))},
               {"deviceID", stamp.deviceID}};
    if (!stamp.chosen) coded["chosen"] = false;
    return coded;
}

json encodePin(const SyncedPin& pin) {
    json coded = {{"id", pin.id.text()},
                  {"name", pin.name},
                  {"bundleIdentifier", pin.bundleIdentifier},
                  {"applicationName", pin.applicationName},
                  {"statusItem", pin.statusItem},
                  {"path", pin.path},
                  {"origin", pin.origin}};
    if (pin.hotKey) coded["hotKey"] = pin.hotKey->encoded();
    if (pin.hotKeySetAt) coded["hotKeySetAt"] = rt::formatISO8601(SyncStamp::written(*pin.hotKeySetAt));
    return coded;
}

json encodeValue(const SyncedValue& value) {
    return std::visit(
        [](const auto& payload) -> json {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, bool>)
                return {{"bool", {{"_0", payload}}}};
            else if constexpr (std::is_same_v<T, std::string>)
                return {{"string", {{"_0", payload}}}};
            else if constexpr (std::is_same_v<T, std::vector<std::string>>)
                return {{"strings", {{"_0", payload}}}};
            else {
                json inner = json::object();
                if (payload.shortcut) inner["_0"] = payload.shortcut->encoded();
                return {{"shortcut", inner}};
            }
        },
        value.value);
}

json encodeLayout(const SyncedLayout& layout) {
    json items = json::object();
    for (const auto& [key, rule] : layout.items) {
        json coded = {{"placement", rule.placement == SyncedPlacement::hidden ? "hidden" : "visible"},
                      {"bundleIdentifier", rule.bundleIdentifier},
                      {"stamp", encodeStamp(rule.stamp)}};
        if (rule.ownerName) coded["ownerName"] = *rule.ownerName;
        items[key] = std::move(coded);
    }
    json pins = json::object();
    for (const auto& [key, record] : layout.pins) {
        json coded = {{"position", record.position}, {"stamp", encodeStamp(record.stamp)}};
        if (record.pin) coded["pin"] = encodePin(*record.pin);
        pins[key] = std::move(coded);
    }
    json preferences = json::object();
    for (const auto& [key, preference] : layout.preferences)
        preferences[key] = {{"value", encodeValue(preference.value)},
                            {"stamp", encodeStamp(preference.stamp)}};

    json coded = {
        {"version", layout.version}, {"items", items}, {"pins", pins}, {"preferences", preferences}};
    if (layout.order)
        coded["order"] = {{"identifiers", layout.order->identifiers},
                          {"stamp", encodeStamp(layout.order->stamp)}};
    return coded;
}

// --- Writing directly --------------------------------------------------------------------------
// A layout of a megabyte is thousands of small objects: building the library's tree of maps for
// them and formatting every date through the C library cost far more than the bytes themselves.
// The writer below produces the very bytes the tree would (members in byte order, which is the
// layout maps' own order; texts escaped as the library escapes them; a text that is not UTF-8
// refused as the library refuses it), and leaves the rare, small pin and value objects to the tree.

// The length of the well-formed UTF-8 sequence that starts at `bytes` (at least one byte is
// there), or 0 when it is not one: overlong forms, surrogates and code points past U+10FFFF are
// not, as the library's own check says.
std::size_t utf8Length(const unsigned char* bytes, std::size_t available) {
    const unsigned char lead = bytes[0];
    if (lead < 0x80) return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (available < length || bytes[1] < low || bytes[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (bytes[i] < 0x80 || bytes[i] > 0xBF) return 0;
    return length;
}

// Whether a byte inside a text stands for itself in JSON: printable ASCII but the quote and the
// backslash.
constexpr auto plainBytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

// The number of plain bytes (see above) at the start of [at, end), counted eight at a time while
// eight in a row are plain; it may stop short of the first byte that is not, never past it.
std::size_t plainRun(const char* at, const char* end) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    auto hasZeroByte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    const char* const start = at;
    while (end - at >= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, sizeof word);
        // A byte past ASCII, below a space, a quote or a backslash ends the run.
        const std::uint64_t special = (word & highs) | ((word - ones * 0x20) & ~word & highs) |
                                      hasZeroByte(word ^ (ones * '"')) | hasZeroByte(word ^ (ones * '\\'));
        if (special) break;
        at += 8;
    }
    return static_cast<std::size_t>(at - start);
}

class DirectWriter {
  public:
    explicit DirectWriter(std::string& out) : out_(out) {}

    void raw(std::string_view text) { out_ += text; }
    void raw(char c) { out_ += c; }

    void text(std::string_view text) {
        out_ += '"';
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        std::size_t plain = 0; // where the run of bytes written as they are began
        std::size_t i = 0;
        while (i < text.size()) {
            const unsigned char c = bytes[i];
            if (plainBytes[c]) {
                ++i;
                continue;
            }
            if (c >= 0x80) {
                const std::size_t length = utf8Length(bytes + i, text.size() - i);
                if (length == 0)
                    throw json::type_error::create(316, "invalid UTF-8 byte at index " + std::to_string(i),
                                                   nullptr);
                i += length;
                continue;
            }
            out_.append(text.data() + plain, i - plain);
            switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\t':
                out_ += "\\t";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\r':
                out_ += "\\r";
                break;
            default: {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out_ += escaped;
            }
            }
            plain = ++i;
        }
        out_.append(text.data() + plain, text.size() - plain);
        out_ += '"';
    }

    void integer(std::int64_t value) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out_.append(digits, end);
    }

    // As `rt::formatISO8601` writes it: "YYYY-MM-DDTHH:MM:SS.mmmZ", cut to the millisecond, and
    // never a date a reader refuses.
    void date(rt::WallTime date) {
        using namespace std::chrono;
        const auto milliseconds = time_point_cast<std::chrono::milliseconds>(SyncStamp::written(date));
        const auto day = floor<days>(milliseconds);
        const year_month_day ymd{day};
        const int yearNumber = static_cast<int>(ymd.year()); // four digits: 1677 to 2262
        auto rest = (milliseconds - day).count();
        char buffer[27] = "\"0000-00-00T00:00:00.000Z\"";
        auto put = [&buffer](int at, int width, long long value) {
            for (int i = at + width - 1; i >= at; --i, value /= 10)
                buffer[i] = static_cast<char>('0' + value % 10);
        };
        put(1, 4, yearNumber);
        put(6, 2, static_cast<unsigned>(ymd.month()));
        put(9, 2, static_cast<unsigned>(ymd.day()));
        put(21, 3, rest % 1000);
        rest /= 1000;
        put(18, 2, rest % 60);
        rest /= 60;
        put(15, 2, rest % 60);
        put(12, 2, rest / 60);
        out_.append(buffer, 26);
    }

    void stamp(const SyncStamp& stamp) {
        out_ += stamp.chosen ? R"({"deviceID":)" : R"({"chosen":false,"deviceID":)";
        text(stamp.deviceID);
        out_ += R"(,"modifiedAt":)";
        date(stamp.modifiedAt);
        out_ += '}';
    }

  private:
    std::string& out_;
};

std::string encodeDirectly(const SyncedLayout& layout) {
    std::string out;
    // About what a rule with a name takes: one allocation for most layouts.
    out.reserve(64 + layout.items.size() * 192 + layout.pins.size() * 128);
    DirectWriter writer(out);
    writer.raw(R"({"items":{)");
    bool first = true;
    for (const auto& [key, rule] : layout.items) {
        if (!first) writer.raw(',');
        first = false;
        writer.text(key);
        writer.raw(R"(:{"bundleIdentifier":)");
        writer.text(rule.bundleIdentifier);
        if (rule.ownerName) {
            writer.raw(R"(,"ownerName":)");
            writer.text(*rule.ownerName);
        }
        writer.raw(rule.placement == SyncedPlacement::hidden ? R"(,"placement":"hidden","stamp":)"
                                                             : R"(,"placement":"visible","stamp":)");
        writer.stamp(rule.stamp);
        writer.raw('}');
    }
    writer.raw('}');
    if (layout.order) {
        writer.raw(R"(,"order":{"identifiers":[)");
        first = true;
        for (const auto& identifier : layout.order->identifiers) {
            if (!first) writer.raw(',');
            first = false;
            writer.text(identifier);
        }
        writer.raw(R"(],"stamp":)");
        writer.stamp(layout.order->stamp);
        writer.raw('}');
    }
    writer.raw(R"(,"pins":{)");
    first = true;
    for (const auto& [key, record] : layout.pins) {
        if (!first) writer.raw(',');
        first = false;
        writer.text(key);
        writer.raw(":{");
        if (record.pin) {
            writer.raw(R"("pin":)");
            writer.raw(encodePin(*record.pin).dump());
            writer.raw(',');
        }
        writer.raw(R"("position":)");
        writer.integer(record.position);
        writer.raw(R"(,"stamp":)");
        writer.stamp(record.stamp);
        writer.raw('}');
    }
    writer.raw(R"(},"preferences":{)");
    first = true;
    for (const auto& [key, preference] : layout.preferences) {
        if (!first) writer.raw(',');
        first = false;
        writer.text(key);
        writer.raw(R"(:{"stamp":)");
        writer.stamp(preference.stamp);
        writer.raw(R"(,"value":)");
        writer.raw(encodeValue(preference.value).dump());
        writer.raw('}');
    }
    writer.raw(R"(},"version":)");
    writer.integer(layout.version);
    writer.raw('}');
    return out;
}

// --- Reading -----------------------------------------------------------------------------------

// A fault whose text is the whole message the caller shows, not the library's wording.
struct DecodingFault {
    std::string description;
};

rt::WallTime decodeDate(const json& value, const char* name = "modifiedAt") {
    const std::string& text = asString(value, name);
    auto date = rt::parseISO8601(text);
    if (!date) throw DecodingFault{"Not an ISO 8601 date: " + text};
    // Stamps hold milliseconds, as they are written: finer digits from elsewhere are cut, so that
    // a stamp reads the same before and after it travels again. A date of the clock's first
    // millisecond reads as the earliest a stamp holds, less than a millisecond on: still earlier
    // than any other stamp, and nothing else of the layout is lost for it.
    return SyncStamp::written(*date);
}

SyncStamp decodeStamp(const json& coded) {
    requireObject(coded, "stamp");
    SyncStamp stamp{decodeDate(member(coded, "modifiedAt")), stringMember(coded, "deviceID")};
    if (const auto chosen = coded.find("chosen"); chosen != coded.end() && !chosen->is_null()) {
        if (!chosen->is_boolean()) fail("\"chosen\" must be a Boolean", *chosen);
        stamp.chosen = chosen->get<bool>();
    }
    return stamp;
}

std::vector<std::string> decodeStrings(const json& value, const char* name) {
    if (!value.is_array()) fail(std::string("\"") + name + "\" must be an array", value);
    std::vector<std::string> strings;
    strings.reserve(value.size());
    for (const auto& element : value)
        strings.push_back(asString(element, name));
    return strings;
}

HotKeyShortcut decodeShortcut(const json& value) {
    std::string error;
    auto shortcut = HotKeyShortcut::decode(value, &error);
    if (!shortcut) fail("shortcut: " + error, value);
    return *shortcut;
}

SyncedPin decodePin(const json& coded) {
    requireObject(coded, "pin");
    SyncedPin pin;
    const std::string& idText = asString(member(coded, "id"), "id");
    auto id = rt::Uuid::parse(idText);
    if (!id) fail("\"id\" is not a UUID: " + idText, coded);
    pin.id = *id;
    pin.name = stringMember(coded, "name");
    pin.bundleIdentifier = stringMember(coded, "bundleIdentifier");
    pin.applicationName = stringMember(coded, "applicationName");
    pin.statusItem = member(coded, "statusItem").get<PinnedStatusItemReference>();
    const json& path = member(coded, "path");
    if (!path.is_array()) fail("\"path\" must be an array", path);
    for (const auto& step : path)
        pin.path.push_back(step.get<PinnedMenuStep>());
    if (const json* hotKey = optionalMember(coded, "hotKey")) pin.hotKey = decodeShortcut(*hotKey);
    pin.origin = member(coded, "origin").get<PinnedMenuOrigin>();
    if (const json* setAt = optionalMember(coded, "hotKeySetAt"))
        pin.hotKeySetAt = decodeDate(*setAt, "hotKeySetAt");
    return pin;
}

SyncedValue decodeValue(const json& coded) {
    requireObject(coded, "value");
    static constexpr const char* kinds[] = {"bool", "string", "strings", "shortcut"};
    const char* kind = nullptr;
    int found = 0;
    for (const char* candidate : kinds)
        if (coded.contains(candidate)) {
            kind = candidate;
            ++found;
        }
    if (found != 1) throw DecodingFault{"Invalid number of keys found, expected one."};
    const json& inner = coded.at(kind);
    requireObject(inner, kind);
    const std::string_view name = kind;
    if (name == "shortcut") {
        const json* payload = optionalMember(inner, "_0");
        return SyncedValue::shortcut(payload ? std::optional(decodeShortcut(*payload)) : std::nullopt);
    }
    const json& payload = member(inner, "_0");
    if (name == "bool") {
        if (!payload.is_boolean()) fail("\"bool\" must hold a Boolean", payload);
        return SyncedValue::boolean(payload.get<bool>());
    }
    if (name == "string") return SyncedValue::string(asString(payload, "string"));
    return SyncedValue::strings(decodeStrings(payload, "strings"));
}

SyncedPlacement decodePlacement(const json& value) {
    const std::string& text = asString(value, "placement");
    if (text == "hidden") return SyncedPlacement::hidden;
    if (text == "visible") return SyncedPlacement::visible;
    fail("unknown placement \"" + text + "\"", value);
}

const json& objectMember(const json& object, const char* name) {
    const json& value = member(object, name);
    requireObject(value, name);
    return value;
}

SyncedLayout decodeLayout(const json& coded) {
    requireObject(coded, "layout");
    SyncedLayout layout;
    layout.version = int64Member(coded, "version");
    for (const auto& [key, rule] : objectMember(coded, "items").items()) {
        requireObject(rule, "item rule");
        layout.items[key] = {decodePlacement(member(rule, "placement")),
                             stringMember(rule, "bundleIdentifier"), optionalString(rule, "ownerName"),
                             decodeStamp(member(rule, "stamp"))};
    }
    if (const json* order = optionalMember(coded, "order")) {
        requireObject(*order, "order");
        layout.order = SyncedOrder{decodeStrings(member(*order, "identifiers"), "identifiers"),
                                   decodeStamp(member(*order, "stamp"))};
    }
    for (const auto& [key, record] : objectMember(coded, "pins").items()) {
        requireObject(record, "pin record");
        SyncedPinRecord decoded;
        if (const json* pin = optionalMember(record, "pin")) decoded.pin = decodePin(*pin);
        decoded.position = int64Member(record, "position");
        decoded.stamp = decodeStamp(member(record, "stamp"));
        layout.pins[key] = std::move(decoded);
    }
    for (const auto& [key, preference] : objectMember(coded, "preferences").items()) {
        requireObject(preference, "preference");
        layout.preferences[key] = {decodeValue(member(preference, "value")),
                                   decodeStamp(member(preference, "stamp"))};
    }
    return layout;
}

// --- Reading directly --------------------------------------------------------------------------
// The reader below takes the documents this system writes straight into the layout. Whatever it
// does not handle itself (an escaped text, a null, an unknown or repeated member, a number that is
// not a plain integer, a date of an unusual form, any fault at all) makes it give up, and the tree
// reads the document instead: every error and every unusual document reads exactly as before.
class DirectReader {
  public:
    explicit DirectReader(std::string_view bytes) : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    bool layout(SyncedLayout& layout) {
        bool version = false, items = false, order = false, pins = false, preferences = false;
        const bool read = members([&](std::string_view name) {
            if (name == "items" && !items) {
                items = true;
                return entries(layout.items, [this](SyncedItemRule& rule) { return this->rule(rule); });
            }
            if (name == "order" && !order) {
                order = true;
                return this->order(layout.order.emplace());
            }
            if (name == "pins" && !pins) {
                pins = true;
                return entries(layout.pins, [this](SyncedPinRecord& record) { return pinRecord(record); });
            }
            if (name == "preferences" && !preferences) {
                preferences = true;
                return entries(layout.preferences,
                               [this](SyncedPreference& preference) { return this->preference(preference); });
            }
            if (name == "version" && !version) {
                version = true;
                return integer(layout.version);
            }
            return false;
        });
        space();
        return read && at_ == end_ && version && items && pins && preferences;
    }

  private:
    const char* at_;
    const char* end_;

    void space() {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t'))
            ++at_;
    }

    bool consume(char c) {
        space();
        if (at_ == end_ || *at_ != c) return false;
        ++at_;
        return true;
    }

    // A text without escapes, as it stands in the document.
    bool text(std::string_view& text) {
        space();
        if (at_ == end_ || *at_ != '"') return false;
        const char* start = ++at_;
        at_ += plainRun(at_, end_);
        while (at_ < end_) {
            const auto c = static_cast<unsigned char>(*at_);
            if (plainBytes[c]) {
                ++at_;
                continue;
            }
            if (c == '"') {
                text = std::string_view(start, static_cast<std::size_t>(at_ - start));
                ++at_;
                return true;
            }
            if (c < 0x20 || c == '\\') return false;
            if (c < 0x80) {
                ++at_;
                continue;
            }
            const std::size_t length =
                utf8Length(reinterpret_cast<const unsigned char*>(at_), static_cast<std::size_t>(end_ - at_));
            if (length == 0) return false;
            at_ += length;
        }
        return false;
    }

    bool text(std::string& out) {
        std::string_view view;
        if (!text(view)) return false;
        out.assign(view);
        return true;
    }

    bool boolean(bool& value) {
        space();
        for (const bool candidate : {true, false}) {
            const std::string_view word = candidate ? "true" : "false";
            if (static_cast<std::size_t>(end_ - at_) >= word.size() &&
                std::string_view(at_, word.size()) == word) {
                at_ += word.size();
                value = candidate;
                return true;
            }
        }
        return false;
    }

    // A plain integer of at most 18 digits: no fraction, exponent or leading zero.
    bool integer(std::int64_t& value) {
        space();
        const bool negative = at_ < end_ && *at_ == '-';
        if (negative) ++at_;
        if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
        if (*at_ == '0' && at_ + 1 < end_ && at_[1] >= '0' && at_[1] <= '9') return false;
        std::int64_t magnitude = 0;
        int digits = 0;
        for (; at_ < end_ && *at_ >= '0' && *at_ <= '9'; ++at_) {
            if (++digits > 18) return false;
            magnitude = magnitude * 10 + (*at_ - '0');
        }
        if (at_ < end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E')) return false;
        value = negative ? -magnitude : magnitude;
        return true;
    }

    // Calls `member` with each member's name, the reader standing at its value.
    template <typename Member> bool members(Member&& member) {
        if (!consume('{')) return false;
        if (consume('}')) return true;
        do {
            std::string_view name;
            if (!text(name) || !consume(':') || !member(name)) return false;
        } while (consume(','));
        return consume('}');
    }

    // An object of entries keyed by text; a key named twice goes to the tree.
    template <typename Entry, typename ReadEntry>
    bool entries(std::map<std::string, Entry>& map, ReadEntry&& read) {
        return members([&](std::string_view key) {
            Entry entry;
            if (!read(entry)) return false;
            const auto size = map.size();
            map.emplace_hint(map.end(), key, std::move(entry));
            return map.size() != size;
        });
    }

    bool stamp(SyncStamp& stamp) {
        bool date = false, device = false, chosen = false;
        return members([&](std::string_view name) {
                   if (name == "chosen" && !chosen) {
                       chosen = true;
                       return boolean(stamp.chosen);
                   }
                   if (name == "modifiedAt" && !date) {
                       date = true;
                       std::string_view text;
                       return this->text(text) && readDate(text, stamp.modifiedAt);
                   }
                   if (name == "deviceID" && !device) {
                       device = true;
                       return text(stamp.deviceID);
                   }
                   return false;
               }) &&
               date && device;
    }

    bool rule(SyncedItemRule& rule) {
        bool placement = false, bundle = false, owner = false, stamp = false;
        return members([&](std::string_view name) {
                   if (name == "placement" && !placement) {
                       placement = true;
                       std::string_view text;
                       if (!this->text(text)) return false;
                       if (text == "hidden")
                           rule.placement = SyncedPlacement::hidden;
                       else if (text == "visible")
                           rule.placement = SyncedPlacement::visible;
                       else
                           return false;
                       return true;
                   }
                   if (name == "bundleIdentifier" && !bundle) {
                       bundle = true;
                       return text(rule.bundleIdentifier);
                   }
                   if (name == "ownerName" && !owner) {
                       owner = true;
                       return text(rule.ownerName.emplace());
                   }
                   if (name == "stamp" && !stamp) {
                       stamp = true;
                       return this->stamp(rule.stamp);
                   }
                   return false;
               }) &&
               placement && bundle && stamp;
    }

    bool order(SyncedOrder& order) {
        bool identifiers = false, stamp = false;
        return members([&](std::string_view name) {
                   if (name == "identifiers" && !identifiers) {
                       identifiers = true;
                       if (!consume('[')) return false;
                       if (consume(']')) return true;
                       do {
                           if (!text(order.identifiers.emplace_back())) return false;
                       } while (consume(','));
                       return consume(']');
                   }
                   if (name == "stamp" && !stamp) {
                       stamp = true;
                       return this->stamp(order.stamp);
                   }
                   return false;
               }) &&
               identifiers && stamp;
    }

    // One whole object as it stands in the document, for the tree to read: pins and preference
    // values are few and small.
    bool object(json& value) {
        space();
        if (at_ == end_ || *at_ != '{') return false;
        const char* start = at_;
        int depth = 0;
        while (at_ < end_) {
            const char c = *at_++;
            if (c == '"') {
                while (at_ < end_ && *at_ != '"')
                    at_ += (*at_ == '\\' && at_ + 1 < end_) ? 2 : 1;
                if (at_ >= end_) return false;
                ++at_;
            } else if (c == '{' || c == '[') {
                if (++depth > 32) return false;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) {
                    value = json::parse(start, at_, nullptr, false);
                    return value.is_object();
                }
            }
        }
        return false;
    }

    // Reads one whole object through the tree with `decode`, whose fault is the reader's.
    template <typename Decode> bool objectThroughTree(Decode&& decode) {
        json coded;
        if (!object(coded)) return false;
        try {
            decode(coded);
        } catch (...) {
            return false;
        }
        return true;
    }

    bool pinRecord(SyncedPinRecord& record) {
        bool pin = false, position = false, stamp = false;
        return members([&](std::string_view name) {
                   if (name == "pin" && !pin) {
                       pin = true;
                       return objectThroughTree([&](const json& coded) { record.pin = decodePin(coded); });
                   }
                   if (name == "position" && !position) {
                       position = true;
                       return integer(record.position);
                   }
                   if (name == "stamp" && !stamp) {
                       stamp = true;
                       return this->stamp(record.stamp);
                   }
                   return false;
               }) &&
               position && stamp;
    }

    bool preference(SyncedPreference& preference) {
        bool value = false, stamp = false;
        return members([&](std::string_view name) {
                   if (name == "value" && !value) {
                       value = true;
                       return objectThroughTree(
                           [&](const json& coded) { preference.value = decodeValue(coded); });
                   }
                   if (name == "stamp" && !stamp) {
                       stamp = true;
                       return this->stamp(preference.stamp);
                   }
                   return false;
               }) &&
               value && stamp;
    }

    // "YYYY-MM-DDTHH:MM:SS.mmmZ" of a year from 1700 to 2261 read here; any other form, and any
    // date the general reader refuses, goes to the tree.
    static bool readDate(std::string_view text, rt::WallTime& date) {
        using namespace std::chrono;
        auto digits = [&text](std::size_t at, std::size_t count, int& value) {
            value = 0;
            for (std::size_t i = at; i < at + count; ++i) {
                if (text[i] < '0' || text[i] > '9') return false;
                value = value * 10 + (text[i] - '0');
            }
            return true;
        };
        int y, mo, d, h, mi, s, ms;
        if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
            text[16] != ':' || text[19] != '.' || text[23] != 'Z' || !digits(0, 4, y) || !digits(5, 2, mo) ||
            !digits(8, 2, d) || !digits(11, 2, h) || !digits(14, 2, mi) || !digits(17, 2, s) ||
            !digits(20, 3, ms) || y < 1700 || y > 2261 || h > 23 || mi > 59 || s > 59)
            return false;
        const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
        if (!ymd.ok()) return false;
        date = rt::WallTime{sys_days{ymd}} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
        return true;
    }
};

} // namespace

CloudSyncError CloudSyncError::newerVersion() {
    return {
        Kind::newerVersion,
        "iCloud has a layout from a newer version of Corvane. Update Corvane on this Mac to keep syncing."};
}

std::string SyncedLayout::encoded() const {
    return encodeDirectly(*this);
}

std::variant<SyncedLayout, CloudSyncError> SyncedLayout::decoded(std::string_view bytes) {
    SyncedLayout layout;
    if (DirectReader(bytes).layout(layout)) {
        if (layout.version >= 2) return CloudSyncError::newerVersion();
        return layout;
    }
    return SyncedLayoutTree::decoded(bytes);
}

std::string SyncedLayoutTree::encoded(const SyncedLayout& layout) {
    // The library's object type is an ordered map, so members come out sorted by their bytes.
    return encodeLayout(layout).dump();
}

std::variant<SyncedLayout, CloudSyncError> SyncedLayoutTree::decoded(std::string_view bytes) {
    try {
        // A member named twice in one object keeps its last value, as the library reads it.
        const json document = json::parse(bytes.begin(), bytes.end());
        SyncedLayout layout = decodeLayout(document);
        if (layout.version >= 2) return CloudSyncError::newerVersion();
        return layout;
    } catch (const DecodingFault& fault) {
        return CloudSyncError{CloudSyncError::Kind::malformed, fault.description};
    } catch (const json::exception& error) {
        return CloudSyncError{CloudSyncError::Kind::malformed, error.what()};
    } catch (const std::exception& error) {
        // Nothing else is expected to throw; whatever does still ends here as an error value.
        return CloudSyncError{CloudSyncError::Kind::malformed, error.what()};
    }
}

bool SyncedLayout::announcesNewerVersion(std::string_view bytes) {
    const json document = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!document.is_object()) return false;
    const auto version = document.find("version");
    if (version == document.end()) return false;
    if (version->is_number_unsigned()) return version->get<std::uint64_t>() >= 2;
    return version->is_number_integer() && version->get<std::int64_t>() >= 2;
}

std::set<std::string> SyncedLayout::hiddenItemIdentifiers() const {
    std::set<std::string> hidden;
    for (const auto& [key, rule] : items)
        if (rule.placement == SyncedPlacement::hidden) hidden.insert(hidden.end(), key);
    return hidden;
}

namespace {
// The identifier after `id`, counting its bytes as one number: every Mac that reads the same
// layout derives the same one.
rt::Uuid following(const rt::Uuid& id) {
    rt::Uuid::Bytes bytes = id.bytes();
    for (auto byte = bytes.rbegin(); byte != bytes.rend(); ++byte)
        if (++*byte != 0) break;
    return rt::Uuid(bytes);
}
} // namespace

std::vector<SyncedPin> SyncedLayout::livePins() const {
    struct Entry {
        std::int64_t position;
        std::string idText;
        const SyncedPinRecord* record;
        std::optional<rt::Uuid> id; // given when the record's pin repeats an id the list holds
    };
    std::vector<Entry> entries;
    std::map<std::string, std::size_t> byID;
    // Records whose key is another pin's id: each is a pin of its own, weighed once the pins
    // filed under their own id (in any spelling) have claimed theirs.
    std::vector<std::pair<const std::string*, const SyncedPinRecord*>> misfiled;
    for (const auto& [key, record] : pins) {
        if (!record.pin) continue;
        std::string idText = record.pin->id.text();
        if (idText != key) {
            if (const auto named = rt::Uuid::parse(key); named && *named != record.pin->id) {
                misfiled.emplace_back(&key, &record);
                continue;
            }
            // Filed under another spelling of its id: kept unless the canonical key claims the id.
            if (pins.contains(idText)) continue;
            if (auto seen = byID.find(idText); seen != byID.end()) {
                if (entries[seen->second].record->stamp < record.stamp)
                    entries[seen->second] = {record.position, std::move(idText), &record, std::nullopt};
                continue;
            }
        }
        byID.emplace(idText, entries.size());
        entries.push_back({record.position, std::move(idText), &record, std::nullopt});
    }
    // A misfiled pin keeps its id while nothing else holds or deleted it; otherwise it is the pin
    // its key names, or the first free id after that. Every Mac reading the layout gives it the
    // same id, so that the repeat is kept once, not once per Mac.
    for (const auto& [keyOf, record] : misfiled) {
        const std::string* key = keyOf;
        const auto taken = [&](const std::string& text) {
            return byID.contains(text) || (text != *key && pins.contains(text));
        };
        std::optional<rt::Uuid> id;
        std::string idText = record->pin->id.text();
        if (taken(idText)) {
            id = *rt::Uuid::parse(*key);
            while (taken(idText = id->text()))
                id = following(*id);
        }
        byID.emplace(idText, entries.size());
        entries.push_back({record->position, std::move(idText), record, id});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.position != b.position) return a.position < b.position;
        return a.idText < b.idText;
    });
    std::vector<SyncedPin> result;
    result.reserve(entries.size());
    for (const auto& entry : entries) {
        result.push_back(*entry.record->pin);
        if (entry.id) result.back().id = *entry.id;
    }
    return result;
}

std::map<std::string, SyncedValue> SyncedLayout::preferenceValues() const {
    std::map<std::string, SyncedValue> values;
    for (const auto& [key, preference] : preferences)
        values.emplace_hint(values.end(), key, preference.value);
    return values;
}

SyncedPin SyncedPin::from(const PinnedAction& pin) {
    return {
        pin.id,         pin.name, pin.bundleIdentifier, pin.applicationName,
        pin.statusItem, pin.path, pin.hotKey,           pin.menuOrigin.value_or(PinnedMenuOrigin::statusItem),
        pin.hotKeySetAt};
}

std::vector<PinnedAction> SyncedPin::pinnedActions(const std::vector<SyncedPin>& synced,
                                                   const std::vector<PinnedAction>& local) {
    std::vector<PinnedAction> list;
    list.reserve(synced.size());
    for (const auto& remote : synced) {
        const auto kept = std::find_if(local.begin(), local.end(),
                                       [&](const PinnedAction& pin) { return pin.id == remote.id; });
        list.push_back(remote.pinnedAction(kept == local.end() ? nullptr : &*kept));
    }
    return list;
}

PinnedAction SyncedPin::pinnedAction(const PinnedAction* local) const {
    PinnedAction pin;
    pin.id = id;
    pin.name = name;
    pin.bundleIdentifier = bundleIdentifier;
    pin.applicationName = applicationName;
    pin.statusItem = statusItem;
    pin.path = path;
    pin.hotKey = hotKey;
    pin.hotKeySetAt = hotKeySetAt;
    if (origin != PinnedMenuOrigin::statusItem) pin.menuOrigin = origin;
    if (local) {
        // The confirmation was given for one menu item: a pin that now leads elsewhere (another
        // application, status item, origin or path) asks again, as a new pin would.
        pin.hasConfirmedFirstRun = local->hasConfirmedFirstRun && local->hasIdenticalTarget(pin);
        pin.lastFailure = local->lastFailure;
        pin.iconPNG = local->iconPNG;
    }
    return pin;
}
