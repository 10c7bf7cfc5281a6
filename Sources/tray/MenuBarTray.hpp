#pragma once

// The tray itself: the drop-down panel and the controller that places, shows and tucks it.
#include "Platform/api/Geometry.hpp"
#include "Platform/runtime/WeakOwner.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/view/HostingView.hpp"
#include "Sources/app/EnergyValues.hpp"
#include "Sources/items/MenuBarItem.hpp"
#include "Sources/tray/MenuBarTrayEntry.hpp"
#include "Sources/tray/MenuBarTrayHoverState.hpp"
#include "Sources/tray/MenuBarTrayLayout.hpp"
#include "Sources/tray/MenuBarTrayPresentationState.hpp"
#include "Sources/tray/TrayGestures.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct MenuBarTrayView;

// The tray's window: a panel that shows every event to its handler before the usual dispatch.
class MenuBarTrayPanel : public ui::Panel {
  public:
    static std::shared_ptr<MenuBarTrayPanel> make(Rect contentRect, ui::StyleMask style);
    std::function<void(const ui::InputEvent&)> eventHandler;
    bool canBecomeKeyWindow() const override { return true; }
    void sendEvent(const ui::InputEvent& event) override;

  protected:
    MenuBarTrayPanel(Rect contentRect, ui::StyleMask style) : ui::Panel(contentRect, style) {}
};

// The drop-down panel of icons the notch keeps out of the menu bar: placed under the notch, shown
// with an entrance, tucked back into the notch on a chevron click or a two-finger swipe up.
class MenuBarTrayController : public ui::WindowDelegate {
  public:
    MenuBarTrayController(std::function<void(const MenuBarTrayEntry&)> onEntrySelected,
                          std::function<void()> onClose, std::function<void()> onDismissRequested);
    ~MenuBarTrayController() override;
    MenuBarTrayController(const MenuBarTrayController&) = delete;
    MenuBarTrayController& operator=(const MenuBarTrayController&) = delete;

    std::function<void()> onLayoutChange = [] {};
    std::function<void(const HungryApp&)> onQuitHungryApp = [](const HungryApp&) {};
    std::function<void()> onQuitHungryApps = [] {};

    void show(const std::vector<MenuBarTrayEntry>& entries, const std::vector<HungryApp>& hungryApps,
              const Rect& anchoredTo, bool showsDismissHint);
    void update(const std::vector<MenuBarTrayEntry>& entries, const std::vector<HungryApp>& hungryApps);
    void close();
    void tuck();
    std::optional<Rect> occupiedFrame() const;
    void hideDismissHint();
    void windowWillClose(ui::Window&) override;

    // Reading the state (tests, the manager, the `corvane` command).
    const std::shared_ptr<MenuBarTrayPanel>& panel() const { return panel_; }
    const std::shared_ptr<ui::view::HostingView>& hostingView() const { return hostingView_; }
    MenuBarTrayPresentationState& presentationState() { return *presentationState_; }
    const std::vector<MenuBarTrayEntry>& entries() const { return entries_; }
    const std::vector<HungryApp>& hungryApps() const { return hungryApps_; }
    bool isPanelVisible() const { return panel_->isVisible(); }
    bool isTucking() const { return isTucking_; }
    bool showsDismissHint() const { return showsDismissHint_; }
    Rect panelFrame() const { return panelFrame_; }
    Size panelSize() const { return panelSize_; }
    double tabMidX() const { return tabMidX_; }
    std::int64_t presentation() const { return presentation_; }
    std::int64_t tuckGeneration() const { return tuckGeneration_; }
    // The cell under the pointer (the view's hover state), if any.
    std::optional<std::string> hoveredEntryID() const;
    bool needsScrolling() const;

  private:
    // Every new list of cells comes in here.
    void takeEntries(const std::vector<MenuBarTrayEntry>& entries);
    void updateHostedView();
    void positionPanel();
    void followPointer(bool afresh = false);
    void handle(const ui::InputEvent& event);
    bool isInsideChevron(const ui::InputEvent& event) const;

    std::shared_ptr<MenuBarTrayPresentationState> presentationState_;
    std::shared_ptr<MenuBarTrayHoverState> hoverState_;
    std::shared_ptr<ui::view::HostingView> hostingView_;
    std::shared_ptr<ui::view::HostingController> hostingController_;
    std::shared_ptr<MenuBarTrayPanel> panel_;
    std::function<void(const MenuBarTrayEntry&)> selectionHandler_;
    std::function<void()> closeHandler_;
    std::function<void()> dismissHandler_;
    std::vector<MenuBarTrayEntry> entries_;
    std::vector<HungryApp> hungryApps_;
    Rect anchorScreenRect_;
    bool didNotifyClose_ = false;
    std::int64_t presentation_ = 0;
    Size panelSize_;
    double tabMidX_ = 0;
    bool showsDismissHint_ = false;
    Rect panelFrame_ = Rect::null();
    bool reopensFromNotch_ = false;
    std::int64_t tuckGeneration_ = 0;
    bool isTucking_ = false;
    TrayScrollGesture scrollGesture_;
    TrayChevronClick chevronClick_;
    // The root value the hosted view was last given.
    std::shared_ptr<const MenuBarTrayView> hostedView_;
    // Deferred work and the view's callbacks reach the controller only while it lives.
    rt::WeakAnchor<MenuBarTrayController> weak_{this};
};
