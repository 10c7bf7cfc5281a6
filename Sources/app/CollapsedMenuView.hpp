#pragma once

#include "Platform/runtime/Published.hpp"
#include "Platform/runtime/WeakOwner.hpp"
#include "Platform/ui/view/View.hpp"
#include "Sources/items/MenuBarItem.hpp"
#include "Sources/items/MenuBarRuntimeMode.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class MenuBarManager;
class AccessibilityPermission;
class ToggleShortcutSettingsView;

// The content of the configuration popover: the state of hiding, the permission and error cards,
// the attention cards, the Shown and Hidden lists, the apply bar, the toggle shortcut and update
// rows, and the footer. It holds no state of its own beyond the list a drag currently hovers and
// the shortcut row's recording; everything else is read from the manager on each rebuild.
class CollapsedMenuView {
  public:
    static constexpr double width = 390;
    static constexpr double height = 560;

    // `showPinnedActions` opens the pins window (the footer's pin button).
    CollapsedMenuView(rt::WeakOwner<MenuBarManager> manager, AccessibilityPermission& permission,
                      std::function<void()> showPinnedActions);
    ~CollapsedMenuView();

    // The toggle shortcut's settings row, made once for the manager's controller so that a recording
    // in progress outlives the rebuilds around it; null when the manager has no toggle shortcut.
    // Whoever hosts the body observes it as well as the controller.
    ToggleShortcutSettingsView* toggleShortcutSettings() const { return shortcutSettings_.get(); }

    // The tree for the manager's current state (empty once the manager is gone).
    ui::view::View body() const;

    // Which list a drag hovers: none, false for Shown, true for Hidden.
    rt::Published<std::optional<bool>> targetedSection{std::nullopt};

    // ---- Texts and rules the body is built from ---------------------------------------------------
    // "2 items will move • 1 overflow item will show only with all items"; empty in the native mode.
    static std::string placementSummary(MenuBarRuntimeMode mode, std::size_t pendingMoves,
                                        std::size_t trayOverflow);
    // "1 menu item", "12 menu items".
    static std::string itemCountText(std::size_t count);
    // The header chip: "Tray", "Hidden" or "Revealed".
    static std::string stateWord(bool isTrayVisible, bool isCollapsed);
    static bool isApplyEnabled(bool isTrusted, bool isApplying,
                               const std::vector<MenuBarItem>& detectedItems);
    // The second-line badge of a row: "Fixed by macOS", "Pending", "Overflow" or nothing.
    static std::optional<std::string> rowBadge(const MenuBarItem& item, MenuBarRuntimeMode mode,
                                               bool configuredHidden);
    // "Move to Hidden" for a row of Shown, "Move to Shown" for a row of Hidden.
    static std::string moveTitle(bool rowIsHidden);

    // The drop rules of a list: targeting marks it, leaving unmarks it only if it is still marked.
    void setTargeted(bool listIsHidden, bool targeted);

  private:
    ui::view::View header(const MenuBarManager& manager) const;
    ui::view::View accessibilityPermissionCard(const MenuBarManager& manager) const;
    ui::view::View errorCard(const std::string& message) const;
    ui::view::View attentionCards(const MenuBarManager& manager) const;
    ui::view::View configurationContent(const MenuBarManager& manager) const;
    ui::view::View applyBar(const MenuBarManager& manager) const;
    ui::view::View emptyState() const;
    ui::view::View footer(const MenuBarManager& manager) const;
    ui::view::View shortcutRow() const;
    ui::view::View updateRow(const MenuBarManager& manager) const;

    // The Shown and Hidden lists.
    ui::view::View itemList(const MenuBarManager& manager, bool hidden) const;
    ui::view::View itemSection(const MenuBarManager& manager, const std::string& title,
                               const std::vector<MenuBarItem>& items, bool hidden) const;
    ui::view::View itemRow(const MenuBarManager& manager, const MenuBarItem& item, bool hidden) const;
    ui::view::View itemRowContent(const MenuBarManager& manager, const MenuBarItem& item) const;
    static ui::view::View itemIcon(const MenuBarItem& item);
    static ui::view::View dragPreview(const MenuBarItem& item);
    // The energy badge of the row's item, when the process that owns it is flagged.
    ui::view::View hungryRowBadge(const MenuBarManager& manager, const MenuBarItemSnapshot& item) const;

    // The row's move action: to the other list, stored at once.
    void move(const MenuBarItem& item, bool rowIsHidden) const;
    void refresh() const;

    rt::WeakOwner<MenuBarManager> manager_;
    AccessibilityPermission& permission_;
    std::function<void()> showPinnedActions_;
    std::unique_ptr<ToggleShortcutSettingsView> shortcutSettings_;
};
