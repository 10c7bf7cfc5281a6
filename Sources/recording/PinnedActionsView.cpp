/*
 * Builds the pins pane, the picker that browses another application's menu to make a pin, and the
 * sheet that names and saves a recorded pin. The pane listens to the controller: a pick request
 * swaps its list for the picker, and a recorded pin opens the sheet in a window of its own.
 * Methods change plain state and then call changed, which tells the hosting view to build the body
 * again. Saved pins and their shortcuts live in the controller's store and hot keys, while the
 * views hold just drafts, selections and the menu being browsed. Picker and sheet can be closed
 * from their own buttons, so the pane leaves their destruction to the next turn of the main loop.
 */
#include "Sources/recording/PinnedActionsView.hpp"
#include "Platform/runtime/WeakOwner.hpp"

#include "Platform/api/Workspace.hpp"
#include "Sources/app/ItemIconImage.hpp"
#include "Sources/app/ShortcutRecorder.hpp"
#include "Sources/items/LocalizedText.hpp"
#include "Sources/pins/PinnedIcon.hpp"

#include <algorithm>
#include <map>
#include <set>

using namespace ui::view;

namespace {

constexpr const char* accessibilityText = "Corvane needs Accessibility access to open other apps' menus.";

ui::Font system(double size, ui::FontWeight weight = ui::FontWeight::regular) {
    return ui::Font::system(size, weight);
}

// A borderless button showing a symbol in an 18-point square, its help text as the tooltip.
View iconButton(const std::string& symbol, const std::string& help, std::function<void()> action) {
    return Button(SymbolImage(symbol).frame(18, 18), std::move(action))
        .buttonStyle(ButtonStyle::borderless)
        .help(help);
}

// The image for a pin or an item: resizable, fitted into a square; the "app" symbol without one.
View fittedIcon(const ui::ImagePtr& image, double side) {
    if (!image) return SymbolImage("app").foregroundStyle(ui::Color::secondary()).frame(side, side);
    return ImageView(image).resizable().aspectRatio(ContentMode::fit).frame(side, side);
}

std::string exclusionText(PinnedActionPolicy::StatusItemExclusion exclusion) {
    switch (exclusion) {
    case PinnedActionPolicy::StatusItemExclusion::privateContent:
        return "Excluded: shows private notifications";
    case PinnedActionPolicy::StatusItemExclusion::opensPanel:
        return "Opens a panel, not a menu";
    // loadItems drops unavailable items and the application's own before rows are built, so these
    // need no text here.
    default:
        return "";
    }
}

} // namespace

View pinnedHeader(const std::string& title, const std::string& subtitle, View trailing) {
    // The title keeps to one line, while the subtitle may wrap and takes the height it needs
    // instead of being cut.
    return HStack(VerticalAlignment::center, 10,
                  {
                      SymbolImage("pin.fill")
                          .font(system(15, ui::FontWeight::medium))
                          .foregroundStyle(ui::Color::secondary()),
                      VStack(HorizontalAlignment::leading, 2,
                             {
                                 Text(title).font(system(14, ui::FontWeight::semibold)).lineLimit(1),
                                 Text(subtitle)
                                     .font(system(10.5))
                                     .foregroundStyle(ui::Color::secondary())
                                     .fixedSize(false, true),
                             }),
                      Spacer(),
                      std::move(trailing),
                  })
        .padding(Edge::horizontal, 16)
        .padding(Edge::vertical, 12);
}

// ---- The item picker ---------------------------------------------------------------------------------

PinnedItemPicker::PinnedItemPicker(PinnedActionsController& controller, AccessibilityPermission& permission,
                                   std::function<void(const PinnedAction&)> onPin,
                                   std::function<void()> onCancel)
    : controller_(controller), permission_(permission), onPin_(std::move(onPin)),
      onCancel_(std::move(onCancel)) {
    // Listed when the picker appears and again whenever trust changes while it is shown.
    auto last = std::make_shared<std::optional<bool>>();
    // Repeated reports of the same value are ignored: true, true, false starts two loads. The
    // empty optional differs from both values, so the first report loads whatever it says. It is
    // shared so that the handler can update it between calls.
    trust_ = permission_.isTrusted.subscribe([this, last](const bool& trusted) {
        if (*last == trusted) return;
        *last = trusted;
        loading_.start(tasks_, loadItems());
    });
}

PinnedItemPicker::~PinnedItemPicker() = default;

void PinnedItemPicker::changed() {
    objectWillChange().emit();
}

// Shows the children of the submenu opened last, those of the root when the trail is empty, or
// nothing before a menu has been read. The pointers reach into root_, so they hold only as long as
// that tree; wherever root_ is reset, the trail is empty too.
std::vector<const PinnedMenuNode*> PinnedItemPicker::level() const {
    if (!trail_.empty()) return trail_.back()->labeledChildren();
    return root_ ? root_->labeledChildren() : std::vector<const PinnedMenuNode*>{};
}

// Also runs when trust changes in the middle of browsing. The picker then returns to its item
// list, and the chosen item, its tree and the trail are dropped together, so none of them refers
// to a menu the others no longer know.
rt::Task<void> PinnedItemPicker::loadItems() {
    failure_.reset();
    changed();
    auto listing = controller_.loadStatusItems();
    std::vector<PinnableStatusItem> all = co_await listing;
    using E = PinnedActionPolicy::StatusItemExclusion;
    std::vector<PinnableStatusItem> pinnable, excluded;
    for (auto& item : all) {
        if (item.exclusion == E::unavailable || item.exclusion == E::corvane) continue;
        (item.exclusion ? excluded : pinnable).push_back(item);
    }
    // Pinnable items come first and excluded ones after them, each part in the order of the
    // listing. nameTwins counts positions from that order, so rows must not be sorted in another
    // way before it runs.
    pinnable.insert(pinnable.end(), excluded.begin(), excluded.end());
    nameTwins(pinnable);
    items_ = std::move(pinnable);
    phase_ = Phase::items;
    chosen_.reset();
    root_.reset();
    trail_.clear();
    // Only an empty listing counts as a failure. Trust is asked for anew here, so the message can
    // tell missing access apart from a menu bar without items.
    if (all.empty()) failure_ = permission_.refresh() ? "No menu bar items were found." : accessibilityText;
    changed();
}

