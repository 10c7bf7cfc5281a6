#pragma once

#include "Platform/api/Accessibility.hpp"
#include "Platform/api/DistributedNotifications.hpp"
#include "Platform/api/Geometry.hpp"
#include "Platform/api/Observation.hpp"
#include "Platform/api/Screens.hpp"
#include "Platform/api/WindowList.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Clock.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/TypedSlots.hpp"
#include "Platform/runtime/WeakOwner.hpp"
#include "Platform/sim/Profile.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace rt {
class PreferencesStore;
class UserDefaults;
} // namespace rt

// The simulated Mac: one object is one Mac. It holds the screens, the OS version, the running
// applications with their status items and menus, the menu bar layout, the Accessibility tree, the
// window server's windows, the preferences, distributed notifications, the fault knobs and a seeded
// random source. Platform/api's functions forward to the current Mac (see Mac::current()).
//
// Everything runs on the Mac's main loop, on virtual time: the same profile and seed give the same
// run. Corvane is one of the Mac's processes ("com.brimloft.corvane", "Corvane"): every api call is
// made on its behalf.
//
// Coordinates: AppKit frames (status items' frames, screens) have their origin at the bottom-left
// of the primary screen, y up; Accessibility frames and window bounds have it at the top-left, y
// down. x is the same in both.

namespace sim {

using ns::Observation;
class UIHost;
class World;

using Pid = std::int32_t;
using ItemID = std::uint64_t;       // a status item; unique within one Mac, never reused
using WindowNumber = std::uint32_t; // a window of the window server; never reused
using NodeID = std::uint64_t;       // a hand-built Accessibility element (tests)

inline constexpr const char* corvaneBundleIdentifier = "com.brimloft.corvane";
inline constexpr const char* controlCenterBundleIdentifier = "com.apple.controlcenter";
inline constexpr const char* systemUIServerBundleIdentifier = "com.apple.systemuiserver";
inline constexpr const char* spotlightBundleIdentifier = "com.apple.Spotlight";
inline constexpr const char* menuBarAgentBundleIdentifier = "com.apple.MenuBarAgent";
inline constexpr const char* notificationCenterBundleIdentifier = "com.apple.notificationcenterui";
inline constexpr const char* accessibilityNotification = "com.apple.accessibility.api";
inline constexpr const char* spotlightToggleNotification = "com.apple.spotlight.toggle";
inline constexpr const char* preferredPositionKeyPrefix = "NSStatusItem Preferred Position ";

// Where the layout put an item.
enum class ItemPlacement {
    notLaidOut,  // hidden, not yet laid out (a new item waits for the next loop turn), or kept out
    visible,     // wholly inside the status lane: the user sees it
    behindNotch, // some part lies in the notch gap of a notched primary screen
    leftOfNotch, // wholly left of the notch, on screen (a notched screen shows no status items there)
    offscreen,   // some part lies beyond the screen's left edge
};
const char* placementName(ItemPlacement placement);

// One status item of any process (other applications', the system's, Corvane's own).
struct StatusItem {
    ItemID id = 0;
    Pid owner = 0;
    StatusItemSpec spec; // identity, texts, menu, reaction (width = current length)
    bool isOwn = false;  // one of Corvane's own items
    bool isAccessibilityElement = true;
    std::uint64_t arrival = 0; // creation order; new items without a position go left of older ones

    // Live layout (from the last layout pass).
    ItemPlacement placement = ItemPlacement::notLaidOut;
    std::optional<Rect> frame; // AppKit screen coordinates
    WindowNumber window = 0;   // its menu bar window, 0 while not laid out

