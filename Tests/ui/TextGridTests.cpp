// The text picture of declarative views, drawn from their laid-out frames: columns line up,
// scroll views clip with a count of what lies beyond, and chips and states are marked.

#include "Platform/ui/TextMeasure.hpp"
#include "Platform/ui/TextRenderer.hpp"
#include "Platform/ui/view/HostingView.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace v = ui::view;
using ui::Color;
using ui::TextRenderer;

std::vector<std::string> grid(const v::View& view) {
    auto hosting = v::HostingView::make([view] { return view; });
    hosting->setFrame(Rect(Point{0, 0}, hosting->fittingSize()));
    return TextRenderer::renderTree(*hosting);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    return text;
}

v::View chip(const std::string& text) {
    return v::Text(text).padding(3).background(v::Capsule(true), Color::secondary().withOpacity(0.1));
}

TEST(TextGrid, TrailingChipsAndIndentsStandWhereTheirFramesAre) {
    std::vector<v::View> rows;
    for (const char* name : {"Clock", "Control Center", "Wi-Fi"})
        rows.push_back(v::HStack({v::Text(name), v::Spacer(), chip("Fixed")}));
    rows.push_back(v::Text("indented").padding(v::Edge::leading, 46));
    const auto lines = grid(v::VStack(v::HorizontalAlignment::leading, 4, rows).frame({.width = 300}));
    const std::string text = joined(lines);
    std::vector<std::size_t> columns;
    for (const auto& line : lines)
        if (auto at = line.find("( Fixed )"); at != std::string::npos)
            columns.push_back(ui::displayColumns(line.substr(0, at)));
    ASSERT_EQ(columns.size(), 3u) << text;
    EXPECT_EQ(columns[0], columns[1]) << text;
    EXPECT_EQ(columns[1], columns[2]) << text;
    EXPECT_GE(columns[0], 40u) << "at the trailing edge of 300 points\n" << text;
    const auto& last = lines.back();
    EXPECT_EQ(last.find("indented"), std::size_t(8)) << "46 points in, at 6 points a column\n" << text;
}

TEST(TextGrid, ScrollViewsShowWhatFitsAndCountTheRest) {
    std::vector<v::View> items;
    for (int i = 1; i <= 20; ++i)
        items.push_back(v::Text("Item " + std::to_string(i)).frame({.height = 28}));
    const auto lines = grid(v::ScrollView(v::VStack(v::HorizontalAlignment::leading, 0, items))
                                .frame({.width = 200, .height = 140}));
    const std::string text = joined(lines);
    EXPECT_LE(lines.size(), 10u) << text; // 140 points at 14 a row
    EXPECT_NE(text.find("Item 1\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Item 20"), std::string::npos) << text;
    // 140 points show rows 1-4 in full and row 5 partly; the marker takes the last grid row, so the
    // rest (from item 5 on) is counted.
    EXPECT_NE(text.find("▾ 16 more"), std::string::npos) << text;
}

TEST(TextGrid, CentredLinesAndMarkedStates) {
    const auto centred =
        grid(v::VStack({v::Text("Corvane already in the list but not working? Select it, then press Remove.")
                            .multilineTextAlignment(v::TextAlignment::center)
                            .frame({.width = 150})}));
    // The shorter last line sits further in than the widest: centred in the frame, not flush left.
    ASSERT_GE(centred.size(), 2u);
    const auto& first = *std::max_element(centred.begin(), centred.end(), [](const auto& a, const auto& b) {
        return a.size() - a.find_first_not_of(' ') < b.size() - b.find_first_not_of(' ');
    });
    const auto& last = centred.back();
    ASSERT_LT(last.size() - last.find_first_not_of(' '), first.size() - first.find_first_not_of(' '))
        << joined(centred);
    EXPECT_GT(last.find_first_not_of(' '), first.find_first_not_of(' ')) << joined(centred);

    const v::View controls = v::VStack({v::Button("Apply & Hide", [] {}).disabled(true), chip("Pending"),
                                        v::Text("Overflow").foregroundStyle(Color::orange())});
    const std::string plain = joined(grid(controls));
    EXPECT_NE(plain.find("[ Apply & Hide ] (disabled)"), std::string::npos) << plain;
    EXPECT_NE(plain.find("( Pending )"), std::string::npos) << plain;
    EXPECT_EQ(plain.find('\x1b'), std::string::npos) << "no styles unless on a terminal";

    TextRenderer::setColors(true);
    const std::string styled = joined(grid(controls));
    TextRenderer::setColors(false);
    EXPECT_NE(styled.find("\x1b[2m[ Apply & Hide ] (disabled)\x1b[0m"), std::string::npos) << styled;
    EXPECT_NE(styled.find("\x1b[7m( Pending )\x1b[0m"), std::string::npos) << styled;
    EXPECT_NE(styled.find("\x1b[33mOverflow\x1b[0m"), std::string::npos) << styled;
    // Styles take no columns.
    EXPECT_EQ(ui::displayColumns("\x1b[2mab\x1b[0m"), 2u);
}

// A subtree that asks for the dark colour scheme prints light on dark on a terminal, whatever the
// system's appearance; the rest of the picture keeps its own colours.
TEST(TextGrid, ADarkColourSchemePrintsLightOnDark) {
    const v::View tree =
        v::VStack({v::Text("Outside"), v::VStack({v::Text("2 hidden apps using high battery")})
                                           .preferredColorScheme(ui::Appearance::darkAqua)});
    TextRenderer::setColors(true);
    const std::string styled = joined(grid(tree));
    TextRenderer::setColors(false);
    EXPECT_NE(styled.find("\x1b[40;97m2 hidden apps using high battery\x1b[0m"), std::string::npos) << styled;
    EXPECT_NE(styled.find("Outside"), std::string::npos);
    EXPECT_EQ(styled.find("\x1b[40;97mOutside"), std::string::npos) << styled;
}

// A text or a label on more than one line wraps at its frame's columns, so a small font's long
// line never runs past the card that holds it (a notice's message, a pin's failure).
TEST(TextGrid, WrappedTextsAndLabelsStayInsideTheirCard) {
    const std::string message = "Lanternfly's menu is too large to read, so Corvane can't reach this item.";
    const auto lines = grid(v::VStack({v::Text(message).font(ui::Font::system(11)).fixedSize(false, true)})
                                .padding(10)
                                .frame({.width = 300})
                                .background(Color::orange().withOpacity(0.08)));
    std::size_t right = 0, wrapped = 0;
    for (const auto& line : lines)
        if (line.find("╮") != std::string::npos) right = ui::displayColumns(line.substr(0, line.find("╮")));
    ASSERT_GT(right, 0u) << joined(lines);
    for (const auto& line : lines) {
        EXPECT_LE(ui::displayColumns(line), right + 1) << joined(lines);
        wrapped += line.find("reach this item.") != std::string::npos;
    }
    EXPECT_EQ(wrapped, 1u) << joined(lines);

    // A label's title wraps on its rows too, rather than printing as one long line.
    const auto label = grid(v::VStack({v::Label(message, "exclamationmark.triangle.fill")
                                           .font(ui::Font::system(10.5))
                                           .lineLimit(2)
                                           .frame({.width = 300})}));
    EXPECT_EQ(label.size(), 2u) << joined(label);
    for (const auto& line : label)
        EXPECT_LT(ui::displayColumns(line), message.size()) << joined(label);
}

} // namespace
