#pragma once

#include "Platform/runtime/Clock.hpp"
#include "Platform/sim/Mac.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace sim {

// How other applications' menus misbehave when something acts on them through Accessibility, and
// the state of the menus that applications fill late or show from their menu bar. One per Mac
// (`mac.service<MenuKnobs>()`); every knob is off by default.
struct MenuKnobs {
    // Pressing an entry of the item's menu keeps its application busy for this long: the press and
    // every other message to the application wait for it, up to their messaging time-out, and
    // answer "cannot complete" (-25204) when that runs out first. The entry's action still runs.
    std::map<ItemID, rt::Duration> busyAfterPress;
    // Until when each application is busy (uptime).
    std::map<Pid, rt::Duration> busyUntil;
    // Entries (item, exact title) whose press answers -25200 and runs nothing.
    std::set<std::pair<ItemID, std::string>> failingEntries;
    // Menus deaf to "AXCancel" (Escape still closes them).
    std::set<ItemID> stubbornMenus;
    // Items that ignore "AXPress" and "AXShowMenu" (a click still opens them).
    std::set<ItemID> pressIgnored;
    // How an open menu shows: both ways, only as the item's "AXMenu" child, or only through
    // "AXShownMenuUIElement".
    enum class Shape { both, childOnly, shownOnly };
    std::map<ItemID, Shape> shapes;
    // An application asked to come forward does so after this long.
    rt::Duration activationDelay{0};

    // Lazy submenus filled so far: (process, item or 0 for the menu bar, path of their entry).
    std::set<std::tuple<Pid, ItemID, std::vector<int>>> filled;
    // The open menu of an application's menu bar: its top-level index and window.
    struct OpenMenuBarMenu {
        int top = 0;
        WindowNumber window = 0;
    };
    std::map<Pid, OpenMenuBarMenu> openMenuBarMenus;

    bool isBusy(Pid pid, rt::Duration now) const {
        auto it = busyUntil.find(pid);
        return it != busyUntil.end() && it->second > now;
    }
    Shape shape(ItemID id) const {
        auto it = shapes.find(id);
        return it == shapes.end() ? Shape::both : it->second;
    }
    void fill(Pid pid, ItemID item, std::vector<int> path) { filled.insert({pid, item, std::move(path)}); }
    bool isFilled(Pid pid, ItemID item, const std::vector<int>& path) const {
        return filled.count({pid, item, path}) > 0;
    }
};

// Opens the menu of an application's menu bar title (a pop-up menu window of the application) and
// shows what the application fills late; closes any other of its menus first.
void openMenuBarMenu(Mac& mac, Pid pid, int top);
// Closes the open menu of the application's menu bar; false when none was open.
bool closeMenuBarMenu(Mac& mac, Pid pid);
// Where an application's menu bar shows its title `top` while it is frontmost (top-left
// coordinates), and the row of an entry of that title's menu.
Rect menuBarTitleFrame(const Mac& mac, int top);
Rect menuBarRowFrame(const Mac& mac, int top, int row);
// The title frames of the frontmost application's menu bar, left to right, in top-left
// coordinates; empty while the frontmost application has no menu bar.
std::vector<std::pair<std::string, Rect>> menuBarTitles(const Mac& mac);
// The index of the frontmost application's menu bar title at a point, if any.
std::optional<int> menuBarTitleAt(const Mac& mac, Point point);

} // namespace sim
