/*
 * Builds the welcome window and drives it from the permission's published trust value. Calling
 * present() wraps the view in a hosting view tied to the model, shows the window and subscribes
 * for the first true value. That value leads to showGranted(), which switches the model's phase
 * and spawns the delayed close. The delayed close and a close by the user both end in
 * windowWillClose(), which drops the subscription and the window and then runs the completion. The
 * view structs hold no state of their own: the body is derived from the model's phase.
 */
#include "Sources/app/AccessibilityOnboarding.hpp"
#include "Platform/runtime/WeakOwner.hpp"

#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/view/HostingView.hpp"

namespace {

// The given opacity replaces the one the secondary colour carries; it does not scale it.
ui::Color secondaryFill(double opacity) {
    ui::Color color = ui::Color::secondary();
    color.opacity = opacity;
    return color;
}

} // namespace

// ---- View -----------------------------------------------------------------------------------------

const std::array<std::string, 5> AccessibilityOnboardingView::steps = {
    "Open System Settings",         "Go to Privacy & Security",
    "Click Accessibility",          "Turn on the Corvane switch, or add Corvane with +",
    "Enter your password if asked",
};

// The padding sits inside the fixed width, so the content gets 460 - 36 - 36 = 388 points. While
// waiting, the stack has one layer; once granted, a second layer is drawn over the first, which is
// then transparent and ignores clicks.
ui::view::View AccessibilityOnboardingView::body() const {
    using namespace ui::view;
    const bool waiting = model.phase.get() == AccessibilityOnboardingModel::Phase::waiting;
    // The waiting content stays in the layout in both phases, so the window keeps its size.
    std::vector<View> layers{waitingContent().opacity(waiting ? 1 : 0).allowsHitTesting(waiting)};
    if (!waiting) layers.push_back(grantedContent().frame({.maxWidth = infinity}).transition("opacity"));
    return VStack(HorizontalAlignment::center, 0,
                  {
                      AppIcon().resizable().frame(88, 88).padding(Edge::bottom, 14),
                      ZStack(Alignment::center(), std::move(layers)),
                  })
        .padding(EdgeInsets{36, 36, 28, 36})
        .frame({.width = 460});
}

ui::view::View AccessibilityOnboardingView::waitingContent() const {
    using namespace ui::view;
    std::vector<View> rows;
    // Indices start at 0 and labels at 1, so the five steps show as 1 to 5.
    for (std::size_t i = 0; i < steps.size(); ++i)
        rows.push_back(stepRow(static_cast<int>(i + 1), steps[i]));
    // The button captures a copy of the function, not this view. The view is a temporary in
    // present() and is gone by the time anyone can click, so capturing `this` would leave a
    // dangling pointer.
    const std::function<void()> open = openSettings;
    return VStack(
        HorizontalAlignment::center, 0,
        {
            Text("Allow Corvane to tidy your menu bar")
                .font(ui::Font::system(20, ui::FontWeight::semibold))
                .multilineTextAlignment(TextAlignment::center)
                .padding(Edge::bottom, 8),
            Text("Corvane needs Accessibility access to move other apps' menu bar items.")
                .font(ui::Font::system(13))
                .foregroundStyle(ui::Color::secondary())
                .multilineTextAlignment(TextAlignment::center)
                .fixedSize(false, true)
                .padding(Edge::bottom, 22),
            VStack(HorizontalAlignment::leading, 10, std::move(rows))
                .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
                .padding(16)
                .background(RoundedRectangle(12, true), secondaryFill(0.08))
                .padding(Edge::bottom, 22),
            Button(Text("Open Accessibility Settings").frame({.maxWidth = infinity}),
                   [open] {
                       // Calling an empty std::function throws, so a view built without an action
                       // gets a button that does nothing.
                       if (open) open();
                   })
                .buttonStyle(ButtonStyle::borderedProminent)
                .controlSize(ui::ControlSize::large)
                .keyboardShortcut(KeyboardShortcut::defaultAction())
                .padding(Edge::bottom, 14),
            HStack(VerticalAlignment::center, 8,
                   {
                       ProgressView().controlSize(ui::ControlSize::small),
                       Text("Waiting for access. This window updates on its own.")
                           .font(ui::Font::system(12))
                           .foregroundStyle(ui::Color::secondary()),
                   })
                .padding(Edge::bottom, 18),
            Divider().padding(Edge::bottom, 12),
            Text("Corvane already in the list but not working? Select it, remove it with the minus button, "
                 "then add it again.")
                .font(ui::Font::system(11))
                .foregroundStyle(ui::Color::secondary())
                .multilineTextAlignment(TextAlignment::center)
                .fixedSize(false, true),
        });
}

