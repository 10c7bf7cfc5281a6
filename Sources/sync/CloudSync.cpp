#include "Sources/sync/CloudSync.hpp"

#include "Platform/api/CloudKeyValueStore.hpp"
#include "Platform/api/Preferences.hpp"
#include "Platform/runtime/Cancellation.hpp"
#include "Platform/runtime/Date.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Platform/runtime/Task.hpp"
#include "Platform/runtime/Uuid.hpp"
#include "Sources/sync/SyncBudget.hpp"
#include "Sources/sync/SyncMerge.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <variant>

namespace {

// The service's tasks run in its own scope, which ends with it, so they never outlive it.
rt::Task<void> passAfter(CloudSyncService* service, rt::Duration delay) {
    bool slept = co_await rt::sleepFor(delay);
    (void)slept; // a cancelled task is never resumed; an interrupted sleep still ends in a pass
    service->syncNow();
}

rt::Task<void> passNow(CloudSyncService* service) {
    service->syncNow();
    co_return;
}

std::optional<rt::WallTime> storedDate(const rt::UserDefaults& defaults, const char* key) {
    auto date = defaults.date(key);
    if (!date) return std::nullopt;
    return std::chrono::time_point_cast<rt::WallTime::duration>(*date);
}

rt::MainLoop* loop() {
    return rt::MainLoop::current();
}

rt::Duration uptime() {
    if (auto* current = loop()) return current->clock().uptime();
    return std::chrono::steady_clock::now().time_since_epoch();
}

} // namespace

CloudSyncService::CloudSyncService(std::shared_ptr<KeyValueCloudStoreProtocol> store,
                                   rt::UserDefaults& defaults, Now now, rt::Duration baselineGrace)
    : isEnabled(true), status(Status{}), lastSentAt(std::nullopt), lastReceivedAt(std::nullopt),
      didAdoptRemoteLayout(false), isAvailable_(store != nullptr), store_(std::move(store)),
      defaults_(defaults), now_(std::move(now)), baselineGrace_(baselineGrace) {
    if (auto stored = defaults_.string(deviceIDKey); stored && !stored->empty()) {
        deviceID_ = *stored;
    } else {
        deviceID_ = rt::Uuid::generate().text();
        defaults_.set(deviceIDKey, rt::PlistValue(deviceID_));
    }
    isEnabled = defaults_.boolValue(enabledKey).value_or(true);
    defaults_.remove(lastSyncedAtKey);
    lastSentAt = storedDate(defaults_, lastSentAtKey);
    lastReceivedAt = storedDate(defaults_, lastReceivedAtKey);
    status = Status{isAvailable_ ? Status::Kind::off : Status::Kind::unavailable, {}};
    if (store_) {
        store_->onExternalChange = weak_.bind(&CloudSyncService::handleExternalChange);
        store_->onAccountChange = weak_.bind([this] {
            // Never inside the notice: a pass of its own, on the next turn.
            if (loop()) tasks_.spawn(*loop(), passNow(this));
        });
    }
}

CloudSyncService::~CloudSyncService() {
    weak_.release();
    if (store_) {
        store_->onExternalChange = nullptr;
        store_->onAccountChange = nullptr;
    }
    tasks_.shutdown();
}

std::shared_ptr<CloudSyncService> CloudSyncService::makeDefault() {
    std::shared_ptr<KeyValueCloudStoreProtocol> store;
    if (kvstore::hasEntitlement(kvstore::keyValueStoreEntitlement))
        store = std::make_shared<UbiquitousKeyValueCloudStore>();
    return std::make_shared<CloudSyncService>(
        std::move(store), ns::standardUserDefaults(),
        [] {
            // Dates follow the loop's clock, so that virtual time reaches them too.
            auto* current = rt::MainLoop::current();
            return current ? current->clock().now() : std::chrono::system_clock::now();
        },
        rt::seconds(20));
}

void CloudSyncService::handleExternalChange(std::optional<CloudStoreChangeReason> reason,
                                            const std::vector<std::string>& keys) {
    bool pass = true;
    if (reason == CloudStoreChangeReason::quotaViolation) {
        isOverQuota_ = true;
        refusedUpload_ = lastUpload_;
    } else if (reason != CloudStoreChangeReason::accountChange) {
        pass = keys.empty() || std::find(keys.begin(), keys.end(), SyncedLayout::storeKey) != keys.end();
    }
    if (pass && loop()) tasks_.spawn(*loop(), passNow(this));
}

