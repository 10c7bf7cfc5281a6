#pragma once

// What the fixtures that run Corvane on a simulated Mac start from: the Mac, current for the
// fixture's life, with Corvane's UI toolkit hosted on it; and, for the manager-level suites, the
// manager launched on it. The suites add their own profiles and helpers on top.
#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/Mac.hpp"
#include "Platform/sim/UIHost.hpp"
#include "Platform/ui/Application.hpp"
#include "Sources/app/AccessibilityPermission.hpp"
#include "Sources/app/AppUpdates.hpp"
#include "Sources/features/CorvaneFeatures.hpp"
#include "Sources/hiding/MenuBarManager.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// A simulated Mac, current while the object lives, with the toolkit hosted on it.
struct HostedMac {
    explicit HostedMac(const sim::Profile& profile)
        : mac(profile), macScope(mac), host(mac), app(host, &mac.loop()), appScope(app) {}
    explicit HostedMac(const std::string& builtin)
        : mac(builtin), macScope(mac), host(mac), app(host, &mac.loop()), appScope(app) {}
    HostedMac(const HostedMac&) = delete;
    HostedMac& operator=(const HostedMac&) = delete;

    sim::Mac mac;
    sim::Mac::Scope macScope;
    sim::UIHost host;
    ui::Application app;
    ui::Application::Scope appScope;

    void run(double seconds) { mac.runFor(rt::seconds(seconds)); }
};

// A hosted Mac and Corvane's manager, made directly (without the application delegate).
struct ManagerHarness : HostedMac {
    using HostedMac::HostedMac;

    std::shared_ptr<MenuBarManager> manager;

    rt::UserDefaults& defaults() { return mac.defaults("com.brimloft.corvane"); }

    // A Mac where Corvane ran before: the initial configuration was presented, with this hidden set.
    void configure(const std::vector<std::string>& hidden, bool startCollapsed = false) {
        defaults().set("Varnholt.didPresentInitialConfiguration", true);
        defaults().set("Varnholt.hiddenItemIdentifiers", hidden);
        defaults().set("Varnholt.shouldStartCollapsed", startCollapsed);
    }

    void launch(std::shared_ptr<AppUpdates> updates = std::make_shared<AppUpdates>(),
                CorvaneFeatures features = CorvaneFeatures::makeDefault(),
                MenuBarManager::ShowSettings showSettings = {}) {
        manager = MenuBarManager::create(std::move(updates), std::move(features), std::move(showSettings));
    }
};

} // namespace test_support