    // Reaction state.
    bool menuOpen = false;
    WindowNumber menuWindow = 0;
    WindowNumber reactionWindow = 0; // the window of an item that opens a window instead of a menu
    bool jitters = false;            // fault: every other frame read is 1 pt to the right
    bool forcedIntoNotch = false;    // fault: laid out in the notch gap whatever its position
    bool square = false; // one of Corvane's items at the square length: as wide as the bar is high
    // Native mode: the agent gives the item no slot before this uptime (Faults::slotDelay).
    rt::Duration slotFrom{};
    mutable std::uint64_t frameReads = 0;
};

// A running (or quit) process.
struct Process {
    Pid pid = 0;
    ApplicationSpec spec; // bundle identifier, name, icon, policy, bundle path, main menu
    bool running = true;
    std::chrono::system_clock::time_point launchDate;
    // Counts every launch on the Mac: tells apart two processes that held one identifier in turn.
    std::uint64_t launchNumber = 0;
    std::vector<ItemID> items; // in creation order
    // Faults.
    bool answersAccessibility = true;
    std::optional<std::uint64_t> quitAfterMessages; // quits when this many more messages arrived
    // Quits in the middle of a message, once this many more attributes have been answered.
    std::optional<std::uint64_t> quitAfterAttributes;
    // A hand-built extras menu bar that replaces the one made from the items.
    std::optional<NodeID> extrasMenuBarOverride;
};

// A window of the window server that is not a status item's (menus, panels, Corvane's windows).
struct Window {
    WindowNumber number = 0;
    Pid owner = 0;
    std::int32_t layer = 0;
    Rect bounds; // top-left coordinates
    std::string name;
    bool onScreen = true;
    std::uint64_t order = 0;   // front-to-back within a layer: larger is in front
    bool ignoresMouse = false; // clicks and scrolls pass through to what lies below
};

// A hand-built Accessibility element (arbitrary trees for scanner tests: large, nested, cyclic).
struct AXNodeSpec {
    std::string role;
    std::map<std::string, ax::Value, std::less<>> attributes; // read as given ("AXRole" comes from `role`)
    std::vector<NodeID> children;                             // "AXChildren"; may form cycles
    std::vector<std::string> actions;
    // When set, "AXPosition" and "AXSize" follow this status item's live frame.
    std::optional<ItemID> frameOf;
};

// A menu entry that was pressed (through Accessibility or a click).
struct MenuAction {
    Pid pid = 0;
    ItemID item = 0;               // 0 for an entry of the application's main menu
    std::vector<std::string> path; // titles from the top of the menu
    rt::Duration at{};
    // Pressed through Accessibility (a program's AXPress), not by a click of the user's.
    bool byAccessibility = false;
};

// Accessibility messages, counted for benchmarks and bounds tests.
struct AccessibilityStats {
    std::uint64_t total = 0;
    std::map<Pid, std::uint64_t> byProcess;
    std::unordered_map<std::size_t, std::uint64_t> byElement; // by ax::hash
    std::uint64_t timeouts = 0;
};

// Fault knobs of the whole Mac; each is off by default. Per-application and per-item knobs are on
// Process (answersAccessibility, quitAfterMessages) and StatusItem (jitters).
struct Faults {
    // Command-drag moves the system ignores: the next N moves have no effect (-1: every move).
    // Honoured by the synthetic events (consumeIgnoredMove()).
    int ignoredMoves = 0;
    // Corvane's control item ("Varnholt.Main.v…") lands in the notch gap: the next N times one is
    // added (-1: always), that item stays behind the notch for its life.
    int controlLandsInNotch = 0;
    // Private window-server entry points this system lacks (e.g. "CGSGetWindowCount").
    std::set<std::string> missingPrivateSymbols;
    // Spotlight does not answer "com.apple.spotlight.toggle".
    bool spotlightIgnoresToggle = false;
    // Corvane's own status items have no menu bar window: their buttons are in no window.
    bool ownItemsLackWindows = false;
    // Native mode: items added from now on get their slot from the menu bar agent this long late.
    rt::Duration slotDelay{0};
};

class Mac {
  public:
    struct Options {
        // The clock of the World the Mac belongs to (World::addMac sets it); null: its own. Only a
        // World steps Macs that share a clock in one deadline order.
        std::shared_ptr<rt::VirtualClock> clock;
        // Where preferences live between runs ("<home>/Library/Preferences"); empty: in memory.
        std::filesystem::path home;
        // Replaces the profile's seed when set.
        std::optional<std::uint64_t> seed;
    };

