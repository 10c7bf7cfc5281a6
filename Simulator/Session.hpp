#pragma once

#include "Platform/sim/Mac.hpp"
#include "Platform/sim/UIHost.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Driver.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class AppDelegate;
class MenuBarManager;

namespace corvane_cli {

struct SessionOptions {
    std::string profile = "default"; // a built-in name or a JSON file
    std::filesystem::path home;      // keeps preferences between runs when set
    std::optional<int> osMajor;
    std::optional<std::uint64_t> seed;
};

// Corvane as one process of a simulated Mac: the Mac, the toolkit hosted on it, and Corvane's own
// objects once started. Everything the command language does goes through here.
class Session {
  public:
    explicit Session(SessionOptions options);
    ~Session();

    // A fresh Mac from a profile (replacing the current one, Corvane included). Errors name the
    // profile and what is wrong.
    std::optional<std::string> startMac(const std::string& profile);
    sim::Mac& mac() { return *mac_; }
    ui::Application& app() { return *app_; }
    ui::Driver& driver() { return *driver_; }

    bool isCorvaneRunning() const;
    std::optional<std::string> startCorvane();
    // Quits as a person would (the deferred termination runs on virtual time).
    std::optional<std::string> quitCorvane();
    std::shared_ptr<MenuBarManager> manager() const;
    std::shared_ptr<AppDelegate> delegate() const;

    // Runs the Mac for a span of virtual time.
    void advance(double seconds);
    // Lets due work run without moving the clock much (a few ms for next-turn deliveries).
    void settle();

    const SessionOptions& options() const { return options_; }

  private:
    void teardown();
    void makeApplication();

    SessionOptions options_;
    std::unique_ptr<sim::Mac> mac_;
    std::unique_ptr<sim::Mac::Scope> macScope_;
    std::unique_ptr<sim::UIHost> host_;
    std::unique_ptr<ui::Application> app_;
    std::unique_ptr<ui::Application::Scope> appScope_;
    std::unique_ptr<ui::Driver> driver_;
    struct Corvane;
    std::unique_ptr<Corvane> corvane_;
};

}  // namespace corvane_cli
