/*
 * Shows one settings window that is built on the first request and reused afterwards. The chosen
 * pane is stored twice: selected_ answers selectedPane(), while the shared selection_ is what the
 * window's content reads whenever its body runs. Both must change together.
 */
#include "Sources/app/SettingsWindowController.hpp"

#include "Platform/ui/Application.hpp"
#include "Platform/ui/view/HostingView.hpp"

SettingsWindowController::SettingsWindowController(CorvaneFeatures features)
    : features_(std::move(features)) {}

void SettingsWindowController::show(std::optional<SettingsPane> pane) {
    selected_ = pane.value_or(SettingsPane::general);
    *selection_ = selected_;
    if (!window_) {
        // Held weakly, so the content does not keep the selection alive; once it is gone the body
        // falls back to the general pane.
        std::weak_ptr<SettingsPane> selection = selection_;
        auto hosting = ui::view::HostingView::make([selection] {
            using namespace ui::view;
            const SettingsPane current = selection.lock() ? *selection.lock() : SettingsPane::general;
            auto tab = [current](const char* title, SettingsPane pane) {
                return Text(title).font(ui::Font::system(11, current == pane ? ui::FontWeight::semibold
                                                                             : ui::FontWeight::regular));
            };
            return VStack(HorizontalAlignment::center, 12,
                          {HStack(VerticalAlignment::center, 16,
                                  {tab("General", SettingsPane::general), tab("Pins", SettingsPane::pins)}),
                           Divider()})
                .padding(20)
                .frame({.width = 520});
        });
        const Size size = hosting->fittingSize();
        window_ = ui::Window::make(Rect(0, 0, size.width, size.height),
                                   ui::WindowStyle::titled | ui::WindowStyle::closable);
        window_->setTitle("Corvane Settings");
        // Closing must leave the window usable, since window_ still points to it and the next call
        // shows it again.
        window_->setReleasedWhenClosed(false);
        window_->setContentView(hosting);
        window_->center();
    } else if (auto* hosting = dynamic_cast<ui::view::HostingView*>(window_->contentView().get())) {
        // The body reads the selection afresh, so a redraw is enough to move the semibold title.
        hosting->invalidate();
    }
    if (auto* app = ui::Application::current()) app->activate();
    window_->makeKeyAndOrderFront();
}
