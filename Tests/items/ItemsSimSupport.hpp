#pragma once

// A small simulated Mac for the discovery and actuation tests: a profile built from a list of
// applications, Corvane's control item and spacer placed by position, and the values the blocking
// operations take (screens, move geometry, snapshots).

#include "Platform/api/Screens.hpp"
#include "Platform/runtime/Cancellation.hpp"
#include "Platform/runtime/Detached.hpp"
#include "Platform/sim/Mac.hpp"
#include "Platform/sim/SimEvents.hpp"
#include "Sources/items/AccessibilityMenuBarScanner.hpp"
#include "Sources/items/MenuBarItemMover.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace items_test {

inline sim::StatusItemSpec item(const std::string& name, double position, double width = 30,
                                sim::ClickReaction reaction = sim::ClickReaction::opensOnPress) {
    sim::StatusItemSpec s;
    s.autosaveName = name + "Item";
    s.width = width;
    s.identifier = "com.example." + name + ".status";
    s.description = name;
    s.preferredPosition = position;
    s.reaction = reaction;
    s.menu = {{.title = "Open " + name}, {.title = "Quit " + name}};
    return s;
}

inline sim::ApplicationSpec app(const std::string& name, std::vector<sim::StatusItemSpec> items) {
    sim::ApplicationSpec a;
    a.bundleIdentifier = "com.example." + name;
    a.name = name;
    a.items = std::move(items);
    return a;
}

inline sim::ApplicationSpec app(const std::string& name, double position, double width = 30,
                                sim::ClickReaction reaction = sim::ClickReaction::opensOnPress) {
    return app(name, {item(name, position, width, reaction)});
}

inline sim::Profile profile(std::vector<sim::ApplicationSpec> applications, bool notched = false) {
    sim::Profile p;
    p.name = notched ? "items-notch" : "items-plain";
    p.spotlightItem = false;
    sim::ScreenSpec screen;
    screen.frame = notched ? Rect(0, 0, 1512, 982) : Rect(0, 0, 1920, 1080);
    screen.notched = notched;
    p.screens = {screen};
    p.applications = std::move(applications);
    return p;
}

class SimTest : public ::testing::Test {
  protected:
    void start(const sim::Profile& p) {
        scope.reset();
        mac = std::make_unique<sim::Mac>(p);
        scope = std::make_unique<sim::Mac::Scope>(*mac);
        mac->runUntilIdle();
    }
    void TearDown() override {
        scope.reset();
        mac.reset();
    }

    // Corvane's control item and, when `spacerWidth` is given, the spacer just left of it.
    void addControl(double position, std::optional<double> spacerWidth = std::nullopt) {
        control = mac->addOwnStatusItem("Varnholt.Main.v1", -2);
        mac->setPreferredPosition(control, position);
        if (spacerWidth) {
            spacer = mac->addOwnStatusItem("Varnholt.Spacer.v1", *spacerWidth);
            mac->setOwnStatusItemAccessibility(spacer, std::nullopt, std::nullopt, false);
            mac->setPreferredPosition(spacer, position + 0.5);
        }
        mac->runUntilIdle();
    }

    std::vector<MenuBarScreenGeometry> screens() const {
        std::vector<MenuBarScreenGeometry> out;
        for (const auto& s : mac->screens())
            out.push_back({s.frame, s.auxiliaryTopLeftArea, s.auxiliaryTopRightArea});
        return out;
    }

    MenuBarMoveGeometry geometry() const {
        MenuBarMoveGeometry g;
        g.controlFrame = *mac->itemFrame(control);
        g.glyphWidth = mac->menuBarThickness();
        g.screens = screens();
        if (spacer) g.spacerFrame = mac->itemFrame(spacer);
        // The nearest item right of the control: the visible side's first item.
        const Rect glyph = *mac->itemAccessibilityFrame(control);
        std::optional<Rect> nearest;
        for (sim::ItemID id : mac->menuBarOrder()) {
            const sim::StatusItem* item = mac->statusItem(id);
            if (item->isOwn) continue;
            Rect f = *mac->itemAccessibilityFrame(id);
            if (f.minX() >= glyph.maxX() - 1 && (!nearest || f.minX() < nearest->minX())) nearest = f;
        }
        g.visibleNeighborAccessibilityFrame = nearest;
        return g;
    }

    sim::ItemID itemNamed(const std::string& name) const {
        auto id = mac->findItem(name);
        EXPECT_TRUE(id.has_value()) << name;
        return id.value_or(0);
    }
    Rect axFrame(sim::ItemID id) const { return mac->itemAccessibilityFrame(id).value_or(Rect::null()); }

    RunningApplicationSnapshot runningApp(const std::string& bundleIdentifier) const {
        const sim::Pid pid = mac->pidOf(bundleIdentifier);
        const sim::Process* p = mac->process(pid);
        return {bundleIdentifier, pid, p ? p->spec.name : bundleIdentifier};
    }

    // The application's snapshot of the item as a scan with the current divide would make it.
    MenuBarItemSnapshot snapshotOf(const std::string& name) const {
        const sim::ItemID id = itemNamed(name);
        const sim::Process* owner = mac->process(mac->statusItem(id)->owner);
        const double boundary = control ? geometry().boundaryX() : 0;
        for (auto& s : AccessibilityMenuBarScanner::scan(runningApp(owner->spec.bundleIdentifier), boundary))
            if (s.frame == axFrame(id)) return s;
        ADD_FAILURE() << "no snapshot of " << name;
        return {};
    }

    // Names of the laid-out items, left to right.
    std::vector<std::string> order() const {
        std::vector<std::string> names;
        for (sim::ItemID id : mac->menuBarOrder())
            names.push_back(mac->itemName(id));
        return names;
    }

    std::vector<sim::EventLogEntry> mouseEvents() const {
        std::vector<sim::EventLogEntry> out;
        for (const auto& e : sim::eventLog(*mac))
            if (e.kind == sim::EventLogEntry::Kind::event && cg::isMouseEvent(e.type())) out.push_back(e);
        return out;
    }
    std::string log() const { return sim::eventLogText(*mac); }

    std::unique_ptr<sim::Mac> mac;
    std::unique_ptr<sim::Mac::Scope> scope;
    sim::ItemID control = 0;
    sim::ItemID spacer = 0;
};

// Runs blocking work as the application does, detached on the Mac's loop, until it returns.
template <class F> auto blocking(sim::Mac& mac, F work) {
    return rt::runBlocking(mac.loop(), std::move(work));
}

// Runs blocking work as a task that is cancelled `after` the start, on the Mac's virtual clock.
template <class F> auto cancelledAfter(sim::Mac& mac, rt::Duration after, F work) {
    rt::CancellationToken token;
    rt::ContextScope context(rt::TaskContext{token, &mac.loop()});
    mac.loop().postAfter(after, [token] { token.cancel(); });
    return blocking(mac, std::move(work));
}

} // namespace items_test
