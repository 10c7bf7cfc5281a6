// The Shown and Hidden lists of the configuration popover: sections, rows, dragging between them
// and the rows' move action.
#include "Sources/app/CollapsedMenuView.hpp"

#include "Sources/app/ConfigureAttentionCards.hpp"
#include "Sources/hiding/MenuBarManager.hpp"

#include <algorithm>
#include <cctype>

using namespace ui::view;
using ui::Color;
using ui::Font;
using ui::FontWeight;

namespace {

// Works on its own copy, one byte at a time, so "Hidden" becomes "HIDDEN" and the title the caller
// passed in keeps its case.
std::string upperCased(std::string text) {
    // The lambda takes an unsigned char because std::toupper is undefined for negative values,
    // which a plain char can hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

// Compares where the user wants the item with the zone it is in now. The order of the checks
// matters: an item that cannot move gets its badge in every mode, and the two mismatch badges
// exist in divider mode alone. An item configured hidden but still in the visible zone gives
// "Pending"; one configured shown but sitting in the hidden zone gives "Overflow"; when both agree
// there is no badge.
std::optional<std::string> CollapsedMenuView::rowBadge(const MenuBarItem& item, MenuBarRuntimeMode mode,
                                                       bool configuredHidden) {
    if (!item.snapshot.isMovable) return std::string("Fixed by macOS");
    if (mode != MenuBarRuntimeMode::divider) return std::nullopt;
    if (configuredHidden && item.snapshot.zone == MenuBarZone::visible) return std::string("Pending");
    if (!configuredHidden && item.snapshot.zone == MenuBarZone::hidden) return std::string("Overflow");
    return std::nullopt;
}

std::string CollapsedMenuView::moveTitle(bool rowIsHidden) {
    return rowIsHidden ? "Move to Shown" : "Move to Hidden";
}

// Both lists share the single targetedSection, and a drag crossing from one to the other may
// report the entry before the exit. After Hidden is entered the value is true; a late exit from
// Shown compares true with false and leaves the new mark alone.
void CollapsedMenuView::setTargeted(bool listIsHidden, bool targeted) {
    if (targeted) {
        targetedSection = listIsHidden;
    } else if (targetedSection.get() == std::optional<bool>(listIsHidden)) {
        targetedSection = std::nullopt;
    }
}

// Serves the context menu and the accessibility action of a row. The target is the opposite of the
// row's list: a row of Shown has rowIsHidden false, so the item is assigned with true. The guards
// repeat those of itemRow because the closure may run long after the row was built.
void CollapsedMenuView::move(const MenuBarItem& item, bool rowIsHidden) const {
    MenuBarManager* manager = manager_.get();
    if (!manager || !item.snapshot.isMovable) return;
    // A menu opened before an apply began can still be chosen during it; the set must not change
    // under a running apply, just as a drop is refused then.
    if (manager->isApplyingConfiguration.get()) return;
    // The assignment comes first, so that the two calls after it, which note the edit and store
    // the hidden set, follow the new state. Clearing errorMessage last removes an error card left
    // from an earlier action.
    manager->assignItem(item, !rowIsHidden);
    manager->noteConfigureEdit({item}, !rowIsHidden);
    manager->persistHiddenItemIdentifiers();
    manager->errorMessage = std::nullopt;
}

// One list with its header, rows and drop area. A drop hands the dragged identifiers to setItems
// on the manager, with this list's side as the target, and setItems' result is the answer to the
// drop.
View CollapsedMenuView::itemList(const MenuBarManager& manager, bool hidden) const {
    const auto items = hidden ? manager.hiddenItems() : manager.visibleItems();
    // Compared as an optional, because an empty value means that no list is hovered, while false
    // means Shown. A test for truth alone would mix up those two.
    const bool targeted = targetedSection.get() == std::optional<bool>(hidden);
    // Building the tree is const, but the hover callback has to write targetedSection. The cast is
    // valid only while the view object itself was not created const, and the raw pointer requires
    // the view to outlive the tree made from it.
    auto* self = const_cast<CollapsedMenuView*>(this);
    View list = VStack(HorizontalAlignment::leading, 0,
                       {itemSection(manager, hidden ? "Hidden" : "Shown", items, hidden)})
                    .background(Fill{targeted ? Color::accent().withOpacity(0.1) : Color::clear()});
    if (targeted)
        list = list.overlay(
            ColorView(Color::clear())
                .overlay(RoundedRectangle(6, true), Stroke{Color::accent().withOpacity(0.6), 1.5, true})
                .padding(1));
    return list.contentShape(Rectangle())
        .dropDestination(
            manager_.bind([hidden](MenuBarManager& m, const std::vector<std::string>& identifiers, Point) {
                return m.setItems(identifiers, hidden);
            }),
            [self, hidden](bool isTargeted) { self->setTargeted(hidden, isTargeted); })
        .accessibilityIdentifier(hidden ? "list.hidden" : "list.shown");
}

// The header is added even for an empty list, with a count of 0, and the hint then takes the place
// of the rows. Its minimum height of 44 keeps an empty list large enough to drop on.
View CollapsedMenuView::itemSection(const MenuBarManager& manager, const std::string& title,
                                    const std::vector<MenuBarItem>& items, bool hidden) const {
    std::vector<View> children;
    children.push_back(HStack({
                                  Text(upperCased(title))
                                      .font(Font::system(9, FontWeight::semibold))
                                      .foregroundStyle(Color::secondary()),
                                  Spacer(),
                                  Text(std::to_string(items.size()))
                                      .font(Font::system(9, FontWeight::medium))
                                      .foregroundStyle(Color::tertiary()),
                              })
                           .padding(Edge::horizontal, 16)
                           .padding(Edge::vertical, 6)
                           .background(Fill{ui::Material::regular})
                           .accessibilityElement(AccessibilityChildren::combine)
                           .accessibilityAddTraits(Trait::header));
    if (items.empty()) {
        children.push_back(
            Text(hidden ? "Drag items here to hide them." : "Drag items here to keep them shown.")
                .font(Font::system(11))
                .foregroundStyle(Color::tertiary())
                .frame({.maxWidth = infinity, .minHeight = 44, .alignment = Alignment::leading()})
                .padding(Edge::horizontal, 16));
    } else {
        for (const auto& item : items) {
            // The row takes its identity from the snapshot's id and not from its position, so it
            // can be recognised after items before it have moved away.
            children.push_back(itemRow(manager, item, hidden).id(item.snapshot.id));
            // A divider follows each row whose id differs from the last one's, so three items with
            // distinct ids get two dividers. The inset of 46 lines it up with the text: 16 of row
            // padding, 20 of icon and 10 of spacing.
            if (item.snapshot.id != items.back().snapshot.id)
                children.push_back(Divider().padding(Edge::leading, 46));
        }
    }
    return Group(children);
}

View CollapsedMenuView::itemRow(const MenuBarManager& manager, const MenuBarItem& item, bool hidden) const {
    View row = HStack(VerticalAlignment::center, 10, {itemRowContent(manager, item)})
                   .padding(Edge::horizontal, 16)
                   .padding(Edge::vertical, 7)
                   .contentShape(Rectangle())
                   .accessibilityElement(AccessibilityChildren::combine);
    // A fixed item, or any item during an apply, gets a plain row without drag, menu or
    // accessibility action. The row must be rebuilt after the apply to get them back.
    if (!item.snapshot.isMovable || manager.isApplyingConfiguration.get()) return row;
    const std::string title = moveTitle(hidden);
    auto* self = this;
    // Captures the item by value: the vector it comes from is local to itemList and is gone by the
    // time the user chooses the action.
    auto moveAction = [self, item, hidden] { self->move(item, hidden); };
    // The drag carries the snapshot's id, the same string the lists' drop handler passes to
    // setItems.
    return row.draggable(item.snapshot.id, dragPreview(item))
        .contextMenu({Button(title, moveAction)})
        .accessibilityHint("Drag to the other section, or use the " + title + " action.")
        .accessibilityAction(title, moveAction);
}

View CollapsedMenuView::itemRowContent(const MenuBarManager& manager, const MenuBarItem& item) const {
    const auto& s = item.snapshot;
    std::vector<View> secondLine;
    // The application's name is left out when it equals the item's name, so the row does not show
    // it twice.
    if (s.applicationName != s.name) secondLine.push_back(Text(s.applicationName));
    // The colours are chosen by comparing the badge's text, so a change of wording in rowBadge has
    // to be made here too. "Fixed by macOS" matches neither and keeps the line's secondary colour.
    if (auto badge = rowBadge(item, manager.runtimeMode(), manager.isConfiguredHidden(item))) {
        View text = Text(*badge);
        if (*badge == "Pending") text = text.foregroundStyle(Color::orange());
        if (*badge == "Overflow") text = text.foregroundStyle(Color::blue());
        secondLine.push_back(text);
    }
    View trailing = s.isMovable ? SymbolImage("line.3.horizontal")
                                      .font(Font::system(11, FontWeight::medium))
                                      .foregroundStyle(Color::tertiary())
                                      .accessibilityHidden(true)
                                : Text("Fixed")
                                      .font(Font::system(10, FontWeight::medium))
                                      .foregroundStyle(Color::tertiary())
                                      .padding(Edge::horizontal, 8)
                                      .padding(Edge::vertical, 4)
                                      .background(Capsule(true), Fill{Color::secondary().withOpacity(0.08)});
    return Group({
        itemIcon(item),
        VStack(HorizontalAlignment::leading, 1,
               {
                   Text(s.name).font(Font::system(12.5, FontWeight::medium)).lineLimit(1),
                   HStack(VerticalAlignment::center, 4, secondLine)
                       .font(Font::system(9.5))
                       .foregroundStyle(Color::secondary())
                       .lineLimit(1),
               }),
        Spacer(),
        hungryRowBadge(manager, s),
        trailing,
    });
}

// Falls back in steps: the application's icon, then a symbol, then a generic symbol for an item
// with no icon or one of another kind. The result is framed to 20 by 20 in each case, which the
// divider inset in itemSection counts on.
View CollapsedMenuView::itemIcon(const MenuBarItem& item) {
    View image;
    if (item.icon && item.icon->kind == ns::Image::Kind::applicationIcon) {
        image = AppIcon(item.icon->name).resizable().aspectRatio(ContentMode::fit);
    } else if (item.icon && item.icon->kind == ns::Image::Kind::symbol) {
        image = SymbolImage(item.icon->name).resizable().aspectRatio(ContentMode::fit);
    } else {
        image = SymbolImage("app").foregroundStyle(Color::secondary());
    }
    return image.frame(20, 20);
}

View CollapsedMenuView::dragPreview(const MenuBarItem& item) {
    return HStack(VerticalAlignment::center, 6,
                  {itemIcon(item),
                   Text(item.snapshot.name).font(Font::system(12, FontWeight::medium)).lineLimit(1)})
        .padding(Edge::horizontal, 10)
        .padding(Edge::vertical, 5)
        .background(Capsule(true), Fill{ui::Material::regular});
}

// Finds the flag by process and bundle identifier together. Without an energy source the row
// simply has no badge; with one, the badge decides for itself whether to draw.
View CollapsedMenuView::hungryRowBadge(const MenuBarManager& manager, const MenuBarItemSnapshot& item) const {
    if (auto* monitor = manager.attentionSources().hungryApps)
        return HungryRowBadge{*monitor, item.processIdentifier, item.bundleIdentifier}.body();
    return EmptyView();
}