namespace {

// What a row shows of its item: the application, and the label where it says more.
std::pair<std::string, std::string> shownAs(const LiveStatusItem& item) {
    const bool labelShown = item.label && *item.label != item.applicationName;
    // Keyed by bundle identifier rather than by name, so two applications that happen to share a
    // name are not numbered as one group.
    return {item.bundleIdentifier, labelShown ? *item.label : std::string()};
}

} // namespace

void PinnedItemPicker::nameTwins(std::vector<PinnableStatusItem>& rows) {
    // The engine lists items left to right, and rows that read alike share their exclusion, so
    // they keep that order here.
    std::map<std::pair<std::string, std::string>, std::vector<PinnableStatusItem*>> alike;
    // The groups hold pointers into rows, which stay valid because the vector is not resized while
    // they are in use.
    for (auto& row : rows)
        alike[shownAs(row.item)].push_back(&row);
    for (auto& [shown, group] : alike) {
        if (group.size() < 2) continue;
        // Three rows that read alike become "1 of 3, from the left" up to "3 of 3, from the left".
        // A row without a twin gets no place.
        for (std::size_t i = 0; i < group.size(); ++i)
            group[i]->place =
                std::to_string(i + 1) + " of " + std::to_string(group.size()) + ", from the left";
    }
}

void PinnedItemPicker::choose(const PinnableStatusItem& item) {
    // The row of an excluded item is disabled as well, but this check also holds for other
    // callers. The phase test ignores a second click once a menu is being read.
    if (item.exclusion || phase_ != Phase::items) return;
    reading_.start(tasks_, read(item));
}

// The item is taken by value because the coroutine suspends and its caller's argument may not
// last: readAgain passes *chosen_, which a failed read resets.
rt::Task<void> PinnedItemPicker::read(PinnableStatusItem item) {
    failure_.reset();
    phase_ = Phase::readingMenu;
    chosen_ = item;
    root_.reset();
    trail_.clear();
    // Announced before the wait begins, so the progress view replaces the rows of the old tree,
    // whose nodes were released just above.
    changed();
    auto reading = controller_.readMenu(item.item);
    PinnedMenuRead result = co_await reading;
    // A failed read goes back to the item list, where the message shows as a banner and another
    // item can be chosen.
    if (const auto* failure = std::get_if<PinnedRunFailure>(&result)) {
        failure_ = failure->message();
        phase_ = Phase::items;
        chosen_.reset();
    } else {
        // The tree sits behind a shared pointer to const, so the node addresses kept by the rows
        // and the trail do not move while it is browsed.
        root_ = std::make_shared<const PinnedMenuNode>(std::get<PinnedMenuNode>(std::move(result)));
        phase_ = Phase::browsing;
        // An empty menu still counts as read. The browser stays open with this message, so Read
        // Again is at hand.
        if (root_->labeledChildren().empty()) failure_ = "The menu opened but showed no items.";
    }
    changed();
}

void PinnedItemPicker::openSubmenu(const PinnedMenuNode* node) {
    if (phase_ != Phase::browsing || !node) return;
    // The trail stores the pointer itself, so the node must belong to the tree in root_.
    trail_.push_back(node);
    changed();
}

// Goes up one level, and from the top level back to the item list. With File and Export open, the
// first call shows File's entries, the second the top level and the third the items.
void PinnedItemPicker::back() {
    if (phase_ != Phase::browsing) return;
    if (trail_.empty()) {
        phase_ = Phase::items;
        chosen_.reset();
        root_.reset();
    } else {
        trail_.pop_back();
    }
    changed();
}

void PinnedItemPicker::readAgain() {
    if (phase_ != Phase::browsing || !chosen_) return;
    // Starts again at the top level: read clears the trail, because its nodes belong to the tree
    // being replaced.
    reading_.start(tasks_, read(*chosen_));
}

void PinnedItemPicker::pin(const PinnedMenuNode* node) {
    if (phase_ != Phase::browsing || !chosen_ || !root_ || !node) return;
    // The pin's path is the trail plus the node itself. With Export open, pinning PDF passes
    // Export, PDF. Working on a copy leaves the level on show unchanged.
    auto trail = trail_;
    trail.push_back(node);
    const PinnedAction made = controller_.makePin(*chosen_, *root_, trail);
    // The pane's handler closes the picker from within this call, so nothing here may depend on
    // the picker still being shown afterwards.
    if (onPin_) onPin_(made);
}

void PinnedItemPicker::cancel() {
    if (onCancel_) onCancel_();
}

