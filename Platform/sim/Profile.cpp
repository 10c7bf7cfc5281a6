/*
 * Builds the description of a simulated Mac, either from one of the built-in profiles or from JSON
 * text. A file is read whole under a size limit, parsed, and then walked by nested read functions,
 * each given a Reader that knows its place in the document. The first bad value throws a
 * ParseError with that place, and parseProfile turns it into a returned ProfileError, so a caller
 * gets a complete profile or a message. A JSON profile may name a built-in one as its base, which
 * is copied first and then overridden key by key.
 */
#include "Platform/sim/Profile.hpp"

#include "Platform/runtime/Date.hpp"
#include "Platform/sim/NumberRange.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

ScreenSpec laptopScreen() {
    ScreenSpec s;
    s.name = "Built-in Display";
    s.frame = Rect(0, 0, 1512, 982);
    s.notched = true;
    s.notchWidth = 200;
    return s;
}

ScreenSpec plainScreen() {
    ScreenSpec s;
    s.name = "Display";
    s.frame = Rect(0, 0, 1920, 1080);
    s.backingScale = 1;
    return s;
}

std::vector<MenuItemSpec> standardMenu(const std::string& app) {
    return {{.title = "Open " + app},
            {.title = "Settings…", .keyEquivalent = ","},
            {.separator = true},
            {.title = "Quit " + app, .keyEquivalent = "q"}};
}

StatusItemSpec item(std::string autosave, double width, std::optional<std::string> identifier,
                    std::optional<std::string> description, double position, std::vector<MenuItemSpec> menu) {
    StatusItemSpec s;
    s.autosaveName = std::move(autosave);
    s.width = width;
    s.identifier = std::move(identifier);
    s.description = std::move(description);
    s.preferredPosition = position;
    s.menu = std::move(menu);
    return s;
}

ApplicationSpec app(std::string bundle, std::string name, std::vector<StatusItemSpec> items) {
    ApplicationSpec a;
    a.bundleIdentifier = std::move(bundle);
    a.name = std::move(name);
    a.items = std::move(items);
    // Uses `a.name` because the parameter `name` has already been moved from. Each application
    // made here thus has one menu bar title, its own name, at index 0.
    a.mainMenu = {{.title = a.name, .submenu = {{.title = "About " + a.name}, {.title = "Quit " + a.name}}}};
    return a;
}

// Their preferred positions, 10 and 20, lie below those of the third-party items, which start at
// 100.
std::vector<StatusItemSpec> systemExtras() {
    StatusItemSpec wifi =
        item("WiFi", 28, "com.apple.menuextra.wifi", "Wi-Fi", 20,
             {{.title = "Wi-Fi", .checked = true}, {.separator = true}, {.title = "Wi-Fi Settings…"}});
    StatusItemSpec battery =
        item("Battery", 36, "com.apple.menuextra.battery", "Battery", 10,
             {{.title = "Power Source: Battery", .enabled = false}, {.title = "Battery Settings…"}});
    return {wifi, battery};
}

