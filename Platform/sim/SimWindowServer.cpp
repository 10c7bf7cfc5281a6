// The window server: windows of every process (status items' menu bar windows included), the
// Core Graphics window list and the private entry points of the window-server bridge.

#include "Platform/api/WindowList.hpp"
#include "Platform/api/WindowServer.hpp"
#include "Platform/sim/Mac.hpp"

#include <algorithm>

namespace sim {

// The order number is higher than those given before, which puts the new window in front of the
// others on its layer in windowList. Bounds are standardized here and in setWindowBounds, so a
// negative width or height is not stored.
WindowNumber Mac::addWindow(Pid owner, Rect bounds, std::int32_t layer, const std::string& name) {
    Window w;
    w.number = nextWindow_++;
    w.owner = owner;
    w.layer = layer;
    w.bounds = bounds.standardized();
    w.name = name;
    w.order = ++windowOrderSeq_;
    windows_[w.number] = w;
    return w.number;
}

bool Mac::removeWindow(WindowNumber number) {
    return windows_.erase(number) > 0;
}

// Moving or resizing does not raise the window: its order stays as it was.
bool Mac::setWindowBounds(WindowNumber number, Rect bounds) {
    auto it = windows_.find(number);
    if (it == windows_.end()) return false;
    it->second.bounds = bounds.standardized();
    return true;
}

// Moves windows that are partly or wholly off the displays back onto one of them. For each window
// it sums the area the displays cover; if that falls short of the window's area, the window goes
// to the display that shows most of it, or to the first one when none shows any. The size is kept.
void Mac::keepWindowsOnScreens() {
    const std::vector<ns::Screen> all = screens();
    // The first screen is the fallback below, so there has to be one.
    if (all.empty()) return;
    for (auto& [number, w] : windows_) {
        if (!w.onScreen || w.layer == cg::WindowLevel::desktop || w.bounds.isEmpty()) continue;
        // A window below the menu bar's level is covered by the bars, so it must keep clear of them.
        const bool underBars = w.layer < cg::WindowLevel::mainMenu;
        // The sum decides whether the window moves, and the largest part decides where to. An 800
        // by 600 window with 300 points of its width on one display and 500 on the next sums to
        // 180,000 + 300,000 = 480,000, its full area, and stays put across both.
        double covered = 0, most = 0;
        Rect home = toAccessibility(underBars ? all.front().visibleFrame : all.front().frame);
        for (const ns::Screen& screen : all) {
            const Rect area = toAccessibility(underBars ? screen.visibleFrame : screen.frame);
            const Rect shared = w.bounds.intersection(area);
            // Rectangles that do not meet give a null rectangle, which has no usable size, so it
            // counts as 0.
            const double size = shared.isNull() ? 0 : shared.width() * shared.height();
            covered += size;
            if (size > most) {
                most = size;
                home = area;
            }
        }
        // The displays never overlap, so what they cover together is the sum of their parts.
        if (covered >= w.bounds.width() * w.bounds.height() - 0.5) continue;
        // Its top-left corner goes inside the display first: a window larger than the display
        // keeps its title bar and left edge on it.
        Rect f = w.bounds;
        // The inner min pulls the window back from the far edge and the outer max then has the
        // last word. On a display from 0 to 1440, a 400 wide window at 1300 moves to 1040; one
        // 2000 wide would get -560 from the min and ends at 0.
        f.origin.x = std::max(home.minX(), std::min(f.minX(), home.maxX() - f.width()));
        f.origin.y = std::max(home.minY(), std::min(f.minY(), home.maxY() - f.height()));
        w.bounds = f;
    }
}

// Showing a window also brings it to the front of its layer, even if it was on screen already.
// Hiding it leaves its order alone.
bool Mac::setWindowOnScreen(WindowNumber number, bool onScreen) {
    auto it = windows_.find(number);
    if (it == windows_.end()) return false;
    it->second.onScreen = onScreen;
    if (onScreen) it->second.order = ++windowOrderSeq_;
    return true;
}

// The order is kept, so on its new layer the window takes its place by when it was last raised.
bool Mac::setWindowLayerAndName(WindowNumber number, std::int32_t layer, const std::string& name) {
    auto it = windows_.find(number);
    if (it == windows_.end()) return false;
    it->second.layer = layer;
    it->second.name = name;
    return true;
}

bool Mac::setWindowIgnoresMouse(WindowNumber number, bool ignores) {
    auto it = windows_.find(number);
    if (it == windows_.end()) return false;
    it->second.ignoresMouse = ignores;
    return true;
}

const Window* Mac::window(WindowNumber number) const {
    auto it = windows_.find(number);
    return it == windows_.end() ? nullptr : &it->second;
}

// Zero means no item, both as argument and as result. Items that are not laid out are passed over,
// because windowRect reads the frame of whatever item is returned.
ItemID Mac::itemForWindow(WindowNumber number) const {
    if (number == 0) return 0;
    for (const auto& [id, item] : items_)
        if (item.window == number && item.placement != ItemPlacement::notLaidOut) return id;
    return 0;
}

std::optional<Rect> Mac::windowRect(WindowNumber number) const {
    // Status items are tried before ordinary windows, since their geometry comes from the item's
    // frame and not from windows_.
    if (ItemID id = itemForWindow(number)) {
        const StatusItem& item = items_.at(id);
        // For a jittering item the read counter goes up with each call here: the first read gives
        // the true frame, the second is shifted, the third is true again. itemAt and windowList
        // read the frame directly and neither shift it nor count.
        Rect f = toAccessibility(*item.frame);
        // The jitter fault: every other read of the item's geometry is 1 pt to the right.
        if (item.jitters && (item.frameReads++ % 2 == 1)) f = f.offsetBy(1, 0);
        return f;
    }
    if (const Window* w = window(number)) return w->bounds;
    return std::nullopt;
}

// Lists the items' windows in the reverse of menuBarOrder; callers that match windows to items by
// position depend on this. A pid of 0 asks for the items of every process.
std::vector<WindowNumber> Mac::menuBarWindows(Pid pid) const {
    std::vector<WindowNumber> out;
    std::vector<ItemID> ids = menuBarOrder();
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        const StatusItem& item = items_.at(*it);
        if (pid == 0 || item.owner == pid) out.push_back(item.window);
    }
    return out;
}

