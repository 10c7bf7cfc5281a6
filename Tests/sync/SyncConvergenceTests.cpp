// Several Macs, each with its own state and ledger, share one in-memory copy of the layout and run
// what a sync pass does with the pure functions: read and decode the shared copy, stamp the
// snapshot against the ledger and what the budget kept back last time (with the times its user hid
// or showed items, as the manager notes them), merge, adopt what the merge brought in, fit, keep the
// ledger and what was kept back, and upload when the shared copy differs. An upload is a notice to every
// other Mac, and each notice runs one pass. After seeded random edits the Macs must settle within a few
// rounds, every entry on its latest version; a value a user chose outranks every version nobody chose (a
// default, a value learnt from another Mac), so such a version never holds where a chosen one was made.
#include "SyncTestSupport.hpp"

#include "Sources/sync/SyncBudget.hpp"
#include "Sources/sync/SyncLedger.hpp"
#include "Sources/sync/SyncMerge.hpp"

#include <cstdlib>
#include <deque>
#include <functional>
#include <random>
#include <string_view>

using namespace synctest;

namespace {

using MergeFunction = std::function<SyncedLayout(const SyncedLayout&, const SyncedLayout&)>;

// The merge exactly as first designed: a tie always keeps the local entry. Kept here to show that
// the Macs then trade equally stamped rules for ever.
SyncedLayout mergeKeepingLocalOnTies(const SyncedLayout& local, const SyncedLayout& remote) {
    SyncedLayout merged = local;
    auto take = [](auto& into, const auto& from) {
        for (const auto& [key, entry] : from) {
            auto [it, inserted] = into.try_emplace(key, entry);
            if (!inserted && it->second.stamp < entry.stamp) it->second = entry;
        }
    };
    take(merged.items, remote.items);
    take(merged.pins, remote.pins);
    take(merged.preferences, remote.preferences);
    if (!merged.order || (remote.order && merged.order->stamp < remote.order->stamp))
        merged.order = remote.order;
    merged.version = 1;
    return merged;
}

const std::vector<std::string> itemPool = {
    "com.a", "com.b::identifier:x", "com.b::identifier:y", "com.c::status-item:0",
    "com.d", "com.e::identifier:z"};

struct Mac {
    std::string deviceID;
    std::int64_t skewMs = 0;
    std::optional<std::string> ledger;
    SyncedLayout keptBack;         // what the budget kept off the account, beside the ledger
    bool lastPassTooLarge = false; // the layout stays here, unshared, until it shrinks
    // The local state the manager would hold.
    std::set<std::string> hidden;
    std::set<std::string> running; // items whose application's name this Mac knows
    std::optional<std::vector<std::string>> order;
    std::vector<SyncedPin> pins;
    std::map<std::string, SyncedValue> preferences;
    // What this Mac holds without its user's choice (defaults, values learnt from another Mac), and
    // the items its user showed after such a hide, as the manager's side notes them.
    std::set<std::string> unchosenHidden, shown, unchosenPreferences;
    // When the user last hid or showed an item here, as the manager notes it for the pass.
    std::map<std::string, rt::WallTime> itemChangedAt;

