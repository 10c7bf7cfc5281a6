/*
 * Covers the version text, the switch for automatic updates and the settings row that presents
 * both. AppUpdates stands in front of a driver: its one published flag moves two driver settings
 * together, and a check asked for by the user is passed on. The tests of the switch use a driver
 * that records its calls, and one test uses the framework's driver on a simulated Mac to see the
 * settings last into a second launch.
 */
#include "Platform/sim/Mac.hpp"
#include "Platform/ui/view/Resolved.hpp"
#include "Sources/app/AppUpdates.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct FakeDriver : UpdateDriving {
    bool checks = true;
    bool downloads = false;
    int userChecks = 0;
    // The setter calls in order, with the bool written as 1 or 0. They show a repeated write,
    // which the two flags alone would hide.
    std::vector<std::string> calls;

    bool automaticallyChecksForUpdates() const override { return checks; }
    void setAutomaticallyChecksForUpdates(bool v) override {
        checks = v;
        calls.push_back("checks=" + std::to_string(v));
    }
    bool automaticallyDownloadsUpdates() const override { return downloads; }
    void setAutomaticallyDownloadsUpdates(bool v) override {
        downloads = v;
        calls.push_back("downloads=" + std::to_string(v));
    }
    void checkForUpdates() override { ++userChecks; }
};

TEST(AppVersion, DisplayTextFromTheInfoDictionary) {
    using Dict = rt::PlistValue::Dictionary;
    struct Case {
        std::optional<Dict> info;
        std::string expected;
    };
    // A value counts only if it is a string: the number 57 is dropped like a missing build, and a
    // numeric version leaves the bare name. The build is shown only next to a version. Empty
    // strings do count as present, which gives the two spaces and the empty brackets.
    const std::vector<Case> cases = {
        {Dict{{"CFBundleShortVersionString", "2.0"}, {"CFBundleVersion", "57"}}, "Corvane 2.0 (57)"},
        {Dict{{"CFBundleShortVersionString", "2.0"}}, "Corvane 2.0"},
        {Dict{{"CFBundleShortVersionString", "2.0"}, {"CFBundleVersion", 57}}, "Corvane 2.0"},
        {Dict{{"CFBundleVersion", "57"}}, "Corvane"},
        {Dict{{"CFBundleShortVersionString", 2.0}, {"CFBundleVersion", "57"}}, "Corvane"},
        {Dict{}, "Corvane"},
        {std::nullopt, "Corvane"},
        {Dict{{"CFBundleShortVersionString", ""}, {"CFBundleVersion", ""}}, "Corvane  ()"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppVersion::display(c.info), c.expected);
}

TEST(AppUpdates, StartsAutomaticOnlyWhenBothSettingsAreOn) {
    auto driver = std::make_shared<FakeDriver>();
    driver->checks = true;
    driver->downloads = false;
    // Each check builds a new AppUpdates, because it is the starting value that is tested.
    EXPECT_FALSE(AppUpdates(driver).isAutomatic.get());
    driver->downloads = true;
    EXPECT_TRUE(AppUpdates(driver).isAutomatic.get());
    driver->checks = false;
    EXPECT_FALSE(AppUpdates(driver).isAutomatic.get());
    EXPECT_FALSE(AppUpdates().isAutomatic.get());
}

TEST(AppUpdates, SettingMovesBothUpdaterSettingsAndAlwaysPublishes) {
    auto driver = std::make_shared<FakeDriver>();
    AppUpdates updates(driver);
    std::vector<bool> seen;
    auto subscription = updates.isAutomatic.onChange([&](bool v) { seen.push_back(v); });

    updates.setAutomatic(true);
    EXPECT_TRUE(driver->checks && driver->downloads);
    // Changes nothing, yet it is passed on and published again: three calls make six driver
    // writes, checks before downloads each time, and three notifications.
    updates.setAutomatic(true);
    updates.setAutomatic(false);
    EXPECT_FALSE(driver->checks || driver->downloads);
    EXPECT_EQ(driver->calls, (std::vector<std::string>{"checks=1", "downloads=1", "checks=1", "downloads=1",
                                                       "checks=0", "downloads=0"}));
    EXPECT_EQ(seen, (std::vector<bool>{true, true, false}));
}

TEST(AppUpdates, ChecksGoToTheDriverAndNowhereWithoutOne) {
    auto driver = std::make_shared<FakeDriver>();
    AppUpdates updates(driver);
    updates.checkForUpdates();
    updates.checkForUpdates();
    EXPECT_EQ(driver->userChecks, 2);

    // Without a driver a check goes nowhere, but the switch still keeps the value it is given.
    AppUpdates without;
    without.checkForUpdates();
    without.setAutomatic(true);
    EXPECT_TRUE(without.isAutomatic.get());
}

TEST(AppUpdates, FrameworkDriverKeepsItsSettingsAcrossLaunches) {
    sim::Mac mac("plain");
    sim::Mac::Scope scope(mac);
    {
        auto driver = std::make_shared<FrameworkUpdateDriver>();
        EXPECT_TRUE(driver->controller().isStarted());
        AppUpdates updates(driver);
        EXPECT_FALSE(updates.isAutomatic.get()); // checks on its own, asks before downloading
        updates.setAutomatic(true);
        updates.checkForUpdates();
        EXPECT_EQ(driver->controller().userInitiatedChecks(), 1);
    }
    // The first driver and its front went with the block above while the Mac stayed, so the
    // setting can only come from what was stored there.
    AppUpdates relaunched(std::make_shared<FrameworkUpdateDriver>());
    EXPECT_TRUE(relaunched.isAutomatic.get());
}

TEST(AppUpdates, SettingsRowDrivesTheFront) {
    auto driver = std::make_shared<FakeDriver>();
    AppUpdates updates(driver);
    auto root = ui::view::resolve(UpdateSettingsView(updates));
    // Both pointers lead into the resolved tree and are good only while `root` lives.
    const ui::view::ResolvedNode* toggle = nullptr;
    const ui::view::ResolvedNode* check = nullptr;
    std::vector<std::string> texts;
    root->forEach([&](const ui::view::ResolvedNode& n) {
        if (n.role() == ui::view::Role::toggle) toggle = &n;
        if (n.role() == ui::view::Role::button && ui::view::visibleText(n) == "Check for Updates\u2026")
            check = &n;
        if (n.role() == ui::view::Role::text) texts.push_back(n.n().text);
    });
    ASSERT_NE(toggle, nullptr);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(ui::view::visibleText(*toggle), "Automatically update Corvane");
    EXPECT_FALSE(toggle->n().isOn.get());
    // Sets the toggle's own binding, as a click would, so the whole way from the row through
    // AppUpdates to the driver is covered.
    toggle->n().isOn.set(true);
    EXPECT_TRUE(updates.isAutomatic.get());
    EXPECT_TRUE(driver->checks && driver->downloads);
    check->n().action();
    EXPECT_EQ(driver->userChecks, 1);
    // Compared with the text made from the running bundle's own information, so the test holds
    // whatever version that bundle carries.
    EXPECT_NE(std::find(texts.begin(), texts.end(), AppVersion::display(AppVersion::mainBundleInfo())),
              texts.end());
}

} // namespace
