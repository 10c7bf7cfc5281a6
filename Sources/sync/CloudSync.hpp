#pragma once

#include "Platform/runtime/Clock.hpp"
#include "Platform/runtime/Published.hpp"
#include "Platform/runtime/TaskScope.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/runtime/WeakOwner.hpp"
#include "Sources/sync/CloudSyncLocalState.hpp"
#include "Sources/sync/SyncLedger.hpp"
#include "Sources/sync/UbiquitousKeyValueCloudStore.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The outcome of the last pass or switch.
struct CloudSyncStatus {
    enum class Kind { failed, off, unavailable, signedOut, waitingForICloud, upToDate };
    Kind kind = Kind::off;
    std::string text; // for `failed`: what the user reads

    static CloudSyncStatus failed(std::string text) { return {Kind::failed, std::move(text)}; }
    friend bool operator==(const CloudSyncStatus&, const CloudSyncStatus&) = default;
};

// Keeps this Mac's layout and the copy in the iCloud key-value store in step: one pass reads the
// shared layout, stamps the local state against the ledger, merges (the later stamp wins), applies
// what came in, and uploads when iCloud's copy differs.
class CloudSyncService {
  public:
    using Status = CloudSyncStatus;
    using Now = std::function<rt::WallTime()>;

    static constexpr const char* enabledKey = "Corvane.cloudSync.enabled";
    static constexpr const char* deviceIDKey = "Corvane.cloudSync.deviceID";
    static constexpr const char* accountKey = "Corvane.cloudSync.account";
    static constexpr const char* ledgerKey = "Corvane.cloudSync.ledger";
    // What the byte budget kept off iCloud at the last pass (this Mac's versions of those entries),
    // which the next pass stamps against in place of the ledger's copies.
    static constexpr const char* keptBackKey = "Corvane.cloudSync.keptBack";
    static constexpr const char* lastSentAtKey = "Corvane.cloudSync.lastSentAt";
    static constexpr const char* lastReceivedAtKey = "Corvane.cloudSync.lastReceivedAt";
    static constexpr const char* lastSyncedAtKey = "Corvane.cloudSync.lastSyncedAt";
    // The bytes of the last iCloud copy this Mac could not read and replaced, kept as they were.
    static constexpr const char* unreadableLayoutKey = "Corvane.cloudSync.unreadableLayout";
    static constexpr double debounceSeconds = 1.5;
    static constexpr std::int64_t byteBudget = 1'000'000;
    static constexpr std::int64_t overQuotaByteBudget = 500'000;
    static constexpr const char* unreadableText = "iCloud has a layout Corvane can't read.";
    static constexpr const char* tooLargeText =
        "This layout is too large for iCloud. This Mac keeps it, and syncing resumes once it is smaller.";

    CloudSyncService(std::shared_ptr<KeyValueCloudStoreProtocol> store, rt::UserDefaults& defaults, Now now,
                     rt::Duration baselineGrace);
    ~CloudSyncService();
    CloudSyncService(const CloudSyncService&) = delete;
    CloudSyncService& operator=(const CloudSyncService&) = delete;

    // The platform's store when the entitlement is there, the standard defaults, the loop's date
    // and a grace of 20 s.
    static std::shared_ptr<CloudSyncService> makeDefault();

    rt::Published<bool> isEnabled;
    rt::Published<Status> status;
    rt::Published<std::optional<rt::WallTime>> lastSentAt;
    rt::Published<std::optional<rt::WallTime>> lastReceivedAt;
    rt::Published<bool> didAdoptRemoteLayout;

    bool isAvailable() const { return isAvailable_; }
    const std::string& deviceID() const { return deviceID_; }
    // The date a pass run now would stamp with.
    rt::WallTime now() const { return now_(); }
    // The user's switch: persisted; on runs a pass, off says so.
    void setEnabled(bool enabled);

    // Attaches the local state (held weakly) and runs a first pass.
    void start(std::weak_ptr<CloudSyncLocalState> localState);
    void syncNow();
    // A pass 1.5 s after the last local change.
    void localStateDidChange();