    CloudSyncLocalSnapshot snapshot() const {
        CloudSyncLocalSnapshot s;
        s.hiddenItemIdentifiers = hidden;
        for (const auto& id : running)
            s.ownerNames[id] = "Name of " + SyncLedger::bundleIdentifier(id);
        s.order = order;
        s.pins = pins;
        s.preferenceValues = preferences;
        for (const auto& id : unchosenHidden)
            if (hidden.contains(id)) s.unchosenHiddenItems.insert(id);
        for (const auto& id : shown)
            if (!hidden.contains(id)) s.shownItems.insert(id);
        s.unchosenPreferences = unchosenPreferences;
        s.changedAt.items = itemChangedAt;
        return s;
    }
    void adopt(const SyncedLayout& layout) {
        const auto before = hidden;
        hidden = layout.hiddenItemIdentifiers();
        for (const auto& id : hidden)
            if (!before.contains(id)) {
                unchosenHidden.insert(id);
                itemChangedAt.erase(id);
            }
        for (const auto& id : before)
            if (!hidden.contains(id)) {
                unchosenHidden.erase(id);
                shown.erase(id);
                itemChangedAt.erase(id);
            }
        for (const auto& [key, value] : layout.preferenceValues())
            if (!preferences.contains(key) || preferences.at(key) != value) unchosenPreferences.insert(key);
        pins = layout.livePins();
        if (layout.order) order = layout.order->identifiers;
        preferences = layout.preferenceValues();
    }
};

struct World {
    std::mt19937 random;
    MergeFunction merge;
    std::int64_t limit;
    std::vector<Mac> macs;
    std::optional<std::string> shared;
    std::deque<std::size_t> notices;
    std::int64_t clockMs = 1'767'225'600'000;      // 2026-01-01
    std::map<std::string, SyncStamp> latestStamps; // "items/key" and so on: the latest stamp made
    int pinCounter = 0;

    rt::WallTime now(const Mac& mac) const {
        return rt::WallTime(std::chrono::milliseconds(clockMs + mac.skewMs));
    }

    void note(const SyncedLayout& layout) {
        auto keep = [this](const std::string& key, const SyncStamp& stamp) {
            auto [it, inserted] = latestStamps.try_emplace(key, stamp);
            if (!inserted && it->second < stamp) it->second = stamp;
        };
        for (const auto& [key, rule] : layout.items)
            keep("items/" + key, rule.stamp);
        for (const auto& [key, record] : layout.pins)
            keep("pins/" + key, record.stamp);
        for (const auto& [key, preference] : layout.preferences)
            keep("preferences/" + key, preference.stamp);
    }

    // One pass; answers whether it uploaded.
    bool pass(std::size_t index) {
        Mac& mac = macs[index];
        std::optional<SyncedLayout> remote;
        if (shared) {
            auto decoded = SyncedLayout::decoded(*shared);
            if (!std::holds_alternative<SyncedLayout>(decoded)) {
                ADD_FAILURE() << "the shared copy does not decode";
                return false;
            }
            remote = std::get<SyncedLayout>(decoded);
        }
        std::optional<SyncedLayout> ledger;
        if (mac.ledger) ledger = std::get<SyncedLayout>(SyncedLayout::decoded(*mac.ledger));
        const SyncStamp stamp{!ledger && remote ? rt::WallTime{} : now(mac), mac.deviceID};
        const SyncedLayout local = SyncLedger::layout(
            mac.snapshot(), ledger ? SyncLedger::withKeptBack(*ledger, mac.keptBack) : SyncedLayout{}, stamp);
        // A Mac joining a layout offers only what its user chose.
        const SyncedLayout offered = !ledger && remote ? SyncLedger::joined(local, *remote) : local;
        note(offered);
        const SyncedLayout merged = remote ? merge(offered, *remote) : local;
        if (merged != local) mac.adopt(merged);
        const auto fitted = SyncBudget::fitted(merged, limit, remote ? &*remote : nullptr);
        mac.lastPassTooLarge = !fitted;
        if (!fitted) {
            mac.ledger = merged.encoded();
            mac.keptBack = {};
            return false;
        }
        mac.ledger = fitted->layout.encoded();
        mac.keptBack = SyncLedger::keptBack(merged, fitted->layout);
        if (remote && fitted->layout == *remote) return false;
        shared = fitted->data;
        for (std::size_t other = 0; other < macs.size(); ++other)
            if (other != index) notices.push_back(other);
        return true;
    }

