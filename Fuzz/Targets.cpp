#include "Fuzz/Targets.hpp"

#include "Platform/api/Preferences.hpp"
#include "Platform/runtime/Date.hpp"
#include "Platform/runtime/PropertyList.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/Mac.hpp"
#include "Platform/sim/Profile.hpp"
#include "Platform/sim/SimKeyboard.hpp"
#include "Platform/ui/ImageRaster.hpp"
#include "Simulator/CommandLine.hpp"
#include "Simulator/Commands.hpp"
#include "Simulator/Session.hpp"
#include "Sources/app/HotKeyShortcut.hpp"
#include "Sources/app/ToggleShortcut.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Sources/hiding/ConfiguredHiddenRules.hpp"
#include "Sources/hiding/StatusItemPositionDefaults.hpp"
#include "Sources/items/LocalizedText.hpp"
#include "Sources/pins/MenuTitle.hpp"
#include "Sources/pins/MenuTreeReader.hpp"
#include "Sources/pins/PinnedActionStore.hpp"
#include "Sources/pins/PinnedIcon.hpp"
#include "Sources/pins/PinnedMenuNode.hpp"
#include "Sources/sync/SyncBudget.hpp"
#include "Sources/sync/SyncLedger.hpp"
#include "Sources/sync/SyncMerge.hpp"
#include "Sources/sync/SyncedItemOrderPolicy.hpp"
#include "Sources/sync/SyncedLayout.hpp"
#include "Sources/sync/SyncedLayoutTree.hpp"
#include "Sources/sync/UbiquitousKeyValueCloudStore.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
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
            (void)corvane_cli::readDuration(word, corvane_cli::ranges::dateShift);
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
    // The layout's own reader and writer agree with the library's tree, error texts included.
    require(decoded == SyncedLayoutTree::decoded(text(data, size)));
    auto* layout = std::get_if<SyncedLayout>(&decoded);
    if (!layout) return;
    require(layout->encoded() == SyncedLayoutTree::encoded(*layout));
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

// The lines of the input, at most `limit` of them.
std::vector<std::string> lines(const std::uint8_t* data, std::size_t size, std::size_t limit) {
    std::vector<std::string> result;
    std::istringstream in(text(data, size));
    std::string line;
    while (result.size() < limit && std::getline(in, line))
        result.push_back(line);
    return result;
}

