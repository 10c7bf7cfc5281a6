#pragma once

#include "Sources/sync/SyncedLayout.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace SyncBudget {

struct Fitted {
    SyncedLayout layout;
    std::string data; // the layout's encoding, as measured
};

// Makes the layout's encoding, counted with its store key, fit within `limit` bytes: drops pin
// tombstones oldest first, then visible rules oldest first, then strips every owner name at once.
// A visible rule that overturns a hidden rule `account` (the copy the layout was merged with) holds
// goes last of all: dropped, it would leave the older hide standing in the other Macs' ledgers, which
// would send it again, and the show would be sent again in turn, for ever. Nothing when even that is
// not enough or the layout cannot be encoded.
std::optional<Fitted> fitted(const SyncedLayout& layout, std::int64_t limit,
                             const SyncedLayout* account = nullptr);

// The same, on the caller's layout: when it fits, `layout` becomes the fitted layout (as it is,
// without a copy, when nothing had to go) and the answer is its encoding; when it does not,
// `layout` stays as it was and the answer is nothing.
std::optional<std::string> fitInPlace(SyncedLayout& layout, std::int64_t limit,
                                      const SyncedLayout* account = nullptr);

// Whether an encoding, counted with the store key, fits within `limit` bytes.
bool fits(std::string_view data, std::int64_t limit);

} // namespace SyncBudget
