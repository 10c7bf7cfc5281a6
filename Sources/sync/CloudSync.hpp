#pragma once

#include "Platform/runtime/Published.hpp"
#include "Sources/sync/SyncLedger.hpp"

#include <memory>
#include <set>
#include <string>
#include <vector>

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
