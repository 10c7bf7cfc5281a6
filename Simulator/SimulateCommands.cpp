/*
 * Changes a simulated Mac's screens and switches the session's invariant monitor on or off. Each
 * command checks its words first and answers a failure or the usage before it changes anything. A
 * screen change that passes goes to the Mac, and the session then settles before success is
 * answered.
 */
#include "Simulator/CommandLine.hpp"
#include "Simulator/Commands.hpp"

#include <algorithm>

// The words of the command language that simulated days use besides the everyday ones: displays
// coming and going, and the invariants checked after every command.
namespace corvane_cli {

// Answers the size, or the refusal's text, which the caller wraps in a failure.
std::variant<Size, std::string> readScreenSize(const std::string& word, const std::string& width,
                                               const std::string& height) {
    const auto size = readNumberPair(word, width, ranges::screenWidth, height, ranges::screenHeight);
    if (auto* refusal = std::get_if<std::string>(&size)) return *refusal;
    const auto [w, h] = std::get<std::pair<double, double>>(size);
    return Size{w, h};
}

namespace {

// Screens are numbered from 0, the main one, to the last one there is.
NumberRange screenIndexes(std::size_t count) {
    // The cast comes before the subtraction, so a count of 0 gives a last index of -1, not a
    // wrapped unsigned number. Three screens give 0 to 2.
    return {"a screen", 0, static_cast<double>(count) - 1, true};
}

} // namespace

CommandResult CommandInterpreter::screenCommand(const std::vector<std::string>& w) {
    sim::Mac& mac = session_.mac();
    const std::size_t count = mac.screenSpecs().size();
    // Replacing the primary screen and adding one are the pointer and screen words' own.
    if (w.size() >= 2 && (w[1] == "set" || w[1] == "add")) return inputCommand(w);
    if (w.size() == 3 && w[1] == "remove") {
        auto index = readNumber(w[2], screenIndexes(count));
        if (!index) return CommandResult::failure(numberRefusal("screen remove", w[2], screenIndexes(count)));
        if (count == 1) return CommandResult::failure("screen remove: the last screen stays");
        mac.removeScreen(static_cast<std::size_t>(*index));
    } else if (w.size() == 5 && w[1] == "resize") {
        auto index = readNumber(w[2], screenIndexes(count));
        if (!index) return CommandResult::failure(numberRefusal("screen resize", w[2], screenIndexes(count)));
        const auto size = readScreenSize("screen resize", w[3], w[4]);
        if (auto* refusal = std::get_if<std::string>(&size)) return CommandResult::failure(*refusal);
        const Rect old = mac.screenSpecs()[*index].frame;
        std::vector<Rect> frames;
        for (const auto& s : mac.screenSpecs())
            frames.push_back(s.frame);
        // The new size goes into a copy of all the frames, so a refused span leaves the Mac as it
        // was. The origin stays: a screen at x 1440 resized to 1920 1080 then ends at x 3360.
        frames[static_cast<std::size_t>(*index)].size = std::get<Size>(size);
        if (auto refusal = sim::screensSpanRefusal(frames))
            return CommandResult::failure("screen resize: " + *refusal);
        mac.setScreenFrame(
            static_cast<std::size_t>(*index),
            Rect{old.minX(), old.minY(), std::get<Size>(size).width, std::get<Size>(size).height});
    } else {
        return usage("screen");
    }
    session_.settle();
    return CommandResult::success();
}

CommandResult CommandInterpreter::invariantsCommand(const std::vector<std::string>& w) {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off" && w[1] != "all")) return usage("invariants");
    // Repeating the mode already in force keeps the running monitor. Going between "on" and "all"
    // replaces it with a new one, which starts without what the old one held.
    if (w[1] == "off")
        invariants_.reset();
    else if (!invariants_ || invariants_->judgesUserView() != (w[1] == "all"))
        invariants_ = std::make_unique<InvariantMonitor>(session_, w[1] == "all");
    return CommandResult::success();
}

} // namespace corvane_cli
