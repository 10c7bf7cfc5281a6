/*
 * Runs a simulated Mac in memory: its screens, processes, status items, windows, preferences and
 * system notifications, on a clock and main loop of its own. The constructor builds the machine
 * from a profile and starts the system processes, the profile's applications and Corvane in a
 * fixed order. Later changes take effect at once in the Mac's tables, while observers hear of them
 * through functions posted to the loop, so a caller has to run the loop before they are called.
 * Screen changes share one path that rearranges the displays around the first one, the primary,
 * and then tells windows, layout and observers. Living Macs are also listed process-wide, so that
 * code without a reference can find the one it runs on.
 */
#include "Platform/sim/Mac.hpp"

#include "Platform/runtime/Cancellation.hpp"
#include "Platform/runtime/Date.hpp"
#include "Platform/runtime/Logger.hpp"
#include "Platform/runtime/SeededUuids.hpp"
#include "Platform/runtime/ThreadState.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/SimAccessibility.hpp"
#include "Platform/sim/UIHost.hpp"
#include "Platform/sim/World.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace sim {

namespace {

// Sides are in AppKit's sense, with y growing upwards, so a screen above has the larger y.
enum class Side { right, left, above, below };

// The side of the primary screen a screen stands on: the axis along which their centres lie
// further apart, in half sizes, so that a tall screen at the primary's right edge counts as right.
Side sideOf(Rect screen, Rect primary) {
    // The distance between centres is divided by half the summed sizes, so 1 means the two just
    // touch. For a 1000x600 primary at the origin and a 400x2400 screen at x 1000, y 0, dx is
    // 700/700 = 1 and dy is 900/1500 = 0.6: right, although the centres lie further apart
    // vertically. The lower bound of 1 avoids dividing by zero for empty frames.
    const double dx =
        (screen.midX() - primary.midX()) / std::max(1.0, (screen.width() + primary.width()) / 2);
    const double dy =
        (screen.midY() - primary.midY()) / std::max(1.0, (screen.height() + primary.height()) / 2);
    // A tie goes to the horizontal axis, and two screens with the same centre count as right.
    if (std::abs(dx) >= std::abs(dy)) return dx >= 0 ? Side::right : Side::left;
    return dy >= 0 ? Side::above : Side::below;
}

// The result matches the screens index for index. Callers take it before they change the list, so
// that arrangeScreens() can still judge sides from the old layout.
std::vector<Rect> framesOf(const std::vector<ScreenSpec>& screens) {
    std::vector<Rect> frames;
    for (const ScreenSpec& s : screens)
        frames.push_back(s.frame.standardized());
    return frames;
}

} // namespace

namespace {

// Guards the list in allMacs(), which Macs on different threads share; hold it for any access to
// that list.
std::mutex registryMutex;
// A function-local static is built on first use, so the list exists even for a Mac constructed
// during static initialisation.
std::vector<Mac*>& allMacs() {
    static std::vector<Mac*> macs;
    return macs;
}
// A stack of the Macs entered with Mac::Scope on this thread, innermost last.
thread_local std::vector<Mac*> scopedMacs;
std::vector<Mac*>& scopedMacsSlot() {
    return scopedMacs;
}
// Blocking work sees the Macs in scope where it started.
[[maybe_unused]] const bool scopedMacsCarried = rt::carryThreadLocal(&scopedMacsSlot);

// Calls the observers registered at the moment of the change, on the next turn; an observer
// removed in between is skipped.
template <class Callback, class... Args>
void deliverLater(Mac& mac, std::vector<std::pair<std::uint64_t, Callback>>& list, Args... args) {
    // Only the ids are captured; the callbacks are looked up at delivery. An observer added after
    // the change is therefore not called for it.
    std::vector<std::uint64_t> ids;
    for (auto& [id, _] : list)
        ids.push_back(id);
    if (ids.empty()) return;
    // The list is a member of the Mac, so the posted function is bound to the Mac's weak owner,
    // which the destructor releases before the list goes away.
    auto* listPtr = &list;
    mac.loop().post(mac.weakOwner().bind([listPtr, ids, args...] {
        for (std::uint64_t id : ids) {
            // Searched afresh for each id, because the callback before may have added or removed
            // observers and so moved the elements.
            auto it = std::find_if(listPtr->begin(), listPtr->end(), [&](auto& e) { return e.first == id; });
            if (it == listPtr->end()) continue;
            Callback callback = it->second; // the callback may unregister itself
            callback(args...);
        }
    }));
}

template <class Callback>
Observation registerObserver(Mac& mac, std::vector<std::pair<std::uint64_t, Callback>>& list,
                             std::uint64_t id, Callback callback) {
    // The entry is found again by id, not by position, since positions shift when other observers
    // leave. Ids must therefore be unique within a list, which callers get from nextObserverID().
    list.emplace_back(id, std::move(callback));
    auto* listPtr = &list;
    return Observation(mac.weakOwner().bind(
        [listPtr, id] { std::erase_if(*listPtr, [&](auto& e) { return e.first == id; }); }));
}

} // namespace

// ---- Construction -------------------------------------------------------------------------------

namespace {
Profile builtinOrDefault(const std::string& name) {
    // An unknown name is logged and replaced instead of failing. The fallback is dereferenced
    // unchecked, so a built-in profile named "default" has to exist.
    if (auto profile = builtinProfile(name)) return *profile;
    rt::Logger("sim.mac", "profile").error("no built-in profile named \"" + name + "\"; using \"default\"");
    return *builtinProfile("default");
}
} // namespace

