#pragma once

#include "Platform/api/CloudKeyValueStore.hpp"
#include "Platform/runtime/Clock.hpp"
#include "Platform/runtime/WeakOwner.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// iCloud's key-value store for simulated Macs: one server holds the values of every account (a
// World has one for all its Macs; a Mac on its own makes its own), and each Mac has a client with
// its signed-in account, its own copy of the account's values and its observers.

namespace rt {
class UserDefaults;
}

namespace sim {

class Mac;
class CloudClient;

class ICloudServer {
  public:
    struct Account {
        std::map<std::string, std::string> values;
    };

    ICloudServer();
    ~ICloudServer();
    ICloudServer(const ICloudServer&) = delete;
    ICloudServer& operator=(const ICloudServer&) = delete;

    std::map<std::string, Account> accounts;
    // How long a change takes to reach the other Macs (and a refusal to reach the writer).
    rt::Duration latency{0};
    // Values larger than this (bytes, key included) are refused: the old value stays and the writer
    // hears reason 2. Nothing: no quota.
    std::optional<std::size_t> quota;
    // Every write that reached the server, accepted or not, by Mac name (or "" for a lone Mac) and
    // the `icloud write` of another device ("(device)").
    struct Write {
        std::string writer;
        std::string account;
        std::string key;
        std::size_t bytes = 0;
        bool accepted = true;
        rt::Duration at{};
    };
    std::vector<Write> writes;

    // As another device would: stored, and every signed-in client of the account is told.
    void writeFromDevice(const std::string& account, const std::string& key, const std::string& bytes,
                         rt::Duration now);
    // Tells every signed-in client of every account (or of one) an external change, as given.
    void notifyAll(const std::optional<kvstore::UserInfo>& info);

    // Keeps the accounts' values in the property list at `file`, as a home keeps a Mac's
    // preferences: what the file holds is loaded now (in place of the accounts held so far), and
    // every value that reaches the server later is written there.
    void keepIn(const std::filesystem::path& file);

    // Internal, for the clients.
    void attach(CloudClient* client);
    void detach(CloudClient* client);
    void write(CloudClient& writer, const std::string& key, const std::string& bytes);
    const std::vector<CloudClient*>& clients() const { return clients_; }

  private:
    void keep(const std::string& account);
    std::vector<CloudClient*> clients_;
    std::unique_ptr<rt::UserDefaults> kept_;
};

// One Mac's side: the entitlement of Corvane's process, the signed-in account, the local copy and
// the observers. A service of the Mac.
class CloudClient {
  public:
    explicit CloudClient(Mac& mac);
    ~CloudClient();
    CloudClient(const CloudClient&) = delete;
    CloudClient& operator=(const CloudClient&) = delete;

    Mac& mac() { return mac_; }
    ICloudServer& server() { return *server_; }
    // Corvane's process carries the key-value store entitlement (on by default).
    bool entitlement = true;
    const std::optional<std::string>& account() const { return account_; }
    // Signing in (or switching) tells the identity observers; an account that holds values sends
    // them down with reason 1. Signing out empties the local copy.
    void signIn(const std::string& account);
    void signOut();

    std::optional<std::string> data(const std::string& key) const;
    void setData(const std::string& bytes, const std::string& key);
    // Sends the values set since the last time to the server.
    bool synchronize();
    std::optional<std::string> identityToken() const;
    const std::map<std::string, std::string>& localValues() const { return local_; }

    ns::Observation
    addExternalObserver(std::function<void(const std::optional<kvstore::UserInfo>&)> observer);
    ns::Observation addIdentityObserver(std::function<void()> observer);

    // Internal, for the server: after `delay`, while still signed in to `account`, the local copy
    // of `key` becomes `value` (erased when nothing) and the observers hear `info`.
    void receive(const std::string& account, const std::string& key, std::optional<std::string> value,
                 std::optional<kvstore::UserInfo> info, rt::Duration delay);
    std::string name() const;

  private:
    void notifyIdentity();
    Mac& mac_;
    std::unique_ptr<ICloudServer> ownServer_; // a lone Mac's own iCloud
    ICloudServer* server_ = nullptr;
    std::optional<std::string> account_;
    std::map<std::string, std::string> local_;
    std::map<std::string, std::string> unsent_;
    using External =
        std::vector<std::pair<std::uint64_t, std::function<void(const std::optional<kvstore::UserInfo>&)>>>;
    using Identity = std::vector<std::pair<std::uint64_t, std::function<void()>>>;
    std::shared_ptr<External> external_ = std::make_shared<External>();
    std::shared_ptr<Identity> identity_ = std::make_shared<Identity>();
    std::uint64_t nextID_ = 1;
    rt::WeakAnchor<CloudClient> weak_{this};
};

// The user info of a notice with a reason number and changed keys.
kvstore::UserInfo changeNotice(std::int64_t reason, const std::vector<std::string>& keys);

} // namespace sim
