/*
 * Reads several attributes of one element in a single call, then answers by name from the stored
 * result. The names and the answers are parallel: a name's position in the list is the index of
 * its answer. The typed readers go through value(), which turns a failure or an empty answer into
 * null, so they only have to convert what is left.
 */
#include "Sources/items/ElementAttributes.hpp"

#include <algorithm>

ElementAttributes ElementAttributes::read(const ax::Element& element,
                                          std::span<const std::string_view> names) {
    ElementAttributes reading;
    reading.names_ = names;
    if (!element) {
        // One failed answer per name keeps the lists the same length; the overall error keeps its
        // initial illegalArgument.
        reading.answers_.resize(names.size(), {ax::Error::illegalArgument, {}});
        return reading;
    }
    reading.error_ = ax::copyMultipleAttributeValues(element, names, reading.answers_);
    return reading;
}

ax::Error ElementAttributes::error(std::string_view name) const {
    const auto it = std::find(names_.begin(), names_.end(), name);
    if (it == names_.end()) return ax::Error::attributeUnsupported;
    const auto index = static_cast<std::size_t>(it - names_.begin());
    // Fewer answers than names is possible, so the index is checked before use.
    return index < answers_.size() ? answers_[index].error : ax::Error::illegalArgument;
}

// The pointer leads into this reading's own answers, so it must not be kept after the reading is
// destroyed or assigned over.
const ax::Value* ElementAttributes::value(std::string_view name) const {
    const auto it = std::find(names_.begin(), names_.end(), name);
    if (it == names_.end()) return nullptr;
    const auto index = static_cast<std::size_t>(it - names_.begin());
    if (index >= answers_.size()) return nullptr;
    const ax::AttributeAnswer& answer = answers_[index];
    if (answer.error != ax::Error::success || answer.value.isEmpty()) return nullptr;
    return &answer.value;
}

std::optional<ax::Element> ElementAttributes::element(std::string_view name) const {
    const ax::Value* v = value(name);
    if (!v) return std::nullopt;
    auto found = v->element();
    // An answer can hold a null element; it counts as no element.
    if (!found || !*found) return std::nullopt;
    return found;
}

std::optional<std::string> ElementAttributes::string(std::string_view name) const {
    const ax::Value* v = value(name);
    return v ? v->string() : std::nullopt;
}

std::vector<ax::Element> ElementAttributes::elements(std::string_view name, int maximumCount) const {
    // Must precede the cast to size_t below, where -1 would become a huge limit.
    if (maximumCount < 1) return {};
    const ax::Value* v = value(name);
    if (!v) return {};
    auto found = v->elements();
    if (!found) return {};
    if (found->size() > static_cast<std::size_t>(maximumCount))
        found->resize(static_cast<std::size_t>(maximumCount));
    return std::move(*found);
}

std::optional<Point> ElementAttributes::point(std::string_view name) const {
    const ax::Value* v = value(name);
    return v ? v->point() : std::nullopt;
}

std::optional<Size> ElementAttributes::size(std::string_view name) const {
    const ax::Value* v = value(name);
    return v ? v->size() : std::nullopt;
}

std::optional<Rect> ElementAttributes::positionAndSize() const {
    const auto position = point("AXPosition");
    if (!position) return std::nullopt;
    const auto extent = size("AXSize");
    if (!extent) return std::nullopt;
    return Rect(*position, *extent);
}