View PinnedItemPicker::body() {
    // The item's name becomes the title as soon as its menu is being read, not only when the
    // entries are there. The place is added for items that would otherwise read alike.
    const bool reading = phase_ == Phase::readingMenu || phase_ == Phase::browsing;
    std::string title = "Choose a Menu Bar Item";
    if (reading && chosen_) {
        title = chosen_->item.displayName();
        if (chosen_->place) title += " (" + *chosen_->place + ")";
    }
    const std::string subtitle =
        phase_ == Phase::readingMenu ? "Reading the menu\u2026"
        : phase_ == Phase::browsing
            ? "Choose the item to pin. Submenus open with the arrow."
            : "Corvane opens the item's menu briefly to read it. Window contents are never read.";
    std::vector<View> column{
        pinnedHeader(title, subtitle, Button("Cancel", [this] { cancel(); })),
        Divider(),
    };
    if (failure_) {
        std::vector<View> banner{
            SymbolImage("exclamationmark.triangle.fill").foregroundStyle(ui::Color::orange()),
            Text(*failure_).font(system(11)).foregroundStyle(ui::Color::secondary()).fixedSize(false, true),
            Spacer(),
        };
        // Depends on the present trust, not on which message is shown, so any failure while access
        // is missing offers the way to the settings.
        if (!permission_.isTrusted.get())
            banner.push_back(Button("Open Accessibility Settings", [] {
                                 ns::openURL(AccessibilityPermission::settingsURL);
                             }).controlSize(ui::ControlSize::small));
        column.push_back(HStack(VerticalAlignment::top, 8, std::move(banner))
                             .padding(10)
                             .background(ui::Color::orange().withOpacity(0.08), true));
        column.push_back(Divider());
    }
    column.push_back(content());
    return VStack(HorizontalAlignment::leading, 0, std::move(column));
}

View PinnedItemPicker::content() {
    switch (phase_) {
    case Phase::loadingItems:
    case Phase::readingMenu:
        return ProgressView().frame({.maxWidth = infinity, .maxHeight = infinity});
    case Phase::items: {
        std::vector<View> rows;
        for (const auto& item : items_)
            rows.push_back(statusItemRow(item));
        return ScrollView(
                   VStack(HorizontalAlignment::leading, 4, std::move(rows)).padding(Edge::horizontal, 12))
            .frame({.maxWidth = infinity, .maxHeight = infinity});
    }
    case Phase::browsing:
        return browser();
    }
    return EmptyView();
}

View PinnedItemPicker::statusItemRow(const PinnableStatusItem& item) {
    const auto& live = item.item;
    std::vector<View> names{Text(live.applicationName).font(system(12.5, ui::FontWeight::medium))};
    // The same test as in shownAs. The two must agree, or rows that look alike on screen would not
    // be grouped and given a place.
    if (live.label && *live.label != live.applicationName)
        names.push_back(
            Text(*live.label).font(system(10.5)).foregroundStyle(ui::Color::secondary()).lineLimit(1));
    if (item.place)
        names.push_back(
            Text(*item.place).font(system(10.5)).foregroundStyle(ui::Color::secondary()).lineLimit(1));
    View trailing =
        item.exclusion
            ? Text(exclusionText(*item.exclusion)).font(system(10)).foregroundStyle(ui::Color::tertiary())
            : SymbolImage("chevron.right").foregroundStyle(ui::Color::secondary());
    View label = HStack(VerticalAlignment::center, 10,
                        {
                            fittedIcon(item.icon, 22),
                            VStack(HorizontalAlignment::leading, 1, std::move(names)),
                            Spacer(),
                            std::move(trailing),
                        })
                     .padding(Edge::vertical, 3)
                     .contentShape(Rectangle());
    // The action holds its own copy, since items_ may be replaced by a new listing while the row
    // is still on screen.
    const PinnableStatusItem copy = item;
    View row = Button(label, [this, copy] { choose(copy); }).buttonStyle(ButtonStyle::plain);
    if (item.exclusion) row = row.disabled(true).opacity(0.55);
    return row;
}

View PinnedItemPicker::browser() {
    std::string trailText = chosen_ ? chosen_->item.applicationName : "";
    // Adds each opened submenu to the application's name, as in "App > File > Export". A node
    // without a title is left out of the text but remains in the trail.
    for (const auto* node : trail_)
        if (node->title) trailText += " > " + *node->title;
    std::vector<View> rows;
    const auto nodes = level();
    for (std::size_t i = 0; i < nodes.size(); ++i)
        rows.push_back(menuRow(nodes[i], i));
    return VStack(
        HorizontalAlignment::leading, 0,
        {
            HStack(VerticalAlignment::center, 4,
                   {
                       Button(Label("Back", "chevron.left"), [this] { back(); })
                           .buttonStyle(ButtonStyle::borderless),
                       // Cut at its head: the deepest levels stay in view.
                       Text(trailText)
                           .font(system(11))
                           .foregroundStyle(ui::Color::secondary())
                           .lineLimit(1)
                           .truncationMode(TruncationMode::head),
                       Spacer(),
                       Button(Label("Read Again", "arrow.clockwise"), [this] { readAgain(); })
                           .buttonStyle(ButtonStyle::borderless),
                   })
                .padding(Edge::horizontal, 14)
                .padding(Edge::vertical, 8),
            Divider(),
            ScrollView(VStack(HorizontalAlignment::leading, 4, std::move(rows)).padding(Edge::horizontal, 12))
                .frame({.maxWidth = infinity, .maxHeight = infinity}),
        });
}

namespace {

// Why a node shows no entries though it has some: a run's read, as this one, stops above them.
std::optional<std::string> unreadText(const PinnedMenuNode& node) {
    switch (node.levelUnread()) {
    case PinnedMenuNode::Unread::pastDepth:
        return "Nested too deeply to read";
    case PinnedMenuNode::Unread::pastBudget:
        return "Too far down a long menu to read";
    case PinnedMenuNode::Unread::none:
        break;
    }
    return std::nullopt;
}

} // namespace

