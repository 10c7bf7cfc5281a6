#pragma once

#include "Platform/runtime/ObservableObject.hpp"
#include "Platform/runtime/Published.hpp"
#include "Platform/runtime/Subscription.hpp"
#include "Platform/runtime/TaskScope.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/view/HostingView.hpp"
#include "Platform/ui/view/View.hpp"
#include "Sources/pins/PinnedActionsController.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The header row the pins pane and the item picker share: the pin symbol, a title with its
// subtitle, and trailing controls.
ui::view::View pinnedHeader(const std::string& title, const std::string& subtitle, ui::view::View trailing);

// The item picker: lists other applications' status items, reads the chosen item's menu, lets the
// user browse it and hands the chosen node on as a new pin. It stores nothing. Main actor; its
// tasks belong to it, so a read still under way when the picker goes is dropped with it (the
// engine still closes the menu it opened).
class PinnedItemPicker : public rt::ObservableObject {
  public:
    enum class Phase { loadingItems, items, readingMenu, browsing };

    PinnedItemPicker(PinnedActionsController& controller, AccessibilityPermission& permission,
                     std::function<void(const PinnedAction&)> onPin, std::function<void()> onCancel);
    ~PinnedItemPicker() override;

    Phase phase() const { return phase_; }
    const std::vector<PinnableStatusItem>& items() const { return items_; }
    const std::optional<std::string>& failure() const { return failure_; }
    // The item being read or browsed.
    const std::optional<PinnableStatusItem>& chosen() const { return chosen_; }
    const PinnedMenuNode* root() const { return root_.get(); }
    const std::vector<const PinnedMenuNode*>& trail() const { return trail_; }
    // The level on screen: the last node of the trail, or the root.
    std::vector<const PinnedMenuNode*> level() const;

    ui::view::View body();

    // The user's actions.
    void choose(const PinnableStatusItem& item);
    void openSubmenu(const PinnedMenuNode* node);
    void back();
    void readAgain();
    void pin(const PinnedMenuNode* node);
    void cancel();

  private:
    rt::Task<void> loadItems();
    // Gives rows that would read alike their place, so that the user can tell them apart.
    static void nameTwins(std::vector<PinnableStatusItem>& rows);
    rt::Task<void> read(PinnableStatusItem item);
    void changed();
    ui::view::View content();
    ui::view::View statusItemRow(const PinnableStatusItem& item);
    ui::view::View browser();
    ui::view::View menuRow(const PinnedMenuNode* node, std::size_t position);

    PinnedActionsController& controller_;
    AccessibilityPermission& permission_;
    std::function<void(const PinnedAction&)> onPin_;
    std::function<void()> onCancel_;
    Phase phase_ = Phase::loadingItems;
    std::vector<PinnableStatusItem> items_;
    std::optional<std::string> failure_;
    std::optional<PinnableStatusItem> chosen_;
    std::shared_ptr<const PinnedMenuNode> root_;
    std::vector<const PinnedMenuNode*> trail_;
    rt::Subscription trust_;
    rt::ReplaceableTask<> loading_;
    rt::ReplaceableTask<> reading_;
    rt::TaskScope tasks_; // last
};

// The sheet that saves a recorded pin: its name, an optional shortcut and one note. Nothing is
// stored before "Save Pin"; "Cancel" drops the recording. Main actor.
class RecordedPinSheet : public rt::ObservableObject {
  public:
    static constexpr const char* recordingHint = "Press a key with Control, Option or Command. Esc cancels.";

    RecordedPinSheet(PinnedActionsController& controller, PinnedAction pin,
                     std::function<void(const rt::Uuid&)> onSave);
    ~RecordedPinSheet() override;

    const PinnedAction& pin() const { return pin_; }
    std::string name;
    std::optional<HotKeyShortcut> hotKey;
    std::optional<std::string> hotKeyError;
    bool isRecordingShortcut = false;

    // The note under the fields: the pin that already has this item, else the disruptive warning.
    std::optional<std::string> note() const;
    bool canSave() const;
    ui::view::View body();

    void recordingStarted();
    void recordingEnded(const std::optional<HotKeyShortcut>& shortcut);
    void clearShortcut();
    void save();
    void cancel();

  private:
    void changed();

    PinnedActionsController& controller_;
    PinnedAction pin_;
    std::function<void(const rt::Uuid&)> onSave_;
};

// The pins pane: the content of the "Pinned" window. Lists the pins in menu order, renames,
// reorders, removes and runs them, gives each a shortcut, shows the item picker in place of the
// list and presents the recorded-pin sheet while the controller holds a recorded pin. Its view
// state lives as long as the window's content. Main actor.
class PinnedActionsView : public rt::ObservableObject,
                          public std::enable_shared_from_this<PinnedActionsView> {
  public:
    static constexpr const char* rowIdentifierPrefix = "pins.row.";

    explicit PinnedActionsView(PinnedActionsController& controller);
    ~PinnedActionsView() override;
    // Starts watching the controller (the picker requests and the recorded pin).
    void start();
    // A hosting view showing the pane, which it keeps alive.
    std::shared_ptr<ui::view::HostingView> makeHostingView();

    bool isPicking() const { return picker_ != nullptr; }
    const std::optional<rt::Uuid>& renamingID() const { return renamingID_; }
    const std::string& draftName() const { return draftName_; }
    const std::optional<rt::Uuid>& highlightedID() const { return highlightedID_; }
    const std::optional<rt::Uuid>& recordingID() const { return recordingID_; }
    PinnedItemPicker* picker() const { return picker_.get(); }
    RecordedPinSheet* sheet() const { return sheet_.get(); }
    const std::shared_ptr<ui::Window>& sheetWindow() const { return sheetWindow_; }

    ui::view::View body();

    // The user's actions.
    void setPicking(bool picking);
    void beginRename(const rt::Uuid& id);
    void setDraftName(std::string name);
    void commitRename();
    void cancelRename();
    void remove(const rt::Uuid& id);
    void shortcutRecordingStarted(const rt::Uuid& id);
    void shortcutRecordingEnded(const rt::Uuid& id, const std::optional<HotKeyShortcut>& shortcut);
    // A drag of rows: the dropped rows and the offset they go to, as a list reports it.
    void moveRows(const std::set<std::int64_t>& offsets, std::int64_t destination);
    // The picker's hand-over and the sheet's save.
    void pinned(const PinnedAction& pin);
    void saved(const rt::Uuid& id);

  private:
    void changed();
    void pickRequested(std::int64_t generation);
    void recordedPinChanged(const std::optional<PinnedAction>& pin);
    void presentSheet();
    void dismissSheet();
    ui::view::View pinList();
    ui::view::View emptyList();
    ui::view::View pinRow(const PinnedAction& pin, std::size_t index, std::size_t count);
    ui::view::View appIcon(const PinnedAction& pin);
    ui::view::View hotKeyField(const PinnedAction& pin);

    PinnedActionsController& controller_;
    std::unique_ptr<PinnedItemPicker> picker_;
    rt::Subscription pickerObservation_;
    std::optional<rt::Uuid> renamingID_;
    std::string draftName_;
    std::optional<rt::Uuid> highlightedID_;
    std::optional<rt::Uuid> recordingID_;
    // The last picker request the pane answered: a later showing of the kept window does not open
    // the picker again for a request it already handled.
    std::int64_t handledGeneration_ = 0;
    std::unique_ptr<RecordedPinSheet> sheet_;
    std::shared_ptr<ui::Window> sheetWindow_;
    std::vector<rt::Subscription> subscriptions_;
    std::weak_ptr<ui::view::HostingView> hosting_;
};