    void edit() {
        const std::size_t index = random() % macs.size();
        Mac& mac = macs[index];
        const std::string& item = itemPool[random() % itemPool.size()];
        const auto before = mac.hidden;
        switch (random() % 10) {
        case 0:
        case 1:
            mac.hidden.insert(item);
            mac.unchosenHidden.erase(item);
            mac.shown.erase(item);
            break;
        case 2:
            if (mac.hidden.erase(item) && mac.unchosenHidden.erase(item)) mac.shown.insert(item);
            break;
        case 9: // a default nobody chose: an item hidden by a first run, a setting never set
            if (mac.hidden.insert(item).second) mac.unchosenHidden.insert(item);
            mac.preferences["toggleShortcut"] = SyncedValue::shortcut(HotKeyShortcut(4, 0xC0000));
            mac.unchosenPreferences.insert("toggleShortcut");
            break;
        case 3: // an application starts or stops: its name becomes known or unknown here
            if (!mac.running.erase(item)) mac.running.insert(item);
            break;
        case 4: {
            char id[40];
            std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", ++pinCounter);
            mac.pins.push_back(pin(id, "Pin " + std::to_string(pinCounter)));
            break;
        }
        case 5:
            if (!mac.pins.empty())
                mac.pins[random() % mac.pins.size()].name = "Renamed " + std::to_string(random() % 5);
            break;
        case 6:
            if (mac.pins.size() > 1)
                std::swap(mac.pins.front(), mac.pins.back());
            else if (!mac.pins.empty())
                mac.pins.clear();
            break;
        case 7:
            mac.preferences["autoHideNewArrivals"] = SyncedValue::boolean(random() % 2);
            mac.preferences["toggleShortcut"] = SyncedValue::shortcut(
                random() % 2 ? std::optional(HotKeyShortcut(4, 0x100000)) : std::nullopt);
            mac.unchosenPreferences.clear();
            break;
        default: {
            std::vector<std::string> order = itemPool;
            std::shuffle(order.begin(), order.end(), random);
            order.resize(random() % itemPool.size());
            mac.order = order;
            break;
        }
        }
        if (mac.hidden != before) mac.itemChangedAt[item] = now(mac);
        if (random() % 4) clockMs += random() % 3; // often the same millisecond
        pass(index);
    }

