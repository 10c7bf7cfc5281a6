#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/api/Workspace.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/items/MenuBarItem.hpp"
#include "Sources/tray/MenuBarTrayLayout.hpp"
#include "Sources/tray/TrayGestures.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// One cell of the tray. Identified by `id`; deliberately without an equality of its own.
struct MenuBarTrayEntry {
    std::string id;
    std::string name;
    std::string applicationName;
    MenuBarItemSnapshot itemSnapshot;
    std::optional<ItemIcon> icon;
    std::optional<std::string> energyDetail;

    // The cleaned name, else the cleaned application name, else "Menu bar item".
    std::string displayTitle() const;
    // The display title, then " · " and the energy detail when there is one.
    std::string hoverTitle() const;
};

// Small state values the manager keeps for the tray.
struct NotchTrayTuck {
    bool isTucked = false;
    bool hasLeftNotch = false;
};
// Which trapped items are new since the last scan; the first update only sets the baseline.
struct NotchRescueTracker {
    std::set<std::string> trappedIdentifiers;
    bool hasBaseline = false;

    std::set<std::string> update(const std::set<std::string>& trapped) {
        std::set<std::string> newly;
        if (hasBaseline)
            for (const auto& id : trapped)
                if (!trappedIdentifiers.contains(id)) newly.insert(id);
        trappedIdentifiers = trapped;
        hasBaseline = true;
        return newly;
    }
    friend bool operator==(const NotchRescueTracker&, const NotchRescueTracker&) = default;
};
struct TrayPressTracker {
    std::int64_t latestPress = 0;
    bool isPressing = false;
};

// The drop-down panel of icons kept out of the menu bar. This build keeps the controller's outer
// shape: it tracks whether it is shown and calls its callbacks, but draws nothing.
class MenuBarTrayController {
  public:
    MenuBarTrayController(std::function<void(const MenuBarTrayEntry&)> onEntrySelected,
                          std::function<void()> onClose, std::function<void()> onDismissRequested);

    std::function<void()> onLayoutChange;
    std::function<void(const HungryApp&)> onQuitHungryApp;
    std::function<void()> onQuitHungryApps;

    bool isPanelVisible() const { return panelVisible_; }
    bool isTucking() const { return false; }
    Rect panelFrame() const { return panelFrame_; }
    bool showsDismissHint = false;

    void close();
    void show(const std::vector<MenuBarTrayEntry>& entries, const std::vector<HungryApp>& hungryApps,
              const Rect& anchor, bool showsDismissHint);
    void positionPanel();
    void updateHostedView();

  private:
    std::function<void(const MenuBarTrayEntry&)> onEntrySelected_;
    std::function<void()> onClose_;
    std::function<void()> onDismissRequested_;
    bool panelVisible_ = false;
    Rect panelFrame_ = Rect::null();
    std::vector<MenuBarTrayEntry> entries_;
};
