#include "Platform/runtime/Uuid.hpp"

#include <uuid/uuid.h>

namespace rt {

Uuid Uuid::generate() {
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