void CloudSyncService::setEnabled(bool enabled) {
    if (enabled == isEnabled.get()) return;
    isEnabled = enabled;
    defaults_.set(enabledKey, rt::PlistValue(enabled));
    if (enabled)
        syncNow();
    else
        status = Status{isAvailable_ ? Status::Kind::off : Status::Kind::unavailable, {}};
}

void CloudSyncService::start(std::weak_ptr<CloudSyncLocalState> localState) {
    localState_ = std::move(localState);
    startedAt_ = uptime();
    if (store_ && isEnabled.get() && store_->accountIdentity()) store_->synchronize();
    syncNow();
}

void CloudSyncService::localStateDidChange() {
    if (!store_ || !isEnabled.get() || localState_.expired() || !loop()) return;
    pendingSyncTask_.start(tasks_, *loop(), passAfter(this, rt::seconds(debounceSeconds)));
}

namespace {

bool sameBytes(const rt::PlistValue::Data& data, std::string_view bytes) {
    return data.size() == bytes.size() &&
           (bytes.empty() || std::memcmp(data.data(), bytes.data(), bytes.size()) == 0);
}

// Whether both layouts hide the same items, without building either set.
bool sameHiddenItems(const SyncedLayout& a, const SyncedLayout& b) {
    auto nextHidden = [](auto it, auto end) {
        while (it != end && it->second.placement != SyncedPlacement::hidden)
            ++it;
        return it;
    };
    auto first = nextHidden(a.items.begin(), a.items.end());
    auto second = nextHidden(b.items.begin(), b.items.end());
    while (first != a.items.end() && second != b.items.end()) {
        if (first->first != second->first) return false;
        first = nextHidden(std::next(first), a.items.end());
        second = nextHidden(std::next(second), b.items.end());
    }
    return first == a.items.end() && second == b.items.end();
}

// Whether the merge brought in anything this Mac did not have. Copies of one rule that differ only
// in the application's name are the same rule: the ledger fills in a name this Mac knows without a
// new stamp, the byte budget strips names to fit, and the merge settles such ties on the nameless
// copy so that every Mac agrees. Taken for news, that would apply the layout and move "last
// received" on every pass, and no pass would ever settle.
bool bringsSomethingIn(const SyncedLayout& merged, const SyncedLayout& local) {
    if (merged.version != local.version || merged.order != local.order || merged.pins != local.pins ||
        merged.preferences != local.preferences || merged.items.size() != local.items.size())
        return true;
    return !std::equal(merged.items.begin(), merged.items.end(), local.items.begin(),
                       [](const auto& mergedEntry, const auto& localEntry) {
                           const SyncedItemRule& a = mergedEntry.second;
                           const SyncedItemRule& b = localEntry.second;
                           return mergedEntry.first == localEntry.first && a.placement == b.placement &&
                                  a.stamp == b.stamp && a.bundleIdentifier == b.bundleIdentifier;
                       });
}

const SyncedItemRule* ruleFor(const SyncedLayout& layout, const std::string& identifier) {
    const auto found = layout.items.find(identifier);
    return found == layout.items.end() ? nullptr : &found->second;
}

// A pass skips the snapshot while the local state's generation stands still, so a change that
// does not move it would wait unseen for the next one that does. Builds with actor checks take the
// snapshot anyway and stop at the first such change, so that every run of the tests proves the
// notices complete; other builds take the generation at its word.
void checkUnchanged([[maybe_unused]] CloudSyncLocalState& local,
                    [[maybe_unused]] const CloudSyncLocalSnapshot& settled) {
#if defined(CORVANE_ACTOR_CHECKS)
    if (local.cloudSyncSnapshot() == settled) return;
    std::fprintf(stderr, "CloudSyncService: the local state changed without a change notice\n");
    std::abort();
#endif
}

} // namespace

const SyncedLayout* CloudSyncService::loadLedger() const {
    const auto bytes = defaults_.data(ledgerKey);
    if (!bytes) return nullptr;
    if (ledgerCache_ && sameBytes(*bytes, ledgerCache_->bytes)) return &ledgerCache_->layout;
    ledgerCache_.reset();
    const std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    auto decoded = SyncedLayout::decoded(view);
    auto* layout = std::get_if<SyncedLayout>(&decoded);
    if (!layout) return nullptr;
    ledgerCache_ =
        std::make_shared<const DecodedLayout>(DecodedLayout{std::string(view), std::move(*layout)});
    return &ledgerCache_->layout;
}

