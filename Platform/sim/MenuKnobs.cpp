// The menus of applications' own menu bars, and what the menu knobs need beyond the Accessibility
// backend.

#include "Platform/sim/MenuKnobs.hpp"

#include <functional>

namespace sim {

namespace {

constexpr double firstTitleX = 40, titleWidth = 70, menuWidth = 240, rowHeight = 22;

const std::vector<MenuItemSpec>* frontMenuBar(const Mac& mac, Pid& pid) {
    pid = mac.activePid();
    const Process* process = mac.process(pid);
    if (!process || !process->running || process->spec.mainMenu.empty()) return nullptr;
    return &process->spec.mainMenu;
}

} // namespace

Rect menuBarTitleFrame(const Mac& mac, int top) {
    return Rect(firstTitleX + titleWidth * top, 0, titleWidth, mac.menuBarThickness());
}

Rect menuBarRowFrame(const Mac& mac, int top, int row, std::size_t depth) {
    return Rect(firstTitleX + titleWidth * top + menuWidth * double(depth),
                mac.menuBarThickness() + 5 + rowHeight * row, menuWidth, rowHeight);
}

const MenuItemSpec* entryAt(const std::vector<MenuItemSpec>& root, const std::vector<int>& path,
                            std::size_t from) {
    const std::vector<MenuItemSpec>* level = &root;
    const MenuItemSpec* entry = nullptr;
    for (std::size_t i = from; i < path.size(); ++i) {
        if (path[i] < 0 || std::size_t(path[i]) >= level->size()) return nullptr;
        entry = &(*level)[std::size_t(path[i])];
        level = &entry->submenu;
    }
    return entry;
}

const std::vector<MenuItemSpec>* menuAt(const std::vector<MenuItemSpec>& root, const std::vector<int>& path,
                                        std::size_t from) {
    if (path.size() <= from) return &root;
    const MenuItemSpec* entry = entryAt(root, path, from);
    return entry && !entry->submenu.empty() ? &entry->submenu : nullptr;
}

std::vector<std::string> titlesAlong(const std::vector<MenuItemSpec>& root, const std::vector<int>& path,
                                     std::size_t from) {
    std::vector<std::string> titles;
    const std::vector<MenuItemSpec>* level = &root;
    for (std::size_t i = from; i < path.size() && level; ++i) {
        const MenuItemSpec& e = (*level)[std::size_t(path[i])];
        titles.push_back(e.title);
        level = &e.submenu;
    }
    return titles;
}

Rect statusMenuFrame(const Mac& mac, const StatusItem& item, const std::vector<int>& path) {
    const Rect anchor = mac.itemAccessibilityFrame(item.id).value_or(Rect(0, 0, 0, mac.menuBarThickness()));
    const auto* entries = menuAt(item.spec.menu, path);
    const double rows = entries ? double(entries->size()) : 0;
    return Rect(anchor.minX() + menuWidth * double(path.size()), anchor.maxY(), menuWidth,
                rowHeight * rows + 10);
}

namespace {

// Looks through the levels of one open menu, the deepest open submenu first, down to the menu at
// `topDepth` (0: a status item's menu; 1: a menu bar title's menu).
std::optional<OpenMenuHit> hitInMenus(const std::vector<MenuItemSpec>& root, std::vector<int> openPath,
                                      std::size_t topDepth,
                                      const std::function<Rect(const std::vector<int>&)>& frameOf,
                                      Point point) {
    // Every level from the deepest open submenu back to the top menu.
    while (true) {
        const auto* entries = menuAt(root, openPath);
        if (entries) {
            const Rect menu = frameOf(openPath);
            if (menu.contains(point)) {
                OpenMenuHit hit;
                hit.path = openPath;
                hit.frame = menu;
                const double offset = point.y - menu.minY() - 5;
                const int row = offset < 0 ? -1 : int(offset / rowHeight);
                if (row >= 0 && std::size_t(row) < entries->size()) {
                    hit.path.push_back(row);
                    hit.isRow = true;
                    hit.frame = Rect(menu.minX(), menu.minY() + 5 + rowHeight * row, menuWidth, rowHeight);
                }
                return hit;
            }
        }
        if (openPath.size() <= topDepth) return std::nullopt;
        openPath.pop_back();
    }
}

} // namespace

std::optional<OpenMenuHit> openMenuAt(const Mac& mac, Point point) {
    const MenuKnobs* knobs = const_cast<Mac&>(mac).existingService<MenuKnobs>();
    auto submenu = [&](Pid pid, ItemID item) {
        if (!knobs) return std::vector<int>();
        auto it = knobs->openSubmenus.find({pid, item});
        return it == knobs->openSubmenus.end() ? std::vector<int>() : it->second;
    };
    for (ItemID id : mac.menuBarOrder()) {
        const StatusItem* item = mac.statusItem(id);
        if (!item || !item->menuOpen) continue;
        auto hit = hitInMenus(
            item->spec.menu, submenu(item->owner, id), 0,
            [&](const std::vector<int>& path) { return statusMenuFrame(mac, *item, path); }, point);
        if (hit) {
            hit->pid = item->owner;
            hit->item = id;
            return hit;
        }
    }
    if (!knobs) return std::nullopt;
    for (const auto& [pid, open] : knobs->openMenuBarMenus) {
        const Process* process = mac.process(pid);
        if (!process || !process->running) continue;
        std::vector<int> path = submenu(pid, 0);
        if (path.empty() || path.front() != open.top) path = {open.top};
        const int top = open.top;
        auto hit = hitInMenus(
            process->spec.mainMenu, path, 1,
            [&](const std::vector<int>& at) {
                const auto* entries = menuAt(process->spec.mainMenu, at);
                const double rows = entries ? double(entries->size()) : 0;
                return Rect(firstTitleX + titleWidth * top + menuWidth * double(at.size() - 1),
                            mac.menuBarThickness(), menuWidth, rowHeight * rows + 10);
            },
            point);
        if (hit) {
            hit->pid = pid;
            return hit;
        }
    }
    return std::nullopt;
}

void openMenuBarMenu(Mac& mac, Pid pid, int top) {
    const Process* process = mac.process(pid);
    if (!process || top < 0 || std::size_t(top) >= process->spec.mainMenu.size()) return;
    auto& knobs = mac.service<MenuKnobs>();
    knobs.fill(pid, 0, {top});
    auto open = knobs.openMenuBarMenus.find(pid);
    if (open != knobs.openMenuBarMenus.end() && open->second.top == top) return;
    closeMenuBarMenu(mac, pid);
    const auto& entries = process->spec.mainMenu[std::size_t(top)].submenu;
    const Rect bounds(firstTitleX + titleWidth * top, mac.menuBarThickness(), menuWidth,
                      rowHeight * double(entries.size()) + 10);
    knobs.openMenuBarMenus[pid] = {top, mac.addWindow(pid, bounds, cg::WindowLevel::popUpMenu, "")};
}

bool closeMenuBarMenu(Mac& mac, Pid pid) {
    auto* knobs = mac.existingService<MenuKnobs>();
    if (!knobs) return false;
    auto open = knobs->openMenuBarMenus.find(pid);
    if (open == knobs->openMenuBarMenus.end()) return false;
    mac.removeWindow(open->second.window);
    knobs->openMenuBarMenus.erase(open);
    knobs->openSubmenus.erase({pid, 0});
    return true;
}

std::vector<std::pair<std::string, Rect>> menuBarTitles(const Mac& mac) {
    Pid pid = 0;
    const auto* menu = frontMenuBar(mac, pid);
    std::vector<std::pair<std::string, Rect>> titles;
    if (!menu) return titles;
    for (std::size_t i = 0; i < menu->size(); ++i)
        titles.emplace_back((*menu)[i].title, menuBarTitleFrame(mac, int(i)));
    return titles;
}

std::optional<int> menuBarTitleAt(const Mac& mac, Point point) {
    const auto titles = menuBarTitles(mac);
    for (std::size_t i = 0; i < titles.size(); ++i)
        if (titles[i].second.contains(point)) return int(i);
    return std::nullopt;
}

} // namespace sim
