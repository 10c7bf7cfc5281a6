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
    // Submenus an application took from an entry of an item's top menu when it rebuilt the menu
    // with that entry acting by itself, by item and entry title: a rebuild back gives them again.
    std::map<std::pair<ItemID, std::string>, std::vector<MenuItemSpec>> setAsideSubmenus;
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
    // The submenu open in a status item's menu, or in an application's menu bar menu (item 0):
    // the path of the entry that opened it.
    std::map<std::pair<Pid, ItemID>, std::vector<int>> openSubmenus;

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

// The entry a path of indices leads to, the entries of the menu it opens (the top menu for an
// empty path) and the titles along it; `from` skips leading indices.
const MenuItemSpec* entryAt(const std::vector<MenuItemSpec>& root, const std::vector<int>& path,
                            std::size_t from = 0);
const std::vector<MenuItemSpec>* menuAt(const std::vector<MenuItemSpec>& root, const std::vector<int>& path,
                                        std::size_t from = 0);
std::vector<std::string> titlesAlong(const std::vector<MenuItemSpec>& root, const std::vector<int>& path,
                                     std::size_t from = 0);

// What lies under a point of an open menu: a status item's menu (item set) or the menu of an
// application's menu bar (item 0, path starting with the title's index), with the open submenus
// in front of their menus. `path` leads to the row; `isRow` is false over the menu's margins.
struct OpenMenuHit {
    Pid pid = 0;
    ItemID item = 0;
    std::vector<int> path;
    bool isRow = false;
    Rect frame; // the row's, or the menu's
};
std::optional<OpenMenuHit> openMenuAt(const Mac& mac, Point point);
// One level of an open menu as the screen shows it: a status item's menu or a menu bar title's
// menu (item 0), or a submenu open in one; `path` leads to the entry that opened it (empty for a
// status item's menu, the title's index for a menu bar menu), `frame` is in top-left coordinates.
struct OpenMenuLevel {
    Pid pid = 0;
    ItemID item = 0;
    std::vector<int> path;
    const std::vector<MenuItemSpec>* entries = nullptr;
    Rect frame;
};
// Every open menu of the Mac's applications: status items' menus in menu bar order, then the menus
// of applications' menu bars; each from its top level to its deepest open submenu, back to front.
std::vector<OpenMenuLevel> openMenuLevels(const Mac& mac);
// Where a status item's menu (or its submenu at `path`) shows, in top-left coordinates.
Rect statusMenuFrame(const Mac& mac, const StatusItem& item, const std::vector<int>& path);

// Opens the menu of an application's menu bar title (a pop-up menu window of the application) and
// shows what the application fills late; closes any other of its menus first.
void openMenuBarMenu(Mac& mac, Pid pid, int top);
// Closes the open menu of the application's menu bar; false when none was open.
bool closeMenuBarMenu(Mac& mac, Pid pid);
// Where an application's menu bar shows its title `top` while it is frontmost (top-left
// coordinates), and the row of an entry of that title's menu.
Rect menuBarTitleFrame(const Mac& mac, int top);
// A row of a submenu `depth` levels below the title's menu stands that many menu widths right.
Rect menuBarRowFrame(const Mac& mac, int top, int row, std::size_t depth = 0);
// The title frames of the frontmost application's menu bar, left to right, in top-left
// coordinates; empty while the frontmost application has no menu bar.
std::vector<std::pair<std::string, Rect>> menuBarTitles(const Mac& mac);
// The index of the frontmost application's menu bar title at a point, if any.
std::optional<int> menuBarTitleAt(const Mac& mac, Point point);

} // namespace sim
