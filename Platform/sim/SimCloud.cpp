// iCloud's key-value store on the simulated Macs, and the api over the current Mac's client.

#include "Platform/sim/SimCloud.hpp"

#include "Platform/sim/Mac.hpp"
#include "Platform/sim/World.hpp"

#include "Platform/runtime/UserDefaults.hpp"

#include <algorithm>

namespace sim {

// Simulates a key-value store that several Macs share through one server. A client reads and
// writes its own local copy, and synchronize() hands its unsent writes to the server, which stores
// or refuses each and passes the result to clients of the same account. Everything the server
// sends back goes through CloudClient::receive, which queues it on that Mac's loop and there
// updates the copy before calling observers. Change notices carry reason 0 for a write made
// elsewhere, 1 for the first download after sign-in and 2 for a write over the quota. The kvstore
// functions at the end forward to the current Mac's client.
kvstore::UserInfo changeNotice(std::int64_t reason, const std::vector<std::string>& keys) {
    return {{kvstore::changeReasonKey, rt::PlistValue(reason)},
            {kvstore::changedKeysKey, rt::PlistValue(keys)}};
}

// ---- Server ---------------------------------------------------------------------------------------

ICloudServer::ICloudServer() = default;
ICloudServer::~ICloudServer() = default;

// Replaces whatever accounts were in memory with those in the file; entries that aren't
// dictionaries, and values that aren't data, are skipped.
void ICloudServer::keepIn(const std::filesystem::path& file) {
    // One dictionary per account: the key's bytes as data.
    kept_ = std::make_unique<rt::UserDefaults>("iCloud", file);
    accounts.clear();
    for (const auto& name : kept_->keys()) {
        const auto values = kept_->dictionary(name);
        if (!values) continue;
        for (const auto& [key, value] : *values)
            if (const auto* bytes = value.dataValue())
                accounts[name].values[key] = std::string(bytes->begin(), bytes->end());
    }
}

// Rewrites the account's whole dictionary from memory, so accounts must already hold the new
// value. Without a prior keepIn the server lives in memory only.
void ICloudServer::keep(const std::string& account) {
    if (!kept_) return;
    rt::PlistValue::Dictionary values;
    for (const auto& [key, bytes] : accounts[account].values)
        values[key] = rt::PlistValue(rt::PlistValue::Data(bytes.begin(), bytes.end()));
    kept_->set(account, rt::PlistValue(std::move(values)));
}

void ICloudServer::attach(CloudClient* client) {
    clients_.push_back(client);
}

void ICloudServer::detach(CloudClient* client) {
    std::erase(clients_, client);
}

// The account is the writer's at the time of sending. Accepted and refused writes are both logged.
void ICloudServer::write(CloudClient& writer, const std::string& key, const std::string& bytes) {
    if (!writer.account()) return;
    const std::string account = *writer.account();
    auto& values = accounts[account].values;
    // The quota limits a single write, key included, not the account's total: with a quota of 10,
    // a 2-byte key can carry 8 bytes but not 9.
    const bool accepted = !quota || bytes.size() + key.size() <= *quota;
    writes.push_back({writer.name(), account, key, bytes.size(), accepted, writer.mac().uptime()});
    if (!accepted) {
        // The old value stays, on the server and, once the refusal arrives, on the writer.
        auto old = values.find(key);
        // If the server has no old value, nullopt makes the writer erase the key from its local
        // copy.
        writer.receive(account, key, old == values.end() ? std::nullopt : std::optional(old->second),
                       changeNotice(2, {key}), latency);
        return;
    }
    // Stored and kept before anyone is told. The writer gets no notice, as its copy already has
    // these bytes.
    values[key] = bytes;
    keep(account);
    for (CloudClient* other : clients_)
        if (other != &writer && other->account() == account)
            other->receive(account, key, bytes, changeNotice(0, {key}), latency);
}

// A write from outside the simulated Macs: no quota applies, and as no client is the writer, each
// one on the account is told.
void ICloudServer::writeFromDevice(const std::string& account, const std::string& key,
                                   const std::string& bytes, rt::Duration now) {
    accounts[account].values[key] = bytes;
    keep(account);
    writes.push_back({"(device)", account, key, bytes.size(), true, now});
    for (CloudClient* client : clients_)
        if (client->account() == account)
            client->receive(account, key, bytes, changeNotice(0, {key}), latency);
}

void ICloudServer::notifyAll(const std::optional<kvstore::UserInfo>& info) {
    // A bare notice carries no value: each client keeps its copy and only hears it.
    for (CloudClient* client : clients_)
        if (client->account()) client->receive(*client->account(), "", std::nullopt, info, latency);
}

// ---- Client ---------------------------------------------------------------------------------------

CloudClient::CloudClient(Mac& mac) : mac_(mac) {
    if (World* world = mac.world()) {
        server_ = &world->icloud();
    } else {
        ownServer_ = std::make_unique<ICloudServer>();
        server_ = ownServer_.get();
    }
    server_->attach(this);
}

CloudClient::~CloudClient() {
    server_->detach(this);
}

// Finds the name by comparing addresses; it is empty for a Mac outside a World.
std::string CloudClient::name() const {
    if (World* world = mac_.world())
        for (const auto& name : world->names())
            if (world->mac(name) == &mac_) return name;
    return "";
}

void CloudClient::signIn(const std::string& account) {
    if (account_ == account) return;
    account_ = account;
    // Writes queued under the previous account must not reach the new one.
    unsent_.clear();
    // The copy is filled at once; only the notice about it waits for the server's latency.
    local_ = server_->accounts[account].values;
    notifyIdentity();
    if (!local_.empty()) {
        std::vector<std::string> keys;
        for (const auto& [key, _] : local_)
            keys.push_back(key);
        // The first download of an account that holds values.
        receive(account, "", std::nullopt, changeNotice(1, keys), server_->latency);
    }
}

void CloudClient::signOut() {
    if (!account_) return;
    account_.reset();
    local_.clear();
    unsent_.clear();
    notifyIdentity();
}

std::optional<std::string> CloudClient::data(const std::string& key) const {
    auto it = local_.find(key);
    if (it == local_.end()) return std::nullopt;
    return it->second;
}

// Changes the local copy at once. Setting a key twice before synchronize() sends only the last
// bytes, and without an account nothing is queued.
void CloudClient::setData(const std::string& bytes, const std::string& key) {
    local_[key] = bytes;
    if (account_) unsent_[key] = bytes;
}

// True means the writes were handed over, not accepted: a refusal comes later through receive.
bool CloudClient::synchronize() {
    if (!account_) return false;
    // Emptying the queue first means each write is sent once.
    auto sending = std::exchange(unsent_, {});
    for (const auto& [key, bytes] : sending)
        server_->write(*this, key, bytes);
    return true;
}

std::optional<std::string> CloudClient::identityToken() const {
    if (!account_) return std::nullopt;
    return "token:" + *account_; // opaque: only its digest is ever looked at
}

void CloudClient::receive(const std::string& account, const std::string& key,
                          std::optional<std::string> value, std::optional<kvstore::UserInfo> info,
                          rt::Duration delay) {
    auto deliver = weak_.bind([this, account, key, value = std::move(value), info = std::move(info)] {
        // Checked on delivery, not on sending: a change still under way when the user signs out or
        // switches account is dropped.
        if (account_ != account) return;
        // An empty key marks a bare notice, which leaves the copy alone.
        if (!key.empty()) {
            if (value)
                local_[key] = *value;
            else
                local_.erase(key);
        }
        // Observers may add or remove observers while being called, so the ids are listed first
        // and each is looked up again. One removed by an earlier observer is skipped, and one
        // added meanwhile waits for the next notice.
        std::vector<std::uint64_t> ids;
        for (const auto& [id, _] : *external_)
            ids.push_back(id);
        for (std::uint64_t id : ids) {
            auto it = std::find_if(external_->begin(), external_->end(),
                                   [&](const auto& e) { return e.first == id; });
            if (it == external_->end()) continue;
            // A copy, so the function stays alive even if it removes itself from the list.
            auto observer = it->second;
            observer(info);
        }
    });
    if (delay > rt::Duration::zero())
        mac_.loop().postAfter(delay, std::move(deliver));
    else
        mac_.loop().post(std::move(deliver));
}

void CloudClient::notifyIdentity() {
    std::weak_ptr<Identity> weak = identity_;
    mac_.loop().post([weak] {
        auto list = weak.lock();
        if (!list) return;
        // Iterates over a copy but checks the live list, so an observer removed during the round
        // isn't called.
        auto copy = *list;
        for (auto& entry : copy) {
            const std::uint64_t id = entry.first;
            if (std::any_of(list->begin(), list->end(), [&](const auto& e) { return e.first == id; }))
                entry.second();
        }
    });
}

ns::Observation
CloudClient::addExternalObserver(std::function<void(const std::optional<kvstore::UserInfo>&)> observer) {
    const std::uint64_t id = nextID_++;
    external_->emplace_back(id, std::move(observer));
    // The weak pointer lets the observation outlive the client: once the list is gone, removal
    // does nothing.
    std::weak_ptr<External> weak = external_;
    return ns::Observation([weak, id] {
        if (auto list = weak.lock()) std::erase_if(*list, [&](const auto& e) { return e.first == id; });
    });
}

ns::Observation CloudClient::addIdentityObserver(std::function<void()> observer) {
    const std::uint64_t id = nextID_++;
    identity_->emplace_back(id, std::move(observer));
    std::weak_ptr<Identity> weak = identity_;
    return ns::Observation([weak, id] {
        if (auto list = weak.lock()) std::erase_if(*list, [&](const auto& e) { return e.first == id; });
    });
}

} // namespace sim

