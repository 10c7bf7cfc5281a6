#pragma once

#include <cstdint>
#include <string_view>

namespace rt {

class MainLoop;

// Makes the identifiers `Uuid::generate()` gives on `loop` (or in work the loop runs on a worker
// thread) come from a stream seeded by `seed` and `salt`, for as long as the loop lives or until it
// is seeded again. A simulated Mac seeds its loop, so that what Corvane makes up there (the sync's
// device identifier, pins, recordings) is the same on every run of a script or a seeded day; the
// same seed with another salt (another Mac's name) gives another stream. The identifiers are
// well-formed random ones (version 4). A loop nobody seeded gets the system's random identifiers.
void seedUuids(MainLoop& loop, std::uint64_t seed, std::string_view salt = {});

} // namespace rt