View PinnedItemPicker::menuRow(const PinnedMenuNode* node, std::size_t position) {
    const bool hasChildren = !node->labeledChildren().empty();
    // A submenu whose entries were left unread is no item to pin: its press would only open it.
    const auto unread = hasChildren ? std::nullopt : unreadText(*node);
    const auto exclusion = PinnedActionPolicy::exclusion(*node);
    std::vector<View> row{
        Text(node->title.value_or(""))
            .font(system(12.5))
            .lineLimit(1)
            .foregroundStyle(!exclusion || hasChildren ? ui::Color::primary() : ui::Color::secondary()),
    };
    if (node->shortcut)
        row.push_back(Text(*node->shortcut).font(system(11)).foregroundStyle(ui::Color::tertiary()));
    row.push_back(Spacer());
    // The order of these cases matters. A node with entries opens even if the policy excludes it,
    // because its children may still be worth pinning. A submenu left unread says why, a plain
    // item the policy accepts gets the Pin button, and the rest show the reason they are excluded.
    if (hasChildren)
        row.push_back(iconButton("chevron.right", "Open submenu", [this, node] { openSubmenu(node); }));
    else if (unread)
        row.push_back(Text(*unread).font(system(10)).foregroundStyle(ui::Color::tertiary()));
    else if (!exclusion)
        row.push_back(
            Button(Label("Pin", "pin"), [this, node] { pin(node); }).controlSize(ui::ControlSize::small));
    else
        row.push_back(Text(PinnedActionPolicy::reason(*exclusion))
                          .font(system(10))
                          .foregroundStyle(ui::Color::tertiary()));
    // The id is the position within the level, "node.0" for the first row, as titles may be
    // missing or repeated within a menu.
    return HStack(VerticalAlignment::center, 8, std::move(row))
        .padding(Edge::vertical, 2)
        .id("node." + std::to_string(position));
}

// ---- The recorded-pin sheet ----------------------------------------------------------------------------

RecordedPinSheet::RecordedPinSheet(PinnedActionsController& controller, PinnedAction pin,
                                   std::function<void(const rt::Uuid&)> onSave)
    : controller_(controller), pin_(std::move(pin)), onSave_(std::move(onSave)) {
    // The name starts as the recording made it, also for an item pinned before: the note says
    // which pin saving renames.
    name = pin_.name;
}

RecordedPinSheet::~RecordedPinSheet() {
    // A sheet closed in the middle of recording a shortcut still owes the release for the hold
    // that recordingStarted took.
    if (isRecordingShortcut) controller_.hotKeys.release();
}

void RecordedPinSheet::changed() {
    objectWillChange().emit();
}

std::optional<std::string> RecordedPinSheet::note() const {
    // Only one note is shown. That the item is already pinned comes first, because saving then
    // changes an existing pin; the warning about disruptive items is reached only for a new one.
    if (const auto existing = controller_.existingPin(pin_))
        return "This item is already pinned as \"" + existing->name +
               "\". Saving gives that pin this name and shortcut.";
    std::vector<std::string> titles;
    for (const auto& step : pin_.path)
        titles.push_back(step.title);
    if (PinnedActionPolicy::looksDisruptive(titles))
        return std::string("This item looks like it may quit, sign out, delete or stop something. Corvane "
                           "asks before its first run.");
    return std::nullopt;
}

bool RecordedPinSheet::canSave() const {
    // Blank after trimming as the store trims (every Unicode white space): nothing to save.
    return !LocalizedText::trimmed(name).empty();
}

void RecordedPinSheet::recordingStarted() {
    // Hold and release must balance. A second start without an end in between takes no second
    // hold, and recordingEnded releases only if a recording was under way.
    if (!isRecordingShortcut) controller_.hotKeys.hold();
    isRecordingShortcut = true;
    hotKeyError.reset();
    changed();
}

// An empty shortcut means the recording ended without one, and the draft keeps what it had. A
// shortcut in conflict sets the error and likewise leaves the draft alone, so a combination
// accepted earlier is not lost to a failed attempt.
void RecordedPinSheet::recordingEnded(const std::optional<HotKeyShortcut>& shortcut) {
    if (isRecordingShortcut) controller_.hotKeys.release();
    isRecordingShortcut = false;
    if (shortcut) {
        // The already pinned item's own shortcut does not count against it.
        const auto existing = controller_.existingPin(pin_);
        const rt::Uuid owner = existing ? existing->id : pin_.id;
        if (const auto conflict = controller_.hotKeys.conflict(*shortcut, owner))
            hotKeyError = conflict->message();
        else
            hotKey = shortcut;
    }
    changed();
}

void RecordedPinSheet::clearShortcut() {
    // Empties only the sheet's draft. save assigns a shortcut only when the draft has one.
    hotKey.reset();
    hotKeyError.reset();
    changed();
}

void RecordedPinSheet::save() {
    if (!canSave()) return;
    // Copies first: clearing the recorded pin ends this sheet.
    const PinnedAction stored = controller_.store->add(pin_);
    // Goes by the id that add returned, not by pin_.id, because an item pinned before keeps its
    // own pin. The typed name is applied here as it lives in the sheet and not in pin_.
    controller_.store->rename(stored.id, name);
    if (hotKey) controller_.hotKeys.assign(*hotKey, stored.id);
    auto onSave = onSave_;
    controller_.recordedPin = std::nullopt;
    // Called after the recorded pin was cleared, so the pane has dismissed the sheet by the time
    // it highlights the saved row.
    if (onSave) onSave(stored.id);
}

void RecordedPinSheet::cancel() {
    // Clearing the recorded pin is what closes the sheet: the pane subscribes to it and dismisses
    // the window. Nothing has been stored before save, so there is nothing to undo.
    controller_.recordedPin = std::nullopt;
}