namespace {
// A process of the system's own without a user interface (the menu bar agent, Notification Center).
ApplicationSpec backgroundSystemApplication(const std::string& bundleIdentifier, const std::string& name) {
    ApplicationSpec spec;
    spec.bundleIdentifier = bundleIdentifier;
    spec.name = name;
    // With this policy the process counts as having no user interface. The path is set here
    // because spawnProcess() would otherwise place the bundle under /Applications.
    spec.activationPolicy = ns::ActivationPolicy::prohibited;
    spec.bundlePath = "/System/Library/CoreServices/" + name + ".app";
    return spec;
}
} // namespace

Mac::Mac(const std::string& builtinProfileName) : Mac(builtinOrDefault(builtinProfileName)) {}

// The order of the steps matters: the loop needs the clock, the preferences and identifiers need
// the loop, and the processes need screens and preferences in place. Process numbers are handed
// out in the order of the spawnProcess() calls, so moving one renumbers those after it. The
// processes start without notice, as nobody can have registered an observer yet.
Mac::Mac(const Profile& profile, Options options)
    : profile_(profile), internals_(std::make_unique<Internals>()) {
    // A clock passed in is shared with whoever else holds it; otherwise the Mac gets a virtual
    // clock to itself.
    clock_ = options.clock ? options.clock : std::make_shared<rt::VirtualClock>();
    loop_ = std::make_unique<rt::MainLoop>(clock_);
    // The changes of one turn of the loop reach the disk together, as a Mac's defaults daemon has them.
    preferences_ = std::make_unique<rt::PreferencesStore>(
        options.home.empty() ? std::nullopt : std::optional<std::filesystem::path>(options.home),
        std::string(rt::PreferencesStore::defaultHostIdentifier), loop_.get());
    // A seed in the options wins over the profile's.
    seed_ = options.seed.value_or(profile.seed);
    random_.seed(seed_);
    // The identifiers made on this Mac repeat with its seed as well, from a stream apart from
    // random(), so that making one moves none of the Mac's other draws.
    rt::seedUuids(*loop_, seed_);
    osMajor_ = profile.osMajorVersion;
    trusted_ = profile.trusted;
    screens_.clear();
    // The screen is already in the list when its name is checked, so its own index is left out of
    // the comparison. Two screens called "Display" become "Display" and "Display 2".
    for (const ScreenSpec& spec : profile.screens) {
        screens_.push_back(spec);
        screens_.back().name = uniqueScreenName(spec.name, screens_.size() - 1);
    }
    // The profile's own frames decide the sides here, since there is no earlier layout to keep.
    arrangeScreens(framesOf(screens_));
    {
        // current() matches listed Macs by their loop, so the entry is made only after loop_
        // exists.
        std::lock_guard lock(registryMutex);
        allMacs().push_back(this);
    }

    // The system's own processes come first, as they start before any user application.
    ApplicationSpec cc;
    cc.bundleIdentifier = controlCenterBundleIdentifier;
    cc.name = "Control Center";
    cc.bundlePath = "/System/Library/CoreServices/ControlCenter.app";
    StatusItemSpec ccItem;
    ccItem.autosaveName = "BentoBox";
    ccItem.width = 32;
    ccItem.identifier = "com.apple.menuextra.controlcenter";
    ccItem.description = "Control Center";
    ccItem.fixedRank = 0;
    ccItem.menu = {{.title = "Wi-Fi"}, {.title = "Bluetooth"}, {.title = "AirDrop"}, {.title = "Focus"}};
    StatusItemSpec clockItem;
    clockItem.autosaveName = "Clock";
    clockItem.width = 120;
    clockItem.identifier = "com.apple.menuextra.clock";
    clockItem.title = "Thu 1 Jan 09:41";
    clockItem.description = "Clock";
    clockItem.fixedRank = 1;
    clockItem.menu = {{.title = "Open Date & Time Settings…"}};
    cc.items = {ccItem, clockItem};
    ApplicationSpec uiServer;
    uiServer.bundleIdentifier = systemUIServerBundleIdentifier;
    uiServer.name = "SystemUIServer";
    uiServer.bundlePath = "/System/Library/CoreServices/SystemUIServer.app";
    // An item with a menu extra's bundle identifier goes to SystemUIServer, any other to Control
    // Center, after its own two. The identifier also stands in for a missing autosave name, which
    // spawnProcess() would otherwise fill with "Item-" and a number.
    for (const StatusItemSpec& item : profile.systemItems) {
        if (item.menuExtraBundleIdentifier) {
            StatusItemSpec s = item;
            if (s.autosaveName.empty()) s.autosaveName = *s.menuExtraBundleIdentifier;
            uiServer.items.push_back(s);
        } else {
            cc.items.push_back(item);
        }
    }
    controlCenterPid_ = spawnProcess(cc, false);
    systemUIServerPid_ = spawnProcess(uiServer, false);

    ApplicationSpec spotlight;
    spotlight.bundleIdentifier = spotlightBundleIdentifier;
    spotlight.name = "Spotlight";
    spotlight.bundlePath = "/System/Library/CoreServices/Spotlight.app";
    // Without the item the process still starts, so the toggle notification can open its panel
    // either way.
    if (profile.spotlightItem) {
        StatusItemSpec s;
        s.autosaveName = "Item-0";
        s.width = 30;
        s.preferredPosition = 30;
        s.reaction = ClickReaction::opensWindow;
        spotlight.items.push_back(s);
    }
    spotlightPid_ = spawnProcess(spotlight, false);

    // Below 27 agentPid_ stays zero, which setOSMajorVersion() reads as "not running".
    if (osMajor_ >= 27)
        agentPid_ =
            spawnProcess(backgroundSystemApplication(menuBarAgentBundleIdentifier, "MenuBarAgent"), false);

    // Applications not marked as launched are left for a later launch().
    for (const ApplicationSpec& app : profile.applications)
        if (app.launched) spawnProcess(app, false);

    ApplicationSpec corvane;
    corvane.bundleIdentifier = corvaneBundleIdentifier;
    corvane.name = "Corvane";
    corvane.activationPolicy = ns::ActivationPolicy::regular;
    corvane.bundlePath = "/Applications/Corvane.app";
    // This number is special from here on: quit() refuses it, and spawnProcess() never gives it to
    // another process.
    ownPid_ = spawnProcess(corvane, false);
    // Started after Corvane, so that the processes of the older systems keep their numbers.
    if (osMajor_ >= 27) startNotificationCenter(false);

    // The system UI server lists its menu extras by bundle path.
    rt::PlistValue::Array extras;
    // The name in the path is the item's title, else its description, else its autosave name. The
    // path is also entered in bundlesByPath_, so that bundleIdentifierAtPath() can turn the stored
    // list back into identifiers.
    for (ItemID id : itemsOf(systemUIServerPid_)) {
        const StatusItem& item = items_.at(id);
        if (!item.spec.menuExtraBundleIdentifier) continue;
        std::string name = item.spec.title.value_or(item.spec.description.value_or(item.spec.autosaveName));
        std::string path = "/System/Library/CoreServices/Menu Extras/" + name + ".menu";
        bundlesByPath_[path] = *item.spec.menuExtraBundleIdentifier;
        extras.push_back(rt::PlistValue(path));
    }
    // Written only when the domain has no such key, so a list already kept in the preferences is
    // not replaced.
    if (!extras.empty() && !defaults(systemUIServerBundleIdentifier).contains("menuExtras"))
        defaults(systemUIServerBundleIdentifier).set("menuExtras", rt::PlistValue(extras));

    // Laid out at once, not on a later turn, so the items have their places when the constructor
    // returns.
    layoutNow();
}

