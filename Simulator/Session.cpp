#include "Simulator/Session.hpp"

#include "Platform/sim/Profile.hpp"
#include "Sources/app/AppUpdates.hpp"
#include "Sources/features/CorvaneFeatures.hpp"
#include "Sources/hiding/MenuBarManager.hpp"

#include <variant>

namespace corvane_cli {

// Corvane's own objects while it runs. The manager is made the way the application delegate
// makes it once Accessibility is known.
struct Session::Corvane {
    std::shared_ptr<AppUpdates> updates;
    std::shared_ptr<MenuBarManager> manager;
    bool quitting = false;
};

Session::Session(SessionOptions options) : options_(std::move(options)) {}

Session::~Session() { teardown(); }

void Session::teardown() {
    corvane_.reset();
    driver_.reset();
    appScope_.reset();
    app_.reset();
    host_.reset();
    macScope_.reset();
    mac_.reset();
}

std::optional<std::string> Session::startMac(const std::string& profileName) {
    std::optional<sim::Profile> profile = sim::builtinProfile(profileName);
    if (!profile) {
        auto loaded = sim::loadProfile(profileName);
        if (auto* error = std::get_if<sim::ProfileError>(&loaded)) return error->message;
        profile = std::get<sim::Profile>(loaded);
    }
    if (options_.osMajor) profile->osMajorVersion = *options_.osMajor;
    teardown();
    sim::Mac::Options macOptions;
    macOptions.home = options_.home;
    macOptions.seed = options_.seed;
    mac_ = std::make_unique<sim::Mac>(*profile, macOptions);
    macScope_ = std::make_unique<sim::Mac::Scope>(*mac_);
    host_ = std::make_unique<sim::UIHost>(*mac_);
    app_ = std::make_unique<ui::Application>(*host_, &mac_->loop());
    app_->setApplicationName("Corvane");
    appScope_ = std::make_unique<ui::Application::Scope>(*app_);
    driver_ = std::make_unique<ui::Driver>(*app_);
    mac_->runUntilIdle();
    return std::nullopt;
}

bool Session::isCorvaneRunning() const { return corvane_ != nullptr; }

std::shared_ptr<MenuBarManager> Session::manager() const { return corvane_ ? corvane_->manager : nullptr; }

std::optional<std::string> Session::startCorvane() {
    if (!mac_) return "no simulated Mac: say `mac` first";
    if (corvane_) return "Corvane is already running";
    corvane_ = std::make_unique<Corvane>();
    corvane_->updates = std::make_shared<AppUpdates>();
    app_->setActivationPolicy(ui::ActivationPolicy::accessory);
    corvane_->manager = MenuBarManager::create(corvane_->updates, CorvaneFeatures::makeDefault(), [](auto) {});
    settle();
    return std::nullopt;
}

std::optional<std::string> Session::quitCorvane() {
    if (!corvane_) return "Corvane is not running";
    auto manager = corvane_->manager;
    bool done = false;
    auto quit = [](std::shared_ptr<MenuBarManager> m, bool* finished) -> rt::Task<void> {
        co_await m->prepareForTermination();
        *finished = true;
    };
    rt::spawn(quit(manager, &done));
    // Termination runs on virtual time; a minute is far more than any preparation takes.
    for (int i = 0; i < 600 && !done; ++i) advance(0.1);
    if (!done) return "Corvane did not finish preparing to quit";
    corvane_.reset();
    settle();
    return std::nullopt;
}

void Session::advance(double seconds) {
    if (mac_) mac_->runFor(rt::seconds(seconds));
}

void Session::settle() {
    if (mac_) mac_->runFor(rt::milliseconds(1));
}

}  // namespace corvane_cli
