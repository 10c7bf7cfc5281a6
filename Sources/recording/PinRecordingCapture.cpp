#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Uuid.hpp"
#include "Sources/pins/MenuSessions.hpp"
#include "Sources/recording/PinRecordingWatcher.hpp"

// Turning the item under a release into a pin: find the application and, for a status menu, the
// live item that showed it; find the clicked node in the tree read when the menu opened (or in
// the application's menu bar, read now); make the path or the refusal.

namespace {

// The position of the hit's leaf among a reader's elements.
std::optional<std::int64_t> indexOfLeaf(const PinRecordingWatcher::Hit& hit,
                                        const std::vector<ax::Element>& elements) {
    const auto leaf = PinRecordingHits::leafIndex(hit.chain);
    if (!leaf || *leaf >= hit.elements.size()) return std::nullopt;
    const auto it = std::find(elements.begin(), elements.end(), hit.elements[*leaf]);
    if (it == elements.end()) return std::nullopt;
    return static_cast<std::int64_t>(it - elements.begin());
}

// A path made from titles alone never saw the item's state: read the clicked item itself before
// accepting it, so that a switch or a disabled item is refused as it would be from a tree.
std::optional<PinRecordingRefusal> liveLeafRefusal(const PinRecordingWatcher::Hit& hit,
                                                   const std::vector<PinnedMenuStep>& path) {
    const auto leaf = PinRecordingHits::leafIndex(hit.chain);
    if (!leaf || *leaf >= hit.elements.size() || path.empty()) return std::nullopt;
    MenuTreeReader reader(1, 1);
    const PinnedMenuNode node = reader.read(hit.elements[*leaf]);
    // An item that can no longer be read is taken as the titles say.
    if (node.role == "?") return std::nullopt;
    if (auto exclusion = PinnedActionPolicy::exclusion(node))
        return PinRecordingRefusal::excluded(path.back().title, *exclusion);
    return std::nullopt;
}

PinRecordingEvent finish(const PinRecordingWatcher::Hit& hit, const PinnedMenuNode* root, bool cutShort,
                         std::optional<std::int64_t> index, const std::vector<std::string>& fallback,
                         const std::function<PinnedAction(std::vector<PinnedMenuStep>)>& make) {
    auto result = PinRecordingPath::steps(root, index, fallback, cutShort);
    if (auto* refusal = std::get_if<PinRecordingRefusal>(&result))
        return PinRecordingEvent::refused(*refusal);
    auto& path = std::get<std::vector<PinnedMenuStep>>(result);
    const bool fromTree = root && index && root->trail(*index);
    if (!fromTree)
        if (auto refusal = liveLeafRefusal(hit, path)) return PinRecordingEvent::refused(*refusal);
    return PinRecordingEvent::captured(make(std::move(path)));
}

} // namespace

void PinRecordingWatcher::readFilledLevels(Hit& hit) const {
    const auto read = statusMenu();
    if (!read || read->click.processIdentifier != hit.processIdentifier) return;
    if (indexOfLeaf(hit, read->reader->elements)) return;
    std::vector<PinnedMenuStep> titled;
    for (const auto& title : PinRecordingHits::titlePath(hit.chain, PinnedMenuOrigin::statusItem))
        titled.push_back({title, std::nullopt});
    auto reader = std::make_shared<MenuTreeReader>(*read->reader);
    PinnedMenuNode root = read->root;
    reader->fillEmptyLevels(root, titled);
    if (reader->elements.size() == read->reader->elements.size()) return;
    hit.filled = std::make_shared<const StatusMenuRead>(StatusMenuRead{read->click, reader, std::move(root)});
}

std::optional<PinRecordingEvent> PinRecordingWatcher::capture(const Hit& hit) {
    const auto application = ns::runningApplication(hit.processIdentifier);
    if (!application || !application->bundleIdentifier)
        return PinRecordingEvent::refused(PinRecordingRefusal::unreadable());
    const std::string bundle = *application->bundleIdentifier;
    bool known = false;
    {
        std::lock_guard lock(lock_);
        known = statusMenu_ && statusMenu_->click.processIdentifier == hit.processIdentifier;
    }
    switch (PinRecordingHits::classify(hit.chain, hit.anchor, known)) {
    case PinRecordingHit::submenuOpener:
    case PinRecordingHit::notMenuItem:
        return std::nullopt;
    case PinRecordingHit::appMenuItem:
        return captureAppMenu(hit, application->localizedName.value_or(bundle), bundle);
    case PinRecordingHit::statusMenuItem:
    case PinRecordingHit::unanchoredMenuItem:
        break;
    }
    return captureStatusMenu(hit, bundle);
}

