#pragma once

#include "Platform/runtime/ObservableObject.hpp"
#include "Platform/runtime/PropertyList.hpp"
#include "Platform/runtime/Published.hpp"
#include "Platform/ui/view/View.hpp"

#include <memory>
#include <optional>
#include <string>

// What AppUpdates needs of an updater.
class UpdateDriving {
  public:
    virtual ~UpdateDriving() = default;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool value) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool value) = 0;
    // A check the user asked for, now; what follows is the update framework's own business.
    virtual void checkForUpdates() = 0;
};

// The software update framework's standard updater controller. Here it is a small stand-in of
// ours: it keeps the two settings (in the standard defaults, as an updater keeps its own) and
// counts the checks the user started. Its feed, downloads and windows are not part of Corvane.
class StandardUpdaterController {
  public:
    static constexpr const char* automaticChecksKey = "SoftwareUpdate.automaticallyChecksForUpdates";
    static constexpr const char* automaticDownloadsKey = "SoftwareUpdate.automaticallyDownloadsUpdates";

    // Starting the updater at once runs its scheduled checks from launch on.
    explicit StandardUpdaterController(bool startingUpdater);

    bool isStarted() const { return started_; }
    // Absent settings read as: check on its own schedule, ask before downloading.
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool value);
    bool automaticallyDownloadsUpdates() const;
    void setAutomaticallyDownloadsUpdates(bool value);
    void checkForUpdates();
    int userInitiatedChecks() const { return userInitiatedChecks_; }

  private:
    bool started_ = false;
    int userInitiatedChecks_ = 0;
};

// The update driver around the framework's standard updater controller.
class FrameworkUpdateDriver final : public UpdateDriving {
  public:
    FrameworkUpdateDriver();

    bool automaticallyChecksForUpdates() const override {
        return controller_.automaticallyChecksForUpdates();
    }
    void setAutomaticallyChecksForUpdates(bool value) override {
        controller_.setAutomaticallyChecksForUpdates(value);
    }
    bool automaticallyDownloadsUpdates() const override {
        return controller_.automaticallyDownloadsUpdates();
    }
    void setAutomaticallyDownloadsUpdates(bool value) override {
        controller_.setAutomaticallyDownloadsUpdates(value);
    }
    void checkForUpdates() override { controller_.checkForUpdates(); }

    const StandardUpdaterController& controller() const { return controller_; }

  private:
    StandardUpdaterController controller_;
};

// The observable front of the updater: automatic updates on or off, and a check on request. The
// two updater settings always move together.
class AppUpdates final : public rt::ObservableObject {
  public:
    // Without a driver, automatic updates read as off and a check does nothing.
    explicit AppUpdates(std::shared_ptr<UpdateDriving> driver = nullptr);

    // As the user last set it here; read from the updater only at construction.
    rt::Published<bool> isAutomatic;

    // Sets both updater settings, then publishes (also when the value is unchanged).
    void setAutomatic(bool enabled);
    void checkForUpdates();

  private:
    std::shared_ptr<UpdateDriving> driver_;
};

namespace AppVersion {

// "Corvane 2.0 (57)", "Corvane 2.0", or "Corvane" without a short version. Only string values
// count; an empty string is still a value.
std::string display(const std::optional<rt::PlistValue::Dictionary>& info);
// The main bundle's information dictionary (its version keys).
std::optional<rt::PlistValue::Dictionary> mainBundleInfo();

} // namespace AppVersion

// The updates row of the configuration popover: the automatic-update checkbox with the version
// under it, and a "Check for Updates…" button.
ui::view::View UpdateSettingsView(AppUpdates& updates);
