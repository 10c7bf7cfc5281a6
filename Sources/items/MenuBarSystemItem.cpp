/*
 * Holds the fixed table of numbered menu extras and finds a row by a linear, exact comparison of
 * identifiers.
 */
#include "Sources/items/MenuBarSystemItem.hpp"

#include "Sources/items/LocalizedText.hpp"

const std::vector<MenuBarSystemItem> MenuBarSystemItem::all{
    {0, "com.apple.menuextra.battery", false},
    {1, "com.apple.menuextra.bluetooth", false},
    {2, "com.apple.menuextra.clock", true},
    {3, "com.apple.menuextra.display", false},
    {4, "com.apple.menuextra.keyboardbrightness", false},
    {5, "com.apple.menuextra.sound", false},
    {6, "com.apple.menuextra.wifi", false},
    {7, "com.apple.menuextra.screenmirroring", false},
    {8, "com.apple.menuextra.controlcenter", true},
};

std::optional<MenuBarSystemItem> MenuBarSystemItem::item(std::string_view canonicalIdentifier) {
    // Only the argument is lower-cased, so a table row containing a capital letter would never
    // match. An identifier outside the table gives no row.
    const std::string key = LocalizedText::lowercased(canonicalIdentifier);
    for (const MenuBarSystemItem& row : all) {
        if (row.canonicalIdentifier == key) return row;
    }
    return std::nullopt;
}
