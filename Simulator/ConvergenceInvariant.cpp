// Several Macs on one iCloud account: once the edits stop they hold one layout, and then they stay
// quiet.
#include "Simulator/Invariants.hpp"

#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/SimCloud.hpp"
#include "Simulator/CommandLine.hpp"
#include "Simulator/Commands.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/native/NativeVisibilityPolicy.hpp"
#include "Sources/pins/PinnedActionsController.hpp"
#include "Sources/sync/CloudSync.hpp"
#include "Sources/sync/MenuBarSyncController.hpp"
#include "Sources/sync/SyncLedger.hpp"
#include "Sources/sync/SyncMerge.hpp"

namespace corvane_cli {

namespace {

const char* const corvaneDomain = "com.brimloft.corvane";

// A wait this long gives the Macs time to settle and then to show they stay settled: everything an
// edit sets off (the debounced pass, the first sync's grace, iCloud's latency, the passes the other
// Macs run on hearing the upload, a re-layout's moves) is over well within the settling part.
constexpr double longWait = 600;
constexpr double settling = 120;

// One Mac taking part: its name, what its sync holds, and its Corvane's present state.
struct SyncingMac {
    std::string name;
    std::string account;
    CloudSyncService* sync = nullptr;
    std::shared_ptr<MenuBarManager> manager;
    std::optional<SyncedLayout> ledger;
    std::optional<std::string> copy; // its copy of iCloud's layout
    CloudSyncLocalSnapshot snapshot;
    SyncStamp stamp; // of a pass run now
};

std::optional<SyncedLayout> decodedLayout(std::string_view bytes) {
    auto decoded = SyncedLayout::decoded(bytes);
    if (auto* layout = std::get_if<SyncedLayout>(&decoded)) return std::move(*layout);
    return std::nullopt;
}

// The keys under which the two maps differ: present in one only, or holding unequal entries.
template <typename Entry>
std::set<std::string> differingKeys(const std::map<std::string, Entry>& a,
                                    const std::map<std::string, Entry>& b) {
    std::set<std::string> keys;
    for (const auto* one : {&a, &b})
        for (const auto& [key, _] : *one)
            if (!a.contains(key) || !b.contains(key) || a.at(key) != b.at(key)) keys.insert(key);
    return keys;
}

// What differs between `here` and `there`, entry by entry, as "X: hidden here, visible there; …".
std::string differences(const SyncedLayout& here, const SyncedLayout& there) {
    auto placement = [](const SyncedLayout& layout, const std::string& id) {
        auto it = layout.items.find(id);
        if (it == layout.items.end()) return std::string("no rule");
        return std::string(it->second.placement == SyncedPlacement::hidden ? "hidden" : "visible");
    };
    std::vector<std::string> found;
    for (const auto& id : differingKeys(here.items, there.items)) {
        const std::string p = placement(here, id), q = placement(there, id);
        found.push_back(id +
                        (p == q ? " (" + p + ", stamped differently)" : ": " + p + " here, " + q + " there"));
    }
    if (here.order != there.order) found.push_back("the item order");
    for (const auto& key : differingKeys(here.pins, there.pins))
        found.push_back("pin " + key);
    for (const auto& key : differingKeys(here.preferences, there.preferences))
        found.push_back("preference " + key);
    std::string out;
    for (std::size_t i = 0; i < found.size() && i < 4; ++i)
        out += (i ? "; " : "") + found[i];
    if (found.size() > 4) out += "; and " + std::to_string(found.size() - 4) + " more";
    return out;
}

// Whether `rules` hide the item `id` in the divider mode: by its own identifier, or by its
// application's (which the next apply or scan turns into its items' own).
bool dividerHides(const std::set<std::string>& rules, const std::string& id) {
    return rules.contains(id) || rules.contains(SyncLedger::bundleIdentifier(id));
}

std::string listed(const std::set<std::string>& names) {
    std::string out;
    for (const auto& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out.empty() ? "none" : out;
}

// Where the rules this Mac holds (`here`) and iCloud's (`shared`) hide different things, in this
// Mac's mode. The divider mode turns a rule for a whole application into its items' own while it
// sees them and the native mode keeps the application's, so the same intent reads differently on
// Macs in different modes and even on one Mac before and after an application quit: the rules are
// compared by what they hide. In the divider mode that is every item this Mac detects or a rule
// names by its own identifier; an application's rule alone is compared through those items.
std::optional<std::string> hidingDifference(const MenuBarManager& manager, const std::set<std::string>& here,
                                            const std::set<std::string>& shared) {
    if (manager.runtimeMode() == MenuBarRuntimeMode::nativeVisibility) {
        const auto mine = NativeVisibilityPolicy::hiddenBundleIdentifiers(here);
        const auto theirs = NativeVisibilityPolicy::hiddenBundleIdentifiers(shared);
        if (mine != theirs)
            return "hides the applications " + listed(mine) + " where iCloud's layout hides " +
                   listed(theirs);
        if (NativeVisibilityPolicy::hiddenSystemItemNumbers(here) !=
            NativeVisibilityPolicy::hiddenSystemItemNumbers(shared))
            return "hides other system items than iCloud's layout: " + listed(here) + " against " +
                   listed(shared);
        return std::nullopt;
    }
    std::set<std::string> ids;
    for (const MenuBarItem& item : manager.detectedItems.get())
        if (item.snapshot.isMovable) ids.insert(item.id());
    for (const auto* rules : {&here, &shared})
        for (const auto& id : *rules)
            if (id.find("::") != std::string::npos) ids.insert(id);
    for (const auto& id : ids) {
        const bool mine = dividerHides(here, id);
        if (mine != dividerHides(shared, id))
            return std::string(mine ? "hides " : "shows ") + id + " where iCloud's layout " +
                   (mine ? "shows" : "hides") + " it";
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> InvariantMonitor::checkConverged(const std::vector<std::string>& words) {
    if (words.size() != 2 || words[0] != "wait") return std::nullopt;
    const double waited = readDuration(words[1], ranges::waitLength).value_or(0);
    if (waited < longWait) return std::nullopt;

    // The Macs whose Corvane syncs, by account.
    std::map<std::string, std::vector<SyncingMac>> accounts;
    sim::ICloudServer* server = nullptr;
    for (const std::string& name : session_.macNames()) {
        session_.on(name, [&] {
            sim::Mac& mac = session_.mac();
            auto& client = mac.service<sim::CloudClient>();
            server = &client.server();
            auto manager = session_.manager();
            CloudSyncService* sync = manager ? manager->cloudSync() : nullptr;
            if (!sync || !sync->isAvailable() || !sync->isEnabled.get() || !client.account()) return;
            SyncingMac one{name, *client.account(), sync, manager};
            if (const auto bytes = mac.defaults(corvaneDomain).data(CloudSyncService::ledgerKey))
                one.ledger = decodedLayout(
                    std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            one.copy = client.data(SyncedLayout::storeKey);
            // The snapshot is read only from a Mac whose passes got that far: a first one takes the
            // order this Mac last synced as its starting point.
            if (sync->status.get().kind == CloudSyncStatus::Kind::upToDate)
                one.snapshot = manager->syncController().cloudSyncSnapshot();
            one.stamp = SyncStamp{mac.loop().clock().now(), sync->deviceID()};
            accounts[one.account].push_back(std::move(one));
        });
    }
    if (!server) return std::nullopt;
    const rt::Duration now = session_.world().uptime();
    const rt::Duration quietFrom = now - rt::seconds(waited) + rt::seconds(settling);

    // Every account counts, one Mac alone on it too: it must hold what it last sent.
    for (const auto& [account, macs] : accounts) {
        // An account iCloud is unwell for is left out: a quota refuses uploads (and a Mac that heard
        // a refusal keeps its layout until it changes), a layout nobody can read stops the Macs
        // without a ledger, and a change still on its way has not reached every Mac yet.
        bool unwell = server->quota.has_value();
        for (const auto& mac : macs)
            unwell = unwell || mac.sync->isOverQuota();
        for (const auto& write : server->writes)
            unwell = unwell || (write.account == account && write.at + server->latency > now);
        if (unwell) continue;
        std::string names;
        for (const auto& mac : macs)
            names += (names.empty() ? "" : ", ") + mac.name;
        // The first sync waits 20 s for a layout from iCloud and then sends its own.
        const auto stored = server->accounts[account].values.find(SyncedLayout::storeKey);
        if (stored == server->accounts[account].values.end())
            return "converged-quiet: iCloud holds no layout for account " + account + " of " + names;
        for (const auto& write : server->writes) {
            if (write.account != account || write.at < quietFrom) continue;
            for (const auto& mac : macs)
                if (write.writer == mac.name)
                    return "converged-quiet: " + mac.name + " wrote " + write.key + " to iCloud " +
                           std::to_string(static_cast<long>(rt::toSeconds(now - write.at))) +
                           " s before the end of a wait of " + words[1] + " (Macs " + names + " on account " +
                           account + ")";
        }
        // A layout that does not decode: no Corvane may have written it (it never writes what it
        // cannot read back), and each Mac says it cannot read it rather than claim to be up to date.
        const auto shared = decodedLayout(stored->second);
        if (!shared) {
            for (auto write = server->writes.rbegin(); write != server->writes.rend(); ++write) {
                if (write->account != account || write->key != SyncedLayout::storeKey || !write->accepted)
                    continue;
                if (write->writer != "(device)")
                    return "converged-quiet: " +
                           (write->writer.empty() ? std::string("the Mac") : write->writer) +
                           " wrote a layout to iCloud that Corvane can't read (account " + account + ")";
                break;
            }
            for (const auto& mac : macs)
                if (const auto status = mac.sync->status.get(); status.kind != CloudSyncStatus::Kind::failed)
                    return "converged-quiet: the sync of " + mac.name + " is " + syncStatusName(status) +
                           " while iCloud's layout does not decode (account " + account + ")";
            continue;
        }
        for (const auto& mac : macs) {
            const std::string who = mac.name + " (account " + account + ", with " + names + ")";
            const auto status = mac.sync->status.get();
            if (status.kind != CloudSyncStatus::Kind::upToDate)
                return "converged-quiet: the sync of " + who + " is " + syncStatusName(status);
            if (!mac.copy || mac.copy != stored->second)
                return "converged-quiet: " + who + " holds a copy of iCloud's layout that is not iCloud's";
            if (!mac.ledger) return "converged-quiet: " + who + " keeps no readable synced layout";
            if (*mac.ledger != *shared)
                return "converged-quiet: the last synced layout of " + who +
                       " is not iCloud's: " + differences(*mac.ledger, *shared);
            // The items this Mac hides are those iCloud's layout hides by a user's choice; for an
            // item nobody chose a rule for, what this Mac hides is its own.
            if (auto differs =
                    hidingDifference(*mac.manager, mac.snapshot.hiddenItemIdentifiers,
                                     SyncLedger::hiddenHere(*shared, mac.snapshot.hiddenItemIdentifiers)))
                return "converged-quiet: " + who + " " + *differs;
            // The rest as a pass run now would see it: this Mac's state stamped against what it last
            // synced and merged with iCloud's brings nothing in and sends nothing out.
            SyncedLayout merged =
                SyncMerge::merge(SyncLedger::layout(mac.snapshot, *mac.ledger, mac.stamp), *shared);
            merged.items = shared->items;
            if (merged != *shared)
                return "converged-quiet: " + who +
                       " holds a layout iCloud lacks: " + differences(merged, *shared);
        }
        // One combination runs one pin on every Mac: the same layout gives it to the same pin
        // (the later choice of it) wherever it is registered.
        // By key code and modifiers: the pin's id and the Mac it was first seen on.
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::pair<std::string, std::string>> holders;
        for (const auto& mac : macs)
            for (const auto& [id, shortcut] : mac.manager->pinnedActions().hotKeys.registered()) {
                const auto [held, first] =
                    holders.try_emplace({shortcut.keyCode, shortcut.carbonModifiers()}, id.text(), mac.name);
                if (!first && held->second.first != id.text())
                    return "converged-quiet: " + shortcut.displayString() + " runs the pin " +
                           held->second.first + " on " + held->second.second + " and the pin " + id.text() +
                           " on " + mac.name + " (account " + account + ")";
            }
    }
    return std::nullopt;
}

} // namespace corvane_cli
