#pragma once

#include "Platform/ui/Application.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/StatusBar.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/view/HostingView.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

enum class MouseButton { left, right, other };

// What to look for: every criterion given must hold. Texts compare whole unless `substring`.
struct Query {
    std::optional<std::string> text;       // what the view shows (a control's label text)
    std::optional<std::string> label;      // its accessibility label
    std::optional<std::string> tooltip;    // its own tooltip
    std::optional<std::string> identifier; // its accessibility identifier
    std::optional<view::Role> role;
    bool substring = false;

    static Query byText(std::string t) { return Query{.text = std::move(t)}; }
    static Query byLabel(std::string l) { return Query{.label = std::move(l)}; }
    static Query byTooltip(std::string t) { return Query{.tooltip = std::move(t)}; }
    static Query byIdentifier(std::string i) { return Query{.identifier = std::move(i)}; }
    static Query byRole(view::Role r) { return Query{.role = r}; }
    Query andRole(view::Role r) const {
        Query q = *this;
        q.role = r;
        return q;
    }
    Query containing() const {
        Query q = *this;
        q.substring = true;
        return q;
    }
    std::string describe() const;
};

// A view found by a query: a node of a declarative tree (named by its hosting view and path, so
// it follows rebuilds) or an AppKit control.
class Element {
  public:
    Element() = default;
    Element(std::shared_ptr<view::HostingView> host, std::string path);
    explicit Element(std::shared_ptr<ui::View> view);

    bool isDeclarative() const { return !path_.empty(); }
    // Whether the element still exists.
    explicit operator bool() const;
    view::HostingView* hostingView() const { return host_.lock().get(); }
    const std::string& path() const { return path_; }
    const view::ResolvedNode* node() const;
    ui::View* appKitView() const { return view_.lock().get(); }

    view::Role role() const;
    std::string text() const;
    std::string label() const;
    std::string tooltip() const;
    bool isEnabled() const;
    bool isHittable() const;
    std::optional<bool> isOn() const;
    Rect frameOnScreen() const;
    Window* window() const;

  private:
    std::weak_ptr<view::HostingView> host_;
    std::string path_;
    std::weak_ptr<ui::View> view_;
};

struct DriveResult {
    enum class Status { ok, notFound, disabled, notHittable, notApplicable, refused, noMenu };
    Status status = Status::ok;
    std::string message;

    bool ok() const { return status == Status::ok; }
    explicit operator bool() const { return ok(); }
    static DriveResult success() { return {}; }
    static DriveResult failure(Status s, std::string m) { return {s, std::move(m)}; }
};
std::string describe(DriveResult::Status s);

// A drag in progress from a draggable view: hovering targets enters and leaves them (their
// targeting callbacks run), dropping asks the target under it.
class DragSession {
  public:
    bool isActive() const { return active_; }
    const std::string& payload() const { return payload_; }
    DriveResult hover(const Element& over);
    DriveResult drop();
    void cancel();

  private:
    friend class Driver;
    bool active_ = false;
    std::string payload_;
    std::weak_ptr<view::HostingView> targetHost_;
    std::string targetPath_;
    Point location_;
    void leave();
};

// Drives the user interface the way a person would, for tests and the `corvane` shell. Finding
// searches the visible surfaces front to back (shown popovers, newest first; the key window; the
// other visible windows, newest first), each in reading order.
//
// Pointer and key input goes through the host (Host::postUserEvent), so it is routed exactly as a
// person's input would be: monitors, transient popovers, open menus, then the target.
class Driver {
  public:
    explicit Driver(Application& app) : app_(app) {}
    Application& application() const { return app_; }

    std::vector<Window*> surfaces() const;
    std::optional<Element> find(const Query& q, const Window* in = nullptr) const;
    std::vector<Element> findAll(const Query& q, const Window* in = nullptr) const;

    // The match of `q` nearest to a view matching `anchor` (a control inside the row that shows a
    // text): the smallest subtree around the anchor that holds one; declarative views only.
    std::optional<Element> findBeside(const Query& anchor, const Query& q, const Window* in = nullptr) const;
    DriveResult press(const Query& q, const Window* in = nullptr);
    DriveResult press(const Element& e);
    DriveResult toggle(const Query& q, std::optional<bool> value = std::nullopt, const Window* in = nullptr);
    DriveResult toggle(const Element& e, std::optional<bool> value = std::nullopt);
    DriveResult performAccessibilityAction(const Query& q, const std::string& name,
                                           const Window* in = nullptr);
    DriveResult performAccessibilityAction(const Element& e, const std::string& name);
    // Opens the context menu; it is then the application's open menu (choose with chooseMenuItem).
    DriveResult openContextMenu(const Query& q, const Window* in = nullptr);
    DriveResult openContextMenu(const Element& e);
    DriveResult focus(const Query& q, const Window* in = nullptr);
    DriveResult hover(const Element& e, bool inside);
    // Drags from a draggable view onto a drop target: enter, drop, leave.
    DriveResult drag(const Query& from, const Query& to, const Window* in = nullptr);
    DriveResult drag(const Element& from, const Element& to);
    DragSession beginDrag(const Element& from, DriveResult* result = nullptr);

    // Keys, typed into the key window (down and up).
    void key(std::uint16_t keyCode, std::string characters, ModifierFlags modifiers = Modifier::none);
    // Types text with the US layout's key codes.
    void typeText(const std::string& text);
    void pressReturn() { key(KeyCode::returnKey, "\r"); }
    void pressEscape() { key(KeyCode::escape, "\x1b"); }

    // The pointer.
    void click(Point screenPoint, MouseButton button = MouseButton::left,
               ModifierFlags modifiers = Modifier::none, int clickCount = 1);
    void mouseDown(Point screenPoint, MouseButton button = MouseButton::left,
                   ModifierFlags modifiers = Modifier::none);
    void mouseUp(Point screenPoint, MouseButton button = MouseButton::left,
                 ModifierFlags modifiers = Modifier::none);
    void mouseDragged(Point screenPoint, MouseButton button = MouseButton::left);
    void moveMouse(Point screenPoint);
    DriveResult click(const Element& e, MouseButton button = MouseButton::left);
    DriveResult clickStatusItem(const StatusItem& item, MouseButton button = MouseButton::left,
                                ModifierFlags modifiers = Modifier::none);

    // Menus.
    Menu* openMenu() const;
    std::vector<std::string> openMenuTitles() const;
    // Chooses by titles from the top of the open menu through its submenus.
    DriveResult chooseMenuPath(const std::vector<std::string>& titlePath);
    DriveResult chooseMenuItem(const std::vector<std::string>& titlePath) {
        return chooseMenuPath(titlePath);
    }
    DriveResult chooseMenuItem(const std::string& title) {
        return chooseMenuPath(std::vector<std::string>{title});
    }
    DriveResult dismissMenu();
    // Chooses an option of the picker with that label, as a person would: opens its pop-up menu
    // and picks the option's entry (the menu is dismissed again when there is no such option).
    DriveResult pick(const std::string& label, const std::string& option, const Window* in = nullptr);

    // Windows.
    DriveResult closeWindow(Window& window);

    // Text renderings (see TextRenderer).
    std::string render(const Window& window) const;
    std::string renderOpenMenu() const;
    std::string renderStatusBar() const;
    std::string renderScreen() const;

  private:
    Application& app_;
};

// The key code and whether Shift is needed for a character on the US layout; nothing if unknown.
std::optional<std::pair<std::uint16_t, bool>> usKeyCode(char32_t c);

} // namespace ui