ui::view::View AccessibilityOnboardingView::grantedContent() const {
    using namespace ui::view;
    return VStack(HorizontalAlignment::center, 10,
                  {
                      SymbolImage("checkmark.circle.fill")
                          .font(ui::Font::system(40, ui::FontWeight::semibold))
                          .foregroundStyle(ui::Color::green())
                          .padding(Edge::top, 6),
                      Text("You're all set").font(ui::Font::system(20, ui::FontWeight::semibold)),
                      Text("Accessibility is on. Corvane is starting in your menu bar.")
                          .font(ui::Font::system(13))
                          .foregroundStyle(ui::Color::secondary())
                          .multilineTextAlignment(TextAlignment::center)
                          .fixedSize(false, true)
                          .padding(Edge::bottom, 8),
                  });
}

// The badge has a fixed 22 by 22 frame, so the step texts start at the same offset whatever the
// width of the digit.
ui::view::View AccessibilityOnboardingView::stepRow(int number, const std::string& text) {
    using namespace ui::view;
    return HStack(VerticalAlignment::center, 12,
                  {
                      Text(std::to_string(number))
                          .font(ui::Font::system(12, ui::FontWeight::bold, ui::FontDesign::rounded))
                          .foregroundStyle(ui::Color::white())
                          .frame(22, 22)
                          .background(Circle(), ui::Color::accent()),
                      Text(text).font(ui::Font::system(13)),
                  });
}

// ---- Controller -----------------------------------------------------------------------------------

std::shared_ptr<AccessibilityOnboardingController>
AccessibilityOnboardingController::make(AccessibilityPermission* permission) {
    // The constructor is private, which rules out std::make_shared. Shared ownership has to exist
    // before present() runs, because present() calls shared_from_this().
    return std::shared_ptr<AccessibilityOnboardingController>(
        new AccessibilityOnboardingController(permission ? *permission : AccessibilityPermission::shared()));
}

AccessibilityOnboardingController::AccessibilityOnboardingController(AccessibilityPermission& permission)
    : permission_(permission) {}

AccessibilityOnboardingController::~AccessibilityOnboardingController() {
    // This matters when the controller goes while its window is still up; after a normal close
    // window_ is already null. The comparison leaves alone a delegate that someone else has
    // installed since.
    if (window_ && window_->delegate() == this)
        window_->setDelegate(static_cast<ui::WindowDelegate*>(nullptr));
}