    // Runs notices until none is left or the rounds run out; answers whether it settled.
    bool settle(int rounds) {
        for (int round = 0; round < rounds; ++round) {
            if (notices.empty()) return true;
            std::deque<std::size_t> batch;
            batch.swap(notices);
            std::set<std::size_t> seen;
            for (std::size_t index : batch)
                if (seen.insert(index).second) {
                    clockMs += 1 + random() % 50;
                    pass(index);
                }
        }
        return notices.empty();
    }
};

struct Outcome {
    bool settled;
    std::string failure;
};

Outcome run(unsigned seed, std::size_t macCount, std::int64_t limit, const MergeFunction& merge) {
    World world{std::mt19937(seed), merge, limit, {}, {}, {}};
    for (std::size_t i = 0; i < macCount; ++i) {
        Mac mac;
        mac.deviceID = std::string("DEVICE-") + char('A' + i);
        mac.skewMs = static_cast<std::int64_t>(world.random() % 5000) - 2500;
        world.macs.push_back(std::move(mac));
    }
    for (int step = 0; step < 60; ++step) {
        world.edit();
        if (world.random() % 3 == 0) world.settle(1); // notices interleave with edits
    }
    // Every Mac looks once more, as a scan or a launch would make it do.
    for (std::size_t i = 0; i < world.macs.size(); ++i)
        world.pass(i);
    if (!world.settle(12)) return {false, "ping-pong: the Macs still upload after 12 rounds without an edit"};
    for (std::size_t i = 0; i < world.macs.size(); ++i)
        world.pass(i);
    if (!world.notices.empty()) return {false, "ping-pong: a pass without any change uploaded again"};

    const SyncedLayout shared = std::get<SyncedLayout>(SyncedLayout::decoded(*world.shared));
    for (const auto& mac : world.macs)
        if (!mac.lastPassTooLarge && std::get<SyncedLayout>(SyncedLayout::decoded(*mac.ledger)) != shared)
            return {false, mac.deviceID + "'s ledger differs from the shared copy"};
    if (limit >= 1'000'000) {
        for (const auto& [key, latest] : world.latestStamps) {
            const auto slash = key.find('/');
            const std::string kind = key.substr(0, slash), name = key.substr(slash + 1);
            std::optional<SyncStamp> held;
            if (kind == "items" && shared.items.contains(name)) held = shared.items.at(name).stamp;
            if (kind == "pins" && shared.pins.contains(name)) held = shared.pins.at(name).stamp;
            if (kind == "preferences" && shared.preferences.contains(name))
                held = shared.preferences.at(name).stamp;
            if (!held) return {false, "lost " + key};
            if (*held != latest) return {false, key + " does not hold its latest version"};
        }
    }
    return {true, ""};
}

// CORVANE_SYNC_SEED=N explores worlds N…N+7; CORVANE_SYNC_SEED=random a new base each run. The
// plain run takes one fixed base, so that a run of every test does not pass or fail by the draw;
// a base that ever fails joins the fixed ones below.
unsigned baseSeed() {
    const char* text = std::getenv("CORVANE_SYNC_SEED");
    if (text && std::string_view(text) == "random") return std::random_device{}();
    if (text) return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    return 20261216;
}

void expectSettles(unsigned seed) {
    for (unsigned trial = 0; trial < 8; ++trial) {
        for (std::size_t macs : {2u, 3u}) {
            for (std::int64_t limit : {std::int64_t{1'000'000}, std::int64_t{1'500}, std::int64_t{900}}) {
                const Outcome outcome = run(seed + trial, macs, limit, SyncMerge::merge);
                ASSERT_TRUE(outcome.settled) << outcome.failure << " (seed " << seed + trial << ", " << macs
                                             << " Macs, limit " << limit << ")";
            }
        }
    }
}

} // namespace

TEST(SyncConvergence, MacsSettleOnOneLayout) {
    const unsigned seed = baseSeed();
    std::printf("sync convergence seed %u (CORVANE_SYNC_SEED=%u reruns it)\n", seed, seed);
    expectSettles(seed);
}

// Worlds that once traded a shown item's rule for ever once the budget had trimmed it: a Mac
// stamped the rule anew on every pass, the newest rule pushed the oldest out, and that one came back
// newer still. A show keeps the time it was made, as the manager notes it.
TEST(SyncConvergence, MacsSettleOnceTheBudgetTrimsShownItems) {
    for (unsigned seed : {726998545u, 3401352427u})
        expectSettles(seed);
}

// Worlds where a show overturned another Mac's hide and the budget dropped it: the Mac that hid
// the item, whose ledger still held its hide, sent it again, and the show came back newer.
TEST(SyncConvergence, MacsSettleWhenTheBudgetMeetsAShowOverAHide) {
    for (unsigned seed : {8321013u, 8321031u, 8322083u})
        expectSettles(seed);
}

// Worlds under a tight budget where one Mac's budget took out a show the account held, for a change
// of its own that did not fit either, and the Mac that made the show sent it back, for ever; and one
// where a show kept back lost the stamp it had gone up with, came back older than another Mac's
// earlier change, and that Mac sent its change again in a pass with nothing new; and one where a
// Mac whose clock ran ahead took another Mac's late show over its own default hide, then sent the
// show again as its own since its hide was dated after it.
TEST(SyncConvergence, MacsSettleWhenTheBudgetKeepsBackWhatTheAccountLacks) {
    for (unsigned seed : {8381368u, 8381520u, 8530288u, 8533096u})
        expectSettles(seed);
}

// The same Macs with a merge that keeps the local copy of an equally stamped rule: a Mac that knows
// an application's name and one that does not keep replacing each other's upload.
TEST(SyncConvergence, KeepingLocalOnTiesPingPongs) {
    const unsigned seed = baseSeed();
    std::string failure;
    for (unsigned trial = 0; trial < 40 && failure.empty(); ++trial)
        failure = run(seed + trial, 2, 1'000'000, mergeKeepingLocalOnTies).failure;
    EXPECT_TRUE(failure.starts_with("ping-pong")) << "seed " << seed << ": " << failure;
}
