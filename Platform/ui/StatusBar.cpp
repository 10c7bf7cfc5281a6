/*
 * Puts an application's items into the host's menu bar and keeps the two in step.
 * StatusBar::statusItem() creates an item and attaches it, which gets it a host number, a window
 * and a place for its button. Later changes to length, name, visibility or button content pass
 * through sync(), which lays out the button and sends the host a spec when it differs from the
 * last one. News in the other direction arrives through hostDidChangeLayout(). The item's hostID_
 * ties this together: 0 means it is out of the bar.
 */
#include "Platform/ui/StatusBar.hpp"

#include "Platform/ui/Application.hpp"
#include "Platform/ui/TextMeasure.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ui {

// The menu bar window of one status item: the host owns its frame and number.
class StatusItemWindow final : public Window {
  public:
    explicit StatusItemWindow(StatusItem* item)
        : Window({}, WindowStyle::borderless, WindowKind::menu, false), item_(item) {
        setLevel(WindowLevel::status);
    }
    Rect frame() const override {
        if (auto f = item_->frameOnScreen()) return *f;
        // Not laid out (hidden): keep the size so that coordinates still convert.
        const double t = item_->statusBar() ? item_->statusBar()->thickness() : 24;
        return {0, 0, item_->resolvedWidth(), t};
    }
    WindowNumber windowNumber() const override { return item_->windowNumber(); }
    bool isStatusItemWindow() const override { return true; }
    bool isAttached() const override { return item_->hasWindow(); }
    bool canBecomeKeyWindow() const override { return false; }

  private:
    StatusItem* item_;
};

StatusBarButton::StatusBarButton(StatusItem* item) : item_(item) {
    setBordered(false);
    setImagePosition(ImagePosition::imageOnly);
}

void StatusBarButton::contentDidChange() {
    if (item_) item_->sync();
}

// Decided by the item number the event carries, not by coordinates. The isInStatusBar() test
// matters because a removed item's number is 0, which would equal an event carrying 0.
bool StatusBarButton::isMouseUpInside(const InputEvent& e) const {
    return item_ && item_->isInStatusBar() && e.statusItem == item_->hostID();
}

// button_ is still empty while the button is being constructed, so a sync() in that time skips the
// button and, with hostID_ at 0, sends no spec.
StatusItem::StatusItem(StatusBar* bar, double length) : bar_(bar), length_(length) {
    button_ = std::make_shared<StatusBarButton>(this);
}

// The button can outlive the item through sharedButton(), so its back pointer is cleared. The bar
// holds plain pointers, so the item must also take itself out of items_.
StatusItem::~StatusItem() {
    detach();
    if (button_) button_->item_ = nullptr;
    if (bar_) {
        auto& items = bar_->items_;
        items.erase(std::remove(items.begin(), items.end(), this), items.end());
    }
}

double StatusItem::resolvedWidth() const {
    const double thickness = bar_ ? bar_->thickness() : 24;
    if (length_ == squareLength) return thickness;
    if (length_ == variableLength) {
        double width = 0;
        if (button_) {
            const bool imageShown = button_->image() && button_->imagePosition() != ImagePosition::noImage;
            if (imageShown) width += button_->image()->size().width;
            // A title shows unless an image stands alone.
            if (!button_->title().empty() &&
                !(imageShown && button_->imagePosition() == ImagePosition::imageOnly))
                width += (imageShown ? 4 : 0) + TextMeasure::width(button_->title(), Font::system(14));
        }
        // 10 is added around the content and the sum rounded up: an 18 wide image alone gives 28,
        // and with a title measuring 30.4 beside it 18 + 4 + 30.4 + 10 = 62.4 becomes 63. No
        // content gives 10.
        return std::ceil(width + 10);
    }
    // The two special lengths are negative and handled above; another negative length, such as -5,
    // becomes 0.
    return std::max(0.0, length_);
}

StatusItemSpec StatusItem::spec() const {
    StatusItemSpec s;
    s.width = resolvedWidth();
    s.isSquare = length_ == squareLength;
    s.autosaveName = autosaveName_;
    s.isVisible = visible_;
    if (button_) {
        s.accessibilityTitle =
            button_->accessibilityLabel().empty() ? button_->title() : button_->accessibilityLabel();
        if (button_->image()) s.accessibilityDescription = button_->image()->accessibilityDescription();
    }
    return s;
}

// lastSpec_ records what the host was given, so a following sync() with nothing changed sends
// nothing. The number is set before the window exists because the window's frame and number are
// looked up through it.
void StatusItem::attach() {
    if (!bar_ || hostID_ != 0) return;
    lastSpec_ = spec();
    hostID_ = bar_->application().host().addStatusItem(lastSpec_);
    window_ = std::shared_ptr<Window>(new StatusItemWindow(this));
    auto content = View::make();
    window_->setContentView(content);
    layoutButton();
    content->addSubview(button_);
}

