// The configuration popover's content: header, cards, the middle area, the apply bar and the footer.
#include "Sources/app/CollapsedMenuView.hpp"

#include "Platform/api/Workspace.hpp"
#include "Platform/ui/Application.hpp"
#include "Sources/app/AccessibilityPermission.hpp"
#include "Sources/app/AppUpdates.hpp"
#include "Sources/app/ConfigureAttentionCards.hpp"
#include "Sources/app/ToggleShortcut.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/items/VarnholtPolicy.hpp"

using namespace ui::view;
using ui::Color;
using ui::Font;
using ui::FontWeight;
using ui::Material;

namespace {

Fill material(Material m) {
    return Fill{m};
}
Fill color(Color c) {
    return Fill{c};
}

} // namespace

// The parameter is moved from in the initialiser list, so the body has to ask manager_ and not
// manager. If the manager is already gone, or has no toggle shortcut, shortcutSettings_ stays null
// and shortcutRow draws nothing.
CollapsedMenuView::CollapsedMenuView(rt::WeakOwner<MenuBarManager> manager,
                                     AccessibilityPermission& permission,
                                     std::function<void()> showPinnedActions)
    : manager_(std::move(manager)), permission_(permission),
      showPinnedActions_(std::move(showPinnedActions)) {
    // The controller lives as long as the manager, and the manager closes the popover as it goes,
    // so a recording in the row always ends while the controller is there.
    if (MenuBarManager* m = manager_.get(); m && m->toggleShortcut())
        shortcutSettings_ = std::make_unique<ToggleShortcutSettingsView>(*m->toggleShortcut());
}

// Defined here because the header only declares ToggleShortcutSettingsView, and the unique_ptr
// needs the complete type to delete it.
CollapsedMenuView::~CollapsedMenuView() = default;

// ---- Texts and rules ----------------------------------------------------------------------------

std::string CollapsedMenuView::placementSummary(MenuBarRuntimeMode mode, std::size_t n, std::size_t m) {
    if (mode == MenuBarRuntimeMode::nativeVisibility) return "";
    std::vector<std::string> parts;
    // A count of zero adds no part, so n = 1 and m = 0 give just "1 item will move", and two zeros
    // give an empty string, which applyBar takes as nothing to show.
    if (n > 0) parts.push_back(std::to_string(n) + " item" + (n == 1 ? "" : "s") + " will move");
    if (m > 0)
        parts.push_back(std::to_string(m) + " overflow item" + (m == 1 ? "" : "s") +
                        " will show only with all items");
    std::string summary;
    // The bullet goes before each part except the first, so a single part stands without a
    // separator.
    for (std::size_t i = 0; i < parts.size(); ++i)
        summary += (i ? " \u2022 " : "") + parts[i];
    return summary;
}

// Only exactly one is singular; zero reads "0 menu items".
std::string CollapsedMenuView::itemCountText(std::size_t count) {
    return std::to_string(count) + " menu item" + (count == 1 ? "" : "s");
}

// The tray is tested first and wins: with both flags true the word is "Tray", not "Hidden".
std::string CollapsedMenuView::stateWord(bool isTrayVisible, bool isCollapsed) {
    if (isTrayVisible) return "Tray";
    return isCollapsed ? "Hidden" : "Revealed";
}

// Needs permission, no apply already running, and at least one item that can move. An empty list,
// or one made up of fixed items alone, leaves the button disabled.
bool CollapsedMenuView::isApplyEnabled(bool isTrusted, bool isApplying,
                                       const std::vector<MenuBarItem>& items) {
    if (!isTrusted || isApplying) return false;
    for (const auto& item : items)
        if (item.snapshot.isMovable) return true;
    return false;
}

// ---- Body ---------------------------------------------------------------------------------------

