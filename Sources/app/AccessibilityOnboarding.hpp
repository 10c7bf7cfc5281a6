#pragma once

#include "Platform/runtime/ObservableObject.hpp"
#include "Platform/runtime/Published.hpp"
#include "Platform/runtime/Subscription.hpp"
#include "Platform/runtime/Task.hpp"
#include "Platform/runtime/TaskScope.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/view/View.hpp"
#include "Sources/app/AccessibilityPermission.hpp"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The phase the welcome window shows.
class AccessibilityOnboardingModel final : public rt::ObservableObject {
  public:
    enum class Phase { waiting, granted };

    // How a phase change is animated: an ease-out curve over this many seconds.
    struct Animation {
        double duration = 0;
        friend bool operator==(const Animation&, const Animation&) = default;
    };

    rt::Published<Phase> phase{this, Phase::waiting};
    // The animation the last phase change asked for (the views fade between the phases with it).
    std::optional<Animation> phaseAnimation;
};

// The content of the welcome window.
struct AccessibilityOnboardingView {
    static const std::array<std::string, 5> steps;

    AccessibilityOnboardingModel& model;
    std::function<void()> openSettings;

    ui::view::View body() const;

  private:
    ui::view::View waitingContent() const;
    ui::view::View grantedContent() const;
    static ui::view::View stepRow(int number, const std::string& text);
};

// The welcome window shown while Corvane lacks Accessibility access: it explains why, lists the
// steps, opens the right settings page, and waits. When access arrives it says so, comes forward and
// closes itself 1.6 s later. However it closes (by itself or by the user), the completion runs once.
//
// Main loop only; made and owned through a shared pointer (its callbacks hold it weakly).
class AccessibilityOnboardingController final
    : public ui::WindowDelegate,
      public std::enable_shared_from_this<AccessibilityOnboardingController> {
  public:
    static constexpr double grantedCloseDelay = 1.6;
    static constexpr double phaseFadeDuration = 0.25;
    static constexpr const char* windowTitle = "Welcome to Corvane";

    // Null: the shared permission.
    static std::shared_ptr<AccessibilityOnboardingController> make(AccessibilityPermission* permission);
    ~AccessibilityOnboardingController() override;

    // Shows the window and starts waiting; an earlier completion is replaced.
    void present(std::function<void()> onFinish);

    AccessibilityOnboardingModel& model() { return model_; }
    AccessibilityPermission& permission() { return permission_; }
    // The welcome window while it exists.
    const std::shared_ptr<ui::Window>& window() const { return window_; }

    void windowWillClose(ui::Window& window) override;

  private:
    explicit AccessibilityOnboardingController(AccessibilityPermission& permission);
    void showGranted();
    static void bringForward(ui::Window* window);
    rt::Task<void> closeAfterGrant();

    AccessibilityPermission& permission_;
    AccessibilityOnboardingModel model_;
    std::shared_ptr<ui::Window> window_;
    rt::Subscription trustObservation_;
    std::function<void()> onFinish_;
    // The close after the grant. Last, so that it goes first.
    rt::TaskScope tasks_;
};
