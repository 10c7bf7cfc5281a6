#include "Sources/sync/CloudSync.hpp"

CloudSyncService::CloudSyncService() : didAdoptRemoteLayout(false) {}

void CloudSyncService::start(std::weak_ptr<CloudSyncLocalState> localState) {
    localState_ = std::move(localState);
}

void CloudSyncService::localStateDidChange() {}
