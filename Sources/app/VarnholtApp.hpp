#pragma once

#include "Platform/runtime/Clock.hpp"
#include "Platform/runtime/Task.hpp"
#include "Platform/ui/Application.hpp"
#include "Sources/app/AccessibilityOnboarding.hpp"
#include "Sources/app/AppUpdates.hpp"
#include "Sources/features/CorvaneFeatures.hpp"
#include "Sources/features/SettingsWindowController.hpp"

#include <memory>
#include <optional>

class MenuBarManager;

// Answers a deferred quit: replies to the application once the preparation has finished, or once
// `limit` has passed, whichever comes first, and only once. The preparation may wait on other
// applications (putting back an item moved for a tray click), and a process that stops answering
// must not keep Quit from working; the menu bar does not depend on it, since the system removes a
// quitting application's status items and so brings every hidden item back. A preparation still
// waiting when the limit passes is aborted with the reply: the process ends there.
namespace DeferredTermination {

inline constexpr double defaultLimit = 5.0;

void begin(ui::Application& application, rt::Task<void> preparation, rt::Duration limit);

} // namespace DeferredTermination

// The application delegate: starts Corvane as an accessory application, shows the welcome window
// until Accessibility is granted (or the user closes it), creates the one MenuBarManager, turns a
// quit into a deferred termination that first puts the menu bar back in order, and answers reopen.
class AppDelegate final : public ui::ApplicationDelegate, public std::enable_shared_from_this<AppDelegate> {
  public:
    // Creates the updater front (its updater started at once) and the features container.
    AppDelegate();
    // For tests: a given updater front and features container.
    AppDelegate(std::shared_ptr<AppUpdates> updates, CorvaneFeatures features);
    ~AppDelegate() override;

    void applicationDidFinishLaunching(ui::Application& application) override;
    ui::TerminateReply applicationShouldTerminate(ui::Application& application) override;
    bool applicationShouldTerminateAfterLastWindowClosed(ui::Application&) override { return false; }
    bool applicationShouldHandleReopen(ui::Application& application, bool hasVisibleWindows) override;

    const std::shared_ptr<MenuBarManager>& menuBarManager() const { return menuBarManager_; }
    const std::shared_ptr<AccessibilityOnboardingController>& accessibilityOnboarding() const {
        return accessibilityOnboarding_;
    }
    const std::shared_ptr<AppUpdates>& updates() const { return updates_; }
    const CorvaneFeatures& features() const { return features_; }
    bool isPreparingForTermination() const { return isPreparingForTermination_; }
    // How many managers this delegate has made (never more than one).
    int managersCreated() const { return managersCreated_; }
    // The settings window's controller, made on first use.
    SettingsWindowController& settingsWindow();
    bool hasSettingsWindow() const { return settingsWindow_ != nullptr; }

    // How long a quit waits for the manager's preparation before it goes ahead anyway.
    rt::Duration terminationLimit = rt::seconds(DeferredTermination::defaultLimit);

  private:
    void startMenuBar();

    std::shared_ptr<MenuBarManager> menuBarManager_;
    std::shared_ptr<AccessibilityOnboardingController> accessibilityOnboarding_;
    std::shared_ptr<AppUpdates> updates_;
    CorvaneFeatures features_;
    std::unique_ptr<SettingsWindowController> settingsWindow_;
    bool isPreparingForTermination_ = false;
    int managersCreated_ = 0;
};

// The entry: what `main` runs. Makes the delegate, installs it on the application and finishes
// launching (or, when the application has already launched, hands the delegate its launch).
// The application does not own its delegate: keep the answer for as long as the application runs.
namespace VarnholtApp {

std::shared_ptr<AppDelegate> launch(ui::Application& application);
// The same with a delegate made by the caller (tests).
void launch(ui::Application& application, const std::shared_ptr<AppDelegate>& delegate);

} // namespace VarnholtApp