View CollapsedMenuView::body() const {
    // The weak owner is resolved once per build, and the builders below get a plain reference for
    // the length of this call. Callbacks that run later must not keep that reference; they go
    // through manager_ again.
    MenuBarManager* manager = manager_.get();
    if (!manager) return EmptyView();
    std::vector<View> children;
    children.push_back(header(*manager));
    children.push_back(Divider());
    // The cards keep their places when absent, so that the views below them keep their identity
    // (a drag in progress over a list must still find it after a drop clears the error).
    const bool trusted = permission_.isTrusted.get();
    children.push_back(If(!trusted, accessibilityPermissionCard(*manager)));
    children.push_back(If(!trusted, Divider()));
    const auto& message = manager->errorMessage.get();
    // A conditional expression and not If, because *message may be read only when there is a
    // message, and a call's arguments are evaluated before the call can decide anything. Both
    // branches still yield one child, which keeps the place.
    children.push_back(message ? errorCard(*message) : EmptyView());
    children.push_back(If(message.has_value(), Divider()));
    children.push_back(attentionCards(*manager));
    children.push_back(configurationContent(*manager));
    children.push_back(Divider());
    children.push_back(shortcutRow());
    children.push_back(Divider());
    children.push_back(updateRow(*manager));
    children.push_back(Divider());
    children.push_back(footer(*manager));
    // The outer size is fixed, so cards appearing above leave less height to the middle area,
    // whose lists scroll, and the popover itself does not grow.
    return VStack(HorizontalAlignment::center, 0, children)
        .frame(width, height)
        .background(color(Color::windowBackground()), true);
}

// While an apply runs, a spinner takes the place of the state word, so the chip shows no state
// that is still changing.
View CollapsedMenuView::header(const MenuBarManager& manager) const {
    View indicator = manager.isApplyingConfiguration.get()
                         ? ProgressView().controlSize(ui::ControlSize::small)
                         : Text(stateWord(manager.isTrayVisible.get(), manager.isCollapsed.get()))
                               .font(Font::system(10, FontWeight::medium))
                               .foregroundStyle(Color::secondary())
                               .padding(Edge::horizontal, 7)
                               .padding(Edge::vertical, 3)
                               .background(Capsule(true), color(Color::secondary().withOpacity(0.1)));
    return HStack(VerticalAlignment::center, 10,
                  {
                      SymbolImage("menubar.rectangle")
                          .font(Font::system(17, FontWeight::medium))
                          .foregroundStyle(Color::secondary()),
                      VStack(HorizontalAlignment::leading, 1,
                             {
                                 Text("Corvane").font(Font::system(14, FontWeight::semibold)),
                                 Text("Choose what stays visible")
                                     .font(Font::system(10))
                                     .foregroundStyle(Color::secondary()),
                             }),
                      Spacer(),
                      indicator,
                  })
        .padding(Edge::horizontal, 16)
        .padding(Edge::vertical, 12)
        .background(material(Material::ultraThin));
}

// Shown by body while permission is missing. The reason given depends on the mode: in native
// visibility the permission only serves to read which apps have icons, in the others it is also
// needed to drag items.
View CollapsedMenuView::accessibilityPermissionCard(const MenuBarManager& manager) const {
    const std::string explanation =
        manager.runtimeMode() == MenuBarRuntimeMode::nativeVisibility
            ? "Corvane uses Accessibility only to read which apps currently have menu bar icons. Hiding and "
              "revealing already work without it."
            : "Corvane uses Accessibility only to discover and Command-drag the menu bar items you "
              "explicitly apply.";
    // Shared look of the two paragraphs. Fixing only the vertical size lets the text wrap to the
    // card's width and still take all the height its lines need.
    auto style = [](View v) {
        return v.font(Font::system(11)).foregroundStyle(Color::secondary()).fixedSize(false, true);
    };
    // The button only opens the settings page and changes nothing here. The card goes away when
    // isTrusted becomes true and body is built again.
    return VStack(HorizontalAlignment::leading, 8,
                  {
                      Label("Accessibility access is required", "hand.raised.fill")
                          .font(Font::system(12, FontWeight::semibold))
                          .foregroundStyle(Color::orange()),
                      style(Text(explanation)),
                      style(Text("Turn on Corvane in the list, or add it with the + button.")),
                      Button("Open Accessibility Settings",
                             [] { ns::openURL(AccessibilityPermission::settingsURL); })
                          .buttonStyle(ButtonStyle::borderedProminent)
                          .controlSize(ui::ControlSize::small),
                  })
        .padding(12)
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .background(color(Color::orange().withOpacity(0.08)));
}

// The message scrolls within at most 110 points, so a long error cannot push the lists out of the
// fixed popover, and the text can be selected for copying.
View CollapsedMenuView::errorCard(const std::string& message) const {
    return HStack(VerticalAlignment::top, 8,
                  {
                      SymbolImage("exclamationmark.triangle.fill").foregroundStyle(Color::orange()),
                      ScrollView(Text(message)
                                     .font(Font::system(10.5))
                                     .foregroundStyle(Color::secondary())
                                     .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
                                     .textSelection(true))
                          .frame({.maxHeight = 110}),
                      Spacer(0),
                  })
        .padding(10)
        .background(color(Color::orange().withOpacity(0.07)));
}