View RecordedPinSheet::body() {
    ui::ImagePtr icon = PinnedIcon::applicationIcon(pin_, applicationIconImage);
    const ShortcutRecorderField recorder{
        hotKey,
        "Add Shortcut",
        [this] { recordingStarted(); },
        [this](const std::optional<HotKeyShortcut>& recorded) { recordingEnded(recorded); },
    };
    // An error outranks the recording hint. Both do not compete for long, because starting a new
    // recording clears the error.
    const std::string caption = hotKeyError ? *hotKeyError
                                : isRecordingShortcut
                                    ? recordingHint
                                    : "Runs this pin from any app. You can add or change it later.";
    std::vector<View> column{
        HStack(VerticalAlignment::center, 12,
               {
                   fittedIcon(icon, 22).scaleEffect(1.45).frame(32, 32),
                   VStack(HorizontalAlignment::leading, 2,
                          {
                              Text("Save Pin").font(system(14, ui::FontWeight::semibold)),
                              Text("Recorded from " + pin_.applicationName)
                                  .font(system(11))
                                  .foregroundStyle(ui::Color::secondary()),
                          }),
               }),
        VStack(HorizontalAlignment::leading, 4,
               {
                   Text("Name").font(system(11, ui::FontWeight::medium)),
                   TextField("Name", Binding<std::string>{[this] { return name; },
                                                          [this](std::string value) {
                                                              name = std::move(value);
                                                              // Announced at each edit, so the Save Pin button
                                                              // follows canSave while the name is typed.
                                                              changed();
                                                          }})
                       .accessibilityIdentifier("sheet.name"),
               }),
        VStack(HorizontalAlignment::leading, 4,
               {
                   Text("Menu item").font(system(11, ui::FontWeight::medium)),
                   Text(pin_.applicationName + " > " + pin_.pathDescription())
                       .font(system(11.5))
                       .foregroundStyle(ui::Color::secondary())
                       .lineLimit(2)
                       .truncationMode(TruncationMode::middle)
                       .textSelection(true),
               }),
        VStack(HorizontalAlignment::leading, 4,
               {
                   HStack(VerticalAlignment::center, 6,
                          {
                              Text("Shortcut").font(system(11, ui::FontWeight::medium)),
                              Text("Optional").font(system(10)).foregroundStyle(ui::Color::tertiary()),
                              Spacer(),
                              recorder.body().frame({.width = 120}),
                              iconButton("xmark.circle", "Clear shortcut", [this] { clearShortcut(); })
                                  .disabled(!hotKey)
                                  .opacity(hotKey ? 1 : 0),
                          }),
                   Text(caption)
                       .font(system(10.5))
                       .foregroundStyle(hotKeyError ? ui::Color::red() : ui::Color::secondary()),
               }),
    };
    if (const auto text = note())
        column.push_back(HStack(VerticalAlignment::top, 6,
                                {
                                    SymbolImage("info.circle"),
                                    Text(*text).fixedSize(false, true),
                                })
                             .font(system(11))
                             .foregroundStyle(ui::Color::secondary()));
    column.push_back(
        HStack(VerticalAlignment::center, 8,
               {
                   Spacer(),
                   Button("Cancel", [this] { cancel(); }).keyboardShortcut(KeyboardShortcut::cancelAction()),
                   Button("Save Pin", [this] { save(); })
                       .keyboardShortcut(KeyboardShortcut::defaultAction())
                       .buttonStyle(ButtonStyle::borderedProminent)
                       .disabled(!canSave()),
               }));
    return VStack(HorizontalAlignment::leading, 14, std::move(column)).padding(20).frame({.width = 440});
}

// ---- The pane --------------------------------------------------------------------------------------------

PinnedActionsView::PinnedActionsView(PinnedActionsController& controller) : controller_(controller) {}

PinnedActionsView::~PinnedActionsView() {
    // A row still recording a shortcut holds the hot keys, and the sheet has a window of its own.
    // Both would outlast the pane if they were not let go here.
    if (recordingID_) controller_.hotKeys.release();
    if (sheetWindow_) sheetWindow_->close();
}

void PinnedActionsView::start() {
    const auto owner = rt::weakOwner(*this);
    // Meant to be called once: a second call would add the same subscriptions again and handle
    // each recorded pin twice.
    subscriptions_.push_back(
        controller_.pickRequests.subscribe(owner.bind(&PinnedActionsView::pickRequested)));
    subscriptions_.push_back(
        controller_.recordedPin.subscribe(owner.bind(&PinnedActionsView::recordedPinChanged)));
}

std::shared_ptr<HostingView> PinnedActionsView::makeHostingView() {
    // Once the pane is gone its hosting view shows nothing.
    auto hosting = HostingView::make(rt::weakOwner(*this).bind([this] { return body(); }));
    // What body reads from outside the pane is observed here, so that a change there redraws it. A
    // new source used in body or its rows needs its own line.
    hosting->observe(*this);
    hosting->observe(*controller_.store);
    hosting->observe(controller_.hotKeys);
    hosting->observe(controller_.runningPinID);
    hosting->observe(controller_.accessibilityPermission.isTrusted);
    // The hosting view keeps the pane alive, while its body closure refers to the pane only
    // weakly. shared_from_this needs the pane to be owned by a shared_ptr already.
    hosting->keep(shared_from_this());
    hosting_ = hosting;
    return hosting;
}

void PinnedActionsView::changed() {
    objectWillChange().emit();
}

void PinnedActionsView::pickRequested(std::int64_t generation) {
    // Requests carry a rising number, so one that was handled before is ignored. After 3 has been
    // handled, another 3 does nothing and a 4 opens the picker, even if the user cancelled the
    // earlier one.
    if (generation <= handledGeneration_) return;
    handledGeneration_ = generation;
    setPicking(true);
}