bool CloudSyncService::hasBaselineGraceElapsed() const {
    if (!startedAt_) return true;
    return uptime() - *startedAt_ >= baselineGrace_;
}

void CloudSyncService::scheduleGraceSync() {
    if (graceTask_.isValid() || !loop()) return;
    graceTask_ = tasks_.spawn(*loop(), graceAfter(baselineGrace_));
}

// The grace pass lets go of its handle before it runs, so that a pass that still has to wait (the
// account changed during the grace) schedules the next one.
rt::Task<void> CloudSyncService::graceAfter(rt::Duration delay) {
    bool slept = co_await rt::sleepFor(delay);
    (void)slept; // a cancelled task is never resumed; an interrupted sleep still ends in a pass
    graceTask_ = {};
    syncNow();
}

void CloudSyncService::recordReceived() {
    const auto date = now_();
    lastReceivedAt = date;
    defaults_.set(lastReceivedAtKey, rt::PlistValue(date));
}

void CloudSyncService::storeLedger(const SyncedLayout& layout) {
    std::string bytes;
    try {
        bytes = layout.encoded();
    } catch (...) {
        return; // the ledger stays as it was
    }
    storeLedger(std::make_shared<const DecodedLayout>(DecodedLayout{std::move(bytes), layout}));
}

void CloudSyncService::storeLedger(std::shared_ptr<const DecodedLayout> encoded) {
    const std::string& bytes = encoded->bytes;
    defaults_.set(ledgerKey, rt::PlistValue(rt::PlistValue::Data(bytes.begin(), bytes.end())));
    // What was just written is known decoded: the next pass need not decode it.
    ledgerCache_ = std::move(encoded);
}

