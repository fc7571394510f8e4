// The Art-Net grabber's arrays as the DMX handler receives them: the output
// types without a patch, patch files (each error, placements, a repeated
// key, bytes no pixel writes, a patch dropped by a pixel outside the buffer,
// a second file replacing the first), its keystone node and the range of the
// numbers it takes from one.
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <fstream>
#include <string>
#include <vector>

#include "mapping/grabber_fixture.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"

namespace {

using kvl_keystone_test::grabber_fixture;

// Every test in this class starts by checking gl, because SetUp leaves g null when there is no gl
// and a call through it would crash. The helpers below have no such check of their own, so a new
// test needs the same early return.
class ArtnetGrabber : public grabber_fixture {
protected:
    void SetUp() override
    {
        // The base SetUp comes first: gl is read straight after it, and add_grabber relies on what
        // it prepared.
        grabber_fixture::SetUp();
        if (!gl)
            return;
        g = add_grabber<kvl_keystone2grabber_artnet>();
    }
    // The one array queued for this RGBA buffer.
    std::vector<uint8_t> send(const std::vector<uint8_t>& rgba)
    {
        // The first argument is the length in bytes, not in pixels: the two pixels of two_pixels
        // are passed as 8.
        g->handle_send_artnet(int(rgba.size()), rgba.data());
        const std::vector<std::vector<uint8_t>> arrays = sent();
        // This count is what tells "nothing was queued" from "an empty array was queued", since
        // both come back as an empty vector. It also means that arrays may not pile up when a test
        // calls send() several times.
        EXPECT_EQ(arrays.size(), 1u);
        // EXPECT_EQ does not stop the test, so the empty case has to be caught here before
        // arrays[0] is read.
        return arrays.empty() ? std::vector<uint8_t>{} : arrays[0];
    }
    // The default attributes fit a grabber of 2 x 1 with RGB output, so a test that wants its
    // patch accepted calls init_with_size(wxSize(2, 1)) first.
    wxString patch_file(const std::string& body, const char* attributes = "SizeX=\"2\" SizeY=\"1\" InFormat=\"RGBA\" OutFormat=\"RGB\"")
    {
        // The counter gives a new name per call (p0, p1, ...). The error table writes all its
        // files before the first one is read, so a fixed name would leave just the last of them.
        const std::filesystem::path p = dir.path() / ("p" + std::to_string(files++) + ".kvlartnetpatch");
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before its path is handed out.
        std::ofstream(p) << "<?xml version=\"1.0\" ?>\n<Korvalith_ARTNETPatch><Section " << attributes << ">" << body
                         << "</Section></Korvalith_ARTNETPatch>";
        return wxString::FromUTF8(p.string());
    }
    // x and y are the key of the entry; the offsets alone decide which bytes move. In a 2 x 1 RGBA
    // buffer the second pixel starts at byte 4, so pixel(0, 0, 4, 0) copies the second pixel
    // although its key names the first.
    static std::string pixel(int x, int y, int in, int out)
    {
        return "<Pixel x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" InputOffset=\"" +
               std::to_string(in) + "\" OutputOffset=\"" + std::to_string(out) + "\"/>";
    }
    // Reads the patch into g and returns what was logged meanwhile. An empty result means that
    // nothing was reported; the patch, if accepted, stays in g afterwards.
    std::vector<wxString> errors_of(const wxString& patch)
    {
        // Repeats of one error are counted, not shown.
        cfg->setString("/stability/", "lasterror", "noerror");
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        g->patch_readfile(patch);
        return log.take_texts();
    }
    static bool has_text(const std::vector<wxString>& lines, const wxString& text)
    {
        for (const wxString& l : lines)
            if (l.Contains(text))
                return true;
        return false;
    }

