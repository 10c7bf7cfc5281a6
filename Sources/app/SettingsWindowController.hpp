#pragma once

#include "Platform/ui/Window.hpp"
#include "Sources/features/CorvaneFeatures.hpp"

#include <memory>
#include <optional>

// The settings window: made on first use, then brought forward at the asked pane. This build keeps
// its outer shape (panes as tabs); the panes' contents belong to the features and pins settings.
class SettingsWindowController {
  public:
    explicit SettingsWindowController(CorvaneFeatures features);

    // Creates the window on first use, selects the pane (none: the first), activates Corvane and
    // brings the window to the front.
    void show(std::optional<SettingsPane> pane);

    const std::shared_ptr<ui::Window>& window() const { return window_; }
    SettingsPane selectedPane() const { return selected_; }
    const CorvaneFeatures& features() const { return features_; }

  private:
    CorvaneFeatures features_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<SettingsPane> selection_ = std::make_shared<SettingsPane>(SettingsPane::general);
    SettingsPane selected_ = SettingsPane::general;
};