    explicit Mac(const Profile& profile, Options options = {});
    // A built-in profile by name; an unknown name gives the "default" profile and says so in the log.
    explicit Mac(const std::string& builtinProfileName = "default");
    ~Mac();
    Mac(const Mac&) = delete;
    Mac& operator=(const Mac&) = delete;

    // The Mac whose loop runs on this thread (or the innermost Scope); null when there is none.
    static Mac* current();
    // Makes a Mac current for a scope: its loop, and the application hosted on it (UIHost), if any.
    // A World steps each Mac inside one; a test that drives two Macs by hand uses it too.
    class Scope {
      public:
        explicit Scope(Mac& mac);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        struct ApplicationScope;
        rt::MainLoop::Scope loopScope_;
        std::unique_ptr<ApplicationScope> application_;
    };

    // ---- Services --------------------------------------------------------------------------------
    // The Mac's own object of type T (its events, hot keys, keyboard, opened URLs, ...): made on
    // first use, with `T(Mac&)` when T has that constructor and `T()` otherwise, and destroyed
    // with the Mac, the most recent first, before anything else of the Mac goes. Every per-Mac
    // state that lives outside this class is kept here: no table keyed by a Mac anywhere else.
    template <class T> T& service() {
        return services_.get<T>([&] {
            if constexpr (std::is_constructible_v<T, Mac&>)
                return std::make_shared<T>(*this);
            else
                return std::make_shared<T>();
        });
    }
    // The service if it was made; null otherwise.
    template <class T> T* existingService() { return services_.find<T>(); }

    // The World the Mac belongs to (null for a Mac on its own clock). Set by the World.
    World* world() const { return world_; }
    // The toolkit host of Corvane's application on this Mac (set by UIHost), or null.
    UIHost* uiHost() const { return uiHost_; }
    void setUIHost(UIHost* host) { uiHost_ = host; }

    const Profile& profile() const { return profile_; }
    rt::MainLoop& loop() { return *loop_; }
    rt::VirtualClock& clock() { return *clock_; }
    rt::Duration uptime() const { return clock_->uptime(); }
    // Runs the loop for a span of virtual time (convenience for tests and the shell). A Mac of a
    // World runs the whole World instead, so every Mac on the time line keeps its instants.
    void runFor(rt::Duration d);
    std::size_t runUntilIdle();
    std::uint64_t seed() const { return seed_; }
    std::mt19937_64& random() { return random_; }
    Faults& faults() { return faults_; }

    // ---- Preferences -------------------------------------------------------------------------
    rt::PreferencesStore& preferences() { return *preferences_; }
    // A domain of this Mac's user ("com.brimloft.corvane", "com.apple.systemuiserver", ...).
    rt::UserDefaults& defaults(const std::string& domain);
    // The by-host global domain (".GlobalPreferences" for the current host).
    rt::UserDefaults& byHostGlobalDefaults();

    // ---- OS ----------------------------------------------------------------------------------
    int osMajorVersion() const { return osMajor_; }
    void setOSMajorVersion(int major);

    // ---- Screens -----------------------------------------------------------------------------
    // Screens as AppKit reports them, primary first.
    std::vector<ns::Screen> screens() const;
    const std::vector<ScreenSpec>& screenSpecs() const { return screens_; }
    // Each change re-lays the menu bar on the next turn and notifies screen-parameter observers.
    // After each, the screens stand as the system arranges displays: the primary one (which holds
    // the menu bar) at the origin, every other on the side of it where it stood, edge to edge with
    // its neighbours and overlapping none; a name another screen has is made unique by a number.
    void addScreen(const ScreenSpec& spec);
    bool removeScreen(std::size_t index);
    bool setScreenFrame(std::size_t index, Rect frame);
    // Another display in a screen's place (its name kept unless the new one brings its own).
    bool replaceScreen(std::size_t index, const ScreenSpec& spec);
    // The menu bar's height: 37 pt on a notched primary screen, 24 pt otherwise (0 without screens).
    double menuBarThickness() const;
    // The primary screen's frame in AppKit coordinates; nothing without screens.
    std::optional<Rect> primaryFrame() const;
    // AppKit <-> top-left coordinates (the flip line is the primary screen's maxY).
    Rect toAccessibility(Rect appKit) const;
    Rect toAppKit(Rect accessibility) const;
    Observation addScreenParametersObserver(std::function<void()> observer);