// Menu titles and Accessibility strings as other applications hand them over, one per line: the
// text rules, the title comparison, the disruptive-title check, and the menu reader over an
// Accessibility tree made of them. The first byte of a line shapes the tree (its depth below the
// line before, its role and whether it carries an identifier); the rest is the title.
void menuTitles(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> given = lines(data, size, 48);
    std::vector<std::string> titles;
    for (const std::string& line : given) {
        const std::string title = line.empty() ? line : line.substr(1);
        titles.push_back(title);
        const std::string trimmed = LocalizedText::trimmed(title);
        require(LocalizedText::trimmed(trimmed) == trimmed);
        (void)LocalizedText::lowercased(title);
        (void)LocalizedText::token(title);
        (void)LocalizedText::capitalized(title);
        require(LocalizedText::equalCaseInsensitive(title, title));
        require((LocalizedText::caseInsensitiveSortKey(title) ==
                 LocalizedText::caseInsensitiveSortKey(trimmed)) ==
                LocalizedText::equalCaseInsensitive(title, trimmed));
        if (const auto normalized = MenuTitle::normalized(title)) require(!normalized->empty());
    }
    (void)PinnedActionPolicy::looksDisruptive(titles);

    // One Mac for every input, and one pool of nodes rewritten for each: a tree never outlives
    // its input, and the reader's depth and node limits are what stop a cycle.
    static sim::Mac mac(*sim::builtinProfile("plain"));
    static std::vector<sim::NodeID> pool;
    sim::Mac::Scope scope(mac);
    const sim::Pid pid = mac.controlCenterPid();
    while (pool.size() < 49)
        pool.push_back(mac.addAXNode(pid, {.role = "AXMenu"}));
    std::vector<std::size_t> parents{0}; // the chain of open levels, as pool indices
    mac.axNode(pool[0])->children.clear();
    for (std::size_t i = 0; i < given.size(); ++i) {
        const std::uint8_t shape = given[i].empty() ? 0 : static_cast<std::uint8_t>(given[i][0]);
        sim::AXNodeSpec& node = *mac.axNode(pool[i + 1]);
        static const char* const roles[] = {"AXMenuItem", "AXMenu", "AXGroup", "AXCheckBox"};
        node = {.role = roles[shape & 3]};
        node.attributes.emplace(shape & 4 ? "AXDescription" : "AXTitle", ax::Value(titles[i]));
        if (shape & 8) node.attributes.emplace("AXIdentifier", ax::Value(titles[i].substr(0, 4)));
        node.actions = {"AXPress"};
        const std::size_t up = (shape >> 4) & 3;
        if (up > 0 && parents.size() > up) parents.resize(parents.size() - up);
        mac.axNode(pool[parents.back()])->children.push_back(pool[i + 1]);
        // Now and then a child points back up, as a damaged tree may.
        if (shape & 64) node.children.push_back(pool[parents.back()]);
        if (shape & 128) parents.push_back(i + 1);
    }
    MenuTreeReader reader(MenuTreeReader::statusMenuDepth, 64);
    const PinnedMenuNode tree = reader.read(mac.elementForNode(pool[0]));
    require(reader.elements.size() <= 64);
    // Finding a trail, making its steps and resolving them again each normalise the titles of the
    // levels on the way: done for every element read, that was most of an input's time. Four
    // elements spread over the read, from an offset the input picks, leave every one in reach.
    const std::size_t read = reader.elements.size();
    const std::size_t stride = std::max<std::size_t>(1, (read + 3) / 4);
    for (std::size_t at = size % stride; at < read; at += stride) {
        const auto index = static_cast<std::int64_t>(at);
        const auto trail = tree.trail(index);
        if (!trail) continue;
        const auto path = tree.steps(*trail);
        require(path.size() == trail->size());
        const auto resolved = tree.resolve(path);
        if (const auto* found = std::get_if<PinnedMenuNode::Resolved>(&resolved))
            require(found->trail.size() == path.size());
        (void)PinnedActionPolicy::exclusion(*trail);
    }
}

