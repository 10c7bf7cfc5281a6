// Reading status items through Accessibility: the bounded walk of an application's extras menu
// bar, the records with trusted frames and canonical identifiers, snapshots, and finding a scanned
// item's element again.
#include "Sources/items/AccessibilityMenuBarScanner.hpp"

#include "Sources/items/LocalizedText.hpp"
#include "Sources/items/MenuBarItemScanPolicy.hpp"
#include "Sources/items/SystemMenuExtraCatalog.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <utility>

namespace AccessibilityMenuBarScanner {

namespace {

constexpr const char* systemUIServerBundleIdentifier = "com.apple.systemuiserver";

bool isAppleBundle(std::string_view bundleIdentifier) {
    return bundleIdentifier.starts_with("com.apple.");
}

std::optional<ax::Value> attributeValue(const std::string& attribute, const ax::Element& element) {
    if (!element) return std::nullopt;
    ax::Value value;
    if (ax::copyAttributeValue(element, attribute, value) != ax::Error::success) return std::nullopt;
    if (value.isEmpty()) return std::nullopt;
    return value;
}

// What the walk asks of every element it visits, in the one message it sends it: the role that
// decides between item and container, the children of a container and, for the callers that need
// them, an item's own readings (asking for them costs nothing more, and saves each item a second
// round trip).
constexpr std::string_view walkAttributes[] = {"AXRole", "AXChildren"};
constexpr std::string_view recordAttributes[] = {"AXRole",  "AXChildren",    "AXPosition", "AXSize",
                                                 "AXTitle", "AXDescription", "AXHelp",     "AXIdentifier"};
constexpr std::string_view identifierAttributes[] = {"AXRole", "AXChildren", "AXIdentifier"};
constexpr std::string_view frameAttributes[] = {"AXPosition", "AXSize"};

// The first of title, description and help that has text, trimmed.
std::optional<std::string> label(const ElementAttributes& attributes) {
    for (std::string_view attribute : {"AXTitle", "AXDescription", "AXHelp"}) {
        if (auto text = attributes.string(attribute)) {
            std::string trimmed = LocalizedText::trimmed(*text);
            if (!trimmed.empty()) return trimmed;
        }
    }
    return std::nullopt;
}

std::string trimmedOrEmpty(const std::optional<std::string>& text) {
    return text ? LocalizedText::trimmed(*text) : std::string();
}

// The snapshots of one application's records. `identifierOffset` is the number of records that
// earlier processes with the same bundle identifier already numbered: zero gives the ordinary
// identifiers; above zero every item is numbered on from there, so two running copies of one
// application never share an identifier.
std::vector<MenuBarItemSnapshot> snapshots(const RunningApplicationSnapshot& application,
                                           const std::vector<ItemRecord>& records, double boundaryX,
                                           std::int64_t identifierOffset) {
    std::vector<MenuBarItemSnapshot> result;
    if (records.empty()) return result;

    std::map<std::string, int> occurrences;
    for (const ItemRecord& record : records)
        if (record.canonicalIdentifier) ++occurrences[*record.canonicalIdentifier];

    const auto count = static_cast<std::int64_t>(records.size());
    result.reserve(records.size());
    for (std::int64_t index = 0; index < count; ++index) {
        const ItemRecord& record = records[static_cast<std::size_t>(index)];
        // A canonical identifier that two items share names neither of them.
        std::optional<std::string> canonical = record.canonicalIdentifier;
        if (canonical && occurrences[*canonical] != 1) canonical.reset();

        MenuBarItemSnapshot snapshot;
        if (identifierOffset == 0) {
            snapshot.id =
                MenuBarItemIdentity::itemIdentifier(application.bundleIdentifier, canonical, index, count);
        } else {
            snapshot.id = application.bundleIdentifier;
            snapshot.id.append(MenuBarItemIdentity::statusItemMarker);
            snapshot.id.append(std::to_string(identifierOffset + index));
        }
        snapshot.name = MenuBarItemScanPolicy::displayName(application.localizedName, canonical,
                                                           record.metadata.label, index, count);
        snapshot.applicationName = application.localizedName;
        snapshot.bundleIdentifier = application.bundleIdentifier;
        snapshot.processIdentifier = application.processIdentifier;
        snapshot.accessibilityIdentifier = canonical;
        snapshot.statusItemIndex = index;
        snapshot.frame = record.metadata.frame;
        snapshot.zone =
            record.metadata.frame.midX() >= boundaryX ? MenuBarZone::visible : MenuBarZone::hidden;
        snapshot.isMovable =
            !(canonical && MenuBarItemScanPolicy::fixedAppleIdentifiers.contains(*canonical));
        snapshot.isParked = false;
        result.push_back(std::move(snapshot));
    }
    return result;
}

} // namespace

// ---- Readers ------------------------------------------------------------------------------------------

std::optional<ax::Element> elementAttribute(const std::string& attribute, const ax::Element& element) {
    auto value = attributeValue(attribute, element);
    if (!value) return std::nullopt;
    auto found = value->element();
    if (!found || !*found) return std::nullopt;
    return found;
}

std::optional<std::string> stringAttribute(const std::string& attribute, const ax::Element& element) {
    auto value = attributeValue(attribute, element);
    return value ? value->string() : std::nullopt;
}

std::vector<ax::Element> childElements(const ax::Element& element, int maximumCount) {
    if (maximumCount < 1) return {};
    static constexpr std::string_view children[] = {"AXChildren"};
    return ElementAttributes::read(element, children).elements("AXChildren", maximumCount);
}

std::optional<Point> pointAttribute(const std::string& attribute, const ax::Element& element) {
    auto value = attributeValue(attribute, element);
    return value ? value->point() : std::nullopt;
}

std::optional<Size> sizeAttribute(const std::string& attribute, const ax::Element& element) {
    auto value = attributeValue(attribute, element);
    return value ? value->size() : std::nullopt;
}

std::optional<Rect> positionAndSize(const ax::Element& element) {
    return ElementAttributes::read(element, frameAttributes).positionAndSize();
}

std::optional<Rect> firstItemFrom(double fromX, double toX, double y) {
    const ax::Element systemWide = ax::createSystemWide();
    double x = fromX;
    // A bar holds a few hundred items at the most.
    for (int step = 0; step < 512 && x < toX; ++step) {
        ax::Element found;
        std::optional<Rect> frame;
        if (ax::copyElementAtPosition(systemWide, float(x), float(y), found) == ax::Error::success)
            frame = positionAndSize(found);
        if (!frame || !(frame->width() > 0) || frame->maxX() <= x) {
            x += 1;
            continue;
        }
        if (frame->minX() >= fromX) return frame;
        x = frame->maxX() + 0.5;
    }
    return std::nullopt;
}

std::optional<Rect> trustedFrame(const ax::Element& element) {
    const auto frame = positionAndSize(element);
    if (!frame || !MenuBarItemScanPolicy::isValidFrame(*frame)) return std::nullopt;
    return frame;
}

// ---- The walk ---------------------------------------------------------------------------------------

std::vector<WalkedItem> walkMenuBarItems(std::int32_t processIdentifier, const std::string& bundleIdentifier,
                                         float messagingTimeout,
                                         std::span<const std::string_view> attributes) {
    const ax::Element application = ax::createApplication(processIdentifier);
    if (!application) return {};
    ax::setMessagingTimeout(application, messagingTimeout);

    // The system's own processes fall back on their main menu bar: both asked in one message, the
    // extras bar still first.
    static constexpr std::string_view extrasOnly[] = {"AXExtrasMenuBar"};
    static constexpr std::string_view extrasOrMain[] = {"AXExtrasMenuBar", "AXMenuBar"};
    const bool apple = isAppleBundle(bundleIdentifier);
    const auto roots = ElementAttributes::read(
        application, apple ? std::span<const std::string_view>(extrasOrMain) : extrasOnly);
    auto root = roots.element("AXExtrasMenuBar");
    if (!root && apple) root = roots.element("AXMenuBar");
    if (!root) return {};

    std::vector<std::pair<ax::Element, int>> stack{{*root, 0}};
    // Grown as the walk goes: an application's bar is a handful of elements, and a scan walks
    // every application's, so a table sized for the bound would be cleared hundreds of times.
    std::unordered_set<std::size_t> visited;
    std::vector<WalkedItem> items;
    while (!stack.empty()) {
        auto [element, depth] = std::move(stack.back());
        stack.pop_back();
        // Once a bound is reached the rest of the stack drains without another message.
        if (depth > maximumDepth) continue;
        if (visited.size() >= static_cast<std::size_t>(maximumVisitedElements)) continue;
        if (items.size() >= static_cast<std::size_t>(maximumItems)) continue;
        // An element reachable under several parents (or through a loop) is visited once.
        if (!visited.insert(ax::hash(element)).second) continue;

        auto read = ElementAttributes::read(element, attributes);
        if (read.string("AXRole") == "AXMenuBarItem") {
            // A status item's own children are its menu, never further items.
            items.push_back({std::move(element), std::move(read)});
            continue;
        }
        const int budget = maximumVisitedElements - static_cast<int>(visited.size());
        auto children = read.elements("AXChildren", budget);
        if (stack.empty()) stack.reserve(children.size());
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.emplace_back(std::move(*it), depth + 1);
    }
    return items;
}

std::vector<ax::Element> collectMenuBarItems(std::int32_t processIdentifier,
                                             const std::string& bundleIdentifier, float messagingTimeout) {
    auto walked = walkMenuBarItems(processIdentifier, bundleIdentifier, messagingTimeout, walkAttributes);
    std::vector<ax::Element> items;
    items.reserve(walked.size());
    for (WalkedItem& item : walked)
        items.push_back(std::move(item.element));
    return items;
}

std::vector<ItemRecord> menuBarItemRecords(std::int32_t processIdentifier,
                                           const std::string& bundleIdentifier) {
    struct Candidate {
        ax::Element element;
        MenuBarItemScanMetadata metadata;
        std::optional<std::string> directlyResolvedIdentifier;
    };

    auto walked =
        walkMenuBarItems(processIdentifier, bundleIdentifier, recordMessagingTimeout, recordAttributes);
    std::vector<Candidate> candidates;
    candidates.reserve(walked.size());
    for (WalkedItem& item : walked) {
        // Everything below was answered in the walk's one message to the item.
        const auto frame = item.attributes.positionAndSize();
        if (!frame || !MenuBarItemScanPolicy::isValidFrame(*frame)) continue;
        MenuBarItemScanMetadata metadata;
        metadata.label = label(item.attributes);
        metadata.role = item.attributes.string("AXRole");
        metadata.rawIdentifier = item.attributes.string("AXIdentifier");
        metadata.frame = *frame;
        auto direct = MenuBarItemScanPolicy::canonicalIdentifier(bundleIdentifier, metadata.rawIdentifier,
                                                                 metadata.label, frame->width());
        candidates.push_back({std::move(item.element), std::move(metadata), std::move(direct)});
    }

    // The system UI server's extras often carry no identifier: the positions the system stored
    // for them name them, provided they match one to one.
    std::vector<std::optional<std::string>> matched(candidates.size());
    if (bundleIdentifier == systemUIServerBundleIdentifier) {
        std::vector<std::size_t> unnamed;
        std::vector<Rect> frames;
        std::vector<std::string> claimed;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (candidates[i].directlyResolvedIdentifier) {
                claimed.push_back(*candidates[i].directlyResolvedIdentifier);
            } else {
                unnamed.push_back(i);
                frames.push_back(candidates[i].metadata.frame);
            }
        }
        if (!unnamed.empty()) {
            auto names = SystemMenuExtraCatalog::matchCanonicalIdentifiers(
                SystemMenuExtraCatalog::currentDescriptors(), frames, claimed);
            for (std::size_t k = 0; k < unnamed.size() && k < names.size(); ++k)
                matched[unnamed[k]] = names[k];
        }
    }