    // ---- Appearance and display options -------------------------------------------------------
    // The system appearance (light or dark). A switch posts "AppleInterfaceThemeChangedNotification"
    // and calls the appearance observers on the next turn.
    bool isDarkAppearance() const { return darkAppearance_; }
    void setDarkAppearance(bool dark);
    Observation addAppearanceObserver(std::function<void()> observer);
    // The accessibility setting "Reduce motion"; a switch calls the display-options observers
    // (NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification) on the next turn.
    bool reducesMotion() const { return reduceMotion_; }
    void setReducesMotion(bool on);
    Observation addDisplayOptionsObserver(std::function<void()> observer);
    // ---- Processes ---------------------------------------------------------------------------
    Pid ownPid() const { return ownPid_; }
    Pid controlCenterPid() const { return controlCenterPid_; }
    Pid systemUIServerPid() const { return systemUIServerPid_; }
    Pid spotlightPid() const { return spotlightPid_; }
    // The menu bar agent runs on OS 27 and later; 0 otherwise.
    Pid menuBarAgentPid() const { return agentPid_; }
    // Notification Center runs beside it on OS 27 and later; 0 otherwise.
    Pid notificationCenterPid() const { return notificationCenterPid_; }

    // Notification Center's panel: a tall window at the right edge of the primary screen while it
    // is open. On OS 27 a click on the clock (press and release both on it) toggles it, but only
    // when the press came while no visibility assertion held; a press elsewhere or Escape closes it.
    bool isNotificationCenterOpen() const { return notificationCenterPanel_ != 0; }
    WindowNumber notificationCenterPanel() const { return notificationCenterPanel_; }
    // False when nothing changed (no Notification Center, no screen, already so).
    bool setNotificationCenterOpen(bool open);
    // Whether a press on this item is a press on the clock that Notification Center answers.
    bool isNotificationCenterClock(ItemID id) const;

    // Starts an application with its items; the workspace's launch notification follows on the next
    // turn, and its items appear in the menu bar at the next layout. Two processes may share a bundle
    // identifier. With `reusing`, the new process takes that identifier, which an application that
    // quit held before (0, and one a running process holds: the process gets a fresh identifier).
    Pid launch(const ApplicationSpec& spec, Pid reusing = 0);
    // Quits a running application: its items and windows disappear and the termination
    // notification follows on the next turn. False when it is not running.
    bool quit(Pid pid);
    Process* process(Pid pid);
    const Process* process(Pid pid) const;
    // Running processes in launch order.
    std::vector<const Process*> runningProcesses() const;
    // The first running process with that bundle identifier (exact), or 0.
    Pid pidOf(const std::string& bundleIdentifier) const;
    ns::RunningApplication runningApplication(const Process& process) const;
    // The icon an application's bundle shows, running or not; nothing for a nameless bundle.
    static std::optional<ns::Image> bundleIcon(const ApplicationSpec& spec);
    void setActivationPolicy(Pid pid, ns::ActivationPolicy policy);
    // The frontmost application (0: none yet). Activating a process that does not run fails.
    bool activate(Pid pid);
    Pid activePid() const { return activePid_; }
    // How often a process was activated (brought to the front, even when it already was).
    int activationCount(Pid pid) const;
    Observation addLaunchObserver(std::function<void(const ns::RunningApplication&)> observer);
    Observation addTerminationObserver(std::function<void(const ns::RunningApplication&)> observer);
    Observation addRunningApplicationsObserver(std::function<void()> observer);
    // Bundles on disk: every application ever launched, plus the system's menu extras.
    std::optional<std::string> bundleIdentifierAtPath(const std::string& path) const;
    std::optional<std::chrono::system_clock::time_point> addedToDirectoryDate(const std::string& path) const;

