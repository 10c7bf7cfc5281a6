// The menus of applications' own menu bars, and what the menu knobs need beyond the Accessibility
// backend.

#include "Platform/sim/MenuKnobs.hpp"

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

Rect menuBarRowFrame(const Mac& mac, int top, int row) {
    return Rect(firstTitleX + titleWidth * top, mac.menuBarThickness() + 5 + rowHeight * row, menuWidth,
                rowHeight);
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
