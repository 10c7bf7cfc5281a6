#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/runtime/TaskScope.hpp"
#include "Sources/app/HotKeyShortcut.hpp"
#include "Sources/pins/PinnedActionStore.hpp"
#include "Sources/pins/PinnedNotice.hpp"
#include "Sources/pins/PinnedRunFailure.hpp"
#include "Sources/recording/PinRecordingHUD.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The per-pin hot keys. The manager asks which pin holds a shortcut, and lends the engine the
// toggle shortcut so that a pin cannot take it.
class PinnedHotKeyController {
  public:
    std::optional<std::string> pinName(const HotKeyShortcut& shortcut) const;
    std::function<std::optional<HotKeyShortcut>()> toggleShortcut;
};

// The pins engine's single entry object, as the manager sees it.
class PinnedActionsController {
  public:
    PinnedActionsController();

    std::function<std::optional<Rect>()> noticeAnchor;
    std::function<bool()> isHidingItems;
    std::function<void()> willShowManager;
    std::function<void()> willStartRecording;
    std::function<void()> didEndRecording;

    // Made first, so that the pins are loaded when Corvane starts.
    std::unique_ptr<PinnedActionStore> store;
    PinnedHotKeyController hotKeys;
    PinRecordingHUD recordingHUD;

    void showManager(bool startPicking);

    // The Accessibility work of one run: finds the pin's menu, presses its path and closes what it
    // opened. Blocks its thread; touches no controller state (runs on the pins' serial queue).
    static PinnedPressResult perform(const PinnedAction& pin);
    static constexpr double menuOpenTimeout = 1.2, closeWait = 0.4;
    // Appends the pins section to the control item's right-click menu (none yet: no pins).
    template <class Menu> void appendMenuSection(Menu&) {}
};

