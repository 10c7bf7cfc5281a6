#pragma once

#include "Platform/runtime/Clock.hpp"
#include "Platform/runtime/Subscription.hpp"
#include "Platform/runtime/WeakOwner.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/view/View.hpp"
#include "Sources/features/CorvaneFeatures.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The settings window: one titled, closable window whose content is a tab view controller with
// toolbar tabs. Its one pane, General, edits the features' published settings directly; the window
// keeps no settings of its own. Made by the first show() and kept for the rest of the run: closing
// only orders it out.
class SettingsWindowController {
  public:
    using Pane = SettingsPane;
    // The pane a tab identifier names, if any.
    static std::optional<Pane> pane(const std::string& rawValue);
    static std::string rawValue(Pane pane);

    // The General pane is built only when the features are there.
    explicit SettingsWindowController(std::optional<CorvaneFeatures> features);

    // Makes the window on first use, selects the pane's tab (the first one without a pane or for a
    // pane without a tab), activates Corvane and brings the window to the front.
    void show(std::optional<Pane> pane);

    const std::shared_ptr<ui::Window>& window() const { return window_; }
    const std::optional<CorvaneFeatures>& features() const { return features_; }

  private:
    std::shared_ptr<ui::Window> makeWindow();
    void select(std::optional<Pane> pane, ui::Window& window);

    // Keeps the window as tall as the pane, whose height follows the ignored list and the status line.
    void fitWindowToPane();

    std::optional<CorvaneFeatures> features_;
    std::shared_ptr<ui::Window> window_;
    std::vector<rt::Subscription> paneSizeObservations_;
    // What the window's deferred refits hold: gone with the controller.
    rt::WeakAnchor<SettingsWindowController> weak_{this};
};

// The General pane, 460 points wide: new arrivals, hungry icons and iCloud sync.
struct FeatureSettingsView {
    NewArrivalsManager& newArrivals;
    HungryIconsMonitor& hungryIcons;
    CloudSyncService& cloudSync;

    ui::view::View body() const;

    // "Last synced 1 second ago.": the phrase for the time from `now` to `date`, where anything
    // less than a second ago (or in the future) counts as one second ago.
    static std::string lastSyncedText(rt::WallTime date, rt::WallTime relativeTo);
    // The sync section's status line, and whether it is a warning (shown in orange).
    std::string statusText(rt::WallTime now) const;
    bool statusIsWarning() const;
};
