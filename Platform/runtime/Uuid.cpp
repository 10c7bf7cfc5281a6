#include "Platform/runtime/Uuid.hpp"

#include "Platform/runtime/Cancellation.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/SeededUuids.hpp"

#include <memory>
#include <mutex>
#include <random>
#include <unordered_map>

#include <uuid/uuid.h>

namespace rt {

namespace {

class UuidStream {
  public:
    explicit UuidStream(std::uint64_t seed) : random_(seed) {}
    Uuid next() {
        Uuid::Bytes bytes;
        {
            std::lock_guard lock(mutex_); // blocking work on worker threads may draw too
            for (std::size_t i = 0; i < bytes.size(); i += 8) {
                const std::uint64_t word = random_();
                for (std::size_t k = 0; k < 8; ++k)
                    bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
            }
        }
        bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40); // version 4
        bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80); // the RFC 4122 variant
        return Uuid(bytes);
    }

  private:
    std::mutex mutex_;
    std::mt19937_64 random_;
};

// The streams of the seeded loops. A loop holds its own among its locals, which go with it; the
// table only points at it, so that a later loop at the same address finds nothing there.
struct SeededLoops {
    std::mutex mutex;
    std::unordered_map<const MainLoop*, std::weak_ptr<UuidStream>> streams;
};
SeededLoops& seededLoops() {
    static SeededLoops* loops = new SeededLoops; // outlives every loop, also at exit
    return *loops;
}

struct LoopStream {
    std::shared_ptr<UuidStream> stream;
};

std::shared_ptr<UuidStream> streamOf(const MainLoop* loop) {
    SeededLoops& loops = seededLoops();
    std::lock_guard lock(loops.mutex);
    const auto found = loops.streams.find(loop);
    return found == loops.streams.end() ? nullptr : found->second.lock();
}

} // namespace

void seedUuids(MainLoop& loop, std::uint64_t seed, std::string_view salt) {
    // FNV-1a over the salt, the same on every build (unlike std::hash), mixed with the seed.
    std::uint64_t mixed = 0xcbf29ce484222325ULL ^ seed;
    for (const unsigned char c : salt)
        mixed = (mixed ^ c) * 0x100000001b3ULL;
    auto stream = std::make_shared<UuidStream>(mixed * 0x9e3779b97f4a7c15ULL);
    loop.local<LoopStream>([] { return std::make_shared<LoopStream>(); }).stream = stream;
    SeededLoops& loops = seededLoops();
    std::lock_guard lock(loops.mutex);
    loops.streams[&loop] = stream;
}

Uuid Uuid::generate() {
    // The loop running here, or, on a worker thread, the loop of the task whose work runs here.
    const MainLoop* loop = MainLoop::current();
    if (!loop) loop = currentContext().loop;
    if (loop)
        if (const auto stream = streamOf(loop)) return stream->next();
    uuid_t raw;
    uuid_generate_random(raw);
    Bytes bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = raw[i];
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    // uuid_parse also takes the form in either case, but wants a terminated string and tolerates
    // nothing around it; the length check keeps "…-…\0junk" out.
    if (text.size() != 36) return std::nullopt;
    const std::string terminated(text);
    uuid_t raw;
    if (uuid_parse(terminated.c_str(), raw) != 0) return std::nullopt;
    Bytes bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = raw[i];
    return Uuid(bytes);
}

std::string Uuid::text() const {
    uuid_t raw;
    for (std::size_t i = 0; i < bytes_.size(); ++i)
        raw[i] = bytes_[i];
    char out[37];
    uuid_unparse_upper(raw, out);
    return std::string(out, 36);
}

} // namespace rt
