#pragma once

#include "Platform/sim/Mac.hpp"
#include "Platform/sim/UIHost.hpp"
#include "Platform/sim/World.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Driver.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

class AppDelegate;
class MenuBarManager;

namespace corvane_cli {

struct SessionOptions {
    std::string profile = "default"; // a built-in name or a JSON file
    std::filesystem::path home;      // keeps preferences between runs when set
    std::optional<int> osMajor;
    std::optional<std::uint64_t> seed;
    // `demo --pictures DIR`: a PNG of the screen per step, written there beside the text.
    std::filesystem::path pictures;
};

// A built-in profile by name, else the JSON file of that path; an error names the profile and what
// is wrong with it.
std::variant<sim::Profile, std::string> profileNamed(const std::string& nameOrFile);

// Simulated Macs on one time line (a sim::World), each named, the first "main", each with the
// toolkit hosted on it and Corvane as one of its processes once started. Commands act on the
// target Mac: "main", or the one `use` or `on` names. Everything the command language does goes
// through here.
class Session {
  public:
    static constexpr const char* mainMacName = "main";

    explicit Session(SessionOptions options);
    ~Session();

    // A fresh Mac from a profile in place of the target one (its Corvane included), on the same
    // time line; the first makes the World and its "main" Mac. Errors name the profile and what
    // is wrong.
    std::optional<std::string> startMac(const std::string& profile);
    // Another Mac on the same time line (making "main" first when there is none yet).
    std::optional<std::string> addMac(const std::string& name, const std::string& profile);
    // Later commands go to that Mac.
    std::optional<std::string> use(const std::string& name);
    // Runs `body` with that Mac as the target, then goes back to the one before.
    std::optional<std::string> on(const std::string& name, const std::function<void()>& body);
    const std::string& target() const { return target_; }
    std::vector<std::string> macNames() const;
    bool hasMac() const;

    // The target Mac and what runs on it (there must be one: see hasMac()).
    sim::Mac& mac();
    ui::Application& app();
    ui::Driver& driver();
    sim::World& world() { return *world_; }

    bool isCorvaneRunning() const;
    std::optional<std::string> startCorvane();
    // Quits as a person would (the deferred termination runs on virtual time).
    std::optional<std::string> quitCorvane();
    // Ends Corvane's process at once, as a crash does: none of its quitting work runs.
    std::optional<std::string> crashCorvane();
    std::shared_ptr<MenuBarManager> manager() const;
    std::shared_ptr<AppDelegate> delegate() const;

    // Runs every Mac for a span of virtual time.
    void advance(double seconds);
    // Lets due work run without moving the clock much (a few ms for next-turn deliveries).
    void settle();

    const SessionOptions& options() const { return options_; }

  private:
    struct Machine;
    Machine* machine(const std::string& name) const;
    Machine* targetMachine() const { return machine(target_); }
    std::optional<std::string> makeMac(const std::string& name, const std::string& profile);
    void teardown(Machine& machine);
    void makeApplication(Machine& machine);
    // Makes the target Mac (and the application on it) the current one.
    void rescope();

    SessionOptions options_;
    std::unique_ptr<sim::World> world_;
    std::vector<std::unique_ptr<Machine>> machines_;
    std::string target_ = mainMacName;
    std::unique_ptr<sim::Mac::Scope> scope_;
};

} // namespace corvane_cli
