#pragma once

// Corvane on several simulated Macs of one iCloud account, driven by the scenario words: the Macs'
// users, iCloud's delays and what each Mac and iCloud hold once the Macs settle.
#include "Platform/sim/SimCloud.hpp"
#include "Simulator/Commands.hpp"
#include "Sources/sync/SyncedLayout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace synctest {

// A duration as the scenario words take it.
inline std::string seconds(double value) {
    return std::to_string(static_cast<int>(value * 1000)) + "ms";
}

struct SyncMacs {
    // Runs each line; the first that fails is reported with its text.
    bool run(const std::vector<std::string>& lines) {
        for (const auto& line : lines) {
            const auto result = interpreter.execute(line);
            if (!result.ok) {
                ADD_FAILURE() << line << ": " << result.error;
                return false;
            }
        }
        return true;
    }
    // Moves an item between the configuration's lists on one Mac, as its user does. An apply that
    // a change from the other Mac started locks the lists and closes them when it ends: the user
    // then opens them again.
    bool move(const std::string& mac, const std::string& item, const std::string& to) {
        const std::string drag = "drag \"" + item + "\" to \"" + to + "\"";
        for (int attempt = 0;; ++attempt) {
            if (!run({"use " + mac, "click control right", "choose \"Configure Items…\"", "wait 1s"}))
                return false;
            if (interpreter.execute(drag).ok) return run({"use main"});
            if (attempt == 10) return run({drag});
            if (!run({"key escape", "wait 1s"})) return false;
        }
    }
    // Runs every Mac for `duration` seconds, or fails once iCloud has taken more than `writes`
    // writes meanwhile: Macs that trade uploads for ever end here, however short iCloud's delay.
    bool settle(double duration, std::size_t writes = 20) {
        const std::size_t before = server().writes.size();
        const auto tooMany = [&] { return server().writes.size() - before > writes; };
        session.world().runUntil(tooMany, rt::seconds(duration));
        if (!tooMany()) return true;
        ADD_FAILURE() << "iCloud took more than " << writes << " writes in " << duration << " s";
        return false;
    }
    sim::ICloudServer& server() { return session.mac().service<sim::CloudClient>().server(); }
    SyncedLayout iCloudLayout(const std::string& account = "me") {
        return std::get<SyncedLayout>(
            SyncedLayout::decoded(server().accounts[account].values[SyncedLayout::storeKey]));
    }

    corvane_cli::Session session{corvane_cli::SessionOptions{}};
    corvane_cli::CommandInterpreter interpreter{session};
};

} // namespace synctest