// The order of steps matters. The content is measured before the window is made, because the
// window takes its size from it, and the subscription comes after window_ is set. With a
// permission that is already trusted, the sink can fire during the subscription itself, and
// showGranted() gives up when window_ is null. As first() lets a single value through, a grant
// lost that way would not be delivered again.
void AccessibilityOnboardingController::present(std::function<void()> onFinish) {
    onFinish_ = std::move(onFinish);

    AccessibilityOnboardingModel* model = &model_;
    // The settings action is bound weakly. A strong reference would let the window's content keep
    // alive the controller that owns the window.
    auto hosting = ui::view::HostingView::make([model, owner = rt::weakOwner(*this)] {
        return AccessibilityOnboardingView{
            *model, owner.bind([] { ns::openURL(AccessibilityPermission::settingsURL); })}
            .body();
    });
    hosting->observe(model_);
    const Size fitting = hosting->fittingSize();

    // Titled, closable, full-size content: no miniaturize, no resize.
    auto window = ui::Window::make(Rect(0, 0, fitting.width, fitting.height),
                                   ui::WindowStyle::titled | ui::WindowStyle::closable |
                                       ui::WindowStyle::fullSizeContentView);
    window->setTitle(windowTitle);
    window->setTitleVisibility(ui::TitleVisibility::hidden);
    window->setTitlebarAppearsTransparent(true);
    window->setMovableByWindowBackground(true);
    // The shared pointer owns the window. With the platform's release-on-close behaviour left on,
    // closing would give up a reference that the pointer still counts on.
    window->setReleasedWhenClosed(false);
    window->setStandardButtonHidden(ui::WindowButton::miniaturize, true);
    window->setStandardButtonHidden(ui::WindowButton::zoom, true);
    window->setContentView(hosting);
    window->setDelegate(std::static_pointer_cast<ui::WindowDelegate>(shared_from_this()));
    window->center();
    window_ = window;

    bringForward(window_.get());

    // The publisher hands over the current value first, so a Mac that is already trusted goes
    // straight to the granted state.
    trustObservation_ = permission_.isTrusted.publisher()
                            .removeDuplicates()
                            .filter([](const bool& trusted) { return trusted; })
                            .first()
                            .sink(rt::weakOwner(*this).bind([this](bool) { showGranted(); }));
    // Also makes sure the permission is watching while the window waits.
    permission_.refresh();
}

// Activation is needed as well as ordering, since making a window key does not bring an inactive
// application to the front. Either step is skipped when its object is absent.
void AccessibilityOnboardingController::bringForward(ui::Window* window) {
    if (auto* app = ui::Application::current()) app->activate();
    if (window) window->makeKeyAndOrderFront();
}

// Acts just on the move from waiting to granted with a window present, so a repeated call cannot
// spawn a second close task.
void AccessibilityOnboardingController::showGranted() {
    if (model_.phase.get() != AccessibilityOnboardingModel::Phase::waiting || !window_) return;
    // The animation is stored before the phase because assigning the phase publishes the change,
    // and whoever reacts to it must already find the 0.25 s duration.
    model_.phaseAnimation = AccessibilityOnboardingModel::Animation{phaseFadeDuration};
    model_.phase = AccessibilityOnboardingModel::Phase::granted;
    bringForward(window_.get());
    tasks_.spawn(closeAfterGrant());
}

rt::Task<void> AccessibilityOnboardingController::closeAfterGrant() {
    // Cancelled or not, the window closes at the end of the pause.
    co_await rt::sleepFor(rt::seconds(grantedCloseDelay));
    // If the user closed the window during the pause, windowWillClose() has emptied window_ and
    // the completion has already been called.
    if (!window_) co_return;
    // The local copy keeps the window alive through close(), which calls back into
    // windowWillClose(), where window_ is emptied.
    auto window = window_;
    window->close();
}

// Cancelling the subscription first means that a grant arriving after the close no longer reaches
// showGranted(). Clearing the delegate keeps this window from reporting to the controller again.
void AccessibilityOnboardingController::windowWillClose(ui::Window& window) {
    trustObservation_.cancel();
    window.setDelegate(static_cast<ui::WindowDelegate*>(nullptr));
    // The window is in the middle of closing: let it finish before the last reference goes.
    if (auto closing = std::exchange(window_, nullptr)) {
        // The posted block is empty on purpose: its capture holds the reference until the loop has
        // run and dropped it. Without a loop, the reference ends with this if statement.
        if (auto* loop = rt::MainLoop::current()) loop->post([closing] {});
    }
    // Emptying onFinish_ before the call makes the completion run at most once per present().
    // Moving it into a local also keeps the function object alive if the call destroys the
    // controller.
    if (auto finish = std::exchange(onFinish_, nullptr)) {
        // The completion may release this controller; nothing here is touched after it.
        finish();
    }
}