// Teardown runs from the outside in: blocking work ends first, then the services go while the
// Mac's tables still stand, then the functions bound through weak_ are cut off, and last the Mac
// leaves the shared list.
Mac::~Mac() {
    // Blocking work still parked in a wait runs on to its end while everything it may touch is
    // still here.
    loop_->endBlockingWork();
    services_.clear();
    weak_.release();
    std::lock_guard lock(registryMutex);
    std::erase(allMacs(), this);
}

Mac* Mac::current() {
    // An entered Scope wins over the loop. Without one, the Mac is the one owning the loop found
    // below; a null result means that no listed Mac owns it, or that there is no loop at all.
    if (!scopedMacs.empty()) return scopedMacs.back();
    // The loop running here, or, on a worker thread, the loop of the task whose work runs here.
    rt::MainLoop* loop = rt::MainLoop::current();
    if (!loop) loop = rt::currentContext().loop;
    if (!loop) return nullptr;
    std::lock_guard lock(registryMutex);
    for (Mac* mac : allMacs())
        if (mac->loop_.get() == loop) return mac;
    return nullptr;
}

// Wraps the UI application's scope so that Mac::Scope can hold it by pointer: it is made only when
// the Mac has an application, and can be ended before the other parts.
struct Mac::Scope::ApplicationScope {
    explicit ApplicationScope(ui::Application& application) : scope(application) {}
    ui::Application::Scope scope;
};

// Enters the loop, then the Mac, then its UI application if there is one. The application is
// looked up only here, so one created while the scope stands is not entered by it.
Mac::Scope::Scope(Mac& mac) : loopScope_(mac.loop()) {
    scopedMacs.push_back(&mac);
    if (mac.uiHost_ && mac.uiHost_->application())
        application_ = std::make_unique<ApplicationScope>(*mac.uiHost_->application());
}
Mac::Scope::~Scope() {
    // Left in the reverse order of entry, with loopScope_ ending after this body. The pop takes
    // whatever is on top, so scopes on a thread must end in strict nesting.
    application_.reset();
    scopedMacs.pop_back();
}

void Mac::runFor(rt::Duration d) {
    // A Mac that belongs to a World hands the run over to it and does not turn its own loop
    // directly; runUntilIdle() does likewise.
    if (world_)
        world_->runFor(d);
    else
        loop_->runFor(d);
}

std::size_t Mac::runUntilIdle() {
    return world_ ? world_->runUntilIdle() : loop_->runUntilIdle();
}

// ---- Preferences --------------------------------------------------------------------------------

rt::UserDefaults& Mac::defaults(const std::string& domain) {
    return preferences_->domain(domain);
}
rt::UserDefaults& Mac::byHostGlobalDefaults() {
    return preferences_->byHostGlobal();
}

// ---- OS -----------------------------------------------------------------------------------------

void Mac::setOSMajorVersion(int major) {
    // Only crossing 27 starts or stops processes. Going from 26 to 27 launches the menu bar agent
    // and Notification Center and notifies observers; going from 27 to 28 changes only the number,
    // as both process numbers are already set.
    osMajor_ = major;
    if (major >= 27 && agentPid_ == 0) {
        agentPid_ =
            spawnProcess(backgroundSystemApplication(menuBarAgentBundleIdentifier, "MenuBarAgent"), true);
    } else if (major < 27 && agentPid_ != 0) {
        quit(agentPid_);
        agentPid_ = 0;
    }
    if (major >= 27 && notificationCenterPid_ == 0) {
        startNotificationCenter(true);
    } else if (major < 27 && notificationCenterPid_ != 0) {
        // quit() itself resets notificationCenterPid_, and the open panel's window with it.
        quit(notificationCenterPid_);
    }
}

