// DMX fixtures: the all-or-nothing white level, the channel walk from a start
// index (fixed channels count, extra pixels and sub-fixtures are ignored, a
// channel past the universe is refused once per change), and the fixture file
// (every attribute written, UTF-8 texts, what a reader tolerates).
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/dmx_output_fixture.h"
#include "io/kvl_dmxfixture.h"
#include "io/kvl_iodmx.h"
#include "io/kvl_rgbw.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"

namespace {

kvl_fixturechannel channel(const char* name, t_fixture_value_type type)
{
    kvl_fixturechannel c;
    c.name = name;
    c.value_type = type;
    return c;
}

// A fixture as the dialog builds it: `pixels` sub-fixtures of `pre` fixed
// channels, the colour channels and `post` fixed channels.
kvl_dmxfixture fixture_of(int pixels, int pre, const std::vector<kvl_fixturechannel>& colour, int post)
{
    kvl_subfixture s;
    for (int i = 0; i < pre; ++i)
        s.channels.push_back(channel("pre", fixture_value_none));
    s.channels.insert(s.channels.end(), colour.begin(), colour.end());
    for (int i = 0; i < post; ++i)
        s.channels.push_back(channel("post", fixture_value_none));
    kvl_dmxfixture f;
    f.sub_fixtures.assign(size_t(pixels), s);
    return f;
}

const std::vector<kvl_fixturechannel> rgb = {channel("rgb", fixture_value_red), channel("rgb", fixture_value_green),
                                             channel("rgb", fixture_value_blue)};

std::vector<unsigned char> rgba_pixels(int n)
{
    std::vector<unsigned char> px;
    for (int i = 0; i < n; ++i)
        px.insert(px.end(), {uint8_t(10 + i), uint8_t(100 + i), uint8_t(200 + i), 255});
    return px;
}

size_t count_containing(const std::vector<wxString>& lines, const char* text)
{
    size_t n = 0;
    for (const wxString& l : lines)
        n += l.Contains(text) ? 1 : 0;
    return n;
}

TEST(RgbwWhite, IsTheMeanForNearGreyAndZeroForEverythingElse)
{
    const struct {
        unsigned r, g, b, saturation, white;
    } cases[] = {
        {255, 254, 253, 0, 254}, // 0.78 % truncates to 0
        {255, 250, 250, 1, 0},   {200, 100, 50, 75, 0}, {0, 0, 0, 0, 0},
        {90, 90, 90, 0, 90},     {100, 100, 100, 0, 100}, {255, 0, 0, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
        const colorRgbw w = rgbToRgbw(c.r, c.g, c.b);
        EXPECT_EQ(saturation(w), c.saturation);
        EXPECT_EQ(w.white, c.white);
        EXPECT_EQ(w.red, c.r);
        EXPECT_EQ(w.green, c.g);
        EXPECT_EQ(w.blue, c.b);
    }
    // With maxima the white comes from the scaled components; the colour stays.
    EXPECT_EQ(rgbToRgbw(255, 128, 255, 128, 255, 128).white, 128u);
    EXPECT_EQ(rgbToRgbw(255, 255, 255, 128, 255, 0).white, 0u);
    EXPECT_EQ(rgbToRgbw(255, 255, 255, 128, 255, 0).red, 255u);
}

TEST(DmxFixtureWalk, ChannelValuesByNameAndValueType)
{
    kvl_test::dmx_output out;
    const struct {
        const char* name;
        t_fixture_value_type type;
        int level; // -1: nothing sent
    } cases[] = {
        {"rgb", fixture_value_red, 30},     {"rgb", fixture_value_green, 60},   {"rgb", fixture_value_blue, 90},
        {"rgbw", fixture_value_red, 30},    {"rgbw", fixture_value_white, -1},  {"rgb", fixture_value_white, -1},
        {"rgbw", fixture_value_grey, -1},   {"rgb_sum", fixture_value_grey, 60}, {"pre", fixture_value_none, -1},
        {"RGBW", fixture_value_white, -1},  {"x", t_fixture_value_type(9), -1},
    };
    const unsigned char pixel[3] = {30, 60, 90};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << int(c.type));
        out.clear();
        // A fixed channel ahead: the tested channel sits at index 7 + 1.
        kvl_dmxfixture f = fixture_of(1, 1, {channel(c.name, c.type)}, 0);
        f.do_rgb(pixel, 3, 7);
        EXPECT_EQ(out.lit_channels(), c.level < 0 ? std::vector<int>{} : std::vector<int>{8});
        if (c.level >= 0)
            EXPECT_EQ(out.level(8), c.level);
    }
    // The white of an "rgbw" channel follows the all-or-nothing rule.
    const std::vector<kvl_fixturechannel> rgbw = {channel("rgbw", fixture_value_red), channel("rgbw", fixture_value_green),
                                                  channel("rgbw", fixture_value_blue), channel("rgbw", fixture_value_white)};
    for (const auto& [r, g, b, w] : std::vector<std::array<int, 4>>{{255, 254, 253, 254}, {255, 250, 250, 0}, {100, 100, 100, 100}}) {
        out.clear();
        const unsigned char p[3] = {uint8_t(r), uint8_t(g), uint8_t(b)};
        fixture_of(1, 0, rgbw, 0).do_rgb(p, 3, 0);
        EXPECT_EQ(out.level(3), w) << r << "," << g << "," << b;
        EXPECT_EQ(out.level(0), r);
    }
}

