#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rt {

// A 128-bit universally unique identifier. Its text is the platform's canonical form: upper-case
// hexadecimal digits in groups of 8-4-4-4-12 joined by hyphens.
class Uuid {
  public:
    using Bytes = std::array<std::uint8_t, 16>;

    Uuid() = default; // all zero
    explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // A fresh random identifier.
    static Uuid generate();
    // Reads the 8-4-4-4-12 form in either case; anything else answers nothing.
    static std::optional<Uuid> parse(std::string_view text);

    std::string text() const;
    const Bytes& bytes() const { return bytes_; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend std::strong_ordering operator<=>(const Uuid&, const Uuid&) = default;

  private:
    Bytes bytes_{};
};

} // namespace rt
