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

// Makes the layout's encoding, counted with its store key, fit within `limit` bytes. What
// `account` (the copy the layout was merged with) does not hold as it stands goes first: pin
// tombstones oldest first, then visible rules oldest first, each back to the account's copy where
// it holds one, else out. Only then what the account holds: its tombstones, then its visible rules,
// oldest first, and last every owner name at once. Taking out what the account holds would have
// the Mac that made it send it again, and this Mac take it out again, for ever; a change this Mac
// keeps back waits here, in force, until there is room. Nothing when even that is not enough or the
// layout cannot be encoded.
std::optional<Fitted> fitted(const SyncedLayout& layout, std::int64_t limit,
                             const SyncedLayout* account = nullptr);

// The same, on the caller's layout: when it fits, `layout` becomes the fitted layout (as it is,
// without a copy, when nothing had to go) and the answer is its encoding; when it does not,
// `layout` stays as it was and the answer is nothing. `keptBack`, when given, receives what had to
// go (`SyncLedger::keptBack`), empty when nothing did or nothing fits.
std::optional<std::string> fitInPlace(SyncedLayout& layout, std::int64_t limit,
                                      const SyncedLayout* account = nullptr,
                                      SyncedLayout* keptBack = nullptr);

// Whether an encoding, counted with the store key, fits within `limit` bytes.
bool fits(std::string_view data, std::int64_t limit);

} // namespace SyncBudget
