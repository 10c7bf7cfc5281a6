#pragma once

#include "Platform/api/Events.hpp"
#include "Platform/api/Observation.hpp"
#include "Platform/sim/Mac.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Host.hpp"

#include <map>
#include <memory>

namespace sim {

// Hosts Corvane's UI toolkit on a simulated Mac: its status items take part in the Mac's menu bar,
// its windows are the window server's, and the input the Mac routes to Corvane (or shows to global
// monitors) reaches the application object. One per Mac; make the ui::Application with it.
class UIHost final : public ui::Host {
  public:
    explicit UIHost(Mac& mac);
    ~UIHost() override;
    UIHost(const UIHost&) = delete;
    UIHost& operator=(const UIHost&) = delete;

    Mac& mac() { return mac_; }

    ui::StatusItemID addStatusItem(const ui::StatusItemSpec& spec) override;
    void updateStatusItem(ui::StatusItemID id, const ui::StatusItemSpec& spec) override;
    void removeStatusItem(ui::StatusItemID id) override;
    std::optional<Rect> statusItemFrame(ui::StatusItemID id) const override;
    ui::WindowNumber statusItemWindowNumber(ui::StatusItemID id) const override;
    bool statusItemHasWindow(ui::StatusItemID id) const override;

    ui::WindowNumber createWindow(const ui::WindowSpec& spec) override;
    void updateWindow(ui::WindowNumber number, const ui::WindowSpec& spec) override;
    void orderWindowFront(ui::WindowNumber number) override;
    void removeWindow(ui::WindowNumber number) override;

    Rect mainScreenFrame() const override;
    Rect mainScreenVisibleFrame() const override;
    double statusBarThickness() const override;

    void beep() override;
    void activateApplication() override;
    Point mouseLocation() const override;
    void postUserEvent(const ui::InputEvent& event) override;
    void applicationWillTerminate() override;
    ui::Appearance systemAppearance() const override;
    bool allowsGlobalMonitors() const override;

    int beeps() const { return beeps_; }
    // The Mac laid its menu bar out again (items or screens moved): the application follows.
    void menuBarDidLayOut();
    // The displays changed and the window server kept its windows on them: each of Corvane's
    // windows takes the frame the window server gives it.
    void screensDidChange();

  private:
    void deliver(const cg::Event& event, bool toThisApplication, WindowNumber window, ItemID item);

    Mac& mac_;
    std::map<ui::StatusItemID, ui::StatusItemSpec> items_;
    std::map<ui::WindowNumber, ui::WindowSpec> windows_;
    ns::Observation globalMonitor_;
    ns::Observation appearanceObservation_;
    int beeps_ = 0;
    bool wasActive_ = false;
};

// Conversions between the window server's events (top-left coordinates) and the toolkit's
// (AppKit coordinates).
ui::InputEvent toInputEvent(const Mac& mac, const cg::Event& event);
cg::Event toCGEvent(const Mac& mac, const ui::InputEvent& event);

} // namespace sim
