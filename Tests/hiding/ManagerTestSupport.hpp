#pragma once

#include "Platform/runtime/Task.hpp"
#include "Platform/sim/Mac.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Tests/support/ManagerHarness.hpp"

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

// The shared manager harness, with the hiding suites' helpers.
struct Corvane : test_support::ManagerHarness {
    using ManagerHarness::ManagerHarness;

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
