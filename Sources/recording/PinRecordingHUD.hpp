#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/runtime/Subscription.hpp"
#include "Platform/runtime/WeakOwner.hpp"
#include "Platform/ui/Window.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class PinRecorder;

namespace PinRecordingCopy {
inline constexpr const char* title = "Recording a Pin";
inline constexpr const char* instructions =
    "Click any menu bar item and select the menu action you want to pin (Press Esc to cancel).";
inline constexpr const char* footnote = "The item you choose also runs, as a normal click would. Recording "
                                        "stops after 30 seconds without a click.";
} // namespace PinRecordingCopy

// Where the recording panel goes: centred near the top of the visible frame, kept 8 pt inside it,
// and under the tray when their columns overlap. Panel coordinates (origin bottom-left, y up).
namespace PinRecordingHUDLayout {
Point origin(Size size, const Rect& visibleFrame, const std::optional<Rect>& trayOccupiedFrame);
} // namespace PinRecordingHUDLayout

// The floating panel shown while a pin is recorded: what to do, why the last click was refused,
// and Cancel. Made at the first show and kept; main actor only.
class PinRecordingHUD {
  public:
    static constexpr double width = 400, initialHeight = 96;

    explicit PinRecordingHUD(std::function<Rect()> visibleFrame = nullptr,
                             std::function<std::optional<Rect>()> trayOccupiedFrame = nullptr);
    ~PinRecordingHUD();

    std::function<Rect()> visibleFrame;
    std::function<std::optional<Rect>()> trayOccupiedFrame;

    void show(PinRecorder& recorder);
    void hide();
    void reposition();

    const std::shared_ptr<ui::Window>& panel() const { return panel_; }
    bool isVisible() const { return panel_ && panel_->isVisible(); }

    // The visible frame of the screen under the pointer, else the main screen's, else the
    // first's, else a 1440 × 900 stand-in.
    static Rect pointerScreenVisibleFrame();

  private:
    void render(const std::optional<std::string>& notice, const rt::WeakOwner<PinRecorder>& recorder);

    std::shared_ptr<ui::Window> panel_;
    std::optional<rt::Subscription> stateObservation_;
    rt::WeakAnchor<PinRecordingHUD> weak_{this};
};