ItemID Mac::itemAt(Point point) const {
    for (ItemID id : menuBarOrder()) {
        const StatusItem& item = items_.at(id);
        Rect f = toAccessibility(*item.frame);
        // An item of no width cannot be hit.
        if (f.width() > 0 && f.contains(point)) return id;
    }
    return 0;
}

std::vector<cg::WindowInfo> Mac::windowList() const {
    // The order is needed for sorting but is not part of what callers get, so it travels beside
    // the info and is dropped at the end.
    struct Sortable {
        cg::WindowInfo info;
        std::uint64_t order;
    };
    std::vector<Sortable> all;
    for (const auto& [number, w] : windows_) {
        const Process* p = process(w.owner);
        cg::WindowInfo info;
        info.number = number;
        info.ownerPID = w.owner;
        // A window can name an owner the Mac has no process for; it is still listed, with an empty
        // name.
        info.ownerName = p ? p->spec.name : "";
        info.layer = w.layer;
        info.bounds = w.bounds;
        info.name = w.name;
        info.isOnScreen = w.onScreen;
        all.push_back({info, w.order});
    }
    for (ItemID id : menuBarOrder()) {
        const StatusItem& item = items_.at(id);
        const Process* p = process(item.owner);
        cg::WindowInfo info;
        info.number = item.window;
        info.ownerPID = item.owner;
        info.ownerName = p ? p->spec.name : "";
        info.layer = cg::WindowLevel::status;
        info.bounds = toAccessibility(*item.frame);
        info.name = item.spec.autosaveName;
        // Status items have no stacking order of their own. Sharing 0, they tie with one another
        // and come after ordinary windows on the same layer, whose order numbers start above it.
        all.push_back({info, 0});
    }
    // Sorts front to back: higher layers first, then the most recently raised. The sort has to be
    // stable, because it is what keeps the tied status items in menuBarOrder. copyWindowInfo
    // relies on this order to tell above from below.
    std::stable_sort(all.begin(), all.end(), [](const Sortable& a, const Sortable& b) {
        if (a.info.layer != b.info.layer) return a.info.layer > b.info.layer;
        return a.order > b.order;
    });
    std::vector<cg::WindowInfo> out;
    for (auto& s : all)
        out.push_back(std::move(s.info));
    return out;
}

} // namespace sim

// ---- Core Graphics window list ------------------------------------------------------------------

namespace cg {

std::vector<WindowInfo> copyWindowInfo(WindowListOption options, WindowID relativeToWindow) {
    sim::Mac* mac = sim::Mac::current();
    if (!mac) return {};
    std::vector<WindowInfo> all = mac->windowList();
    std::vector<WindowInfo> out;
    // Asking for windows above or below another one implies on-screen windows, even without the
    // onScreenOnly bit.
    const bool onScreenOnly =
        options & (WindowListOptions::onScreenOnly | WindowListOptions::onScreenAboveWindow |
                   WindowListOptions::onScreenBelowWindow);
    const bool excludeDesktop = options & WindowListOptions::excludeDesktopElements;
    // Searched in the full list before any filter, so the reference window may itself be off
    // screen and still mark the position.
    auto relative =
        std::find_if(all.begin(), all.end(), [&](auto& w) { return w.number == relativeToWindow; });
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (onScreenOnly && !it->isOnScreen) continue;
        if (excludeDesktop && it->layer <= WindowLevel::desktop) continue;
        // When the number is null or not in the list, nothing is filtered by position and the
        // other options alone decide.
        if (relativeToWindow != nullWindowID && relative != all.end()) {
            // The list runs front to back, so an earlier position means above. With windows 30,
            // 20, 10 and 20 as reference, above plus including gives 30 and 20. Without any of the
            // three position bits, every window passes this step.
            bool above = it<relative, below = it> relative, same = it == relative;
            bool wanted = false;
            if (options & WindowListOptions::onScreenAboveWindow) wanted |= above;
            if (options & WindowListOptions::onScreenBelowWindow) wanted |= below;
            if (options & WindowListOptions::includingWindow) wanted |= same;
            if ((options & (WindowListOptions::onScreenAboveWindow | WindowListOptions::onScreenBelowWindow |
                            WindowListOptions::includingWindow)) &&
                !wanted)
                continue;
        }
        out.push_back(*it);
    }
    return out;
}

} // namespace cg

