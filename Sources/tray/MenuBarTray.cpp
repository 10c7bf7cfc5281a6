#include "Sources/tray/MenuBarTray.hpp"

#include "Platform/api/Screens.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/ui/Application.hpp"
#include "Sources/tray/MenuBarTrayContents.hpp"
#include "Sources/tray/MenuBarTrayLayout.hpp"
#include "Sources/tray/MenuBarTrayViews.hpp"
#include "Sources/tray/TrayPanelPlacement.hpp"

#include <algorithm>

namespace {
constexpr double entranceSeconds = 0.25;
constexpr double tuckSeconds = 0.22;

void later(rt::Duration delay, std::function<void()> work) {
    rt::MainLoop* loop = rt::MainLoop::current();
    if (!loop) return;
    if (delay == rt::Duration::zero())
        loop->post(std::move(work));
    else
        loop->postAfter(delay, std::move(work));
}
} // namespace

void MenuBarTrayPresentationState::setPresented(bool presented) {
    presentedAnimation = ui::view::currentAnimation();
    isPresented = presented;
}

std::shared_ptr<MenuBarTrayPanel> MenuBarTrayPanel::make(Rect contentRect, ui::StyleMask style) {
    return attached(std::shared_ptr<MenuBarTrayPanel>(new MenuBarTrayPanel(contentRect, style)));
}

void MenuBarTrayPanel::sendEvent(const ui::InputEvent& event) {
    // The handler only watches: the event goes on to the usual dispatch whatever it does.
    if (eventHandler) {
        auto handler = eventHandler;
        handler(event);
    }
    ui::Panel::sendEvent(event);
}

MenuBarTrayController::MenuBarTrayController(std::function<void(const MenuBarTrayEntry&)> onEntrySelected,
                                             std::function<void()> onClose,
                                             std::function<void()> onDismissRequested)
    : presentationState_(std::make_shared<MenuBarTrayPresentationState>()),
      hoverState_(std::make_shared<MenuBarTrayHoverState>()), selectionHandler_(std::move(onEntrySelected)),
      closeHandler_(std::move(onClose)), dismissHandler_(std::move(onDismissRequested)) {
    hostingView_ = ui::view::HostingView::make([] { return ui::view::EmptyView(); });
    hostingView_->setIdentifier("MenuBarTrayView"); // how pictures and the driver find the tray
    hostingView_->observe(*presentationState_);
    hostingController_ = std::make_shared<ui::view::HostingController>(hostingView_);

    panel_ = MenuBarTrayPanel::make(Rect(0, 0, 0, 0), ui::WindowStyle::nonactivatingPanel);
    panel_->setFloatingPanel(true);
    panel_->setLevel(ui::WindowLevel::status); // after the floating flag, which sets its own level
    panel_->setHidesOnDeactivate(false);
    panel_->setBecomesKeyOnlyIfNeeded(true);
    panel_->setCollectionBehavior(ui::WindowCollection::canJoinAllSpaces | ui::WindowCollection::transient |
                                  ui::WindowCollection::fullScreenAuxiliary);
    panel_->setMovableByWindowBackground(false);
    panel_->setOpaque(false);
    panel_->setBackgroundColor(ui::Color::clear());
    panel_->setHasShadow(false);
    panel_->setReleasedWhenClosed(false);
    panel_->setContentViewController(hostingController_);
    panel_->setDelegate(this);
    panel_->eventHandler = weak_.bind(&MenuBarTrayController::handle);
    updateHostedView();
}

MenuBarTrayController::~MenuBarTrayController() {
    weak_.release();
    panel_->eventHandler = nullptr;
    panel_->setDelegate(static_cast<ui::WindowDelegate*>(nullptr));
    if (panel_->isVisible()) panel_->orderOut();
}

std::optional<std::string> MenuBarTrayController::hoveredEntryID() const {
    return hoverState_->hoveredEntryID;
}

namespace {

// Whether two lists of entries look alike in the tray: the same cells in the same order, with the
// same icons and texts. The snapshots behind them may differ (a frame that moved): the view hands
// the controller's current entry to the selection handler, not the one it was built with.
bool showSameCells(const std::vector<MenuBarTrayEntry>& a, const std::vector<MenuBarTrayEntry>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const MenuBarTrayEntry& x, const MenuBarTrayEntry& y) {
                          return x.id == y.id && x.name == y.name && x.applicationName == y.applicationName &&
                                 x.icon == y.icon && x.energyDetail == y.energyDetail;
                      });
}

