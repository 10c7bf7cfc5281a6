#pragma once

#include "Platform/api/Observation.hpp"
#include "Platform/runtime/PropertyList.hpp"
#include "Platform/runtime/WeakOwner.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Why the store's contents changed from outside; the numbers are the platform's.
enum class CloudStoreChangeReason {
    serverChange = 0,
    initialSyncChange = 1,
    quotaViolation = 2,
    accountChange = 3
};

// All the sync service knows of a key-value store.
class KeyValueCloudStoreProtocol {
  public:
    virtual ~KeyValueCloudStoreProtocol() = default;
    virtual std::optional<std::string> data(const std::string& key) const = 0;
    virtual void setData(const std::string& bytes, const std::string& key) = 0;
    virtual void synchronize() = 0;
    // A digest of the signed-in account's identity token; nothing when signed out.
    virtual std::optional<std::string> accountIdentity() const = 0;

    std::function<void(std::optional<CloudStoreChangeReason>, std::vector<std::string>)> onExternalChange;
    std::function<void()> onAccountChange;
};

// The platform's store for this process.
class UbiquitousKeyValueCloudStore final : public KeyValueCloudStoreProtocol {
  public:
    UbiquitousKeyValueCloudStore();
    UbiquitousKeyValueCloudStore(const UbiquitousKeyValueCloudStore&) = delete;
    UbiquitousKeyValueCloudStore& operator=(const UbiquitousKeyValueCloudStore&) = delete;

    std::optional<std::string> data(const std::string& key) const override;
    void setData(const std::string& bytes, const std::string& key) override;
    void synchronize() override;
    // 64 lower-case hexadecimal digits: the SHA-256 of the archived identity token.
    std::optional<std::string> accountIdentity() const override;

  private:
    std::vector<ns::Observation> observers_;
    // What the notices hold weakly, so that a store that is gone is never called. Last, so that the
    // notices stop first.
    rt::WeakAnchor<UbiquitousKeyValueCloudStore> weak_{this};
};

namespace CloudStoreNotice {
// The reason of a notice's user info: an integer from 0 to 3, else nothing.
std::optional<CloudStoreChangeReason> reason(const std::optional<rt::PlistValue>& value);
// A notice's user info as delivered: its reason, and the changed keys (none when the list is
// missing or is not a list of strings).
struct Decoded {
    std::optional<CloudStoreChangeReason> reason;
    std::vector<std::string> keys;
};
Decoded decoded(const std::optional<std::map<std::string, rt::PlistValue>>& info);
} // namespace CloudStoreNotice
