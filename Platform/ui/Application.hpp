#pragma once

#include "Platform/api/Observation.hpp"
#include "Platform/runtime/Signal.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/Host.hpp"
#include "Platform/ui/Image.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/NotificationCenter.hpp"
#include "Platform/ui/StatusBar.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rt {
class MainLoop;
}

namespace ui {

class Popover;
class Window;
class Application;

enum class ActivationPolicy { regular = 0, accessory = 1, prohibited = 2 };
enum class TerminateReply { terminateCancel = 0, terminateNow = 1, terminateLater = 2 };

// What the application tells its delegate (NSApplicationDelegate). The delegate is not owned.
class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationWillFinishLaunching(Application&) {}
    virtual void applicationDidFinishLaunching(Application&) {}
    virtual TerminateReply applicationShouldTerminate(Application&) { return TerminateReply::terminateNow; }
    virtual bool applicationShouldTerminateAfterLastWindowClosed(Application&) { return false; }
    virtual bool applicationShouldHandleReopen(Application&, bool /*hasVisibleWindows*/) { return true; }
    virtual void applicationWillTerminate(Application&) {}
    virtual void applicationDidBecomeActive(Application&) {}
    virtual void applicationDidResignActive(Application&) {}
};

// The application object (NSApplication) of one simulated Mac's Corvane.
//
// Several simulated Macs can live in one process, so there is one Application per host rather
// than a global: the one made first on a thread is that thread's current application (as
// rt::MainLoop::current()), and Scope switches it for a block.
//
// Input arrives through deliver(). For each event, in this order:
//   1. events meant for another application go to the global monitors; a mouse-down there also
//      dismisses an open menu and closes transient popovers; nothing else happens;
//   2. the local monitors see the event and may change or swallow it (a swallowed event goes no
//      further);
//   3. while a menu is open it takes the event: a mouse-down dismisses it, Escape dismisses it, a
//      key equivalent chooses an item; the event goes no further;
//   4. a mouse-down closes every transient popover it falls outside of (synchronously);
//   5. the event reaches its target: a status item's button (mouse-up sends its action when the
//      up ends on the same item, with currentEvent() reading the mouse-up), a window (the view
//      under the pointer; a mouse-down also makes the window key), or for keys the key window
//      (key equivalents and the default button, the first responder, Escape for transient
//      popovers).
class Application {
  public:
    explicit Application(Host& host, rt::MainLoop* loop = nullptr);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static Application* current();
    // The current application; there must be one.
    static Application& shared();
    class Scope {
      public:
        explicit Scope(Application& app);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        Application* previous_;
    };

    Host& host() const { return host_; }
    // The main loop given at construction (or current then); may be null in plain unit tests.
    rt::MainLoop* mainLoop() const { return loop_; }
    NotificationCenter& notificationCenter() { return notifications_; }
    StatusBar& statusBar() { return *statusBar_; }

    // ---- Identity -----------------------------------------------------------------------------
    const std::string& applicationName() const { return name_; }
    void setApplicationName(std::string n) { name_ = std::move(n); }
    const std::string& applicationVersion() const { return version_; }
    void setApplicationVersion(std::string shortVersion, std::string build = "") {
        version_ = std::move(shortVersion);
        build_ = std::move(build);
    }
    const std::string& applicationBuild() const { return build_; }
    ImagePtr applicationIconImage() const;
    // The system's appearance (dark mode); a change reaches every view that follows it.
    Appearance appearance() const { return appearance_; }
    void setAppearance(Appearance a);
    // The accessibility setting that asks for reduced motion (views read it from their environment).
    bool accessibilityDisplayShouldReduceMotion() const { return reduceMotion_; }
    void setAccessibilityDisplayShouldReduceMotion(bool v) { reduceMotion_ = v; }

