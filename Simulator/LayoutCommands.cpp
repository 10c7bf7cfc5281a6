// The `layout` words: named synced layouts decoded, merged, fitted and compared without a Mac,
// and the printer that shows one.
#include "Simulator/CommandLine.hpp"
#include "Simulator/Commands.hpp"

#include "Sources/sync/SyncBudget.hpp"
#include "Sources/sync/SyncMerge.hpp"
#include "Sources/sync/SyncedItemOrderPolicy.hpp"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace corvane_cli {

namespace {

// Rejoins the words from index `from` on with single spaces, so a text split into words reads as
// one argument again: {"layout", "set", "A", "x", "y"} from 3 gives "x y". A `from` past the end
// gives an empty text.
std::string joined(const std::vector<std::string>& words, std::size_t from) {
    std::string text;
    for (std::size_t i = from; i < words.size(); ++i)
        text += (i > from ? " " : "") + words[i];
    return text;
}

std::string list(const std::vector<std::string>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i ? ", " : "") + items[i];
    return text + "]";
}

} // namespace

// A leading "@" makes the argument a file name, taken from `directory` when it is relative; other
// arguments are the text itself. Null means that the file could not be opened, which callers must
// keep apart from an empty text. Binary mode hands the bytes to the decoder as they are stored.
std::optional<std::string> argumentText(const std::string& argument, const std::filesystem::path& directory) {
    if (!argument.starts_with("@")) return argument;
    std::filesystem::path path = argument.substr(1);
    if (path.is_relative()) path = directory / path;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string layoutText(const SyncedLayout& layout) {
    std::ostringstream out;
    std::string encoding;
    try {
        encoding = layout.encoded();
    } catch (const std::exception& error) {
        // When encoding throws, its error text stands in for it, so the lines below are still
        // printed.
        encoding = std::string("(cannot be encoded: ") + error.what() + ")";
    }
    out << encoding << "\n";
    out << "size: " << encoding.size() + std::string(SyncedLayout::storeKey).size()
        << " bytes with its key\n";
    const auto hidden = layout.hiddenItemIdentifiers();
    out << "hidden: " << list({hidden.begin(), hidden.end()}) << "\n";
    std::vector<std::string> pins;
    for (const auto& pin : layout.livePins())
        pins.push_back(pin.name + " (" + pin.id.text() + ")");
    out << "livePins: " << list(pins) << "\n";
    // "none" is a layout that carries no order at all; an order that is there but empty prints as
    // "[]".
    out << "order: " << (layout.order ? list(layout.order->identifiers) : "none") << "\n";
    return out.str();
}

// Tells the words apart by w[1] and the word count, and works on `layouts_`, where each result is
// stored under a name that later commands can read. A form that fits none of the branches ends at
// the usage text.
CommandResult CommandInterpreter::layoutCommand(const std::vector<std::string>& w) {
    auto named = [this](const std::string& name) -> const SyncedLayout* {
        const auto it = layouts_.find(name);
        return it == layouts_.end() ? nullptr : &it->second;
    };
    if (w.size() >= 4 && w[1] == "set") {
        const auto bytes = argumentText(joined(w, 3), filesDirectory);
        if (!bytes) return CommandResult::failure("layout set: cannot read " + joined(w, 3));
        auto decoded = SyncedLayout::decoded(*bytes);
        if (auto* error = std::get_if<CloudSyncError>(&decoded)) {
            // Printed, not fatal, so that a scenario can go on to `expect layout-error`.
            lastLayoutError_ = error->description;
            // A text that does not decode leaves whatever the name held before as it was.
            return CommandResult::success("layout set " + w[2] + ": " + error->description + "\n");
        }
        // Cleared by the next text that decodes, so `expect layout-error` speaks of the latest
        // `set` that could be read.
        lastLayoutError_.reset();
        layouts_[w[2]] = std::get<SyncedLayout>(std::move(decoded));
        return CommandResult::success();
    }
    if (w.size() == 6 && w[1] == "merge" && w[4] == "into") {
        const SyncedLayout* local = named(w[2]);
        const SyncedLayout* remote = named(w[3]);
        // With both names unknown, the message gives the first one.
        if (!local || !remote)
            return CommandResult::failure("layout merge: no layout " + (local ? w[3] : w[2]));
        // The right side of the assignment is evaluated first, so both layouts are read before the
        // target is created or replaced. The target may therefore be one of the two sources.
        layouts_[w[5]] = SyncMerge::merge(*local, *remote);
        return CommandResult::success();
    }
    if (w.size() == 6 && w[1] == "fit" && w[4] == "into") {
        const auto limit = readNumber(w[3], ranges::byteCount);
        if (!limit) return CommandResult::failure(numberRefusal("layout fit", w[3], ranges::byteCount));
        const SyncedLayout* layout = named(w[2]);
        if (!layout) return CommandResult::failure("layout fit: no layout " + w[2]);
        // Only a layout that was fitted is stored; on a refusal the target name keeps what it had.
        auto fitted = SyncBudget::fitted(*layout, static_cast<std::int64_t>(*limit));
        if (!fitted) return CommandResult::failure("layout fit: does not fit");
        layouts_[w[5]] = std::move(fitted->layout);
        return CommandResult::success();
    }
    if (w.size() >= 2 && w[1] == "order") {
        const auto synced = std::find(w.begin(), w.end(), "synced");
        if (synced == w.end()) return usage("layout");
        // The first "synced" splits the words: `layout order A B synced B A` gives current {A, B}
        // and order {B, A}. Either side may be empty, and an item called "synced" cannot stand in
        // the current list.
        const std::vector<std::string> current(w.begin() + 2, synced), order(synced + 1, w.end());
        const auto desired = SyncedItemOrderPolicy::desiredOrder(current, order);
        // One step only: the move to make now towards `desired`, not the whole series.
        const auto move = SyncedItemOrderPolicy::nextMove(current, desired);
        return CommandResult::success(
            "desiredOrder: " + list(desired) + "\nnextMove: " +
            (move ? move->itemIdentifier + " before " + move->beforeIdentifier : "none") + "\n");
    }
    return usage("layout");
}

CommandResult CommandInterpreter::showLayout(const std::string& name) {
    const auto it = layouts_.find(name);
    if (it == layouts_.end()) return CommandResult::failure("show layout: no layout " + name);
    return CommandResult::success(layoutText(it->second));
}

// Needs at least two words, since w[1] is read unchecked. Only a mismatch sets `isExpectation`;
// wrong usage or a wanted text that cannot be read or decoded is a plain failure.
CommandResult CommandInterpreter::expectLayout(const std::vector<std::string>& w) {
    if (w[1] == "layout-error") {
        if (w.size() != 3) return usage("expect");
        const std::string seen = lastLayoutError_ ? *lastLayoutError_ : "no error";
        // An unset optional equals no string, so a scenario that expects an error, even an empty
        // one, fails when none was recorded.
        if (lastLayoutError_ == w[2]) return CommandResult::success();
        CommandResult failed = CommandResult::failure("expected layout-error \"" + w[2] + "\", saw " + seen);
        failed.isExpectation = true;
        return failed;
    }
    if (w.size() < 4) return usage("expect");
    const auto it = layouts_.find(w[2]);
    const auto text = argumentText(joined(w, 3), filesDirectory);
    if (!text) return CommandResult::failure("expect layout: cannot read " + joined(w, 3));
    auto wanted = SyncedLayout::decoded(*text);
    if (auto* error = std::get_if<CloudSyncError>(&wanted))
        return CommandResult::failure("expect layout: " + error->description);
    // The decoded layouts are compared, not their texts. A name that holds no layout is a
    // mismatch, reported as "none", not an error of the command.
    if (it != layouts_.end() && it->second == std::get<SyncedLayout>(wanted)) return CommandResult::success();
    CommandResult failed =
        CommandResult::failure("expected layout " + w[2] + " " + std::get<SyncedLayout>(wanted).encoded() +
                               ", saw " + (it == layouts_.end() ? "none" : it->second.encoded()));
    failed.isExpectation = true;
    return failed;
}

} // namespace corvane_cli
