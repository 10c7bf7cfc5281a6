#pragma once

#include "Platform/api/Accessibility.hpp"
#include "Platform/api/Geometry.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What one message read of one element: several attributes fetched together (every Accessibility
// call is a round trip to the element's process, so a scan asks for everything it may need of an
// element at once) and read back by name with the single readers' rules: nothing when the
// attribute failed, had no value or a value of another kind.
//
// The names are not copied: pass a list that outlives the reading (a constant array).
class ElementAttributes {
  public:
    ElementAttributes() = default;
    static ElementAttributes read(const ax::Element& element, std::span<const std::string_view> names);

    // The message's own result (success even when single attributes failed).
    ax::Error error() const { return error_; }
    // One attribute's answer; `attributeUnsupported` for a name that was not asked for.
    ax::Error error(std::string_view name) const;
    const ax::Value* value(std::string_view name) const;

    std::optional<ax::Element> element(std::string_view name) const;
    // A string, or the plain text of an attributed string.
    std::optional<std::string> string(std::string_view name) const;
    // An array of elements cut to the first `maximumCount`; empty when `maximumCount` < 1 or on any
    // failure.
    std::vector<ax::Element> elements(std::string_view name, int maximumCount) const;
    std::optional<Point> point(std::string_view name) const;
    std::optional<Size> size(std::string_view name) const;
    // "AXPosition" and "AXSize" as one rectangle, as read (perhaps empty or absurd).
    std::optional<Rect> positionAndSize() const;

  private:
    std::span<const std::string_view> names_;
    std::vector<ax::AttributeAnswer> answers_;
    ax::Error error_ = ax::Error::illegalArgument;
};