    std::optional<rt::WallTime> lastSyncedAt() const;
    std::optional<std::vector<std::string>> syncedItemOrder() const;
    // The ledger's value of a synced preference: what every Mac held at the last pass. Nothing while
    // sync is off, no account is signed in, or the account is not the one the ledger was synced under.
    std::optional<SyncedValue> syncedPreference(const std::string& key) const;
    // Whether this Mac syncs, under the account its ledger was synced under: sync on, an account
    // signed in, and that account the ledger's.
    bool isSyncingUnderLedgerAccount() const;
    bool isOverQuota() const { return isOverQuota_; }
    // Whether the synced layout holds this Mac's hidden rule for the item without its
    // application's name, which the next pass sends once the local state knows it.
    bool awaitsName(const std::string& itemIdentifier) const;
    // Whether the synced layout holds a rule a user chose for the item, by its own identifier or
    // its application's.
    bool holdsChosenRule(const std::string& itemIdentifier) const;

  private:
    // A layout with the bytes it was read from, so that the same bytes are not decoded again.
    struct DecodedLayout {
        std::string bytes;
        SyncedLayout layout;
    };
    // The inputs of the last pass that changed nothing: iCloud's bytes, the ledger's bytes, the
    // local state (with the generation it was taken at) and the budget. A pass that finds them all
    // again would change nothing either.
    struct SettledPass {
        std::string identity;
        std::string remoteBytes;
        std::string ledgerBytes;
        std::string keptBackBytes; // empty when nothing was kept back
        CloudSyncLocalSnapshot snapshot;
        std::uint64_t generation = 0;
        bool isOverQuota = false;
    };

    // The ledger as stored, decoded once per distinct bytes; null without a readable one.
    const SyncedLayout* loadLedger() const;
    bool hasBaselineGraceElapsed() const;
    void scheduleGraceSync();
    rt::Task<void> graceAfter(rt::Duration delay);
    void recordReceived();
    // Stores the layout as the ledger (encoding it; a layout that cannot be encoded leaves the
    // ledger as it was), or a layout already encoded.
    void storeLedger(const SyncedLayout& layout);
    void storeLedger(std::shared_ptr<const DecodedLayout> encoded);
    // What the last pass kept back, as stored (empty when nothing), and its layout.
    std::string keptBackBytes() const;
    SyncedLayout loadKeptBack() const;
    // Stores what this pass kept back; with nothing kept back, the key goes.
    void storeKeptBack(const SyncedLayout& keptBack);
    void handleExternalChange(std::optional<CloudStoreChangeReason> reason,
                              const std::vector<std::string>& keys);
    // Gives this Mac's hidden rules that iCloud holds without the name the snapshot now knows a
    // stamp just after that copy's, so that the name goes up with them.
    void stampLearntNames(SyncedLayout& stamped, const SyncedLayout& remote, std::int64_t budget);

    bool isAvailable_;
    std::string deviceID_;
    std::weak_ptr<CloudSyncLocalState> localState_;
    std::shared_ptr<KeyValueCloudStoreProtocol> store_;
    rt::UserDefaults& defaults_;
    Now now_;
    rt::Duration baselineGrace_;
    // On uptime: a date set back or ahead neither stretches nor ends the first-sync grace.
    std::optional<rt::Duration> startedAt_;
    rt::ReplaceableTask<> pendingSyncTask_;
    rt::TaskHandle<> graceTask_; // empty once its pass starts
    bool isOverQuota_ = false;
    // The bytes last sent, and those a quota notice refused: never sent again as they are.
    std::optional<std::string> lastUpload_;
    std::optional<std::string> refusedUpload_;
    // Shared: after an upload the ledger and iCloud hold the same layout.
    mutable std::shared_ptr<const DecodedLayout> ledgerCache_;
    std::shared_ptr<const DecodedLayout> remoteCache_;
    std::optional<SettledPass> settled_;
    // Rules whose name this run sent with a new stamp. iCloud's copy decides whether a name is
    // missing there, whichever run sent the rule; this only keeps that to once a run, should another
    // Mac keep sending the rule back without its name (its budget strips names, say).
    std::set<std::string> namedThisRun_;
    rt::WeakAnchor<CloudSyncService> weak_{this}; // what the store's callbacks hold weakly
    rt::TaskScope tasks_;
};