// Whether two root values show the same: a new one that does is not worth a rebuild, which lays
// out every cell again.
bool showSame(const MenuBarTrayView& a, const MenuBarTrayView& b) {
    return a.panelSize == b.panelSize && a.tabMidX == b.tabMidX && a.showsDismissHint == b.showsDismissHint &&
           a.presentation == b.presentation && a.hungryApps == b.hungryApps &&
           showSameCells(a.entries, b.entries);
}

} // namespace

void MenuBarTrayController::updateHostedView() {
    MenuBarTrayView view;
    view.entries = entries_;
    view.hungryApps = hungryApps_;
    view.panelSize = panelSize_;
    view.tabMidX = tabMidX_;
    view.showsDismissHint = showsDismissHint_;
    view.presentation = presentation_;
    if (hostedView_ && showSame(*hostedView_, view)) return;
    view.presentationState = presentationState_;
    view.hoverState = hoverState_;
    view.onEntrySelected = weak_.bind([this](const MenuBarTrayEntry& entry) {
        // The entry as the last update gave it: the view may be older than its snapshot.
        const auto it = std::find_if(entries_.begin(), entries_.end(),
                                     [&](const MenuBarTrayEntry& e) { return e.id == entry.id; });
        selectionHandler_(it != entries_.end() ? *it : entry);
    });
    view.onDismiss = weak_.bind([this] { dismissHandler_(); });
    view.onQuitHungryApp = weak_.bind([this](const HungryApp& app) { onQuitHungryApp(app); });
    view.onQuitHungryApps = weak_.bind([this] { onQuitHungryApps(); });
    std::weak_ptr<ui::View> hosting = hostingView_;
    view.onHoverChange = [hosting] {
        if (auto h = hosting.lock()) static_cast<ui::view::HostingView*>(h.get())->invalidate();
    };
    auto shown = std::make_shared<const MenuBarTrayView>(std::move(view));
    hostedView_ = shown;
    hostingView_->setBody([shown] { return shown->body(); });
}

void MenuBarTrayController::show(const std::vector<MenuBarTrayEntry>& entries,
                                 const std::vector<HungryApp>& hungryApps, const Rect& anchoredTo,
                                 bool showsDismissHint) {
    // Still on screen (a refresh, or brought back while it tucks away), no cell moves.
    takeEntries(entries);
    hungryApps_ = hungryApps;
    anchorScreenRect_ = anchoredTo;
    didNotifyClose_ = false;
    if (panel_->isVisible() && !isTucking_) {
        // A refresh: the hint stays as it was and the entrance does not replay.
        positionPanel();
        panel_->orderFrontRegardless();
        onLayoutChange();
        presentationState_->setPresented(true);
        return;
    }
    ++tuckGeneration_;
    isTucking_ = false;
    const std::int64_t presentation = ++presentation_;
    presentationState_->motion = reopensFromNotch_ ? MenuBarTrayPresentationState::Motion::notch
                                                   : MenuBarTrayPresentationState::Motion::drop;
    presentationState_->setPresented(false);
    reopensFromNotch_ = false;
    showsDismissHint_ = showsDismissHint;
    positionPanel();
    panel_->orderFrontRegardless();
    onLayoutChange();
    // The view renders once hidden, then animates in on the next turn.
    later(rt::Duration::zero(), weak_.bind([this, presentation] {
        if (presentation_ != presentation || !panel_->isVisible()) return;
        ui::view::withAnimation(ui::view::Animation::easeOut(entranceSeconds),
                                [this] { presentationState_->setPresented(true); });
        // A pointer that rests where a cell comes is on that cell from its first frame.
        followPointer(true);
    }));
}

void MenuBarTrayController::update(const std::vector<MenuBarTrayEntry>& entries,
                                   const std::vector<HungryApp>& hungryApps) {
    takeEntries(entries);
    hungryApps_ = hungryApps;
    if (panel_->isVisible()) {
        positionPanel();
        onLayoutChange();
    } else {
        updateHostedView();
    }
}

void MenuBarTrayController::takeEntries(const std::vector<MenuBarTrayEntry>& entries) {
    // On screen (tucking too), the cells the user may be reaching for stay where they are; hidden,
    // the next presentation starts from the list as given.
    entries_ = panel_->isVisible() ? MenuBarTrayContents::keepingPlaces(entries_, entries) : entries;
}

