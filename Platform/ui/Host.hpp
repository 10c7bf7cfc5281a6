#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/Style.hpp"

#include <optional>
#include <string>

namespace ui {

class Application;

// What the application's own status item asks of the menu bar.
struct StatusItemSpec {
    double width = 0;      // resolved length in points (square and variable lengths already resolved)
    bool isSquare = false; // asked for the square length (the bar's thickness)
    std::string autosaveName;
    bool isVisible = true;
    std::string accessibilityTitle;       // the button's accessibility label (its title when none)
    std::string accessibilityDescription; // the image's accessibility description
    friend bool operator==(const StatusItemSpec&, const StatusItemSpec&) = default;
};

// What a window of the application shows of itself to the window server.
enum class WindowKind { standard, panel, popover, menu };

struct WindowSpec {
    Rect frame; // AppKit screen coordinates
    int level = 0;
    std::string title;
    bool isVisible = false;
    bool ignoresMouseEvents = false;
    WindowKind kind = WindowKind::standard;
    friend bool operator==(const WindowSpec&, const WindowSpec&) = default;
};

// The window server as the UI toolkit sees it: the one seam between the toolkit and whatever Mac
// hosts it (the simulated Mac through an adapter, or HeadlessHost in tests). Everything is called
// on the main loop's thread.
//
// Input travels the other way: the host calls Application::deliver() with each event that
// concerns this application (or that its global monitors may see), having filled in the routing
// fields (toThisApplication, statusItem, windowNumber). A press that began on this application's
// item or window keeps the mouse: its drags and its release go to this application wherever the
// pointer is (with statusItem and windowNumber naming what lies under the pointer then).
// Activation changes arrive through Application::hostDidChangeActivation().
class Host {
  public:
    virtual ~Host() = default;

    // ---- The application's status items (AppKit coordinates) ------------------------------------
    virtual StatusItemID addStatusItem(const StatusItemSpec& spec) = 0;
    virtual void updateStatusItem(StatusItemID id, const StatusItemSpec& spec) = 0;
    virtual void removeStatusItem(StatusItemID id) = 0;
    // Its frame on screen; nothing while the item is not laid out (hidden, removed).
    virtual std::optional<Rect> statusItemFrame(StatusItemID id) const = 0;
    // The number of its menu bar window; 0 while it has none.
    virtual WindowNumber statusItemWindowNumber(StatusItemID id) const = 0;
    // Whether the item's button has a window at all (a status item can lose it).
    virtual bool statusItemHasWindow(StatusItemID) const { return true; }

    // ---- The application's windows (panels, popovers and menus included) ------------------------
    // Creates the window server's window and answers its number.
    virtual WindowNumber createWindow(const WindowSpec& spec) = 0;
    // Moves, resizes, shows, hides, retitles or re-levels it: the whole spec is given each time.
    virtual void updateWindow(WindowNumber number, const WindowSpec& spec) = 0;
    // Puts it in front of the other windows of its level.
    virtual void orderWindowFront(WindowNumber number) = 0;
    virtual void removeWindow(WindowNumber number) = 0;

    // ---- Screens -----------------------------------------------------------------------------
    virtual Rect mainScreenFrame() const = 0;
    virtual Rect mainScreenVisibleFrame() const = 0;
    // The system status bar's thickness (the menu bar's height).
    virtual double statusBarThickness() const = 0;

    // ---- The rest of the system --------------------------------------------------------------
    virtual void beep() = 0;
    // Asks the window server to make this application the active one. The host answers through
    // Application::hostDidChangeActivation(true) (at once or later).
    virtual void activateApplication() = 0;
    // Where the pointer is (AppKit coordinates).
    virtual Point mouseLocation() const = 0;
    // Input made by a person (or the driver standing in for one): the host moves the pointer, finds
    // what lies under it (this application's items and windows, or another application's) and
    // delivers the event as the window server would.
    virtual void postUserEvent(const InputEvent& event) = 0;
    // The application is about to end: its status items and windows go with it.
    virtual void applicationWillTerminate() {}
    // The system's appearance; the application follows it from its creation on (a host that can
    // switch it calls Application::setAppearance).
    virtual Appearance systemAppearance() const { return Appearance::aqua; }
    // Whether the system lets the application watch other applications' events.
    virtual bool allowsGlobalMonitors() const { return true; }

    // The application attached to this host (set by Application's constructor).
    Application* application() const { return application_; }

  private:
    friend class Application;
    Application* application_ = nullptr;
};

} // namespace ui
