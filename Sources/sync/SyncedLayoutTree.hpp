#pragma once

#include "Sources/sync/SyncedLayout.hpp"

#include <string>
#include <string_view>
#include <variant>

// The layout's JSON form written and read through the JSON library's document tree. The layout's
// own codec reads and writes the bytes directly, and hands the reader's unusual cases (escaped
// texts, nulls, unknown members, any fault) to this one; both must always give the same result,
// which the tests and the fuzz targets hold them to.
namespace SyncedLayoutTree {

std::string encoded(const SyncedLayout& layout);
std::variant<SyncedLayout, CloudSyncError> decoded(std::string_view bytes);

} // namespace SyncedLayoutTree