    // ---- Delegate and launch --------------------------------------------------------------------
    void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }
    ApplicationDelegate* delegate() const { return delegate_; }
    // Delivers will- and did-finish-launching once.
    void finishLaunching();
    bool hasFinishedLaunching() const { return launched_; }

    // ---- Activation ---------------------------------------------------------------------------
    ActivationPolicy activationPolicy() const { return policy_; }
    bool setActivationPolicy(ActivationPolicy p);
    // Asks the system to make the application active (ignoring other applications or not).
    void activate();
    void activateIgnoringOtherApps(bool) { activate(); }
    void deactivate();
    bool isActive() const { return active_; }
    int activationRequests() const { return activationRequests_; }
    // The host tells the application that it became active or inactive.
    void hostDidChangeActivation(bool active);
    // The host moved the status items or changed the screens: shown popovers follow their views.
    void hostDidChangeLayout();
    // Calls `callback` after each such layout, once popovers have followed: a window that hangs
    // from a status item without being a popover puts itself back under it.
    ns::Observation observeHostLayout(std::function<void()> callback);

    // ---- Termination --------------------------------------------------------------------------
    // Asks the delegate; ends now, later (after replyToApplicationShouldTerminate) or not at all.
    void terminate();
    void replyToApplicationShouldTerminate(bool shouldTerminate);
    // The process ends at once, as in a crash or a kill: the delegate is not asked and hears
    // nothing, and what the system keeps for the process (its windows, status items) goes with it.
    void endProcess();
    bool isTerminationPending() const { return terminationPending_; }
    bool isTerminated() const { return terminated_; }
    int terminateRequests() const { return terminateRequests_; }
    // Called once the application has ended (the shell stops its loop here).
    void setTerminationHandler(std::function<void()> handler) { onTerminate_ = std::move(handler); }

    // ---- Reopen and About -----------------------------------------------------------------------
    // The user opens the application again while it runs; answers the delegate's reply.
    bool reopen();
    int reopenCount() const { return reopenCount_; }
    // Shows the standard About panel (made once, brought forward after).
    void orderFrontStandardAboutPanel();
    int aboutPanelRequests() const { return aboutPanelRequests_; }
    Window* aboutPanel() const { return aboutPanel_.get(); }

    // ---- The system beep ------------------------------------------------------------------------
    void beep();
    int beepCount() const { return beepCount_; }

    // ---- Windows, popovers, menus -----------------------------------------------------------------
    // Every window of the application (popover windows included, status item windows not).
    std::vector<std::shared_ptr<Window>> windows() const;
    std::vector<std::shared_ptr<Window>> visibleWindows() const;
    Window* keyWindow() const { return keyWindow_; }
    Window* window(WindowNumber number) const;
    std::vector<std::shared_ptr<Popover>> shownPopovers() const { return shownPopovers_; }

    struct OpenMenu {
        std::shared_ptr<Menu> menu;
        Point location; // the menu's top-left corner on screen
        const MenuItem* positioningItem = nullptr;
        // Its window at the pop-up-menu level: an open menu is a window of the window server, and
        // the keyboard goes to the application whose menu shows.
        WindowNumber window = 0;
    };
    // The menu being tracked, if any.
    const std::optional<OpenMenu>& openMenu() const { return openMenu_; }
    bool isMenuOpen() const { return openMenu_.has_value(); }
    // Chooses an item of the open menu (or of one of its submenus): the menu closes, then the item's
    // action runs. False (nothing happens) when the item is not in the open menu, is disabled, is a
    // separator or opens a submenu.
    bool chooseMenuItem(MenuItem& item);
    // Dismisses the open menu without choosing.
    void dismissOpenMenu();
    int menuOpenCount() const { return menuOpenCount_; }

    // ---- Event monitors ---------------------------------------------------------------------------
    using LocalMonitor = std::function<std::optional<InputEvent>(const InputEvent&)>;
    using GlobalMonitor = std::function<void(const InputEvent&)>;
    // A local monitor sees this application's events first and answers the event to go on with,
    // or nothing to swallow it. The monitor lives as long as the returned observation.
    [[nodiscard]] ns::Observation addLocalMonitor(EventMask mask, LocalMonitor handler);
    // A global monitor sees events sent to other applications; it cannot change them. When the
    // system refuses one, the observation answers false to isActive().
    [[nodiscard]] ns::Observation addGlobalMonitor(EventMask mask, GlobalMonitor handler);
    std::size_t monitorCount() const;

    // ---- Input ------------------------------------------------------------------------------------
    void deliver(const InputEvent& event);
    // The event being delivered (NSApp.currentEvent); null between events.
    const InputEvent* currentEvent() const { return currentEvent_; }
    Point mouseLocation() const;
    // Mouse buttons held down: bit 0 left, bit 1 right, bit 2 other (NSEvent.pressedMouseButtons).
    std::uint32_t pressedMouseButtons() const { return pressedButtons_; }
    ModifierFlags modifierFlags() const { return modifiers_; }
    // Seconds of system uptime (the loop's clock; 0 without a loop).
    double systemUptime() const;

    // ---- For windows, popovers, menus and status items ----------------------------------------------
    void registerWindow(const std::shared_ptr<Window>& window);
    void unregisterWindow(Window* window);
    void windowDidOrderIn(Window& window);
    void windowDidOrderOut(Window& window);
    void windowDidClose(Window& window);
    // A window moved or changed size: popovers shown from views in it follow them.
    void windowDidChangeFrame(const Window& window);
    void makeKeyWindow(Window* window);
    void popoverDidShow(const std::shared_ptr<Popover>& popover);
    void popoverDidClose(Popover& popover);
    bool beginMenuTracking(std::shared_ptr<Menu> menu, Point location, const MenuItem* positioningItem,
                           std::function<void(MenuItem*)> completion);
    void endMenuTracking(MenuItem* chosen);

  private:
    struct Monitor {
        std::uint64_t id;
        EventMask mask;
        LocalMonitor local;
        GlobalMonitor global;
    };
    struct Monitors {
        std::vector<Monitor> local;
        std::vector<Monitor> global;
        std::uint64_t nextID = 1;
    };

    void finishTermination();
    void closeTransientPopovers(const InputEvent& e);
    void popoversFollowTheirViews(const Window* except);
    void handleEventWhileMenuOpen(const InputEvent& e);
    bool menuContains(const Menu& root, const MenuItem& item) const;
    MenuItem* findKeyEquivalent(Menu& menu, const InputEvent& e) const;
    void routeMouse(const InputEvent& e);
    // Tells the window the pointer was over last that it left, when the pointer is now elsewhere.
    void notePointerWindow(Window* now, const InputEvent& e);
    void routeKey(const InputEvent& e);

    Host& host_;
    rt::MainLoop* loop_;
    Application* previousCurrent_ = nullptr;
    NotificationCenter notifications_;
    std::unique_ptr<StatusBar> statusBar_;
    std::string name_;
    std::string version_;
    std::string build_;
    Appearance appearance_ = Appearance::aqua;
    bool reduceMotion_ = false;
    ApplicationDelegate* delegate_ = nullptr;
    bool launched_ = false;
    ActivationPolicy policy_ = ActivationPolicy::regular;
    bool active_ = false;
    int activationRequests_ = 0;
    bool terminationPending_ = false;
    bool terminated_ = false;
    int terminateRequests_ = 0;
    std::function<void()> onTerminate_;
    int reopenCount_ = 0;
    int aboutPanelRequests_ = 0;
    std::shared_ptr<Window> aboutPanel_;
    int beepCount_ = 0;

    std::vector<std::weak_ptr<Window>> windows_;
    std::vector<std::shared_ptr<Window>> onScreen_; // keeps windows alive while they are shown
    Window* keyWindow_ = nullptr;
    Window* keyWindowBeforeDeactivation_ = nullptr;
    std::vector<std::shared_ptr<Window>> hiddenOnDeactivate_;
    std::vector<std::shared_ptr<Popover>> shownPopovers_;

    std::optional<OpenMenu> openMenu_;
    std::function<void(MenuItem*)> menuCompletion_;
    int menuOpenCount_ = 0;

    std::shared_ptr<Monitors> monitors_;
    rt::Signal<> hostLayout_;
    const InputEvent* currentEvent_ = nullptr;
    std::uint32_t pressedButtons_ = 0;
    ModifierFlags modifiers_ = Modifier::none;
    std::weak_ptr<View> trackedStatusButton_;
    std::weak_ptr<Window> trackedWindow_;
    std::weak_ptr<Window> pointerWindow_;
};

} // namespace ui
