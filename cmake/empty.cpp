// Keeps every library non-empty while its folder is still being filled.
namespace corvane_build {
[[maybe_unused]] static const int kEmpty = 0;
}