// Does nothing on a second call, so destroying an item that was already removed is fine. The
// number is cleared last, since the host needs it to remove the item.
void StatusItem::detach() {
    if (hostID_ == 0) return;
    if (button_) button_->removeFromSuperview();
    if (window_) window_->setContentView(nullptr);
    window_.reset();
    if (bar_) bar_->application().host().removeStatusItem(hostID_);
    hostID_ = 0;
}

void StatusItem::layoutButton() {
    const double thickness = bar_ ? bar_->thickness() : 24;
    const Rect bounds{0, 0, resolvedWidth(), thickness};
    if (window_ && window_->contentView()) window_->contentView()->setFrame(bounds);
    if (button_) button_->setFrame(bounds);
}

// Layout comes before the early returns: a new bar thickness changes the button's height even when
// a fixed-length item's spec stays equal. lastSpec_ is stored before the host is called, so a
// nested sync() finds nothing new to send.
void StatusItem::sync() {
    layoutButton();
    if (hostID_ == 0 || !bar_) return;
    const StatusItemSpec s = spec();
    if (s == lastSpec_) return;
    lastSpec_ = s;
    bar_->application().host().updateStatusItem(hostID_, s);
}

void StatusItem::setLength(double length) {
    length_ = length;
    sync();
}

void StatusItem::setAutosaveName(std::string name) {
    autosaveName_ = std::move(name);
    sync();
}

void StatusItem::setVisible(bool visible) {
    visible_ = visible;
    sync();
}

std::optional<Rect> StatusItem::frameOnScreen() const {
    if (hostID_ == 0 || !bar_) return std::nullopt;
    return bar_->application().host().statusItemFrame(hostID_);
}

bool StatusItem::hasWindow() const {
    if (hostID_ == 0 || !bar_) return true;
    return bar_->application().host().statusItemHasWindow(hostID_);
}

WindowNumber StatusItem::windowNumber() const {
    if (hostID_ == 0 || !bar_) return 0;
    return bar_->application().host().statusItemWindowNumber(hostID_);
}

// Items may outlive the bar. Detaching must come first, because it reaches the host through bar_.
StatusBar::~StatusBar() {
    for (StatusItem* item : items_) {
        item->detach();
        item->bar_ = nullptr;
    }
}

StatusBar& StatusBar::system() {
    return Application::shared().statusBar();
}

double StatusBar::thickness() const {
    return app_.host().statusBarThickness();
}

// Only a plain pointer is kept here, so the caller must hold the result; dropping it destroys the
// item and takes it out of the bar.
std::shared_ptr<StatusItem> StatusBar::statusItem(double length) {
    auto item = std::shared_ptr<StatusItem>(new StatusItem(this, length));
    items_.push_back(item.get());
    item->attach();
    return item;
}

// The item stays in items_ with number 0, so items() skips it while the destructor can still clear
// its bar_.
void StatusBar::removeStatusItem(StatusItem& item) {
    if (item.bar_ != this) return;
    item.detach();
}

std::vector<StatusItem*> StatusBar::items() const {
    std::vector<StatusItem*> list;
    for (StatusItem* item : items_)
        if (item->isInStatusBar()) list.push_back(item);
    return list;
}

StatusItem* StatusBar::item(StatusItemID hostID) const {
    // Removed items remain in the list with number 0, and without this test the first of them
    // would match.
    if (hostID == 0) return nullptr;
    for (StatusItem* item : items_)
        if (item->hostID() == hostID) return item;
    return nullptr;
}

void StatusItem::reportFrameChange() {
    const std::optional<Rect> frame = isInStatusBar() ? frameOnScreen() : std::nullopt;
    if (frame == reportedFrame_) return;
    // The new frame is stored even when nothing is posted, so the first layout only sets the
    // baseline. Going from x 100, width 28 to x 90, width 38 then posts a move followed by a
    // resize.
    const std::optional<Rect> before = std::exchange(reportedFrame_, frame);
    // As AppKit does, only a window that stays laid out reports a move; one leaving or entering the
    // bar is its owner's own doing.
    if (!frame || !before || !window_ || !bar_) return;
    auto& center = bar_->application().notificationCenter();
    if (frame->minX() != before->minX() || frame->minY() != before->minY())
        center.post(Notifications::windowDidMove, window_.get());
    if (frame->width() != before->width() || frame->height() != before->height())
        center.post(Notifications::windowDidResize, window_.get());
}

void StatusBar::hostDidChangeLayout() {
    // Walks a copy, since adding an item meanwhile could reallocate items_. The second pass
    // includes removed items so that their stored frame is cleared and a past position is not
    // compared later.
    for (StatusItem* item : std::vector<StatusItem*>(items_))
        if (item->isInStatusBar()) item->sync();
    // Reported once every item took its new size, so that an observer reads a settled bar.
    for (StatusItem* item : std::vector<StatusItem*>(items_))
        item->reportFrameChange();
}

void StatusBar::removeAll() {
    for (StatusItem* item : items_)
        item->detach();
}

} // namespace ui
