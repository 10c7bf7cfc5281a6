/*
 * Keeps one window's state and copies the part the host knows about to it. Setters change a field
 * and call syncHost(), which sends a new spec when something in it differs. Ordering, key status
 * and closing go through the application when there is one; a window without one manages its flags
 * itself. Mouse input is hit-tested into the content view and the hit view is tracked until the
 * button comes up, while keys try equivalents first and then the responder chain. The factories
 * must run attach() after construction, since the host number that later calls rely on comes from
 * there.
 */
#include "Platform/ui/Window.hpp"

#include "Platform/ui/Application.hpp"
#include "Platform/ui/Button.hpp"

#include <algorithm>

namespace ui {

Window::Window(Rect contentRect, StyleMask style, WindowKind kind, bool registersWithHost)
    : app_(Application::current()), kind_(kind), registersWithHost_(registersWithHost), style_(style) {
    frame_ = frameRectForContentRect(contentRect);
}

std::shared_ptr<Window> Window::make(Rect contentRect, StyleMask style) {
    return attached(std::shared_ptr<Window>(new Window(contentRect, style, WindowKind::standard)));
}

// Runs after the constructor because shared_from_this() needs a shared_ptr that already owns the
// window. Without an application the number stays 0, which later host calls check for.
void Window::attach() {
    if (!app_) return;
    app_->registerWindow(shared_from_this());
    if (!registersWithHost_) return;
    lastSpec_ = WindowSpec{frame(), level_, title_, visible_, ignoresMouse_, kind_};
    number_ = app_->host().createWindow(lastSpec_);
}

Window::~Window() {
    // Other owners may keep the content view alive longer than the window, so its pointer back is
    // cleared first.
    if (contentView_) contentView_->setHostWindow(nullptr);
    if (app_) {
        app_->unregisterWindow(this);
        if (registersWithHost_ && number_ != 0) app_->host().removeWindow(number_);
    }
}

void Window::detachFromApplication() {
    app_ = nullptr;
}

void Window::detachFromHost() {
    if (app_ && registersWithHost_ && number_ != 0) app_->host().removeWindow(number_);
    // With the number at 0, syncHost() and orderFront() stop reaching the host. The flags are
    // cleared directly, so no delegate call or notification results.
    number_ = 0;
    visible_ = false;
    key_ = false;
}

void Window::syncHost() {
    if (!app_ || !registersWithHost_ || number_ == 0) return;
    WindowSpec spec{frame(), level_, title_, visible_, ignoresMouse_, kind_};
    // Setters can call this freely: an unchanged spec costs a comparison and no host call.
    if (spec == lastSpec_) return;
    lastSpec_ = spec;
    app_->host().updateWindow(number_, spec);
}

void Window::setTitle(std::string title) {
    title_ = std::move(title);
    syncHost();
}

void Window::setLevel(int level) {
    level_ = level;
    syncHost();
}

void Window::setIgnoresMouseEvents(bool v) {
    ignoresMouse_ = v;
    syncHost();
}

void Window::setAppearance(std::optional<Appearance> a) {
    const Appearance before = effectiveAppearance();
    appearance_ = a;
    // Compares effective appearances, not the override. Setting explicitly what the window already
    // inherited tells the views nothing.
    if (effectiveAppearance() != before && contentView_) contentView_->notifyAppearanceChanged();
}

Appearance Window::effectiveAppearance() const {
    if (appearance_) return *appearance_;
    return app_ ? app_->appearance() : Appearance::aqua;
}

bool Window::hasStandardButton(WindowButton b) const {
    if (!(style_ & WindowStyle::titled)) return false;
    switch (b) {
    case WindowButton::close:
        return style_ & WindowStyle::closable;
    case WindowButton::miniaturize:
        return style_ & WindowStyle::miniaturizable;
    case WindowButton::zoom:
        return style_ & WindowStyle::resizable;
    }
    return false;
}

bool Window::isStandardButtonHidden(WindowButton b) const {
    // A button the style does not provide counts as hidden, whatever was stored for it.
    if (!hasStandardButton(b)) return true;
    auto it = hiddenButtons_.find(b);
    return it != hiddenButtons_.end() && it->second;
}

Rect Window::contentRectForFrameRect(Rect frame) const {
    // The origin is the bottom-left corner and the title bar is at the top, so only the height
    // changes: a 300 high frame holds 272 of content, and a 20 high one holds 0.
    if ((style_ & WindowStyle::titled) && !(style_ & WindowStyle::fullSizeContentView))
        return {frame.minX(), frame.minY(), frame.width(), std::max(0.0, frame.height() - titleBarHeight)};
    return frame.standardized();
}

Rect Window::frameRectForContentRect(Rect content) const {
    if ((style_ & WindowStyle::titled) && !(style_ & WindowStyle::fullSizeContentView))
        return {content.minX(), content.minY(), content.width(), content.height() + titleBarHeight};
    return content.standardized();
}

void Window::setFrame(Rect frame, bool) {
    const Rect old = frame_;
    frame_ = frame.standardized();
    // Content and host are updated before the delegate and the application hear of the change, so
    // their handlers see the new geometry. An equal frame is laid out again but announced to
    // nobody.
    layoutContent();
    syncHost();
    if (auto* d = delegate()) {
        if (old.size != frame_.size) d->windowDidResize(*this);
        if (old.origin != frame_.origin) d->windowDidMove(*this);
    }
    if (app_ && old != frame_) app_->windowDidChangeFrame(*this);
}

void Window::setContentSize(Size size) {
    const Rect content = contentRectForFrameRect(frame());
    // Keep the top-left corner where it is, as AppKit does.
    const Rect newContent{content.minX(), content.maxY() - size.height, size.width, size.height};
    // Content at y 100 and 272 high has its top at 372; a new height of 200 therefore puts its
    // origin at 172.
    setFrame(frameRectForContentRect(newContent));
}

void Window::layoutContent() {
    if (!contentView_) return;
    const Rect content = contentRectForFrameRect(frame());
    contentView_->setFrame({0, 0, content.width(), content.height()});
}

void Window::center() {
    const Rect vf = screenVisibleFrame();
    const Rect f = frame();
    // Two thirds of the spare height go below the window. A 400 by 300 window in a 1440 by 876
    // area at the origin lands at (520, 384), with 192 left above it.
    setFrameOrigin(
        {std::round(vf.midX() - f.width() / 2), std::round(vf.minY() + (vf.height() - f.height()) * 2 / 3)});
}

Rect Window::screenVisibleFrame() const {
    if (app_) return app_->host().mainScreenVisibleFrame();
    return {0, 0, 1440, 876};
}

Point Window::convertPointToScreen(Point p) const {
    const Rect content = contentRectForFrameRect(frame());
    return {p.x + content.minX(), p.y + content.minY()};
}

Point Window::convertPointFromScreen(Point p) const {
    const Rect content = contentRectForFrameRect(frame());
    return {p.x - content.minX(), p.y - content.minY()};
}

Rect Window::convertRectToScreen(Rect r) const {
    // A null rectangle passes through unchanged, so callers can still test the result for null.
    if (r.isNull()) return r;
    const Point o = convertPointToScreen(r.standardized().origin);
    return {o, r.standardized().size};
}

Rect Window::convertRectFromScreen(Rect r) const {
    if (r.isNull()) return r;
    const Point o = convertPointFromScreen(r.standardized().origin);
    return {o, r.standardized().size};
}

void Window::setContentView(std::shared_ptr<View> view) {
    if (view == contentView_) return;
    // Holds the outgoing view until the exchange is finished. The new view leaves its superview
    // and gets its size before setHostWindow() attaches it here.
    auto old = contentView_;
    if (old) old->setHostWindow(nullptr);
    contentView_ = std::move(view);
    if (contentView_) {
        if (contentView_->superview()) contentView_->removeFromSuperview();
        layoutContent();
        contentView_->setHostWindow(this);
    }
}

void Window::setContentViewController(std::shared_ptr<ViewController> controller) {
    contentViewController_ = std::move(controller);
    setContentView(contentViewController_ ? contentViewController_->view() : nullptr);
    // An empty controller title leaves the window's present title alone.
    if (contentViewController_ && !contentViewController_->title().empty())
        setTitle(contentViewController_->title());
}

bool Window::canBecomeKeyWindow() const {
    if (canBecomeKeyOverride_) return *canBecomeKeyOverride_;
    if (kind_ == WindowKind::popover) return true;
    return (style_ & WindowStyle::titled) || (style_ & WindowStyle::resizable);
}

void Window::orderFront() {
    // Keeps the window alive through the callbacks below, which may drop other references. Unlike
    // shared_from_this(), this does not throw when no shared_ptr owns the window.
    auto self = weak_from_this().lock();
    closed_ = false;
    const bool wasVisible = visible_;
    visible_ = true;
    syncHost();
    if (app_ && registersWithHost_ && number_ != 0) app_->host().orderWindowFront(number_);
    // Raising an already visible window reorders it on the host but does not announce it as
    // ordered in again.
    if (!wasVisible && app_) app_->windowDidOrderIn(*this);
    if (!wasVisible && contentView_) contentView_->notifyWindowDidOrderIn();
}

void Window::makeKeyWindow() {
    if (!canBecomeKeyWindow()) return;
    if (app_) {
        app_->makeKeyWindow(this);
    } else if (!key_) {
        becameKey();
    }
}

void Window::makeKeyAndOrderFront() {
    auto self = weak_from_this().lock();
    orderFront();
    makeKeyWindow();
}

void Window::orderOut() {
    if (!visible_) return;
    auto self = weak_from_this().lock(); // the application may hold the last reference
    visible_ = false;
    syncHost();
    if (app_) {
        app_->windowDidOrderOut(*this);
    } else if (key_) {
        resignedKey();
    }
}

void Window::close() {
    if (closed_) return;
    auto self = weak_from_this().lock();
    // Set before anyone is told, so a handler that calls close() again returns at once.
    // orderFront() clears it, which allows the next closing.
    closed_ = true;
    ++closeCount_;
    if (auto* d = delegate()) d->windowWillClose(*this);
    if (app_) app_->notificationCenter().post(Notifications::windowWillClose, this);
    orderOut();
    if (app_) app_->windowDidClose(*this);
}

void Window::performClose() {
    if (closed_) return;
    // A popover may close without having a close button; other kinds beep.
    if (!hasStandardButton(WindowButton::close) && kind_ != WindowKind::popover) {
        if (app_) app_->beep();
        return;
    }
    if (auto* d = delegate(); d && !d->windowShouldClose(*this)) return;
    close();
}

void Window::becameKey() {
    if (key_) return;
    // The flag changes before the calls, so handlers already see the window as key; a repeated
    // call ends at the guard above.
    key_ = true;
    if (auto* d = delegate()) d->windowDidBecomeKey(*this);
    if (app_) app_->notificationCenter().post(Notifications::windowDidBecomeKey, this);
}

void Window::resignedKey() {
    if (!key_) return;
    key_ = false;
    if (auto* d = delegate()) d->windowDidResignKey(*this);
    if (app_) app_->notificationCenter().post(Notifications::windowDidResignKey, this);
}

View* Window::firstResponder() const {
    auto v = firstResponder_.lock();
    // A view that has since moved to another window no longer counts, even though the weak
    // reference still finds it.
    if (!v || v->window() != this) return nullptr;
    return v.get();
}

bool Window::makeFirstResponder(View* view) {
    View* current = firstResponder();
    if (current == view) return true;
    // A view that refuses to resign keeps its place. Once it has resigned, the reference is
    // cleared before the new view is asked, so a refusal there leaves the window itself as
    // responder.
    if (current && !current->resignFirstResponder()) return false;
    firstResponder_.reset();
    if (!view) return true;
    if (view->window() != this || !view->acceptsFirstResponder() || !view->becomeFirstResponder())
        return false;
    firstResponder_ = view->weak_from_this();
    return true;
}

Button* Window::defaultButton() const {
    return defaultButton_.lock().get();
}

void Window::setDefaultButton(const std::shared_ptr<Button>& button) {
    // Takes Return away from the old button only if it still has it; a different key assigned
    // since then is kept.
    if (auto old = defaultButton_.lock(); old && old != button && old->keyEquivalent() == "\r")
        old->setKeyEquivalent("");
    defaultButton_ = button;
    if (button) button->setKeyEquivalent("\r");
}

void Window::setDelegate(WindowDelegate* delegate) {
    rawDelegate_ = delegate;
    weakDelegate_.reset();
    hasWeakDelegate_ = false;
}

void Window::setDelegate(const std::shared_ptr<WindowDelegate>& delegate) {
    rawDelegate_ = nullptr;
    weakDelegate_ = delegate;
    hasWeakDelegate_ = delegate != nullptr;
}

WindowDelegate* Window::delegate() const {
    // Once a weakly held delegate has been destroyed, this answers null.
    if (hasWeakDelegate_) return weakDelegate_.lock().get();
    return rawDelegate_;
}

void Window::sendEvent(const InputEvent& e) {
    auto self = weak_from_this().lock();
    const Point windowPoint = convertPointFromScreen(e.location);
    if (isMouseDown(e.type)) {
        View* hit = contentView_ ? contentView_->hitTest(windowPoint) : nullptr;
        if (visible_) {
            if (canBecomeKeyWindow() && !key_ && shouldBecomeKeyOnMouseDown(hit))
                makeKeyAndOrderFront();
            else
                orderFront();
        }
        // Cleared before the new hit is stored, so after a click on nothing the matching drags and
        // mouse-up go to no view.
        trackedView_.reset();
        if (!hit) return;
        auto tracked = hit->weak_from_this().lock();
        if (!tracked) return;
        trackedView_ = tracked;
        // Keyboard focus moves before the view sees the click, so its mouseDown() runs with the
        // responder already settled.
        if (hit->acceptsFirstResponder()) makeFirstResponder(hit);
        if (e.type == EventType::leftMouseDown)
            tracked->mouseDown(e);
        else if (e.type == EventType::rightMouseDown)
            tracked->rightMouseDown(e);
    } else if (isMouseUp(e.type)) {
        auto tracked = trackedView_.lock();
        // The view that took the mouse-down also gets the mouse-up, wherever the pointer is.
        // Tracking ends before its handler runs.
        trackedView_.reset();
        if (!tracked) return;
        if (e.type == EventType::leftMouseUp)
            tracked->mouseUp(e);
        else if (e.type == EventType::rightMouseUp)
            tracked->rightMouseUp(e);
    } else if (isMouseDragged(e.type)) {
        if (auto tracked = trackedView_.lock()) tracked->mouseDragged(e);
    }
    // Drags are also passed on as moves, so hover state follows the pointer while a button is
    // held.
    if ((e.type == EventType::mouseMoved || isMouseDragged(e.type)) && contentView_) {
        auto content = contentView_;
        content->mouseMoved(e);
    }
}

bool Window::sendKeyEvent(const InputEvent& e) {
    if (e.type != EventType::keyDown) return false;
    auto self = weak_from_this().lock();
    // Equivalents come before the first responder. A HostingView whose focused field has its own
    // submit or Escape action declines here, so the key reaches its keyDown() below.
    if (auto content = contentView_; content && content->performKeyEquivalent(e)) return true;
    for (View* v = firstResponder(); v; v = v->superview())
        if (v->keyDown(e)) return true;
    if (e.keyCode == KeyCode::escape) return cancelOperation();
    return false;
}

std::shared_ptr<Panel> Panel::make(Rect contentRect, StyleMask style) {
    return attached(std::shared_ptr<Panel>(new Panel(contentRect, style)));
}

Panel::Panel(Rect contentRect, StyleMask style) : Window(contentRect, style, WindowKind::panel) {
    setHidesOnDeactivate(true);
}

void Panel::setFloatingPanel(bool v) {
    floating_ = v;
    setLevel(v ? WindowLevel::floating : WindowLevel::normal);
}

bool Panel::shouldBecomeKeyOnMouseDown(const View* hit) const {
    // With becomesKeyOnlyIfNeeded_, a click on a view that takes no keyboard focus still brings
    // the panel to the front but leaves key status where it was.
    return !becomesKeyOnlyIfNeeded_ || (hit && hit->acceptsFirstResponder());
}

} // namespace ui
