#include "Simulator/Session.hpp"

#include "Platform/sim/Profile.hpp"
#include "Sources/app/VarnholtApp.hpp"
#include "Sources/hiding/MenuBarManager.hpp"

#include <variant>

namespace corvane_cli {

// Corvane's own objects while it runs: the application delegate, which makes the manager once
// Accessibility is known.
struct Session::Corvane {
    std::shared_ptr<AppDelegate> delegate;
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
    makeApplication();
    mac_->runUntilIdle();
    return std::nullopt;
}

bool Session::isCorvaneRunning() const { return corvane_ != nullptr; }

std::shared_ptr<MenuBarManager> Session::manager() const {
    return corvane_ && corvane_->delegate ? corvane_->delegate->menuBarManager() : nullptr;
}

std::shared_ptr<AppDelegate> Session::delegate() const { return corvane_ ? corvane_->delegate : nullptr; }

void Session::makeApplication() {
    driver_.reset();
    appScope_.reset();
    app_.reset();
    app_ = std::make_unique<ui::Application>(*host_, &mac_->loop());
    app_->setApplicationName("Corvane");
    appScope_ = std::make_unique<ui::Application::Scope>(*app_);
    driver_ = std::make_unique<ui::Driver>(*app_);
}

std::optional<std::string> Session::startCorvane() {
    if (!mac_) return "no simulated Mac: say `mac` first";
    if (corvane_) return "Corvane is already running";
    // A process that ended cannot run again: each start is a new application object.
    if (app_->hasFinishedLaunching()) makeApplication();
    corvane_ = std::make_unique<Corvane>();
    corvane_->delegate = VarnholtApp::launch(*app_);
    settle();
    return std::nullopt;
}

std::optional<std::string> Session::quitCorvane() {
    if (!corvane_) return "Corvane is not running";
    app_->terminate();
    // The deferred termination runs on virtual time and never takes longer than its limit.
    for (int i = 0; i < 600 && !app_->isTerminated(); ++i) advance(0.1);
    if (!app_->isTerminated()) return "Corvane did not quit";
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