    // A plain pointer that send() goes through. The round-trip test points it at the reloaded
    // grabber to send with that one instead.
    kvl_keystone2grabber_artnet* g = nullptr;
    kvl_test::temp_dir dir;
    int files = 0;
};

// The six colour values all differ, so a wrong offset shows up in the bytes that arrive. Colours
// sit at bytes 0 to 2 and 4 to 6, alpha at 3 and 7.
const std::vector<uint8_t> two_pixels = {10, 20, 30, 255, 40, 50, 60, 255};

TEST_F(ArtnetGrabber, ANewGrabberSendsSixteenBySixteenRgbFromUniverseZero)
{
    if (!gl)
        return;
    // init() is called without a size here, so the 16 x 16 below is the grabber's own default.
    ASSERT_TRUE(g->init());
    EXPECT_EQ(g->get_grabsize(), wxSize(16, 16));
    EXPECT_EQ(g->keystone_element_name, "Art-Net Grabber");
    frame();
    const std::deque<t_artnet_chunk> q = out->dmx->artnet_queue_copy();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].universe, 0);
    EXPECT_EQ(q[0].offset, 0);
    // 16 x 16 pixels of 3 bytes make 768. That is more than the 512 channels of one DMX universe,
    // yet the queue holds it as a single chunk.
    EXPECT_EQ(q[0].data.size(), 768u);
}

TEST_F(ArtnetGrabber, OutputTypesWithoutAPatch)
{
    if (!gl)
        return;
    const struct {
        int type;
        std::vector<uint8_t> rgba, array;
    } cases[] = {
        {0, {10, 20, 30, 255, 40, 50, 60, 0}, {10, 20, 30, 40, 50, 60}},
        // RGBW: the white is all or nothing.
        {1, {90, 90, 90, 255, 200, 100, 50, 255}, {90, 90, 90, 90, 200, 100, 50, 0}},
        {1, {255, 254, 253, 255, 255, 250, 250, 255}, {255, 254, 253, 254, 255, 250, 250, 0}},
        {2, {255, 255, 254, 255, 1, 1, 0, 255}, {254, 0}},
        // Any other type sends an empty array.
        {3, {1, 2, 3, 4, 5, 6, 7, 8}, {}},
        {-1, {1, 2, 3, 4, 5, 6, 7, 8}, {}},
    };
    g->init_with_size(wxSize(2, 1));
    // The expected numbers show the arithmetic. Type 0 drops alpha, even an alpha of 0. In type 1
    // the white of 255, 254, 253 is their mean, 254, while 255, 250, 250 is too far from grey and
    // gets 0. Type 2 fits a mean rounded down: 255 + 255 + 254 = 764, a third of it is 254.67,
    // sent as 254; 1 + 1 + 0 gives 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        g->output_type = c.type;
        EXPECT_EQ(send(c.rgba), c.array);
    }
    // Grab size 0 reads nothing and queues an empty array every frame.
    g->output_type = 0;
    g->init_with_size(wxSize(0, 0));
    frame();
    // The expected value is a list with one empty array in it, which is not equal to an empty
    // list.
    EXPECT_EQ(sent(), (std::vector<std::vector<uint8_t>>{{}}));
}

