// Pictures of the simulated screen: the desktop and menu bar the Mac knows, and the surfaces of
// Corvane's application painted from its views.
#include "Platform/sim/ScreenPicture.hpp"

#include "Platform/sim/Mac.hpp"
#include "Platform/sim/MenuKnobs.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Button.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/Painter.hpp"
#include "Platform/ui/StatusBar.hpp"
#include "Platform/ui/TextMeasure.hpp"
#include "Platform/ui/TextRenderer.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace sim {

namespace {

ui::Appearance appearanceOf(const Mac& mac) {
    return mac.isDarkAppearance() ? ui::Appearance::darkAqua : ui::Appearance::aqua;
}

// A calm two-colour wallpaper, darker in dark mode.
void paintDesktop(ui::Raster& raster, bool dark) {
    const ui::Rgba top = dark ? ui::Rgba::of255(28, 38, 64) : ui::Rgba::of255(120, 170, 214);
    const ui::Rgba bottom = dark ? ui::Rgba::of255(58, 36, 70) : ui::Rgba::of255(226, 190, 204);
    for (int y = 0; y < raster.height(); ++y) {
        const double f = raster.height() > 1 ? static_cast<double>(y) / (raster.height() - 1) : 0;
        auto channel = [f](double a, double b) {
            return static_cast<std::uint8_t>(std::lround((a + (b - a) * f) * 255));
        };
        const ui::Pixel c{channel(top.r, bottom.r), channel(top.g, bottom.g), channel(top.b, bottom.b), 255};
        for (int x = 0; x < raster.width(); ++x)
            raster.setPixel(x, y, c);
    }
}

std::string lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Corvane's windows back to front: by level, then in the order the application keeps them.
std::vector<std::shared_ptr<ui::Window>> windowsBackToFront(const ui::Application& app) {
    auto windows = app.visibleWindows();
    std::stable_sort(windows.begin(), windows.end(),
                     [](const auto& a, const auto& b) { return a->level() < b->level(); });
    return windows;
}

void paintOpenMenu(ui::Painter& painter, const ui::Application& app, ui::Appearance appearance) {
    if (const auto& open = app.openMenu(); open && open->menu)
        painter.paintMenu(*open->menu, open->location, appearance);
}

// One level of another application's open menu as a menu of the toolkit, so that it is drawn and
// printed as Corvane's own menus are: titled by its status item or by the entry that opened it.
ui::MenuPtr toolkitMenu(const Mac& mac, const OpenMenuLevel& level) {
    const StatusItem* item = level.item ? mac.statusItem(level.item) : nullptr;
    const Process* process = mac.process(level.pid);
    std::string title;
    if (level.path.empty())
        title = mac.itemName(level.item);
    else if (const std::vector<MenuItemSpec>* root = item      ? &item->spec.menu
                                                     : process ? &process->spec.mainMenu
                                                               : nullptr)
        if (const MenuItemSpec* opener = entryAt(*root, level.path)) title = opener->title;
    auto menu = ui::Menu::make(title);
    menu->setAutoenablesItems(false);
    for (const MenuItemSpec& entry : *level.entries) {
        if (entry.separator) {
            menu->addSeparator();
            continue;
        }
        ui::MenuItem* row = menu->addItem(entry.title, {}, entry.keyEquivalent);
        row->setEnabled(entry.enabled);
        if (entry.checked) row->setState(ui::ControlState::on);
        // The Accessibility bits: 1 Shift, 2 Option, 4 Control, 8 no Command.
        ui::ModifierFlags modifiers = (entry.keyModifiers & 8) ? ui::Modifier::none : ui::Modifier::command;
        if (entry.keyModifiers & 1) modifiers |= ui::Modifier::shift;
        if (entry.keyModifiers & 2) modifiers |= ui::Modifier::option;
        if (entry.keyModifiers & 4) modifiers |= ui::Modifier::control;
        row->setKeyEquivalentModifierMask(modifiers);
        if (!entry.submenu.empty() || entry.lazy) row->setSubmenu(ui::Menu::make(entry.title));
    }
    return menu;
}

// Other applications' open menus, each in the frame the window server gave its window.
void paintOtherMenus(ui::Painter& painter, const Mac& mac, double flipLine) {
    const ui::Appearance appearance = appearanceOf(mac);
    for (const OpenMenuLevel& level : openMenuLevels(mac))
        painter.paintMenu(*toolkitMenu(mac, level), Point{level.frame.minX(), flipLine - level.frame.minY()},
                          appearance, level.frame.size);
}

// Corvane's windows back to front with other applications' menus at their level (a pop-up menu's):
// above every window they cover, below any window that stands higher. The windows below the menu
// bar's level go under the bar (`underBar`), the others over it, as the window server stacks them.
void paintWindowsAndMenus(ui::Painter& painter, const Mac& mac, const ui::Application* app, double flipLine,
                          bool underBar) {
    if (underBar) {
        for (const auto& window : app ? windowsBackToFront(*app) : std::vector<std::shared_ptr<ui::Window>>{})
            if (window->level() < cg::WindowLevel::mainMenu) painter.paintWindow(*window);
        return;
    }
    bool menusPainted = false;
    for (const auto& window : app ? windowsBackToFront(*app) : std::vector<std::shared_ptr<ui::Window>>{}) {
        if (window->level() < cg::WindowLevel::mainMenu) continue;
        if (!menusPainted && window->level() > cg::WindowLevel::popUpMenu) {
            paintOtherMenus(painter, mac, flipLine);
            menusPainted = true;
        }
        painter.paintWindow(*window);
    }
    if (!menusPainted) paintOtherMenus(painter, mac, flipLine);
}

// What the bar shows for an item without a title: its application's symbol when one is drawn,
// else the initials of the item's description or of the application's name.
std::string itemFace(const Process* owner, const std::optional<std::string>& description) {
    const std::string symbol = owner ? owner->spec.icon : "";
    if (!symbol.empty() && ui::Image::isKnownSymbol(symbol)) return symbol;
    const std::string name = description.value_or(owner ? owner->spec.name : "item");
    return name.empty() ? "item" : name;
}

// A running application's icon is drawn as the bar draws the item it stands for: in a view that
// names one of its items (a tray cell), that name's initials, where the bar shows the item's
// description or its application's name; elsewhere the application's. So a picture tells the
// items apart wherever their icons stand.
void drawIconsAsTheBar(ui::Painter& painter, const Mac& mac) {
    painter.applicationIconFace = [&mac](const std::string& bundle,
                                         const std::string& shownFor) -> std::optional<std::string> {
        const Process* owner = mac.process(mac.pidOf(bundle));
        if (bundle.empty() || !owner) return std::nullopt;
        return itemFace(owner, shownFor.empty() ? std::nullopt : std::optional(shownFor));
    };
}

void paintMenuBar(ui::Painter& painter, Mac& mac, ui::Application* app, const ns::Screen& screen) {
    ui::Raster& raster = painter.raster();
    const bool dark = mac.isDarkAppearance();
    const double thickness = mac.menuBarThickness();
    const Rect bar = painter.toRaster(
        Rect(screen.frame.minX(), screen.frame.maxY() - thickness, screen.frame.width(), thickness));
    raster.fillRect(bar, dark ? ui::Rgba{0, 0, 0, 0.45} : ui::Rgba{1, 1, 1, 0.62});
    const ui::Rgba ink = dark ? ui::Rgba{1, 1, 1, 0.92} : ui::Rgba{0, 0, 0, 0.85};
    const ui::Font font = ui::Font::system(13);

    // The frontmost application's name stands at the left.
    if (const Process* front = mac.process(mac.activePid())) {
        const ui::Font bold = ui::Font::system(13, ui::FontWeight::bold);
        const double w = ui::Raster::textWidth(front->spec.name, 13 * painter.scale(), true);
        painter.text(front->spec.name, Rect(bar.minX() + 20 * painter.scale(), bar.minY(), w, bar.height()),
                     bold, ink);
    }

    // Other processes' items from their titles and icons; Corvane's buttons paint themselves below.
    for (ItemID id : mac.menuBarOrder()) {
        const StatusItem* item = mac.statusItem(id);
        if (!item || item->isOwn || !item->frame) continue;
        const Rect r = painter.toRaster(*item->frame);
        if (item->spec.title && !item->spec.title->empty()) {
            // The bar gives a title its item's width and no more: a longer one loses its tail.
            const auto lines = ui::TextMeasure::lines(*item->spec.title, font, item->frame->width(), 1);
            const std::string shown = lines.empty() ? std::string() : lines.front();
            const double w = std::min(r.width(), ui::Raster::textWidth(shown, 13 * painter.scale(), false));
            const auto saved = raster.clip();
            raster.setClip(saved ? saved->intersection(r) : r);
            painter.text(shown, Rect(r.midX() - w / 2, r.minY(), w, r.height()), font, ink);
            raster.setClip(saved);
            continue;
        }
        const std::string symbol = itemFace(mac.process(item->owner), item->spec.description);
        const double side = std::min(r.width(), 18 * painter.scale());
        painter.symbol(symbol, Rect(r.midX() - side / 2, r.midY() - side / 2, side, side), ink);
    }

    // The camera housing: black, its lower corners rounded.
    if (screen.auxiliaryTopLeftArea && screen.auxiliaryTopRightArea) {
        const double left = screen.auxiliaryTopLeftArea->maxX(), right = screen.auxiliaryTopRightArea->minX();
        const Rect notch =
            painter.toRaster(Rect(left, screen.frame.maxY() - thickness, right - left, thickness));
        raster.fillRect(Rect(notch.minX(), notch.minY(), notch.width(), notch.height() / 2), {0, 0, 0, 1});
        raster.fillRoundedRect(notch, 9 * painter.scale(), {0, 0, 0, 1});
    }

    if (!app) return;
    for (ui::StatusItem* item : app->statusBar().items()) {
        ui::Button* button = item->button();
        ui::Window* window = button ? button->window() : nullptr;
        if (!window || !window->contentView() || !item->isVisible()) continue;
        painter.paintView(*window->contentView());
    }
}

} // namespace

