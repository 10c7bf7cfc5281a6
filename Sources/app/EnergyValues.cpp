#include "Sources/app/EnergyValues.hpp"

#include "Sources/items/LocalizedText.hpp"

std::string HungryApp::id() const {
    return LocalizedText::lowercased(bundleIdentifier);
}

namespace HungryGlyphIndicatorStyles {

std::string rawValue(HungryGlyphIndicatorStyle style) {
    switch (style) {
    case HungryGlyphIndicatorStyle::cornerBadgeDot:
        return "cornerBadgeDot";
    case HungryGlyphIndicatorStyle::compactCountPill:
        return "compactCountPill";
    case HungryGlyphIndicatorStyle::autoPeekToast:
        return "autoPeekToast";
    case HungryGlyphIndicatorStyle::tintedGlyph:
        return "tintedGlyph";
    }
    return "compactCountPill";
}

std::optional<HungryGlyphIndicatorStyle> parse(const std::string& text) {
    for (auto style : all)
        if (rawValue(style) == text) return style;
    return std::nullopt;
}

} // namespace HungryGlyphIndicatorStyles
