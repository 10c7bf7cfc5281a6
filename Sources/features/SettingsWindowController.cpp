/*
 * Builds the settings window on first use and fills its General tab with a view that reads and
 * writes the features' published values. show() keeps the window in window_, then selects a tab
 * and fits the size before the window comes forward. A change to an observed value refreshes the
 * pane; the ignored list and the sync status also post a resize to the main loop. The edits go
 * straight to the feature objects, so nothing here has to be saved when the window closes.
 */
#include "Sources/features/SettingsWindowController.hpp"

#include "Platform/runtime/Date.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/RelativeDate.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Image.hpp"
#include "Platform/ui/TabViewController.hpp"
#include "Platform/ui/view/HostingView.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Sources/items/LocalizedText.hpp"
#include "Sources/sync/CloudSync.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

// ---- The window ----------------------------------------------------------------------------------

std::optional<SettingsWindowController::Pane> SettingsWindowController::pane(const std::string& rawValue) {
    // The inverse of rawValue(), matched exactly: "general" gives the pane, "General" gives none.
    // A new pane needs its name in both functions, or its tab cannot be found again.
    if (rawValue == "general") return Pane::general;
    return std::nullopt;
}

std::string SettingsWindowController::rawValue(Pane pane) {
    switch (pane) {
    case Pane::general:
        return "general";
    }
    return "";
}

SettingsWindowController::SettingsWindowController(std::optional<CorvaneFeatures> features)
    : features_(std::move(features)) {}

void SettingsWindowController::show(std::optional<Pane> pane) {
    // Stored before select() runs, because fitWindowToPane() reads window_ and not the window
    // passed to select().
    if (!window_) window_ = makeWindow();
    select(pane, *window_);
    if (auto* app = ui::Application::current()) app->activate();
    window_->makeKeyAndOrderFront();
}

std::shared_ptr<ui::Window> SettingsWindowController::makeWindow() {
    auto tabs = ui::TabViewController::make();
    tabs->setTabStyle(ui::TabStyle::toolbar);
    // The view holds a reference to each of the three features, so with one of them absent the tab
    // is left out altogether.
    if (features_ && features_->newArrivals && features_->hungryIcons && features_->cloudSync) {
        // The builder captures these pointers and not the controller: drawing the pane needs the
        // features alive.
        NewArrivalsManager* newArrivals = features_->newArrivals.get();
        HungryIconsMonitor* hungryIcons = features_->hungryIcons.get();
        CloudSyncService* cloudSync = features_->cloudSync.get();
        auto general = ui::view::HostingController::make([newArrivals, hungryIcons, cloudSync] {
            return FeatureSettingsView{*newArrivals, *hungryIcons, *cloudSync}.body();
        });
        // The pane follows every setting it shows.
        auto& host = *general->hostingView();
        // A published value that body() begins to read needs a line here too, or the pane keeps
        // the old one until something else refreshes it.
        host.observe(newArrivals->autoHideNewArrivals);
        host.observe(hungryIcons->indicatorStyle);
        host.observe(hungryIcons->ignoredBundleIdentifiers);
        host.observe(cloudSync->isEnabled);
        host.observe(cloudSync->status);
        host.observe(cloudSync->lastSentAt);
        host.observe(cloudSync->lastReceivedAt);
        // The pane's height follows what it lists: the window follows on the turn after a change,
        // once the pane has the new value.
        auto refit = [this](const auto&) {
            // With no loop there is no later turn to post to, so this refit is dropped; the next
            // show() fits the window again.
            auto* loop = rt::MainLoop::current();
            if (!loop) return;
            loop->post(weak_.bind(&SettingsWindowController::fitWindowToPane));
        };
        // These two values add or remove rows, or change how the status text wraps. The
        // subscriptions live in a member because refit captures the controller itself.
        paneSizeObservations_.push_back(hungryIcons->ignoredBundleIdentifiers.onChange(refit));
        paneSizeObservations_.push_back(cloudSync->status.onChange(refit));
        general->setTitle("General");
        tabs->addTabViewItem(
            {rawValue(Pane::general), "General", ui::Image::systemSymbol("gearshape", "General"), general});
    }
    // Read after the tab is added, since the window's first size comes from the tab's content.
    const Size size = tabs->preferredContentSize();
    auto window = ui::Window::make(Rect(0, 0, size.width, size.height),
                                   ui::WindowStyle::titled | ui::WindowStyle::closable);
    window->setContentViewController(tabs);
    // window_ still owns the window after a close, and the next show() brings the same one back.
    window->setReleasedWhenClosed(false);
    window->center();
    return window;
}

