/*
 * Provides the simulated desk that the control tests share: a Mac profile with known menu bar
 * items, and a fixture that launches the manager on it. Construction stores the defaults, launches
 * and lets three simulated seconds pass, so a test starts from a settled bar. The click helpers
 * run only until the Mac is idle. A test that expects delayed work, such as a collapse or an
 * opening popover, must run the clock further itself.
 */
#pragma once

#include "Platform/api/Preferences.hpp"
#include "Platform/sim/Mac.hpp"
#include "Platform/sim/Profile.hpp"
#include "Platform/sim/UIHost.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Driver.hpp"
#include "Platform/ui/Popover.hpp"
#include "Platform/ui/StatusBar.hpp"
#include "Sources/app/AppUpdates.hpp"
#include "Sources/features/CorvaneFeatures.hpp"
#include "Sources/hiding/ControlShell.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Tests/support/ManagerHarness.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace control_test {

// A plain 1920×1080 Mac with two third-party applications: Quillnote (one item) and Ledger (two).
inline sim::Profile deskProfile() {
    sim::Profile profile = *sim::builtinProfile("plain");
    sim::ApplicationSpec quill;
    quill.bundleIdentifier = "com.quillnote.mac";
    quill.name = "Quillnote";
    sim::StatusItemSpec quillItem;
    quillItem.autosaveName = "quill";
    // This becomes part of the item's id, which tests spell out as
    // "com.quillnote.mac::identifier:com.quillnote.mac.status".
    quillItem.identifier = "com.quillnote.mac.status";
    quillItem.description = "Quillnote";
    quill.items.push_back(quillItem);
    sim::ApplicationSpec ledger;
    ledger.bundleIdentifier = "com.example.ledger";
    ledger.name = "Ledger";
    for (const char* name : {"Balance", "Sync"}) {
        sim::StatusItemSpec item;
        item.autosaveName = name;
        item.identifier = std::string("com.example.ledger.") + name;
        item.description = name;
        ledger.items.push_back(item);
    }
    profile.applications = {quill, ledger};
    return profile;
}

// A simulated Mac running Corvane's manager, past its start (not a fresh install: the first-run
// default stays out of the way unless a test asks for it).
struct Desk : test_support::ManagerHarness {
    // The application belongs to the base class, which is built before this member.
    ui::Driver driver{app};
    std::shared_ptr<AppUpdates> updates = std::make_shared<AppUpdates>();
    CorvaneFeatures features;
    std::vector<std::optional<SettingsPane>> settingsRequests;

    explicit Desk(sim::Profile profile = deskProfile(), bool freshInstall = false) : ManagerHarness(profile) {
        // Stored before the launch, so the manager finds them as it starts. The hidden set is
        // saved as an empty list, which is not the same as a missing key.
        if (!freshInstall) {
            auto& defaults = ns::standardUserDefaults();
            defaults.set("Varnholt.didPresentInitialConfiguration", true);
            defaults.set("Varnholt.hiddenItemIdentifiers", rt::PlistValue(std::vector<std::string>{}));
        }
        features = CorvaneFeatures::makeDefault();
        launch(updates, features,
               [this](std::optional<SettingsPane> pane) { settingsRequests.push_back(pane); });
        mac.runFor(rt::seconds(3));
    }
    ~Desk() {
        // The settings callback points at this desk, and members declared here are destroyed
        // before the base that holds the manager. Releasing it first keeps them alive for as long
        // as it runs. A test may already have released it, and then this does nothing.
        manager.reset();
        mac.runUntilIdle();
    }

    ui::StatusBarButton& controlButton() { return *manager->controlItem()->button(); }
    ui::Popover* popover() { return manager->configurationPopover().get(); }
    bool isPopoverShown() { return popover() && popover()->isShown(); }
    // Null until a popover with a content controller exists. The cast relies on that controller's
    // view being a HostingView.
    ui::view::HostingView* hosting() {
        auto* p = popover();
        if (!p || !p->contentViewController()) return nullptr;
        return static_cast<ui::view::HostingView*>(p->contentViewController()->view().get());
    }
    // Clicks the control item as a person would (press and release over it).
    void clickControl(ui::MouseButton button = ui::MouseButton::left) {
        driver.clickStatusItem(*manager->controlItem(), button);
        mac.runUntilIdle();
    }
    // Presses the control item, keeps the button down for `hold` seconds and releases it there.
    void holdControl(double hold, ui::MouseButton button = ui::MouseButton::left) {
        const auto frame = manager->controlItem()->frameOnScreen();
        // A failure here returns from this helper only, and the calling test carries on.
        ASSERT_TRUE(frame);
        // Press and release use this one point, even if the item moves during the hold.
        const Point at{frame->midX(), frame->midY()};
        driver.mouseDown(at, button);
        mac.runFor(rt::seconds(hold));
        driver.mouseUp(at, button);
        mac.runUntilIdle();
    }
    void openConfiguration() {
        manager->showConfiguration();
        mac.runFor(rt::seconds(2));
    }
    // Points into the manager's own list, so use it before the list changes. Null when no item has
    // the id.
    const MenuBarItem* item(const std::string& id) {
        for (const auto& item : manager->detectedItems.get())
            if (item.snapshot.id == id) return &item;
        return nullptr;
    }
    std::vector<std::string> ids(const std::vector<MenuBarItem>& items) {
        std::vector<std::string> result;
        for (const auto& item : items)
            result.push_back(item.snapshot.id);
        return result;
    }
};

} // namespace control_test