std::string CloudSyncService::keptBackBytes() const {
    const auto bytes = defaults_.data(keptBackKey);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

SyncedLayout CloudSyncService::loadKeptBack() const {
    auto decoded = SyncedLayout::decoded(keptBackBytes());
    // Unreadable, it only costs this Mac the stamps of what it kept back.
    auto* layout = std::get_if<SyncedLayout>(&decoded);
    return layout ? std::move(*layout) : SyncedLayout{};
}

void CloudSyncService::storeKeptBack(const SyncedLayout& keptBack) {
    if (keptBack.items.empty() && keptBack.pins.empty()) {
        // Whatever stands there, another type included: none of it is read as kept back.
        if (defaults_.object(keptBackKey)) defaults_.remove(keptBackKey);
        return;
    }
    try {
        const std::string bytes = keptBack.encoded();
        defaults_.set(keptBackKey, rt::PlistValue(rt::PlistValue::Data(bytes.begin(), bytes.end())));
    } catch (...) {
        defaults_.remove(keptBackKey);
    }
}

void CloudSyncService::syncNow() {
    // A pass reads the present state, so a pass still waiting for the end of a burst is moot.
    if (pendingSyncTask_.isRunning()) pendingSyncTask_.cancel();
    if (!isAvailable_) {
        status = Status{Status::Kind::unavailable, {}};
        return;
    }
    if (!isEnabled.get()) {
        status = Status{Status::Kind::off, {}};
        return;
    }
    auto local = localState_.lock();
    if (!store_ || !local) return;

    const auto identity = store_->accountIdentity();
    if (!identity) {
        status = Status{Status::Kind::signedOut, {}};
        return;
    }
    if (auto stored = defaults_.string(accountKey); stored && *stored != *identity) {
        // The old account's notes end here, whether the switch happened while this run watched or
        // while Corvane was not running: nothing of that account's layout reaches the new one.
        local->accountDidChange();
        defaults_.remove(ledgerKey);
        defaults_.remove(keptBackKey);
        startedAt_ = uptime();
        isOverQuota_ = false;
        refusedUpload_.reset();
    }
    defaults_.set(accountKey, rt::PlistValue(*identity));

    auto remoteBytes = store_->data(SyncedLayout::storeKey);
    // Read before the snapshot: a change made while the pass runs counts as not yet seen.
    const std::uint64_t generation = local->changeGeneration();
    std::optional<CloudSyncLocalSnapshot> taken;
    // Nothing new since a pass that changed nothing: the same bytes in iCloud, the same ledger,
    // the same local state. That pass's outcome stands, without decoding anything. The local
    // state is known unchanged while its generation stands still; once it moved, the snapshot
    // tells (a change and its undoing leave it as it was).
    if (settled_ && remoteBytes && settled_->identity == *identity && settled_->remoteBytes == *remoteBytes &&
        settled_->isOverQuota == isOverQuota_) {
        const auto ledgerBytes = defaults_.data(ledgerKey);
        if (ledgerBytes && sameBytes(*ledgerBytes, settled_->ledgerBytes) &&
            keptBackBytes() == settled_->keptBackBytes) {
            if (generation == settled_->generation) {
                checkUnchanged(*local, settled_->snapshot);
                status = Status{Status::Kind::upToDate, {}};
                return;
            }
            if ((taken = local->cloudSyncSnapshot()) == settled_->snapshot) {
                settled_->generation = generation;
                status = Status{Status::Kind::upToDate, {}};
                return;
            }
        }
    }
    settled_.reset();

    const SyncedLayout* const ledger = loadLedger();
    const SyncedLayout* remote = nullptr;
    if (remoteBytes && remoteCache_ && remoteCache_->bytes == *remoteBytes) {
        remote = &remoteCache_->layout;
    } else if (auto& bytes = remoteBytes) {
        remoteCache_.reset();
        auto decoded = SyncedLayout::decoded(*bytes);
        if (auto* error = std::get_if<CloudSyncError>(&decoded)) {
            const bool newer = error->kind == CloudSyncError::Kind::newerVersion ||
                               SyncedLayout::announcesNewerVersion(*bytes);
            // A damaged copy would stop sync on every Mac for good. A Mac that has synced before
            // holds the layout as it last stood everywhere: it puts that in its place, keeping the
            // damaged bytes aside. A Mac without a ledger has nothing to offer in its place, and
            // a newer version's copy belongs to the Macs that can read it.
            if (newer || !ledger) {
                status = Status::failed(newer ? CloudSyncError::newerVersion().description : unreadableText);
                return;
            }
            defaults_.set(unreadableLayoutKey,
                          rt::PlistValue(rt::PlistValue::Data(bytes->begin(), bytes->end())));
        } else {
            // The bytes move into the cache: from here on, iCloud's bytes are `remoteCache_`'s.
            remoteCache_ = std::make_shared<const DecodedLayout>(
                DecodedLayout{std::move(*bytes), std::move(std::get<SyncedLayout>(decoded))});
            remote = &remoteCache_->layout;
        }
    }

    if (!ledger && !remote && !hasBaselineGraceElapsed()) {
        status = Status{Status::Kind::waitingForICloud, {}};
        scheduleGraceSync();
        return;
    }

    // A Mac joining an existing layout stamps what it reports for the first time at the epoch, so
    // that iCloud's entries win and only what iCloud lacks is added; a choice whose time this Mac
    // noted keeps that time, so that it still wins over an older one there and loses to a later one.
    const rt::WallTime passDate = now_();
    const SyncStamp stamp{(!ledger && remote) ? rt::WallTime{} : passDate, deviceID_};
    const auto snapshot = taken ? std::move(*taken) : local->cloudSyncSnapshot();
    // Stamping a snapshot that leaves the ledger as it is would only rebuild the ledger: it stands
    // for the local layout itself.
    // What the budget kept off iCloud last time stands in this Mac's versions, so that those
    // entries keep their stamps rather than come back as new changes.
    const std::string keptBytesBefore = ledger ? keptBackBytes() : std::string();
    SyncedLayout ledgerWithKept;
    if (!keptBytesBefore.empty()) ledgerWithKept = SyncLedger::withKeptBack(*ledger, loadKeptBack());
    const SyncedLayout* const base = keptBytesBefore.empty() ? ledger : &ledgerWithKept;
    const bool keepsLedger = base && SyncLedger::keepsLedger(snapshot, *base);
    static const SyncedLayout noLedger;
    const std::int64_t budget = isOverQuota_ ? overQuotaByteBudget : byteBudget;
    SyncedLayout stamped;
    if (!keepsLedger) {
        stamped = SyncLedger::layout(snapshot, base ? *base : noLedger, stamp, passDate);
        if (remote) stampLearntNames(stamped, *remote, budget);
    }
    const SyncedLayout& localLayout = keepsLedger ? *base : stamped;
    // A Mac joining an account that holds a layout takes it whole: what no user chose here gives way
    // to it, also where the account holds nothing (a first-run default hides nothing the account
    // does not hide). What came in is still found against the whole local layout, so that it is applied.
    const bool joining = !ledger && remote;
    SyncedLayout joinedLayout;
    if (joining) joinedLayout = SyncLedger::joined(stamped, *remote);
    const SyncedLayout& mergeSide = joining ? joinedLayout : localLayout;
    // The ledger as this pass found it, held until the pass ends (storing the ledger replaces the
    // cache that `ledger` points into).
    const std::shared_ptr<const DecodedLayout> ledgerBefore = ledger ? ledgerCache_ : nullptr;
    // iCloud's copy likewise, since an upload replaces the cache that `remote` points into.
    const std::shared_ptr<const DecodedLayout> remoteBefore = remote ? remoteCache_ : nullptr;
    // A merge that would come out as iCloud's copy is not built: that copy stands for it.
    const bool mergesToRemote = remote && SyncMerge::mergesToRemote(mergeSide, *remote);
    SyncedLayout built;
    if (!mergesToRemote && remote)
        built = SyncMerge::merge(mergeSide, *remote);
    else if (!remote)
        built = localLayout;
    const SyncedLayout& merged = mergesToRemote ? *remote : built;

    const bool broughtIn = bringsSomethingIn(merged, localLayout);
    if (broughtIn) {
        std::set<std::string> placedElsewhere;
        for (const auto& [id, rule] : merged.items) {
            // A rule nobody chose is no decision: the item stays a new arrival here.
            if (rule.stamp.deviceID == deviceID_ || !SyncLedger::isChoice(rule)) continue;
            auto mine = localLayout.items.find(id);
            if (mine == localLayout.items.end() || mine->second != rule)
                placedElsewhere.insert(rule.bundleIdentifier);
        }
        local->applyCloudSyncLayout(merged, placedElsewhere);
        if (!didAdoptRemoteLayout.get() && !sameHiddenItems(merged, localLayout)) didAdoptRemoteLayout = true;
    }
    // Joining an account's layout is taking it, even one that hides nothing or just what this Mac does.
    if (joining && !didAdoptRemoteLayout.get()) didAdoptRemoteLayout = true;

    std::shared_ptr<const DecodedLayout> fitted;
    SyncedLayout keptBack;
    bool differsFromICloud = true;
    if (mergesToRemote && SyncBudget::fits(remoteBefore->bytes, budget)) {
        // The merge came out as iCloud's copy, which fits: its bytes serve as the ledger's, with
        // no encoding (what another Mac changed is taken as it is).
        fitted = remoteBefore;
        differsFromICloud = false;
    } else {
        if (mergesToRemote) built = *remote; // too large as it stands: fitted below
        // `built` becomes the fitted layout.
        auto data = SyncBudget::fitInPlace(built, budget, remote, &keptBack);
        if (!data) {
            // The ledger holds the whole layout: nothing is kept back beside it.
            storeLedger(built);
            storeKeptBack({});
            if (broughtIn) recordReceived();
            status = Status::failed(tooLargeText);
            return;
        }
        differsFromICloud = !remote || built != *remote;
        fitted = std::make_shared<const DecodedLayout>(DecodedLayout{std::move(*data), std::move(built)});
    }
    storeLedger(fitted);
    storeKeptBack(keptBack);
    if (differsFromICloud && refusedUpload_ && fitted->bytes == *refusedUpload_) {
        // iCloud refused these very bytes: sending them again would only bring the refusal back,
        // pass after pass. This Mac keeps them until the layout changes.
        if (broughtIn) recordReceived();
        status = Status::failed(tooLargeText);
        return;
    }
    if (differsFromICloud) {
        lastUpload_ = fitted->bytes;
        store_->setData(fitted->bytes, SyncedLayout::storeKey);
        store_->synchronize();
        // iCloud now holds what was just encoded: known decoded too.
        remoteCache_ = fitted;
        const auto date = now_();
        lastSentAt = date;
        defaults_.set(lastSentAtKey, rt::PlistValue(date));
    } else if (const std::string keptBytes = keptBackBytes(); !broughtIn && ledgerBefore &&
                                                              ledgerBefore->bytes == fitted->bytes &&
                                                              keptBytes == keptBytesBefore) {
        // Nothing came in, nothing went out and the ledger stayed as it was, with what it kept back.
        settled_ = SettledPass{*identity, remoteBefore->bytes, fitted->bytes, keptBytes,
                               snapshot,  generation,          isOverQuota_};
    }
    if (broughtIn) recordReceived();
    status = Status{Status::Kind::upToDate, {}};
}

void CloudSyncService::stampLearntNames(SyncedLayout& stamped, const SyncedLayout& remote,
                                        std::int64_t budget) {
    std::vector<std::string> learnt;
    for (const auto& [identifier, rule] : stamped.items) {
        if (rule.placement != SyncedPlacement::hidden || !rule.ownerName ||
            rule.stamp.deviceID != deviceID_ || namedThisRun_.contains(identifier))
            continue;
        // iCloud holds this very rule without the name: the nameless copy wins the merge at equal
        // stamps, so the name would never go up. A copy of another stamp is another change, which
        // the merge settles as usual.
        const SyncedItemRule* theirs = ruleFor(remote, identifier);
        if (theirs && !theirs->ownerName && theirs->stamp == rule.stamp) learnt.push_back(identifier);
    }
    if (learnt.empty()) return;
    // The name changes no placement: the renewed rule outranks the nameless copy it replaces and
    // nothing later. A change another Mac made after that copy, which may not have reached this Mac
    // yet, still wins the merge everywhere.
    SyncedLayout renamed = stamped;
    for (const auto& identifier : learnt) {
        SyncedItemRule& rule = renamed.items.at(identifier);
        rule.stamp = SyncLedger::justAfter(rule.stamp);
    }
    // Names the byte budget strips again are not worth a new stamp: every pass would send one.
    const auto fitted = SyncBudget::fitted(SyncMerge::merge(renamed, remote), budget, &remote);
    if (!fitted || !fitted->layout.items.at(learnt.front()).ownerName) return;
    stamped = std::move(renamed);
    namedThisRun_.insert(learnt.begin(), learnt.end());
}

std::optional<rt::WallTime> CloudSyncService::lastSyncedAt() const {
    const auto& sent = lastSentAt.get();
    const auto& received = lastReceivedAt.get();
    if (sent && received) return std::max(*sent, *received);
    return sent ? sent : received;
}

std::optional<std::vector<std::string>> CloudSyncService::syncedItemOrder() const {
    const SyncedLayout* ledger = loadLedger();
    if (!ledger || !ledger->order) return std::nullopt;
    return ledger->order->identifiers;
}

bool CloudSyncService::awaitsName(const std::string& itemIdentifier) const {
    const SyncedLayout* ledger = loadLedger();
    const SyncedItemRule* rule = ledger ? ruleFor(*ledger, itemIdentifier) : nullptr;
    // Sent once a run, as the pass does (`stampLearntNames`).
    return rule && rule->placement == SyncedPlacement::hidden && !rule->ownerName &&
           rule->stamp.deviceID == deviceID_ && !namedThisRun_.contains(itemIdentifier);
}

bool CloudSyncService::holdsChosenRule(const std::string& itemIdentifier) const {
    const SyncedLayout* ledger = loadLedger();
    return ledger && SyncLedger::holdsChosenRule(*ledger, itemIdentifier);
}

bool CloudSyncService::isSyncingUnderLedgerAccount() const {
    if (!isEnabled.get() || !store_) return false;
    const auto identity = store_->accountIdentity();
    return identity && defaults_.string(accountKey) == identity;
}

std::optional<SyncedValue> CloudSyncService::syncedPreference(const std::string& key) const {
    // The ledger speaks for the Macs of the account it was synced under, and only while this Mac
    // syncs with them: switched off, signed out or under another account, it holds nothing to take.
    if (!isSyncingUnderLedgerAccount()) return std::nullopt;
    const SyncedLayout* ledger = loadLedger();
    if (!ledger) return std::nullopt;
    const auto found = ledger->preferences.find(key);
    if (found == ledger->preferences.end()) return std::nullopt;
    return found->second.value;
}