TEST_F(ArtnetGrabber, PatchErrorsKeepTheMapAndSayWhy)
{
    if (!gl)
        return;
    g->init_with_size(wxSize(2, 1));
    // This accepted patch is the state that the refused files below must leave alone: one pixel,
    // input offset 4, output size 0 + 3 = 3.
    ASSERT_TRUE(errors_of(patch_file(pixel(1, 0, 4, 0))).empty());
    ASSERT_TRUE(g->has_patch());
    const struct {
        wxString file;
        const char* text;
    } cases[] = {
        {patch_file("", "SizeX=\"8\" SizeY=\"1\" InFormat=\"RGBA\" OutFormat=\"RGB\""),
         "patch_readfile:Pixel width must be 8 / Current grabber size is 2"},
        {patch_file("", "SizeX=\"2\" SizeY=\"16\" InFormat=\"RGBA\" OutFormat=\"RGB\""),
         "patch_readfile:Pixel height must be 16 / Current grabber size is 1"},
        {patch_file("", "SizeX=\"2\" SizeY=\"1\" InFormat=\"rgba\" OutFormat=\"RGB\""),
         "patch_readfile:input format must be RGBA"},
        {patch_file("", "SizeX=\"2\" SizeY=\"1\" InFormat=\"RGBA\" OutFormat=\"GREY\""),
         "patch_readfile:output format must be RGBW"},
        {patch_file(pixel(0, 0, -4, 0)), "patch_readfile:negative InputOffset in pixel 1"},
        {patch_file(pixel(0, 0, 0, 131070)), "patch_readfile:pixel 1 ends past 131072 bytes"},
        {patch_file(pixel(0, 0, 0, 2147483647)), "patch_readfile:pixel 1 ends past 131072 bytes"},
        {wxString::FromUTF8((dir.path() / "missing.kvlartnetpatch").string()), "patch_readfile: cannot read file"},
    };
    // The limit applies to the end of a pixel, not its start: 131070 + 3 = 131073 is past 131072.
    // With 2147483647 the same sum does not fit a 32-bit int, so a check that let it wrap to a
    // negative number would accept the pixel.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(has_text(errors_of(c.file), c.text));
        // ASSERT rather than EXPECT, as begin() must not be dereferenced on an empty map.
        ASSERT_EQ(g->pixel_map.size(), 1u);
        // No refused file uses input offset 4, so a 4 here proves that the entry is still the one
        // from the first patch.
        EXPECT_EQ(g->pixel_map.begin()->second.input_offset, 4);
        EXPECT_EQ(g->patch_output_size, 3);
    }
    // No section, no patch element.
    const std::filesystem::path bare = dir.path() / "bare.kvlartnetpatch";
    std::ofstream(bare) << "<Korvalith_ARTNETPatch><Other/></Korvalith_ARTNETPatch>";
    EXPECT_TRUE(has_text(errors_of(wxString::FromUTF8(bare.string())), "patch_readfile:no section found"));
    // Opening the path again truncates it, so this text replaces the earlier one.
    std::ofstream(bare) << "<Other/>";
    EXPECT_TRUE(has_text(errors_of(wxString::FromUTF8(bare.string())), "patch_readfile:no patch_as_xml_element pointer"));
    // Nesting deeper than any patch of ours is no patch: the parser is not
    // let follow it down the stack.
    std::string deep = "<Korvalith_ARTNETPatch>";
    // None of these elements is closed again. The expected message is the one a missing file
    // gives.
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    std::ofstream(bare) << deep;
    EXPECT_TRUE(has_text(errors_of(wxString::FromUTF8(bare.string())), "patch_readfile: cannot read file"));
    EXPECT_EQ(g->pixel_map.size(), 1u);
    // A pixel without an attribute is skipped with its number; the rest compile.
    const std::vector<wxString> lines =
        errors_of(patch_file("<Pixel x=\"0\" y=\"0\" OutputOffset=\"0\"/>" + pixel(0, 0, 0, 3)));
    EXPECT_TRUE(has_text(lines, "pixel 1missing InputOffset value"));
    EXPECT_EQ(g->pixel_map.size(), 1u);
    // The size is the furthest end of a pixel, 3 + 3 = 6, although no pixel writes bytes 0 to 2.
    EXPECT_EQ(g->patch_output_size, 6);
}

