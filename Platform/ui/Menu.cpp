/*
 * Builds menus and their items, keeps the links between them in step, and hands an opened menu to
 * the application. A menu owns its items through shared pointers, while the links back up, from
 * item to menu and from submenu to the menu above, are plain pointers that insertion, removal and
 * setSubmenu rewrite. Both addItem forms end in insertItem. The record of which menu is open stays
 * with Application::current(), so a menu keeps no open flag of its own.
 */
#include "Platform/ui/Menu.hpp"

#include "Platform/ui/Application.hpp"
#include "Platform/ui/TextMeasure.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>
#include <cctype>

namespace ui {

MenuItemPtr MenuItem::make(std::string title, Action action, std::string keyEquivalent) {
    auto item = std::make_shared<MenuItem>();
    item->title_ = std::move(title);
    item->action_ = std::move(action);
    item->keyEquivalent_ = std::move(keyEquivalent);
    return item;
}

MenuItemPtr MenuItem::separator() {
    auto item = std::make_shared<MenuItem>();
    item->separator_ = true;
    item->enabled_ = false;
    return item;
}

MenuItemPtr MenuItem::sectionHeader(std::string title) {
    auto item = make(std::move(title));
    item->sectionHeader_ = true;
    item->enabled_ = false;
    return item;
}

void MenuItem::setSubmenu(MenuPtr submenu) {
    // The old submenu may live on through other owners, so its upward link is cut before the new
    // one is stored. menu_ is null while this item is in no menu; insertItem fills the link in
    // later.
    if (submenu_) submenu_->supermenu_ = nullptr;
    submenu_ = std::move(submenu);
    if (submenu_) submenu_->supermenu_ = menu_;
}

void MenuItem::setIndentationLevel(int level) {
    indentation_ = std::clamp(level, 0, 15);
}

bool MenuItem::isEffectivelyEnabled() const {
    if (separator_ || !enabled_) return false;
    if (menu_ && menu_->autoenablesItems() && !action_ && !submenu_) return false;
    return true;
}

std::string MenuItem::keyEquivalentDescription() const {
    if (keyEquivalent_.empty()) return "";
    std::string s;
    // Symbols are appended in the Mac's fixed order: control, option, shift, command. With Command
    // alone, the key "R" gives ⇧⌘R and "\r" gives ⌘↩.
    if (keyModifiers_ & Modifier::control) s += "\u2303";
    if (keyModifiers_ & Modifier::option) s += "\u2325";
    bool shift = keyModifiers_ & Modifier::shift;
    std::string key = keyEquivalent_;
    // An upper-case key equivalent implies Shift.
    if (key.size() == 1 && std::isupper(static_cast<unsigned char>(key[0]))) shift = true;
    if (shift) s += "\u21E7";
    if (keyModifiers_ & Modifier::command) s += "\u2318";
    if (key == "\r")
        key = "\u21A9";
    else if (key == " ")
        key = "Space";
    else if (key == "\x1b")
        key = "\u238B";
    else if (key == "\t")
        key = "\u21E5";
    else if (key.size() == 1)
        key = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))));
    return s + key;
}

MenuPtr Menu::make(std::string title) {
    auto menu = std::make_shared<Menu>();
    menu->title_ = std::move(title);
    return menu;
}

MenuItem* Menu::itemWithTitle(const std::string& title) const {
    for (const auto& item : items_)
        if (item->title() == title) return item.get();
    return nullptr;
}

int Menu::indexOf(const MenuItem* item) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return static_cast<int>(i);
    return -1;
}

MenuItem* Menu::insertItem(MenuItemPtr item, std::size_t index) {
    if (!item) return nullptr;
    if (item->menu_ && item->menu_ != this) item->menu_->removeItem(item.get());
    // Taking the item out first keeps it from being listed twice. The index then counts in the
    // shortened list: moving the first of three items to index 3 clamps to 2, the end.
    if (item->menu_ == this) removeItem(item.get());
    item->menu_ = this;
    if (item->submenu_) item->submenu_->supermenu_ = this;
    // Read before the move below empties the shared pointer.
    MenuItem* raw = item.get();
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size())),
                  std::move(item));
    return raw;
}

MenuItem* Menu::addItem(MenuItemPtr item) {
    return insertItem(std::move(item), items_.size());
}

MenuItem* Menu::addItem(std::string title, MenuItem::Action action, std::string keyEquivalent) {
    return addItem(MenuItem::make(std::move(title), std::move(action), std::move(keyEquivalent)));
}

void Menu::removeItem(const MenuItem* item) {
    auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& i) { return i.get() == item; });
    if (it == items_.end()) return;
    (*it)->menu_ = nullptr;
    // Links are cleared before the erase, which may drop the last reference to the item.
    if ((*it)->submenu_) (*it)->submenu_->supermenu_ = nullptr;
    items_.erase(it);
}

void Menu::removeItemAt(std::size_t index) {
    if (index < items_.size()) removeItem(items_[index].get());
}

void Menu::removeAllItems() {
    for (auto& item : items_) {
        item->menu_ = nullptr;
        if (item->submenu_) item->submenu_->supermenu_ = nullptr;
    }
    items_.clear();
}

bool Menu::popUp(const MenuItem* positioningItem, Point location, const View* view,
                 std::function<void(MenuItem*)> completion) {
    Application* app = Application::current();
    if (!app) return false;
    Point screen = location;
    if (view) {
        const Window* w = view->window();
        if (!w) return false;
        screen = w->convertPointToScreen(view->convertToWindow(location));
    }
    // shared_from_this needs a menu owned by a shared pointer, as Menu::make arranges; on any
    // other it throws.
    return app->beginMenuTracking(shared_from_this(), screen, positioningItem, std::move(completion));
}

bool Menu::isOpen() const {
    Application* app = Application::current();
    if (!app || !app->openMenu()) return false;
    return app->openMenu()->menu.get() == this;
}

void Menu::cancelTracking() {
    // isOpen has already found a current application, so the pointer is not null here, and another
    // menu that is open stays open.
    if (isOpen()) Application::current()->dismissOpenMenu();
}

} // namespace ui
