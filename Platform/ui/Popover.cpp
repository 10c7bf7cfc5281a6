/*
 * Shows content beside an anchor rectangle in a borderless window of its own, and takes that
 * window through opening, following and closing. show() records the anchor and edge, and
 * computeFrame() turns them into a frame on the screen; setContentSize() and
 * followPositioningView() reuse them to place the window again. The window is made on the first
 * show and kept afterwards, so shown_, not window_, tells whether the popover is open.
 * performClose() puts the delegate's veto in front of close().
 */
#include "Platform/ui/Popover.hpp"

#include "Platform/ui/Application.hpp"

#include <algorithm>

namespace ui {

namespace {

constexpr double arrowGap = 8; // the arrow's height between the anchor and the popover's body

// The window a popover shows in; Escape in it closes the popover like a click outside would.
class PopoverWindow final : public Window {
  public:
    static std::shared_ptr<PopoverWindow> make(Popover* popover) {
        return attached(std::shared_ptr<PopoverWindow>(new PopoverWindow(popover)));
    }
    // Answers true even when the delegate refuses the close: the key counts as handled as soon as
    // the popover has been asked.
    bool cancelOperation() override {
        if (!popover_ || popover_->behavior() == PopoverBehavior::applicationDefined) return false;
        popover_->performClose();
        return true;
    }
    // The pointer back is not owning. The popover's destructor clears it, so a window that someone
    // else still holds cannot reach a destroyed popover.
    void forget() { popover_ = nullptr; }