    std::vector<ItemRecord> records;
    records.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        Candidate& candidate = candidates[i];
        auto canonical =
            candidate.directlyResolvedIdentifier ? candidate.directlyResolvedIdentifier : matched[i];
        if (candidate.metadata.role != "AXMenuBarItem") continue;
        if (!MenuBarItemScanPolicy::isValidFrame(candidate.metadata.frame)) continue;
        // The system's own items are reported only when it is known what they are.
        if (isAppleBundle(bundleIdentifier) && !canonical) continue;
        records.push_back(
            {std::move(candidate.element), std::move(candidate.metadata), std::move(canonical)});
    }
    return records;
}

// ---- Snapshots ----------------------------------------------------------------------------------------

std::vector<MenuBarItemSnapshot> scan(const RunningApplicationSnapshot& application, double boundaryX) {
    return snapshots(application,
                     menuBarItemRecords(application.processIdentifier, application.bundleIdentifier),
                     boundaryX, 0);
}

std::vector<MenuBarItemSnapshot> scan(const std::vector<RunningApplicationSnapshot>& applications,
                                      double boundaryX) {
    // Every application's records first, so that the result is allocated once at its full size:
    // grown item by item, a large bar's snapshots were copied and their pages faulted in again and
    // again.
    std::vector<std::vector<ItemRecord>> recordsByApplication;
    recordsByApplication.reserve(applications.size());
    std::size_t total = 0;
    for (const RunningApplicationSnapshot& application : applications) {
        recordsByApplication.push_back(
            menuBarItemRecords(application.processIdentifier, application.bundleIdentifier));
        total += recordsByApplication.back().size();
    }
    std::vector<MenuBarItemSnapshot> all;
    all.reserve(total);
    std::map<std::string, std::int64_t> numberedByBundle;
    for (std::size_t i = 0; i < applications.size(); ++i) {
        const RunningApplicationSnapshot& application = applications[i];
        const auto& records = recordsByApplication[i];
        std::int64_t& numbered = numberedByBundle[application.bundleIdentifier];
        auto found = snapshots(application, records, boundaryX, numbered);
        numbered += static_cast<std::int64_t>(records.size());
        all.insert(all.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    MenuBarItemScanPolicy::sortSnapshots(all);
    return all;
}

// ---- Finding an item again -------------------------------------------------------------------------

std::optional<ax::Element> resolveRecord(const MenuBarItemSnapshot& item) {
    auto records = menuBarItemRecords(item.processIdentifier, item.bundleIdentifier);
    if (records.empty()) return std::nullopt;

    const std::string wanted = trimmedOrEmpty(item.accessibilityIdentifier);
    if (!wanted.empty()) {
        const ItemRecord* match = nullptr;
        int matches = 0;
        for (const ItemRecord& record : records) {
            if (trimmedOrEmpty(record.canonicalIdentifier) == wanted) {
                match = &record;
                ++matches;
            }
        }
        if (matches == 1) return match->element;
        if (isAppleBundle(item.bundleIdentifier) || matches > 1) return std::nullopt;
    }
    if (item.statusItemIndex >= 0 && item.statusItemIndex < static_cast<std::int64_t>(records.size()))
        return records[static_cast<std::size_t>(item.statusItemIndex)].element;
    return std::nullopt;
}

std::optional<ax::Element> resolveElement(const MenuBarItemSnapshot& item) {
    if (auto element = resolveRecord(item)) return element;

    // No record: the item's frame may be unreadable for the moment. Match the bare elements by
    // their identifiers alone.
    auto elements = walkMenuBarItems(item.processIdentifier, item.bundleIdentifier, recordMessagingTimeout,
                                     identifierAttributes);
    std::vector<std::optional<std::string>> identifiers;
    identifiers.reserve(elements.size());
    for (const WalkedItem& element : elements)
        identifiers.push_back(MenuBarItemScanPolicy::canonicalIdentifier(
            item.bundleIdentifier, element.attributes.string("AXIdentifier"), std::nullopt, 0));
    auto index = MenuBarItemScanPolicy::fallbackItemIndex(item.bundleIdentifier, identifiers,
                                                          item.accessibilityIdentifier, item.statusItemIndex);
    if (!index || *index < 0 || *index >= static_cast<std::int64_t>(elements.size())) return std::nullopt;
    return elements[static_cast<std::size_t>(*index)].element;
}

} // namespace AccessibilityMenuBarScanner