    // ---- Status items ------------------------------------------------------------------------
    // Adds an item to a running process; it is laid out on the next loop turn.
    ItemID addStatusItem(Pid owner, const StatusItemSpec& spec);
    void removeStatusItem(ItemID id);
    StatusItem* statusItem(ItemID id);
    const StatusItem* statusItem(ItemID id) const;
    // Changes that re-lay the bar on the next turn.
    void setItemWidth(ItemID id, double width);
    void setItemVisible(ItemID id, bool visible);
    // Every laid-out item of every process, left to right.
    std::vector<ItemID> menuBarOrder() const;
    // Items of one process, in creation order.
    std::vector<ItemID> itemsOf(Pid pid) const;
    // The first item of a process whose autosave name, title or description equals `name`.
    std::optional<ItemID> findItem(const std::string& name) const;
    // A short human name for pictures: description, title, or the application's name.
    std::string itemName(ItemID id) const;

    // The live frame (AppKit / top-left), or nothing while the item is not laid out.
    std::optional<Rect> itemFrame(ItemID id) const;
    std::optional<Rect> itemAccessibilityFrame(ItemID id) const;
    ItemPlacement itemPlacement(ItemID id) const;

    // The preferred position the layout uses (owner's defaults; for Corvane's items also the by-host
    // global domain under the by-host name); nothing when none is stored.
    std::optional<double> preferredPosition(ItemID id) const;
    // Stores a position as the menu bar does after a Command-drag (owner's domain; for Corvane's
    // items also the by-host global domain) and re-lays the bar on the next turn.
    void setPreferredPosition(ItemID id, double position);
    // The position an item dropped at x (top-left coordinates) would need to stand there: between
    // its new neighbours' positions. Used by the synthetic Command-drag, which passes where the drag
    // began (`fromX`).
    double positionForDrop(ItemID id, double x, std::optional<double> fromX = std::nullopt) const;
    // Stores, for every movable item without a position, the one it stands at now (what the menu
    // bar does after a Command-drag); `except` is the dragged item.
    void rememberStandingPositions(ItemID except);
    // Re-lays the bar on the next turn (coalesced); layoutNow() does it at once.
    void setNeedsLayout();
    void layoutNow();
    // The by-host form of an autosave name ("Varnholt.Main.v1" -> "Varnholt.Main.v1_v6").
    static std::string byHostAutosaveName(const std::string& name);

    // ---- Corvane's own status items (what the UI layer calls) ------------------------------------
    // length: points, or -2 for the square length (the bar's thickness, followed when it changes).
    ItemID addOwnStatusItem(const std::string& autosaveName, double length);
    void setOwnStatusItemLength(ItemID id, double length);
    void setOwnStatusItemVisible(ItemID id, bool visible);
    void setOwnStatusItemAutosaveName(ItemID id, const std::string& autosaveName);
    // Title and description shown to Accessibility; an item that is not an accessibility element
    // (the spacer) is left out of Corvane's extras menu bar.
    void setOwnStatusItemAccessibility(ItemID id, std::optional<std::string> title,
                                       std::optional<std::string> description, bool isAccessibilityElement);
    void removeOwnStatusItem(ItemID id);
    // AppKit frame of the item's button on screen; nothing until it is laid out (next turn).
    std::optional<Rect> ownStatusItemFrame(ItemID id) const { return itemFrame(id); }
    // Its menu bar window; 0 while not laid out.
    WindowNumber ownStatusItemWindow(ItemID id) const;