TEST_F(ArtnetGrabber, PatchesPlacePixelsAndLeaveTheRestAtZero)
{
    if (!gl)
        return;
    g->init_with_size(wxSize(2, 1));
    g->patch_readfile(patch_file(pixel(1, 0, 4, 0)));
    EXPECT_EQ(send(two_pixels), (std::vector<uint8_t>{40, 50, 60}));
    // The same key twice: the second counts.
    g->patch_readfile(patch_file(pixel(0, 0, 0, 0) + pixel(0, 0, 4, 0)));
    // The map is keyed by x and y, so the second entry replaces the first instead of standing
    // beside it.
    EXPECT_EQ(g->pixel_map.size(), 1u);
    EXPECT_EQ(send(two_pixels), (std::vector<uint8_t>{40, 50, 60}));
    // RGBW far out: 604 bytes, zeros where no pixel writes.
    g->patch_readfile(patch_file(pixel(0, 0, 0, 600), "SizeX=\"2\" SizeY=\"1\" InFormat=\"RGBA\" OutFormat=\"RGBW\""));
    // The array ends where its furthest pixel ends: 600 + 4 bytes of RGBW = 604.
    std::vector<uint8_t> expected(604, 0);
    // The fourth byte is the computed white, not the alpha of 255: 10, 20, 30 is no grey, so it is
    // 0.
    expected[600] = 10, expected[601] = 20, expected[602] = 30, expected[603] = 0;
    EXPECT_EQ(send(two_pixels), expected);
    // A second file does not keep the first one's pixels.
    g->patch_readfile(patch_file(pixel(0, 0, 0, 0) + pixel(1, 0, 4, 3)));
    // The first file needed 6 bytes and this one needs 3, so the check below would also notice an
    // old output size. The key (1, 0) is in both files, and its offset must now be 0, not 4.
    g->patch_readfile(patch_file(pixel(1, 0, 0, 0)));
    ASSERT_EQ(g->pixel_map.size(), 1u);
    EXPECT_EQ(send(two_pixels), (std::vector<uint8_t>{10, 20, 30}));
}