void PinnedActionsView::setPicking(bool picking) {
    // Makes repeated calls harmless: pinned and saved ask for the picker to close without checking
    // whether it is open.
    if (picking == isPicking()) return;
    if (picking) {
        // A fresh picker each time; the old one (and any read it started) goes with it.
        const auto owner = rt::weakOwner(*this);
        picker_ = std::make_unique<PinnedItemPicker>(controller_, controller_.accessibilityPermission,
                                                     owner.bind(&PinnedActionsView::pinned),
                                                     owner.bind([this] { setPicking(false); }));
        pickerObservation_ = picker_->objectWillChange().connect(owner.bind(&PinnedActionsView::changed));
    } else {
        // Disconnected before the picker is let go, so a change it still announces while leaving
        // does not redraw the pane.
        pickerObservation_ = {};
        // Not destroyed inside its own callback: the next turn lets it go.
        std::shared_ptr<PinnedItemPicker> leaving(picker_.release());
        rt::MainLoop::required("PinnedActionsView").post([leaving] {});
    }
    changed();
}

void PinnedActionsView::pinned(const PinnedAction& pin) {
    const PinnedAction stored = controller_.store->add(pin);
    // The id comes from the store's answer rather than from the pin passed in, so the row
    // highlighted is the one the store really holds.
    highlightedID_ = stored.id;
    setPicking(false);
    changed();
}

void PinnedActionsView::saved(const rt::Uuid& id) {
    // The picker may be open behind the sheet. Closing it brings back the list, where the
    // highlighted row can be seen.
    setPicking(false);
    highlightedID_ = id;
    changed();
}

void PinnedActionsView::beginRename(const rt::Uuid& id) {
    const auto pin = controller_.store->pin(id);
    if (!pin) return;
    // The field edits a copy, and the store is not touched until the rename is committed.
    // Beginning on another row replaces an unfinished draft.
    draftName_ = pin->name;
    renamingID_ = id;
    changed();
}

void PinnedActionsView::setDraftName(std::string name) {
    draftName_ = std::move(name);
    changed();
}

void PinnedActionsView::commitRename() {
    // Cancelling a rename or removing the pin clears renamingID_, so a commit arriving after
    // either leaves the store alone.
    if (renamingID_) controller_.store->rename(*renamingID_, draftName_);
    renamingID_.reset();
    changed();
}

void PinnedActionsView::cancelRename() {
    renamingID_.reset();
    changed();
}

void PinnedActionsView::remove(const rt::Uuid& id) {
    // Ends a rename of this pin first, so a later commit cannot be aimed at a pin that is gone. A
    // rename of another row goes on.
    if (renamingID_ == id) renamingID_.reset();
    controller_.store->remove(id);
    changed();
}

void PinnedActionsView::shortcutRecordingStarted(const rt::Uuid& id) {
    // One hold serves the whole pane. If recording moves from row A to row B without an end in
    // between, the hold stays and only the id changes.
    if (!recordingID_) controller_.hotKeys.hold();
    recordingID_ = id;
    // This pin's own hot key is suspended for the time of the recording; shortcutRecordingEnded
    // then either assigns a new one or resumes it.
    controller_.hotKeys.suspend(id);
    changed();
}

void PinnedActionsView::shortcutRecordingEnded(const rt::Uuid& id,
                                               const std::optional<HotKeyShortcut>& shortcut) {
    // The end of row A may arrive after row B has started. recordingID_ is then B, so the hold
    // stays until B ends, while A's own shortcut is still settled below.
    if (recordingID_ == id) {
        recordingID_.reset();
        controller_.hotKeys.release();
    }
    if (shortcut)
        controller_.hotKeys.assign(*shortcut, id);
    else
        controller_.hotKeys.resume(id);
    changed();
}

void PinnedActionsView::moveRows(const std::set<std::int64_t>& offsets, std::int64_t destination) {
    controller_.store->move(offsets, destination);
}

void PinnedActionsView::recordedPinChanged(const std::optional<PinnedAction>& pin) {
    if (!pin) {
        dismissSheet();
        return;
    }
    // The same pin reported again leaves the sheet as it is, with the name and shortcut entered so
    // far. A different pin replaces it.
    if (sheet_ && sheet_->pin().id == pin->id) return;
    dismissSheet();
    sheet_ = std::make_unique<RecordedPinSheet>(controller_, *pin,
                                                rt::weakOwner(*this).bind(&PinnedActionsView::saved));
    presentSheet();
    changed();
}

void PinnedActionsView::presentSheet() {
    // The content view refers to the sheet by a bare pointer, so the sheet must outlive its
    // window's content. dismissSheet sees to that by keeping both until the same later turn.
    RecordedPinSheet* sheet = sheet_.get();
    auto content = HostingView::make([sheet] { return sheet->body(); });
    content->observe(*sheet);
    content->observe(*controller_.store);
    content->observe(controller_.hotKeys);
    // Measured before the window exists, so that it can be made at the size its content needs.
    const Size size = content->fittingSize();
    sheetWindow_ = ui::Window::make(Rect(0, 0, size.width, size.height), ui::WindowStyle::docModalWindow);
    sheetWindow_->setCanBecomeKeyWindow(true);
    sheetWindow_->setTitle("Save Pin");
    // The window's lifetime belongs to the shared pointers here, so closing it must not release it
    // as well.
    sheetWindow_->setReleasedWhenClosed(false);
    sheetWindow_->setContentView(content);
    sheetWindow_->setContentSize(size);
    // The recorded pin may arrive before its window is on screen: the sheet follows on the next
    // turn, hanging from the top of the window, centred.
    std::weak_ptr<ui::Window> presented = sheetWindow_;
    rt::MainLoop::required("PinnedActionsView").post(rt::weakOwner(*this).bind([this, presented] {
        auto window = presented.lock();
        // Within that turn the sheet may have been dismissed or replaced by another. Only the
        // window that is still current is brought to the front.
        if (!window || window != sheetWindow_) return;
        const auto& parent = controller_.window();
        if (parent && parent->isVisible()) {
            const Rect frame = parent->frame();
            // With a parent from x = 100 to 900 and a sheet 440 wide, the middle is 500 and the
            // left edge 280. Screen y grows upwards, so subtracting the title bar height puts the
            // top of the sheet just below the parent's title bar.
            window->setFrameTopLeftPoint(
                {frame.midX() - window->frame().width() / 2, frame.maxY() - ui::Window::titleBarHeight});
        } else {
            window->center();
        }
        window->makeKeyAndOrderFront();
    }));
}

