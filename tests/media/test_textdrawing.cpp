/*
 * Draws short marked-up strings through render_into_wxdc and checks the words it reports: their
 * text, font, colour, position and outline flag, and in one test the pixels too. Most tests go
 * through draw(), which splits the reported words into outline copies and words proper; looks()
 * turns the latter into strings that are easy to compare. Expected sizes come from wx itself, by
 * measure() with a style_font(), so they follow the installed font instead of being fixed numbers.
 * Settings live in a store that draw() reads through the renderer, so a test writes them before it
 * draws.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/image.h>

#include "media/kvl_cachedtext.h"
#include "media/kvl_textdrawing.h"
#include "text_style_fixture.h"

namespace {

using kvl_test::set_text_setting;

// The result of one rendering, with the renderer's output values next to its word list. The list
// in "all" keeps the drawing order, on which the outline test relies.
struct drawing {
    wxBitmap bitmap;
    wxSize size;
    unsigned long pixels = 0;
    wxString text;
    std::vector<kvl_text_drawn_word> words; // without outline copies
    std::vector<kvl_text_drawn_word> all;
};

drawing draw(const wxString& text)
{
    drawing d;
    // The renderer gets the copy in d.text, because it can change the string: an empty text comes
    // back as one blank.
    d.text = text;
    wxMemoryDC dc;
    d.bitmap = render_into_wxdc(dc, d.text, d.pixels, d.size, &d.all);
    // The bitmap has to leave the DC before a test converts it to an image; wx does not allow
    // general use of a bitmap that is still selected.
    dc.SelectObject(wxNullBitmap);
    for (const auto& w : d.all)
        if (!w.outline)
            d.words.push_back(w);
    return d;
}

// How a word looks: its drawn text, then "b", "i" or "bi" for its font.
std::string look(const kvl_text_drawn_word& w)
{
    // The trailing blank of a drawn word stays in, so a bold "x" gives "x /b" and a plain one "x
    // ".
    std::string s = w.text.utf8_string();
    if (w.bold || w.italic)
        s += std::string("/") + (w.bold ? "b" : "") + (w.italic ? "i" : "");
    return s;
}

std::vector<std::string> looks(const drawing& d)
{
    std::vector<std::string> out;
    for (const auto& w : d.words)
        out.push_back(look(w));
    return out;
}

// Starts from the configured font, so face and size equal those used for drawing and only weight
// and slant can make a measured width differ.
wxFont style_font(bool bold, bool italic)
{
    wxFont f = kvl_cachedtext::get_current_font();
    if (bold)
        f.SetWeight(wxFONTWEIGHT_BOLD);
    if (italic)
        f.SetStyle(wxFONTSTYLE_ITALIC);
    return f;
}

wxSize measure(const wxString& s, const wxFont& font, bool multiline)
{
    // The small bitmap just gives the DC something to work on. Extents depend on the font, not on
    // the bitmap's size.
    wxBitmap b(8, 8);
    wxMemoryDC dc(b);
    dc.SetFont(font);
    wxCoord w = 0, h = 0;
    // The multi-line call breaks at "\n" and returns the widest line with the summed height; the
    // other one measures a single line.
    if (multiline)
        dc.GetMultiLineTextExtent(s, &w, &h);
    else
        dc.GetTextExtent(s, &w, &h);
    return wxSize(w, h);
}

using TextDrawing = kvl_test::text_style_fixture;

struct markup_row {
    const char* text;
    std::vector<std::string> words;
};

// Each row is drawn afresh, so no open span can leak from one row into the next. A blank or ";"
// ends a word, and the apostrophe runs at a word's two ends decide its font: two for italic, three
// for bold, five for both.
TEST_F(TextDrawing, QuoteMarkupPicksFontsAndSpansAcrossWordsAndLines)
{
    const markup_row rows[] = {
        // two apostrophes open an italic span that the next such word closes
        {"''a b'' c", {"a /i", "b /i", "c "}},
        // both ends of one word: italic for that word only, no span
        {"''a'' b", {"a /i", "b "}},
        {"'''x y''' z", {"x /b", "y /b", "z "}},
        {"'''''x y''''' z", {"x /bi", "y /bi", "z "}},
        {"'''x''' y", {"x /b", "y "}},
        {"'''''x''''' y", {"x /bi", "y "}},
        // a contraction loses its apostrophe and stays normal
        {"don't stop", {"dont ", "stop "}},
        // a span carries over to the next line
        {"''a;b c'';d", {"a /i", "b /i", "c /i", "d "}},
        // a closing word of another count closes the span too, after it is drawn in the span's font
        {"'''a ''b c", {"a /b", "b /b", "c "}},
        // counts that pick nothing: seven apostrophes
        {"'''''''x y", {"x ", "y "}},
        // blank runs separate as one, and every word gets one trailing blank
        {"a   b", {"a ", "b "}},
    };
    for (const markup_row& r : rows) {
        SCOPED_TRACE(r.text);
        const drawing d = draw(wxString::FromUTF8(r.text));
        EXPECT_EQ(looks(d), r.words);
        // Looks through d.all, so that an apostrophe left in an outline copy would be noticed as
        // well.
        for (const auto& w : d.all)
            EXPECT_FALSE(w.text.Contains("'"));
    }
}

struct colour_row {
    const char* text;
    std::vector<std::pair<std::string, unsigned long>> words; // drawn text, RGB
};

// A code is "#" with six hex digits. In "ab#00FF00cd e" the "ab" is lost, "cd " is green and "e "
// stays green, as the colour holds until another code, even past a ";". A code standing alone
// still counts as a word: what is left of it is a single blank, drawn in the new colour.
TEST_F(TextDrawing, ColourCodesChangeTheTextColourFromTheirWordOn)
{
    const colour_row rows[] = {
        {"#ff0000red more;next", {{"red ", 0xFF0000}, {"more ", 0xFF0000}, {"next ", 0xFF0000}}},
        // mid-word: what stands before the code is dropped
        {"ab#00FF00cd e", {{"cd ", 0x00FF00}, {"e ", 0x00FF00}}},
        // two in a row: the second is drawn as text
        {"#0000ff#00ff00x", {{"#00ff00x ", 0x0000FF}}},
        // look-alikes stay text in the text colour
        {"#ff00zz #12345 y", {{"#ff00zz ", 0xFFFFFF}, {"#12345 ", 0xFFFFFF}, {"y ", 0xFFFFFF}}},
        {"a #ff0000 b", {{"a ", 0xFFFFFF}, {" ", 0xFF0000}, {"b ", 0xFF0000}}},
    };
    for (const colour_row& r : rows) {
        SCOPED_TRACE(r.text);
        const drawing d = draw(wxString::FromUTF8(r.text));
        std::vector<std::pair<std::string, unsigned long>> got;
        // Packs the channels as 0xRRGGBB, so red 255 alone gives 0xFF0000 and compares directly
        // with the rows.
        for (const auto& w : d.words)
            got.emplace_back(w.text.utf8_string(),
                             (unsigned long)(w.colour.Red()) << 16 | w.colour.Green() << 8 | w.colour.Blue());
        EXPECT_EQ(got, r.words);
    }
}

TEST_F(TextDrawing, EmptyTextBecomesOneBlankAndStillGivesACanvas)
{
    const drawing d = draw("");
    EXPECT_EQ(d.text, " ");
    ASSERT_TRUE(d.bitmap.IsOk());
    EXPECT_GT(d.size.x, 0);
    EXPECT_GT(d.size.y, 0);
    // The count is in pixels of the canvas, not in bytes.
    EXPECT_EQ(d.pixels, (unsigned long)(d.size.x) * (unsigned long)(d.size.y));
    // The substituted blank is measured, which gives the canvas its size, but it is not reported
    // as a drawn word.
    EXPECT_TRUE(d.words.empty());
}

TEST_F(TextDrawing, CanvasHeightAndLinePitchFollowTheLineSpacing)
{
    const wxFont normal = style_font(false, false);
    // Two heights are in play: the line pitch uses the font's pixel height, the canvas height uses
    // the measured extent of all lines together.
    const int c = normal.GetPixelSize().GetHeight();
    const float factor = 1.1f;
    // No apostrophe at all: measured in bold italic.
    const wxSize three = measure("a\nb\nc", style_font(true, true), true);

    const drawing d = draw("a;b;c");
    EXPECT_EQ(d.size, wxSize(three.x, int(float(three.y) * factor)));
    ASSERT_EQ(d.words.size(), 3u);
    int y = 0;
    for (const auto& w : d.words) {
        EXPECT_EQ(w.y, y) << w.text;
        // The position is cut to an integer after each line, so the loss adds up. With c = 15 the
        // lines start at 0, int(16.5) = 16 and int(16 + 16.5) = 32, where a single multiplication
        // would give 33.
        y = int(float(y) + float(c) * factor);
    }

    // A trailing ";" is one more measured line but no drawn one.
    const drawing trailing = draw("a;b;");
    EXPECT_EQ(trailing.size.y, int(float(measure("a\nb\n", style_font(true, true), true).y) * factor));
    EXPECT_GT(trailing.size.y, draw("a;b").size.y);
    EXPECT_EQ(trailing.words.size(), 2u);

    // The setting is a percentage: 200 doubles both pitch and canvas height. It comes after the
    // checks above because it affects each later draw().
    set_text_setting("line_spacing", 200);
    const drawing wide = draw("a;b;c");
    EXPECT_EQ(wide.size.y, int(float(three.y) * 2.0f));
    EXPECT_EQ(wide.words[1].y, int(float(c) * 2.0f));
}

// The canvas is measured in one font for the whole text, whatever fonts its words are drawn in.
// "''ab cd" is drawn in italic yet measured upright, since it holds two apostrophes in total. The
// markup itself is gone before measuring, hence the plain strings in the expectations.
TEST_F(TextDrawing, MeasuringFontFollowsTheWholeTextsApostropheCount)
{
    // Two apostrophes: the configured font; four: bold; twelve: italic.
    const drawing two = draw("''ab cd");
    EXPECT_EQ(two.size.x, measure("ab cd", style_font(false, false), true).x);
    const drawing four = draw("''ab'' cd");
    EXPECT_EQ(four.size.x, measure("ab cd", style_font(true, false), true).x);
    const drawing twelve = draw("''ab'' ''cd'' ''ef''");
    EXPECT_EQ(twelve.size.x, measure("ab cd ef", style_font(false, true), true).x);
    const drawing none = draw("abc def");
    EXPECT_EQ(none.size.x, measure("abc def", style_font(true, true), true).x);
    EXPECT_GE(none.size.x, measure("abc def", style_font(false, false), false).x);
}

TEST_F(TextDrawing, LinesAlignByTheHorizontalAlignment)
{
    const wxString text = "wide wide wide;x";
    // The line's own width is taken in the font the word is drawn in, here normal, while the
    // canvas width comes from bold italic because the text has no apostrophe.
    const int line_w = measure("x", style_font(false, false), false).x;
    const struct {
        long alignment;
        int (*x)(int canvas, int line);
    } rows[] = {
        {0, [](int, int) { return 0; }},
        {1, [](int canvas, int line) { return canvas / 2 - line / 2; }},
        {2, [](int canvas, int line) { return canvas - line; }},
        {7, [](int, int) { return 0; }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.alignment);
        set_text_setting("text_Halignment", r.alignment);
        const drawing d = draw(text);
        ASSERT_EQ(d.words.size(), 4u);
        // Index 3 is the "x" of the second line, after the three words of the first.
        EXPECT_EQ(d.words[3].x, r.x(d.size.x, line_w));
    }
}

TEST_F(TextDrawing, OutlineOffsetsByWidthAndKind)
{
    using offsets = std::vector<std::pair<int, int>>;
    EXPECT_EQ(kvl_text_outline_offsets(1, false), (offsets{{0, 1}, {0, 0}}));
    const offsets two = kvl_text_outline_offsets(2, false);
    const std::set<std::pair<int, int>> two_expected{{0, 2}, {0, 1},  {0, -1}, {1, 0},   {-1, 0},
                                                     {1, 1}, {1, -1}, {-1, 1}, {-1, -1}, {0, 0}};
    using offset_set = std::set<std::pair<int, int>>;
    // Compared as a set because the order is not part of the check here; the size test after it
    // rules out duplicates, which a set would hide.
    EXPECT_EQ(offset_set(two.begin(), two.end()), two_expected);
    EXPECT_EQ(two.size(), 10u);
    EXPECT_TRUE(kvl_text_outline_offsets(0, false).empty());
    EXPECT_TRUE(kvl_text_outline_offsets(-3, true).empty());
    EXPECT_EQ(kvl_text_outline_offsets(1, true), (offsets{{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}));
    // The second kind gives four copies for each unit of width: 4 for width 1, 12 * 4 = 48 for
    // width 12.
    EXPECT_EQ(kvl_text_outline_offsets(12, true).size(), 48u);

    // Width 12: (10, 0) and (0, 1) are different copies and both are drawn.
    const offsets twelve = kvl_text_outline_offsets(12, false);
    const offset_set distinct(twelve.begin(), twelve.end());
    // A set drops equal pairs, so equal sizes prove that no offset occurs twice.
    EXPECT_EQ(distinct.size(), twelve.size());
    EXPECT_TRUE(distinct.count({10, 0}));
    EXPECT_TRUE(distinct.count({0, 1}));
    EXPECT_TRUE(distinct.count({0, 12}));
    EXPECT_TRUE(distinct.count({-11, 0}) || distinct.count({-12, 0}));
}

TEST_F(TextDrawing, OutlineCopiesAreDrawnInTheOutlineColourAroundEachWord)
{
    set_text_setting("create_outline", 1);
    set_text_setting("outline_width", 2);
    const drawing d = draw("#ff0000ab cd");
    const auto ring = kvl_text_outline_offsets(2, false);
    // Width 2 has 10 offsets, so two words give 2 * (10 + 1) = 22 entries. The copies of a word
    // come before the word itself, which therefore ends up on top.
    ASSERT_EQ(d.all.size(), 2 * (ring.size() + 1));
    for (size_t i = 0; i < ring.size(); ++i) {
        EXPECT_TRUE(d.all[i].outline);
        EXPECT_EQ(d.all[i].colour, wxColour(192, 192, 192));
        // Entry ring.size(), here 10, is the first word proper, so the difference is the copy's
        // offset and does not depend on where the word stands.
        EXPECT_EQ(d.all[i].x - d.all[ring.size()].x, ring[i].first);
        EXPECT_EQ(d.all[i].y - d.all[ring.size()].y, ring[i].second);
    }
    EXPECT_EQ(d.words[0].colour, wxColour(255, 0, 0));
    EXPECT_EQ(d.words[1].colour, wxColour(255, 0, 0));
}

TEST_F(TextDrawing, PixelsHoldExactlyTheBackgroundTextAndOutlineColours)
{
    kvl_cachedtext::set_current_text_bg_color(wxColour(10, 20, 30));
    set_text_setting("create_outline", 1);
    set_text_setting("outline_width", 3);
    const drawing d = draw("#ff0000WWW");
    ASSERT_TRUE(d.bitmap.IsOk());
    const wxImage image = d.bitmap.ConvertToImage();
    ASSERT_EQ(image.GetWidth(), d.size.x);
    ASSERT_EQ(image.GetHeight(), d.size.y);
    std::set<unsigned long> colours;
    const unsigned char* p = image.GetData();
    // wxImage data is three bytes per pixel, row after row, without alpha; each pixel is packed as
    // 0xRRGGBB, so the background 10, 20, 30 becomes 0x0A141E.
    for (int i = 0; i < d.size.x * d.size.y; ++i)
        colours.insert((unsigned long)(p[i * 3]) << 16 | p[i * 3 + 1] << 8 | p[i * 3 + 2]);
    EXPECT_TRUE(colours.count(0x0A141E));  // background
    EXPECT_TRUE(colours.count(0xFF0000));  // the code's colour
    EXPECT_TRUE(colours.count(0xC0C0C0));  // outline
    EXPECT_FALSE(colours.count(0xFFFFFF)); // the text colour was replaced by the code
    EXPECT_EQ(image.GetRed(0, 0), 10);
    EXPECT_EQ(image.GetGreen(0, 0), 20);
    EXPECT_EQ(image.GetBlue(0, 0), 30);
}

TEST_F(TextDrawing, StyleStoreWritesDefaultsAndKeepsTheLowByte)
{
    EXPECT_EQ(kvl_cachedtext::get_current_text_fg_color(), wxColour(255, 255, 255));
    EXPECT_EQ(kvl_cachedtext::get_current_text_outline_color(), wxColour(192, 192, 192));
    EXPECT_EQ(kvl_cachedtext::get_current_text_bg_color(), wxColour(0, 0, 0));
    // Shows that the getter above stored its default: with the key still absent this would return
    // -1.
    EXPECT_EQ(m_conf->getLong("/media/text/textOutline", "col_g", -1), 192);

    kvl_cachedtext::set_current_text_fg_color(wxColour(1, 2, 3));
    EXPECT_EQ(kvl_cachedtext::get_current_text_fg_color(), wxColour(1, 2, 3));
    m_conf->setLong("/media/text/textBG", "col_r", 300);
    // 300 & 0xFF is 44, so an oversized stored value wraps instead of being clamped to 255.
    EXPECT_EQ(kvl_cachedtext::get_current_text_bg_color().Red(), 300 & 0xFF);
    EXPECT_EQ(kvl_cachedtext::get_current_text_bg_color().Alpha(), 255);

    wxFont bold = kvl_cachedtext::get_current_font();
    EXPECT_EQ(bold.GetFaceName(), "DejaVu Sans");
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    bold.SetPointSize(20);
    kvl_cachedtext::set_current_font(bold);
    // Reads the font back from the store, so face, weight and size must all survive the round trip
    // through its stored form.
    const wxFont back = kvl_cachedtext::get_current_font();
    EXPECT_EQ(back.GetFaceName(), "DejaVu Sans");
    EXPECT_EQ(back.GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(back.GetPointSize(), 20);
}

} // namespace