// ---- The api, on the current Mac --------------------------------------------------------------------

namespace kvstore {

namespace {
// Null when there is no current Mac; the functions below then return empty results or do nothing.
sim::CloudClient* client() {
    sim::Mac* mac = sim::Mac::current();
    return mac ? &mac->service<sim::CloudClient>() : nullptr;
}
} // namespace

std::optional<std::string> data(const std::string& key) {
    auto* c = client();
    return c ? c->data(key) : std::nullopt;
}

void setData(const std::string& bytes, const std::string& key) {
    if (auto* c = client()) c->setData(bytes, key);
}

bool synchronize() {
    auto* c = client();
    return c && c->synchronize();
}

ns::Observation addDidChangeExternallyObserver(std::function<void(const std::optional<UserInfo>&)> observer) {
    auto* c = client();
    return c ? c->addExternalObserver(std::move(observer)) : ns::Observation();
}

ns::Observation addIdentityDidChangeObserver(std::function<void()> observer) {
    auto* c = client();
    return c ? c->addIdentityObserver(std::move(observer)) : ns::Observation();
}

std::optional<std::string> ubiquityIdentityToken() {
    auto* c = client();
    return c ? c->identityToken() : std::nullopt;
}

// Knows a single entitlement; any other name gives false.
bool hasEntitlement(const std::string& name) {
    auto* c = client();
    return c && name == keyValueStoreEntitlement && c->entitlement;
}

} // namespace kvstore
