// The words for iCloud and layout sync: `icloud …`, `entitlement off`, `expect icloud …`,
// `expect sync …`, `show icloud`; and `clock shift`, the date that sync and arrivals read.
#include "Simulator/Commands.hpp"

#include "Platform/runtime/Date.hpp"
#include "Platform/sim/SimCloud.hpp"
#include "Simulator/CommandLine.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/sync/CloudSync.hpp"

#include <chrono>
#include <fstream>
#include <sstream>

namespace corvane_cli {

// Carries out the script words that set up, show and check iCloud sync. The words that change
// something act on the simulated cloud client, its server or the clock; the icloud and clock words
// then settle the session before they report success. The checks read the same client and server,
// or the sync status of the running manager, and answer unmet with what they saw, while a
// malformed word or number is a failure. An account must be signed in before a device write, and
// the entitlement must be set before Corvane runs.
std::string syncStatusName(const CloudSyncStatus& status) {
    switch (status.kind) {
    // The failure's text is part of the name, in quotes, so a check on a failed sync compares the
    // text too: "no network" gives failed "no network".
    case CloudSyncStatus::Kind::failed:
        return "failed \"" + status.text + "\"";
    case CloudSyncStatus::Kind::off:
        return "off";
    case CloudSyncStatus::Kind::unavailable:
        return "unavailable";
    case CloudSyncStatus::Kind::signedOut:
        return "signedOut";
    case CloudSyncStatus::Kind::waitingForICloud:
        return "waiting";
    case CloudSyncStatus::Kind::upToDate:
        return "upToDate";
    }
    // Reached only when the kind is none of the listed values. The switch has no default, so a
    // compiler that warns of unhandled enumerators can point here when a kind is added.
    return "?";
}

namespace {

// A synced preference's value as the words `expect icloud layout preference` compares: true or
// false; the text; the texts one word each ("none" for no text); the shortcut as it is shown, or
// "none".
std::vector<std::string> preferenceWords(const SyncedValue& value) {
    if (const bool* on = std::get_if<bool>(&value.value)) return {*on ? "true" : "false"};
    if (const auto* text = std::get_if<std::string>(&value.value)) return {*text};
    // An empty list still becomes one word because the check needs at least one value after the
    // key. A list whose only text is "none" therefore reads the same as an empty one.
    if (const auto* texts = std::get_if<std::vector<std::string>>(&value.value))
        return texts->empty() ? std::vector<std::string>{"none"} : *texts;
    // The last alternative is taken without a test: std::get throws if the variant holds something
    // else, so a new kind of value needs its own branch above.
    const auto& shortcut = std::get<SyncedValue::Shortcut>(value.value).shortcut;
    return {shortcut ? shortcut->displayString() : "none"};
}

} // namespace

// The layout iCloud holds for the target Mac's account.
std::optional<SyncedLayout> accountLayout(sim::CloudClient& client, std::string& why) {
    // Each path that returns nothing fills `why` with words that fit after "saw"; on success `why`
    // is left as it was.
    if (!client.account()) {
        why = "this Mac signed out";
        return std::nullopt;
    }
    const auto& values = client.server().accounts[*client.account()].values;
    auto found = values.find(SyncedLayout::storeKey);
    if (found == values.end()) {
        why = "no layout in iCloud";
        return std::nullopt;
    }
    auto decoded = SyncedLayout::decoded(found->second);
    // A layout that is there but cannot be read gets its own reason, with the decoder's
    // description, so it is not mistaken for a missing one.
    if (auto* error = std::get_if<CloudSyncError>(&decoded)) {
        why = "a layout that does not decode: " + error->description;
        return std::nullopt;
    }
    return std::get<SyncedLayout>(decoded);
}

// The branches match the word together with its count of words, so a known word with too few or
// too many falls through to the usage line. A refused word returns before it has changed the
// client or server; the accepted ones all meet at the settle below.
CommandResult CommandInterpreter::icloudCommand(const std::vector<std::string>& w) {
    auto& client = session_.mac().service<sim::CloudClient>();
    auto& server = client.server();
    if (w.size() == 3 && w[1] == "account") {
        client.signIn(w[2]);
    } else if (w.size() == 2 && w[1] == "signout") {
        client.signOut();
    } else if (w.size() == 3 && w[1] == "latency") {
        const auto seconds = readDuration(w[2], ranges::cloudLatency);
        if (!seconds)
            return CommandResult::failure(numberRefusal("icloud latency", w[2], ranges::cloudLatency));
        server.latency = rt::seconds(*seconds);
    } else if (w.size() == 3 && w[1] == "quota") {
        // `off` empties the optional, which `show icloud` prints as none. It is tested first
        // because it is not a number and readNumber would refuse it.
        if (w[2] == "off") {
            server.quota.reset();
        } else {
            const auto bytes = readNumber(w[2], ranges::byteCount);
            if (!bytes) return CommandResult::failure(numberRefusal("icloud quota", w[2], ranges::byteCount));
            // The conversion is defined only for values that fit std::size_t, so ranges::byteCount
            // has to stay non-negative and within that type.
            server.quota = static_cast<std::size_t>(*bytes);
        }
    } else if (w.size() == 4 && w[1] == "write") {
        // The write goes into the account this Mac is signed in to; the dereference further down
        // relies on this check.
        if (!client.account()) return CommandResult::failure("icloud write: this Mac is signed out");
        auto bytes = argumentText(w[3], filesDirectory);
        if (!bytes) return CommandResult::failure("icloud write: cannot read " + w[3]);
        server.writeFromDevice(*client.account(), w[2], *bytes, session_.mac().uptime());
    } else if ((w.size() == 3 || w.size() == 4) && w[1] == "notice") {
        // Three shapes come out of this: `none` alone sends no user info at all, `none KEYS` sends
        // info with the changed keys but no reason, and a reason with or without KEYS sends info
        // that holds the reason.
        std::optional<kvstore::UserInfo> info;
        if (w[2] != "none" || w.size() == 4) info = kvstore::UserInfo{};
        if (w[2] != "none") {
            try {
                // std::stoll stops at the first character that is not a digit, so `used` has to
                // cover the whole word. For "12x" it reads 12 with `used` 2 against a length of 3;
                // the throw leads to the catch, which sends the word as text. A number too large
                // for long long ends there as well.
                std::size_t used = 0;
                const long long reason = std::stoll(w[2], &used);
                if (used != w[2].size()) throw std::invalid_argument(w[2]);
                (*info)[kvstore::changeReasonKey] = rt::PlistValue(static_cast<std::int64_t>(reason));
            } catch (...) {
                (*info)[kvstore::changeReasonKey] = rt::PlistValue(w[2]);
            }
        }
        if (w.size() == 4) {
            // Whatever the JSON holds is passed on as the changed keys, with no check of its
            // shape, so a script can send a value that is not a list.
            auto keys = rt::PlistValue::parseJSON(w[3]);
            if (!keys) return CommandResult::failure("icloud notice: not JSON: " + w[3]);
            (*info)[kvstore::changedKeysKey] = *keys;
        }
        server.notifyAll(info);
    } else {
        return usage("icloud");
    }
    session_.settle();
    return CommandResult::success();
}

CommandResult CommandInterpreter::clockCommand(const std::vector<std::string>& w) {
    if (w.size() != 3 || w[1] != "shift") return usage("clock");
    const auto seconds = readDuration(w[2], ranges::dateShift);
    if (!seconds) return CommandResult::failure(numberRefusal("clock shift", w[2], ranges::dateShift));
    // The date reached stays within whole years a date holds, with months to spare at either end
    // for the spans Corvane adds to it; shifts one after another would otherwise run past its end.
    // Waits carry the date on to the last one it holds: from there a shift back, towards these
    // years, is taken, and only one further out is refused.
    using namespace std::chrono;
    // Both bounds are themselves allowed, since the comparisons below are strict.
    static const rt::WallTime earliest = sys_days{year{1678} / January / 1};
    static const rt::WallTime latest = sys_days{year{2262} / January / 1};
    auto& clock = session_.world().clock();
    // The sum is made in seconds as a double. In the clock's own units a long shift could overflow
    // before it was compared; as a double it simply lands beyond the bound.
    auto secondsOf = [](rt::WallTime date) { return duration<double>(date.time_since_epoch()).count(); };
    const double reached = secondsOf(clock.now()) + *seconds;
    // Only the bound in the direction of the shift is tested. With the clock at 1 March 2262, a
    // shift back of 30 days lands on 30 January, still after the latest date, and is taken; any
    // shift forward from there is refused.
    if ((*seconds < 0 && reached < secondsOf(earliest)) || (*seconds > 0 && reached > secondsOf(latest)))
        return CommandResult::failure("clock: " + w[2] + " leaves the dates the clock holds, " +
                                      rt::formatISO8601(earliest) + " to " + rt::formatISO8601(latest));
    // Done only after the range test, because this addition is in the clock's own units.
    clock.setNow(clock.now() + duration_cast<rt::WallTime::duration>(rt::seconds(*seconds)));
    session_.settle();
    return CommandResult::success();
}

CommandResult CommandInterpreter::entitlementCommand(const std::vector<std::string>& w) {
    if (w.size() != 2 || (w[1] != "off" && w[1] != "on")) return usage("entitlement");
    // The flag can be changed only while Corvane is not running, so one run of it never sees the
    // entitlement change through this word.
    if (session_.isCorvaneRunning()) return CommandResult::failure("entitlement: Corvane is already running");
    session_.mac().service<sim::CloudClient>().entitlement = w[1] == "on";
    return CommandResult::success();
}

CommandResult CommandInterpreter::showICloud() {
    std::ostringstream out;
    auto& client = session_.mac().service<sim::CloudClient>();
    auto& server = client.server();
    out << "latency " << rt::toSeconds(server.latency) << " s, quota "
        << (server.quota ? std::to_string(*server.quota) + " bytes" : std::string("none")) << "\n";
    for (auto& [name, account] : server.accounts) {
        out << "account " << name << ":\n";
        for (const auto& [key, bytes] : account.values) {
            // The size counts the key as well as the value: a 6-byte key with 100 bytes of data
            // shows 106.
            out << "  " << key << " (" << bytes.size() + key.size() << " bytes with its key)\n";
            // Only the layout is decoded; other keys get their size line and nothing more.
            if (key != SyncedLayout::storeKey) continue;
            auto decoded = SyncedLayout::decoded(bytes);
            if (auto* layout = std::get_if<SyncedLayout>(&decoded)) {
                for (const auto& [id, rule] : layout->items)
                    out << "    " << (rule.placement == SyncedPlacement::hidden ? "hidden " : "visible ")
                        << id << "  " << rt::formatISO8601(rule.stamp.modifiedAt) << " "
                        << rule.stamp.deviceID << (rule.stamp.chosen ? "" : " (no choice)") << "\n";
                for (const auto& pin : layout->livePins())
                    out << "    pin " << pin.name << "\n";
            } else {
                // The variant holds either a layout or an error, so std::get cannot throw in this
                // branch.
                out << "    (does not decode: " << std::get<CloudSyncError>(decoded).description << ")\n";
            }
        }
    }
    for (const auto& name : session_.macNames()) {
        std::string line;
        // The Mac and the manager are fetched again inside the callback, since `client` above
        // belongs to the Mac that was the target before. `line` is filled by reference and printed
        // after on() returns.
        session_.on(name, [&] {
            auto& c = session_.mac().service<sim::CloudClient>();
            line = "Mac " + name + ": " +
                   (c.account() ? "account " + *c.account() : std::string("signed out")) +
                   (c.entitlement ? "" : ", no entitlement");
            // Without a manager, or with one that has no cloud sync, the line ends without a sync
            // part.
            auto manager = session_.manager();
            if (manager && manager->cloudSync())
                line += ", sync " + syncStatusName(manager->cloudSync()->status.get());
        });
        out << line << "\n";
    }
    return CommandResult::success(out.str());
}

// Returns nothing when the words are not a form handled here, which leaves them to the caller.
// Failure means the words are malformed; unmet means they were understood but do not hold.
std::optional<CommandResult> CommandInterpreter::expectSync(const std::vector<std::string>& w) {
    if (w.size() >= 3 && w[1] == "sync") {
        auto manager = session_.manager();
        if (!manager || !manager->cloudSync())
            return CommandResult::unmet("expected sync " + w[2] + ", saw Corvane not running");
        const auto status = manager->cloudSync()->status.get();
        const std::string seen = syncStatusName(status);
        const std::string wanted = w[2] == "failed" && w.size() == 4 ? "failed \"" + w[3] + "\"" : w[2];
        if ((w.size() == 3 || w[2] == "failed") && seen == wanted) return CommandResult::success();
        return CommandResult::unmet("expected sync " + wanted + ", saw " + seen);
    }
    if (w.size() < 3 || w[1] != "icloud") return std::nullopt;
    auto& client = session_.mac().service<sim::CloudClient>();
    // Tested before `quiet` and `layout`, so `expect icloud layout absent` asks about a stored key
    // named layout, not about the decoded layout.
    if (w.size() == 4 && w[3] == "absent") {
        if (!client.account())
            return CommandResult::unmet("expected icloud " + w[2] + " absent, saw this Mac signed out");
        const auto& values = client.server().accounts[*client.account()].values;
        if (!values.contains(w[2])) return CommandResult::success();
        return CommandResult::unmet("expected icloud " + w[2] + " absent, saw " +
                                    std::to_string(values.at(w[2]).size()) + " bytes");
    }
    if (w.size() == 4 && w[2] == "quiet") {
        const auto seconds = readDuration(w[3], ranges::waitLength);
        if (!seconds)
            return CommandResult::failure(numberRefusal("expect icloud quiet", w[3], ranges::waitLength));
        auto& server = client.server();
        // The length of the log marks where new writes begin: with 12 entries before the wait and
        // 14 after, entries 12 and 13 are looked at. This relies on the log only growing at its
        // end.
        const auto before = server.writes.size();
        // The check spends simulated time: the session has moved on by this span whether or not it
        // is met.
        session_.advance(*seconds);
        std::string writers;
        for (std::size_t i = before; i < server.writes.size(); ++i)
            if (server.writes[i].writer != "(device)")
                writers += (writers.empty() ? "" : ", ") + server.writes[i].writer + " at " +
                           std::to_string(rt::toSeconds(server.writes[i].at));
        if (writers.empty()) return CommandResult::success();
        return CommandResult::unmet("expected icloud quiet " + w[3] + ", saw writes by " + writers);
    }
    if (w.size() >= 5 && w[2] == "layout") {
        std::string why;
        const std::string expected = "expected icloud layout " + w[3] + " \"" + w[4] + "\"";
        auto layout = accountLayout(client, why);
        if (!layout) return CommandResult::unmet(expected + ", saw " + why);
        if ((w[3] == "hidden" || w[3] == "visible") && w.size() == 5) {
            const bool wantHidden = w[3] == "hidden";
            // The first rule whose id or owner name matches decides the answer; later rules of the
            // same owner are not looked at.
            for (const auto& [id, rule] : layout->items)
                if (id == w[4] || rule.ownerName == w[4]) {
                    if ((rule.placement == SyncedPlacement::hidden) == wantHidden)
                        return CommandResult::success();
                    return CommandResult::unmet(expected + ", saw it " + (wantHidden ? "visible" : "hidden"));
                }
            // An item without a rule meets neither `hidden` nor `visible`.
            return CommandResult::unmet(expected + ", saw no rule for it");
        }
        if (w[3] == "pins") {
            std::vector<std::string> names;
            for (const auto& pin : layout->livePins())
                names.push_back(pin.name);
            // Names must agree in number and order: pins A, B do not meet `pins "B" "A"`.
            if (names == std::vector<std::string>(w.begin() + 4, w.end())) return CommandResult::success();
            std::string seen;
            for (const auto& n : names)
                seen += (seen.empty() ? "" : ", ") + n;
            return CommandResult::unmet("expected icloud layout pins, saw " +
                                        (seen.empty() ? std::string("none") : seen));
        }
        if (w[3] == "preference" && w.size() >= 6) {
            // Kept in a local because `found` points into it.
            const auto values = layout->preferenceValues();
            const auto found = values.find(w[4]);
            // A missing key reads as the single word "absent", so `preference KEY absent` checks
            // that nothing is stored for it.
            const std::vector<std::string> seen =
                found == values.end() ? std::vector<std::string>{"absent"} : preferenceWords(found->second);
            const std::vector<std::string> wanted(w.begin() + 5, w.end());
            // Compared word by word: the list a, b meets `a b` but not the one quoted word "a b".
            if (seen == wanted) return CommandResult::success();
            auto joined = [](const std::vector<std::string>& words) {
                std::string text;
                for (const auto& word : words)
                    text += (text.empty() ? "" : " ") + word;
                return text;
            };
            return CommandResult::unmet("expected icloud layout preference " + w[4] + " " + joined(wanted) +
                                        ", saw " + joined(seen));
        }
        return CommandResult::failure(
            "usage: expect icloud layout hidden|visible \"ITEM\" | expect icloud layout "
            "pins \"NAME\"… | expect icloud layout preference KEY VALUE…");
    }
    return std::nullopt;
}

} // namespace corvane_cli
