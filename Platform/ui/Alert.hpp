#pragma once

#include "Platform/ui/Image.hpp"
#include "Platform/ui/Window.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

// How a modal session ended (NSApplication.ModalResponse): the alert's buttons answer 1000, 1001, ...
enum class ModalResponse : int {
    alertFirstButtonReturn = 1000,
    alertSecondButtonReturn = 1001,
    alertThirdButtonReturn = 1002,
    cancel = 0,
    stop = -1000,
    abort = -1001,
};

enum class AlertStyle { warning, informational, critical };

// An alert (NSAlert), shown as a panel of its own. Running it does not block the main loop: the
// panel is modal for the person, and the completion receives the response when a button ends it.
// The first button is the default (Return); a button titled "Cancel" also answers Escape, as on the
// Mac. Its buttons are ordinary declarative buttons, so the driver presses them by title.
class Alert : public std::enable_shared_from_this<Alert> {
  public:
    static std::shared_ptr<Alert> make() { return std::shared_ptr<Alert>(new Alert()); }
    ~Alert();

    const std::string& messageText() const { return message_; }
    void setMessageText(std::string t) { message_ = std::move(t); }
    const std::string& informativeText() const { return informative_; }
    void setInformativeText(std::string t) { informative_ = std::move(t); }
    const ImagePtr& icon() const { return icon_; }
    void setIcon(ImagePtr i) { icon_ = std::move(i); }
    AlertStyle alertStyle() const { return style_; }
    void setAlertStyle(AlertStyle s) { style_ = s; }
    // Adds a button (the first added is the default one); answers its index.
    std::size_t addButton(std::string title);
    const std::vector<std::string>& buttonTitles() const { return buttons_; }

    // Shows the alert; false when it is already shown or there is no application.
    bool beginModal(std::function<void(ModalResponse)> completion);
    bool isShown() const;
    Window* window() const { return panel_.get(); }
    // Ends the alert as the button at the index would.
    void respond(std::size_t buttonIndex);

  private:
    Alert() = default;
    void finish(ModalResponse response);

    std::string message_;
    std::string informative_;
    ImagePtr icon_;
    AlertStyle style_ = AlertStyle::warning;
    std::vector<std::string> buttons_;
    std::shared_ptr<Window> panel_;
    std::function<void(ModalResponse)> completion_;
};

} // namespace ui