    // ---- Menus and reactions -------------------------------------------------------------------
    bool openMenu(ItemID id);
    bool closeMenu(ItemID id);
    bool isMenuOpen(ItemID id) const;
    // The window an opensWindow item shows; 0 when it could not open one.
    WindowNumber openItemWindow(ItemID id);
    bool closeItemWindow(ItemID id);
    // Closes every open menu (Escape, a click elsewhere).
    void closeAllMenus();
    // Applies the item's reaction to a press, a click or an Accessibility action.
    enum class Trigger { mouseDown, mouseUp, accessibilityPress };
    void react(ItemID id, Trigger trigger);
    // A menu entry pressed: recorded, and the menu closes.
    void pressMenuEntry(Pid pid, ItemID item, std::vector<std::string> path, bool byAccessibility = false);
    const std::vector<MenuAction>& menuActions() const { return menuActions_; }
    // Who answers AXPress / AXShowMenu / AXCancel on a status item. By default: react() with
    // accessibilityPress, and AXCancel closes the menu. The synthetic-events layer may replace it.
    using ItemActionHandler = std::function<ax::Error(ItemID, const std::string& action)>;
    void setItemActionHandler(ItemActionHandler handler) { itemActionHandler_ = std::move(handler); }
    ax::Error performItemAction(ItemID id, const std::string& action);

    // Command-drag moves the system ignores (the fault knob); true consumes one.
    bool consumeIgnoredMove();

    // ---- Window server -------------------------------------------------------------------------
    WindowNumber addWindow(Pid owner, Rect bounds, std::int32_t layer, const std::string& name);
    bool removeWindow(WindowNumber number);
    bool setWindowBounds(WindowNumber number, Rect bounds);
    bool setWindowOnScreen(WindowNumber number, bool onScreen);
    bool setWindowLayerAndName(WindowNumber number, std::int32_t layer, const std::string& name);
    bool setWindowIgnoresMouse(WindowNumber number, bool ignores);
    const Window* window(WindowNumber number) const;
    // Every window front to back, status items' windows included.
    std::vector<cg::WindowInfo> windowList() const;
    // The status items' menu bar windows of every process (or one process), right to left.
    std::vector<WindowNumber> menuBarWindows(Pid pid = 0) const;
    // A window's rectangle in top-left coordinates (a status item's follows its frame and jitter).
    std::optional<Rect> windowRect(WindowNumber number) const;
    // The status item drawn by a menu bar window, or 0.
    ItemID itemForWindow(WindowNumber number) const;
    // The topmost item whose frame holds a point (top-left coordinates), or 0.
    ItemID itemAt(Point point) const;
    bool privateSymbolAvailable(const std::string& name) const;

    // ---- Accessibility -------------------------------------------------------------------------
    bool isTrusted() const { return trusted_; }
    // Changing trust posts "com.apple.accessibility.api".
    void setTrusted(bool trusted);
    AccessibilityStats& accessibilityStats() { return axStats_; }
    void resetAccessibilityStats() { axStats_ = {}; }
    // An application stops (or resumes) answering Accessibility messages.
    void setAnswersAccessibility(Pid pid, bool answers);
    // The application quits when `messages` more Accessibility messages have reached it.
    void quitAfterAccessibilityMessages(Pid pid, std::uint64_t messages);
    // The application quits while it answers a message, right after `attributes` more attribute
    // answers: the rest of a multi-attribute read finds the element gone.
    void quitAfterAccessibilityAttributes(Pid pid, std::uint64_t attributes);
    // How long every Accessibility message takes to travel to its process and back, on the virtual
    // clock (0 by default: the simulated Mac answers at once). Benchmarks set it to show what the
    // traffic would cost on a real Mac.
    void setAccessibilityLatency(rt::Duration latency) { axLatency_ = latency; }
    rt::Duration accessibilityLatency() const { return axLatency_; }
    void setItemJitters(ItemID id, bool jitters);
    // Hand-built trees: nodes belong to a process; an extras override replaces the process's own
    // "AXExtrasMenuBar".
    NodeID addAXNode(Pid owner, AXNodeSpec spec);
    AXNodeSpec* axNode(NodeID id);
    void setExtrasMenuBarOverride(Pid pid, std::optional<NodeID> root);
    ax::Element elementForNode(NodeID id) const;
    ax::Element elementForItem(ItemID id) const;
    ax::Element applicationElement(Pid pid) const;
    // Messaging time-outs (seconds), as set through ax::setMessagingTimeout.
    void setMessagingTimeout(std::size_t elementHash, Pid pid, bool isApplication, bool isSystemWide,
                             float s);
    double messagingTimeout(std::size_t elementHash, Pid pid) const;
    static constexpr double defaultMessagingTimeout = 6.0;