void Mac::startNotificationCenter(bool notify) {
    notificationCenterPid_ = spawnProcess(
        backgroundSystemApplication(notificationCenterBundleIdentifier, "NotificationCenter"), notify);
}

bool Mac::isNotificationCenterClock(ItemID id) const {
    // The clock item belongs to Control Center, not to Notification Center, so it is recognised by
    // owner and identifier. It counts only from 27 on and while Notification Center runs.
    const StatusItem* item = statusItem(id);
    return item && osMajor_ >= 27 && notificationCenterPid_ != 0 && item->owner == controlCenterPid_ &&
           item->spec.identifier == std::optional<std::string>("com.apple.menuextra.clock");
}

bool Mac::setNotificationCenterOpen(bool open) {
    // True means the state changed. Asking for the present state gives false, as does opening
    // without a running Notification Center or without a screen.
    if (open == isNotificationCenterOpen()) return false;
    if (!open) {
        removeWindow(notificationCenterPanel_);
        notificationCenterPanel_ = 0;
        return true;
    }
    const auto frame = primaryFrame();
    if (notificationCenterPid_ == 0 || !frame) return false;
    // A column of notifications and widgets under the menu bar at the right edge.
    const double width = std::min(360.0, frame->width());
    // Window frames count down from the top of the primary screen, so a y equal to the bar's
    // thickness starts right under the bar. On a 1440x900 screen without a notch the panel is at x
    // 1080, y 24 and measures 360x876. A screen narrower than 360 is filled across.
    const double thickness = menuBarThickness();
    const Rect panel(frame->maxX() - width, thickness, width, std::max(0.0, frame->height() - thickness));
    notificationCenterPanel_ =
        addWindow(notificationCenterPid_, panel, cg::WindowLevel::modalPanel, "Notification Center");
    return true;
}

// ---- Screens ------------------------------------------------------------------------------------

double Mac::menuBarThickness() const {
    // Tells the thickness on the primary screen only; screens() works it out for the others with
    // the same two values.
    if (screens_.empty()) return 0;
    return screens_.front().notched ? 37 : 24;
}

std::optional<Rect> Mac::primaryFrame() const {
    if (screens_.empty()) return std::nullopt;
    return screens_.front().frame;
}

std::vector<ns::Screen> Mac::screens() const {
    std::vector<ns::Screen> out;
    // Display ids are positions counted from 1, so removing a screen lowers the ids of those after
    // it.
    std::uint32_t id = 1;
    for (const ScreenSpec& spec : screens_) {
        ns::Screen s;
        s.displayID = id++;
        s.localizedName = spec.name;
        s.frame = spec.frame.standardized();
        // Every screen has its own menu bar strip; only the primary one holds status items.
        double bar = spec.notched ? 37 : 24;
        // AppKit frames count from the bottom, so keeping the origin and shortening the height
        // takes the strip off the top.
        s.visibleFrame =
            Rect(s.frame.minX(), s.frame.minY(), s.frame.width(), std::max(0.0, s.frame.height() - bar));
        if (spec.notched) {
            // The areas beside the notch share what it leaves. A 1512 wide screen with a notch of
            // 200 gets two areas of 656, the right one starting 856 from the screen's left edge.
            // Clamping keeps the areas from going negative when the notch is wider than the
            // screen.
            double notch = std::clamp(spec.notchWidth, 0.0, s.frame.width());
            double side = (s.frame.width() - notch) / 2;
            s.auxiliaryTopLeftArea = Rect(s.frame.minX(), s.frame.maxY() - bar, side, bar);
            s.auxiliaryTopRightArea = Rect(s.frame.minX() + side + notch, s.frame.maxY() - bar, side, bar);
        }
        s.backingScaleFactor = spec.backingScale;
        out.push_back(s);
    }
    return out;
}

Rect Mac::toAccessibility(Rect r) const {
    // The flip is taken about the top of the primary screen for rectangles on any display. With a
    // primary 900 high, a rectangle at y 800 with height 50 has its top at 850 and lands at y 50;
    // converting again gives 800. With no screens the flip is about zero.
    double flip = screens_.empty() ? 0 : screens_.front().frame.maxY();
    return Rect(r.minX(), flip - r.maxY(), r.width(), r.height());
}

Rect Mac::toAppKit(Rect r) const {
    return toAccessibility(r);
} // the flip is its own inverse

void Mac::notifyScreensChanged() {
    // The windows are brought back onto the screens before the UI host reads where they stand.
    // Observers come last and on a later turn, so they see the finished arrangement.
    keepWindowsOnScreens();
    // Corvane's windows learn where they stand now (their AppKit frames count from the main
    // display's bottom, which may have moved even where the window server left them).
    if (uiHost_) uiHost_->screensDidChange();
    setNeedsLayout();
    deliverLater(*this, screenObservers_);
}