// ---- The window server's private entry points ------------------------------------------------------

namespace cgs {

namespace {

constexpr Error success = 0;
constexpr Error failure = 1000; // kCGErrorFailure
constexpr Error illegalArgument = 1001;
constexpr Error invalidConnection = 1002;

// A connection is the process identifier plus 0x10000 (65536), so process 500 has connection
// 66036. The functions below undo or repeat this sum, and they must change together. Zero, with no
// current Mac, is no process's connection.
ConnectionID mainConnectionID() {
    sim::Mac* mac = sim::Mac::current();
    return mac ? 0x10000 + mac->ownPid() : 0;
}

Error getWindowCount(ConnectionID cid, ConnectionID target, std::int32_t* outCount) {
    sim::Mac* mac = sim::Mac::current();
    if (!mac) return failure;
    // Callers must pass their own main connection; this is checked before the other arguments.
    if (cid != mainConnectionID()) return invalidConnection;
    if (!outCount) return illegalArgument;
    std::int32_t count = 0;
    // A target of 0 counts the windows of all processes. Status item windows and windows that are
    // off screen count too.
    for (const auto& w : mac->windowList())
        if (target == 0 || 0x10000 + w.ownerPID == target) ++count;
    *outCount = count;
    return success;
}

Error getProcessMenuBarWindowList(ConnectionID cid, ConnectionID target, std::int32_t capacity,
                                  WindowID* outList, std::int32_t* outCount) {
    sim::Mac* mac = sim::Mac::current();
    if (!mac) return failure;
    if (cid != mainConnectionID()) return invalidConnection;
    // A null list is accepted when the capacity is 0, as nothing is written to it then.
    if (!outCount || capacity < 0 || (capacity > 0 && !outList)) return illegalArgument;
    sim::Pid pid = target == 0 ? 0 : target - 0x10000;
    std::vector<sim::WindowNumber> windows = mac->menuBarWindows(pid);
    // The count handed back is the number copied, not the number there is: five windows with room
    // for three report 3. getWindowCount for the same target gives a large enough capacity, since
    // it counts these windows among the others.
    std::int32_t n = std::min<std::int32_t>(capacity, std::int32_t(windows.size()));
    for (std::int32_t i = 0; i < n; ++i)
        outList[i] = windows[std::size_t(i)];
    *outCount = n;
    return success;
}

Error getScreenRectForWindow(ConnectionID cid, WindowID wid, Rect* outRect) {
    sim::Mac* mac = sim::Mac::current();
    if (!mac) return failure;
    if (cid != mainConnectionID()) return invalidConnection;
    if (!outRect) return illegalArgument;
    // Goes through windowRect, so a call for a jittering item counts as one of its reads. A number
    // that is neither an item's nor a window's gives failure and leaves the output untouched.
    auto rect = mac->windowRect(wid);
    if (!rect) return failure;
    *outRect = *rect;
    return success;
}

} // namespace

// Availability is asked first, so a symbol the Mac is set to lack gives null although it is
// implemented here. The pointers lose their type on the way out: the caller must cast each back to
// its exact signature before calling it, and a changed signature above has to be changed there as
// well.
AnyFunction lookupSymbol(std::string_view name) {
    sim::Mac* mac = sim::Mac::current();
    if (!mac || !mac->privateSymbolAvailable(std::string(name))) return nullptr;
    if (name == "CGSMainConnectionID") return reinterpret_cast<AnyFunction>(&mainConnectionID);
    if (name == "CGSGetWindowCount") return reinterpret_cast<AnyFunction>(&getWindowCount);
    if (name == "CGSGetProcessMenuBarWindowList")
        return reinterpret_cast<AnyFunction>(&getProcessMenuBarWindowList);
    if (name == "CGSGetScreenRectForWindow") return reinterpret_cast<AnyFunction>(&getScreenRectForWindow);
    return nullptr;
}

} // namespace cgs