    // ---- Native mode (OS 27) ---------------------------------------------------------------------
    // The allow list of the visibility restriction: while set, status items of other bundles and
    // system items whose number is not allowed are kept out of the bar. Nothing: no restriction.
    struct AllowList {
        std::set<std::string> bundleIdentifiers; // compared lower-cased
        std::set<int> systemItems;
    };
    void setVisibilityAllowList(std::optional<AllowList> allow);
    const std::optional<AllowList>& visibilityAllowList() const { return allowList_; }
    // Whether the allow list in force keeps this item out of the bar (never without one).
    bool keptOutByAllowList(ItemID id) const;

    // The private visibility interface (from OS 27) that sets the allow list: an activated
    // assertion answers on a later turn; the newest assertion activated and not yet invalidated
    // decides the allow list, and invalidating the last one lifts it. Knobs for its failures:
    struct VisibilityFaults {
        enum class Absence { none, framework, configurationClass, selector };
        Absence absence = Absence::none;
        bool nilConfiguration = false;
        bool nilAssertion = false;
        bool silent = false;                  // activations never answer
        bool answersTwice = false;            // each answer comes twice
        bool dropsOwnItems = false;           // Corvane's own items leave too while an assertion holds
        std::optional<std::string> rejection; // activations answer with this error text
        rt::Duration lateBy{0};               // answers come this long after the activation
    };
    VisibilityFaults& visibilityFaults() { return visibilityFaults_; }
    struct VisibilityAssertion {
        std::uint64_t number = 0;
        std::optional<AllowList> configuration; // set by its activation
        bool active = false;                    // activated with success, not invalidated
        bool invalidated = false;
        std::uint64_t activatedSeq = 0;
    };
    // Every assertion made so far, oldest first.
    const std::vector<VisibilityAssertion>& visibilityAssertions() const { return visibilityAssertions_; }
    // Internal, for the interface's backend.
    std::uint64_t makeVisibilityAssertion();
    void activateVisibilityAssertion(std::uint64_t number, AllowList configuration,
                                     std::function<void(std::optional<std::string>)> handler);
    void invalidateVisibilityAssertion(std::uint64_t number);
    // Corvane's process ended: like any client that goes away, it loses every assertion it made,
    // active or still awaiting its answer (which then takes nothing on).
    void dropOwnVisibilityAssertions();

    // ---- Distributed notifications ---------------------------------------------------------------
    void postDistributedNotification(const ns::DistributedNotification& note);
    Observation addDistributedObserver(const std::string& name,
                                       std::function<void(const ns::DistributedNotification&)> observer);
    // Spotlight's panel (opened by "com.apple.spotlight.toggle"); 0 when closed.
    WindowNumber spotlightPanel() const { return spotlightPanel_; }

    // ---- Pictures --------------------------------------------------------------------------------
    // One line per screen: "[off: A, B] C D |notch: E| F G Clock Control Center". Items in `blank`
    // draw nothing and print as the blank they leave (one column per 6 points on screen).
    std::string menuBarPicture(const std::set<ItemID>& blank = {}) const;
    // A table of every item of the bar: name, owner, x, width, placement.
    std::string menuBarTable() const;

    // Internal: the Accessibility backend's access to the model.
    struct Internals;
    Internals& internals() { return *internals_; }
    const Internals& internals() const { return *internals_; }
    // Answers null once the Mac is destroyed (handles and observer tokens hold it weakly).
    rt::WeakOwner<Mac> weakOwner() const { return weak_.owner(); }