// About a dozen made-up applications with one to three items each; some items carry stable
// identifiers, some AppKit-generated "_NS:" ones, some none; they react in different ways.
std::vector<ApplicationSpec> thirdPartyApplications() {
    std::vector<ApplicationSpec> apps;
    apps.push_back(
        app("com.quillnote.mac", "Quillnote",
            {item("Item-0", 26, "com.quillnote.menu", "Quillnote", 100, standardMenu("Quillnote"))}));
    apps.push_back(app("io.parcelpost.tracker", "Parcelpost",
                       {item("Item-0", 24, std::nullopt, "Parcelpost", 110, standardMenu("Parcelpost"))}));
    {
        // Both items lack a description and carry generated identifiers, so they differ only in
        // autosave name, identifier and position.
        ApplicationSpec a =
            app("com.brightloom.app", "Brightloom",
                {item("Item-0", 24, "_NS:8", std::nullopt, 120, standardMenu("Brightloom")),
                 item("Item-1", 24, "_NS:24", std::nullopt, 125, standardMenu("Brightloom"))});
        apps.push_back(a);
    }
    {
        ApplicationSpec a =
            app("net.harborwatch.agent", "Harborwatch",
                {item("Item-0", 22, "net.harborwatch.cpu", "CPU", 130, standardMenu("Harborwatch")),
                 item("Item-1", 22, "net.harborwatch.memory", "Memory", 131, standardMenu("Harborwatch")),
                 item("Item-2", 40, "net.harborwatch.network", "Network", 132,
                      {{.title = "Interfaces",
                        .submenu = {{.title = "Ethernet"}, {.title = "Wi-Fi", .enabled = false}}},
                       {.title = "Quit Harborwatch"}})});
        apps.push_back(a);
    }
    apps.push_back(app("com.cinderbox.backup", "Cinderbox",
                       {item("Item-0", 26, "com.cinderbox.backup.status", "Cinderbox", 140,
                             {{.title = "Back Up Now", .keyEquivalent = "b"},
                              {.title = "Pause Backups"},
                              {.separator = true},
                              {.title = "Quit Cinderbox"}})}));
    {
        ApplicationSpec a =
            app("app.lumenkit.Lumen", "Lumenkit",
                {item("Item-0", 44, std::nullopt, std::nullopt, 150, standardMenu("Lumenkit"))});
        a.items[0].title = "72\u00b0";
        a.items[0].reaction = ClickReaction::opensOnClick;
        apps.push_back(a);
    }
    apps.push_back(
        app("com.mossgate.vpn", "Mossgate VPN",
            {item("Item-0", 24, "com.mossgate.vpn.status", "Mossgate VPN", 160,
                  {{.title = "Connect"}, {.title = "Disconnect", .enabled = false}, {.title = "Quit"}})}));
    {
        ApplicationSpec a =
            app("com.pebbleclip.clipboard", "Pebbleclip",
                {item("Item-0", 24, std::nullopt, std::nullopt, 170, standardMenu("Pebbleclip"))});
        a.items[0].reaction = ClickReaction::opensWindow;
        apps.push_back(a);
    }
    {
        ApplicationSpec a =
            app("com.wrenfield.timer", "Wrenfield",
                {item("Item-0", 52, "com.wrenfield.timer.clock", "Timer", 180, standardMenu("Wrenfield")),
                 item("Item-1", 22, "com.wrenfield.timer.tasks", "Tasks", 181, standardMenu("Wrenfield"))});
        a.items[0].title = "25:00";
        a.items[0].reaction = ClickReaction::opensLate;
        apps.push_back(a);
    }
    {
        // An empty menu together with the `never` reaction: there is nothing for this item to
        // open.
        ApplicationSpec a = app("org.foxglove.meter", "Foxglove",
                                {item("Item-0", 30, "org.foxglove.meter.item", "Foxglove", 190, {})});
        a.items[0].reaction = ClickReaction::never;
        apps.push_back(a);
    }
    // Both items carry the same identifier on purpose of the data: only the autosave name and the
    // position tell them apart.
    apps.push_back(app(
        "com.saltmarsh.cloud", "Saltmarsh",
        {item("Item-0", 24, "com.saltmarsh.cloud.status", std::nullopt, 200, standardMenu("Saltmarsh")),
         item("Item-1", 24, "com.saltmarsh.cloud.status", std::nullopt, 201, standardMenu("Saltmarsh"))}));
    {
        ApplicationSpec a = app(
            "com.ottertype.input", "Ottertype",
            {item("Item-0", 24, "com.ottertype.input.menu", "Ottertype", 210, standardMenu("Ottertype"))});
        a.items[0].reaction = ClickReaction::opensOnBoth;
        apps.push_back(a);
    }
    return apps;
}

// Two applications whose menus pins reach: a player with one status item, and a ledger, not yet
// running, that fills its "File" menu (with "Export…") only when it is opened; and one whose
// item opens a window.
std::vector<ApplicationSpec> pinApplications() {
    // Two entries share the title "Open", so a title alone does not single one out. "Next Track"
    // and "Refresh Now" have identifiers as well, while the disabled and checked entries cover the
    // other states.
    StatusItemSpec player =
        item("Lanternfly", 24, std::string("com.lanternfly.player.status"), std::string("Lanternfly"), 500,
             {{.title = "Playback",
               .submenu = {{.title = "Next Track", .identifier = std::string("next")},
                           {.title = "Previous Track"},
                           {.title = "Stop Playback"}}},
              {.title = "Refresh Now", .identifier = std::string("refresh")},
              {.separator = true},
              {.title = "Open"},
              {.title = "Open"},
              {.title = "Shuffle", .checked = true},
              {.title = "Export…", .enabled = false},
              {.separator = true},
              {.title = "Sign Out…"}});
    ApplicationSpec lanternfly = app("com.lanternfly.player", "Lanternfly", {player});
    // A notes application whose icon opens a window of its own instead of a menu.
    ApplicationSpec quillpost = app("com.quillpost.notes", "Quillpost",
                                    {item("Quillpost", 24, std::string("com.quillpost.notes.status"),
                                          std::string("Quillpost"), 510, {})});
    quillpost.items[0].reaction = ClickReaction::opensWindow;
    ApplicationSpec tallowbook = app("com.tallowbook.ledger", "Tallowbook", {});
    tallowbook.activationPolicy = ns::ActivationPolicy::regular;
    tallowbook.launched = false;
    // Appended after the application menu that app() made, so "File" is title 1 and "Export…" has
    // the path {1, 0}.
    tallowbook.mainMenu.push_back(
        {.title = "File", .lazy = true, .submenu = {{.title = "Export…"}, {.title = "Save"}}});
    return {lanternfly, tallowbook, quillpost};
}

} // namespace

