#pragma once

#include "Platform/runtime/Task.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/Mac.hpp"
#include "Platform/sim/UIHost.hpp"
#include "Platform/ui/Application.hpp"
#include "Sources/app/AppUpdates.hpp"
#include "Sources/features/CorvaneFeatures.hpp"
#include "Sources/hiding/MenuBarManager.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hidingtest {

// The bundle identifiers of the two applications of twoAppProfile().
inline constexpr const char* alpha = "com.example.alpha";
inline constexpr const char* beta = "com.example.beta";

// One plain 1920-wide screen on OS 26 with two applications: Alpha, stored left of Corvane's
// items (on the hidden side), and Beta, stored right of them (on the visible side).
inline sim::Profile twoAppProfile() {
    sim::Profile p;
    p.name = "hiding-test";
    p.screens = {sim::ScreenSpec{"Display", Rect(0, 0, 1920, 1080), false}};
    sim::ApplicationSpec alpha;
    alpha.bundleIdentifier = hidingtest::alpha;
    alpha.name = "Alpha";
    alpha.items = {
        sim::StatusItemSpec{.autosaveName = "alpha", .width = 24, .title = "Alpha", .preferredPosition = 50}};
    sim::ApplicationSpec beta;
    beta.bundleIdentifier = hidingtest::beta;
    beta.name = "Beta";
    beta.items = {
        sim::StatusItemSpec{.autosaveName = "beta", .width = 24, .title = "Beta", .preferredPosition = -5}};
    p.applications = {alpha, beta};
    return p;
}

// A simulated Mac with Corvane's UI toolkit hosted on it, and the manager once launched.
struct Corvane {
    explicit Corvane(const sim::Profile& profile)
        : mac(profile), macScope(mac), host(mac), app(host, &mac.loop()), appScope(app) {}
    explicit Corvane(const std::string& builtin)
        : mac(builtin), macScope(mac), host(mac), app(host, &mac.loop()), appScope(app) {}

    sim::Mac mac;
    sim::Mac::Scope macScope;
    sim::UIHost host;
    ui::Application app;
    ui::Application::Scope appScope;
    std::shared_ptr<MenuBarManager> manager;

    rt::UserDefaults& defaults() { return mac.defaults("com.brimloft.corvane"); }

    // A Mac where Corvane ran before: the initial configuration was presented, with this hidden set.
    void configure(const std::vector<std::string>& hidden, bool startCollapsed = false) {
        defaults().set("Varnholt.didPresentInitialConfiguration", true);
        defaults().set("Varnholt.hiddenItemIdentifiers", hidden);
        defaults().set("Varnholt.shouldStartCollapsed", startCollapsed);
    }

    void launch() {
        manager = MenuBarManager::create(std::make_shared<AppUpdates>(), CorvaneFeatures::makeDefault(), {});
    }

    void run(double seconds) { mac.runFor(rt::seconds(seconds)); }

    // Runs a task on the Mac's loop to its end (at most `limit` seconds of virtual time).
    template <class T> void runTask(rt::Task<T> task, double limit = 30) {
        auto handle = rt::spawn(mac.loop(), std::move(task));
        mac.loop().runUntil([&] { return handle.isDone(); }, rt::seconds(limit));
    }

    // Puts every control item Corvane has in the notch gap, as a menu bar that will not place it would.
    void forceControlsIntoNotch() {
        for (auto id : mac.itemsOf(mac.ownPid())) {
            auto* item = mac.statusItem(id);
            if (item && item->spec.autosaveName.starts_with("Varnholt.Main.v") && !item->forcedIntoNotch) {
                item->forcedIntoNotch = true;
                mac.setNeedsLayout();
            }
        }
    }
    // Runs while no control item Corvane makes can ever be placed.
    void runWithControlsInNotch(double seconds) {
        for (double t = 0; t < seconds; t += 0.05) {
            forceControlsIntoNotch();
            run(0.05);
        }
    }

    std::optional<sim::ItemID> item(const std::string& name) const { return mac.findItem(name); }
    sim::ItemPlacement placement(const std::string& name) const { return mac.itemPlacement(*item(name)); }

    const MenuBarItem* detected(const std::string& id) const {
        for (const auto& i : manager->detectedItems.get())
            if (i.id() == id) return &i;
        return nullptr;
    }
};

} // namespace hidingtest