void SettingsWindowController::select(std::optional<Pane> pane, ui::Window& window) {
    auto* tabs = dynamic_cast<ui::TabViewController*>(window.contentViewController().get());
    if (!tabs) return;
    int index = 0;
    if (pane) {
        const auto& items = tabs->tabViewItems();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].identifier == rawValue(*pane)) {
                index = static_cast<int>(i);
                break;
            }
    }
    tabs->setSelectedTabViewItemIndex(index);
    fitWindowToPane();
}

// Also runs from posted callbacks, so it looks the window up afresh and does nothing where there
// is none or its content is not the tab controller.
void SettingsWindowController::fitWindowToPane() {
    auto* tabs =
        window_ ? dynamic_cast<ui::TabViewController*>(window_->contentViewController().get()) : nullptr;
    if (!tabs) return;
    const Size size = tabs->preferredContentSize();
    // A zero width or height would collapse the window, so 460 by 0 leaves it as it is; an
    // unchanged size is not set again.
    if (size.width > 0 && size.height > 0 && size != window_->contentView()->frame().size)
        window_->setContentSize(size);
}

// ---- The General pane --------------------------------------------------------------------------

namespace {

using namespace ui::view;

// The rows are taken by value, so the title can go in front without touching a caller's list: two
// rows become a stack of three.
View section(const std::string& title, std::vector<View> rows) {
    rows.insert(rows.begin(), Text(title).font(ui::Font::system(13, ui::FontWeight::semibold)));
    return VStack(HorizontalAlignment::leading, 8, std::move(rows));
}

// The width may shrink to what the pane offers while the height stays at its ideal, so long text
// wraps instead of being cut off.
View caption(const std::string& text) {
    return Text(text)
        .font(ui::Font::system(11))
        .foregroundStyle(ui::Color::secondary())
        .fixedSize(false, true);
}

// Labels for the picker only. The choice travels as the style's raw value, so a label can be
// reworded without affecting it.
const char* styleTitle(HungryGlyphIndicatorStyle style) {
    switch (style) {
    case HungryGlyphIndicatorStyle::cornerBadgeDot:
        return "Corner dot";
    case HungryGlyphIndicatorStyle::compactCountPill:
        return "Count pill";
    case HungryGlyphIndicatorStyle::autoPeekToast:
        return "Dot and a notice";
    case HungryGlyphIndicatorStyle::tintedGlyph:
        return "Tinted glyph";
    }
    return "";
}

rt::WallTime currentDate() {
    auto* loop = rt::MainLoop::current();
    return loop ? loop->clock().now() : std::chrono::system_clock::now();
}

} // namespace

std::string FeatureSettingsView::lastSyncedText(rt::WallTime date, rt::WallTime relativeTo) {
    // Counted from 2001 each: nanoseconds between dates three centuries apart overflow.
    const double seconds = rt::secondsSinceReferenceDate(date) - rt::secondsSinceReferenceDate(relativeTo);
    // Negative means past. 90 seconds ago gives -90 and stays; 0.4 seconds ago (-0.4) and 5
    // seconds ahead (+5) both become -1.
    return "Last synced " + rt::relativeDatePhrase(std::min(seconds, -1.0)) + ".";
}

std::string FeatureSettingsView::statusText(rt::WallTime now) const {
    const CloudSyncStatus& status = cloudSync.status.get();
    using Kind = CloudSyncStatus::Kind;
    switch (status.kind) {
    case Kind::off:
        return "Sync is off. This Mac keeps its own layout.";
    case Kind::unavailable:
        return "iCloud sync isn't available in this build of Corvane.";
    case Kind::signedOut:
        return "Same bar on every Mac needs iCloud. Sign in to iCloud in System Settings to sync this Mac.";
    case Kind::waitingForICloud:
        return "Waiting for iCloud\u2026";
    case Kind::upToDate:
        // Without a sync date there is nothing to count from, and the plain sentence below is
        // used.
        if (auto date = cloudSync.lastSyncedAt()) return lastSyncedText(*date, now);
        return "Up to date.";
    case Kind::failed:
        return status.text;
    }
    return "";
}

