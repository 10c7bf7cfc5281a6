#pragma once

#include "Simulator/Session.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane_cli {

// What must hold on every Mac of a session after every command of a simulated day (and of a
// scenario that says `invariants on`):
//   configuration-kept  no identifier leaves the stored configured-hidden set unless the command
//                       was the user's own edit on that Mac, or the item is one nobody can move,
//                       or its iCloud account's layout shows it (an edit made on another Mac)
//   mouse-released      once no drag runs (after a wait, Corvane not applying and holding no press
//                       of its own begun in the last few seconds), no mouse button is down and the
//                       cursor is shown (a drag shows it a moment after its release: one hidden by
//                       Corvane in the last few seconds belongs to a drag still under way)
//   one-apply           no Command-drag starts while another is still under way
//   collapsed-hides     while collapsed in divider mode, no item that Corvane's last scan found
//                       and that is configured hidden shows: one that came back at a place on the
//                       visible side, or was dragged across before it was judged, is moved back
//                       by the scan that finds it. Only an item opened from the tray stands in
//                       view (with the bar around it when Corvane made room), for the re-hide's
//                       delay and while its menu is open.
//   quit-restores       after `corvane quit`, no item is left beyond the screen's edge
//   defaults-decodable  Corvane's stored domain writes as a property list and reads back the same,
//                       and nothing was set aside as unreadable
// It also folds what each command did (the command, each Mac's menu bar and its new events) into
// a hash, so that two runs of one seed can be compared.
class InvariantMonitor {
  public:
    explicit InvariantMonitor(Session& session) : session_(session) {}

    // After one command ran: the first broken invariant, as "NAME: what was seen".
    std::optional<std::string> afterCommand(const std::vector<std::string>& words);

    std::uint64_t traceHash() const { return hash_; }
    std::size_t commandsChecked() const { return commands_; }

  private:
    struct MacState {
        sim::Mac* mac = nullptr;
        std::set<std::string> stored;
        std::size_t eventsSeen = 0;
        bool moveUnderWay = false;
        // When a press of Corvane's own went down, while its button is held.
        std::optional<rt::Duration> ownPressAt;
        // When Corvane hid the cursor for a drag, while it is hidden.
        std::optional<rt::Duration> ownCursorHiddenAt;
        // The press of the move under way: whether it was posted to the process, and the process
        // and window it addressed.
        bool movePostedToProcess = false;
        sim::Pid movePid = 0;
        sim::WindowNumber moveWindow = 0;
        // When the user last opened an item from the tray on this Mac.
        std::optional<rt::Duration> trayActivatedAt;
    };
    std::optional<std::string> checkMac(const std::string& name, const std::vector<std::string>& words,
                                        bool commandWasHere);
    std::optional<std::string> checkCollapsedHides(sim::Mac& mac, MacState& state,
                                                   const std::vector<std::string>& words, bool commandWasHere,
                                                   bool afterWait);
    void fold(const std::string& text);

    Session& session_;
    std::map<std::string, MacState> macs_;
    std::uint64_t hash_ = 1469598103934665603ull;
    std::size_t commands_ = 0;
};

} // namespace corvane_cli