View CollapsedMenuView::attentionCards(const MenuBarManager& manager) const {
    // This is a copy of two pointers, not of the sources. The cards receive references to what
    // they point to, so both sources have to outlive the tree.
    const AttentionSources sources = manager.attentionSources();
    // The cards need both sources as references, so a single missing one leaves out all of them,
    // even when the other has something to show.
    if (!sources.pendingArrivals || !sources.hungryApps) return EmptyView();
    // The decision reaches the manager through its weak owner, so a click on a card does not rely
    // on the reference passed to this method.
    return ConfigureAttentionCards{*sources.pendingArrivals, *sources.hungryApps,
                                   manager_.bind(&MenuBarManager::resolveNewArrival)}
        .body();
}

View CollapsedMenuView::configurationContent(const MenuBarManager& manager) const {
    // Scanning is tested before the items, so a new scan replaces a list that is already filled
    // with the progress view. The other two states are told apart by whether detectedItems is
    // empty.
    if (manager.isScanning.get()) {
        return VStack(HorizontalAlignment::center, 10,
                      {
                          ProgressView(),
                          Text("Reading menu bar items\u2026")
                              .font(Font::system(11))
                              .foregroundStyle(Color::secondary()),
                      })
            .frame({.maxWidth = infinity, .maxHeight = infinity});
    }
    if (!manager.detectedItems.get().empty()) {
        // The text follows the mode because the effect differs: native visibility hides all icons
        // of an app together, while the other modes treat items one by one and may put some in the
        // tray.
        const std::string help =
            manager.runtimeMode() == MenuBarRuntimeMode::nativeVisibility
                ? "Drag items you do not need to see into Hidden. macOS 27 hides all of an app\u2019s icons "
                  "together "
                  "and keeps Clock and Control Center fixed."
                : "Drag items you do not need to see into Hidden. Items macOS puts behind the notch show in "
                  "a tray "
                  "under it while everything is shown; macOS keeps Clock and Control Center fixed.";
        // Both lists share one scroll area, Shown above Hidden. The help text and the apply bar
        // stand outside it, so the button stays in reach however many items there are.
        return VStack(HorizontalAlignment::center, 0,
                      {
                          Text(help)
                              .font(Font::system(11))
                              .foregroundStyle(Color::secondary())
                              .fixedSize(false, true)
                              .padding(Edge::horizontal, 16)
                              .padding(Edge::vertical, 10),
                          Divider(),
                          ScrollView(VStack(HorizontalAlignment::leading, 0,
                                            {itemList(manager, false), itemList(manager, true)}))
                              .frame({.maxHeight = infinity}),
                          Divider(),
                          VStack(HorizontalAlignment::center, 7, {applyBar(manager)})
                              .padding(Edge::horizontal, 16)
                              .padding(Edge::vertical, 10)
                              .background(material(Material::ultraThin)),
                      });
    }
    // Reached when no scan runs and nothing was detected, which covers both a missing permission
    // and a scan that found no items.
    return VStack(HorizontalAlignment::center, 9, {emptyState()})
        .frame({.maxWidth = infinity, .maxHeight = infinity});
}

// The permission alone decides symbol, wording and button. Without it the Refresh button is left
// out, since the permission card further up already offers the next step.
View CollapsedMenuView::emptyState() const {
    const bool trusted = permission_.isTrusted.get();
    std::vector<View> children{
        SymbolImage(trusted ? "menubar.rectangle" : "lock.fill")
            .font(Font::system(30))
            .foregroundStyle(Color::secondary().withOpacity(0.55)),
        Text(trusted ? "No supported menu bar items found" : "Grant access to load menu bar apps")
            .font(Font::system(12, FontWeight::medium))
            .foregroundStyle(Color::secondary()),
    };
    if (trusted)
        children.push_back(Button("Refresh", [this] { refresh(); }).controlSize(ui::ControlSize::small));
    return Group(children);
}

