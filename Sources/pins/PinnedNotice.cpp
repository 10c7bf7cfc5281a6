/*
 * Shows a small floating card with a title, a message and optional buttons, placed near an anchor
 * or at the top right of the screen. show builds the card, puts it in a panel that is reused from
 * card to card, and starts a timer that closes it unless the card is a waiting one. It returns a
 * number for that card, which dismissIfShowing takes so that a late caller cannot close a newer
 * card. All presenters share one list, which place reads to keep their cards apart.
 */
#include "Sources/pins/PinnedNotice.hpp"

#include "Platform/runtime/Sleep.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/view/HostingView.hpp"
#include "Sources/app/EnergyViews.hpp"

#include <algorithm>

namespace {

using namespace ui::view;

constexpr double margin = 8, rightInset = 12;

// Every presenter that exists, so that two cards anchored to the same item do not cover each
// other (main actor only).
std::vector<PinnedNoticePresenter*>& presenters() {
    static std::vector<PinnedNoticePresenter*> all;
    return all;
}

View icon(PinnedNotice::Style style) {
    switch (style) {
    case PinnedNotice::Style::failure:
        return SymbolImage("exclamationmark.triangle.fill")
            .font(ui::Font::system(16))
            .foregroundStyle(ui::Color::orange());
    case PinnedNotice::Style::waiting:
        return ProgressView().controlSize(ui::ControlSize::small);
    case PinnedNotice::Style::energy:
        return EnergyLeafBadge(16);
    }
    return Spacer();
}

View card(const PinnedNotice& notice, const std::function<void()>& dismiss) {
    std::vector<View> text = {
        Text(notice.title).font(ui::Font::system(12.5, ui::FontWeight::semibold)).lineLimit(2),
        Text(notice.message)
            .font(ui::Font::system(11))
            .foregroundStyle(ui::Color::secondary())
            .fixedSize(false, true),
    };
    // A waiting card gets no buttons, and show gives it no timer either, so it stays until code
    // dismisses it or shows another card.
    if (notice.style != PinnedNotice::Style::waiting) {
        std::vector<View> buttons;
        if (notice.actionTitle && notice.action) {
            // Copied so that the button owns its action and does not refer back to the notice,
            // which is only borrowed here.
            auto action = notice.action;
            buttons.push_back(Button(*notice.actionTitle, [dismiss, action] {
                                  // The card closes before the action runs. In the other order, a
                                  // new card shown by the action would be dismissed straight away.
                                  dismiss();
                                  action();
                              }).controlSize(ui::ControlSize::small));
        }
        buttons.push_back(Button("Dismiss", dismiss).controlSize(ui::ControlSize::small));
        text.push_back(HStack(VerticalAlignment::center, 8, std::move(buttons)).padding(Edge::top, 4));
    }
    const auto shape = RoundedRectangle(10, true);
    return HStack(VerticalAlignment::top, 10,
                  {icon(notice.style).frame(20, 20), VStack(HorizontalAlignment::leading, 4, std::move(text)),
                   Spacer(0)})
        .padding(12)
        .frame(FrameOptions{.width = PinnedNoticePresenter::width, .alignment = Alignment::leading()})
        .background(shape, ui::view::Fill(ui::Material::regular))
        .overlay(shape, Stroke{ui::Color::primary().withOpacity(0.08), 1, true});
}

// Spawned through the presenter's task scope, which ends it when the presenter goes.
rt::Task<void> closeLater(PinnedNoticePresenter* presenter) {
    const bool slept = co_await rt::sleepFor(rt::seconds(PinnedNoticePresenter::closeAfter));
    // A wait that was cut short means the timer was cancelled, so the card on screen is left
    // alone.
    if (slept) presenter->dismiss();
}

} // namespace

PinnedNoticePresenter::PinnedNoticePresenter() {
    presenters().push_back(this);
}

PinnedNoticePresenter::~PinnedNoticePresenter() {
    std::erase(presenters(), this);
    if (panel_) panel_->orderOut();
}

// The panel appears without activating the application and stays when another one is in front. Its
// clear, non-opaque background leaves only the card's rounded shape visible.
std::shared_ptr<ui::Panel> makeFloatingPanel(Rect contentRect) {
    auto panel = ui::Panel::make(contentRect, ui::WindowStyle::nonactivatingPanel);
    panel->setLevel(ui::WindowLevel::status);
    panel->setOpaque(false);
    panel->setBackgroundColor(ui::Color::clear());
    panel->setHasShadow(true);
    panel->setHidesOnDeactivate(false);
    panel->setCollectionBehavior(ui::WindowCollection::canJoinAllSpaces | ui::WindowCollection::transient |
                                 ui::WindowCollection::fullScreenAuxiliary);
    // The shared_ptr owns the panel, so closing it must not release it as well.
    panel->setReleasedWhenClosed(false);
    return panel;
}

