#pragma once

#include "Platform/runtime/Clock.hpp"
#include "Platform/sim/Mac.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class ICloudServer;

// Several simulated Macs on one time line. The World owns the shared virtual clock and the Macs,
// and steps every Mac's loop in one deadline order: it takes the earliest deadline of all the
// loops, moves the clock there, and lets each loop run what is due (in the order the Macs were
// added), until nothing is due anywhere. So work due at 1 s on one Mac runs at 1 s whichever Mac
// is being driven, and waiting on one Mac never holds up another's timers.
//
// Each Mac runs inside its own Mac::Scope (its loop and the application hosted on it are the
// current ones). A Mac of a World forwards its runFor / runUntilIdle to the World.
//
// It is built on the loops' public face alone (nextDeadline, runUntilIdle, the clock's advanceTo):
// whatever waits the loops register as deadlines, the World honours.
class World {
  public:
    // A fresh virtual clock (uptime 1000 s, 2026-01-01), or the one given.
    explicit World(std::shared_ptr<rt::VirtualClock> clock = nullptr);
    // The Macs go in the reverse order of their adding.
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    rt::VirtualClock& clock() { return *clock_; }
    const std::shared_ptr<rt::VirtualClock>& sharedClock() const { return clock_; }
    rt::Duration uptime() const { return clock_->uptime(); }

    // A Mac on the World's clock (Options::clock is ignored). A Mac already of that name is
    // destroyed first and the new one takes its place in the stepping order.
    Mac& addMac(const std::string& name, const Profile& profile, Mac::Options options = {});
    // The Mac of that name, or null.
    Mac* mac(const std::string& name) const;
    // False when there is none of that name.
    bool removeMac(const std::string& name);
    // Names in stepping order.
    std::vector<std::string> names() const;
    std::size_t size() const { return macs_.size(); }

    // Runs what is due now on every Mac, round after round, until no loop has anything due
    // (work on one Mac may post for now to another); never moves the clock. Answers how many
    // pieces of work ran.
    std::size_t runUntilIdle();
    // Steps to each next deadline of any Mac in turn, runs what is due there, and ends at exactly
    // now + d (later only if blocking work inside moved the clock past the end itself).
    void runFor(rt::Duration d);
    // Runs until the predicate holds (checked after each Mac's share of each instant) or
    // maxDuration has passed; stops at the instant it holds. Answers the predicate's last value.
    bool runUntil(const std::function<bool()>& predicate, rt::Duration maxDuration);
    // The earliest deadline of all the Macs' loops.
    std::optional<rt::Duration> nextDeadline() const;

    // iCloud, shared by the Macs of the World: its accounts and their values.
    ICloudServer& icloud();

  private:
    struct Entry {
        std::string name;
        std::unique_ptr<Mac> mac;
    };
    std::size_t runDueOnEach(const std::function<bool()>* stopWhen, bool* stopped);

    std::shared_ptr<rt::VirtualClock> clock_;
    // Made before the Macs and gone after them: their clients detach from it as they go.
    std::unique_ptr<ICloudServer> icloud_;
    std::vector<Entry> macs_;
};

} // namespace sim
