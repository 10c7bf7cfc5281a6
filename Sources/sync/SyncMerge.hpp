#pragma once

#include "Sources/sync/SyncedLayout.hpp"

namespace SyncMerge {

// Merges this Mac's stamped layout with the one read from iCloud, entry by entry: the later stamp
// wins, whichever side it is on; entries are taken whole and no key is ever dropped. The order is
// taken whole from one side. At equal stamps the local entry stays, except that of two copies of
// one item rule the one carrying an owner name (the greater, if both do) wins on every Mac: filling
// a name does not renew the stamp, and without this two Macs would trade their copies for ever.
SyncedLayout merge(const SyncedLayout& local, const SyncedLayout& remote);

} // namespace SyncMerge
