/*
 * Connects one checkbox to the updater's two settings and formats the version text under it. A
 * toggle goes through setAutomatic() to the driver and then into the published flag, which the
 * checkbox reads back. With the framework driver, both settings live in the standard defaults,
 * while a requested check just raises a counter.
 */
#include "Sources/app/AppUpdates.hpp"

#include "Platform/api/Preferences.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/UserDefaults.hpp"

StandardUpdaterController::StandardUpdaterController(bool startingUpdater) : started_(startingUpdater) {}

bool StandardUpdaterController::automaticallyChecksForUpdates() const {
    // The fallback applies to an absent key; a stored false stays false.
    return ns::standardUserDefaults().boolValue(automaticChecksKey).value_or(true);
}

void StandardUpdaterController::setAutomaticallyChecksForUpdates(bool value) {
    ns::standardUserDefaults().set(automaticChecksKey, value);
}

bool StandardUpdaterController::automaticallyDownloadsUpdates() const {
    return ns::standardUserDefaults().boolValue(automaticDownloadsKey).value_or(false);
}

void StandardUpdaterController::setAutomaticallyDownloadsUpdates(bool value) {
    ns::standardUserDefaults().set(automaticDownloadsKey, value);
}

void StandardUpdaterController::checkForUpdates() {
    ++userInitiatedChecks_;
}

FrameworkUpdateDriver::FrameworkUpdateDriver() : controller_(true) {}

// Both settings must be on. With nothing stored, checks read true and downloads false, so the flag
// starts as false. The initialiser reads the parameter, not driver_, because isAutomatic is
// declared first and driver_ is not yet set.
AppUpdates::AppUpdates(std::shared_ptr<UpdateDriving> driver)
    : isAutomatic(this, driver && driver->automaticallyChecksForUpdates() &&
                            driver->automaticallyDownloadsUpdates()),
      driver_(std::move(driver)) {}

// The driver is updated before the flag is published, so observers that query it find the new
// settings in place.
void AppUpdates::setAutomatic(bool enabled) {
    if (driver_) {
        driver_->setAutomaticallyChecksForUpdates(enabled);
        driver_->setAutomaticallyDownloadsUpdates(enabled);
    }
    isAutomatic = enabled;
}

void AppUpdates::checkForUpdates() {
    if (driver_) driver_->checkForUpdates();
}

namespace AppVersion {

// The pointers refer into `info` and stay null for a missing key or a non-string value. A build
// without a short version is ignored: build "57" alone gives "Corvane".
std::string display(const std::optional<rt::PlistValue::Dictionary>& info) {
    const std::string* shortVersion = nullptr;
    const std::string* build = nullptr;
    if (info) {
        if (auto it = info->find("CFBundleShortVersionString"); it != info->end())
            shortVersion = it->second.stringValue();
        if (auto it = info->find("CFBundleVersion"); it != info->end()) build = it->second.stringValue();
    }
    if (!shortVersion) return "Corvane";
    if (!build) return "Corvane " + *shortVersion;
    return "Corvane " + *shortVersion + " (" + *build + ")";
}

std::optional<rt::PlistValue::Dictionary> mainBundleInfo() {
    rt::PlistValue::Dictionary info;
    for (const char* key : {"CFBundleShortVersionString", "CFBundleVersion"})
        if (auto value = ns::mainBundleInfoString(key)) info[key] = *value;
    // Finding neither key counts as having no dictionary, which display() turns into the bare
    // name.
    if (info.empty()) return std::nullopt;
    return info;
}

} // namespace AppVersion

ui::view::View UpdateSettingsView(AppUpdates& updates) {
    using namespace ui::view;
    // The closures keep this raw pointer, so `updates` must outlive the view.
    AppUpdates* observed = &updates;
    // The setter calls setAutomatic() because writing the flag directly would leave the driver's
    // settings behind.
    const Binding<bool> automatic{[observed] { return observed->isAutomatic.get(); },
                                  [observed](bool enabled) { observed->setAutomatic(enabled); }};
    return HStack(VerticalAlignment::center, 8,
                  {
                      VStack(HorizontalAlignment::leading, 2,
                             {
                                 Toggle("Automatically update Corvane", automatic)
                                     .toggleStyle(ToggleStyle::checkbox)
                                     .font(ui::Font::system(11, ui::FontWeight::medium)),
                                 Text(AppVersion::display(AppVersion::mainBundleInfo()))
                                     .font(ui::Font::system(10))
                                     .foregroundStyle(ui::Color::secondary())
                                     .padding(Edge::leading, 20),
                             }),
                      Spacer(),
                      Button("Check for Updates\u2026", [observed] { observed->checkForUpdates(); })
                          .controlSize(ui::ControlSize::small),
                  })
        .padding(Edge::horizontal, 16)
        .padding(Edge::vertical, 8);
}