// Sides and distances come from sidesFrom, while sizes and the place along an edge come from
// screens_. The two must therefore match index for index, and callers that add or erase a screen
// do the same in both.
void Mac::arrangeScreens(const std::vector<Rect>& sidesFrom) {
    if (screens_.empty()) return;
    // Copied, since the loop moves the primary itself to the origin first and the others still
    // need the old offset.
    const Point origin = screens_.front().frame.standardized().origin;
    for (ScreenSpec& s : screens_)
        s.frame = s.frame.standardized().offsetBy(-origin.x, -origin.y);
    const Rect primary = screens_.front().frame;

    // The nearest screens first, so that each one further out is set beyond them.
    struct Placing {
        std::size_t index;
        Side side;
        double distance;
    };
    std::vector<Placing> order;
    // Starts at 1: the primary is the fixed point and is never placed.
    for (std::size_t i = 1; i < screens_.size(); ++i) {
        const Side side = sideOf(sidesFrom[i], sidesFrom[0]);
        const bool horizontal = side == Side::right || side == Side::left;
        const double distance = horizontal ? std::abs(sidesFrom[i].midX() - sidesFrom[0].midX())
                                           : std::abs(sidesFrom[i].midY() - sidesFrom[0].midY());
        order.push_back({i, side, distance});
    }
    // Stable, so screens equally far away are placed in list order and the same input gives the
    // same arrangement.
    std::stable_sort(order.begin(), order.end(),
                     [](const Placing& a, const Placing& b) { return a.distance < b.distance; });

    // Puts `f` against `edge` on the screen's side of it.
    auto against = [](Rect& f, const Rect& edge, Side side) {
        switch (side) {
        case Side::right:
            f.origin.x = edge.maxX();
            break;
        case Side::left:
            f.origin.x = edge.minX() - f.width();
            break;
        case Side::above:
            f.origin.y = edge.maxY();
            break;
        case Side::below:
            f.origin.y = edge.minY() - f.height();
            break;
        }
    };
    // Along that edge `f` keeps its place while the two share a stretch of it; one that would
    // meet `edge` at a corner or beyond it slides along just far enough to share as long a stretch
    // as the shorter of the two allows, so no display hangs on by a point.
    auto along = [](Rect& f, const Rect& edge, Side side) {
        // To the right of an edge running from 0 to 900, a screen 600 high at y 1000 moves to 300
        // and covers 300 to 900; one at y -700 moves to 0. One 1200 high shares at most 900, so
        // from y 1000 it moves to 0 and from far below to -300.
        const bool horizontal = side == Side::right || side == Side::left;
        // A reference, so the assignments below move the frame itself.
        double& start = horizontal ? f.origin.y : f.origin.x;
        const double length = horizontal ? f.height() : f.width();
        const double edgeMin = horizontal ? edge.minY() : edge.minX();
        const double edgeMax = horizontal ? edge.maxY() : edge.maxX();
        const double shared = std::min(length, edgeMax - edgeMin);
        if (start >= edgeMax)
            start = edgeMax - shared;
        else if (start + length <= edgeMin)
            start = edgeMin + shared - length;
    };
    // Each screen goes against the primary's edge on its side, keeping its place along that edge,
    // then moves outwards past every screen already set that it would overlap.
    std::vector<Rect> placed{primary};
    // Two screens 1000 wide to the right of a primary 1440 wide both start at x 1440; the second
    // overlaps the first and moves on to 2440.
    for (const Placing& p : order) {
        Rect f = screens_[p.index].frame;
        against(f, primary, p.side);
        along(f, primary, p.side);
        // Passing one screen can push `f` onto another checked earlier, so the whole list is gone
        // through until nothing moves. A move always leads outwards on the same side, never back
        // onto a screen already passed, so the loop ends.
        for (bool moved = true; moved;) {
            moved = false;
            for (const Rect& other : placed) {
                if (!f.intersects(other)) continue;
                // Overlapping, they already share a stretch along the edge.
                against(f, other, p.side);
                moved = true;
            }
        }
        // Written back by index: the list keeps its order, and with it the primary screen and the
        // display ids, whatever order the screens were placed in.
        screens_[p.index].frame = f;
        placed.push_back(f);
    }
}

std::string Mac::uniqueScreenName(std::string name, std::optional<std::size_t> except) const {
    auto taken = [&](const std::string& candidate) {
        // An empty `except` differs from every index, so then all the screens are compared.
        for (std::size_t i = 0; i < screens_.size(); ++i)
            if (i != except && screens_[i].name == candidate) return true;
        return false;
    };
    if (!taken(name)) return name;
    // "Display 2" taken: the next free number of "Display".
    std::string base = name;
    // Only a number after a space is cut off: "Display 2" gives the base "Display", while a taken
    // "LG27" is kept whole and becomes "LG27 2". A name made only of digits is kept too, and one
    // with nothing before the space falls back to "Display".
    const auto digits = base.find_last_not_of("0123456789");
    if (digits != std::string::npos && digits + 1 < base.size() && base[digits] == ' ') base.resize(digits);
    if (base.empty()) base = "Display";
    // Ends because the screens are finite in number, so some candidate is free.
    for (int n = 2;; ++n)
        if (std::string candidate = base + " " + std::to_string(n); !taken(candidate)) return candidate;
}

void Mac::addScreen(const ScreenSpec& spec) {
    // The new frame joins the sides list at the end, where the screen itself is added, and its
    // name is checked before it is in the list.
    std::vector<Rect> sidesFrom = framesOf(screens_);
    sidesFrom.push_back(spec.frame.standardized());
    ScreenSpec added = spec;
    added.name = uniqueScreenName(spec.name, std::nullopt);
    screens_.push_back(std::move(added));
    arrangeScreens(sidesFrom);
    notifyScreensChanged();
}

