#pragma once

#include "Platform/runtime/ObservableObject.hpp"
#include "Platform/runtime/Published.hpp"
#include "Platform/runtime/Signal.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Sources/pins/PinnedAction.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The user's pins in menu order, written whole to the user defaults after every change. Main
// actor only; run work elsewhere receives copies of pins, never the store.
class PinnedActionStore : public rt::ObservableObject {
  public:
    static constexpr const char* defaultsKey = "Corvane.pinnedActions";
    static constexpr const char* unreadableKey = "Corvane.pinnedActions.unreadable";
    static constexpr std::int64_t documentVersion = 1;

    explicit PinnedActionStore(rt::UserDefaults& defaults);

    rt::Published<std::vector<PinnedAction>> pins{this};
    rt::UserDefaults& defaults;
    // The user saved, pinned, renamed or gave a shortcut to this pin here, also where that left the
    // stored pin as it was (a pin of the same target saved again): it is theirs from now on.
    rt::Signal<rt::Uuid> madeHere;

    // True when the stored document could not be read at creation (a newer build's version, a
    // damaged value) and was set aside: the empty list then says nothing about which pins the
    // user removed, so sync must not take it as deletions.
    bool startedFromUnreadableDocument() const { return startedFromUnreadableDocument_; }

    std::optional<PinnedAction> pin(const rt::Uuid& id) const;
    // The stored pin with the same target if there is one (nothing changes), else `pin` appended
    // (with a fresh id when a stored pin already has its id).
    PinnedAction add(const PinnedAction& pin);
    void rename(const rt::Uuid& id, const std::string& name);
    void remove(const rt::Uuid& id);
    void move(const std::set<std::int64_t>& offsets, std::int64_t destination);
    void move(const rt::Uuid& id, std::int64_t by);
    using IconSource = std::function<std::optional<std::vector<std::uint8_t>>(const std::string& bundle)>;
    // One update for all the pins that lack an icon.
    void fillMissingIcons(const IconSource& icon);
    void clearFailures(const std::string& message);
    void recordRun(const rt::Uuid& id, const std::optional<std::string>& failure);
    // The user agreed to run the pin as `asked` held it when the question showed; with `titles`,
    // to run the item its path now finds under those titles (one per step), and the path takes
    // them. The stored pin counts as confirmed only while it still leads where the question said:
    // to the item of `asked`, or already under the titles shown. A pin repointed meanwhile (from
    // another Mac, say) or gone keeps what it has, and the answer is false: its next run asks about
    // what it holds then. The one way a pin becomes confirmed.
    bool confirm(const PinnedAction& asked,
                 const std::optional<std::vector<std::string>>& titles = std::nullopt);
    void setHotKey(const rt::Uuid& id, const std::optional<HotKeyShortcut>& shortcut);
    // Adopts a whole list in its order (the one layout sync settled on, made from these pins so
    // that each keeps its local fields); with an icon source, pins still without an icon get one
    // in the same update. The same pins in the same order change nothing. A pin repeating an
    // earlier pin's id takes a fresh one.
    void replaceAll(std::vector<PinnedAction> list, const IconSource& icon = nullptr);

    struct Loaded {
        std::vector<PinnedAction> pins;
        bool setAside = false;
        bool renumbered = false; // a repeated id was replaced: the list differs from the stored one
    };
    // Reads the stored document; one that does not decode or is newer than this build is copied
    // byte for byte under `unreadableKey` and gives an empty list. A pin that repeats an earlier
    // pin's id gets a fresh one.
    static Loaded load(rt::UserDefaults& defaults);
    // The stored bytes of a list.
    static std::vector<std::uint8_t> encode(const std::vector<PinnedAction>& pins);

  private:
    // A pin id names one pin: each pin that repeats the id of an earlier one gets a fresh id and
    // keeps everything else, so that the first keeps the id other Macs' entries name. The fresh id
    // is the same on every Mac that fixes the same list. Answers whether any id changed.
    static bool giveRepeatsFreshIDs(std::vector<PinnedAction>& list);
    void update(const rt::Uuid& id, const std::function<void(PinnedAction&)>& change);
    // Draws an icon for each pin without one; answers whether any was drawn. Each application
    // is asked once.
    static bool fillIcons(std::vector<PinnedAction>& list, const IconSource& icon);
    void publishAndSave(std::vector<PinnedAction> list);
    void save();

    bool startedFromUnreadableDocument_ = false;
};
