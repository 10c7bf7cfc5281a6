#pragma once

#include "Platform/runtime/Clock.hpp"
#include "Platform/runtime/Uuid.hpp"
#include "Sources/app/HotKeyShortcut.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Which status item of an application a pin targets.
struct PinnedStatusItemReference {
    std::optional<std::string> identifier;
    std::optional<std::string> label;
    std::int64_t index = 0;
    // Kept for an item that neither its identifier nor its label told apart from the application's
    // other items: the identifier and label it shares with its twins (each as read, or absent), its
    // place among them and how many there were, in live order. The index alone would follow any
    // item the application adds or removes; the place holds only while the twins are the same.
    struct Twins {
        std::optional<std::string> identifier;
        std::optional<std::string> label;
        std::int64_t position = 0;
        std::int64_t count = 0;
        friend bool operator==(const Twins&, const Twins&) = default;
    };
    std::optional<Twins> twins;
    friend bool operator==(const PinnedStatusItemReference&, const PinnedStatusItemReference&) = default;

    // One live status item of the application, in live order.
    struct Candidate {
        std::optional<std::string> identifier;
        std::optional<std::string> label;
        friend bool operator==(const Candidate&, const Candidate&) = default;
    };
    // The position of the item this reference means: a unique identifier, then a unique label;
    // for a twin, its place among exactly as many twins as were recorded; otherwise the only
    // candidate where nothing recorded contradicts it, then the stored index when nothing else was
    // recorded. Several equally good matches never pick one.
    std::optional<std::size_t> select(const std::vector<Candidate>& candidates) const;
    // Whether the candidate cannot be the referenced item: both carry a lasting identifier (not
    // AppKit's generated "_NS:" form) and they differ, or both a label and those differ once
    // normalized while the item was recorded past the application's first place (so it had
    // another item then). A first place's label alone proves nothing: a one-item application's
    // title (a meter, a clock) changes as it runs. What either side lacks says nothing.
    bool contradictedBy(const Candidate& candidate) const;
    // When `select` finds nothing: whether items that look like the referenced one are there, only
    // not told apart any more (more or fewer twins, an identifier now shared), rather than gone.
    bool isUndecidedAmong(const std::vector<Candidate>& candidates) const;
    // The reference to keep for the candidate at `position`: its identifier and label as read,
    // unless they could never select it again (shared with another item, or a label that compares
    // as nothing); then only those that tell it apart are kept, and with neither its index decides.
    static PinnedStatusItemReference selecting(const std::vector<Candidate>& candidates,
                                               std::size_t position);
    // The reference a new pin keeps for the candidate at `position`: `selecting`, and where that
    // leaves only the index, the item's place among its twins.
    static PinnedStatusItemReference recording(const std::vector<Candidate>& candidates,
                                               std::size_t position);
};

// One step of a pin's menu path.
struct PinnedMenuStep {
    std::string title;
    std::optional<std::string> identifier;
    friend bool operator==(const PinnedMenuStep&, const PinnedMenuStep&) = default;
};

// Where a pin's menu lives.
enum class PinnedMenuOrigin { statusItem, appMenuBar };

// One pin. `hasConfirmedFirstRun`, `lastFailure` and `iconPNG` belong to this Mac and never
// leave it.
struct PinnedAction {
    rt::Uuid id;
    std::string name;
    std::string bundleIdentifier;
    std::string applicationName;
    PinnedStatusItemReference statusItem;
    std::vector<PinnedMenuStep> path;
    bool hasConfirmedFirstRun = false;
    std::optional<std::string> lastFailure;
    std::optional<std::vector<std::uint8_t>> iconPNG;
    std::optional<HotKeyShortcut> hotKey;
    std::optional<PinnedMenuOrigin> menuOrigin; // absent counts as the status-item origin
    // When the user last gave this pin its shortcut (or took it away), on whichever Mac, as
    // `shortcutTime` keeps dates. Of two pins given one combination while their Macs were apart,
    // the later choice keeps it: a rename or a move later says nothing about the shortcut. Absent
    // for a pin a build that kept no such time stored or sent.
    std::optional<rt::WallTime> hotKeySetAt;
    friend bool operator==(const PinnedAction&, const PinnedAction&) = default;

    // A date as a pin keeps it: cut to the millisecond it is written with, within the dates that
    // read back, so that a pin reads the same after it was stored or travelled.
    static rt::WallTime shortcutTime(rt::WallTime date);

    PinnedMenuOrigin origin() const { return menuOrigin.value_or(PinnedMenuOrigin::statusItem); }
    // The path's titles joined with " > ".
    std::string pathDescription() const;
    // Whether both pins press the same menu item: same application, origin and status-item
    // reference, and path titles equal once normalized. Names, shortcuts, step identifiers and
    // the local fields play no part.
    bool hasSameTarget(const PinnedAction& other) const;
    // Whether both pins lead to the item exactly as stored: same application, origin, status-item
    // reference and path, step for step (titles as written, identifiers included). A confirmation
    // to run was given for one such item; a pin that leads anywhere else asks again.
    bool hasIdenticalTarget(const PinnedAction& other) const;
    // The pin as the user's other Macs have it: the fields each Mac keeps for itself (whether the
    // first run was confirmed, the last failure, the icon) cleared, and the status-item origin
    // absent. Two pins that differ only in what stays on this Mac compare equal here.
    PinnedAction sharedFields() const;
};

// JSON forms: {"identifier"?, "label"?, "index"}, {"title", "identifier"?} and the texts
// "statusItem" / "appMenuBar". Absent optionals are left out. Reading throws
// nlohmann::json::exception on a missing member, a wrong type, an index that is no 64-bit integer
// or an origin outside its two texts.
void to_json(nlohmann::json& coded, const PinnedStatusItemReference& reference);
void from_json(const nlohmann::json& coded, PinnedStatusItemReference& reference);
void to_json(nlohmann::json& coded, const PinnedMenuStep& step);
void from_json(const nlohmann::json& coded, PinnedMenuStep& step);
void to_json(nlohmann::json& coded, PinnedMenuOrigin origin);
void from_json(const nlohmann::json& coded, PinnedMenuOrigin& origin);
// The stored pin object: UUID as upper-case text (read in either case), icon as standard Base64,
// the shortcut's time as ISO 8601 text in UTC to the millisecond, absent optionals left out. Reading throws
// nlohmann::json::exception on any malformed member.
void to_json(nlohmann::json& coded, const PinnedAction& pin);
void from_json(const nlohmann::json& coded, PinnedAction& pin);