// Kept by hand in step with the names that builtinProfile compares against; a new profile has to
// be added in both places.
std::vector<std::string> builtinProfileNames() {
    return {"default", "plain", "notch", "pins"};
}

// Fields that a branch does not set keep the defaults of Profile. The name must match exactly, and
// an unknown one gives nullopt, which readProfile reports as a bad "base".
std::optional<Profile> builtinProfile(const std::string& name) {
    Profile p;
    p.name = name;
    if (name == "default") {
        p.screens = {laptopScreen()};
        p.systemItems = systemExtras();
        p.applications = thirdPartyApplications();
        return p;
    }
    if (name == "plain") {
        p.screens = {plainScreen()};
        p.spotlightItem = false;
        return p;
    }
    if (name == "pins") {
        p.screens = {plainScreen()};
        p.spotlightItem = false;
        p.applications = pinApplications();
        return p;
    }
    if (name == "notch") {
        p.screens = {laptopScreen()};
        p.spotlightItem = false;
        return p;
    }
    return std::nullopt;
}

// ---- JSON ---------------------------------------------------------------------------------------

namespace {

using json = nlohmann::json;

// Thrown by Reader::fail and caught in parseProfile, so it does not leave this file. `where` is a
// path such as "applications[0].items[1].width", empty for the document itself.
struct ParseError {
    std::string where;
    std::string what;
};

// Holds only the path of a value, not the value, which is passed alongside. Going one level down
// means making a new Reader from at(), so the path and the JSON handed on must always name the
// same place.
class Reader {
  public:
    explicit Reader(std::string path) : path_(std::move(path)) {}

    // Throwing abandons the whole read, so code after a failed check may rely on the check having
    // passed.
    [[noreturn]] void fail(const std::string& what) const { throw ParseError{path_, what}; }

    // Returns its argument, so a caller can check a value and bind it to a name in one expression.
    const json& object(const json& j) const {
        if (!j.is_object()) fail("expected an object");
        return j;
    }

    // Refusing unknown keys makes a misspelt one an error instead of a silently used default. Any
    // new key has to be listed in the caller's set as well as read there.
    void onlyKeys(const json& j, std::initializer_list<const char*> keys) const {
        for (auto it = j.begin(); it != j.end(); ++it) {
            bool known = false;
            for (const char* k : keys)
                known |= it.key() == k;
            // The path names the offending key rather than the object that holds it.
            if (!known) Reader(at(it.key())).fail("unknown key");
        }
    }

    // The document itself has an empty path, so its keys get no leading dot: "screens", then
    // "screens[0]", then "screens[0].frame".
    std::string at(const std::string& key) const { return path_.empty() ? key : path_ + "." + key; }
    std::string at(std::size_t index) const { return path_ + "[" + std::to_string(index) + "]"; }