bool Mac::removeScreen(std::size_t index) {
    if (index >= screens_.size()) return false;
    // The others keep their sides as seen from the screen that takes the menu bar.
    std::vector<Rect> sidesFrom = framesOf(screens_);
    // Erased at the same index in both lists. When index 0 goes, the next screen becomes the
    // primary, and arrangeScreens() moves it to the origin. The last screen may go as well, which
    // leaves the Mac with none.
    sidesFrom.erase(sidesFrom.begin() + std::ptrdiff_t(index));
    screens_.erase(screens_.begin() + std::ptrdiff_t(index));
    arrangeScreens(sidesFrom);
    notifyScreensChanged();
    return true;
}

bool Mac::setScreenFrame(std::size_t index, Rect frame) {
    if (index >= screens_.size()) return false;
    // Works on a copy that differs only in its frame, so the name, notch and scale are kept.
    ScreenSpec spec = screens_[index];
    spec.frame = frame;
    return replaceScreen(index, spec);
}

bool Mac::replaceScreen(std::size_t index, const ScreenSpec& spec) {
    if (index >= screens_.size()) return false;
    // A screen that grows or shrinks keeps the others on their sides (so the primary's are judged
    // from before the change); one set elsewhere goes to the side where it was set.
    std::vector<Rect> sidesFrom = framesOf(screens_);
    // For the primary the old frame stays in the sides list: a wider primary would have its centre
    // elsewhere and could make a right-hand neighbour count as above or below. The position given
    // for the primary has no lasting effect, as arrangeScreens() puts it at the origin.
    if (index != 0) sidesFrom[index] = spec.frame.standardized();
    screens_[index] = spec;
    screens_[index].frame = spec.frame.standardized();
    screens_[index].name = uniqueScreenName(spec.name, index);
    arrangeScreens(sidesFrom);
    notifyScreensChanged();
    return true;
}

Observation Mac::addScreenParametersObserver(std::function<void()> observer) {
    return registerObserver(*this, screenObservers_, nextObserverID(), std::move(observer));
}

// ---- Appearance and display options -------------------------------------------------------------

void Mac::setDarkAppearance(bool dark) {
    // Setting the present value is silent. A real change is announced twice, as a distributed
    // notification and to the appearance observers, both on a later turn.
    if (darkAppearance_ == dark) return;
    darkAppearance_ = dark;
    postDistributedNotification({"AppleInterfaceThemeChangedNotification", std::nullopt, {}});
    deliverLater(*this, appearanceObservers_);
}

Observation Mac::addAppearanceObserver(std::function<void()> observer) {
    return registerObserver(*this, appearanceObservers_, nextObserverID(), std::move(observer));
}

void Mac::setReducesMotion(bool on) {
    if (reduceMotion_ == on) return;
    reduceMotion_ = on;
    deliverLater(*this, displayOptionsObservers_);
}

Observation Mac::addDisplayOptionsObserver(std::function<void()> observer) {
    return registerObserver(*this, displayOptionsObservers_, nextObserverID(), std::move(observer));
}

// ---- Processes ----------------------------------------------------------------------------------

Pid Mac::spawnProcess(const ApplicationSpec& specIn, bool notify, Pid reusing) {
    // Turns a specification into a process record, a number and its status items. A copy is
    // edited, since a missing path is filled in from the name ("Foo" becomes
    // /Applications/Foo.app) and the items are split off.
    ApplicationSpec spec = specIn;
    if (spec.bundlePath.empty() && !spec.name.empty())
        spec.bundlePath = "/Applications/" + spec.name + ".app";
    Process p;
    // A requested number is used only if it was handed out before, its process no longer runs and
    // it isn't Corvane's; otherwise a fresh number is taken without an error. Callers should go by
    // the returned number.
    const Process* before = reusing > 0 ? process(reusing) : nullptr;
    const bool reusable =
        reusing > 0 && reusing < nextPid_ && (!before || !before->running) && reusing != ownPid_;
    p.pid = reusable ? reusing : nextPid_++;
    p.launchDate = clock_->now();
    // Rises with each launch and is never reused, so it tells two processes apart that had the
    // same number in turn.
    p.launchNumber = ++launches_;
    // The stored specification keeps no items; they are added one by one below, once the process
    // is in the table. The clear() is needed because a moved-from vector may hold anything.
    std::vector<StatusItemSpec> items = std::move(spec.items);
    spec.items.clear();
    p.spec = spec;
    // Read before the record is moved into the table.
    const Pid pid = p.pid;
    processes_[pid] = std::move(p);
    launchOrder_.push_back(pid);

    if (!spec.bundlePath.empty() && !spec.bundleIdentifier.empty()) {
        bundlesByPath_[spec.bundlePath] = spec.bundleIdentifier;
        // The first launch from a path fixes its date, and later launches leave it alone. Without
        // an install date it is 365 days before the virtual clock's default start.
        if (!addedDates_.count(spec.bundlePath))
            addedDates_[spec.bundlePath] =
                spec.installDate ? rt::dateFromSecondsSinceReferenceDate(*spec.installDate)
                                 : rt::VirtualClock::defaultStartDate() - std::chrono::hours(24 * 365);
    }

    int index = 0;
    for (StatusItemSpec item : items) {
        if (item.autosaveName.empty()) item.autosaveName = "Item-" + std::to_string(index);
        // Counts named items too, so an unnamed item gets the number of its place: second in the
        // list, it is "Item-1" even when the first has a name.
        ++index;
        if (item.joinsAfter <= rt::Duration::zero()) {
            addStatusItem(pid, item);
            continue;
        }
        // An item the application adds once it has started: to this process only, while it runs.
        loop_->postAfter(item.joinsAfter, weak_.bind([this, pid, item] { addStatusItem(pid, item); }));
    }
    if (notify) {
        // A snapshot of this moment, so observers hear of the application as it launched, even if
        // it has quit by the time they are called.
        ns::RunningApplication app = runningApplication(processes_.at(pid));
        deliverLater(*this, launchObservers_, app);
        deliverLater(*this, runningAppsObservers_);
    }
    return pid;
}

