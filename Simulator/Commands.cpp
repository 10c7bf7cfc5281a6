/*
 * Turns one typed line into an action on a simulated Mac or a check of its state. `execute` trims
 * and splits the line, `run` finds the first word in a static table, tests that a Mac and Corvane
 * are there where needed, offers the line to a few word families and then calls the handler of the
 * table row. The answer is a CommandResult: success with text, a plain failure, or a failure
 * marked as a failed expectation. Many handlers that change the Mac settle the session before they
 * return, so that the next line meets the outcome. Items named by text are looked up in the live
 * menu bar and in Corvane's last scan.
 */
#include "Simulator/Commands.hpp"

#include "Platform/runtime/Date.hpp"
#include "Platform/runtime/Logger.hpp"
#include "Platform/runtime/PropertyList.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/MenuKnobs.hpp"
#include "Platform/sim/Profile.hpp"
#include "Platform/sim/ScreenPicture.hpp"
#include "Platform/sim/SimEvents.hpp"
#include "Platform/sim/SimKeyboard.hpp"
#include "Platform/ui/Button.hpp"
#include "Platform/ui/StatusBar.hpp"
#include "Platform/ui/TextRenderer.hpp"
#include "Platform/ui/view/Resolved.hpp"
#include "Simulator/CommandLine.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/hiding/NotchRescue.hpp"
#include "Sources/tray/MenuBarTray.hpp"
#include "Sources/tray/MenuBarTrayLayout.hpp"
#include "Sources/tray/NotchTrayController.hpp"
#include "Sources/tray/TrayPanelPlacement.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <sstream>
#include <variant>