std::optional<std::size_t> PinRecordingWatcher::statusItemShowing(const Hit& hit,
                                                                  const std::optional<StatusMenuRead>& read,
                                                                  const std::vector<LiveStatusItem>& items) {
    auto find = [&](auto&& matches) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (matches(items[i])) return i;
        return std::nullopt;
    };
    if (hit.menuBarItem)
        if (auto i = find([&](const LiveStatusItem& item) { return item.element == *hit.menuBarItem; }))
            return i;
    // The item whose menu the chain hangs from comes before the item read last: a click in another
    // status menu of the same application belongs to that menu's item.
    if (const auto top = hit.topMenu())
        if (auto i = find([&](const LiveStatusItem& item) {
                const auto shown = StatusMenuSession::shownMenu(item.element, item.processIdentifier);
                return shown && *shown == *top;
            }))
            return i;
    if (read)
        if (auto i = find([&](const LiveStatusItem& item) { return item.element == read->click.element; }))
            return i;
    return std::nullopt;
}

PinRecordingEvent PinRecordingWatcher::captureStatusMenu(const Hit& hit,
                                                         const std::string& bundleIdentifier) {
    const auto items = LiveStatusItems::items(bundleIdentifier);
    std::optional<StatusMenuRead> read;
    {
        std::lock_guard lock(lock_);
        if (statusMenu_ && statusMenu_->click.processIdentifier == hit.processIdentifier) read = statusMenu_;
    }
    // The same read, with what the submenus that filled since held as a run will read it.
    if (read && hit.filled && hit.filled->click.element == read->click.element) read = *hit.filled;
    const auto found = statusItemShowing(hit, read, items);
    if (!found) return PinRecordingEvent::refused(PinRecordingRefusal::notFromMenuBar());
    const LiveStatusItem& item = items[*found];
    if (item.bundleIdentifier == ownBundleIdentifier)
        return PinRecordingEvent::refused(PinRecordingRefusal::notFromMenuBar());
    if (item.identifier == PinRecordingOwners::clockIdentifier ||
        PinRecordingOwners::isPrivateOwner(item.bundleIdentifier))
        return PinRecordingEvent::refused(PinRecordingRefusal::privateContent());
    if (item.isEnabled && item.frame && item.frame->width() > 0 && item.frame->height() > 0 &&
        PinRecordingOwners::isPanelOwner(item.bundleIdentifier))
        return PinRecordingEvent::refused(PinRecordingRefusal::unsupportedPopup());

    const PinnedMenuNode* root = nullptr;
    bool cutShort = false;
    std::optional<std::int64_t> index;
    if (read && read->click.element == item.element) {
        root = &read->root;
        cutShort = read->reader->ranOutOfNodes;
        index = indexOfLeaf(hit, read->reader->elements);
    }
    const auto fallback = PinRecordingHits::titlePath(hit.chain, PinnedMenuOrigin::statusItem);
    return finish(hit, root, cutShort, index, fallback, [&](std::vector<PinnedMenuStep> path) {
        PinnedAction pin;
        pin.id = rt::Uuid::generate();
        pin.name = path.back().title;
        pin.bundleIdentifier = item.bundleIdentifier;
        pin.applicationName = item.applicationName;
        // The reference the run selects this very item by, even where its identifier is shared.
        pin.statusItem = PinnedStatusItemReference::recording(LiveStatusItems::candidates(items), *found);
        pin.path = std::move(path);
        return pin;
    });
}

PinRecordingEvent PinRecordingWatcher::captureAppMenu(const Hit& hit, const std::string& applicationName,
                                                      const std::string& bundleIdentifier) {
    const auto fallback = PinRecordingHits::titlePath(hit.chain, PinnedMenuOrigin::appMenuBar);
    const ax::Element application = ax::createApplication(hit.processIdentifier);
    ax::setMessagingTimeout(application, applicationTimeout);
    MenuTreeReader reader(MenuTreeReader::menuBarDepth, MenuTreeReader::menuBarNodes);
    std::optional<PinnedMenuNode> root;
    std::optional<std::int64_t> index;
    if (auto bar = MenuAX::element("AXMenuBar", application)) {
        std::optional<PinnedMenuStep> toward;
        if (!fallback.empty()) toward = PinnedMenuStep{fallback.front(), std::nullopt};
        root = reader.snapshotMenuBar(*bar, toward);
        index = indexOfLeaf(hit, reader.elements);
    }
    return finish(hit, root ? &*root : nullptr, reader.ranOutOfNodes, index, fallback,
                  [&](std::vector<PinnedMenuStep> path) {
                      PinnedAction pin;
                      pin.id = rt::Uuid::generate();
                      pin.name = path.back().title;
                      pin.bundleIdentifier = bundleIdentifier;
                      pin.applicationName = applicationName;
                      pin.statusItem = {std::nullopt, std::nullopt, 0};
                      pin.path = std::move(path);
                      pin.menuOrigin = PinnedMenuOrigin::appMenuBar;
                      return pin;
                  });
}