void PinnedActionsView::dismissSheet() {
    if (sheetWindow_) {
        // Moving the pointer out empties sheetWindow_ before the window closes, so a presentation
        // still waiting for its turn finds that its window is no longer current.
        auto window = std::move(sheetWindow_);
        window->close();
        // The sheet's own button may be what closes it: its tree goes at the next turn.
        std::shared_ptr<RecordedPinSheet> leaving(sheet_.release());
        rt::MainLoop::required("PinnedActionsView").post([window, leaving] {});
        // Gives the keyboard back to the pane's window, but does not bring up one that is hidden.
        if (const auto& parent = controller_.window(); parent && parent->isVisible())
            parent->makeKeyAndOrderFront();
    }
    sheet_.reset();
    changed();
}

View PinnedActionsView::body() {
    View content = picker_ ? picker_->body() : pinList();
    // The sheet is a separate window and does not block the pane by itself, so the pane is
    // disabled for as long as a sheet exists.
    return content.disabled(sheet_ != nullptr)
        .frame({.minWidth = 560,
                .maxWidth = infinity,
                .minHeight = 400,
                .maxHeight = infinity,
                .alignment = Alignment::top()})
        .background(ui::Color::windowBackground(), true);
}

View PinnedActionsView::pinList() {
    const auto& pins = controller_.store->pins.get();
    std::vector<View> column{
        pinnedHeader(
            "Pinned",
            "Run an item from another app's menu bar menu in one click from Corvane's menu, or from anywhere "
            "with its shortcut.",
            HStack(VerticalAlignment::center, 8,
                   {
                       Button(Label("Record a Pin\u2026", "record.circle"),
                              [this] { controller_.startRecording(); })
                           .help("Click through another app's menu once to pin the item you choose"),
                       Button(Label("Pin a Menu Item", "plus"), [this] { setPicking(true); })
                           .buttonStyle(ButtonStyle::borderedProminent),
                   })
                .controlSize(ui::ControlSize::regular)),
        Divider(),
    };
    if (pins.empty()) {
        column.push_back(emptyList());
    } else {
        std::vector<View> rows;
        for (std::size_t i = 0; i < pins.size(); ++i)
            rows.push_back(pinRow(pins[i], i, pins.size()));
        column.push_back(
            ScrollView(VStack(HorizontalAlignment::leading, 0, std::move(rows)).padding(Edge::horizontal, 12))
                .frame({.maxWidth = infinity, .maxHeight = infinity}));
    }
    column.push_back(Divider());
    // The footer stays in place when there are no pins and only its text is blank, so the layout
    // does not shift when the first pin arrives.
    column.push_back(
        HStack({
                   Text(pins.empty() ? "" : "Drag to reorder. Pins appear in this order in Corvane's menu.")
                       .font(system(10.5))
                       .foregroundStyle(ui::Color::secondary()),
                   Spacer(),
               })
            .padding(Edge::horizontal, 16)
            .padding(Edge::vertical, 8));
    return VStack(HorizontalAlignment::leading, 0, std::move(column));
}

View PinnedActionsView::emptyList() {
    return VStack(
               HorizontalAlignment::center, 10,
               {
                   SymbolImage("pin").font(system(30)).foregroundStyle(ui::Color::secondary()).opacity(0.6),
                   Text("No pins yet").font(system(13, ui::FontWeight::medium)),
                   Text(
                       "Pick a menu bar item, browse its menu, and pin the item you use most. Or record one: "
                       "click through a menu once and Corvane pins the item you choose.")
                       .font(system(11))
                       .foregroundStyle(ui::Color::secondary())
                       .multilineTextAlignment(TextAlignment::center)
                       .fixedSize(false, true)
                       .frame({.maxWidth = 320}),
                   HStack(VerticalAlignment::center, 8,
                          {
                              Button("Pin a Menu Item\u2026", [this] { setPicking(true); }),
                              Button("Record a Pin\u2026", [this] { controller_.startRecording(); }),
                          })
                       .padding(Edge::top, 4),
               })
        .frame({.maxWidth = infinity, .maxHeight = infinity});
}

View PinnedActionsView::appIcon(const PinnedAction& pin) {
    return fittedIcon(PinnedIcon::applicationIcon(pin, applicationIconImage), 22);
}

View PinnedActionsView::hotKeyField(const PinnedAction& pin) {
    // The closures take the id and not the pin, since the store may replace or move its pins while
    // the row is on screen.
    const rt::Uuid id = pin.id;
    const ShortcutRecorderField recorder{
        pin.hotKey,
        "Add Shortcut",
        [this, id] { shortcutRecordingStarted(id); },
        [this, id](const std::optional<HotKeyShortcut>& shortcut) { shortcutRecordingEnded(id, shortcut); },
    };
    // Clearing is blocked while this row records, because the end of the recording settles the
    // shortcut. Without a shortcut the button turns invisible but keeps its space, so the fields
    // of all rows line up.
    const bool recording = recordingID_ == id;
    return HStack(
        VerticalAlignment::center, 2,
        {
            recorder.body().frame({.width = 104}).help("A shortcut that runs this pin from any app"),
            iconButton("xmark.circle", "Clear shortcut", [this, id] { controller_.hotKeys.clear(id); })
                .disabled(!pin.hotKey || recording)
                .opacity(pin.hotKey ? 1 : 0),
        });
}

