/*
 * Builds, fills and places the floating panel of a recording. The recorder's state passes through
 * the subscription made in show() to render(), which builds new content, measures it and lets the
 * layout function choose the spot; reposition() repeats the placing alone, with the size the panel
 * has. Hiding drops the subscription but keeps the panel for the next show().
 */
#include "Sources/recording/PinRecordingHUD.hpp"
#include "Platform/runtime/WeakOwner.hpp"

#include "Platform/api/Screens.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/view/HostingView.hpp"
#include "Sources/pins/PinnedNotice.hpp"
#include "Sources/recording/PinRecorder.hpp"

#include <algorithm>

namespace PinRecordingHUDLayout {

// On a 1440 × 900 frame at the origin, a 400 × 96 panel gets x = 720 - 200 = 520 and y = 890 - 96
// = 794. With a tray over those columns whose lower edge is at 860, the top falls to 850 and y to
// 754.
Point origin(Size size, const Rect& v, const std::optional<Rect>& tray) {
    const double left = v.minX() + 8;
    // On a frame too narrow for the panel and its margins the right limit would fall left of the
    // left one; with max the panel starts at the left margin and runs over on the right.
    const double rightmost = std::max(left, v.maxX() - 8 - size.width);
    const double x = std::min(rightmost, std::max(v.midX() - size.width / 2, left));
    double top = v.maxY() - 10;
    // A tray on another screen fails the intersection test, and one that merely touches the
    // panel's columns fails the strict comparisons.
    if (tray && !tray->isNull() && !tray->isEmpty() && tray->intersects(v) && x < tray->maxX() &&
        tray->minX() < x + size.width)
        top = std::min(tray->minY() - 10, top);
    return {x, std::max(top - size.height, v.minY() + 8)};
}

} // namespace PinRecordingHUDLayout

namespace {

using namespace ui::view;

View hudView(const std::optional<std::string>& notice, const std::function<void()>& cancel) {
    std::vector<View> text = {
        Text(PinRecordingCopy::title).font(ui::Font::system(12.5, ui::FontWeight::semibold)),
        Text(PinRecordingCopy::instructions)
            .font(ui::Font::system(11))
            .foregroundStyle(ui::Color::secondary())
            .fixedSize(false, true),
    };
    if (notice)
        text.push_back(
            HStack(VerticalAlignment::top, 4,
                   {SymbolImage("exclamationmark.triangle.fill").foregroundStyle(ui::Color::orange()),
                    Text(*notice).font(ui::Font::system(11)).fixedSize(false, true)})
                .padding(Edge::top, 2));
    text.push_back(Text(PinRecordingCopy::footnote)
                       .font(ui::Font::system(10))
                       .foregroundStyle(ui::Color::tertiary())
                       .fixedSize(false, true)
                       .padding(Edge::top, 2));
    const auto shape = RoundedRectangle(10, true);
    return HStack(VerticalAlignment::top, 10,
                  {SymbolImage("record.circle.fill")
                       .font(ui::Font::system(18))
                       .foregroundStyle(ui::Color::red())
                       .frame(22, 22),
                   VStack(HorizontalAlignment::leading, 4, std::move(text)), Spacer(0),
                   Button("Cancel", cancel).controlSize(ui::ControlSize::small)})
        .padding(12)
        .frame(FrameOptions{.width = PinRecordingHUD::width, .alignment = Alignment::leading()})
        .background(shape, ui::view::Fill(ui::Material::regular))
        .overlay(shape, Stroke{ui::Color::primary().withOpacity(0.08), 1, true})
        .accessibilityElement(AccessibilityChildren::contain)
        .accessibilityLabel(PinRecordingCopy::title);
}

} // namespace

// Empty functions are replaced because render() and reposition() call both unchecked, and calling
// an empty std::function throws. Later assignments to these public members must be non-empty too.
PinRecordingHUD::PinRecordingHUD(std::function<Rect()> visibleFrame,
                                 std::function<std::optional<Rect>()> trayOccupiedFrame)
    : visibleFrame(visibleFrame ? std::move(visibleFrame)
                                : std::function<Rect()>(&pointerScreenVisibleFrame)),
      trayOccupiedFrame(trayOccupiedFrame ? std::move(trayOccupiedFrame)
                                          : [] { return std::optional<Rect>(); }) {}

PinRecordingHUD::~PinRecordingHUD() {
    stateObservation_.reset();
    if (panel_) panel_->orderOut();
}

Rect PinRecordingHUD::pointerScreenVisibleFrame() {
    const auto screens = ns::screens();
    if (ui::Application* app = ui::Application::current()) {
        const Point pointer = app->mouseLocation();
        // The menu bar row is the screen's top edge: it belongs to that screen too.
        for (const auto& screen : screens) {
            // The right edge is excluded, so where two screens meet at x = 1440 a pointer at
            // exactly 1440 belongs to the right one.
            const Rect& f = screen.frame;
            if (pointer.x >= f.minX() && pointer.x < f.maxX() && pointer.y >= f.minY() &&
                pointer.y <= f.maxY())
                return screen.visibleFrame;
        }
    }
    if (auto main = ns::mainScreen()) return main->visibleFrame;
    if (!screens.empty()) return screens.front().visibleFrame;
    return Rect(0, 0, 1440, 900);
}

void PinRecordingHUD::show(PinRecorder& recorder) {
    if (!panel_) {
        auto panel = makeFloatingPanel(Rect(0, 0, width, initialHeight));
        // A click on its text leaves the key window where it was; only a control that takes
        // keys would make the panel key.
        panel->setBecomesKeyOnlyIfNeeded(true);
        panel_ = panel;
    }
    stateObservation_.reset();
    // Both ends are held weakly: the callback keeps neither this object nor the recorder alive.
    stateObservation_ = recorder.state.subscribe(
        weak_.bind([this, target = recorder.weakOwner()](const PinRecorder::State& state) {
            if (!target || !state.isRecording) return;
            render(state.notice, target);
        }));
    panel_->orderFrontRegardless();
}

void PinRecordingHUD::render(const std::optional<std::string>& notice,
                             const rt::WeakOwner<PinRecorder>& recorder) {
    if (!panel_) return;
    auto cancel = recorder.bind(&PinRecorder::cancel);
    auto hosting = HostingView::make([notice, cancel] { return hudView(notice, cancel); });
    const Size size = hosting->fittingSize();
    hosting->setFrame(Rect(hosting->frame().origin, size));
    panel_->setContentView(hosting);
    panel_->setContentSize(size);
    // Placed last, because the origin is the bottom-left corner and depends on the new height:
    // growing from 96 to 130 under a top of 890 moves y from 794 to 760, and the top stays put.
    panel_->setFrameOrigin(PinRecordingHUDLayout::origin(size, visibleFrame(), trayOccupiedFrame()));
}

void PinRecordingHUD::hide() {
    stateObservation_.reset();
    if (panel_) panel_->orderOut();
}

void PinRecordingHUD::reposition() {
    // This also covers the time before the first show(), when panel_ is null.
    if (!isVisible()) return;
    panel_->setFrameOrigin(
        PinRecordingHUDLayout::origin(panel_->frame().size, visibleFrame(), trayOccupiedFrame()));
}