std::uint64_t PinnedNoticePresenter::show(PinnedNotice notice, std::optional<Rect> anchor) {
    // Cancelled first, or the previous card's timer could close the new one early.
    dismissTask_.cancel();
    if (!panel_) panel_ = makeFloatingPanel(Rect(0, 0, width, 90));
    auto dismiss = weak_.bind(&PinnedNoticePresenter::dismiss);
    const PinnedNotice shown = notice;
    auto hosting = HostingView::make([shown, dismiss] { return card(shown, dismiss); });
    const Size size = hosting->fittingSize();
    hosting->setFrame(Rect(Point{0, 0}, size));
    panel_->setContentView(hosting);
    // The size comes from the laid-out card and must be set before place runs, since the origin
    // depends on the panel's final height. The 90 used at creation is only a starting value.
    panel_->setContentSize(size);
    panel_->setFrameOrigin(place(panel_->frame().size, anchor));
    panel_->orderFrontRegardless();
    if (auto* app = ui::Application::current(); app && follow_)
        layoutObservation_ = app->observeHostLayout(weak_.bind(&PinnedNoticePresenter::followNow));
    if (notice.style != PinnedNotice::Style::waiting) dismissTask_.start(tasks_, closeLater(this));
    // Counting starts the numbers above zero, which leaves 0 to mean that no card is shown.
    shown_ = ++cards_;
    return shown_;
}

Point PinnedNoticePresenter::place(Size size, std::optional<Rect> anchor) const {
    Point at = origin(size, anchor, ns::screens(), ns::mainScreen());
    // Another presenter's card in the same place (pins and energy both anchor to the control
    // item): this one goes below it rather than covering it.
    for (const PinnedNoticePresenter* other : presenters()) {
        if (other == this || !other->isShowing()) continue;
        const Rect theirs = other->panel_->frame();
        // y grows upwards, so lower means a smaller y. With the other card's bottom edge at 800
        // and a height of 90, y becomes 800 - 8 - 90 = 702, leaving a gap of 8.
        if (Rect(at, size).intersects(theirs)) at.y = theirs.minY() - margin - size.height;
    }
    return at;
}

void PinnedNoticePresenter::followNow() {
    if (!isShowing() || !follow_) return;
    const Point at = place(panel_->frame().size, follow_());
    // The panel is moved only when the place has really changed, as layout reports may arrive
    // without any shift.
    if (at != panel_->frame().origin) panel_->setFrameOrigin(at);
}

// Ends the timer and the layout observation along with the card, but keeps the hidden panel for
// the next show. Calling it with no card up changes nothing visible.
void PinnedNoticePresenter::dismiss() {
    dismissTask_.cancel();
    layoutObservation_ = {};
    shown_ = 0;
    if (panel_) panel_->orderOut();
}

void PinnedNoticePresenter::dismissIfShowing(std::uint64_t card) {
    if (card != 0 && card == shownCard()) dismiss();
}

Point PinnedNoticePresenter::origin(Size size, std::optional<Rect> anchor,
                                    const std::vector<ns::Screen>& screens,
                                    const std::optional<ns::Screen>& mainScreen) {
    std::optional<Rect> visible;
    bool anchored = false;
    // An anchor that touches no screen is treated like none at all, and the card goes to the main
    // screen's right end.
    if (anchor) {
        for (const auto& screen : screens)
            if (screen.frame.intersects(*anchor)) {
                visible = screen.visibleFrame;
                anchored = true;
                break;
            }
    }
    if (!visible) {
        if (mainScreen)
            visible = mainScreen->visibleFrame;
        else if (!screens.empty())
            visible = screens.front().visibleFrame;
        else
            visible = Rect(0, 0, 1440, 900);
    }
    double x = anchored ? anchor->midX() - size.width / 2 : visible->maxX() - rightInset - size.width;
    // For a visible area from 0 to 1440, a card 300 wide and an anchor centred at 1400, x starts
    // at 1250 and is pulled back to 1440 - 300 - 8 = 1132. The right limit is applied last, so it
    // wins when a card is too wide for both.
    x = std::max(x, visible->minX() + margin);
    x = std::min(x, visible->maxX() - size.width - margin);
    return {x, visible->maxY() - size.height - margin};
}
