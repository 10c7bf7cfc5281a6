/*
 * Picks the scanned items that the notch traps, orders them into tray entries, and derives the
 * text and image a cell shows. notchEntries builds entries with no energy detail;
 * withEnergyDetails then looks each one up by the process and bundle in the snapshot it carries,
 * so it has to run on finished entries. Titles are computed on demand from the raw names, and
 * nothing here keeps state between calls.
 */
#include "Sources/tray/MenuBarTrayContents.hpp"

#include "Sources/app/ItemIconImage.hpp"
#include "Sources/hiding/NotchRescue.hpp"
#include "Sources/items/LocalizedText.hpp"

#include <algorithm>
#include <set>

namespace MenuBarTrayContents {
namespace {

// A space, U+00B7 MIDDLE DOT, a space: what separates a title from its details.
constexpr std::string_view detailSeparator = " \u00B7 ";

// Cuts at the first separator and then trims, so "Disk · 40 GB" gives "Disk". A text that starts
// with the separator gives an empty string, which sends displayTitle on to its next choice.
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

    // Pointers into `items`, which stays unchanged during the call; the entries below copy what
    // they need.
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
        // Runs after sorting, so of two placed items whose identifiers differ only in case the
        // leftmost stays. The trapped lookup above compares the exact spelling.
        if (!seen.insert(LocalizedText::lowercased(item->id())).second) continue;
        const auto& s = item->snapshot;
        entries.push_back({s.id, s.name, s.applicationName, s, item->icon, std::nullopt});
    }
    return entries;
}

std::string displayTitle(std::string_view name, std::string_view applicationName) {
    if (auto title = cleaned(name); !title.empty()) return title;
    if (auto title = cleaned(applicationName); !title.empty()) return title;
    return "Menu bar item";
}

std::vector<MenuBarTrayEntry> withEnergyDetails(std::vector<MenuBarTrayEntry> entries,
                                                const HungryAppsSource& monitor) {
    // An entry the monitor does not flag keeps the detail it came with.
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
    // A missing icon counts as a template, so the dashed symbol is painted white too; an icon that
    // is no template gets no fill.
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
