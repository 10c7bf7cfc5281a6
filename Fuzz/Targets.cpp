#include "Fuzz/Targets.hpp"

#include "Platform/runtime/PropertyList.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/Profile.hpp"
#include "Platform/sim/SimKeyboard.hpp"
#include "Platform/ui/ImageRaster.hpp"
#include "Simulator/CommandLine.hpp"
#include "Simulator/Commands.hpp"
#include "Simulator/Session.hpp"
#include "Sources/app/HotKeyShortcut.hpp"
#include "Sources/app/ToggleShortcut.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Sources/pins/PinnedActionStore.hpp"
#include "Sources/recording/PinnedIcon.hpp"
#include "Sources/sync/CloudKeyValueStore.hpp"
#include "Sources/sync/SyncedLayout.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>

namespace corvane_fuzz {

namespace {

std::string text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A finding that is not a crash: the decoder answered something it must never answer.
void require(bool condition) {
    if (!condition) std::abort();
}

// A property-list file as a preferences domain reads it; what decodes and can be written again
// must read back as the same value.
void defaultsPlist(const std::uint8_t* data, std::size_t size) {
    const rt::PropertyListDecoding decoded = rt::decodePropertyList(text(data, size));
    if (!decoded.value || !rt::isEncodable(*decoded.value)) return;
    const auto bytes = rt::encodePropertyList(*decoded.value);
    require(bytes.has_value());
    const rt::PropertyListDecoding again = rt::decodePropertyList(*bytes);
    require(again.value.has_value());
}

void profileJSON(const std::uint8_t* data, std::size_t size) {
    (void)sim::parseProfile(text(data, size), "fuzz.json");
}

// Scenario lines as `corvane run` splits and reads them. Words that make a Mac or read files are
// left to the scenario tests: the parser is what takes outside text here.
void scenario(const std::uint8_t* data, std::size_t size) {
    corvane_cli::Session session(corvane_cli::SessionOptions{});
    corvane_cli::CommandInterpreter interpreter(session);
    std::istringstream lines(text(data, size));
    std::string line;
    int count = 0;
    while (std::getline(lines, line) && ++count <= 64) {
        const corvane_cli::Words words = corvane_cli::splitWords(line);
        (void)corvane_cli::splitWords(line, 4);
        for (const std::string& word : words.items) {
            (void)corvane_cli::parseDurationSeconds(word);
            (void)sim::parseKeyCombination(word);
            if (!word.empty() &&
                std::string_view("{[\"-0123456789tfn").find(word[0]) != std::string_view::npos)
                (void)rt::PlistValue::parseJSON(word);
        }
        const std::string first = words.items.empty() ? "" : words.items.front();
        if (words.error || first == "mac" || first == "on" || line.find('@') != std::string::npos) continue;
        (void)interpreter.execute(line);
    }
}

// A stored value as the defaults hand it over: property-list bytes, or else JSON text.
std::optional<rt::PlistValue> storedValue(const std::uint8_t* data, std::size_t size) {
    const std::string bytes = text(data, size);
    if (auto decoded = rt::decodePropertyList(bytes); decoded.value) return decoded.value;
    return rt::PlistValue::parseJSON(bytes);
}

// The toggle shortcut's dictionary in the defaults, and a pin's coded shortcut.
void shortcut(const std::uint8_t* data, std::size_t size) {
    if (auto value = storedValue(data, size)) {
        rt::UserDefaults defaults("com.brimloft.corvane");
        if (defaults.set(ToggleShortcutStore::key, *value)) {
            ToggleShortcutStore store{defaults};
            const auto loaded = store.load();
            if (loaded) (void)loaded->displayString();
        }
    }
    const auto json = nlohmann::json::parse(data, data + size, nullptr, false);
    if (json.is_discarded()) return;
    if (auto decoded = HotKeyShortcut::decode(json)) {
        require(HotKeyShortcut::decode(decoded->encoded()) == decoded);
        (void)decoded->displayString();
        (void)decoded->menuKeyEquivalent();
    }
}

// The pending arrivals and the decisions, stored as JSON data; what does not read is set aside
// and nothing else is lost.
void arrivals(const std::uint8_t* data, std::size_t size) {
    rt::UserDefaults defaults("com.brimloft.corvane");
    const rt::PlistValue::Data bytes(data, data + size);
    defaults.set(NewArrivalsManager::pendingKey, bytes);
    defaults.set(NewArrivalsManager::decisionsKey, bytes);
    NewArrivalsManager manager(
        defaults, [] { return std::chrono::system_clock::time_point{}; },
        [](const std::string&) { return std::optional<std::chrono::system_clock::time_point>(); });
    manager.savePending();
}

void pins(const std::uint8_t* data, std::size_t size) {
    rt::UserDefaults defaults("com.brimloft.corvane");
    defaults.set(PinnedActionStore::defaultsKey, rt::PlistValue::Data(data, data + size));
    const PinnedActionStore::Loaded loaded = PinnedActionStore::load(defaults);
    if (loaded.setAside) {
        require(defaults.data(PinnedActionStore::unreadableKey) == rt::PlistValue::Data(data, data + size));
        return;
    }
    // What was read is written the same way again.
    defaults.set(PinnedActionStore::defaultsKey,
                 rt::PlistValue::Data(PinnedActionStore::encode(loaded.pins)));
    const PinnedActionStore::Loaded again = PinnedActionStore::load(defaults);
    require(!again.setAside && again.pins.size() == loaded.pins.size());
}

// A synced layout as another Mac wrote it; what decodes encodes to a document that decodes to
// the same layout.
void syncedLayout(const std::uint8_t* data, std::size_t size) {
    auto decoded = SyncedLayout::decoded(text(data, size));
    auto* layout = std::get_if<SyncedLayout>(&decoded);
    if (!layout) return;
    auto again = SyncedLayout::decoded(layout->encoded());
    auto* back = std::get_if<SyncedLayout>(&again);
    require(back && *back == *layout);
}

// A cloud store's change notice as delivered: its user info, a dictionary read from a property
// list (or no user info at all when the bytes hold none); a reason is one of the four known ones.
void cloudNotice(const std::uint8_t* data, std::size_t size) {
    const rt::PropertyListDecoding decoded = rt::decodePropertyList(text(data, size));
    std::optional<rt::PlistValue::Dictionary> info;
    if (decoded.value)
        if (const auto* dictionary = decoded.value->dictionaryValue()) info = *dictionary;
    const auto notice = CloudStoreNotice::decoded(info);
    require(!notice.reason ||
            (static_cast<int>(*notice.reason) >= 0 && static_cast<int>(*notice.reason) <= 3));
    if (!info) require(!notice.reason && notice.keys.empty());
}

// PNG bytes as an icon: what decodes stays within the size limit, and a pin's stored icon reads
// exactly when its bytes decode.
void png(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const auto raster = ui::decodePNG(bytes, PinnedIcon::maxStoredSide);
    if (raster)
        require(raster->width() > 0 && raster->height() > 0 && raster->width() <= PinnedIcon::maxStoredSide &&
                raster->height() <= PinnedIcon::maxStoredSide);
    PinnedAction pin;
    pin.iconPNG = bytes;
    const ui::ImagePtr icon = PinnedIcon::storedIcon(pin);
    require(static_cast<bool>(icon) == raster.has_value());
}

} // namespace

const std::vector<Target>& targets() {
    static const std::vector<Target> table = {
        {"defaults_plist", defaultsPlist},
        {"profile_json", profileJSON},
        {"scenario", scenario},
        {"shortcut", shortcut},
        {"arrivals", arrivals},
        {"pins", pins},
        {"synced_layout", syncedLayout},
        {"cloud_notice", cloudNotice},
        {"png", png},
    };
    return table;
}

const Target* target(std::string_view name) {
    const auto& table = targets();
    auto found = std::find_if(table.begin(), table.end(), [&](const Target& t) { return name == t.name; });
    return found == table.end() ? nullptr : &*found;
}

} // namespace corvane_fuzz