void MenuBarTrayController::tuck() {
    if (!panel_->isVisible() || isTucking_) return;
    const std::int64_t generation = ++tuckGeneration_;
    isTucking_ = true;
    reopensFromNotch_ = true;
    onLayoutChange();
    presentationState_->motion = MenuBarTrayPresentationState::Motion::notch;
    ui::view::withAnimation(ui::view::Animation::easeIn(tuckSeconds),
                            [this] { presentationState_->setPresented(false); });
    later(rt::seconds(tuckSeconds), weak_.bind([this, generation] {
        if (tuckGeneration_ != generation) return;
        isTucking_ = false;
        panel_->orderOut();
        showsDismissHint_ = false;
        updateHostedView();
    }));
}

void MenuBarTrayController::close() {
    ++tuckGeneration_;
    isTucking_ = false;
    reopensFromNotch_ = false;
    showsDismissHint_ = false;
    if (!panel_->isVisible()) return;
    panel_->orderOut();
    presentationState_->setPresented(false);
    if (!didNotifyClose_) {
        didNotifyClose_ = true;
        closeHandler_();
    }
    onLayoutChange();
}

std::optional<Rect> MenuBarTrayController::occupiedFrame() const {
    if (!panel_->isVisible() || isTucking_ || panelFrame_.isNull()) return std::nullopt;
    return MenuBarTrayLayout::occupiedFrame(panelFrame_, showsDismissHint_);
}

void MenuBarTrayController::hideDismissHint() {
    if (!showsDismissHint_) return;
    showsDismissHint_ = false;
    if (panel_->isVisible() && !isTucking_) {
        positionPanel();
        onLayoutChange();
    } else {
        updateHostedView();
    }
}

void MenuBarTrayController::windowWillClose(ui::Window&) {
    if (didNotifyClose_) return;
    didNotifyClose_ = true;
    closeHandler_();
}

void MenuBarTrayController::positionPanel() {
    const auto screen = TrayPanelPlacement::screen(anchorScreenRect_, ns::screens(), ns::mainScreen());
    if (!screen) return;
    const auto placement = TrayPanelPlacement::place(
        *screen, anchorScreenRect_, static_cast<int>(entries_.size()), static_cast<int>(hungryApps_.size()));
    panelFrame_ = placement.panelFrame;
    panelSize_ = placement.panelFrame.size;
    tabMidX_ = placement.tabMidX;
    updateHostedView();
    panel_->setFrame(MenuBarTrayLayout::windowFrame(panelFrame_, showsDismissHint_), true);
    followPointer();
}

void MenuBarTrayController::followPointer(bool afresh) {
    ui::Application* app = panel_->application() ? panel_->application() : ui::Application::current();
    if (!app || !panel_->isVisible()) return;
    const auto moved = [this](Point at) {
        hostingView_->mouseMoved(ui::InputEvent::mouse(ui::EventType::mouseMoved, at));
    };
    // A new presentation starts with no cell hovered, while the views may still hold the cells the
    // pointer was on when the panel went: they see it leave first.
    if (afresh) {
        const Rect frame = panel_->frame();
        moved({frame.minX() - 1, frame.minY() - 1});
    }
    // Cells that moved, came or went under a pointer standing still: no move of the pointer tells
    // the views, so the panel tells them where it stands, and the hover label names the cell that
    // is under it now.
    moved(app->mouseLocation());
}

bool MenuBarTrayController::needsScrolling() const {
    return TrayPanelPlacement::needsScrolling(panelSize_.height, static_cast<int>(entries_.size()),
                                              static_cast<int>(hungryApps_.size()));
}

bool MenuBarTrayController::isInsideChevron(const ui::InputEvent& event) const {
    const auto& content = panel_->contentView();
    if (!content) return false;
    const Point local = panel_->convertPointFromScreen(event.location);
    return TrayPanelPlacement::isInsideChevron(local, content->frame().height(), tabMidX_, panelSize_.width,
                                               showsDismissHint_);
}

void MenuBarTrayController::handle(const ui::InputEvent& event) {
    if (!presentationState_->isPresented.get() || isTucking_) return;
    using T = ui::EventType;
    switch (event.type) {
    case T::leftMouseDown:
    case T::rightMouseDown:
    case T::otherMouseDown:
        chevronClick_.isArmed = event.type == T::leftMouseDown && isInsideChevron(event);
        return;
    case T::leftMouseUp: {
        const bool armed = chevronClick_.isArmed;
        chevronClick_.isArmed = false;
        if (armed && isInsideChevron(event)) dismissHandler_();
        return;
    }
    case T::scrollWheel: {
        if (needsScrolling()) return; // the grid scrolls
        if (scrollGesture_.feed(TrayScrollSample(event)) == TraySwipe::up) dismissHandler_();
        return;
    }
    default:
        return;
    }
}