TEST(DmxFixtureWalk, FixedChannelsTakeTheirIndexesAndSendNothing)
{
    kvl_test::dmx_output out;
    kvl_dmxfixture f = fixture_of(2, 2, rgb, 1);
    const std::vector<unsigned char> px = rgba_pixels(2);
    f.do_rgba(px.data(), (unsigned long)px.size(), 0);
    EXPECT_EQ(out.lit_channels(), (std::vector<int>{2, 3, 4, 8, 9, 10}));
    EXPECT_EQ(out.level(2), 10);
    EXPECT_EQ(out.level(9), 101);
    // From another start the same layout moves along.
    out.clear();
    f.do_rgba(px.data(), (unsigned long)px.size(), 100);
    EXPECT_EQ(out.lit_channels(), (std::vector<int>{102, 103, 104, 108, 109, 110}));
}

TEST(DmxFixtureWalk, TheShorterOfPixelsAndSubFixturesCounts)
{
    kvl_test::dmx_output out;
    // 16 sub-fixtures, 4 pixels: the first 4 only.
    const std::vector<unsigned char> four = rgba_pixels(4);
    fixture_of(16, 0, rgb, 0).do_rgba(four.data(), (unsigned long)four.size(), 0);
    EXPECT_EQ(out.lit_channels().size(), 12u);
    EXPECT_EQ(out.lit_channels().back(), 11);
    // 4 sub-fixtures, 16 pixels: the first 4 pixels.
    out.clear();
    const std::vector<unsigned char> sixteen = rgba_pixels(16);
    fixture_of(4, 0, rgb, 0).do_rgba(sixteen.data(), (unsigned long)sixteen.size(), 0);
    EXPECT_EQ(out.lit_channels().size(), 12u);
    EXPECT_EQ(out.level(9), 13);
    // Nothing without sub-fixtures or a whole pixel.
    out.clear();
    kvl_dmxfixture().do_rgba(sixteen.data(), (unsigned long)sixteen.size(), 0);
    fixture_of(4, 0, rgb, 0).do_rgb(sixteen.data(), 2, 0);
    fixture_of(4, 0, rgb, 0).do_rgba(sixteen.data(), 3, 0);
    EXPECT_TRUE(out.lit_channels().empty());
}

TEST(DmxFixtureWalk, AChannelPastTheUniverseIsRefusedOncePerChange)
{
    kvl_test::dmx_output out;
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    kvl_dmxfixture f = fixture_of(1, 0, rgb, 0);
    const unsigned char px[3] = {7, 8, 9};
    for (int frame = 0; frame < 5; ++frame)
        f.do_rgb(px, 3, 510);
    EXPECT_EQ(out.level(510), 7);
    EXPECT_EQ(out.level(511), 8);
    const std::string refused = std::string(kvl_iodmx::send_prefix) + kvl_iodmx::second_index_text;
    EXPECT_EQ(count_containing(log.take_texts(), refused.c_str()), 1u);
    // A changed fixture reports again, once.
    f.changed();
    for (int frame = 0; frame < 3; ++frame)
        f.do_rgb(px, 3, 510);
    EXPECT_EQ(count_containing(log.take_texts(), refused.c_str()), 1u);
}

class DmxFixtureFile : public ::testing::Test {
protected:
    wxString path(const char* name) const { return wxString::FromUTF8((dir.path() / name).string()); }
    void write(const char* name, const std::string& text) const
    {
        std::ofstream(dir.path() / name, std::ios::binary) << text;
    }
    kvl_test::temp_dir dir;
};