  private:
    friend struct Internals;
    struct StandingItem {
        ItemID id = 0;
        double midX = 0;
        std::optional<double> position; // stored, or the one its place implies
        bool implicit = false;          // no position was stored
        double minX = 0;
        double maxX = 0;
        bool cutOff = false; // reaches beyond the screen's left edge
    };
    std::vector<StandingItem> standingItems(ItemID except) const;
    Pid spawnProcess(const ApplicationSpec& spec, bool notify, Pid reusing = 0);
    void notifyScreensChanged();
    double squareItemWidth() const;
    // After a display change, as the window server does: every shown window that no longer lies on
    // the displays moves onto the one it overlaps most (else the main one), kept below that
    // display's menu bar when it stands below the bar's level, so its title bar stays reachable.
    void keepWindowsOnScreens();
    // `sidesFrom` holds, per screen, the frame that tells on which side of the primary it stands.
    void arrangeScreens(const std::vector<Rect>& sidesFrom);
    std::string uniqueScreenName(std::string name, std::optional<std::size_t> except) const;
    template <class Fn>
    void notifyLater(std::vector<std::pair<std::uint64_t, Fn>>& list, std::function<void()> call);
    std::uint64_t nextObserverID() { return ++observerSeq_; }

    Profile profile_;
    std::shared_ptr<rt::VirtualClock> clock_;
    std::unique_ptr<rt::MainLoop> loop_;
    std::unique_ptr<rt::PreferencesStore> preferences_;
    std::uint64_t seed_ = 1;
    std::mt19937_64 random_;
    std::map<Pid, int> activationCounts_;
    Faults faults_;
    int osMajor_ = 26;
    bool trusted_ = true;
    std::vector<ScreenSpec> screens_;

    Pid nextPid_ = 100;
    std::uint64_t launches_ = 0;
    Pid activePid_ = 0;
    Pid ownPid_ = 0, controlCenterPid_ = 0, systemUIServerPid_ = 0, spotlightPid_ = 0, agentPid_ = 0;
    Pid notificationCenterPid_ = 0;
    WindowNumber notificationCenterPanel_ = 0;
    void startNotificationCenter(bool notify);
    std::map<Pid, Process> processes_;
    std::vector<Pid> launchOrder_;
    std::map<std::string, std::string> bundlesByPath_;
    std::map<std::string, std::chrono::system_clock::time_point> addedDates_;

    ItemID nextItem_ = 1;
    std::uint64_t arrivalSeq_ = 0;
    std::map<ItemID, StatusItem> items_;
    std::vector<ItemID> order_; // laid-out items, left to right
    bool layoutPending_ = false;
    std::optional<rt::MainLoop::TimerID> layoutTimer_;

    WindowNumber nextWindow_ = 100;
    std::uint64_t windowOrderSeq_ = 0;
    std::map<WindowNumber, Window> windows_;
    WindowNumber spotlightPanel_ = 0;

    std::vector<MenuAction> menuActions_;
    ItemActionHandler itemActionHandler_;

    AccessibilityStats axStats_;
    rt::Duration axLatency_{};
    std::optional<AllowList> allowList_;
    VisibilityFaults visibilityFaults_;
    std::vector<VisibilityAssertion> visibilityAssertions_;
    std::uint64_t visibilityActivationSeq_ = 0;
    void applyNewestVisibilityAssertion();

    std::uint64_t observerSeq_ = 0;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> screenObservers_;
    std::vector<std::pair<std::uint64_t, std::function<void(const ns::RunningApplication&)>>>
        launchObservers_;
    std::vector<std::pair<std::uint64_t, std::function<void(const ns::RunningApplication&)>>>
        terminationObservers_;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> runningAppsObservers_;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> appearanceObservers_;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> displayOptionsObservers_;
    bool darkAppearance_ = false;
    bool reduceMotion_ = false;
    std::vector<std::pair<std::uint64_t,
                          std::pair<std::string, std::function<void(const ns::DistributedNotification&)>>>>
        distributedObservers_;

    std::unique_ptr<Internals> internals_;
    rt::WeakAnchor<Mac> weak_{this};
    friend class World;
    World* world_ = nullptr;
    UIHost* uiHost_ = nullptr;
    // Last, so that it goes first: services lean on the rest of the Mac.
    rt::TypedSlots services_;
};

} // namespace sim
