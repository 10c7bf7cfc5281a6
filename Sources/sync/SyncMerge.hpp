#pragma once

#include "Sources/sync/SyncedLayout.hpp"

namespace SyncMerge {

// Merges this Mac's stamped layout with the one read from iCloud, entry by entry: the later stamp
// wins, whichever side it is on; entries are taken whole and no key is ever dropped. The order is
// taken whole from one side. At equal stamps, of two differing copies the one that orders first by
// what it holds wins on every Mac, so that the result does not depend on which side is this Mac's;
// for an item rule, the copy without an owner name (else the smaller name) at equal placements.
// Filling a name does not renew the stamp and the byte budget strips names, so equally stamped
// copies that differ in their name are common; if each Mac kept its own, Macs that know the name
// and Macs that do not (or that must strip it to fit) would replace each other's upload for ever.
// A name thus travels with the change that made the rule, and a name filled in later stays on this
// Mac.
SyncedLayout merge(const SyncedLayout& local, const SyncedLayout& remote);

// Whether `merge(local, remote)` equals `remote`, found without building the merge.
bool mergesToRemote(const SyncedLayout& local, const SyncedLayout& remote);

} // namespace SyncMerge