TEST_F(DmxFixtureFile, ADialogFixtureRoundTripsWithEveryAttributeWritten)
{
    kvl_dmxfixture f = fixture_of(8, 1, {channel("rgbw", fixture_value_red), channel("rgbw", fixture_value_white)}, 1);
    f.matrix_x = 4;
    f.matrix_y = 2;
    f.matrix_dmx_start = 17;
    f.name = wxString::FromUTF8("Bühne Links 東");
    f.manufacturer = "LED & Co <1>";
    f.sub_fixtures[3].channels[0].default_value = -5;
    f.sub_fixtures[3].channels[0].is_16bit = true;
    ASSERT_TRUE(f.save(path("a.kvl_dmx_fixture")));

    const std::string text = kvl_test::file_bytes(dir.path() / "a.kvl_dmx_fixture");
    // No declaration, no version; texts in UTF-8 whatever the locale.
    EXPECT_EQ(text.rfind("<KVL_DMX_Fixture ", 0), 0u) << text.substr(0, 80);
    EXPECT_NE(text.find("Bühne Links 東"), std::string::npos);
    for (const char* attribute : {"Name=", "Manufacturer=", "Homepage=", "Shortname=", "Comment=", "IdCode=", "Weight=",
                                  "Power=", "Matrix_XSiyze=\"4\"", "Matrix_YSiyze=\"2\"", "Matrix_DMX_Start=\"17\"",
                                  "ValueType=", "DefaultValue=", "HiliteValue=", "DeflectionValue=", "Is16Bit=\"0\"",
                                  "LowByte=", "FixtureType=", "RangeName=", "Start=", "End=", "UseForAutoMenus=\"0\"",
                                  "Centre=\"0\""})
        EXPECT_NE(text.find(attribute), std::string::npos) << attribute;

    kvl_dmxfixture back;
    ASSERT_TRUE(back.load(path("a.kvl_dmx_fixture")));
    EXPECT_EQ(back.name, f.name);
    EXPECT_EQ(back.manufacturer, f.manufacturer);
    EXPECT_EQ(back.matrix_x, 4);
    EXPECT_EQ(back.matrix_y, 2);
    EXPECT_EQ(back.matrix_dmx_start, 17);
    EXPECT_EQ(back.sub_fixtures, f.sub_fixtures);
}

TEST_F(DmxFixtureFile, WhatAReaderToleratesAndWhatItRefuses)
{
    // A declaration and a comment ahead, a sub-fixture without a name, a
    // fixture without a matrix width, other children between.
    write("decl.kvl_dmx_fixture",
          "<?xml version=\"1.0\" ?>\n<!-- made by hand -->\n<Other/>\n"
          "<KVL_DMX_Fixture Name=\"Bar\" Matrix_YSiyze=\"3\" IdCode=\"x\">"
          "<KVL_DMX_SubFixture><Note/><KVL_DMX_FixtureChannel Name=\"rgb\" ValueType=\"2\" Centre=\"7\"/>"
          "</KVL_DMX_SubFixture></KVL_DMX_Fixture>");
    kvl_dmxfixture f;
    f.matrix_x = 9;
    f.id_code = 4;
    ASSERT_TRUE(f.load(path("decl.kvl_dmx_fixture")));
    EXPECT_EQ(f.name, "Bar");
    EXPECT_EQ(f.matrix_x, 9);
    EXPECT_EQ(f.matrix_y, 3);
    EXPECT_EQ(f.id_code, 4);
    ASSERT_EQ(f.sub_fixtures.size(), 1u);
    EXPECT_TRUE(f.sub_fixtures[0].name.empty());
    ASSERT_EQ(f.sub_fixtures[0].channels.size(), 1u);
    EXPECT_EQ(f.sub_fixtures[0].channels[0].value_type, fixture_value_green);
    EXPECT_TRUE(f.sub_fixtures[0].channels[0].centre);

    // No fixture element, no file, no XML, nesting deeper than any file of
    // ours (which the parser is not let follow down the stack): false and
    // nothing changes.
    write("none.kvl_dmx_fixture", "<Something Name=\"x\"/>");
    write("broken.kvl_dmx_fixture", "<KVL_DMX_Fixture Name=\"x\"");
    std::string deep = "<KVL_DMX_Fixture Name=\"x\">";
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    write("deep.kvl_dmx_fixture", deep);
    const kvl_dmxfixture before = f;
    for (const char* name :
         {"none.kvl_dmx_fixture", "broken.kvl_dmx_fixture", "deep.kvl_dmx_fixture", "missing.kvl_dmx_fixture"}) {
        EXPECT_FALSE(f.load(path(name))) << name;
        EXPECT_EQ(f.name, before.name);
        EXPECT_EQ(f.sub_fixtures, before.sub_fixtures);
    }
    // A save into a folder that is not there fails.
    EXPECT_FALSE(f.save(path("no/such/folder.kvl_dmx_fixture")));
}

} // namespace
