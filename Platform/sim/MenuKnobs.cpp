// The menus of applications' own menu bars, and what the menu knobs need beyond the Accessibility
// backend.

#include "Platform/sim/MenuKnobs.hpp"

#include <functional>

namespace sim {

namespace {

// Every title gets the same width whatever its text, so title 2 starts at 40 + 70 * 2 = 180.
// Drawing frames and hit tests both derive from these four numbers and must keep sharing them.
constexpr double firstTitleX = 40, titleWidth = 70, menuWidth = 240, rowHeight = 22;

// `pid` is written before the checks, so it holds the active process even when the result is null.
// The returned pointer refers to the process's own spec and is not a copy.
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

// For top 1, row 2 and depth 1, x is 40 + 70 + 240 = 350 and y is the bar's thickness + 5 + 44.
// The 5 is the upper half of the 10 points that menu heights add to their rows.
Rect menuBarRowFrame(const Mac& mac, int top, int row, std::size_t depth) {
    return Rect(firstTitleX + titleWidth * top + menuWidth * double(depth),
                mac.menuBarThickness() + 5 + rowHeight * row, menuWidth, rowHeight);
}

// Null means either that no index is left after `from` or that an index falls outside its level;
// callers cannot tell the two apart. Each index is checked before it is used, so stale paths are
// accepted.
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

// An entry without a submenu gives null, whereas a path used up by `from` gives the root even when
// that is empty.
const std::vector<MenuItemSpec>* menuAt(const std::vector<MenuItemSpec>& root, const std::vector<int>& path,
                                        std::size_t from) {
    if (path.size() <= from) return &root;
    const MenuItemSpec* entry = entryAt(root, path, from);
    return entry && !entry->submenu.empty() ? &entry->submenu : nullptr;
}

// Indices are used without a bounds check here, unlike in entryAt, so a caller must pass a path
// already known to lead to an entry.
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
    // An item without an accessibility frame gets a zero-width anchor at the left edge, so its
    // menu still hangs from the bottom of the bar.
    const Rect anchor = mac.itemAccessibilityFrame(item.id).value_or(Rect(0, 0, 0, mac.menuBarThickness()));
    const auto* entries = menuAt(item.spec.menu, path);
    const double rows = entries ? double(entries->size()) : 0;
    return Rect(anchor.minX() + menuWidth * double(path.size()), anchor.maxY(), menuWidth,
                rowHeight * rows + 10);
}

std::vector<OpenMenuLevel> openMenuLevels(const Mac& mac) {
    // The lookup needs a non-const Mac. It may give null, in which case no submenu counts as open
    // and the menu bar menus are skipped below.
    const MenuKnobs* knobs = const_cast<Mac&>(mac).existingService<MenuKnobs>();
    auto submenu = [&](Pid pid, ItemID item) {
        if (!knobs) return std::vector<int>();
        auto it = knobs->openSubmenus.find({pid, item});
        return it == knobs->openSubmenus.end() ? std::vector<int>() : it->second;
    };
    std::vector<OpenMenuLevel> levels;
    // Each menu from its top level (at `topDepth` entries along `openPath`) down to the open
    // submenu at `openPath`; a level without entries shows nothing.
    auto addMenu = [&](Pid pid, ItemID item, const std::vector<MenuItemSpec>& root,
                       const std::vector<int>& openPath, std::size_t topDepth,
                       const std::function<Rect(const std::vector<int>&, double rows)>& frameOf) {
        for (std::size_t depth = topDepth; depth <= openPath.size(); ++depth) {
            std::vector<int> path(openPath.begin(), openPath.begin() + std::ptrdiff_t(depth));
            const auto* entries = menuAt(root, path);
            if (!entries) continue;
            const Rect frame = frameOf(path, double(entries->size()));
            // `path` is moved from here, so the frame has to be computed before this line.
            levels.push_back({pid, item, std::move(path), entries, frame});
        }
    };
    for (ItemID id : mac.menuBarOrder()) {
        const StatusItem* item = mac.statusItem(id);
        if (!item || !item->menuOpen) continue;
        addMenu(item->owner, id, item->spec.menu, submenu(item->owner, id), 0,
                [&](const std::vector<int>& path, double) { return statusMenuFrame(mac, *item, path); });
    }
    if (!knobs) return levels;
    for (const auto& [pid, open] : knobs->openMenuBarMenus) {
        const Process* process = mac.process(pid);
        if (!process || !process->running) continue;
        std::vector<int> path = submenu(pid, 0);
        // The remembered path can be missing or belong to another title. Then only the title's own
        // menu is shown: with title 2 open and a path of {1, 0}, the path becomes {2}.
        if (path.empty() || path.front() != open.top) path = {open.top};
        const int top = open.top;
        addMenu(pid, 0, process->spec.mainMenu, path, 1, [&](const std::vector<int>& at, double rows) {
            // The path starts with the title's index, so one is taken off its size: {1} stands at
            // x = 110 and {1, 0} one menu width further, at 350.
            return Rect(firstTitleX + titleWidth * top + menuWidth * double(at.size() - 1),
                        mac.menuBarThickness(), menuWidth, rowHeight * rows + 10);
        });
    }
    return levels;
}

std::optional<OpenMenuHit> openMenuAt(const Mac& mac, Point point) {
    const auto levels = openMenuLevels(mac);
    // Within one menu the deepest open submenu stands in front.
    for (std::size_t start = 0; start < levels.size();) {
        // Levels of one menu are adjacent because addMenu pushes them in a single run, so a change
        // of process or item marks the next menu.
        std::size_t end = start + 1;
        while (end < levels.size() && levels[end].pid == levels[start].pid &&
               levels[end].item == levels[start].item)
            ++end;
        for (std::size_t i = end; i-- > start;) {
            const OpenMenuLevel& level = levels[i];
            if (!level.frame.contains(point)) continue;
            OpenMenuHit hit{level.pid, level.item, level.path, false, level.frame};
            const double offset = point.y - level.frame.minY() - 5;
            // Conversion to int rounds towards zero, so an offset of -3 would land on row 0;
            // negative offsets are therefore singled out. An offset of 50 gives 50 / 22, row 2.
            const int row = offset < 0 ? -1 : int(offset / rowHeight);
            if (row >= 0 && std::size_t(row) < level.entries->size()) {
                hit.path.push_back(row);
                hit.isRow = true;
                hit.frame =
                    Rect(level.frame.minX(), level.frame.minY() + 5 + rowHeight * row, menuWidth, rowHeight);
            }
            return hit;
        }
        start = end;
    }
    return std::nullopt;
}

void openMenuBarMenu(Mac& mac, Pid pid, int top) {
    const Process* process = mac.process(pid);
    if (!process || top < 0 || std::size_t(top) >= process->spec.mainMenu.size()) return;
    auto& knobs = mac.service<MenuKnobs>();
    // Marked as filled before the early return below, so asking again for a menu that is already
    // open records it too.
    knobs.fill(pid, 0, {top});
    auto open = knobs.openMenuBarMenus.find(pid);
    // The same title keeps its window and any open submenu; only a different title goes through
    // closing and reopening.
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
    // The window number is read through the iterator, so the window goes before the erase that
    // invalidates it. The submenu path is dropped as well, or the next menu opened could start
    // with it.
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
