#include "Simulator/Commands.hpp"

#include <algorithm>
#include <cstdlib>

// The words of the command language that simulated days use besides the everyday ones: displays
// coming and going, and the invariants checked after every command.
namespace corvane_cli {

namespace {

std::optional<Size> parseSize(const std::string& widthText, const std::string& heightText) {
    auto number = [](const std::string& text) -> std::optional<double> {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (text.empty() || end != text.c_str() + text.size()) return std::nullopt;
        return value;
    };
    const auto width = number(widthText);
    const auto height = number(heightText);
    if (!width || !height) return std::nullopt;
    if (!(*width >= 320 && *width <= 8192 && *height >= 240 && *height <= 8192)) return std::nullopt;
    return Size{*width, *height};
}

std::optional<std::size_t> parseIndex(const std::string& text, std::size_t count) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 3)
        return std::nullopt;
    const auto index = static_cast<std::size_t>(std::stoul(text));
    if (index >= count) return std::nullopt;
    return index;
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
        auto size = parseSize(w[3], w[4]);
        if (!size) return CommandResult::failure("screen resize: not a size: " + w[3] + " " + w[4]);
        const Rect old = mac.screenSpecs()[*index].frame;
        mac.setScreenFrame(*index, Rect{old.minX(), old.minY(), size->width, size->height});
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
