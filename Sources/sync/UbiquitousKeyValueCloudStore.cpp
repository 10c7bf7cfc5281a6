/*
 * Passes reads and writes straight to the platform's key-value store and turns its two
 * notifications into the protocol's callbacks. A change notice goes through
 * CloudStoreNotice::decoded first, so a handler gets a typed reason and a plain key list. The
 * observers start in the constructor, while each callback is looked up at delivery and so may be
 * set or replaced later.
 */
#include "Sources/sync/UbiquitousKeyValueCloudStore.hpp"

#include "Platform/api/CloudKeyValueStore.hpp"
#include "Platform/runtime/Sha256.hpp"

namespace CloudStoreNotice {

std::optional<CloudStoreChangeReason> reason(const std::optional<rt::PlistValue>& value) {
    if (!value) return std::nullopt;
    const auto number = value->integerValue();
    // The range is checked before the cast: 4 or -1 gives no reason, not a value outside the enum.
    if (!number || *number < 0 || *number > 3) return std::nullopt;
    return static_cast<CloudStoreChangeReason>(*number);
}

Decoded decoded(const std::optional<kvstore::UserInfo>& info) {
    Decoded notice;
    if (!info) return notice;
    auto found = info->find(kvstore::changeReasonKey);
    notice.reason = reason(found == info->end() ? std::nullopt : std::optional(found->second));
    if (auto list = info->find(kvstore::changedKeysKey); list != info->end())
        notice.keys = list->second.stringArrayValue().value_or(std::vector<std::string>{});
    return notice;
}

} // namespace CloudStoreNotice

UbiquitousKeyValueCloudStore::UbiquitousKeyValueCloudStore() {
    // The handlers are called through copies: one may release the store.
    observers_.push_back(kvstore::addDidChangeExternallyObserver(
        weak_.bind([this](const std::optional<kvstore::UserInfo>& info) {
            // Without a handler the notice is dropped, not kept for later.
            if (!onExternalChange) return;
            auto notice = CloudStoreNotice::decoded(info);
            auto handler = onExternalChange;
            handler(notice.reason, std::move(notice.keys));
        })));
    observers_.push_back(kvstore::addIdentityDidChangeObserver(weak_.bind([this] {
        if (!onAccountChange) return;
        auto handler = onAccountChange;
        handler();
    })));
}

std::optional<std::string> UbiquitousKeyValueCloudStore::data(const std::string& key) const {
    return kvstore::data(key);
}

void UbiquitousKeyValueCloudStore::setData(const std::string& bytes, const std::string& key) {
    kvstore::setData(bytes, key);
}

void UbiquitousKeyValueCloudStore::synchronize() {
    (void)kvstore::synchronize();
}

std::optional<std::string> UbiquitousKeyValueCloudStore::accountIdentity() const {
    const auto token = kvstore::ubiquityIdentityToken();
    if (!token) return std::nullopt;
    // Equal tokens give equal digests, so accounts can be compared without handing out the token.
    return rt::sha256Hex(*token);
}