View CollapsedMenuView::applyBar(const MenuBarManager& manager) const {
    const bool applying = manager.isApplyingConfiguration.get();
    std::vector<View> children;
    const auto& progress = manager.applyProgress.get();
    // Progress and placement summary share one line, and progress wins. An apply that has not
    // reported any progress yet falls through to the summary, outside native mode.
    if (applying && !progress.empty()) {
        children.push_back(
            Text(progress).font(Font::system(10)).foregroundStyle(Color::secondary()).lineLimit(1));
    } else if (manager.runtimeMode() != MenuBarRuntimeMode::nativeVisibility) {
        // The policy is computed from the manager on each build, so the counts follow every edit
        // of the lists. Three pending moves and no overflow read "3 items will move".
        const auto policy = manager.collapsePolicy();
        const auto summary = placementSummary(manager.runtimeMode(), policy.pendingMoves().size(),
                                              policy.trayOverflow().size());
        if (!summary.empty())
            children.push_back(Text(summary).font(Font::system(10)).foregroundStyle(Color::secondary()));
    }
    // Reads the permission, the running apply and the detected items afresh, so the button follows
    // each of them on the next build.
    const bool enabled = isApplyEnabled(permission_.isTrusted.get(), applying, manager.detectedItems.get());
    // The title changes to "Applying…" while the button is disabled by the same applying flag, so
    // a second apply cannot be started from here.
    children.push_back(
        Button(Text(applying ? "Applying\u2026" : "Apply & Hide").frame({.maxWidth = infinity}),
               manager_.bind(&MenuBarManager::applyConfigurationAndHide))
            .buttonStyle(ButtonStyle::borderedProminent)
            .controlSize(ui::ControlSize::large)
            .disabled(!enabled)
            .accessibilityIdentifier("apply"));
    return Group(children);
}

// Returns the body of the one object made in the constructor. Creating the settings view here
// would start a new one on each rebuild and drop a recording in progress.
View CollapsedMenuView::shortcutRow() const {
    if (shortcutSettings_) return shortcutSettings_->body();
    return EmptyView();
}

// Unlike the shortcut row, this view is made anew on every build, so nothing that must survive a
// rebuild can be kept in it. Without an updates object the row is empty.
View CollapsedMenuView::updateRow(const MenuBarManager& manager) const {
    if (AppUpdates* updates = manager.updates()) return UpdateSettingsView(*updates);
    return EmptyView();
}

View CollapsedMenuView::footer(const MenuBarManager& manager) const {
    // A refresh is blocked during a scan and also during an apply, which works on the detected
    // items that a new scan would replace.
    const bool refreshDisabled = manager.isScanning.get() || manager.isApplyingConfiguration.get();
    // The count in the middle is the size of detectedItems without any filter, so fixed items are
    // counted along with those that can move.
    return HStack({
                      Button(Label("Refresh", "arrow.clockwise").labelStyleIconOnly(), [this] { refresh(); })
                          .buttonStyle(ButtonStyle::plain)
                          .foregroundStyle(Color::secondary())
                          .help("Refresh menu bar items")
                          .disabled(refreshDisabled)
                          .accessibilityIdentifier("footer.refresh"),
                      Button(Label("Pinned", "pin").labelStyleIconOnly(), manager_.bind([this] {
                          // Bound to the manager although the lambda does not use it, which ties
                          // the click to the manager's lifetime. The test is needed because
                          // calling an empty std::function throws.
                          if (showPinnedActions_) showPinnedActions_();
                      }))
                          .buttonStyle(ButtonStyle::plain)
                          .foregroundStyle(Color::secondary())
                          .padding(Edge::leading, 6)
                          .help("Pinned menu items"),
                      Spacer(),
                      Text(itemCountText(manager.detectedItems.get().size()))
                          .font(Font::system(10))
                          .foregroundStyle(Color::secondary()),
                      Spacer(),
                      Button(Label("Quit", "power").labelStyleIconOnly(),
                             [] {
                                 // The current application is looked up at the click and may be
                                 // null, in which case the button does nothing.
                                 if (auto* app = ui::Application::current()) app->terminate();
                             })
                          .buttonStyle(ButtonStyle::plain)
                          .foregroundStyle(Color::secondary())
                          .help("Quit Corvane"),
                  })
        .padding(Edge::horizontal, 16)
        .padding(Edge::vertical, 9)
        .background(material(Material::ultraThin));
}

// Shared by the footer's button and the empty state. It binds the scan to the weak owner and calls
// the result at once, so it needs no null check of its own.
void CollapsedMenuView::refresh() const {
    // The manager's own refresh task holds it weakly and does nothing once it is gone.
    manager_.bind (&MenuBarManager::scanMenuBarItems)();
}
