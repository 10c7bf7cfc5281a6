#pragma once

#include "Platform/api/Geometry.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The Accessibility interface: other processes' user-interface elements, their attributes and
// actions. Every call that reads or acts on an element is a message to the element's process: it
// can fail, and an application that does not answer makes it fail after the element's messaging
// time-out. Frames are in global display coordinates (origin at the top-left of the primary screen,
// y down).

namespace ax {

// Results of every Accessibility call, with the numbers the system gives them.
enum class Error : std::int32_t {
    success = 0,
    failure = -25200,
    illegalArgument = -25201,
    invalidUIElement = -25202,
    invalidUIElementObserver = -25203,
    cannotComplete = -25204,
    attributeUnsupported = -25205,
    actionUnsupported = -25206,
    notificationUnsupported = -25207,
    notImplemented = -25208,
    notificationAlreadyRegistered = -25209,
    notificationNotRegistered = -25210,
    apiDisabled = -25211,
    noValue = -25212,
    parameterizedAttributeUnsupported = -25213,
    notEnoughPrecision = -25214,
};

// What an element handle refers to; its contents belong to the platform backend.
class ElementData;

// A retained reference to one user-interface element of some process. Cheap to copy; two handles
// are equal when they name the same element (even when obtained separately).
class Element {
  public:
    Element() = default;
    explicit Element(std::shared_ptr<const ElementData> data) : data_(std::move(data)) {}

    explicit operator bool() const { return data_ != nullptr; }
    const ElementData* data() const { return data_.get(); }

    friend bool operator==(const Element& a, const Element& b);

  private:
    std::shared_ptr<const ElementData> data_;
};

// The element's hash: equal elements hash alike (the walk's visited set relies on it).
std::size_t hash(const Element& element);

// A string with attributes; only its plain text matters to Corvane.
struct AttributedString {
    std::string text;
    friend bool operator==(const AttributedString&, const AttributedString&) = default;
};

// A typed attribute value. Booleans are not numbers; integers and reals are both numbers.
class Value {
  public:
    using Array = std::vector<Value>;
    using Storage = std::variant<std::monostate, Element, std::string, AttributedString, Point, Size, Rect,
                                 bool, std::int64_t, double, Array>;

    Value() = default;
    Value(Element e) : storage_(std::move(e)) {}
    Value(std::string s) : storage_(std::move(s)) {}
    Value(const char* s) : storage_(std::string(s)) {}
    Value(AttributedString s) : storage_(std::move(s)) {}
    Value(Point p) : storage_(p) {}
    Value(Size s) : storage_(s) {}
    Value(Rect r) : storage_(r) {}
    Value(bool b) : storage_(b) {}
    Value(int i) : storage_(std::int64_t{i}) {}
    Value(std::int64_t i) : storage_(i) {}
    Value(double d) : storage_(d) {}
    Value(Array a) : storage_(std::move(a)) {}

    const Storage& storage() const { return storage_; }
    bool isEmpty() const { return std::holds_alternative<std::monostate>(storage_); }

    // Each reader answers nothing when the value is of another kind.
    std::optional<Element> element() const { return get<Element>(); }
    // A string, or the plain text of an attributed string.
    std::optional<std::string> string() const {
        if (auto s = get<std::string>()) return s;
        if (auto a = get<AttributedString>()) return a->text;
        return std::nullopt;
    }
    std::optional<Point> point() const { return get<Point>(); }
    std::optional<Size> size() const { return get<Size>(); }
    std::optional<Rect> rect() const { return get<Rect>(); }
    std::optional<bool> boolean() const { return get<bool>(); }
    // An integer, or a real without a fractional part.
    std::optional<std::int64_t> integer() const {
        if (auto i = get<std::int64_t>()) return i;
        if (auto d = get<double>(); d && std::isfinite(*d) && *d == std::floor(*d)) return std::int64_t(*d);
        return std::nullopt;
    }
    std::optional<double> number() const {
        if (auto d = get<double>()) return d;
        if (auto i = get<std::int64_t>()) return double(*i);
        return std::nullopt;
    }
    const Array* array() const { return std::get_if<Array>(&storage_); }
    // An array whose every member is an element; nothing otherwise.
    std::optional<std::vector<Element>> elements() const {
        const Array* a = array();
        if (!a) return std::nullopt;
        std::vector<Element> out;
        out.reserve(a->size());
        for (const Value& v : *a) {
            auto e = v.element();
            if (!e) return std::nullopt;
            out.push_back(*e);
        }
        return out;
    }

    friend bool operator==(const Value&, const Value&) = default;

  private:
    template <class T> std::optional<T> get() const {
        if (const T* p = std::get_if<T>(&storage_)) return *p;
        return std::nullopt;
    }
    Storage storage_;
};

// Whether the current process may use Accessibility (the user's privacy setting).
bool isProcessTrusted();
// The same, optionally asking the system to show its permission prompt.
bool isProcessTrustedWithOptions(bool prompt);

// The element of a running process (no message is sent: it cannot fail, but later calls on it fail
// when the process does not exist).
Element createApplication(std::int32_t processIdentifier);
// The element that stands for the whole system (element at a position, global time-out).
Element createSystemWide();

Error copyAttributeValue(const Element& element, const std::string& attribute, Value& out);

// One attribute's answer within a multi-attribute read: `success` with its value, or its own error
// (`noValue`, `attributeUnsupported`, ...).
struct AttributeAnswer {
    Error error = Error::noValue;
    Value value;
};

// Several attributes of one element in one message. `out` gets one answer per attribute, in the
// order asked, each with its own value or error. When the message itself fails (no trust, the
// element or its process gone, no answer within the time-out) that error is the result and every
// attribute answers with it; an element that goes away while the answers are gathered answers the
// attributes still to come with `invalidUIElement`.
Error copyMultipleAttributeValues(const Element& element, std::span<const std::string_view> attributes,
                                  std::vector<AttributeAnswer>& out);
Error copyAttributeNames(const Element& element, std::vector<std::string>& out);
Error setAttributeValue(const Element& element, const std::string& attribute, const Value& value);
Error copyActionNames(const Element& element, std::vector<std::string>& out);
Error performAction(const Element& element, const std::string& action);
// How long a call on this element may wait for its process; 0 restores the default. Set on an
// application element it is the default of every element of that process; on the system-wide
// element, of every element.
Error setMessagingTimeout(const Element& element, float seconds);
Error getPid(const Element& element, std::int32_t& out);
// The deepest element at a point of the screen, asked of an application or the system-wide element.
Error copyElementAtPosition(const Element& element, float x, float y, Element& out);

} // namespace ax

template <> struct std::hash<ax::Element> {
    std::size_t operator()(const ax::Element& e) const noexcept { return ax::hash(e); }
};
