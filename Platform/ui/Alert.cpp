/*
 * Builds an alert as a titled panel around declarative content and reports which button ended it.
 * beginModal copies the texts, titles and icon into the content's closure, sizes the panel to fit,
 * shows it and returns at once. A pressed button calls respond, which turns its index into a
 * response code and hands that to finish. finish hides the panel and calls the completion.
 */
#include "Platform/ui/Alert.hpp"

#include "Platform/runtime/WeakOwner.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/view/HostingView.hpp"

namespace ui {

Alert::~Alert() {
    if (panel_) panel_->setDelegate(static_cast<WindowDelegate*>(nullptr));
}

std::size_t Alert::addButton(std::string title) {
    buttons_.push_back(std::move(title));
    return buttons_.size() - 1;
}

bool Alert::isShown() const {
    return panel_ && panel_->isVisible();
}

bool Alert::beginModal(std::function<void(ModalResponse)> completion) {
    Application* app = Application::current();
    // Refused before anything changes, so a second call leaves the completion of the alert on
    // screen in place.
    if (!app || isShown()) return false;
    if (buttons_.empty()) addButton("OK");
    completion_ = std::move(completion);

    const rt::WeakOwner<Alert> owner = rt::weakOwner(*this);
    Alert* alert = this;
    // Copies, so setters called later do not alter content that is already on screen.
    const std::string message = message_, informative = informative_;
    const std::vector<std::string> titles = buttons_;
    ImagePtr icon = icon_ ? icon_ : Image::applicationIcon();
    auto hosting = view::HostingView::make([owner, alert, message, informative, titles, icon] {
        std::vector<view::View> buttons{view::Spacer()};
        // The first button stands at the right end, as the Mac lays them out.
        for (std::size_t i = titles.size(); i-- > 0;) {
            // i stays the index addButton returned, whatever the drawing order: "OK", "Cancel" is
            // laid out as Cancel, OK, yet OK still responds with 0.
            view::View button = view::Button(titles[i], owner.bind([alert, i] { alert->respond(i); }));
            // Tested before the title, so a lone "Cancel" button gets Return, not Escape.
            if (i == 0)
                button = button.keyboardShortcut(view::KeyboardShortcut::defaultAction());
            else if (titles[i] == "Cancel")
                button = button.keyboardShortcut(view::KeyboardShortcut::cancelAction());
            buttons.push_back(button);
        }
        std::vector<view::View> texts{
            view::Text(message).font(Font::system(13, FontWeight::bold)).fixedSize(false, true)};
        if (!informative.empty())
            texts.push_back(view::Text(informative).font(Font::system(11)).fixedSize(false, true));
        return view::VStack(view::HorizontalAlignment::leading, 12,
                            {view::ImageView(icon).resizable().frame(48, 48),
                             view::VStack(view::HorizontalAlignment::leading, 6, texts),
                             view::HStack(buttons)})
            .padding(20)
            .frame({.width = 300});
    });
    const Size size = hosting->fittingSize();
    panel_ = Panel::make({0, 0, size.width, size.height}, WindowStyle::titled);
    static_cast<Panel&>(*panel_).setHidesOnDeactivate(false);
    panel_->setLevel(WindowLevel::modalPanel);
    panel_->setTitle(message_);
    panel_->setTitleVisibility(TitleVisibility::hidden);
    panel_->setContentView(hosting);
    panel_->center();
    panel_->makeKeyAndOrderFront();
    return true;
}

void Alert::respond(std::size_t buttonIndex) {
    if (!isShown() || buttonIndex >= buttons_.size()) return;
    // Index 2 gives 1000 + 2 = 1002. A fourth button gives 1003, which has no enumerator but still
    // fits the enum's int type.
    finish(static_cast<ModalResponse>(static_cast<int>(ModalResponse::alertFirstButtonReturn) +
                                      static_cast<int>(buttonIndex)));
}

void Alert::finish(ModalResponse response) {
    // Keeps the alert alive if the completion drops the last outside reference to it.
    auto self = shared_from_this();
    // Taken out before the call, so a completion that shows this alert again can store a new one
    // without losing it.
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (panel_) panel_->orderOut();
    if (completion) completion(response);
}

} // namespace ui