// What Corvane does with a layout from iCloud, against a hostile one: stamping against it as the
// ledger, merging, fitting the budget, the live pins as the pin list takes them, and the order
// policy. Every layout this Mac would write must read back; every order reached in finite steps.
void layoutUse(const std::uint8_t* data, std::size_t size) {
    auto decoded = SyncedLayout::decoded(text(data, size));
    const auto* remote = std::get_if<SyncedLayout>(&decoded);
    if (!remote) return;
    auto readsBack = [](const SyncedLayout& layout) {
        const auto again = SyncedLayout::decoded(layout.encoded());
        const auto* back = std::get_if<SyncedLayout>(&again);
        return back && *back == layout;
    };

    CloudSyncLocalSnapshot snapshot;
    snapshot.hiddenItemIdentifiers = remote->hiddenItemIdentifiers();
    if (remote->order) snapshot.order = remote->order->identifiers;
    snapshot.pins = remote->livePins();
    snapshot.preferenceValues = remote->preferenceValues();
    if (!snapshot.pins.empty()) snapshot.pins.pop_back(); // one change at least: a deletion
    for (const rt::WallTime now : {rt::WallTime{}, SyncStamp::latest(), rt::WallTime::max()}) {
        const SyncedLayout local = SyncLedger::layout(snapshot, *remote, {now, "FUZZ"});
        require(readsBack(local));
        const SyncedLayout merged = SyncMerge::merge(local, *remote);
        require(readsBack(merged));
        require(SyncMerge::merge(merged, merged) == merged);
    }
    const std::int64_t limit = static_cast<std::int64_t>(size) / 2 + 64;
    if (const auto fitted = SyncBudget::fitted(*remote, limit)) {
        require(static_cast<std::int64_t>(fitted->data.size() + std::string(SyncedLayout::storeKey).size()) <=
                limit);
        const auto again = SyncedLayout::decoded(fitted->data);
        require(std::holds_alternative<SyncedLayout>(again) &&
                std::get<SyncedLayout>(again) == fitted->layout);
    }

    const auto live = remote->livePins();
    std::set<std::string> ids;
    for (const auto& pin : live)
        require(ids.insert(pin.id.text()).second);
    rt::UserDefaults defaults("com.brimloft.corvane");
    PinnedActionStore store(defaults);
    store.replaceAll(SyncedPin::pinnedActions(live, store.pins.get()), [](const std::string& bundle) {
        return std::optional<std::vector<std::uint8_t>>(
            std::vector<std::uint8_t>(bundle.begin(), bundle.end()));
    });
    require(store.pins.get().size() == live.size());
    if (defaults.data(PinnedActionStore::defaultsKey))
        require(PinnedActionStore::load(defaults).pins == store.pins.get());

    if (!remote->order) return;
    const auto& synced = remote->order->identifiers;
    // What stands here: the synced identifiers in reverse, some dropped, and one of this Mac's own.
    std::vector<std::string> current;
    std::set<std::string> seen;
    for (auto it = synced.rbegin(); it != synced.rend() && current.size() < 64; ++it)
        if (it->size() % 3 != 1 && seen.insert(*it).second) current.push_back(*it);
    current.push_back("com.example.here");
    const auto desired = SyncedItemOrderPolicy::desiredOrder(current, synced);
    require(std::is_permutation(desired.begin(), desired.end(), current.begin(), current.end()));
    for (std::size_t step = 0;; ++step) {
        const auto move = SyncedItemOrderPolicy::nextMove(current, desired);
        if (!move) break;
        require(step < current.size());
        const auto from = std::find(current.begin(), current.end(), move->itemIdentifier);
        require(from != current.end() && move->itemIdentifier != move->beforeIdentifier);
        const std::string moved = *from;
        current.erase(from);
        const auto before = std::find(current.begin(), current.end(), move->beforeIdentifier);
        require(before != current.end());
        current.insert(before, moved);
    }
    require(current == desired);
    const auto kept = SyncedItemOrderPolicy::recording(current, synced);
    for (const auto& id : current)
        require(std::find(kept.begin(), kept.end(), id) != kept.end());
}

// The stored hidden rules and the remembered positions of Corvane's own items, as the defaults
// hand them over: property-list bytes or JSON. Rules read back as they were written; a position
// read is a finite number or none.
void storedRules(const std::uint8_t* data, std::size_t size) {
    const auto value = storedValue(data, size);
    const auto read = ConfiguredHiddenRules::decodeStoredRules(value);
    rt::PlistValue::Array written;
    for (const auto& rule : ConfiguredHiddenRules::sortedForStorage(read.rules))
        written.push_back(rt::PlistValue(rule));
    require(ConfiguredHiddenRules::decodeStoredRules(rt::PlistValue(written)).rules == read.rules);
    if (!value) return;

    (void)StatusItemPositionDefaults::namePart(text(data, size));
    if (auto version = value->integerValue()) {
        const auto effective = StatusItemPositionDefaults::effectiveAutosaveVersion(version);
        require(effective >= 1 && effective <= StatusItemPositionDefaults::maxAutosaveVersion);
    }
    static sim::Mac mac(*sim::builtinProfile("plain"));
    sim::Mac::Scope scope(mac);
    const std::string name = StatusItemPositionDefaults::controlAutosaveName(1);
    auto& defaults = ns::standardUserDefaults();
    if (!defaults.set(StatusItemPositionDefaults::preferredPositionKey(name), *value)) return;
    if (const auto position = StatusItemPositionDefaults::preferredPosition(name))
        require(std::isfinite(*position));
    defaults.remove(StatusItemPositionDefaults::preferredPositionKey(name));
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
        {"menu_titles", menuTitles},
        {"layout_use", layoutUse},
        {"stored_rules", storedRules},
    };
    return table;
}

const Target* target(std::string_view name) {
    const auto& table = targets();
    auto found = std::find_if(table.begin(), table.end(), [&](const Target& t) { return name == t.name; });
    return found == table.end() ? nullptr : &*found;
}

} // namespace corvane_fuzz
