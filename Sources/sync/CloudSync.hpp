#pragma once

#include "Platform/runtime/Published.hpp"

#include <memory>
#include <set>
#include <string>
#include <vector>

// The local layout a sync pass sends: the hidden rules and the recorded item order.
struct CloudSyncLocalSnapshot {
    std::set<std::string> hiddenItemIdentifiers;
    std::vector<std::string> itemOrder;
    friend bool operator==(const CloudSyncLocalSnapshot&, const CloudSyncLocalSnapshot&) = default;
};

// A merged layout to adopt.
struct SyncedLayout {
    std::set<std::string> hiddenItemIdentifiers;
    std::vector<std::string> itemOrder;
    friend bool operator==(const SyncedLayout&, const SyncedLayout&) = default;
};

// What the sync service asks of the manager.
class CloudSyncLocalState {
  public:
    virtual ~CloudSyncLocalState() = default;
    virtual CloudSyncLocalSnapshot cloudSyncSnapshot() = 0;
    virtual void applyCloudSyncLayout(const SyncedLayout& layout,
                                      const std::set<std::string>& placedByOtherMacs) = 0;
};

// Keeps the layout in step across the user's Macs. This build carries the service's outer shape
// only: it attaches the local state and never adopts anything.
class CloudSyncService {
  public:
    CloudSyncService();

    // Attaches the local state (held weakly) and runs a first pass.
    void start(std::weak_ptr<CloudSyncLocalState> localState);
    // The local layout changed (an apply recorded a new item order, a rule changed).
    void localStateDidChange();

    rt::Published<bool> didAdoptRemoteLayout;

  private:
    std::weak_ptr<CloudSyncLocalState> localState_;
};
