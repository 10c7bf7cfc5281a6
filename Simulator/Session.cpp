#include "Simulator/Session.hpp"

#include "Platform/sim/SimCloud.hpp"

#include "Platform/sim/Profile.hpp"
#include "Sources/app/VarnholtApp.hpp"
#include "Sources/hiding/MenuBarManager.hpp"

#include <algorithm>
#include <variant>

namespace corvane_cli {

// One Mac of the session: the toolkit hosted on it and Corvane's own objects while it runs (the
// application delegate, which makes the manager once Accessibility is known).
struct Session::Machine {
    std::string name;
    sim::Mac* mac = nullptr; // owned by the World
    std::unique_ptr<sim::UIHost> host;
    std::unique_ptr<ui::Application> app;
    std::unique_ptr<ui::Driver> driver;
    std::shared_ptr<AppDelegate> delegate;
};

Session::Session(SessionOptions options) : options_(std::move(options)) {}

Session::~Session() {
    scope_.reset();
    while (!machines_.empty()) {
        teardown(*machines_.back());
        machines_.pop_back();
    }
    world_.reset();
}

Session::Machine* Session::machine(const std::string& name) const {
    for (const auto& m : machines_)
        if (m->name == name) return m.get();
    return nullptr;
}

std::vector<std::string> Session::macNames() const {
    std::vector<std::string> names;
    for (const auto& m : machines_)
        names.push_back(m->name);
    return names;
}

bool Session::hasMac() const {
    return targetMachine() != nullptr;
}

sim::Mac& Session::mac() {
    return *targetMachine()->mac;
}
ui::Application& Session::app() {
    return *targetMachine()->app;
}
ui::Driver& Session::driver() {
    return *targetMachine()->driver;
}

void Session::teardown(Machine& m) {
    // Corvane first, then what it stood on; the Mac itself stays with the World.
    m.delegate.reset();
    m.driver.reset();
    m.app.reset();
    m.host.reset();
}

void Session::rescope() {
    scope_.reset();
    if (Machine* m = targetMachine()) scope_ = std::make_unique<sim::Mac::Scope>(*m->mac);
}

std::variant<sim::Profile, std::string> profileNamed(const std::string& nameOrFile) {
    if (auto builtin = sim::builtinProfile(nameOrFile)) return *std::move(builtin);
    auto loaded = sim::loadProfile(nameOrFile);
    if (auto* error = std::get_if<sim::ProfileError>(&loaded)) return error->message;
    return std::get<sim::Profile>(std::move(loaded));
}

std::optional<std::string> Session::makeMac(const std::string& name, const std::string& profileName) {
    auto named = profileNamed(profileName);
    if (auto* error = std::get_if<std::string>(&named)) return *error;
    auto profile = std::get<sim::Profile>(std::move(named));
    if (options_.osMajor) profile.osMajorVersion = *options_.osMajor;
    sim::Mac::Options macOptions;
    // Each Mac keeps its preferences in a home of its own: "main" in the one given, others beside it.
    if (!options_.home.empty())
        macOptions.home = name == mainMacName ? options_.home : options_.home / "Macs" / name;
    macOptions.seed = options_.seed;

    scope_.reset();
    if (!world_) {
        world_ = std::make_unique<sim::World>();
        // iCloud outlives the Macs' runs beside their preferences.
        if (!options_.home.empty()) world_->icloud().keepIn(options_.home / "iCloud.plist");
    }
    Machine* m = machine(name);
    if (m) {
        teardown(*m);
    } else {
        machines_.push_back(std::make_unique<Machine>());
        m = machines_.back().get();
        m->name = name;
    }
    m->mac = &world_->addMac(name, profile, macOptions);
    m->host = std::make_unique<sim::UIHost>(*m->mac);
    makeApplication(*m);
    rescope();
    world_->runUntilIdle();
    return std::nullopt;
}

std::optional<std::string> Session::startMac(const std::string& profile) {
    return makeMac(target_, profile);
}

std::optional<std::string> Session::addMac(const std::string& name, const std::string& profile) {
    if (name.empty()) return "a Mac needs a name";
    if (machine(name)) return "there is already a Mac named " + name;
    if (!machine(mainMacName)) {
        if (auto error = makeMac(mainMacName, options_.profile)) return error;
    }
    return makeMac(name, profile);
}

std::optional<std::string> Session::use(const std::string& name) {
    if (!machine(name)) return "no Mac named " + name;
    target_ = name;
    rescope();
    return std::nullopt;
}

std::optional<std::string> Session::on(const std::string& name, const std::function<void()>& body) {
    if (!machine(name)) return "no Mac named " + name;
    const std::string previous = target_;
    target_ = name;
    rescope();
    body();
    target_ = previous;
    rescope();
    return std::nullopt;
}

bool Session::isCorvaneRunning() const {
    Machine* m = targetMachine();
    return m && m->delegate != nullptr;
}

std::shared_ptr<MenuBarManager> Session::manager() const {
    auto d = delegate();
    return d ? d->menuBarManager() : nullptr;
}

std::shared_ptr<AppDelegate> Session::delegate() const {
    Machine* m = targetMachine();
    return m ? m->delegate : nullptr;
}

void Session::makeApplication(Machine& m) {
    m.driver.reset();
    m.app.reset();
    m.app = std::make_unique<ui::Application>(*m.host, &m.mac->loop());
    m.app->setApplicationName("Corvane");
    m.driver = std::make_unique<ui::Driver>(*m.app);
    // The process ends when its termination is confirmed: Corvane's objects go at that instant, as
    // they would with the process, and nothing of them runs, shows or writes afterwards.
    Machine* machine = &m;
    m.app->setTerminationHandler([machine] {
        auto ending = std::move(machine->delegate);
        machine->app->setDelegate(nullptr);
        ending.reset();
    });
}

std::optional<std::string> Session::startCorvane() {
    Machine* m = targetMachine();
    if (!m) return "no simulated Mac: say `mac` first";
    if (m->delegate) return "Corvane is already running";
    // A process that ended cannot run again: each start is a new application object.
    if (m->app->hasFinishedLaunching()) {
        scope_.reset();
        makeApplication(*m);
        rescope();
    }
    m->delegate = VarnholtApp::launch(*m->app);
    settle();
    return std::nullopt;
}

std::optional<std::string> Session::quitCorvane() {
    Machine* m = targetMachine();
    if (!m || !m->delegate) return "Corvane is not running";
    m->app->terminate();
    // The deferred termination runs on virtual time and never takes longer than its limit.
    for (int i = 0; i < 600 && !m->app->isTerminated(); ++i)
        advance(0.1);
    if (!m->app->isTerminated()) return "Corvane did not quit";
    m->delegate.reset();
    settle();
    return std::nullopt;
}

std::optional<std::string> Session::crashCorvane() {
    Machine* m = targetMachine();
    if (!m || !m->delegate) return "Corvane is not running";
    m->app->endProcess();
    m->delegate.reset();
    settle();
    return std::nullopt;
}

void Session::advance(double seconds) {
    if (world_) world_->runFor(rt::seconds(seconds));
}

void Session::settle() {
    if (world_) world_->runFor(rt::milliseconds(1));
}

} // namespace corvane_cli