  private:
    explicit PopoverWindow(Popover* popover)
        : Window({}, WindowStyle::borderless, WindowKind::popover), popover_(popover) {
        setLevel(WindowLevel::popUpMenu);
        setHasShadow(true);
    }
    Popover* popover_;
};

} // namespace

std::shared_ptr<Popover> Popover::make() {
    return std::shared_ptr<Popover>(new Popover());
}

// Destroying a shown popover takes its window away without close(), so the delegate hears nothing
// and no notification is posted.
Popover::~Popover() {
    if (auto* w = dynamic_cast<PopoverWindow*>(window_.get())) w->forget();
    if (window_) {
        window_->setContentView(nullptr);
        window_->orderOut();
    }
}

void Popover::setContentSize(Size s) {
    contentSize_ = s;
    if (shown_ && window_) {
        const Size size = resolvedContentSize();
        window_->setFrame(computeFrame(anchorOnScreen_, size, preferredEdge_));
    }
}

void Popover::setContentViewController(std::shared_ptr<ViewController> c) {
    controller_ = std::move(c);
    if (window_) window_->setContentView(controller_ ? controller_->view() : nullptr);
}

void Popover::setDelegate(PopoverDelegate* d) {
    rawDelegate_ = d;
    weakDelegate_.reset();
    hasWeakDelegate_ = false;
}

void Popover::setDelegate(const std::shared_ptr<PopoverDelegate>& d) {
    rawDelegate_ = nullptr;
    weakDelegate_ = d;
    hasWeakDelegate_ = d != nullptr;
}

PopoverDelegate* Popover::delegate() const {
    // An expired weak delegate answers null just as an unset one does, so callers test the result
    // at each call instead of keeping it.
    if (hasWeakDelegate_) return weakDelegate_.lock().get();
    return rawDelegate_;
}

Size Popover::resolvedContentSize() const {
    // Both sides must be positive: a size of 300 × 0 counts as unset and gives way to the
    // content's fitting size.
    if (contentSize_.width > 0 && contentSize_.height > 0) return contentSize_;
    if (controller_ && controller_->view()) return controller_->view()->fittingSize();
    return contentSize_;
}

Rect Popover::computeFrame(Rect anchor, Size size, RectEdge edge) const {
    Application* app = Application::current();
    const Rect screen = app ? app->host().mainScreenFrame() : Rect{0, 0, 1440, 900};
    Rect f;
    switch (edge) {
    case RectEdge::minY:
        // Screen y grows upwards, so minY lies below the anchor: with the anchor's minY at 500 and
        // a height of 200, the popover's bottom is at 500 - 8 - 200 = 292.
        f = {anchor.midX() - size.width / 2, anchor.minY() - arrowGap - size.height, size.width, size.height};
        break;
    case RectEdge::maxY:
        f = {anchor.midX() - size.width / 2, anchor.maxY() + arrowGap, size.width, size.height};
        break;
    case RectEdge::minX:
        f = {anchor.minX() - arrowGap - size.width, anchor.midY() - size.height / 2, size.width, size.height};
        break;
    case RectEdge::maxX:
        f = {anchor.maxX() + arrowGap, anchor.midY() - size.height / 2, size.width, size.height};
        break;
    }
    // Keep it on the screen, as the arrow slides along the popover's edge.
    const double x = std::clamp(f.minX(), screen.minX(), std::max(screen.minX(), screen.maxX() - size.width));
    // The inner max, here and for x, keeps the upper bound from falling under the lower one, which
    // std::clamp does not allow. A popover taller than the screen therefore starts at the screen's
    // bottom.
    const double y =
        std::clamp(f.minY(), screen.minY(), std::max(screen.minY(), screen.maxY() - size.height));
    return {std::round(x), std::round(y), size.width, size.height};
}

bool Popover::show(Rect rect, const View& view, RectEdge preferredEdge) {
    Application* app = Application::current();
    const Window* anchorWindow = view.window();
    if (!app || !anchorWindow || !controller_ || !controller_->view()) return false;

    // The edge is named in the view's own coordinates; a flipped view has minY at its top.
    RectEdge edge = preferredEdge;
    if (view.isFlipped() && (edge == RectEdge::minY || edge == RectEdge::maxY))
        edge = edge == RectEdge::minY ? RectEdge::maxY : RectEdge::minY;
    const Rect anchor = anchorWindow->convertRectToScreen(view.convertToWindow(rect));
    positioningRect_ = rect;
    positioningView_ = view.weak_from_this();
    // This is the edge after the flip, so later placements must use it as it is and not flip it
    // again.
    preferredEdge_ = edge;
    anchorOnScreen_ = anchor;

    if (!window_) window_ = PopoverWindow::make(this);
    if (window_->contentView() != controller_->view()) window_->setContentView(controller_->view());
    const Size size = resolvedContentSize();

    // Moving an open popover sends no delegate calls or notifications and leaves showCount_ alone.
    if (shown_) {
        window_->setFrame(computeFrame(anchor, size, edge));
        return true;
    }
    auto self = shared_from_this();
    if (auto* d = delegate()) d->popoverWillShow(*this);
    app->notificationCenter().post(Notifications::popoverWillShow, this);
    window_->setFrame(computeFrame(anchor, size, edge));
    // Set before the application and the did-show callbacks run, so that isShown() and window()
    // already answer for an open popover there.
    shown_ = true;
    ++showCount_;
    app->popoverDidShow(self);
    window_->makeKeyAndOrderFront();
    if (auto* d = delegate()) d->popoverDidShow(*this);
    app->notificationCenter().post(Notifications::popoverDidShow, this);
    return true;
}

void Popover::followPositioningView() {
    if (!shown_ || !window_) return;
    if (auto view = positioningView_.lock())
        if (const Window* anchorWindow = view->window())
            anchorOnScreen_ = anchorWindow->convertRectToScreen(view->convertToWindow(positioningRect_));
    // The screen may have changed too, so the frame is worked out again even for the same anchor.
    const Rect frame = computeFrame(anchorOnScreen_, resolvedContentSize(), preferredEdge_);
    if (frame != window_->frame()) window_->setFrame(frame);
}

void Popover::performClose() {
    if (!shown_ || closing_) return;
    if (auto* d = delegate(); d && !d->popoverShouldClose(*this)) return;
    close();
}

void Popover::close() {
    // closing_ stops a delegate or observer that closes the popover again during popoverWillClose;
    // without it the callbacks would nest.
    if (!shown_ || closing_) return;
    auto self = shared_from_this(); // the application drops its reference below
    closing_ = true;
    Application* app = window_ ? window_->application() : Application::current();
    if (auto* d = delegate()) d->popoverWillClose(*this);
    if (app) app->notificationCenter().post(Notifications::popoverWillClose, this);
    shown_ = false;
    ++closeCount_;
    if (window_) window_->orderOut();
    if (app) app->popoverDidClose(*this);
    // Cleared before popoverDidClose, so a delegate that shows the popover again there can also
    // close it.
    closing_ = false;
    if (auto* d = delegate()) d->popoverDidClose(*this);
    if (app) app->notificationCenter().post(Notifications::popoverDidClose, this);
}

Rect Popover::frameOnScreen() const {
    // The window outlives a close, so its frame alone would not show that the popover is hidden.
    return (shown_ && window_) ? window_->frame() : Rect::null();
}

bool Popover::closesOnMouseDown(const InputEvent& e) const {
    if (!shown_) return false;
    // A window number of 0 never counts as inside, even if the popover's window had that number
    // too.
    const bool inside =
        e.toThisApplication && window_ && e.windowNumber != 0 && e.windowNumber == window_->windowNumber();
    if (inside) return false;
    switch (behavior_) {
    case PopoverBehavior::applicationDefined:
        return false;
    case PopoverBehavior::transient:
        return true;
    // Clicks in other applications leave a semitransient popover open.
    case PopoverBehavior::semitransient:
        return e.toThisApplication;
    }
    return false;
}

} // namespace ui