TEST_F(ArtnetGrabber, APixelOutsideTheBufferDropsThePatch)
{
    if (!gl)
        return;
    g->init_with_size(wxSize(2, 1));
    // The buffer has 8 bytes, so input offset 8 is the first byte past its end. The reader still
    // accepts the patch; the offset is compared with the buffer when an array is sent.
    g->patch_readfile(patch_file(pixel(0, 0, 0, 3) + pixel(1, 0, 8, 0)));
    ASSERT_TRUE(g->has_patch());
    // The walk stops at the bad pixel and the array still goes out.
    EXPECT_EQ(send(two_pixels), (std::vector<uint8_t>{0, 0, 0, 10, 20, 30}));
    // Dropping happens during the send, so has_patch() was true before that call and is false
    // after it.
    EXPECT_FALSE(g->has_patch());
    // From then on by the output type; the stored patch stays for the file.
    EXPECT_EQ(send(two_pixels), (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
    ASSERT_NE(g->patch_as_xml_element, nullptr);
}

TEST_F(ArtnetGrabber, NodeRoundTripWithItsPatch)
{
    if (!gl)
        return;
    g->init_with_size(wxSize(2, 1));
    // Universe, output type, name and size differ from those of a new grabber, so a value that was
    // not loaded cannot pass unnoticed.
    g->start_channel = 300;
    g->universe = 7;
    g->output_type = 1;
    g->keystone_element_name = "Truss";
    g->patch_readfile(patch_file(pixel(1, 0, 4, 0)));
    TiXmlElement root("root");
    g->save(root);
    TiXmlElement* node = root.FirstChildElement("Keystone2Grabber_ARTNET");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->Attribute("dmx_offset"), "300");
    EXPECT_STREQ(node->Attribute("size_x"), "2");
    ASSERT_NE(node->FirstChildElement("ColorMatrixControl"), nullptr);
    ASSERT_NE(node->FirstChildElement("Keystone2Element"), nullptr);
    ASSERT_NE(node->FirstChildElement("Korvalith_ARTNETPatch"), nullptr);

    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    auto* back = kvl_keystone2element::adopt<kvl_keystone2grabber_artnet>();
    back->load_node(*node, 0);
    EXPECT_EQ(back->start_channel, 300);
    EXPECT_EQ(back->universe, 7);
    EXPECT_EQ(back->output_type, 1);
    EXPECT_EQ(back->get_grabsize(), wxSize(2, 1));
    EXPECT_EQ(back->keystone_element_name, "Truss");
    EXPECT_EQ(back->pixel_map.size(), 1u);
    EXPECT_FALSE(has_text(log.take_texts(), "M013"));
    g = back;
    // The reloaded output type 1 alone would give 8 bytes of RGBW. Three bytes of the second pixel
    // show that the patch from the node is in force.
    EXPECT_EQ(send(two_pixels), (std::vector<uint8_t>{40, 50, 60}));
}

TEST_F(ArtnetGrabber, AnOldFlatNodeLoadsWithItsNotice)
{
    if (!gl)
        return;
    TiXmlElement root("root");
    g->save(root);
    TiXmlElement* node = root.FirstChildElement("Keystone2Grabber_ARTNET");
    ASSERT_NE(node, nullptr);
    // Old files wrote the base attributes on the node itself.
    TiXmlElement flat(*node->FirstChildElement("Keystone2Element"));
    // The copy holds the base attributes directly; with the grabber's name on it, it has the flat
    // form. The nested node in root is not changed.
    flat.SetValue("Keystone2Grabber_ARTNET");
    flat.SetAttribute("dmx_offset", 12);
    flat.SetAttribute("size_x", 4);
    flat.SetAttribute("size_y", 3);
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    auto* back = kvl_keystone2element::adopt<kvl_keystone2grabber_artnet>();
    back->load_node(flat, 0);
    EXPECT_TRUE(has_text(log.take_texts(), kvl_keystone2grabber_artnet::old_file_notice));
    EXPECT_EQ(back->start_channel, 12);
    EXPECT_EQ(back->get_grabsize(), wxSize(4, 3));
}

TEST_F(ArtnetGrabber, NumbersOutsideThePanelRangesAreNotTaken)
{
    if (!gl)
        return;
    g->init_with_size(wxSize(4, 4));
    TiXmlElement root("root");
    g->save(root);
    // A deep copy to start from: each case copies it again and changes one attribute, so no bad
    // value reaches the next case.
    const TiXmlElement good(*root.FirstChildElement("Keystone2Grabber_ARTNET"));
    const struct {
        const char* attribute;
        int value;
        bool taken;
    } cases[] = {
        {"dmx_offset", 512, true},        {"dmx_offset", 513, false},  {"dmx_offset", -1, false},
        {"artnet_universe_start_value", 256, true}, {"artnet_universe_start_value", 257, false},
        {"artnet_universe_start_value", -3, false}, {"size_x", 64, true}, {"size_x", 65, false},
        {"size_y", -1, false},            {"size_x", 0, true},
    };
    // The cases sit on both sides of the limits: 512 and 513, 256 and 257, 64 and 65, 0 and -1.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.attribute << "=" << c.value);
        TiXmlElement node(good);
        node.SetAttribute(c.attribute, c.value);
        // Repeats of one error are counted, not shown: each case starts afresh.
        cfg->setString("/stability/", "lasterror", "noerror");
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        auto* back = kvl_keystone2element::adopt<kvl_keystone2grabber_artnet>();
        back->load_node(node, 0);
        const bool reported = has_text(log.take_texts(), "LS002: Cannot load keystone element. Possibly corrupted file.");
        EXPECT_EQ(reported, !c.taken);
        // Universe is the fallback for any name not listed, so a row with a new attribute needs
        // its own branch here.
        const int now = std::string(c.attribute) == "dmx_offset"    ? back->start_channel
                        : std::string(c.attribute) == "size_x"      ? back->get_grabsize().x
                        : std::string(c.attribute) == "size_y"      ? back->get_grabsize().y
                                                                    : back->universe;
        // For a refused value the test asks just that it did not arrive; it does not fix which
        // value stands instead.
        if (c.taken)
            EXPECT_EQ(now, c.value);
        else
            EXPECT_NE(now, c.value);
    }
}

} // namespace