    // An absent key gives nullopt and leaves the default to the caller. A key that is present must
    // have the right type, so an explicit null is refused rather than treated as absent.
    template <class T> std::optional<T> get(const json& j, const char* key) const {
        auto it = j.find(key);
        if (it == j.end()) return std::nullopt;
        Reader r(at(key));
        if constexpr (std::is_same_v<T, std::string>) {
            if (!it->is_string()) r.fail("expected a string");
        } else if constexpr (std::is_same_v<T, bool>) {
            // bool is an integral type too, so this branch has to come before the integer one.
            if (!it->is_boolean()) r.fail("expected true or false");
        } else if constexpr (std::is_integral_v<T>) {
            // A number beyond the type would otherwise wrap silently (4294967322 read as 26).
            if (!it->is_number_integer()) r.fail("expected an integer");
            // The parser keeps non-negative integers as unsigned. Reading 18446744073709551615 as
            // signed would turn it into -1 before the range test, so each kind is tested in its
            // own type.
            const bool fits = it->is_number_unsigned() ? std::in_range<T>(it->template get<std::uint64_t>())
                                                       : std::in_range<T>(it->template get<std::int64_t>());
            if (!fits)
                r.fail("expected an integer from " + std::to_string(std::numeric_limits<T>::min()) + " to " +
                       std::to_string(std::numeric_limits<T>::max()));
        } else {
            // Integers pass here too, so a width may be written as 24 or 24.0.
            if (!it->is_number()) r.fail("expected a number");
        }
        return it->get<T>();
    }

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// A screen's frame, its place and size within the ranges `screen set` and `screen add` take: a
// screen of 100000 pt would not fit a picture in memory, and one of 1 pt lays no bar out.
Rect readScreenFrame(const Reader& r, const json& j) {
    if (!j.is_array() || j.size() != 4) r.fail("expected [x, y, width, height]");
    for (const json& v : j)
        if (!v.is_number()) r.fail("expected [x, y, width, height] of numbers");
    // In the order of the array: x, y, width, height. The local name hides the namespace `ranges`,
    // but a name before `::` is looked up among namespaces and types only, so the initialiser
    // still finds it.
    const NumberRange* const ranges[] = {&ranges::coordinate, &ranges::coordinate, &ranges::screenWidth,
                                         &ranges::screenHeight};
    // [0, 0, 100000, 900] stops at index 2 with "not a screen width (320 to 8192): 100000".
    for (std::size_t i = 0; i < 4; ++i)
        if (!ranges[i]->holds(j[i].get<double>())) r.fail(ranges[i]->refusal(j[i].dump()));
    return Rect(j[0].get<double>(), j[1].get<double>(), j[2].get<double>(), j[3].get<double>());
}

} // namespace

// Adds up sizes and ignores where the displays stand, so the limit covers any arrangement of them
// edge to edge. With the widest screen allowed, 122 displays make 999424 pt and pass, while 123
// make 1007616 pt and are refused.
std::optional<std::string> screensSpanRefusal(const std::vector<Rect>& frames) {
    double widths = 0, heights = 0;
    for (const Rect& frame : frames) {
        // Standardized first, so that a frame with a negative width or height adds its extent
        // instead of taking it off the sum.
        widths += frame.standardized().width();
        heights += frame.standardized().height();
    }
    const double reach = ranges::coordinate.highest;
    // Widths are tested first, so when both sums are too large only the widths are reported. A sum
    // equal to the limit passes.
    for (const auto& [sum, what] : {std::pair{widths, "widths"}, std::pair{heights, "heights"}})
        if (sum > reach)
            return "the displays' " + std::string(what) + " add up to " + std::to_string(std::llround(sum)) +
                   " pt, past the " + std::to_string(std::llround(reach)) +
                   " pt that displays set edge to edge may span";
    return std::nullopt;
}

namespace {

// Submenus deeper than this are refused: no real menu comes near it, and the reader, the simulated
// Mac and the toolkit all walk submenus recursively, so a hostile file nested thousands deep would
// run the stack out.
constexpr int maxMenuDepth = 64;

// Declared ahead because readMenuItem and readMenu call each other. The default depth may be given
// only once, so the definition below leaves it out.
std::vector<MenuItemSpec> readMenu(const Reader& r, const json& j, int depth = 0);

// An entry is either a string, "-" for a separator and anything else for a title, or an object
// with the keys below. The short form leaves every other field at the default of MenuItemSpec.
MenuItemSpec readMenuItem(const Reader& r, const json& j, int depth) {
    MenuItemSpec m;
    if (j.is_string()) {
        if (j.get<std::string>() == "-")
            m.separator = true;
        else
            m.title = j.get<std::string>();
        return m;
    }
    r.object(j);
    r.onlyKeys(j, {"title", "enabled", "separator", "checked", "keyEquivalent", "keyModifiers", "role",
                   "identifier", "subrole", "help", "description", "lazy", "submenu"});
    m.title = r.get<std::string>(j, "title").value_or("");
    m.enabled = r.get<bool>(j, "enabled").value_or(true);
    m.separator = r.get<bool>(j, "separator").value_or(false);
    m.checked = r.get<bool>(j, "checked").value_or(false);
    m.keyEquivalent = r.get<std::string>(j, "keyEquivalent").value_or("");
    m.keyModifiers = r.get<std::int64_t>(j, "keyModifiers").value_or(0);
    // An entry without a role counts as an ordinary menu item.
    m.role = r.get<std::string>(j, "role").value_or("AXMenuItem");
    m.identifier = r.get<std::string>(j, "identifier");
    m.subrole = r.get<std::string>(j, "subrole");
    m.help = r.get<std::string>(j, "help");
    m.description = r.get<std::string>(j, "description");
    m.lazy = r.get<bool>(j, "lazy").value_or(false);
    // The depth grows only here, once per submenu, and readMenu checks it before descending
    // further.
    if (j.contains("submenu")) m.submenu = readMenu(Reader(r.at("submenu")), j["submenu"], depth + 1);
    return m;
}

std::vector<MenuItemSpec> readMenu(const Reader& r, const json& j, int depth) {
    // A top menu has depth 0, so depths 0 to 63 are read and a submenu at depth 64 is refused.
    // Testing before the loop is what bounds the recursion.
    if (depth >= maxMenuDepth)
        r.fail("submenus nest deeper than " + std::to_string(maxMenuDepth) + " levels");
    if (!j.is_array()) r.fail("expected an array of menu entries");
    std::vector<MenuItemSpec> out;
    for (std::size_t i = 0; i < j.size(); ++i)
        out.push_back(readMenuItem(Reader(r.at(i)), j[i], depth));
    return out;
}

// Names must match exactly, including case. The message below repeats them by hand, so a new
// reaction belongs in both the map and the text.
ClickReaction readReaction(const Reader& r, const std::string& s) {
    static const std::map<std::string, ClickReaction> names = {{"opensOnPress", ClickReaction::opensOnPress},
                                                               {"opensOnClick", ClickReaction::opensOnClick},
                                                               {"opensOnBoth", ClickReaction::opensOnBoth},
                                                               {"opensLate", ClickReaction::opensLate},
                                                               {"never", ClickReaction::never},
                                                               {"opensWindow", ClickReaction::opensWindow}};
    auto it = names.find(s);
    if (it == names.end())
        r.fail("unknown reaction \"" + s +
               "\" (opensOnPress, opensOnClick, opensOnBoth, opensLate, never, opensWindow)");
    return it->second;
}

// Every key is optional, so an empty object is a valid item. Optional fields such as the
// identifier and title stay unset when absent, which remains distinct from an empty string.
StatusItemSpec readItem(const Reader& r, const json& j) {
    r.object(j);
    r.onlyKeys(j, {"autosaveName", "width", "identifier", "title", "description", "help", "preferredPosition",
                   "fixedRank", "menuExtraBundleIdentifier", "menu", "reaction", "lateDelay", "visible",
                   "parked", "attributedTexts", "notch", "stacked", "offbar", "noslot"});
    StatusItemSpec s;
    s.autosaveName = r.get<std::string>(j, "autosaveName").value_or("");
    // The default passes through the same range check as a given width, and a width of 0 is
    // allowed.
    s.width = r.get<double>(j, "width").value_or(24);
    // Written so that NaN fails too.
    if (!(s.width >= 0 && s.width <= 10000)) Reader(r.at("width")).fail("must be between 0 and 10000");
    s.identifier = r.get<std::string>(j, "identifier");
    s.title = r.get<std::string>(j, "title");
    s.description = r.get<std::string>(j, "description");
    s.help = r.get<std::string>(j, "help");
    s.preferredPosition = r.get<double>(j, "preferredPosition");
    s.fixedRank = r.get<int>(j, "fixedRank");
    s.menuExtraBundleIdentifier = r.get<std::string>(j, "menuExtraBundleIdentifier");
    // A missing "menu" and an empty array both leave the item with no entries.
    if (j.contains("menu")) s.menu = readMenu(Reader(r.at("menu")), j["menu"]);
    // Without the key, the reaction keeps the default of StatusItemSpec; the same goes for the
    // late delay below.
    if (auto reaction = r.get<std::string>(j, "reaction"))
        s.reaction = readReaction(Reader(r.at("reaction")), *reaction);
    if (auto delay = r.get<double>(j, "lateDelay")) {
        // A day at most: the delay becomes a timer's deadline, which must not run past the clock.
        if (!(*delay >= 0 && *delay <= 86400))
            Reader(r.at("lateDelay")).fail("must be between 0 and 86400 seconds");
        s.lateDelay = rt::seconds(*delay);
    }
    s.visible = r.get<bool>(j, "visible").value_or(true);
    s.parked = r.get<bool>(j, "parked").value_or(false);
    s.attributedTexts = r.get<bool>(j, "attributedTexts").value_or(false);
    // The key and the field differ in name here; "offbar" and "noslot" below differ from theirs
    // only in case.
    s.staysInNotch = r.get<bool>(j, "notch").value_or(false);
    s.stacked = r.get<bool>(j, "stacked").value_or(false);
    s.offBar = r.get<bool>(j, "offbar").value_or(false);
    s.noSlot = r.get<bool>(j, "noslot").value_or(false);
    return s;
}

std::vector<StatusItemSpec> readItems(const Reader& r, const json& j) {
    if (!j.is_array()) r.fail("expected an array of status items");
    std::vector<StatusItemSpec> out;
    for (std::size_t i = 0; i < j.size(); ++i)
        out.push_back(readItem(Reader(r.at(i)), j[i]));
    return out;
}

// Only the bundle identifier is required, and an empty one counts as missing. The other fields
// have fallbacks: the name, for instance, becomes the bundle identifier.
ApplicationSpec readApplication(const Reader& r, const json& j) {
    r.object(j);
    r.onlyKeys(j, {"bundleIdentifier", "name", "icon", "templateIcon", "activationPolicy", "bundlePath",
                   "installDate", "items", "mainMenu", "launched", "load"});
    ApplicationSpec a;
    auto bundle = r.get<std::string>(j, "bundleIdentifier");
    if (!bundle || bundle->empty()) Reader(r.at("bundleIdentifier")).fail("required");
    a.bundleIdentifier = *bundle;
    a.name = r.get<std::string>(j, "name").value_or(*bundle);
    a.icon = r.get<std::string>(j, "icon").value_or("");
    a.templateIcon = r.get<bool>(j, "templateIcon").value_or(false);
    // Without the key the policy keeps the default of ApplicationSpec; an unknown word is an error
    // and does not fall back to it.
    if (auto policy = r.get<std::string>(j, "activationPolicy")) {
        if (*policy == "regular")
            a.activationPolicy = ns::ActivationPolicy::regular;
        else if (*policy == "accessory")
            a.activationPolicy = ns::ActivationPolicy::accessory;
        else if (*policy == "prohibited")
            a.activationPolicy = ns::ActivationPolicy::prohibited;
        else
            Reader(r.at("activationPolicy")).fail("expected \"regular\", \"accessory\" or \"prohibited\"");
    }
    a.bundlePath = r.get<std::string>(j, "bundlePath").value_or("");
    a.installDate = r.get<double>(j, "installDate");
    // The dates the clock can reach.
    if (a.installDate && !(*a.installDate >= rt::secondsSinceReferenceDate(rt::earliestDate()) &&
                           *a.installDate <= rt::secondsSinceReferenceDate(rt::latestDate())))
        Reader(r.at("installDate"))
            .fail("must be seconds since 2001 from " + rt::formatISO8601(rt::earliestDate()) + " to " +
                  rt::formatISO8601(rt::latestDate()));
    if (j.contains("items")) a.items = readItems(Reader(r.at("items")), j["items"]);
    if (j.contains("mainMenu")) a.mainMenu = readMenu(Reader(r.at("mainMenu")), j["mainMenu"]);
    a.launched = r.get<bool>(j, "launched").value_or(true);
    if (j.contains("load")) {
        Reader lr(r.at("load"));
        const json& l = lr.object(j["load"]);
        lr.onlyKeys(l, {"cpu", "wakeups", "watts"});
        // The values are positional, so their order has to follow the fields of ProcessLoad. A
        // rate left out counts as 0.
        ProcessLoad load{lr.get<double>(l, "cpu").value_or(0), lr.get<double>(l, "wakeups").value_or(0),
                         lr.get<double>(l, "watts").value_or(0)};
        // One test covers all three rates, so the error names "load" as a whole and its text lists
        // all the limits.
        if (!(load.cpuPercent >= 0 && load.wakeupsPerSecond >= 0 && load.watts >= 0 &&
              load.cpuPercent <= 1e6 && load.wakeupsPerSecond <= 1e9 && load.watts <= 1e6))
            lr.fail("rates must be from 0 to 1e6 % CPU, 1e9 wake-ups/s and 1e6 W");
        a.load = load;
    }
    return a;
}

// Starts from the defaults or from the base and replaces what the document mentions. Lists are
// replaced whole, not merged: giving "applications" drops all those of the base.
Profile readProfile(const json& j) {
    Reader r("");
    r.object(j);
    r.onlyKeys(j, {"name", "base", "osMajorVersion", "trusted", "seed", "screens", "applications",
                   "systemItems", "spotlightItem", "power"});
    Profile p;
    // Has to come before the other keys, because the assignment below overwrites all of `p`.
    if (auto base = r.get<std::string>(j, "base")) {
        auto builtin = builtinProfile(*base);
        if (!builtin) Reader("base").fail("no built-in profile named \"" + *base + "\"");
        p = *builtin;
    }
    // Falls back to the name `p` already has, so a profile with a base and no name of its own
    // keeps the base's name.
    p.name = r.get<std::string>(j, "name").value_or(p.name);
    // Read as 64 bits and checked against 11 to 99 before the cast, so the narrowing cannot lose
    // anything and a huge number gets this message.
    if (auto os = r.get<std::int64_t>(j, "osMajorVersion")) {
        if (*os < 11 || *os > 99)
            Reader("osMajorVersion").fail("expected a macOS major version such as 26 or 27");
        p.osMajorVersion = static_cast<int>(*os);
    }
    // Using the current value as the fallback keeps what the base set; a literal default here
    // would undo it.
    p.trusted = r.get<bool>(j, "trusted").value_or(p.trusted);
    // The seed is unsigned, so get() refuses a negative number instead of wrapping it.
    p.seed = r.get<std::uint64_t>(j, "seed").value_or(p.seed);
    p.spotlightItem = r.get<bool>(j, "spotlightItem").value_or(p.spotlightItem);
    if (auto source = r.get<std::string>(j, "power")) {
        if (*source == "battery")
            p.power = power::ProvidingSource::battery;
        else if (*source == "ac")
            p.power = power::ProvidingSource::ac;
        else if (*source == "none")
            p.power = power::ProvidingSource::none;
        else
            Reader("power").fail("expected \"battery\", \"ac\" or \"none\"");
    }
    if (j.contains("screens")) {
        Reader sr("screens");
        const json& screens = j["screens"];
        if (!screens.is_array()) sr.fail("expected an array of screens");
        // Drops the base's screens. An empty array therefore leaves none and is refused by the
        // check at the end.
        p.screens.clear();
        for (std::size_t i = 0; i < screens.size(); ++i) {
            Reader one(sr.at(i));
            const json& s = one.object(screens[i]);
            one.onlyKeys(s, {"name", "frame", "notched", "notchWidth", "backingScale"});
            ScreenSpec spec;
            // Numbered from 1, so the first screen without a name is "Display 1".
            spec.name = one.get<std::string>(s, "name").value_or("Display " + std::to_string(i + 1));
            if (!s.contains("frame")) Reader(one.at("frame")).fail("required");
            // Read before the notch, whose width is checked against the frame's.
            spec.frame = readScreenFrame(Reader(one.at("frame")), s["frame"]);
            spec.notched = one.get<bool>(s, "notched").value_or(false);
            spec.notchWidth = one.get<double>(s, "notchWidth").value_or(200);
            // Only a notch that is there has to fit: a narrow plain screen keeps the unused default.
            if (spec.notched && !(spec.notchWidth > 0 && spec.notchWidth < spec.frame.width()))
                Reader(one.at("notchWidth")).fail("must be positive and narrower than the screen");
            // Screens read from JSON default to a scale of 2, unlike the built-in plain screen,
            // which has 1.
            spec.backingScale = one.get<double>(s, "backingScale").value_or(2);
            p.screens.push_back(spec);
        }
        // Each frame has passed its own ranges by now; this checks their sum, which needs the
        // complete list. Failing through `sr` puts the error on "screens" and not on one of them.
        std::vector<Rect> frames;
        for (const ScreenSpec& spec : p.screens)
            frames.push_back(spec.frame);
        if (auto refusal = screensSpanRefusal(frames)) sr.fail(*refusal);
    }
    // An empty array is a way to remove the system items that a base brings along.
    if (j.contains("systemItems")) p.systemItems = readItems(Reader("systemItems"), j["systemItems"]);
    if (j.contains("applications")) {
        Reader ar("applications");
        const json& apps = j["applications"];
        if (!apps.is_array()) ar.fail("expected an array of applications");
        p.applications.clear();
        for (std::size_t i = 0; i < apps.size(); ++i)
            p.applications.push_back(readApplication(Reader(ar.at(i)), apps[i]));
    }
    // Tested last, so it catches both a document without screens or base and one whose "screens"
    // is empty.
    if (p.screens.empty()) Reader("screens").fail("a Mac needs at least one screen (or a \"base\" profile)");
    return p;
}

} // namespace

// Works in two stages, syntax and then content, and turns the exceptions of both into a
// ProfileError that starts with `sourceName`. The name serves only for messages; nothing is opened
// here.
std::variant<Profile, ProfileError> parseProfile(const std::string& text, const std::string& sourceName) {
    json j;
    // parse_error derives from json::exception, so its handler has to stand first for the byte
    // position to be reported.
    try {
        j = json::parse(text);
    } catch (const json::parse_error& e) {
        return ProfileError{sourceName + ": not valid JSON at byte " + std::to_string(e.byte) + ": " +
                            e.what()};
    } catch (const json::exception& e) {
        // A number beyond a double (1e400) is refused by the parser with another exception.
        return ProfileError{sourceName + ": not valid JSON: " + e.what()};
    }
    try {
        return readProfile(j);
    } catch (const ParseError& e) {
        // A path is empty only when the document itself is at fault, for instance when it is an
        // array. Otherwise the message reads like "my.json: screens[0].frame: required".
        return ProfileError{sourceName + ": " + (e.where.empty() ? std::string("top level") : e.where) +
                            ": " + e.what};
    } catch (const json::exception& e) {
        // What the JSON library throws during reading becomes an ordinary error as well.
        return ProfileError{sourceName + ": " + e.what()};
    }
}

// Returns the complete contents or an error that starts with the file's path. The limit is
// inclusive: a file of exactly `maxBytes` is accepted.
std::variant<std::string, ProfileError> readTextFile(const std::filesystem::path& file,
                                                     std::size_t maxBytes) {
    const std::string name = file.string();
    // Opened without blocking, so that a FIFO is refused instead of waiting for a writer.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Copied at once, because building the message allocates and may change errno.
        const int error = errno;
        return ProfileError{name + ": " +
                            (error == ENOENT ? std::string("no such file") : std::strerror(error))};
    }
    // Closes the descriptor on every way out below, including an exception while the text grows.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Asks about the open descriptor and not the path, so the checks below apply to the very file
    // that is read even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) return ProfileError{name + ": " + std::strerror(errno)};
    if (S_ISDIR(info.st_mode)) return ProfileError{name + ": is a directory, not a file"};
    // Refuses FIFOs, sockets and devices, whose reported size says nothing about how much they
    // would deliver.
    if (!S_ISREG(info.st_mode)) return ProfileError{name + ": not a regular file"};
    constexpr std::size_t mebibyte = 1024 * 1024;
    // Built once for the two places that refuse by size. A limit of 2097152 reads "2 MB", and one
    // of 1500000, no whole number of mebibytes, reads "1500000 bytes".
    const std::string tooLarge = name + ": larger than " +
                                 (maxBytes % mebibyte == 0 ? std::to_string(maxBytes / mebibyte) + " MB"
                                                           : std::to_string(maxBytes) + " bytes");
    // Refuses by the reported size first, so a file that is plainly too large is not read at all.
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) return ProfileError{tooLarge};
    // The size can change while reading: the limit holds for the bytes actually read.
    std::string text;
    char buffer[64 * 1024];
    // A read may return fewer bytes than asked for, so the loop goes on until one returns 0, the
    // end of the file.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the call before any data arrived; trying again loses nothing.
            if (errno == EINTR) continue;
            return ProfileError{name + ": " + std::strerror(errno)};
        }
        if (n == 0) break;
        // Tested before appending, so `text` never grows past the limit.
        if (text.size() + static_cast<std::size_t>(n) > maxBytes) return ProfileError{tooLarge};
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// Chains the two steps: an error from reading is returned as it is, and the text goes to
// parseProfile with the path as its source name, so both kinds of message begin alike.
std::variant<Profile, ProfileError> loadProfile(const std::filesystem::path& file) {
    auto text = readTextFile(file, maxProfileBytes);
    if (auto* error = std::get_if<ProfileError>(&text)) return *error;
    return parseProfile(std::get<std::string>(text), file.string());
}

} // namespace sim
