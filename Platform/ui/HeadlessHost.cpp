/*
 * Keeps a simulated screen, menu bar and window list in memory and answers an Application's host
 * requests from them. Status items and windows are plain records, and frames, stacking order and
 * hit tests are worked out from those records at each query. User input enters through
 * postUserEvent, which tests the pointer against the records, fills in the routing fields and
 * hands the event to the application. Changes to status items, the screen frame or the bar
 * thickness also notify the application, while window changes do not.
 */
#include "Platform/ui/HeadlessHost.hpp"

#include "Platform/ui/Application.hpp"

#include <algorithm>

namespace ui {

HeadlessHost::HeadlessHost(Rect screenFrame, double statusBarThickness)
    : screenFrame_(screenFrame), thickness_(statusBarThickness) {
    mouse_ = {screenFrame.midX(), screenFrame.midY()};
}

StatusItemID HeadlessHost::addStatusItem(const StatusItemSpec& spec) {
    StatusItemRecord record;
    record.id = nextItem_++;
    record.spec = spec;
    // Drawn from the same counter as createWindow, so a status item's window and an ordinary
    // window never share a number.
    record.window = nextWindow_++;
    items_.push_back(record);
    // The record must already be in items_ here, so that the application can ask for the new
    // item's frame during the callback.
    layoutDidChange();
    return record.id;
}

void HeadlessHost::updateStatusItem(StatusItemID id, const StatusItemSpec& spec) {
    for (auto& item : items_)
        if (item.id == id) item.spec = spec;
    layoutDidChange();
}

void HeadlessHost::removeStatusItem(StatusItemID id) {
    items_.erase(std::remove_if(items_.begin(), items_.end(), [&](const auto& i) { return i.id == id; }),
                 items_.end());
    layoutDidChange();
}

void HeadlessHost::setScreenFrame(Rect frame) {
    screenFrame_ = frame;
    layoutDidChange();
}

void HeadlessHost::setStatusBarThickness(double t) {
    thickness_ = t;
    layoutDidChange();
}

void HeadlessHost::layoutDidChange() {
    if (Application* app = application()) app->hostDidChangeLayout();
}

// Packs visible items leftwards from the screen's right edge in the order they were added; hidden
// ones take no room. With a 1000 by 800 screen at the origin, a thickness of 24 and widths 30 and
// 50, the items start at x 970 and 920, both at y 776.
std::map<StatusItemID, Rect> HeadlessHost::layout() const {
    std::map<StatusItemID, Rect> frames;
    double right = screenFrame_.maxX();
    const double y = screenFrame_.maxY() - thickness_;
    for (const auto& item : items_) {
        if (!item.spec.isVisible) continue;
        const double width = std::max(0.0, item.spec.width);
        frames[item.id] = Rect{right - width, y, width, thickness_};
        right -= width;
    }
    return frames;
}

std::optional<Rect> HeadlessHost::statusItemFrame(StatusItemID id) const {
    const auto frames = layout();
    auto it = frames.find(id);
    if (it == frames.end()) return std::nullopt;
    return it->second;
}

WindowNumber HeadlessHost::statusItemWindowNumber(StatusItemID id) const {
    const auto* item = statusItem(id);
    if (!item || !item->spec.isVisible) return 0;
    return item->window;
}

WindowNumber HeadlessHost::createWindow(const WindowSpec& spec) {
    WindowRecord record;
    record.number = nextWindow_++;
    record.spec = spec;
    record.order = nextOrder_++;
    windows_[record.number] = record;
    return record.number;
}

// Keeps the window's order, so an update alone does not raise it among windows of its level.
// Unknown numbers are ignored.
void HeadlessHost::updateWindow(WindowNumber number, const WindowSpec& spec) {
    auto it = windows_.find(number);
    if (it != windows_.end()) it->second.spec = spec;
}

void HeadlessHost::orderWindowFront(WindowNumber number) {
    auto it = windows_.find(number);
    if (it != windows_.end()) it->second.order = nextOrder_++;
}

void HeadlessHost::removeWindow(WindowNumber number) {
    windows_.erase(number);
}

// Only the height shrinks: y points up, so the bar takes the top strip and the origin stays put.
Rect HeadlessHost::mainScreenVisibleFrame() const {
    return {screenFrame_.minX(), screenFrame_.minY(), screenFrame_.width(),
            screenFrame_.height() - thickness_};
}

void HeadlessHost::activateApplication() {
    // Counts every request, including those that leave the activation state unchanged.
    ++activationRequests_;
    if (activatesOnRequest_) setApplicationActive(true);
}

void HeadlessHost::setApplicationActive(bool active) {
    if (active_ == active) return;
    // Set before the callback, so the application sees the new state if it asks.
    active_ = active;
    if (auto* app = application()) app->hostDidChangeActivation(active);
}

std::vector<HeadlessHost::StatusItemRecord> HeadlessHost::statusItems() const {
    return items_;
}

// The pointer refers into items_, so adding or removing an item can invalidate it.
const HeadlessHost::StatusItemRecord* HeadlessHost::statusItem(StatusItemID id) const {
    for (const auto& item : items_)
        if (item.id == id) return &item;
    return nullptr;
}

std::vector<HeadlessHost::WindowRecord> HeadlessHost::windows() const {
    std::vector<WindowRecord> list;
    for (const auto& [number, record] : windows_)
        list.push_back(record);
    // Front to back: higher level first, then the most recently ordered. windowAt relies on this
    // to find the topmost window.
    std::sort(list.begin(), list.end(), [](const WindowRecord& a, const WindowRecord& b) {
        if (a.spec.level != b.spec.level) return a.spec.level > b.spec.level;
        return a.order > b.order;
    });
    return list;
}

const HeadlessHost::WindowRecord* HeadlessHost::window(WindowNumber number) const {
    auto it = windows_.find(number);
    return it == windows_.end() ? nullptr : &it->second;
}

WindowNumber HeadlessHost::windowAt(Point p) const {
    for (const auto& record : windows()) {
        // Skipped windows let the pointer through to whatever lies behind them.
        if (!record.spec.isVisible || record.spec.ignoresMouseEvents) continue;
        if (record.spec.frame.contains(p)) return record.number;
    }
    return 0;
}

StatusItemID HeadlessHost::statusItemAt(Point p) const {
    for (const auto& [id, frame] : layout())
        if (frame.width() > 0 && frame.contains(p)) return id;
    return 0;
}

void HeadlessHost::postUserEvent(const InputEvent& input) {
    InputEvent event = input;
    if (isMouse(event.type)) {
        mouse_ = event.location;
        event.windowNumber = windowAt(event.location);
        // A window covers a status item at the same point, so at most one of the two is set.
        event.statusItem = event.windowNumber == 0 ? statusItemAt(event.location) : 0;
        event.toThisApplication = event.windowNumber != 0 || event.statusItem != 0;
        // A press decides who owns the drags and the release that follow. After a press in one of
        // our windows, a release over empty screen still counts as this application's, with
        // windowNumber 0.
        if (isMouseDown(event.type))
            mouseCaptured_ = event.toThisApplication;
        else if ((isMouseUp(event.type) || isMouseDragged(event.type)) && mouseCaptured_)
            event.toThisApplication = true;
        // Cleared only after the test above, so the release that ends the capture still benefits
        // from it.
        if (isMouseUp(event.type)) mouseCaptured_ = false;
    } else {
        // The only application here: keys reach it, addressed to its key window.
        event.location = mouse_;
        event.toThisApplication = true;
        event.statusItem = 0;
    }
    if (auto* app = application()) app->deliver(event);
}

} // namespace ui
