#include "Simulator/CommandLine.hpp"
#include "Simulator/Commands.hpp"

#include <algorithm>

// The words of the command language that simulated days use besides the everyday ones: displays
// coming and going, and the invariants checked after every command.
namespace corvane_cli {

std::variant<Size, std::string> readScreenSize(const std::string& word, const std::string& width,
                                               const std::string& height) {
    const auto size = readNumberPair(word, width, ranges::screenWidth, height, ranges::screenHeight);
    if (auto* refusal = std::get_if<std::string>(&size)) return *refusal;
    const auto [w, h] = std::get<std::pair<double, double>>(size);
    return Size{w, h};
}

namespace {

std::optional<std::size_t> parseIndex(const std::string& text, std::size_t count) {
    const auto index = readNumber(text, {"a screen", 0, static_cast<double>(count) - 1, true});
    if (!index) return std::nullopt;
    return static_cast<std::size_t>(*index);
}

} // namespace

CommandResult CommandInterpreter::screenCommand(const std::vector<std::string>& w) {
    sim::Mac& mac = session_.mac();
    const std::size_t count = mac.screenSpecs().size();
    // Replacing the primary screen and adding one are the pointer and screen words' own.
    if (w.size() >= 2 && (w[1] == "set" || w[1] == "add")) return inputCommand(w);
    if (w.size() == 3 && w[1] == "remove") {
        auto index = parseIndex(w[2], count);
        if (!index) return CommandResult::failure("screen remove: no screen " + w[2]);
        if (count == 1) return CommandResult::failure("screen remove: the last screen stays");
        mac.removeScreen(*index);
    } else if (w.size() == 5 && w[1] == "resize") {
        auto index = parseIndex(w[2], count);
        if (!index) return CommandResult::failure("screen resize: no screen " + w[2]);
        const auto size = readScreenSize("screen resize", w[3], w[4]);
        if (auto* refusal = std::get_if<std::string>(&size)) return CommandResult::failure(*refusal);
        const Rect old = mac.screenSpecs()[*index].frame;
        mac.setScreenFrame(
            *index, Rect{old.minX(), old.minY(), std::get<Size>(size).width, std::get<Size>(size).height});
    } else {
        return usage("screen");
    }
    session_.settle();
    return CommandResult::success();
}

CommandResult CommandInterpreter::invariantsCommand(const std::vector<std::string>& w) {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return usage("invariants");
    if (w[1] == "off")
        invariants_.reset();
    else if (!invariants_)
        invariants_ = std::make_unique<InvariantMonitor>(session_);
    return CommandResult::success();
}

} // namespace corvane_cli
