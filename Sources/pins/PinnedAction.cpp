#include "Sources/pins/PinnedAction.hpp"

#include "Platform/runtime/JsonRead.hpp"

#include <nlohmann/json.hpp>

using nlohmann::json;

void to_json(json& coded, const PinnedStatusItemReference& reference) {
    coded = json::object();
    if (reference.identifier) coded["identifier"] = *reference.identifier;
    if (reference.label) coded["label"] = *reference.label;
    coded["index"] = reference.index;
}

void from_json(const json& coded, PinnedStatusItemReference& reference) {
    rt::jsonread::requireObject(coded, "status item reference");
    reference.identifier = rt::jsonread::optionalString(coded, "identifier");
    reference.label = rt::jsonread::optionalString(coded, "label");
    reference.index = rt::jsonread::int64Member(coded, "index");
}

void to_json(json& coded, const PinnedMenuStep& step) {
    coded = json::object();
    coded["title"] = step.title;
    if (step.identifier) coded["identifier"] = *step.identifier;
}

void from_json(const json& coded, PinnedMenuStep& step) {
    rt::jsonread::requireObject(coded, "menu step");
    step.title = rt::jsonread::stringMember(coded, "title");
    step.identifier = rt::jsonread::optionalString(coded, "identifier");
}

void to_json(json& coded, PinnedMenuOrigin origin) {
    coded = origin == PinnedMenuOrigin::appMenuBar ? "appMenuBar" : "statusItem";
}

void from_json(const json& coded, PinnedMenuOrigin& origin) {
    if (!coded.is_string()) throw json::type_error::create(302, "menu origin must be a string", &coded);
    const auto& text = coded.get_ref<const std::string&>();
    if (text == "statusItem") origin = PinnedMenuOrigin::statusItem;
    else if (text == "appMenuBar") origin = PinnedMenuOrigin::appMenuBar;
    else throw json::other_error::create(501, "unknown menu origin \"" + text + "\"", &coded);
}