ui::Raster screenPicture(Mac& mac, ui::Application* app) {
    const auto screens = mac.screens();
    if (screens.empty()) return ui::Raster(1, 1);
    const ns::Screen& screen = screens.front();
    const Rect area(0, 0, screen.frame.width(), screen.frame.height());
    ui::Raster raster(static_cast<int>(std::lround(area.width() * pictureScale)),
                      static_cast<int>(std::lround(area.height() * pictureScale)));
    paintDesktop(raster, mac.isDarkAppearance());
    ui::Painter painter(raster, area, pictureScale, screen.frame.maxY());
    drawIconsAsTheBar(painter, mac);
    paintWindowsAndMenus(painter, mac, app, screen.frame.maxY(), true);
    paintMenuBar(painter, mac, app, screen);
    paintWindowsAndMenus(painter, mac, app, screen.frame.maxY(), false);
    if (app) paintOpenMenu(painter, *app, appearanceOf(mac));
    return raster;
}

std::string otherMenusText(const Mac& mac) {
    std::string out;
    for (const OpenMenuLevel& level : openMenuLevels(mac))
        out += ui::TextRenderer::render(*toolkitMenu(mac, level));
    return out;
}

std::variant<ui::Raster, std::string> surfacePicture(Mac& mac, ui::Application& app, const std::string& kind,
                                                     const std::string& title) {
    const auto screens = mac.screens();
    if (screens.empty()) return std::string("no screen");
    const double flipLine = screens.front().frame.maxY();
    std::shared_ptr<ui::Window> surface;
    Rect frame = Rect::null();
    for (const auto& window : windowsBackToFront(app)) {
        const bool match =
            kind == "window"    ? window->kind() != ui::WindowKind::popover && window->title() == title
            : kind == "popover" ? window->kind() == ui::WindowKind::popover
            : kind == "tray"
                ? window->kind() == ui::WindowKind::panel &&
                      (lower(window->title()).find("tray") != std::string::npos ||
                       (window->contentView() &&
                        lower(window->contentView()->identifier()).find("tray") != std::string::npos))
                : false;
        if (match) surface = window;
    }
    if (kind == "menu") {
        if (!app.openMenu() || !app.openMenu()->menu) return std::string("no menu is open");
        const Size size = ui::Painter::menuSize(*app.openMenu()->menu);
        frame = Rect(app.openMenu()->location.x, app.openMenu()->location.y - size.height, size.width,
                     size.height);
    } else if (surface) {
        frame = surface->frame();
    } else {
        return kind == "window" ? "no window \"" + title + "\" is shown" : "no " + kind + " is shown";
    }
    // A margin of desktop around the surface, in top-left coordinates.
    const double margin = 16;
    const Rect area(frame.minX() - margin, flipLine - frame.maxY() - margin, frame.width() + 2 * margin,
                    frame.height() + 2 * margin);
    ui::Raster raster(static_cast<int>(std::lround(area.width() * pictureScale)),
                      static_cast<int>(std::lround(area.height() * pictureScale)));
    paintDesktop(raster, mac.isDarkAppearance());
    ui::Painter painter(raster, area, pictureScale, flipLine);
    drawIconsAsTheBar(painter, mac);
    if (surface) {
        painter.paintWindow(*surface);
        // What other applications' menus cover of it, as on the screen.
        if (surface->level() <= cg::WindowLevel::popUpMenu) paintOtherMenus(painter, mac, flipLine);
    } else {
        paintOpenMenu(painter, app, appearanceOf(mac));
    }
    return raster;
}

} // namespace sim
