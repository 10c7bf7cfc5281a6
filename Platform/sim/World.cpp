/*
 * Drives several Macs from one virtual clock. runDueOnEach is the core: it lets each loop run what
 * is due without moving the time itself, and runFor and runUntil alternate it with a step of the
 * clock to nextDeadline. The order of macs_ decides who runs first within one instant.
 */
#include "Platform/sim/World.hpp"

#include "Platform/runtime/SeededUuids.hpp"
#include "Platform/sim/SimCloud.hpp"

#include <algorithm>

namespace sim {

World::World(std::shared_ptr<rt::VirtualClock> clock)
    : clock_(clock ? std::move(clock) : std::make_shared<rt::VirtualClock>()),
      icloud_(std::make_unique<ICloudServer>()) {}

ICloudServer& World::icloud() {
    return *icloud_;
}

World::~World() {
    while (!macs_.empty()) {
        // The entry leaves the list before its Mac is destroyed, so the list never shows a Mac
        // that is halfway gone.
        std::unique_ptr<Mac> last = std::move(macs_.back().mac);
        macs_.pop_back();
        last.reset();
    }
}

Mac& World::addMac(const std::string& name, const Profile& profile, Mac::Options options) {
    options.clock = clock_;
    auto found = std::find_if(macs_.begin(), macs_.end(), [&](const Entry& e) { return e.name == name; });
    Mac* mac = nullptr;
    if (found != macs_.end()) {
        // The old Mac must go first, since plain assignment would build the new one while the old
        // still lived. Until then the entry holds null, which the loops below skip.
        found->mac.reset();
        found->mac = std::make_unique<Mac>(profile, std::move(options));
        mac = found->mac.get();
    } else {
        macs_.push_back({name, std::make_unique<Mac>(profile, std::move(options))});
        mac = macs_.back().mac.get();
    }
    mac->world_ = this;
    // Macs of one seed make up other identifiers each, by their names: otherwise they would share a
    // sync device identifier, and their stamps would pass for one Mac's.
    rt::seedUuids(mac->loop(), mac->seed(), name);
    return *mac;
}

Mac* World::mac(const std::string& name) const {
    for (const Entry& e : macs_)
        if (e.name == name) return e.mac.get();
    return nullptr;
}

bool World::removeMac(const std::string& name) {
    auto found = std::find_if(macs_.begin(), macs_.end(), [&](const Entry& e) { return e.name == name; });
    if (found == macs_.end()) return false;
    std::unique_ptr<Mac> gone = std::move(found->mac);
    macs_.erase(found);
    gone.reset();
    return true;
}

std::vector<std::string> World::names() const {
    std::vector<std::string> out;
    for (const Entry& e : macs_)
        out.push_back(e.name);
    return out;
}

std::size_t World::runDueOnEach(const std::function<bool()>* stopWhen, bool* stopped) {
    std::size_t total = 0;
    for (;;) {
        std::size_t ran = 0;
        // By index: nothing a loop runs adds or removes Macs, but a Mac may be replaced between
        // calls, so no iterator is kept across them.
        for (std::size_t i = 0; i < macs_.size(); ++i) {
            Mac* mac = macs_[i].mac.get();
            if (!mac) continue;
            {
                // This scope closes before the predicate is asked, so the predicate does not run
                // inside it.
                Mac::Scope scope(*mac);
                ran += mac->loop().runUntilIdle();
            }
            if (stopWhen && (*stopWhen)()) {
                *stopped = true;
                return total + ran;
            }
        }
        total += ran;
        // Only a full round without work ends the loop: rounds of 3, 1 and 0 pieces return 4.
        if (ran == 0) return total;
    }
}

std::size_t World::runUntilIdle() {
    return runDueOnEach(nullptr, nullptr);
}

std::optional<rt::Duration> World::nextDeadline() const {
    std::optional<rt::Duration> earliest;
    for (const Entry& e : macs_) {
        if (!e.mac) continue;
        auto next = e.mac->loop().nextDeadline();
        if (next && (!earliest || *next < *earliest)) earliest = next;
    }
    return earliest;
}

void World::runFor(rt::Duration d) {
    const rt::Duration end = clock_->reach(d);
    for (;;) {
        runUntilIdle();
        auto next = nextDeadline();
        // From 1000 s with d of 5 s and deadlines at 1002 s and 1007 s, the clock goes to 1002 s,
        // stops here, and ends at 1005 s.
        if (!next || *next > end) break;
        clock_->advanceTo(*next);
    }
    clock_->advanceTo(end);
    runUntilIdle();
}

bool World::runUntil(const std::function<bool()>& predicate, rt::Duration maxDuration) {
    const rt::Duration end = clock_->reach(maxDuration);
    for (;;) {
        if (predicate()) return true;
        bool stopped = false;
        runDueOnEach(&predicate, &stopped);
        if (stopped) return true;
        // Tested after the work has run, so work due exactly at the end still counts.
        if (clock_->uptime() >= end) return predicate();
        auto next = nextDeadline();
        clock_->advanceTo(next && *next <= end ? *next : end);
    }
}

} // namespace sim