Pid Mac::launch(const ApplicationSpec& spec, Pid reusing) {
    return spawnProcess(spec, true, reusing);
}

bool Mac::quit(Pid pid) {
    auto it = processes_.find(pid);
    // Returns false for an unknown process, one that has already quit, and Corvane. A process that
    // quits keeps its record with `running` cleared, so its number can still be looked up and
    // later reused.
    if (it == processes_.end() || !it->second.running) return false;
    if (pid == ownPid_) return false; // Corvane's own end is the UI layer's business
    Process& p = it->second;
    p.running = false;
    // Goes through a copy, so that removing an item can't disturb the list being walked.
    for (ItemID id : std::vector<ItemID>(p.items))
        removeStatusItem(id);
    for (auto w = windows_.begin(); w != windows_.end();)
        w = w->second.owner == pid ? windows_.erase(w) : std::next(w);
    // Numbers of things that are gone are set to zero, or the next toggle would take a vanished
    // panel for an open one. spotlightPid_ keeps its value, which is why the toggle also checks
    // that the process runs.
    if (pid == spotlightPid_) spotlightPanel_ = 0;
    if (pid == agentPid_) agentPid_ = 0;
    if (pid == notificationCenterPid_) notificationCenterPid_ = notificationCenterPanel_ = 0;
    if (pid == activePid_) activePid_ = 0;
    std::erase(launchOrder_, pid);
    // Made after `running` is cleared and the active process reset, so the copy sent to observers
    // is marked terminated and inactive.
    ns::RunningApplication app = runningApplication(p);
    deliverLater(*this, terminationObservers_, app);
    deliverLater(*this, runningAppsObservers_);
    setNeedsLayout();
    return true;
}

Process* Mac::process(Pid pid) {
    // Also finds processes that have quit; callers that need a live one must check `running`.
    auto it = processes_.find(pid);
    return it == processes_.end() ? nullptr : &it->second;
}
const Process* Mac::process(Pid pid) const {
    auto it = processes_.find(pid);
    return it == processes_.end() ? nullptr : &it->second;
}

std::vector<const Process*> Mac::runningProcesses() const {
    std::vector<const Process*> out;
    for (Pid pid : launchOrder_)
        if (const Process* p = process(pid); p && p->running) out.push_back(p);
    return out;
}

Pid Mac::pidOf(const std::string& bundleIdentifier) const {
    // Goes in launch order, so of several running processes with one bundle identifier the
    // earliest launched is found. Zero means none runs.
    for (const Process* p : runningProcesses())
        if (p->spec.bundleIdentifier == bundleIdentifier) return p->pid;
    return 0;
}

std::optional<ns::Image> Mac::bundleIcon(const ApplicationSpec& spec) {
    ns::Image icon;
    // An icon named in the specification wins over the one looked up by bundle identifier; with
    // neither there is no icon.
    icon.kind = spec.icon.empty() ? ns::Image::Kind::applicationIcon : ns::Image::Kind::named;
    icon.name = spec.icon.empty() ? spec.bundleIdentifier : spec.icon;
    icon.accessibilityDescription = spec.name;
    icon.isTemplate = spec.templateIcon;
    if (icon.name.empty()) return std::nullopt;
    return icon;
}

ns::RunningApplication Mac::runningApplication(const Process& p) const {
    ns::RunningApplication app;
    app.processIdentifier = p.pid;
    // Empty strings in the specification become absent values, so a reader can tell a missing
    // identifier, name or path from a real one.
    if (!p.spec.bundleIdentifier.empty()) app.bundleIdentifier = p.spec.bundleIdentifier;
    if (!p.spec.name.empty()) app.localizedName = p.spec.name;
    app.icon = bundleIcon(p.spec);
    app.activationPolicy = p.spec.activationPolicy;
    if (!p.spec.bundlePath.empty()) app.bundlePath = p.spec.bundlePath;
    app.launchDate = p.launchDate;
    app.isTerminated = !p.running;
    app.isActive = p.running && p.pid == activePid_;
    return app;
}

void Mac::setActivationPolicy(Pid pid, ns::ActivationPolicy policy) {
    if (Process* p = process(pid)) p->spec.activationPolicy = policy;
}

bool Mac::activate(Pid pid) {
    const Process* p = process(pid);
    if (!p || !p->running) return false;
    activePid_ = pid;
    // Counts the calls that succeed, even when the process was already the active one.
    activationCounts_[pid] += 1;
    return true;
}

int Mac::activationCount(Pid pid) const {
    const auto found = activationCounts_.find(pid);
    return found == activationCounts_.end() ? 0 : found->second;
}

Observation Mac::addLaunchObserver(std::function<void(const ns::RunningApplication&)> observer) {
    return registerObserver(*this, launchObservers_, nextObserverID(), std::move(observer));
}
Observation Mac::addTerminationObserver(std::function<void(const ns::RunningApplication&)> observer) {
    return registerObserver(*this, terminationObservers_, nextObserverID(), std::move(observer));
}
Observation Mac::addRunningApplicationsObserver(std::function<void()> observer) {
    return registerObserver(*this, runningAppsObservers_, nextObserverID(), std::move(observer));
}

