#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/ui/Button.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/Image.hpp"

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class Menu;
class MenuItem;
class View;
using MenuPtr = std::shared_ptr<Menu>;
using MenuItemPtr = std::shared_ptr<MenuItem>;

// One entry of a menu (NSMenuItem). The key equivalent is a lower-case character (or a special
// key's character) with Command as its default modifier.
class MenuItem : public std::enable_shared_from_this<MenuItem> {
  public:
    using Action = std::function<void(MenuItem&)>;

    static MenuItemPtr make(std::string title = "", Action action = {}, std::string keyEquivalent = "");
    static MenuItemPtr separator();
    // A section's title (macOS 14 and later): shown as a header, never chosen.
    static MenuItemPtr sectionHeader(std::string title);
    bool isSectionHeader() const { return sectionHeader_; }
    // How the menu shows the item's image (macOS 27 and later; the platform's raw value, 0 when unset).
    int preferredImageVisibility() const { return imageVisibility_; }
    void setPreferredImageVisibility(int raw) { imageVisibility_ = raw; }

    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(std::string k) { keyEquivalent_ = std::move(k); }
    ModifierFlags keyEquivalentModifierMask() const { return keyModifiers_; }
    void setKeyEquivalentModifierMask(ModifierFlags m) { keyModifiers_ = m; }
    // The key equivalent as a menu shows it, e.g. "⌘R"; empty without one.
    std::string keyEquivalentDescription() const;
    ControlState state() const { return state_; }
    void setState(ControlState s) { state_ = s; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    // Enabled as the menu shows it: a menu that enables its items automatically disables items
    // with neither an action nor a submenu.
    bool isEffectivelyEnabled() const;
    bool isHidden() const { return hidden_; }
    void setHidden(bool h) { hidden_ = h; }
    bool isSeparatorItem() const { return separator_; }
    const MenuPtr& submenu() const { return submenu_; }
    void setSubmenu(MenuPtr submenu);
    bool hasSubmenu() const { return submenu_ != nullptr; }
    const std::any& representedObject() const { return represented_; }
    void setRepresentedObject(std::any o) { represented_ = std::move(o); }
    const ImagePtr& image() const { return image_; }
    void setImage(ImagePtr i) { image_ = std::move(i); }
    const std::string& toolTip() const { return toolTip_; }
    void setToolTip(std::string t) { toolTip_ = std::move(t); }
    int indentationLevel() const { return indentation_; }
    void setIndentationLevel(int level); // clamped to 0...15
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    const Action& action() const { return action_; }
    void setAction(Action a) { action_ = std::move(a); }
    bool hasAction() const { return static_cast<bool>(action_); }
    Menu* menu() const { return menu_; }

  private:
    friend class Menu;
    std::string title_;
    std::string keyEquivalent_;
    ModifierFlags keyModifiers_ = Modifier::command;
    ControlState state_ = ControlState::off;
    bool enabled_ = true;
    bool hidden_ = false;
    bool separator_ = false;
    bool sectionHeader_ = false;
    int imageVisibility_ = 0;
    MenuPtr submenu_;
    std::any represented_;
    ImagePtr image_;
    std::string toolTip_;
    int indentation_ = 0;
    int tag_ = 0;
    Action action_;
    Menu* menu_ = nullptr;
};

class MenuDelegate {
  public:
    virtual ~MenuDelegate() = default;
    virtual void menuNeedsUpdate(Menu&) {}
    virtual void menuWillOpen(Menu&) {}
    virtual void menuDidClose(Menu&) {}
};

// A menu (NSMenu).
//
// popUp() does not block: menus are modal for the user, but the main loop (timers, tasks) keeps
// running while one is open, exactly as the Mac's event-tracking run loop mode lets timers fire.
// The application records the open menu; a person (the shell) or a test reads it and chooses an
// item or dismisses it. When it closes: the delegate's menuDidClose, then the chosen item's
// action, then popUp's completion with the chosen item (null when dismissed) — the order AppKit
// delivers them in.
class Menu : public std::enable_shared_from_this<Menu> {
  public:
    static MenuPtr make(std::string title = "");

    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    const std::vector<MenuItemPtr>& items() const { return items_; }
    std::size_t numberOfItems() const { return items_.size(); }
    MenuItem* item(std::size_t index) const { return index < items_.size() ? items_[index].get() : nullptr; }
    MenuItem* itemWithTitle(const std::string& title) const;
    // The index of an item; -1 when it is not in this menu.
    int indexOf(const MenuItem* item) const;
    // Adding an item that belongs to another menu moves it here.
    MenuItem* addItem(MenuItemPtr item);
    MenuItem* addItem(std::string title, MenuItem::Action action = {}, std::string keyEquivalent = "");
    void addSeparator() { addItem(MenuItem::separator()); }
    MenuItem* insertItem(MenuItemPtr item, std::size_t index);
    void removeItem(const MenuItem* item);
    void removeItemAt(std::size_t index);
    void removeAllItems();
    bool autoenablesItems() const { return autoenables_; }
    void setAutoenablesItems(bool v) { autoenables_ = v; }
    Menu* supermenu() const { return supermenu_; }
    void setDelegate(MenuDelegate* d) { delegate_ = d; }
    MenuDelegate* delegate() const { return delegate_; }
    Font font() const { return font_; }
    void setFont(Font f) { font_ = f; }
    double minimumWidth() const { return minimumWidth_; }
    void setMinimumWidth(double w) { minimumWidth_ = w; }

    // Opens the menu with its top-left corner at `location` in `view`'s coordinates (screen
    // coordinates when the view is null). Closes any other open menu first. False when there is no
    // application to show it or the view is not in a window.
    bool popUp(const MenuItem* positioningItem, Point location, const View* view,
               std::function<void(MenuItem*)> completion = {});
    bool isOpen() const;
    // Closes the menu as if dismissed (no item chosen).
    void cancelTracking();

  private:
    friend class MenuItem;
    std::string title_;
    std::vector<MenuItemPtr> items_;
    bool autoenables_ = true;
    Menu* supermenu_ = nullptr;
    MenuDelegate* delegate_ = nullptr;
    Font font_ = Font::system(14);
    double minimumWidth_ = 0;
};

} // namespace ui
