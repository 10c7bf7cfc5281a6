#include "Sources/sync/SyncedLayout.hpp"

#include "Platform/runtime/Date.hpp"
#include "Platform/runtime/JsonRead.hpp"

#include <algorithm>

using nlohmann::json;
using namespace rt::jsonread;

rt::WallTime SyncStamp::latest() {
    using namespace std::chrono;
    return sys_days{year{2200} / January / 1};
}

namespace {

// --- Writing -----------------------------------------------------------------------------------

json encodeStamp(const SyncStamp& stamp) {
    return json{{"modifiedAt", rt::formatISO8601(stamp.modifiedAt)}, {"deviceID", stamp.deviceID}};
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

// --- Reading -----------------------------------------------------------------------------------

// A fault whose text is the whole message the caller shows, not the library's wording.
struct DecodingFault {
    std::string description;
};

rt::WallTime decodeDate(const json& value) {
    const std::string& text = asString(value, "modifiedAt");
    auto date = rt::parseISO8601(text);
    if (!date) throw DecodingFault{"Not an ISO 8601 date: " + text};
    if (*date > SyncStamp::latest())
        throw DecodingFault{"A date past " + rt::formatISO8601(SyncStamp::latest()) + ": " + text};
    // Stamps hold milliseconds, as they are written: finer digits from elsewhere are cut, so that
    // a stamp reads the same before and after it travels again.
    return std::chrono::floor<std::chrono::milliseconds>(*date);
}

SyncStamp decodeStamp(const json& coded) {
    requireObject(coded, "stamp");
    return {decodeDate(member(coded, "modifiedAt")), stringMember(coded, "deviceID")};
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

} // namespace

CloudSyncError CloudSyncError::newerVersion() {
    return {
        Kind::newerVersion,
        "iCloud has a layout from a newer version of Corvane. Update Corvane on this Mac to keep syncing."};
}

std::string SyncedLayout::encoded() const {
    // The library's object type is an ordered map, so members come out sorted by their bytes.
    return encodeLayout(*this).dump();
}

std::variant<SyncedLayout, CloudSyncError> SyncedLayout::decoded(std::string_view bytes) {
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

std::vector<SyncedPin> SyncedLayout::livePins() const {
    struct Entry {
        std::int64_t position;
        std::string idText;
        const SyncedPin* pin;
    };
    std::vector<Entry> entries;
    for (const auto& [key, record] : pins) {
        if (!record.pin) continue;
        std::string idText = record.pin->id.text();
        if (idText != key) continue; // filed under a key that is not its own id
        entries.push_back({record.position, std::move(idText), &*record.pin});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.position != b.position) return a.position < b.position;
        return a.idText < b.idText;
    });
    std::vector<SyncedPin> result;
    result.reserve(entries.size());
    for (const auto& entry : entries)
        result.push_back(*entry.pin);
    return result;
}

std::map<std::string, SyncedValue> SyncedLayout::preferenceValues() const {
    std::map<std::string, SyncedValue> values;
    for (const auto& [key, preference] : preferences)
        values.emplace_hint(values.end(), key, preference.value);
    return values;
}

SyncedPin SyncedPin::from(const PinnedAction& pin) {
    return {pin.id,
            pin.name,
            pin.bundleIdentifier,
            pin.applicationName,
            pin.statusItem,
            pin.path,
            pin.hotKey,
            pin.menuOrigin.value_or(PinnedMenuOrigin::statusItem)};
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
    if (origin != PinnedMenuOrigin::statusItem) pin.menuOrigin = origin;
    if (local) {
        // The confirmation was given for one menu item: a pin that now leads elsewhere (another
        // application, status item, origin or path) asks again, as a new pin would.
        const bool sameTarget = local->bundleIdentifier == pin.bundleIdentifier &&
                                local->statusItem == pin.statusItem && local->path == pin.path &&
                                local->origin() == pin.origin();
        pin.hasConfirmedFirstRun = local->hasConfirmedFirstRun && sameTarget;
        pin.lastFailure = local->lastFailure;
        pin.iconPNG = local->iconPNG;
    }
    return pin;
}