bool FeatureSettingsView::statusIsWarning() const {
    const auto kind = cloudSync.status.get().kind;
    return kind == CloudSyncStatus::Kind::unavailable || kind == CloudSyncStatus::Kind::failed;
}

View FeatureSettingsView::body() const {
    // The bindings and button actions outlive this call and the temporary view it is made on, so
    // they capture these pointers by value, never `this`.
    NewArrivalsManager* arrivals = &newArrivals;
    HungryIconsMonitor* monitor = &hungryIcons;
    CloudSyncService* sync = &cloudSync;

    View newArrivalsSection = section(
        "New arrivals",
        {Toggle("Hide new menu bar icons when they first appear",
                Binding<bool>{[arrivals] { return arrivals->autoHideNewArrivals.get(); },
                              [arrivals](bool on) { arrivals->autoHideNewArrivals = on; }}),
         caption(
             "A coral dot on the Corvane icon means a new icon is waiting. Click it to keep the icon visible "
             "or hidden.")});

    std::vector<PickerOption> options;
    for (HungryGlyphIndicatorStyle style : HungryGlyphIndicatorStyles::all)
        options.push_back({styleTitle(style), HungryGlyphIndicatorStyles::rawValue(style)});
    std::vector<View> hungryRows{
        Picker("Show battery drain on the Corvane icon as", std::move(options),
               Binding<std::string>{
                   [monitor] { return HungryGlyphIndicatorStyles::rawValue(monitor->indicatorStyle.get()); },
                   [monitor](std::string raw) {
                       // A raw value that names no style is ignored, and the monitor keeps the
                       // style it had.
                       if (auto style = HungryGlyphIndicatorStyles::parse(raw))
                           monitor->setIndicatorStyle(*style);
                   }})
            .fixedSize(),
        caption("On battery power, Corvane checks the apps behind hidden icons and flags the ones using "
                "significant energy.")};
    // A set keeps the identifiers in ascending order.
    for (const std::string& identifier : hungryIcons.ignoredBundleIdentifiers.get())
        hungryRows.push_back(HStack(VerticalAlignment::center, std::nullopt,
                                    {Text(identifier).font(ui::Font::system(11)).lineLimit(1), Spacer(),
                                     Button("Stop Ignoring",
                                            [monitor, identifier] {
                                                // The set is read at the click, not when the row was
                                                // drawn, so changes made in between survive. Setting
                                                // the whole set publishes it, which removes the row
                                                // and refits the window.
                                                auto ignored = monitor->ignoredBundleIdentifiers.get();
                                                ignored.erase(LocalizedText::lowercased(identifier));
                                                monitor->setIgnoredBundleIdentifiers(ignored);
                                            })
                                         .controlSize(ui::ControlSize::small)})
                                 .id("ignored:" + identifier));
    View hungrySection = section("Hungry icons", std::move(hungryRows));

    // When sync is unavailable the switch is disabled and reads as off even if isEnabled is still
    // true; the setting itself is left alone.
    const bool available = cloudSync.isAvailable();
    View syncSection =
        section("Same bar on every Mac",
                {Toggle("Same bar on every Mac (iCloud Sync)",
                        Binding<bool>{[sync] { return sync->isAvailable() && sync->isEnabled.get(); },
                                      [sync](bool on) { sync->setEnabled(on); }})
                     .disabled(!available),
                 caption("Sync menu bar layout and pins across my Macs via iCloud: hidden and visible icons, "
                         "their order, "
                         "Pinned Actions and these preferences."),
                 Text(statusText(currentDate()))
                     .font(ui::Font::system(11))
                     .foregroundStyle(statusIsWarning() ? ui::Color::orange() : ui::Color::secondary())
                     .fixedSize(false, true)
                     .accessibilityIdentifier("sync.status")});

    // The padding lies inside the fixed width, leaving 460 - 2 * 20 = 420 points for the text, so
    // only the height varies with the content.
    return VStack(HorizontalAlignment::leading, 18,
                  {newArrivalsSection, Divider(), hungrySection, Divider(), syncSection})
        .padding(20)
        .frame({.width = 460});
}