View PinnedActionsView::pinRow(const PinnedAction& pin, std::size_t index, std::size_t count) {
    const rt::Uuid id = pin.id;
    std::vector<View> lines;
    // The name line turns into a text field on the row being renamed. Return commits the draft and
    // Escape drops it; the other lines of the row stay as they are.
    if (renamingID_ == id) {
        lines.push_back(TextField("Name",
                                  Binding<std::string>{[this] { return draftName_; },
                                                       [this](std::string value) { setDraftName(value); }},
                                  [this] { commitRename(); })
                            .onExitCommand([this] { cancelRename(); })
                            .font(system(12.5)));
    } else {
        std::vector<View> nameLine{Text(PinnedActionsController::shownName(pin))
                                       .font(system(12.5, ui::FontWeight::medium))
                                       .lineLimit(1)};
        if (!pin.hasConfirmedFirstRun)
            // A badge keeps its one line whatever the name beside it leaves; the name gives way.
            nameLine.push_back(Text("Asks first")
                                   .font(system(9, ui::FontWeight::medium))
                                   .foregroundStyle(ui::Color::secondary())
                                   .lineLimit(1)
                                   .fixedSize()
                                   .padding(EdgeInsets{1, 5, 1, 5})
                                   .background(Capsule(), ui::Color::secondary().withOpacity(0.12)));
        lines.push_back(HStack(VerticalAlignment::center, 5, std::move(nameLine)));
    }
    lines.push_back(Text(pin.applicationName + " > " + pin.pathDescription())
                        .font(system(10.5))
                        .foregroundStyle(ui::Color::secondary())
                        .lineLimit(1)
                        .truncationMode(TruncationMode::middle));
    if (pin.lastFailure)
        lines.push_back(Label(*pin.lastFailure, "exclamationmark.triangle.fill")
                            .font(system(10.5))
                            .foregroundStyle(ui::Color::orange())
                            .lineLimit(2));
    // One line serves both texts: a shortcut error for this pin takes the place of the recording
    // hint.
    const auto& errors = controller_.hotKeys.errors.get();
    if (auto error = errors.find(id); error != errors.end())
        lines.push_back(
            Text(error->second).font(system(10.5)).foregroundStyle(ui::Color::red()).lineLimit(2));
    else if (recordingID_ == id)
        lines.push_back(Text(RecordedPinSheet::recordingHint)
                            .font(system(10.5))
                            .foregroundStyle(ui::Color::secondary())
                            .lineLimit(2));

    const auto& running = controller_.runningPinID.get();
    // One pin runs at a time. Its row shows progress in place of the button, and the Run buttons
    // of the other rows are disabled until it ends.
    View run = running == id ? ProgressView().controlSize(ui::ControlSize::small)
                             : Button("Run", [this, id] { controller_.run(id); })
                                   .controlSize(ui::ControlSize::small)
                                   .disabled(running.has_value());
    const auto owner = rt::weakOwner(*this);
    const std::int64_t at = static_cast<std::int64_t>(index);
    View row =
        HStack(VerticalAlignment::center, 10,
               {
                   appIcon(pin),
                   VStack(HorizontalAlignment::leading, 2, std::move(lines)),
                   Spacer(6),
                   hotKeyField(pin),
                   run,
                   iconButton("pencil", "Rename", [this, id] { beginRename(id); }),
                   iconButton("chevron.up", "Move up", [this, id] { controller_.store->move(id, -1); })
                       .disabled(index == 0),
                   iconButton("chevron.down", "Move down", [this, id] { controller_.store->move(id, 1); })
                       .disabled(index + 1 >= count),
                   iconButton("trash", "Remove", [this, id] { remove(id); }),
               })
            .padding(Edge::vertical, 4)
            .padding(Edge::horizontal, 6)
            .background(highlightedID_ == id ? ui::Color::accent().withOpacity(0.12) : ui::Color::clear())
            .draggable(id.text())
            .dropDestination(owner.bind([this, at](const std::vector<std::string>& payloads, Point) {
                if (payloads.empty()) return false;
                // The drag carries the pin's id as text. Text that is no id, or the id of a pin
                // removed in the meantime, matches no pin, and the drop is refused.
                const auto moved = rt::Uuid::parse(payloads.front());
                const auto& pins = controller_.store->pins.get();
                const auto from = std::find_if(
                    pins.begin(), pins.end(), [&](const PinnedAction& p) { return moved && p.id == *moved; });
                if (from == pins.end()) return false;
                // The destination is the gap to insert at, counted while the dragged row is still
                // in its place. Dragging row 1 onto row 3 passes 4, and the row ends up at 3 once
                // its old place closes. Dragging row 3 onto row 1 passes 1.
                const std::int64_t source = from - pins.begin();
                // Dropped on a row: the dragged row takes that row's place.
                moveRows({source}, at > source ? at + 1 : at);
                return true;
            }))
            .accessibilityIdentifier(std::string(rowIdentifierPrefix) + std::to_string(index));
    // The highlight is otherwise just a background colour; the trait lets assistive software tell
    // it too.
    if (highlightedID_ == id) row = row.accessibilityAddTraits(Trait::selected);
    // Identity follows the pin and not its position, so a row that moves stays the same row, while
    // the accessibility identifier above counts positions.
    return row.id(id.text());
}
