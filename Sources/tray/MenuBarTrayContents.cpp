#include "Sources/tray/MenuBarTrayContents.hpp"

#include "Sources/app/ItemIconImage.hpp"
#include "Sources/hiding/NotchRescue.hpp"
#include "Sources/items/LocalizedText.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>

namespace MenuBarTrayContents {
namespace {

// A space, U+00B7 MIDDLE DOT, a space: what separates a title from its details.
constexpr std::string_view detailSeparator = " \u00B7 ";

std::string cleaned(std::string_view text) {
    const auto cut = text.find(detailSeparator);
    return LocalizedText::trimmed(cut == std::string_view::npos ? text : text.substr(0, cut));
}

bool isPlaced(const Rect& frame) {
    return !frame.isNull() && frame.width() > 0 && frame.height() > 0;
}

} // namespace

std::vector<MenuBarTrayEntry> notchEntries(const std::vector<MenuBarItem>& items,
                                           const std::vector<MenuBarScreenGeometry>& screens) {
    std::vector<MenuBarItemSnapshot> snapshots;
    snapshots.reserve(items.size());
    for (const auto& item : items)
        snapshots.push_back(item.snapshot);
    std::set<std::string> trapped;
    for (const auto& t : NotchRescuePolicy::trappedItems(snapshots, screens))
        trapped.insert(t.id);

    std::vector<const MenuBarItem*> placed, unplaced;
    for (const auto& item : items) {
        if (!trapped.contains(item.id())) continue;
        (isPlaced(item.snapshot.frame) ? placed : unplaced).push_back(&item);
    }
    std::stable_sort(placed.begin(), placed.end(), [](const MenuBarItem* a, const MenuBarItem* b) {
        return a->snapshot.frame.minX() < b->snapshot.frame.minX();
    });
    placed.insert(placed.end(), unplaced.begin(), unplaced.end());

    std::set<std::string> seen;
    std::vector<MenuBarTrayEntry> entries;
    for (const MenuBarItem* item : placed) {
        if (!seen.insert(LocalizedText::lowercased(item->id())).second) continue;
        const auto& s = item->snapshot;
        entries.push_back({s.id, s.name, s.applicationName, s, item->icon, std::nullopt});
    }
    return entries;
}

std::vector<MenuBarTrayEntry> keepingPlaces(const std::vector<MenuBarTrayEntry>& shown,
                                            std::vector<MenuBarTrayEntry> fresh) {
    std::map<std::string, std::size_t> place;
    for (std::size_t i = 0; i < shown.size(); ++i)
        place.try_emplace(shown[i].id, i);
    // Each kept cell at its place (the fresh entry, with its latest snapshot); each new cell after
    // the kept cell the fresh list has before it, or first when none is.
    std::vector<std::optional<MenuBarTrayEntry>> kept(shown.size());
    std::vector<std::vector<MenuBarTrayEntry>> after(shown.size() + 1);
    std::size_t anchor = 0; // 0: before every kept cell; k + 1: after the kept cell at place k
    for (auto& entry : fresh) {
        const auto found = place.find(entry.id);
        if (found != place.end() && !kept[found->second]) {
            anchor = found->second + 1;
            kept[found->second] = std::move(entry);
        } else {
            after[anchor].push_back(std::move(entry));
        }
    }
    std::vector<MenuBarTrayEntry> cells = std::move(after[0]);
    for (std::size_t k = 0; k < shown.size(); ++k) {
        if (kept[k]) cells.push_back(std::move(*kept[k]));
        std::move(after[k + 1].begin(), after[k + 1].end(), std::back_inserter(cells));
    }
    return cells;
}

std::string displayTitle(std::string_view name, std::string_view applicationName) {
    if (auto title = cleaned(name); !title.empty()) return title;
    if (auto title = cleaned(applicationName); !title.empty()) return title;
    return "Menu bar item";
}

std::vector<MenuBarTrayEntry> withEnergyDetails(std::vector<MenuBarTrayEntry> entries,
                                                const HungryAppsSource& monitor) {
    for (auto& entry : entries)
        if (auto app =
                monitor.hungryApp(entry.itemSnapshot.processIdentifier, entry.itemSnapshot.bundleIdentifier))
            entry.energyDetail = energyDetail(app->rate);
    return entries;
}

} // namespace MenuBarTrayContents

std::string MenuBarTrayEntry::displayTitle() const {
    return MenuBarTrayContents::displayTitle(name, applicationName);
}

std::string MenuBarTrayEntry::hoverTitle() const {
    if (!energyDetail) return displayTitle();
    return displayTitle() + " \u00B7 " + *energyDetail;
}

namespace MenuBarTrayIcon {
ui::ImagePtr fullColor(const std::optional<ItemIcon>& icon, double size) {
    ui::ImagePtr source = icon ? itemIconImage(*icon) : ui::Image::systemSymbol("app.dashed");
    const bool isTemplate = icon ? icon->isTemplate : true;
    std::vector<ui::Image::Layer> layers;
    // Without a source (an unknown image, or no dashed symbol on this system) nothing is drawn.
    if (source) {
        std::optional<ui::Color> fill;
        if (isTemplate) fill = ui::Color::white();
        layers.push_back({source, Rect(0, 0, size, size), fill});
    }
    auto image = ui::Image::drawn(Size{size, size}, std::move(layers));
    image->setTemplate(false);
    image->setAccessibilityDescription(icon ? icon->accessibilityDescription : "");
    return image;
}

} // namespace MenuBarTrayIcon