std::optional<std::string> Mac::bundleIdentifierAtPath(const std::string& path) const {
    std::string p = path;
    // Trailing slashes are dropped, so "/Applications/Foo.app/" finds the same entry as the path
    // without one, while a lone "/" is left as it is.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    auto it = bundlesByPath_.find(p);
    if (it == bundlesByPath_.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

std::optional<std::chrono::system_clock::time_point>
Mac::addedToDirectoryDate(const std::string& path) const {
    auto it = addedDates_.find(path);
    if (it == addedDates_.end()) return std::nullopt;
    return it->second;
}

// ---- Accessibility trust and faults --------------------------------------------------------------

void Mac::setTrusted(bool trusted) {
    // The notification goes out only on a real change, so setting the same value twice posts one.
    if (trusted_ == trusted) return;
    trusted_ = trusted;
    postDistributedNotification({.name = accessibilityNotification});
}

void Mac::setAnswersAccessibility(Pid pid, bool answers) {
    if (Process* p = process(pid)) p->answersAccessibility = answers;
}

void Mac::quitAfterAccessibilityMessages(Pid pid, std::uint64_t messages) {
    if (Process* p = process(pid)) p->quitAfterMessages = messages;
}

void Mac::quitAfterAccessibilityAttributes(Pid pid, std::uint64_t attributes) {
    if (Process* p = process(pid)) p->quitAfterAttributes = attributes;
}

void Mac::setItemJitters(ItemID id, bool jitters) {
    if (StatusItem* item = statusItem(id)) item->jitters = jitters;
}

bool Mac::consumeIgnoredMove() {
    // A positive number counts down: 2 makes two moves ignored and the third work. A negative
    // number never reaches zero, so every move is ignored until it is changed.
    if (faults_.ignoredMoves == 0) return false;
    if (faults_.ignoredMoves > 0) --faults_.ignoredMoves;
    return true;
}

bool Mac::privateSymbolAvailable(const std::string& name) const {
    static const std::set<std::string> known = {"CGSMainConnectionID", "CGSGetWindowCount",
                                                "CGSGetProcessMenuBarWindowList",
                                                "CGSGetScreenRectForWindow"};
    // A symbol is available only if it is one of these four and isn't listed among the missing
    // ones; any other name is reported as missing.
    return known.count(name) && !faults_.missingPrivateSymbols.count(name);
}

void Mac::setVisibilityAllowList(std::optional<AllowList> allow) {
    // Identifiers are stored in lower case, so whoever compares against the list must lower its
    // own side too. No value removes the list altogether.
    if (allow) {
        AllowList lowered;
        for (const std::string& b : allow->bundleIdentifiers) {
            std::string l = b;
            // Taken as unsigned char because std::tolower is undefined for negative values, which
            // a plain char may hold for bytes outside ASCII.
            std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return std::tolower(c); });
            lowered.bundleIdentifiers.insert(l);
        }
        lowered.systemItems = allow->systemItems;
        allowList_ = lowered;
    } else {
        allowList_.reset();
    }
    setNeedsLayout();
}

// ---- Distributed notifications ------------------------------------------------------------------

void Mac::postDistributedNotification(const ns::DistributedNotification& note) {
    // The system's own reaction comes first and at once.
    if (note.name == spotlightToggleNotification && spotlightPid_ != 0 && !faults_.spotlightIgnoresToggle) {
        if (const Process* p = process(spotlightPid_); p && p->running) {
            // The one notification both opens and closes: an open panel is removed, otherwise one
            // is added if there is a screen. On a 1440x900 primary it appears at x 380, y 225, a
            // quarter of the way down, 680 wide and 60 high.
            if (spotlightPanel_ != 0) {
                removeWindow(spotlightPanel_);
                spotlightPanel_ = 0;
            } else if (auto primary = primaryFrame()) {
                Rect panel(primary->midX() - 340, primary->height() * 0.25, 680, 60);
                spotlightPanel_ = addWindow(spotlightPid_, panel, cg::WindowLevel::modalPanel, "Spotlight");
            }
        }
    }
    std::vector<std::pair<std::uint64_t, std::function<void(const ns::DistributedNotification&)>>> matching;
    // An observer registered with an empty name gets every notification. The callbacks are copied
    // here with their ids, so an observer added later misses this one.
    for (auto& [id, entry] : distributedObservers_)
        if (entry.first.empty() || entry.first == note.name) matching.emplace_back(id, entry.second);
    if (matching.empty()) return;
    auto* list = &distributedObservers_;
    loop_->post(weak_.bind([list, matching, note] {
        for (auto& entry : matching) {
            const auto id = entry.first;
            // Checked right before each call, because an observer called earlier in this loop may
            // have removed a later one.
            bool stillThere = std::any_of(list->begin(), list->end(), [&](auto& e) { return e.first == id; });
            if (stillThere) entry.second(note);
        }
    }));
}

Observation Mac::addDistributedObserver(const std::string& name,
                                        std::function<void(const ns::DistributedNotification&)> observer) {
    // The name is stored beside the callback, so these entries differ in shape from the other
    // observer lists and are added and erased here instead of through registerObserver().
    std::uint64_t id = nextObserverID();
    distributedObservers_.emplace_back(id, std::make_pair(name, std::move(observer)));
    auto* list = &distributedObservers_;
    return Observation(
        weak_.bind([list, id] { std::erase_if(*list, [&](auto& e) { return e.first == id; }); }));
}

} // namespace sim