namespace corvane_cli {

namespace {

// An application rebuilding an item's menu: the top entry of that title acts by itself from now
// on (a "Connect" with one device), its submenu set aside, or holds the submenu again (several).
// Answers why it cannot, or nothing.
std::optional<std::string> rebuildMenuEntry(sim::Mac& mac, sim::ItemID item, const std::string& title,
                                            bool plain) {
    // The pointer is used without a test, so the caller has to pass an item that is present;
    // `appCommand` takes it from `itemsOf` just before the call.
    sim::StatusItem* status = mac.statusItem(item);
    auto& menu = status->spec.menu;
    // Only the top level is searched, and of two entries with the same title the first one is
    // meant.
    const auto entry =
        std::find_if(menu.begin(), menu.end(), [&](const auto& e) { return e.title == title; });
    if (entry == menu.end()) return "its menu has no entry \"" + title + "\"";
    // The submenus set aside live with the Mac's knobs, so they last from one command to the next.
    // The key pairs the item with the title, which keeps a "Connect" of one item apart from a
    // "Connect" of another.
    auto& aside = mac.service<sim::MenuKnobs>().setAsideSubmenus;
    const std::pair<sim::ItemID, std::string> key{item, title};
    if (plain) {
        // Refusing a second `plain` matters: without it the empty submenu would overwrite the one
        // kept under this key, and nothing could bring the entries back.
        if (entry->submenu.empty()) return "\"" + title + "\" already acts by itself";
        // The exchange hands the entries over and leaves an empty submenu behind, which is the
        // state the test above reads as acting by itself.
        aside[key] = std::exchange(entry->submenu, {});
        // This flag is not kept with the submenu, so putting the submenu back leaves it false.
        entry->lazy = false;
        return std::nullopt;
    }
    const auto kept = aside.find(key);
    // An entry that still has a submenu is refused too, so that the kept one cannot replace
    // entries that are in use.
    if (!entry->submenu.empty() || kept == aside.end()) return "\"" + title + "\" had no submenu set aside";
    entry->submenu = std::move(kept->second);
    // Its contents were moved out, so the key goes as well; a second `submenu` is then refused
    // instead of installing an empty menu.
    aside.erase(kept);
    return std::nullopt;
}

// The `defaults` command, `expect defaults` and `show defaults` all open this one domain on the
// Mac, so that what one writes the others read.
const char* const kCorvaneDomain = "com.brimloft.corvane";

// A status item of the simulated Mac named as a person or Corvane would name it: its name in the
// menu bar picture, its Accessibility identifier, its autosave name, or Corvane's item identifier
// (bundle, bundle::identifier:X, bundle::status-item:N).
std::optional<sim::ItemID> resolveItem(sim::Mac& mac, const std::string& name) {
    // Processes are tried in the order the Mac gives them and items in the order of their process;
    // the first item that answers to the name is taken, so an ambiguous name silently means the
    // earliest.
    for (const sim::Process* p : mac.runningProcesses()) {
        // The position in this list is the N of `bundle::status-item:N`, and `standsFor` counts
        // places in the same list. Both have to keep using the same order.
        std::vector<sim::ItemID> items = mac.itemsOf(p->pid);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const sim::StatusItem* item = mac.statusItem(items[i]);
            if (!item) continue;
            const auto& spec = item->spec;
            const std::string& bundle = p->spec.bundleIdentifier;
            // For a process with bundle `a.b` and two items, the second one identified as `x`,
            // that item answers to `x`, `a.b::identifier:x` and `a.b::status-item:1`. The bare
            // bundle or the application's name is accepted just for a process with a single item,
            // where it cannot be ambiguous.
            if (mac.itemName(items[i]) == name || spec.autosaveName == name ||
                (spec.identifier && *spec.identifier == name) ||
                (spec.identifier && bundle + "::identifier:" + *spec.identifier == name) ||
                bundle + "::status-item:" + std::to_string(i) == name ||
                (items.size() == 1 && (bundle == name || p->spec.name == name)))
                return items[i];
        }
    }
    return std::nullopt;
}

// An item of Corvane's last scan named in any of the ways an ITEM may be named: Corvane's item
// identifier or display name, or any name of the status item it stands for.
std::optional<MenuBarItem> detectedItem(Session& session, const std::string& name) {
    auto manager = session.manager();
    // The scan belongs to Corvane's manager, so without one no name can be found here.
    if (!manager) return std::nullopt;
    const std::vector<MenuBarItem> items = manager->detectedItems.get();
    // Names Corvane itself uses are tried first over the whole scan; these need no lookup in the
    // menu bar.
    for (const MenuBarItem& item : items)
        if (item.id() == name || item.snapshot.name == name) return item;
    // A name that only the menu bar knows, such as an autosave name, is turned into a status item
    // first, and the scan is then searched for the snapshot that stands for it.
    if (auto id = resolveItem(session.mac(), name))
        for (const MenuBarItem& item : items)
            if (standsFor(session.mac(), *id, item.snapshot)) return item;
    return std::nullopt;
}

// A status item of the simulated Mac by any ITEM name, Corvane's display name included.
std::optional<sim::ItemID> statusItemNamed(Session& session, const std::string& name) {
    // The menu bar is asked first, so most names work while Corvane is not running; the scan is
    // needed just for a display name that the bar does not know.
    if (auto id = resolveItem(session.mac(), name)) return id;
    auto detected = detectedItem(session, name);
    if (!detected) return std::nullopt;
    sim::Mac& mac = session.mac();
    // The snapshot holds no item ID of the Mac, so the items of its process are compared one by
    // one. The item may have gone since the scan, and then there is no answer.
    for (sim::ItemID id : mac.itemsOf(detected->snapshot.processIdentifier))
        if (standsFor(mac, id, detected->snapshot)) return id;
    return std::nullopt;
}

// One item of `app launch`: IDENT:WIDTH, then fields of its own after further colons: a quoted
// "TITLE" that the item shows and Accessibility reads (else it goes by the application's name), and
// placement flags (notch, stacked, offbar, parked, noslot).
// IDENT may hold colons itself ("_NS:8:24"): the last number stands for the width.
std::optional<sim::StatusItemSpec> parseItemWord(const std::string& word, const std::string& applicationName,
                                                 std::string& error) {
    // Colons split the word except inside quotes, and the quotes stay in the field so that a title
    // can be told from a flag later. `a:20:"x:y":notch` gives the four fields `a`, `20`, `"x:y"`
    // and `notch`.
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (char c : word) {
        if (c == '"') quoted = !quoted;
        if (c == ':' && !quoted) {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // The text after the last colon has no colon behind it to push it, so it is added here. A word
    // without colons gives one field, and an empty one after a trailing colon is kept and refused
    // below as unknown.
    fields.push_back(field);
    const std::string form = "an item is IDENT:WIDTH[:\"TITLE\"], not " + word;
    // An odd number of quotes means that the colons after the open one were not split, so the
    // fields cannot be relied on.
    if (quoted) {
        error = "unbalanced quote in " + word;
        return std::nullopt;
    }
    // The width is the last field written as a number, in its range or not (1e9, -5, nan), so that
    // one out of range is refused with the range rather than taken for part of IDENT.
    std::size_t widthField = fields.size();
    // The search runs from the last field down to index 1 and leaves out index 0, because IDENT
    // has to stand before the width. For `_NS:8:24` it stops at index 2, so 24 is the width and 8
    // stays with the identifier. A title made of digits does not count, since its quotes are still
    // there.
    for (std::size_t i = fields.size(); i-- > 1;)
        if (spelledAsNumber(fields[i])) {
            widthField = i;
            break;
        }
    // The index still stands past the end, so no field after the first was a number.
    if (widthField == fields.size()) {
        error = form;
        return std::nullopt;
    }
    sim::StatusItemSpec item;
    std::string ident = fields[0];
    // The colons that were cut out of IDENT are put back: `_NS` and `8` become `_NS:8` again.
    for (std::size_t i = 1; i < widthField; ++i)
        ident += ":" + fields[i];
    const auto width = readNumber(fields[widthField], ranges::itemWidth);
    if (!width) {
        // The whole item word is given as the context of the refusal, so that a line with several
        // items shows which one is meant.
        error = numberRefusal(word, fields[widthField], ranges::itemWidth);
        return std::nullopt;
    }
    item.width = *width;
    // A word such as `:20` has a width but an empty first field. An item that is meant to have no
    // identifier is written with `-` instead.
    if (ident.empty()) {
        error = form;
        return std::nullopt;
    }
    if (ident != "-") item.identifier = ident;
    // The application's name is the label until a title replaces it below. `app add-item` clears
    // it again after parsing.
    item.description = applicationName;
    // What follows the width may come in any order. A repeated flag changes nothing, and of two
    // titles the last one stays.
    for (std::size_t i = widthField + 1; i < fields.size(); ++i) {
        const std::string& f = fields[i];
        // A title has to be quoted as a whole with no quote in between: `"A"` is one, while
        // `"A""B"` and `x"A"` fall through to the unknown field.
        if (f.size() >= 2 && f.front() == '"' && f.back() == '"' && f.find('"', 1) == f.size() - 1) {
            if (f.size() == 2) {
                error = "an empty title in " + word;
                return std::nullopt;
            }
            // The quotes were needed to recognize the title and are cut off here, so `"Wi"` is
            // stored as the two letters alone.
            item.title = f.substr(1, f.size() - 2);
            item.description = item.title;
        } else if (f == "notch") {
            item.staysInNotch = true;
        } else if (f == "stacked") {
            item.stacked = true;
        } else if (f == "offbar") {
            item.offBar = true;
        } else if (f == "parked") {
            item.parked = true;
        } else if (f == "noslot") {
            item.noSlot = true;
        } else {
            error = "unknown item field " + f + " in " + word;
            return std::nullopt;
        }
    }
    // An item gets these two entries however it is added; the entries that `app add-item` names
    // are appended after them.
    item.menu = {sim::MenuItemSpec{.title = "Open " + applicationName},
                 sim::MenuItemSpec{.title = "Quit " + applicationName}};
    return item;
}

// What is wrong with a date as typed: none at all (what), or one the clock does not reach (a date
// beyond its range would be stored at its end); nothing for a date the clock reaches.
std::optional<std::string> dateRefusal(const std::string& date) {
    // The form of the text is judged first, so that a misspelled date is refused with its own
    // fault and not with the range of the clock.
    if (auto fault = rt::iso8601Fault(date)) return "not a date (" + *fault + "): " + date;
    const auto read = rt::parseISO8601(date);
    // Both ends of the range are still accepted. A date that passes here also parses, which
    // `launchOption` relies on when it parses the text again.
    if (!read || *read < rt::earliestDate() || *read > rt::latestDate())
        return "not a date the clock reaches (" + rt::formatISO8601(rt::earliestDate(), 6) + " to " +
               rt::formatISO8601(rt::latestDate(), 6) + "): " + date;
    return std::nullopt;
}

// The JSON of `defaults write` and `expect defaults` as a property-list value, or the line refusing
// it. A date ({"$date": "…"}) is one the clock reaches, and one that is not is refused with the
// range, rather than as no JSON (a date beyond the clock's would be stored at its end); one that is
// no date at all, with what is wrong with it.
std::variant<rt::PlistValue, std::string> readDefaultsJSON(const std::string& word, const std::string& text) {
    // With `false` as the last argument the parser throws nothing and hands back a discarded
    // value. Such text skips the search for dates and is refused by the property-list parser
    // further down.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_discarded()) {
        // Walked without recursion: the JSON may nest as deep as it likes before it is refused.
        std::vector<const nlohmann::json*> pending{&json};
        // The stack holds pointers into `json`, which is const and outlives the loop, so they stay
        // valid while more are pushed.
        while (!pending.empty()) {
            const nlohmann::json& value = *pending.back();
            pending.pop_back();
            // An object counts as a date only with `$date` as its one key and a string as its
            // value. With a second key beside it, it is an ordinary object, whose members are
            // looked through like others.
            if (value.is_object() && value.size() == 1 && value.contains("$date") &&
                value["$date"].is_string()) {
                const auto& date = value["$date"].get_ref<const std::string&>();
                // The first date found to be wrong ends the reading, with the calling word in
                // front, so that the line says which command refused it.
                if (auto refusal = dateRefusal(date)) return word + ": " + *refusal;
            }
            // Looping over a JSON object yields its values without the keys, so objects and arrays
            // are handled alike.
            if (value.is_structured())
                for (const auto& element : value)
                    pending.push_back(&element);
        }
    }
    // The text is parsed afresh here: the first parse served just to look at the dates, and its
    // result is dropped.
    auto value = rt::PlistValue::parseJSON(text);
    if (!value) return word + ": not a JSON value: " + text;
    // The move spares a copy of the value, which may be large; the optional is not used again.
    return std::move(*value);
}

// The tray's entries in tray order, each with the reason the notch traps its item.
std::vector<std::pair<MenuBarTrayEntry, std::string>> trappedReasons(Session& session) {
    // Built from two sources: the tray gives the entries and their order, the trap policy gives
    // the reasons, and the item identifier joins them.
    std::vector<std::pair<MenuBarTrayEntry, std::string>> out;
    auto manager = session.manager();
    if (!manager) return out;
    std::vector<MenuBarItemSnapshot> snapshots;
    for (const MenuBarItem& item : manager->detectedItems.get())
        snapshots.push_back(item.snapshot);
    // The answer runs parallel to `snapshots`: `reasons[i]` belongs to `snapshots[i]`, so neither
    // list may be filtered or sorted on its own before the loop below.
    const auto reasons = NotchRescuePolicy::trapReasons(snapshots, manager->menuBarScreenGeometries());
    for (MenuBarTrayEntry& entry : manager->trayEntries()) {
        // The question mark stays when no scanned item with the entry's identifier has a reason,
        // so that the entry is still listed.
        std::string reason = "?";
        for (std::size_t i = 0; i < snapshots.size(); ++i)
            if (snapshots[i].id == entry.id && reasons[i]) {
                reason = std::string(NotchRescuePolicy::rawValue(*reasons[i]));
                break;
            }
        // The loop above was the last to read `entry.id`, so the entry can be moved from now.
        out.emplace_back(std::move(entry), reason);
    }
    return out;
}

// Origin first, then size: a rectangle at 10, 20 that is 300 wide and 40 high reads "(10, 20, 300,
// 40)". The axis direction is that of the rectangle passed in.
std::string rectText(const Rect& r) {
    std::ostringstream out;
    out << "(" << r.minX() << ", " << r.minY() << ", " << r.width() << ", " << r.height() << ")";
    return out.str();
}

// Each trapped item, then the frames the tray would take for them now.
CommandResult trappedText(Session& session) {
    // The text is worked out anew from the manager and the placement functions, so it can be asked
    // for while no panel is open.
    auto manager = session.manager();
    if (!manager) return CommandResult::failure("show trapped: Corvane is not running");
    const auto trapped = trappedReasons(session);
    std::ostringstream out;
    for (const auto& [entry, reason] : trapped)
        out << entry.id << "  " << reason << "  \"" << entry.displayTitle() << "\"  \"" << entry.hoverTitle()
            << "\"\n";
    // With nothing trapped there is no panel to place, so the frames are left out altogether.
    if (trapped.empty()) return CommandResult::success("nothing trapped\n");
    const Rect anchor = manager->trayAnchorFrame();
    const auto screen = TrayPanelPlacement::screen(anchor, ns::screens(), ns::mainScreen());
    // Without a screen for the anchor no frame can be worked out; the list of trapped items is
    // still a full answer.
    if (!screen) return CommandResult::success(out.str());
    // The manager may have no hungry icons at all, which counts the same as having none to show.
    const int hungry = manager->hungryIcons() ? int(manager->hungryIcons()->hungryApps.get().size()) : 0;
    const auto placement = TrayPanelPlacement::place(*screen, anchor, int(trapped.size()), hungry);
    // There may be no panel controller yet. The hint then counts as not shown, and the two frames
    // below are worked out without it.
    const auto* tray = manager->notchTray().panelController();
    const bool hint = tray && tray->showsDismissHint();
    // All three rectangles come from the one panel frame: the window and occupied frames are
    // derived from it with the same hint, so they agree with each other.
    out << "panel " << rectText(placement.panelFrame) << " tabMidX " << placement.tabMidX << "\n"
        << "window " << rectText(MenuBarTrayLayout::windowFrame(placement.panelFrame, hint)) << "\n"
        << "occupied " << rectText(MenuBarTrayLayout::occupiedFrame(placement.panelFrame, hint)) << "\n";
    return CommandResult::success(out.str());
}

// Nothing is returned in three cases: Corvane is not running, it has no control item, or the item
// is out of the status bar. `controlItemAbsence` puts these into words.
std::optional<sim::ItemID> controlItemOnMac(Session& session) {
    auto manager = session.manager();
    if (!manager || !manager->controlItem()) return std::nullopt;
    const auto& item = manager->controlItem();
    if (!item->isInStatusBar()) return std::nullopt;
    // The host ID is the number under which the simulated Mac knows the item, so after the cast it
    // can be used like an ID from `itemsOf`.
    return static_cast<sim::ItemID>(item->hostID());
}

// Asks the view driver first, by text and then by label, each also as part of a longer one, and
// falls back to searching the rendered text. The fallback covers what is not in Corvane's views,
// such as the menu bar picture.
bool screenShows(Session& session, const std::string& text) {
    if (session.driver().find(ui::Query::byText(text).containing())) return true;
    if (session.driver().find(ui::Query::byLabel(text).containing())) return true;
    // Texts are matched as the views read, never across the columns of the picture.
    std::string reading = session.mac().menuBarPicture();
    // All visible windows go into one string, so the answer does not tell which of them holds the
    // text.
    for (const auto& window : session.app().visibleWindows())
        reading += ui::TextRenderer::render(*window, ui::TextRenderer::Layout::readingOrder);
    if (session.driver().openMenu()) reading += session.driver().renderOpenMenu();
    return reading.find(text) != std::string::npos;
}

// Marks a failure as a check that did not hold, as opposed to a line that was wrong in itself.
// `execute` uses it for a broken invariant too.
CommandResult expectationFailed(std::string message) {
    CommandResult r = CommandResult::failure(std::move(message));
    r.isExpectation = true;
    return r;
}

// One line per stored key, in the order the store lists them, with the value as compact JSON. A
// key that is listed but has no value to read shows a question mark.
std::string defaultsText(rt::UserDefaults& defaults) {
    std::ostringstream out;
    for (const std::string& key : defaults.keys()) {
        auto value = defaults.object(key);
        out << key << " = " << (value ? value->toJSON().dump() : "?") << "\n";
    }
    return out.str();
}

// `installed now|DATE` (when the bundle was added to its folder) and `at PATH` of `app launch`.
std::optional<std::string> launchOption(sim::Mac& mac, const std::string& option, const std::string& value,
                                        sim::ApplicationSpec& spec) {
    // Answers the refusal, or nothing once the option is in `spec`. A refused value leaves `spec`
    // as it was.
    if (option == "at") {
        if (!value.starts_with("/")) return "not an absolute path: " + value;
        spec.bundlePath = value;
        return std::nullopt;
    }
    // `now` is no date in the written form, so it has to pass by the check.
    if (value != "now")
        if (auto refusal = dateRefusal(value)) return *refusal;
    // The parse result is dereferenced without a test; that holds because `dateRefusal` has just
    // turned away any text that does not parse. `now` is the virtual time of the Mac, not that of
    // the host.
    const auto date = value == "now" ? mac.clock().now() : *rt::parseISO8601(value);
    spec.installDate = rt::secondsSinceReferenceDate(date);
    return std::nullopt;
}

} // namespace

// Adds the word `control` to the names `statusItemNamed` takes. It is tested first, so another
// item that is called "control" cannot be reached through here by that name.
std::optional<sim::ItemID> namedStatusItem(Session& session, const std::string& name) {
    if (name == "control") return controlItemOnMac(session);
    return statusItemNamed(session, name);
}

// Explains a missing control item but does not look for it: call it after `controlItemOnMac` or
// `namedStatusItem` has come back empty.
std::string controlItemAbsence(Session& session) {
    if (!session.isCorvaneRunning()) return corvaneNotRunning;
    return "Corvane's control item is not in the menu bar";
}

// Nothing covers two cases that the caller cannot tell apart here: there is no such item, or it
// exists but has no place in the bar.
std::optional<Point> statusItemCenter(Session& session, const std::string& name) {
    auto item = namedStatusItem(session, name);
    return item ? sim::itemCenter(session.mac(), *item) : std::nullopt;
}

// Corvane's status items that draw nothing (the spacer): the menu bar line shows them as blank.
std::set<sim::ItemID> blankItems(Session& session) {
    std::set<sim::ItemID> blank;
    // All three conditions count: an item without a button is not listed as blank, and an image or
    // a single character of title is enough to make it visible in the picture.
    for (ui::StatusItem* item : session.app().statusBar().items())
        if (item->button() && !item->button()->image() && item->button()->title().empty())
            blank.insert(item->hostID());
    return blank;
}

// The same process, and the same Accessibility identifier, or without one the same place among its items.
// A snapshot read with an identifier stands for no item without it: an item of its application
// that has since gone leaves its place to the next, which it is not.
bool standsFor(sim::Mac& mac, sim::ItemID id, const MenuBarItemSnapshot& snapshot) {
    // The item may have gone since the caller got its ID, so it is looked up again. The process is
    // compared before anything else, because identifiers and places mean something only within one
    // application.
    const sim::StatusItem* item = mac.statusItem(id);
    if (!item || item->owner != snapshot.processIdentifier) return false;
    // With an identifier the answer is final here and the place is not looked at, even when the
    // item has no identifier at all.
    if (snapshot.accessibilityIdentifier)
        return item->spec.identifier && *item->spec.identifier == *snapshot.accessibilityIdentifier;
    const std::vector<sim::ItemID> items = mac.itemsOf(item->owner);
    // The distance from the start is the place counted from 0: among the items 7, 9 and 12 of a
    // process, 9 has place 1 and matches a snapshot with index 1.
    return std::find(items.begin(), items.end(), id) - items.begin() == snapshot.statusItemIndex;
}

// Each display's frame, so that their arrangement shows.
std::string displaysText(const sim::Mac& mac) {
    // The frames are printed as the screens hold them, one line for each, in the order the Mac
    // lists them.
    std::ostringstream out;
    for (const ns::Screen& screen : mac.screens()) {
        out << "display \"" << screen.localizedName << "\" " << rectText(screen.frame);
        // A screen has such an area beside its camera housing, so its presence is what marks the
        // display as notched.
        if (screen.auxiliaryTopLeftArea) out << " notched";
        out << "\n";
    }
    return out.str();
}

// The picture for a person, with blank items marked and the menus of other applications included.
// `screenShows` builds its own reading in another layout and without those menus, so the two are
// not interchangeable.
std::string screenText(Session& session) {
    std::ostringstream out;
    out << session.mac().menuBarPicture(blankItems(session));
    for (const auto& window : session.app().visibleWindows()) {
        out << session.driver().render(*window);
    }
    out << sim::otherMenusText(session.mac());
    // Asking for the open menu first keeps the rendering to the case where there is one.
    if (session.driver().openMenu()) out << session.driver().renderOpenMenu();
    return out.str();
}

// A row gives the name, the usage, the help, the words offered for completion and the handler.
// Then come whether a Mac is needed, whether Corvane has to run, and the forms, each a word with
// an optional usage of its own. A new command needs a row here to be found by `run`, `help` and
// the completion.
const std::vector<Command>& CommandInterpreter::commands() {
    using C = CommandInterpreter;
    // Built once, on the first call, and kept until the program ends, so `run` and `formUsage` may
    // hold references and iterators into it. The order of the rows is the order of the help and of
    // the completions.
    static const std::vector<Command> table = {
        {"mac",
         "mac [PROFILE] | mac add NAME [PROFILE]",
         "a fresh simulated Mac in place of this one (\"default\", \"plain\", \"notch\", \"pins\" or a JSON "
         "file), or another Mac on the same time line",
         {"add", "default", "plain", "notch"},
         &C::macCommand,
         false},
        {"on", "on NAME COMMAND...", "one command on that Mac", {}, &C::onCommand, false},
        {"use",
         "use NAME",
         "later commands go to that Mac (the first is \"main\")",
         {"main"},
         &C::useCommand,
         false},
        {"os", "os N", "the OS major version, before `corvane start`", {}, &C::osCommand},
        {"trust", "trust on|off", "Accessibility permission for Corvane", {"on", "off"}, &C::trustCommand},
        {"fault",
         "fault ignore-moves N|always|off | fault visibility absent|no-class|no-selector|nil-config|"
         "nil-assertion|silent|twice|drop-control|off | fault visibility reject \"TEXT\"|late DURATION | "
         "fault power-notices on|off | fault usage no-energy|unreadable|backwards|off BUNDLE | "
         "fault terminate-refused BUNDLE | fault terminate-late BUNDLE DURATION | fault terminate off | "
         "fault control-in-notch|event-creation N|always|off | fault control-window missing|present | "
         "fault slot-delay DURATION|off",
         "the system ignores the next N Command-drag moves (or every one); the visibility interface (OS "
         "27) "
         "is missing, makes nothing, never answers, answers twice, refuses, answers late, or drops "
         "Corvane's "
         "own items while it holds; power notices cannot be registered; a process's usage lacks energy, "
         "cannot be read or goes back to zero; an application refuses to quit, or quits late; the next N "
         "control items Corvane adds land behind the notch; the next N event creations fail; Corvane's own "
         "status items lose their windows (or have them again); items appearing from now on get their slot "
         "from the menu bar agent DURATION late (OS 27)",
         {"ignore-moves",
          "always",
          "off",
          "visibility",
          "absent",
          "no-class",
          "no-selector",
          "nil-config",
          "nil-assertion",
          "silent",
          "twice",
          "drop-control",
          "reject",
          "late",
          "power-notices",
          "on",
          "usage",
          "no-energy",
          "unreadable",
          "backwards",
          "terminate-refused",
          "terminate-late",
          "terminate",
          "control-in-notch",
          "event-creation",
          "control-window",
          "missing",
          "present",
          "slot-delay"},
         &C::faultCommand},
        {"icloud",
         "icloud account NAME | icloud signout | icloud write KEY JSON|@FILE | icloud notice REASON [KEYS] | "
         "icloud quota BYTES|off | icloud latency DURATION",
         "sign this Mac in to an iCloud account or out; write a value as another device would; send every "
         "signed-in Mac a change notice (REASON a number, \"text\" or none; KEYS any JSON); refuse values "
         "over "
         "a quota; delay what reaches the other Macs",
         {"account", "signout", "write", "notice", "quota", "latency", "off"},
         &C::icloudCommand},
        {"entitlement",
         "entitlement off|on",
         "Corvane's process lacks (or has) the key-value store entitlement; before `corvane start`",
         {"off", "on"},
         &C::entitlementCommand},
        {"power",
         "power battery|ac|none",
         "what powers the Mac; none: no power information",
         {"battery", "ac", "none"},
         &C::powerCommand},
        {"app",
         "app launch BUNDLE \"NAME\" [template] [IDENT:WIDTH[:\"TITLE\"][:FLAG]...[@+DELAY]] [installed "
         "now|DATE] "
         "[at PATH] [pid N] | app quit BUNDLE [\"NAME\"] | app load BUNDLE cpu PCT [wakeups N] [watts W] | "
         "app add-item BUNDLE "
         "IDENT:WIDTH[:\"TITLE\"] [\"ENTRY\"...] | app remove-item BUNDLE N | app resize-item BUNDLE N WIDTH "
         "| app menu-entry BUNDLE N \"TITLE\" "
         "plain|submenu",
         "launch or quit an application; template: its icon is a template; IDENT \"-\" is an item "
         "without an "
         "identifier, TITLE its own name, FLAG notch|stacked|offbar|parked|noslot, DELAY how long after the "
         "launch the application adds the item; installed: when its "
         "bundle "
         "was added (ISO 8601, default a year before the Mac's start), at: its bundle path; pid: it takes "
         "the process identifier an application that quit held; quit NAME: the copy that goes by NAME; "
         "load: the "
         "rates "
         "its usage counters grow at; add-item: the running application adds a status item whose menu "
         "holds the entries; remove-item: it removes its item N (0: the first it made); resize-item: its "
         "item N grows or shrinks to WIDTH (a clock with seconds, a counter); menu-entry: the application "
         "rebuilds item N's menu with that top entry acting by itself (its submenu set aside) or holding "
         "its submenu again",
         {"launch",    "quit",        "template",    "notch",      "stacked", "offbar", "parked",  "noslot",
          "installed", "now",         "at",          "pid",        "load",    "cpu",    "wakeups", "watts",
          "add-item",  "remove-item", "resize-item", "menu-entry", "plain",   "submenu"},
         &C::appCommand},
        {"clock",
         "clock shift [+|-]DURATION",
         "set the date on every Mac forward or back (250ms, 2s, 24h, 365d) as a user changing it would; "
         "uptime and what is due on it stay",
         {"shift"},
         &C::clockCommand},
        {"defaults",
         "defaults write KEY JSON | defaults delete KEY",
         "seed one of Corvane's defaults (true, 3, \"s\", [\"a\",\"b\"], {\"k\":1})",
         {"write", "delete"},
         &C::defaultsCommand},
        {"corvane",
         "corvane start | corvane quit | corvane crash",
         "start or quit Corvane; crash: its process ends at once, with none of its quitting work",
         {"start", "quit", "crash"},
         &C::corvaneCommand},
        {"wait",
         "wait DURATION",
         "advance virtual time on every Mac (250ms, 2s) and run what is due",
         {},
         &C::waitCommand},
        {"click",
         "click control [right] | click \"ITEM\" [right] | click chevron [right]",
         "click Corvane's control item, another status item, or the tray's tuck chevron",
         {"control", "right", "chevron"},
         &C::clickCommand},
        {"pointer",
         "pointer move X Y | pointer to notch|chevron|desktop|control|\"ITEM\"|cell \"NAME\"",
         "move the pointer (top-left coordinates, as `show events` gives them)",
         {"move", "to", "notch", "chevron", "desktop", "cell"},
         &C::inputCommand},
        {"mouse",
         "mouse down [right] [AT] | mouse up [AT]",
         "press or release a button where the pointer is, at a place as for `pointer to`, or at X Y",
         {"down", "up", "right"},
         &C::inputCommand},
        {"scroll",
         "scroll DX DY [began|changed|ended|none] [momentum] [coarse]",
         "one scroll at the pointer: how far the fingers move (y up), the gesture's phase (changed), "
         "momentum after the fingers lift, a wheel's coarse deltas",
         {"began", "changed", "ended", "none", "momentum", "coarse"},
         &C::inputCommand},
        {"swipe",
         "swipe up|down [POINTS]",
         "a two-finger swipe at the pointer: one precise gesture of POINTS (30)",
         {"up", "down"},
         &C::inputCommand},
        {"scrolling",
         "scrolling natural|classic",
         "the scrolling direction setting (natural by default)",
         {"natural", "classic"},
         &C::inputCommand},
        {"key",
         "key COMBO",
         "a key press: ctrl+opt+h, escape, return, cmd+shift+k",
         {"escape", "return"},
         &C::keyCommand},
        {"press",
         "press \"TEXT\" [in \"ROW\"] | press cell \"NAME\"",
         "press the control with that title, label or tooltip (in the row showing ROW; several a person "
         "could "
         "press fail, naming their rows); or click a tray cell as the user would (not through a window over "
         "it)",
         {},
         &C::pressCommand,
         true,
         true},
        {"type",
         "type \"TEXT\"",
         "type into the focused text field (the first field of the front window takes the focus, its text "
         "replaced)",
         {},
         &C::pinCommand,
         true,
         true},
        {"tray",
         "tray activate \"NAME\"",
         "open the item behind a tray entry as a chosen cell would, also while the tray is not shown "
         "(collapsed)",
         {"activate"},
         &C::trayCommand},
        {"menu",
         "menu close \"ITEM\"",
         "the user dismisses the item's open menu (or its window), as a click elsewhere would",
         {"close"},
         &C::menuCommand},
        {"window",
         "window close \"TITLE\"",
         "the user closes Corvane's window of that title by its close button (one without a close "
         "button beeps and stays)",
         {"close"},
         &C::windowCommand},
        {"pick",
         "pick \"LABEL\" \"OPTION\"",
         "choose an option of a picker: open its pop-up menu and pick the option",
         {},
         &C::pickCommand,
         true,
         true},
        {"choose",
         "choose \"TITLE\" [\"SUBTITLE\"...]",
         "choose that item in the open menu",
         {},
         &C::chooseCommand,
         true,
         true},
        {"drag",
         "drag \"ITEM\" to \"Shown\"|\"Hidden\"",
         "move a row between the configuration lists",
         {"to", "Shown", "Hidden"},
         &C::dragCommand,
         true,
         true},
        {"show",
         nullptr,
         "print what the simulated Mac shows, what the energy monitor, the new-arrivals memory or iCloud "
         "holds, or a named layout (screen: each display's frame (y up), then what ui shows; allowlist: "
         "bundles allowed, numbers withheld, assertions made and ended; "
         "latch: the expanded rescue's identifiers, unconfirmed, pending release, frontier, failed rooms; "
         "tray: its state, frames (y up), hint, cells and hover label; pins: the stored pins; actions: the "
         "menu entries pins pressed; hotkeys: every global shortcut registered; recorded-pin: what Record a "
         "Pin made; window: one window's picture); png: write a picture of the screen (or one surface) at 2 "
         "pixels per point",
         {"popover", "menu"},
         &C::showCommand,
         true,
         false,
         {{"menubar"},
          {"items"},
          {"ui"},
          {"defaults"},
          {"events"},
          {"screen"},
          {"trapped"},
          {"allowlist"},
          {"latch"},
          {"tray"},
          {"energy"},
          {"arrivals"},
          {"icloud"},
          {"pins"},
          {"actions"},
          {"hotkeys"},
          {"recorded-pin"},
          {"log", "show log [CATEGORY]"},
          {"layout", "show layout NAME"},
          {"window", "show window \"TITLE\""},
          {"png", "show png FILE [window \"TITLE\"|popover|tray|menu]"}}},
        {"appearance",
         "appearance light|dark",
         "switch the system appearance (views redraw in it)",
         {"light", "dark"},
         &C::appearanceCommand},
        {"reduce-motion",
         "reduce-motion on|off",
         "switch the accessibility setting Reduce motion",
         {"on", "off"},
         &C::reduceMotionCommand},
        {"expect",
         "expect visible|hidden \"ITEM\" | expect [no] text \"TEXT\" | expect defaults KEY JSON|absent | "
         "expect collapsed|expanded | expect [not] detected \"ITEM\" | expect trapped \"ITEM\" REASON | "
         "expect not trapped \"ITEM\" | expect layout NAME JSON | expect layout-error \"TEXT\" | "
         "expect allowlist none|hides \"ITEM\"|allows \"ITEM\" | expect [not] latched \"ITEM\" | "
         "expect error \"TEXT\" | expect no error | "
         "expect visible|hidden control | expect order \"ITEM\" \"ITEM\"... | expect [no] event \"TEXT\" | "
         "expect tray shown|hidden|tucked | expect tray cells \"A\" \"B\"... | expect tray hover "
         "\"NAME\"|none | "
         "expect hungry \"NAME\" [\"DETAIL\"] | expect not hungry \"NAME\" | expect [no] arrival \"NAME\" | "
         "expect [not] running \"NAME\" | "
         "expect icloud KEY absent | expect icloud layout hidden|visible \"ITEM\" | "
         "expect icloud layout pins \"NAME\"... | expect icloud layout preference KEY VALUE... | "
         "expect icloud quiet DURATION | "
         "expect sync off|unavailable|signedOut|waiting|upToDate | expect sync failed \"TEXT\" | "
         "expect menu open|closed \"ITEM\" | expect frontmost BUNDLE | expect activations BUNDLE N | "
         "expect notification-center open|closed | expect [no] log \"TEXT\" | expect pointer AT",
         "check the state (order: left to right in the bar, `control` allowed); a failure stops a scenario",
         {"visible",      "hidden",    "text",    "no",        "defaults",    "absent",
          "collapsed",    "expanded",  "not",     "detected",  "trapped",     "layout",
          "layout-error", "allowlist", "hides",   "allows",    "error",       "control",
          "order",        "event",     "tray",    "shown",     "tucked",      "cells",
          "hungry",       "arrival",   "icloud",  "quiet",     "sync",        "latched",
          "menu",         "open",      "closed",  "frontmost", "activations", "notification-center",
          "log",          "running",   "pointer", "hover"},
         &C::expectCommand},
        {"layout",
         "layout set NAME JSON|@FILE | layout merge LOCAL REMOTE into NAME | layout fit NAME LIMIT into "
         "NAME "
         "| "
         "layout order \"A\"... synced \"B\"...",
         "decode, merge or fit a synced layout, or print the order a synced one asks of the present "
         "items",
         {"set", "merge", "fit", "order", "into", "synced"},
         &C::layoutCommand,
         false},
        {"pin",
         "pin read \"ITEM\" | pin press \"ITEM\" \"TITLE\"... | pin press menubar BUNDLE \"TITLE\"... | "
         "expect pin-result ok|\"TEXT\" | expect menus-closed | expect pins \"NAME\"...|none | "
         "expect pin-ids ID|new... | "
         "expect action BUNDLE \"A > B\" [N] | expect no action [BUNDLE [\"A > B\"]] | app start|activate "
         "BUNDLE | app flatten \"ITEM\"|menubar BUNDLE \"TITLE\"... | "
         "defaults write-data KEY JSON | expect defaults-data KEY JSON|absent | fault ax-busy \"ITEM\" "
         "DURATION | "
         "fault entry-fails \"ITEM\" \"TITLE\" | fault stubborn-menu|press-ignored \"ITEM\" | "
         "fault menu-shape \"ITEM\" child|shown | fault unresponsive BUNDLE | fault activation-delay "
         "DURATION "
         "(each fault also takes off) | expect notice \"TITLE\" [\"MESSAGE\"] [at X Y] | expect no "
         "notice | "
         "expect entry \"TITLE\" enabled|disabled|absent|tooltip \"TEXT\"|image \"DESCRIPTION\"",
         "read or press another application's menu as a pin does, and check what it pressed",
         {"read",          "menubar",      "pin-result",
          "menus-closed",  "pins",         "pin-ids",
          "actions",       "action",       "start",
          "activate",      "write-data",   "defaults-data",
          "ax-busy",       "entry-fails",  "stubborn-menu",
          "press-ignored", "menu-shape",   "child",
          "shown",         "unresponsive", "activation-delay",
          "flatten"},
         &C::pinCommand},
        {"record",
         "click menu \"ITEM\" \"TITLE\" [\"SUB\"...] | click appmenu \"TITLE\" [\"SUB\"...] | click at X Y | "
         "fault global-monitor fails|off | expect recording [\"NOTICE\"] | expect not recording | "
         "expect recorded-pin \"APP > PATH\" [menubar] | expect recorded-pin none",
         "click rows of an item's open menu (opening submenus on the way), press on an item and drag to a "
         "row, "
         "click through the frontmost application's menus or at a point (top-left), refuse Corvane's click "
         "watch, and check Record a Pin",
         {"menu", "appmenu", "at", "global-monitor", "fails", "recording", "recorded-pin"},
         &C::recordCommand},
        {"drag-choose",
         "drag-choose \"ITEM\" \"TITLE\" [\"SUB\"...]",
         "press on a status item, drag through its menu's rows and release on the last",
         {},
         &C::recordCommand},
        {"hotkey",
         "hotkey claim BUNDLE COMBO | hotkey release BUNDLE COMBO | hotkey assign \"PIN\" COMBO | "
         "expect hotkey-error \"PIN\" \"TEXT\"|none | expect url-opened \"URL\"",
         "another application takes or frees a global shortcut; a pin gets one; a pin's hot key error; a "
         "URL Corvane opened",
         {"claim", "release", "assign", "hotkeys", "hotkey-error", "url-opened"},
         &C::pinCommand},
        {"screen",
         "screen set W H [notched] | screen add W H [notched] | screen remove N | screen resize N W H",
         "replace the primary screen, add one to the right of the others, disconnect one, or give one a "
         "new "
         "size (N counts from 0, the main one)",
         {"set", "add", "notched", "remove", "resize"},
         &C::screenCommand},
        {"invariants",
         "invariants on|off|all",
         "check after every later command what must always hold (see `corvane simulate`); all: also "
         "what the user sees, as the seeded days do",
         {"on", "off", "all"},
         &C::invariantsCommand,
         false},
        {"help", "help", "this list", {}, &C::helpCommand, false},
    };
    return table;
}

// In table order, so the first word completes in the same order in which `help` lists the
// commands.
std::vector<std::string> CommandInterpreter::commandNames() {
    std::vector<std::string> names;
    for (const auto& c : commands())
        names.push_back(c.name);
    return names;
}

// The vocabulary for the words after the first: the command names, then the forms and argument
// words of each row. It is one flat list without regard to the command, so a word of one command
// is offered after another too.
std::vector<std::string> CommandInterpreter::completionWords() {
    std::vector<std::string> words = commandNames();
    auto add = [&words](const char* word) {
        // Many rows share words. `on` is an argument of `trust` and already a command name, so it
        // is not added again.
        if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
    };
    for (const auto& c : commands()) {
        for (const auto& form : c.forms)
            add(form.word);
        for (const char* argument : c.arguments)
            add(argument);
    }
    return words;
}

// `before` is the text in front of the word being typed. When it is blank only command names fit:
// an empty `before` with `sc` gives `scroll`, `scrolling` and `screen`.
std::vector<std::string> CommandInterpreter::completions(const std::string& before, const std::string& word) {
    std::vector<std::string> matches;
    for (const auto& candidate : trim(before).empty() ? commandNames() : completionWords())
        if (candidate.starts_with(word)) matches.push_back(candidate);
    return matches;
}

// A row without forms has its usage written out. Otherwise the line is put together from the
// forms, which is why a row may leave its usage null as long as it has some.
std::string Command::usageLine() const {
    if (forms.empty()) return usage;
    std::string bare, taking;
    // Forms that take no argument are joined behind the name, and those with a usage of their own
    // follow whole. For `show` this gives "show menubar|items|ui" and so on, then " | show log
    // [CATEGORY] | show layout NAME" and the rest.
    for (const auto& form : forms) {
        if (form.usage)
            taking += std::string(" | ") + form.usage;
        else
            bare += (bare.empty() ? std::string(name) + " " : "|") + form.word;
    }
    return bare + taking;
}

// Starts with the note about files and then gives each command two lines, its usage and its help,
// the second indented further.
std::string CommandInterpreter::help() {
    std::ostringstream out;
    out << filesNote << "\n";
    for (const auto& c : commands())
        out << "  " << c.usageLine() << "\n      " << c.help << "\n";
    return out.str();
}

// The entry for a raw line. It decides how the line is split, runs it, and checks the invariants
// afterwards; `onCommand` calls `run` directly with words that are already split.
CommandResult CommandInterpreter::execute(const std::string& rawLine) {
    std::string line = trim(rawLine);
    // A blank line or one that starts with `#` succeeds without doing anything, so scenario files
    // can hold comments. A `#` later in a line is ordinary text.
    if (line.empty() || line[0] == '#') return CommandResult::success();
    // `defaults write KEY JSON` and `expect defaults KEY JSON` take the JSON as typed, quotes and
    // all, so that `"s"` is the string s rather than the bare word s; so do they after `on NAME`.
    const Words head = splitWords(line, 3);
    // The index of the word that names the command: 2 after `on NAME`, otherwise 0. Three words
    // are asked for, since with fewer there is no command behind the name.
    const std::size_t at = !head.error && head.items.size() == 3 && head.items[0] == "on" ? 2 : 0;
    // Splits off at most the command and two more words and leaves the rest as typed. In `on b
    // defaults write k "s"` the limit is 6, and the sixth word is `"s"` with its quotes.
    Words words = splitWords(line, at + 4);
    const auto& w = words.items;
    // Comparing the beginnings takes in `defaults write-data` and `expect defaults-data` as well.
    // The exact count shows that there really is a fourth word; a shorter line goes through the
    // ordinary split.
    const bool rawJSON = !words.error && w.size() == at + 4 &&
                         ((w[at] == "defaults" && w[at + 1].starts_with("write")) ||
                          (w[at] == "expect" && w[at + 1].starts_with("defaults")));
    // For other commands the limited split would glue the end together: `expect order "A" "B" "C"`
    // would carry `"B" "C"` as one word. `w` refers to the list inside `words`, so it must not be
    // taken for the old words after this.
    if (!rawJSON) words = splitWords(line);
    // Checked after the second split, so the error belongs to the split that is really used.
    if (words.error) return CommandResult::failure(*words.error);
    if (words.items.empty()) return CommandResult::success();
    CommandResult result = run(words.items);
    const std::string& first = words.items[0];
    // Invariants are checked after commands that succeeded and may have changed something. The
    // four words left out just look or set up the check itself; behind `on NAME` they are not
    // recognized, since the first word is then `on`.
    if (result.ok && invariants_ && first != "show" && first != "expect" && first != "help" &&
        first != "invariants")
        if (auto broken = invariants_->afterCommand(words.items)) return expectationFailed(*broken);
    return result;
}

// A wrong call is a plain failure and not a failed expectation. The name is expected to be in the
// table; the second answer covers one that is not.
CommandResult CommandInterpreter::usage(const std::string& name) {
    for (const auto& c : commands())
        if (name == c.name) return CommandResult::failure("usage: " + c.usageLine());
    return CommandResult::failure("unknown command");
}

// The usage of one form when the word names one, otherwise the list of the words the command
// takes. `show layout` without a name answers "usage: show layout NAME", while an unknown word
// after `show` gets the whole list.
CommandResult CommandInterpreter::formUsage(const std::string& name, const std::string& word) {
    const auto& table = commands();
    const auto command =
        std::find_if(table.begin(), table.end(), [&](const Command& c) { return name == c.name; });
    if (command == table.end()) return usage(name);
    std::string list;
    for (std::size_t i = 0; i < command->forms.size(); ++i) {
        const auto& form = command->forms[i];
        if (word == form.word)
            return CommandResult::failure("usage: " +
                                          (form.usage ? std::string(form.usage) : name + " " + word));
        // The first word gets no separator, the last one " or " and those between a comma, so
        // three forms read "a, b or c". A list with two forms has no comma, because the second is
        // already the last.
        list += std::string(i == 0 ? "" : i + 1 == command->forms.size() ? " or " : ", ") + form.word;
    }
    return CommandResult::failure(name + ": " + list);
}

// The words must not be empty, because the first one is read at once; `execute` and `onCommand`
// both make sure of that. The order of the checks below decides which message a line gets when
// several things are missing.
CommandResult CommandInterpreter::run(const std::vector<std::string>& w) {
    const auto& table = commands();
    auto command = std::find_if(table.begin(), table.end(), [&](const Command& c) { return w[0] == c.name; });
    if (command == table.end()) return CommandResult::failure("unknown command: " + w[0] + " (try `help`)");
    // Layouts are plain values: showing and checking them needs no Mac.
    const bool aboutLayouts =
        (w[0] == "show" || w[0] == "expect") && w.size() > 1 && (w[1] == "layout" || w[1] == "layout-error");
    // Leaving here, ahead of the test for a Mac, lets a scenario about layouts run with no `mac`
    // line at all.
    if (aboutLayouts)
        return w[0] == "show" ? (w.size() == 3 ? showLayout(w[2]) : formUsage("show", "layout"))
                              : expectLayout(w);
    // Handlers reach for the Mac without asking whether there is one, so this has to stand before
    // all that follows.
    if (command->needsMac && !session_.hasMac())
        return CommandResult::failure("no simulated Mac: say `mac` first");
    // These three see the words before the handler of the row does. Each answers nothing for words
    // it does not take, so the order matters where two could take the same line. They also come
    // before the test for a running Corvane, so that test does not hold for a line they answer.
    if (auto pinned = pinWords(w)) return *pinned;
    if (auto window = pinWindowWords(w)) return *window;
    if (auto recording = recordWords(w)) return *recording;
    if (command->needsCorvane && !session_.isCorvaneRunning())
        return CommandResult::failure(w[0] + ": " + corvaneNotRunning);
    // The table stores pointers to member functions, so the call goes through this interpreter and
    // its session.
    return (this->*(command->handler))(w);
}

CommandResult CommandInterpreter::helpCommand(const std::vector<std::string>&) {
    return CommandResult::success(help());
}

// A built-in name wins over a file of the same name. A relative path is taken from
// `filesDirectory` and an absolute one stays as it is; whether the file exists is left to the
// session that reads it.
std::string CommandInterpreter::profileArgument(const std::string& name) const {
    if (sim::builtinProfile(name)) return name;
    std::filesystem::path path = name;
    if (path.is_relative()) path = filesDirectory / path;
    return path.string();
}

CommandResult CommandInterpreter::macCommand(const std::vector<std::string>& w) {
    // Handled first, because `add` would otherwise be read as the name of a profile.
    if (w.size() >= 2 && w[1] == "add") {
        if (w.size() < 3 || w.size() > 4) return usage("mac");
        // Without a profile the new Mac gets the one from the session's options, the same default
        // that a fresh `mac` uses below.
        if (auto error =
                session_.addMac(w[2], w.size() > 3 ? profileArgument(w[3]) : session_.options().profile))
            return CommandResult::failure("mac add: " + *error);
        return CommandResult::success();
    }
    if (w.size() > 2) return usage("mac");
    if (auto error = session_.startMac(w.size() > 1 ? profileArgument(w[1]) : session_.options().profile))
        return CommandResult::failure(*error);
    // The log of the Mac before (or of the scenario file before) says nothing about this one.
    rt::LogSink::shared().clear();
    return CommandResult::success();
}

// Runs the rest of the line on the named Mac. In `on b wait 2s` the words handed on are `wait` and
// `2s`, and they pass through `run` with all its checks, against the Mac the session has switched
// to.
CommandResult CommandInterpreter::onCommand(const std::vector<std::string>& w) {
    if (w.size() < 3) return usage("on");
    const std::vector<std::string> rest(w.begin() + 2, w.end());
    if (rest[0] == "use")
        return CommandResult::failure("on: `use` would last one command here; say `use " + w[1] + "`");
    CommandResult result;
    // The function writes into a local variable by reference, so `result` can be read once `on`
    // has returned without an error. With an error it is left alone and the error is reported
    // instead.
    if (auto error = session_.on(w[1], [&] { result = run(rest); }))
        return CommandResult::failure("on: " + *error);
    // Only the text gets the prefix. The mark of a failed expectation stays on the result, so a
    // scenario treats it as it would without `on`.
    if (!result.ok) result.error = "on " + w[1] + ": " + result.error;
    return result;
}

CommandResult CommandInterpreter::useCommand(const std::vector<std::string>& w) {
    if (w.size() != 2) return usage("use");
    // The session keeps the choice, so it holds for the lines that follow until the next `use`.
    if (auto error = session_.use(w[1])) return CommandResult::failure("use: " + *error);
    return CommandResult::success();
}

CommandResult CommandInterpreter::osCommand(const std::vector<std::string>& w) {
    if (w.size() != 2) return usage("os");
    const auto major = parseOSMajorVersion(w[1]);
    if (!major) return CommandResult::failure(numberRefusal("os", w[1], ranges::osMajor));
    // Refused while Corvane runs, so that the version does not change under a running process.
    if (session_.isCorvaneRunning()) return CommandResult::failure("os: Corvane is already running");
    session_.mac().setOSMajorVersion(*major);
    return CommandResult::success();
}

CommandResult CommandInterpreter::faultCommand(const std::vector<std::string>& w) {
    // Some families have their own forms and lengths and leave before the count is read. The rest
    // of this method deals with the three faults that take N, `always` or `off`.
    if (w.size() >= 2 && (w[1] == "visibility" || w[1] == "slot-delay")) return visibilityFault(w);
    if (w.size() >= 2 && w[1] == "control-window") return controlWindowFault(session_, w);
    // Everything that is not one of the three counted faults goes there, misspelled words too, so
    // the usage for those comes from that method. A new counted fault has to be added to this
    // condition as well as to the choice below.
    if (w.size() >= 2 && w[1] != "ignore-moves" && w[1] != "control-in-notch" && w[1] != "event-creation")
        return energyFault(w);
    if (w.size() != 3) return usage("fault");
    // The count doubles as the state: 0 is off, -1 means every time, and a positive number is how
    // many times the fault still strikes.
    int count = 0;
    if (w[2] == "always") {
        count = -1;
    } else if (w[2] != "off") {
        const auto times = readNumber(w[2], ranges::count);
        if (!times) return CommandResult::failure(numberRefusal("fault " + w[1], w[2], ranges::count));
        // The range admits whole numbers up to a million, so the value fits an int and nothing is
        // cut off.
        count = static_cast<int>(*times);
    }
    // The count replaces the one before and is not added to it: `fault ignore-moves 3` followed by
    // `fault ignore-moves 2` leaves 2.
    if (w[1] == "ignore-moves")
        session_.mac().faults().ignoredMoves = count;
    else if (w[1] == "control-in-notch")
        session_.mac().faults().controlLandsInNotch = count;
    else if (w[1] == "event-creation")
        sim::eventFaults(session_.mac()).eventCreationFailures = count;
    else
        return usage("fault");
    return CommandResult::success();
}

CommandResult CommandInterpreter::trustCommand(const std::vector<std::string>& w) {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return usage("trust");
    session_.mac().setTrusted(w[1] == "on");
    // Lets what is due run at once, so that Corvane can notice the changed permission before the
    // next line is read.
    session_.settle();
    return CommandResult::success();
}

// Launches, changes or quits applications of the simulated Mac. Each form is recognized by its
// second word and its length, so a form with too few words matches nothing and ends in the usage
// at the bottom.
CommandResult CommandInterpreter::appCommand(const std::vector<std::string>& w) {
    if (w.size() >= 2 && w[1] == "load") return appLoad(w);
    if (w.size() >= 4 && w[1] == "launch") {
        sim::ApplicationSpec spec;
        spec.bundleIdentifier = w[2];
        spec.name = w[3];
        std::size_t first = 4;
        // The word counts just in this place, right after the name. Further on it would be read as
        // an item and refused, since it has no width.
        if (w.size() > 4 && w[4] == "template") {
            spec.templateIcon = true;
            first = 5;
        }
        // Stays 0 unless `pid N` is given, and is handed to `launch` in either case.
        sim::Pid reusing = 0;
        // Everything is read into `spec` before the Mac is touched, so an error in the last word
        // leaves no half-launched application behind.
        for (std::size_t i = first; i < w.size(); ++i) {
            // The option needs a word after it. A `pid` at the very end of the line falls through
            // to the item parser, which refuses it for lack of a width.
            if (w[i] == "pid" && i + 1 < w.size()) {
                // The identifier of an application that quit, taken again as a Mac may.
                const auto pid = readNumber(w[i + 1], ranges::processIdentifier);
                if (!pid)
                    return CommandResult::failure(
                        numberRefusal("app launch pid", w[i + 1], ranges::processIdentifier));
                reusing = static_cast<sim::Pid>(*pid);
                // Processes that have quit can still be found, which is what lets a number that
                // was once given out be told from one that never was.
                const sim::Process* holder = session_.mac().process(reusing);
                if (!holder)
                    return CommandResult::failure("app launch: pid " + w[i + 1] + " was never given out");
                if (holder->running)
                    return CommandResult::failure("app launch: pid " + w[i + 1] + " is " + holder->spec.name +
                                                  "'s, which runs");
                // Steps over the value; the loop itself then steps over to the next option or
                // item.
                ++i;
                continue;
            }
            if ((w[i] == "installed" || w[i] == "at") && i + 1 < w.size()) {
                if (auto error = launchOption(session_.mac(), w[i], w[i + 1], spec))
                    return CommandResult::failure("app launch: " + *error);
                ++i;
                continue;
            }
            // IDENT:WIDTH…@+DELAY: the application adds the item DELAY after its launch.
            std::string word = w[i];
            std::optional<double> joinsAfter;
            // The last `@+` starts the delay only when no quote follows it. In `a:20:"x"@+2s` the
            // delay is 2 seconds, while the one in `a:20:"x@+y"` stands before the closing quote
            // and belongs to the title.
            if (const auto at = word.rfind("@+");
                at != std::string::npos && word.find('"', at) == std::string::npos) {
                joinsAfter = readDuration(word.substr(at + 2), ranges::joinDelay);
                if (!joinsAfter)
                    return CommandResult::failure(
                        numberRefusal("app launch", word.substr(at + 2), ranges::joinDelay));
                // The delay is cut off before the item is parsed, which would otherwise take it
                // for part of the last field: `a:20@+2s` goes on as `a:20`.
                word.resize(at);
            }
            std::string error;
            auto item = parseItemWord(word, spec.name, error);
            if (!item) return CommandResult::failure("app launch: " + error);
            if (joinsAfter) item->joinsAfter = rt::seconds(*joinsAfter);
            // Numbered by the place in the launch, from `Item-0`. The names are the same for every
            // launch with the same line, and `add-item` has to avoid them.
            item->autosaveName = "Item-" + std::to_string(spec.items.size());
            spec.items.push_back(*item);
        }
        session_.mac().launch(spec, reusing);
        session_.settle();
        return CommandResult::success();
    }
    // A running application changes its status items: one more with a menu, or one fewer.
    if (w.size() >= 4 && w[1] == "add-item") {
        // A pid of 0 means that no running process has this bundle.
        const sim::Pid pid = session_.mac().pidOf(w[2]);
        if (!pid) return CommandResult::failure("app add-item: not running: " + w[2]);
        std::string error;
        auto item = parseItemWord(w[3], session_.mac().process(pid)->spec.name, error);
        if (!item) return CommandResult::failure("app add-item: " + error);
        // Only its own TITLE labels it, so that it can be a twin of an item without a label.
        item->description.reset();
        // The words that are left become entries after the Open and Quit entries that the parser
        // has put in, each without a submenu.
        for (std::size_t i = 4; i < w.size(); ++i)
            item->menu.push_back({.title = w[i]});
        // A name none of its items holds: the menu bar keeps each item's place under it.
        std::set<std::string> taken;
        for (sim::ItemID id : session_.mac().itemsOf(pid))
            taken.insert(session_.mac().statusItem(id)->spec.autosaveName);
        // Starts at the number of names in use and counts on until one is free. When `Item-1` of
        // three has been removed, two names are left, `Item-2` is tried and found taken, and the
        // new item becomes `Item-3`.
        for (std::size_t n = taken.size();; ++n)
            if (!taken.count(item->autosaveName = "Item-" + std::to_string(n))) break;
        session_.mac().addStatusItem(pid, *item);
        session_.settle();
        return CommandResult::success();
    }
    // A running application's item N (0: the first it made): removed, or grown or shrunk in place
    // as a title that counts is.
    if ((w.size() == 4 && w[1] == "remove-item") || (w.size() == 5 && w[1] == "resize-item") ||
        (w.size() == 6 && w[1] == "menu-entry" && (w[5] == "plain" || w[5] == "submenu"))) {
        // Puts the name of the form into the messages that the three forms share.
        const std::string verb = "app " + w[1];
        const sim::Pid pid = session_.mac().pidOf(w[2]);
        if (!pid) return CommandResult::failure(verb + ": not running: " + w[2]);
        const auto items = session_.mac().itemsOf(pid);
        // The range makes it a whole number from 0 up, but how many items there are is known just
        // here, so the upper end is tested separately. An application without items refuses any
        // number.
        const auto at = readNumber(w[3], ranges::rowPosition);
        if (!at || *at >= static_cast<double>(items.size()))
            return CommandResult::failure(verb + ": " + w[2] + " has no item " + w[3] + " (it has " +
                                          std::to_string(items.size()) + ", numbered from 0)");
        // The cast is in range because of the test above: the number is whole and less than the
        // size of the list.
        const sim::ItemID item = items[static_cast<std::size_t>(*at)];
        if (w[1] == "remove-item") {
            session_.mac().removeStatusItem(item);
        } else if (w[1] == "menu-entry") {
            // A refusal leaves the menu as it was, and the method returns without settling.
            if (auto refused = rebuildMenuEntry(session_.mac(), item, w[4], w[5] == "plain"))
                return CommandResult::failure(verb + ": " + *refused);
        } else {
            const auto width = readNumber(w[4], ranges::itemWidth);
            if (!width) return CommandResult::failure(numberRefusal(verb, w[4], ranges::itemWidth));
            session_.mac().setItemWidth(item, *width);
        }
        session_.settle();
        return CommandResult::success();
    }
    if ((w.size() == 3 || w.size() == 4) && w[1] == "quit") {
        // With a NAME, the copy of the application that goes by it (two may share a bundle).
        sim::Pid pid = 0;
        // The first running process that fits is taken. When two copies share the bundle and no
        // name is given, that is the one the Mac lists first.
        for (const sim::Process* p : session_.mac().runningProcesses())
            if (p->spec.bundleIdentifier == w[2] && (w.size() == 3 || p->spec.name == w[3])) {
                pid = p->pid;
                break;
            }
        if (!pid)
            return CommandResult::failure("app quit: not running: " + w[2] +
                                          (w.size() == 4 ? " \"" + w[3] + "\"" : std::string()));
        // Corvane is not an application the Mac quits under it: its own word stops it as the user
        // quits it, with everything a quit does first.
        if (pid == session_.mac().ownPid())
            return CommandResult::failure("app quit: " + w[2] +
                                          " is Corvane itself; quit it with `corvane quit`");
        session_.mac().quit(pid);
        session_.settle();
        return CommandResult::success();
    }
    return usage("app");
}

CommandResult CommandInterpreter::windowCommand(const std::vector<std::string>& w) {
    if (w.size() != 3 || w[1] != "close") return usage("window");
    if (!session_.isCorvaneRunning())
        return CommandResult::failure(std::string("window close: ") + corvaneNotRunning);
    // Windows are compared by their exact title, and the first match is the one closed.
    for (const auto& window : session_.app().visibleWindows()) {
        if (window->title() != w[2]) continue;
        // As the close button: the window's delegate may still keep it open.
        window->performClose();
        // The method returns right after this and does not go on through the list, which closing a
        // window may have changed. It reports success even when the window stays open.
        session_.settle();
        return CommandResult::success();
    }
    // Reached when no visible window has the title; one that exists but is not on screen counts as
    // missing.
    return CommandResult::failure("window close: no window \"" + w[2] + "\" on screen");
}

CommandResult CommandInterpreter::defaultsCommand(const std::vector<std::string>& w) {
    // The store is that of the Mac and not of the running process, so values can be written before
    // Corvane starts and read after it has ended.
    rt::UserDefaults& defaults = session_.mac().defaults(kCorvaneDomain);
    if (w.size() == 4 && w[1] == "write") {
        auto read = readDefaultsJSON("defaults write", w[3]);
        // The result holds either the value or the line that refuses it, so the text has to be
        // ruled out before the value is taken.
        if (auto* refusal = std::get_if<std::string>(&read)) return CommandResult::failure(*refusal);
        // Being valid JSON is not enough; the store can still decline the value, and that is
        // reported rather than passed over.
        if (!defaults.set(w[2], std::get<rt::PlistValue>(read)))
            return CommandResult::failure("defaults write: cannot store " + w[3]);
        return CommandResult::success();
    }
    if (w.size() == 3 && w[1] == "delete") {
        // Deleting a key that was not there is no error, so a scenario can clear one without
        // knowing whether it was set.
        defaults.remove(w[2]);
        return CommandResult::success();
    }
    return usage("defaults");
}

// Each of the three goes to the session, which answers a reason or nothing; the reason is passed
// on as it is, without the command in front.
CommandResult CommandInterpreter::corvaneCommand(const std::vector<std::string>& w) {
    if (w.size() != 2) return usage("corvane");
    if (w[1] == "start") {
        if (auto error = session_.startCorvane()) return CommandResult::failure(*error);
        return CommandResult::success();
    }
    if (w[1] == "quit") {
        if (auto error = session_.quitCorvane()) return CommandResult::failure(*error);
        return CommandResult::success();
    }
    if (w[1] == "crash") {
        if (auto error = session_.crashCorvane()) return CommandResult::failure(*error);
        return CommandResult::success();
    }
    return usage("corvane");
}

CommandResult CommandInterpreter::waitCommand(const std::vector<std::string>& w) {
    if (w.size() != 2) return usage("wait");
    // The text is turned into seconds: `1.5s` is 1.5 and `2m` is 120. Zero is allowed, and the top
    // of the range is one day, 86400.
    const auto seconds = readDuration(w[1], ranges::waitLength);
    if (!seconds) return CommandResult::failure(numberRefusal("wait", w[1], ranges::waitLength));
    session_.advance(*seconds);
    return CommandResult::success();
}

CommandResult CommandInterpreter::inputCommand(const std::vector<std::string>& w) {
    // One function serves `pointer`, `mouse`, `scroll`, `swipe` and `scrolling` and signals a
    // wrong form by an error that begins with "usage". The text for the actual first word is then
    // taken from the table.
    CommandResult result = inputWords(session_, w);
    if (!result.ok && result.error.starts_with("usage")) return usage(w[0]);
    return result;
}

CommandResult CommandInterpreter::clickCommand(const std::vector<std::string>& w) {
    if (w.size() < 2 || w.size() > 3) return usage("click");
    // Comes before any item is looked up, because the chevron is part of the tray and has no
    // status item. Neither it nor `control` can be used as the name of another item here.
    if (w[1] == "chevron") {
        if (w.size() == 3 && w[2] != "right") return usage("click");
        return clickChevron(session_, w.size() == 3);
    }
    std::optional<sim::ItemID> item;
    if (w[1] == "control") {
        item = controlItemOnMac(session_);
        // The helper tells whether Corvane is not running or just has no control item in the bar.
        if (!item) return CommandResult::failure("click: " + controlItemAbsence(session_));
    } else {
        item = statusItemNamed(session_, w[1]);
        if (!item) return CommandResult::failure("click: no status item named " + w[1]);
    }
    // The third word is judged after the item has been found, so for a line with both an unknown
    // item and a wrong third word the item is reported.
    bool right = w.size() == 3 && w[2] == "right";
    if (w.size() == 3 && !right) return usage("click");
    auto center = sim::itemCenter(session_.mac(), *item);
    // An item can exist without having a place in the bar, and then there is no point to click at.
    if (!center) return CommandResult::failure("click: the item is not laid out");
    // The click goes to a point on the screen and not to the item, so whatever lies at that point
    // receives it, as with a real mouse.
    sim::userClick(session_.mac(), *center, cg::EventFlag::none,
                   right ? cg::MouseButton::right : cg::MouseButton::left);
    session_.settle();
    return CommandResult::success();
}

CommandResult CommandInterpreter::keyCommand(const std::vector<std::string>& w) {
    if (w.size() != 2) return usage("key");
    // The text is turned into a key code with its modifiers before anything is sent, so a
    // misspelled combination has no effect on the Mac.
    auto combo = sim::parseKeyCombination(w[1]);
    if (!combo) return CommandResult::failure("key: not a key combination: " + w[1]);
    sim::userKey(session_.mac(), combo->keyCode, combo->modifiers.rawValue);
    session_.settle();
    return CommandResult::success();
}

CommandResult CommandInterpreter::pressCommand(const std::vector<std::string>& w) {
    // The word `cell` has its meaning just with a name after it; `press cell` alone looks for a
    // control called "cell".
    if (w.size() == 3 && w[1] == "cell") return pressCell(session_, w[2]);
    if (w.size() != 2) return usage("press");
    return pressControl(session_, w[1]);
}

CommandResult CommandInterpreter::pickCommand(const std::vector<std::string>& w) {
    if (w.size() != 3) return usage("pick");
    // The result counts as false on failure and then carries the driver's explanation, which is
    // put behind the words of the line.
    ui::DriveResult result = session_.driver().pick(w[1], w[2]);
    if (!result) return CommandResult::failure("pick \"" + w[1] + "\" \"" + w[2] + "\": " + result.message);
    session_.settle();
    return CommandResult::success();
}

CommandResult CommandInterpreter::chooseCommand(const std::vector<std::string>& w) {
    if (w.size() < 2) return usage("choose");
    // The words form a path: the first names an entry of the open menu and each further one an
    // entry of the submenu before it.
    std::vector<std::string> path(w.begin() + 1, w.end());
    ui::DriveResult result = session_.driver().chooseMenuItem(path);
    if (!result) return CommandResult::failure("choose: " + result.message);
    session_.settle();
    return CommandResult::success();
}

CommandResult CommandInterpreter::dragCommand(const std::vector<std::string>& w) {
    // The order of the tests lets the words be read safely: the length comes first, so `w[2]` and
    // `w[3]` exist when they are compared.
    if (w.size() != 4 || w[2] != "to" || (w[3] != "Shown" && w[3] != "Hidden")) return usage("drag");
    auto& driver = session_.driver();
    // A row carries its item's identifier as what it drags; failing that, it is found by its text.
    std::optional<ui::Element> from;
    // The item is looked up in Corvane's scan, so the row is found by the identifier it carries
    // even when its text differs from the name that was typed.
    if (auto item = detectedItem(session_, w[1]))
        for (const ui::Element& e : driver.findAll(ui::Query{}))
            if (const auto* node = e.node();
                node && node->n().draggable && node->n().draggable->payload == item->id()) {
                from = e;
                break;
            }
    // The fallbacks go from narrow to wide, first the text and then a label that contains the
    // name, so that a loose match is not taken while a better one exists.
    if (!from) from = driver.find(ui::Query::byText(w[1]));
    if (!from) from = driver.find(ui::Query::byLabel(w[1]).containing());
    if (!from) return CommandResult::failure("drag: no row named " + w[1]);
    // The list is found by its identifier and, if that is missing, by its title on screen. The
    // identifier comes first because the title may also be the text of something else.
    auto to = driver.find(ui::Query::byIdentifier(w[3] == "Shown" ? "list.shown" : "list.hidden"));
    if (!to) to = driver.find(ui::Query::byText(w[3]));
    if (!to) return CommandResult::failure("drag: no list named " + w[3]);
    ui::DriveResult result = driver.drag(*from, *to);
    if (!result) return CommandResult::failure("drag: " + result.message);
    session_.settle();
    return CommandResult::success();
}

CommandResult CommandInterpreter::appearanceCommand(const std::vector<std::string>& w) {
    if (w.size() != 2 || (w[1] != "light" && w[1] != "dark")) return usage("appearance");
    // Only the word `dark` turns it on; the test above has made sure that anything else here is
    // `light`.
    session_.mac().setDarkAppearance(w[1] == "dark");
    session_.settle();
    return CommandResult::success();
}

CommandResult CommandInterpreter::reduceMotionCommand(const std::vector<std::string>& w) {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return usage("reduce-motion");
    session_.mac().setReducesMotion(w[1] == "on");
    session_.settle();
    return CommandResult::success();
}

CommandResult CommandInterpreter::showPicture(const std::vector<std::string>& w) {
    // The length tells the forms apart: three words for the whole screen, four for a named surface
    // and five for a window with its title.
    const bool whole = w.size() == 3;
    const bool surface = (w.size() == 4 && (w[3] == "popover" || w[3] == "tray" || w[3] == "menu")) ||
                         (w.size() == 5 && w[3] == "window");
    if (!whole && !surface) return formUsage("show", "png");
    // Both functions give either a picture or a text that says what is missing. The last argument
    // is the window's title and stays empty for the other surfaces.
    std::variant<ui::Raster, std::string> picture =
        whole ? sim::screenPicture(session_.mac(), &session_.app())
              : sim::surfacePicture(session_.mac(), session_.app(), w[3], w.size() == 5 ? w[4] : "");
    if (auto* missing = std::get_if<std::string>(&picture))
        return CommandResult::failure("show png: " + *missing);
    const auto& raster = std::get<ui::Raster>(picture);
    // The path is used as typed and is not placed under `filesDirectory`, unlike the file of a
    // profile.
    if (auto error = ui::writePNG(w[2], raster)) return CommandResult::failure("show png: " + *error);
    return CommandResult::success("wrote " + w[2] + " (" + std::to_string(raster.width()) + "×" +
                                  std::to_string(raster.height()) + ")\n");
}

// Prints without changing the Mac. The forms that need more than two words come first, since the
// length test after them turns away everything longer.
CommandResult CommandInterpreter::showCommand(const std::vector<std::string>& w) {
    if (w.size() >= 3 && w[1] == "png") return showPicture(w);
    if (w.size() == 3 && w[1] == "log") {
        std::ostringstream out;
        // The category has to match exactly. When no entry has it the output is empty, and that
        // still counts as success.
        for (const auto& entry : rt::LogSink::shared().entries())
            if (entry.category == w[2]) out << rt::format(entry) << "\n";
        return CommandResult::success(out.str());
    }
    if (w.size() < 2) return usage("show");
    // A known form with words too many gets its own usage, and an unknown one the list of all
    // forms.
    if (w.size() != 2) return formUsage("show", w[1]);
    const std::string& what = w[1];
    sim::Mac& mac = session_.mac();
    if (what == "menubar") return CommandResult::success(mac.menuBarPicture());
    if (what == "items") return CommandResult::success(mac.menuBarTable());
    if (what == "ui") return CommandResult::success(screenText(session_));
    if (what == "screen") return CommandResult::success(displaysText(mac) + screenText(session_));
    if (what == "defaults") return CommandResult::success(defaultsText(mac.defaults(kCorvaneDomain)));
    if (what == "log") {
        std::ostringstream out;
        for (const auto& entry : rt::LogSink::shared().entries())
            out << rt::format(entry) << "\n";
        return CommandResult::success(out.str());
    }
    if (what == "events") return CommandResult::success(sim::eventLogText(mac));
    if (what == "trapped") return trappedText(session_);
    if (what == "allowlist") return allowListText();
    if (what == "latch") return latchText();
    if (what == "tray") return trayText(session_);
    if (what == "energy") return showEnergy();
    if (what == "arrivals") return showArrivals();
    if (what == "icloud") return showICloud();
    return formUsage("show", what);
}

// Offers the words to the specialized checks first and then goes through its own. A check that
// holds answers success without text, one that does not hold says what was seen, and a line that
// is wrong in itself is a plain failure.
CommandResult CommandInterpreter::expectCommand(const std::vector<std::string>& w) {
    if (w.size() < 2) return usage("expect");
    // Each of these three answers nothing for words it does not know, so a form that one of them
    // takes does not reach the code below.
    if (auto native = expectNative(w)) return *native;
    if (auto result = expectFeature(w)) return *result;
    if (auto result = expectSync(w)) return *result;
    sim::Mac& mac = session_.mac();
    const std::string& what = w[1];
    if (what == "tray") return expectTray(session_, w);
    if (what == "pointer") return expectPointer(session_, w);
    if (auto activation = expectActivation(session_, w)) return *activation;
    if ((what == "visible" || what == "hidden") && w.size() == 3) {
        auto item = statusItemNamed(session_, w[2]);
        // A missing item fails `hidden` as well as `visible`, so a misspelled name cannot pass as
        // hidden.
        if (!item)
            return expectationFailed("expected " + what + " \"" + w[2] + "\", saw no such status item");
        sim::ItemPlacement placement = mac.itemPlacement(*item);
        // Just one placement counts as visible; all the others count as hidden, and the message
        // names the one that was found.
        bool visible = placement == sim::ItemPlacement::visible;
        // Comparing the two truths covers both words at once: the check holds when the item is
        // visible and `visible` was asked, or neither is so.
        if (visible == (what == "visible")) return CommandResult::success();
        return expectationFailed("expected " + what + " \"" + w[2] + "\", saw it " +
                                 sim::placementName(placement));
    }
    if (what == "text" && w.size() == 3) {
        if (screenShows(session_, w[2])) return CommandResult::success();
        return expectationFailed("expected text \"" + w[2] + "\", saw:\n" + screenText(session_));
    }
    if (what == "no" && w.size() == 4 && w[2] == "text") {
        // The same search as for the positive form, turned round, so for one state of the screen
        // exactly one of the two holds.
        if (!screenShows(session_, w[3])) return CommandResult::success();
        return expectationFailed("expected no text \"" + w[3] + "\", saw:\n" + screenText(session_));
    }
    if (what == "defaults" && w.size() == 4) {
        auto stored = mac.defaults(kCorvaneDomain).object(w[2]);
        std::string seen = stored ? stored->toJSON().dump() : "absent";
        // The bare word means that the key is not set. The string "absent" is still possible,
        // since `execute` leaves the quotes on the JSON and `"absent"` is then a different word.
        if (w[3] == "absent") {
            if (!stored) return CommandResult::success();
            return expectationFailed("expected defaults " + w[2] + " absent, saw " + seen);
        }
        auto read = readDefaultsJSON("expect defaults", w[3]);
        // JSON that cannot be read is a mistake in the line and not a wrong state, so it is not
        // marked as a failed expectation.
        if (auto* refusal = std::get_if<std::string>(&read)) return CommandResult::failure(*refusal);
        const auto& wanted = std::get<rt::PlistValue>(read);
        // The values are compared and not their text, so spaces in the JSON as typed make no
        // difference. A key that is not set matches no value, not even `null`.
        if (stored && *stored == wanted) return CommandResult::success();
        return expectationFailed("expected defaults " + w[2] + " " + wanted.toJSON().dump() + ", saw " +
                                 seen);
    }
    if ((what == "collapsed" || what == "expanded") && w.size() == 2) {
        auto manager = session_.manager();
        if (!manager) return expectationFailed("expected " + what + ", saw Corvane not running");
        bool collapsed = manager->isCollapsed.get();
        if (collapsed == (what == "collapsed")) return CommandResult::success();
        return expectationFailed(std::string("expected ") + what + ", saw " +
                                 (collapsed ? "collapsed" : "expanded"));
    }
    // Whether Corvane's last scan found an item, by its name or its item identifier.
    if ((what == "detected" && w.size() == 3) || (what == "not" && w.size() == 4 && w[2] == "detected")) {
        // The name is the last word in both forms, with and without `not`.
        const std::string& name = w.back();
        const bool wanted = what == "detected";
        auto manager = session_.manager();
        // Even `not detected` fails without Corvane: there is no scan, so nothing can be said
        // about what it found.
        if (!manager)
            return expectationFailed("expected " + std::string(wanted ? "" : "not ") + "detected \"" + name +
                                     "\", saw Corvane not running");
        const bool found = detectedItem(session_, name).has_value();
        std::string seen;
        // The display names are collected for the message, so that a failure shows what could have
        // been named instead.
        for (const MenuBarItem& item : manager->detectedItems.get())
            seen += (seen.empty() ? "" : ", ") + item.snapshot.name;
        if (found == wanted) return CommandResult::success();
        return expectationFailed("expected " + std::string(wanted ? "" : "not ") + "detected \"" + name +
                                 "\", saw: " + (seen.empty() ? "nothing detected" : seen));
    }
    // Whether the tray would hold an item, and for which reason.
    if ((what == "trapped" && w.size() == 4) || (what == "not" && w.size() == 4 && w[2] == "trapped")) {
        const bool wanted = what == "trapped";
        // Both forms have four words, but in `trapped "ITEM" REASON` the name is the third and in
        // `not trapped "ITEM"` the fourth.
        const std::string& name = wanted ? w[2] : w[3];
        const std::string expected = std::string("expected ") + (wanted ? "trapped \"" + name + "\" " + w[3]
                                                                        : "not trapped \"" + name + "\"");
        // A reason the policy does not know is refused as a mistake in the line; otherwise a
        // typing error would look like an item trapped for another reason.
        if (wanted && !NotchRescuePolicy::trapReason(w[3]))
            return CommandResult::failure("expect trapped: not a reason: " + w[3]);
        if (!session_.manager()) return expectationFailed(expected + ", saw Corvane not running");
        auto item = detectedItem(session_, name);
        // The item has to be in the scan even for `not trapped`, since a name that fits nothing
        // would otherwise pass that check.
        if (!item) return expectationFailed(expected + ", saw no such item detected");
        const auto trapped = trappedReasons(session_);
        // The tray's entries are searched by the item's identifier, because the name that was
        // typed may be any of its other names.
        const auto found = std::find_if(trapped.begin(), trapped.end(),
                                        [&](const auto& t) { return t.first.id == item->id(); });
        const std::string seen = found == trapped.end() ? "not trapped" : "trapped " + found->second;
        // The positive form wants the same reason and not just any: with `notch` asked for and
        // another reason seen, it fails. The negative form is content when the tray has no entry
        // for the item.
        if (wanted ? seen == "trapped " + w[3] : found == trapped.end()) return CommandResult::success();
        return expectationFailed(expected + ", saw it " + seen);
    }
    return usage("expect");
}

} // namespace corvane_cli
