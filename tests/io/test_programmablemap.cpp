// IO map faces read from face files of the test's own (control types by
// size, swapped corners, missing attributes, bad files and their messages,
// refused face names), and the panel with the faces the skin ships: the
// names written back, the ReSync button only for the DMX face, and the
// header strip that opens downwards to its limit.
#include "io/kvl_programmablemap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "io/io_table_handler.h"
#include "io/kvl_iodmx.h"
#include "io/kvl_iokeyboard.h"
#include "io/kvl_iomidi.h"
#include "io/kvl_programmablemapface.h"
#include "support/kvl_test_midiport.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_paths.h"
#include "widgets/frame_fixture.h"

#include <FreeImage.h>

namespace {

// A handler that resyncs, under a name whose face folder the test writes.
class face_handler : public kvl_test::table_handler {
public:
    explicit face_handler(const wxString& name) : table_handler(name) {}
    bool can_resync_to_lastval() override { return resyncs; }
    bool resyncs = false;
};

// A transparent picture of that size.
void write_png(const std::filesystem::path& p, int w, int h)
{
    FIBITMAP* b = FreeImage_Allocate(w, h, 32);
    FreeImage_Save(FIF_PNG, b, p.string().c_str(), 0);
    FreeImage_Unload(b);
}

class MapFace : public kvl_frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        name = "facetest" + std::to_string(getpid());
        folder = std::filesystem::path(getResourceFilePath("./skin/").utf8_string()) / "io" / name;
        std::filesystem::create_directories(folder);
        handler = std::make_unique<face_handler>(wxString::FromUTF8(name));
    }
    void TearDown() override
    {
        handler.reset();
        std::filesystem::remove_all(folder);
        FrameTest::TearDown();
    }
    void write_face(const std::string& face, const std::string& xml, int w = 1000, int h = 500)
    {
        std::ofstream(folder / (face + ".xml")) << xml;
        if (w > 0)
            write_png(folder / (face + ".png"), w, h);
    }
    std::unique_ptr<kvl_programmablemapface> load(const std::string& face)
    {
        return std::make_unique<kvl_programmablemapface>(wxString::FromUTF8(face), handler.get());
    }
    size_t errors(const char* text) const { return log.count(wxLOG_Error, text); }

    std::string name;
    std::filesystem::path folder;
    std::unique_ptr<face_handler> handler;
};

} // namespace

TEST(MapFaceRules, ControlTypesFollowTheInputAndTheSize)
{
    using f = kvl_mapfacet;
    const struct {
        f::iotype io;
        int w, h;
        const char* clav;
        f::fc_controltype want;
    } rows[] = {
        {f::io_midi, 20, 100, nullptr, f::fc_fader},   {f::io_midi, 40, 40, nullptr, f::fc_knob},
        {f::io_midi, 40, 100, nullptr, f::fc_button},  {f::io_midi, 25, 100, nullptr, f::fc_button},
        {f::io_midi, 20, 100, "black", f::fc_blackkey}, {f::io_midi, 40, 40, "white", f::fc_whitekey},
        {f::io_midi, 40, 40, "grey", f::fc_knob},      {f::io_keyboard, 20, 100, "black", f::fc_button},
        {f::io_dmx, 40, 40, nullptr, f::fc_dmxchannel},
    };
    for (const auto& r : rows)
        EXPECT_EQ(kvl_programmablemapface::control_type_for(r.io, r.w, r.h, r.clav), r.want)
            << r.io << " " << r.w << "x" << r.h << " " << (r.clav ? r.clav : "-");
}

TEST_F(MapFace, FaceElementsBecomeFacetsInTheirBoxes)
{
    write_face("Face", R"(<anyname iotype="midi">
  <face x1="300" y1="100" x2="100" y2="0" keyA="1" keyB="7" comment="Volume"/>
  <face x1="0" y1="0" x2="20" y2="100" keyA="1" keyB="8"/>
  <face x1="0" y1="0" x2="40" y2="40" keyA="1" keyB="9" claviature="black"/>
  <face x1="0" y1="0" x2="40" keyA="1" keyB="10"/>
  <face x1="a" y1="0" x2="40" y2="40" keyA="2" keyB="x"/>
  <other x1="0" y1="0" x2="40" y2="40" keyA="1" keyB="11"/>
</anyname>)");
    const auto face = load("Face");
    EXPECT_EQ(errors(""), 0u);
    EXPECT_DOUBLE_EQ(face->width, 1000);
    EXPECT_DOUBLE_EQ(face->height, 500);
    ASSERT_EQ(face->facets.size(), 4u) << "the element without y2 and the other element are skipped";
    const kvl_mapfacet& a = *face->facets[0];
    EXPECT_FLOAT_EQ(a.box.x1, 0.1f);
    EXPECT_FLOAT_EQ(a.box.x2, 0.3f);
    EXPECT_FLOAT_EQ(a.box.y1, 0.0f);
    EXPECT_FLOAT_EQ(a.box.y2, 0.2f);
    EXPECT_EQ(a.control_type, kvl_mapfacet::fc_button);
    EXPECT_EQ(a.tooltip, "Volume");
    EXPECT_EQ(face->facets[1]->control_type, kvl_mapfacet::fc_fader);
    EXPECT_EQ(face->facets[1]->tooltip, kvl_programmablemapface::default_tooltip);
    EXPECT_EQ(face->facets[2]->control_type, kvl_mapfacet::fc_blackkey);
    EXPECT_EQ(face->facets[3]->keyA, 2);
    EXPECT_EQ(face->facets[3]->keyB, 0) << "a value that is no number reads 0";
    EXPECT_EQ(face->facets[3]->control_type, kvl_mapfacet::fc_knob) << "0..40 by 0..40";
    EXPECT_EQ(face->facets[0]->face, face.get());
    EXPECT_FLOAT_EQ(face->get_scrollfactor(), 500.0f / 512 - 1);
}

TEST_F(MapFace, FacetsTakeTheEventsOfTheirPairWhileTheyLive)
{
    write_face("Face", R"(<m iotype="keyboard"><face x1="0" y1="0" x2="10" y2="10" keyA="0" keyB="65"/></m>)");
    {
        const auto face = load("Face");
        t_event e;
        e.value = 0.5f;
        e.kind = t_event::kind_set;
        handler->batchevent(0, 65, e);
        kvl_iobase::process_events();
        EXPECT_FLOAT_EQ(face->facets[0]->last_value, 0.5f);
    }
    // A face that went is no longer told.
    t_event e;
    e.kind = t_event::kind_set;
    handler->batchevent(0, 65, e);
    kvl_iobase::process_events();
}

TEST_F(MapFace, BadFilesAreReportedAndLeaveAFaceWithoutFacets)
{
    const struct {
        const char* name;
        const char* xml;
        bool picture;
        const char* error;
        size_t facets;
    } rows[] = {
        {"NoFile", nullptr, true, kvl_programmablemapface::no_keymap_text, 0},
        {"Broken", "<m iotype=\"midi\"><face", true, kvl_programmablemapface::no_keymap_text, 0},
        {"Declared", "<?xml version=\"1.0\"?><m iotype=\"midi\"><face x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\" "
                     "keyA=\"0\" keyB=\"0\"/></m>",
         true, kvl_programmablemapface::no_type_text, 0},
        {"NoType", "<m><face x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\" keyA=\"0\" keyB=\"0\"/></m>", true,
         kvl_programmablemapface::no_type_text, 0},
        {"OtherType", "<m iotype=\"wii\"/>", true, kvl_programmablemapface::no_type_text, 0},
        {"NoPicture", "<m iotype=\"dmx\"><face x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\" keyA=\"0\" keyB=\"3\"/></m>",
         false, kvl_programmablemapface::texture_error_text, 1},
    };
    for (const auto& r : rows) {
        log.records.clear();
        if (r.xml)
            write_face(r.name, r.xml, r.picture ? 64 : 0, 32);
        else
            write_png(folder / (std::string(r.name) + ".png"), 64, 32);
        const auto face = load(r.name);
        wxLog::FlushActive();
        EXPECT_EQ(errors(r.error), 1u) << r.name;
        EXPECT_EQ(face->facets.size(), r.facets) << r.name;
    }
}

// A face file is read as every whole document: nesting deeper than any file
// of ours is refused before the parser follows it down (TinyXML's own file
// reading recursed once per level until the stack ran out), and a text that
// ends inside a UTF-8 sequence is parsed no further than its end.
TEST_F(MapFace, DeepNestingAndACutUtf8SequenceAreRefusedSafely)
{
    const std::string face = "<face x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\" keyA=\"0\" keyB=\"0\"/>";
    std::string deep = "<m iotype=\"midi\">";
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    const struct {
        const char* name;
        std::string xml;
    } rows[] = {
        {"Deep", deep},
        {"CutSequence", "<m iotype=\"midi\">" + face + "<f\xdc"},
    };
    for (const auto& r : rows) {
        log.records.clear();
        write_face(r.name, r.xml, 64, 32);
        const auto face_read = load(r.name);
        wxLog::FlushActive();
        EXPECT_EQ(errors(kvl_programmablemapface::no_keymap_text), 1u) << r.name;
        EXPECT_TRUE(face_read->facets.empty()) << r.name;
    }
}

TEST_F(MapFace, OnlyAFaceTheSkinOffersIsTaken)
{
    write_face("Studio", R"(<m iotype="midi"/>)");
    const wxString section = "/io/" + wxString::FromUTF8(name) + "/";
    const struct {
        const char* configured;
        const char* used;
        bool refused;
    } rows[] = {
        {nullptr, nullptr, false},         {"Studio", "Studio", false},     {"Missing", nullptr, true},
        {"../Studio", nullptr, true},      {"sub/Studio", nullptr, true},   {"Stu..dio", nullptr, true},
    };
    for (const auto& r : rows) {
        log.records.clear();
        if (r.configured)
            (*conf)->setString(section, "io_map", wxString::FromUTF8(r.configured));
        const wxString got = kvl_programmablemapface::face_name_for(*handler);
        const wxString fallback = handler->get_mapname_default();
        EXPECT_EQ(got, r.used ? wxString(r.used) : fallback) << (r.configured ? r.configured : "-");
        wxLog::FlushActive();
        EXPECT_EQ(log.count(wxLOG_Error, "IO089"), r.refused ? 1u : 0u) << (r.configured ? r.configured : "-");
    }
    EXPECT_EQ(handler->get_mapname_default(), wxString::FromUTF8(name) + "map");
}

TEST_F(MapFace, OnlyAResyncingHandlersFaceResyncs)
{
    write_face("Face", R"(<m iotype="dmx"/>)");
    handler->add_line(0, 5, "/kvl/x");
    t_event e;
    e.value = 0.5f;
    e.kind = t_event::kind_set;
    handler->batchevent(0, 5, e);
    kvl_iobase::process_events();
    const auto face = load("Face");
    EXPECT_FALSE(face->can_resync_io_to_lastval());
    handler->resyncs = true;
    EXPECT_TRUE(face->can_resync_io_to_lastval());
    face->resync_io_to_lastval();
    EXPECT_EQ(handler->queued(0, 5), 1u);
}

TEST_F(MapFace, ThePanelLoadsTheShippedFacesAndResyncsOnlyDmx)
{
    kvl_iokeyboard keys;
    kvl_iomidi midi(std::make_unique<kvl_test::fake_midiport>(std::make_shared<kvl_test::fake_midiport::state>()));
    kvl_iodmx dmx;
    services.set(kvl_widget::io_key, &keys).set(kvl_widget::io_mid, &midi).set(kvl_widget::io_dmx, &dmx);
    {
        kvl_programmablemap panel;
        wxLog::FlushActive();
        EXPECT_EQ(errors(""), 0u) << "the skin's faces load";
        EXPECT_EQ((*conf)->getString("/io/keyboard/", "io_map", "x"), "Keyboardmap_DE");
        EXPECT_EQ((*conf)->getString("/io/midi/", "io_map", "x"), "Midimap_Standard");
        EXPECT_EQ((*conf)->getString("/io/dmx/", "io_map", "x"), "dmxmap");
        ASSERT_EQ(panel.faces.size(), 3u);
        for (const auto& f : panel.faces)
            EXPECT_GT(f->facets.size(), 40u);
        EXPECT_FALSE(panel.faces[0]->can_resync_io_to_lastval());
        EXPECT_FALSE(panel.faces[1]->can_resync_io_to_lastval());
        EXPECT_TRUE(panel.faces[2]->can_resync_io_to_lastval());
        EXPECT_EQ(panel.tab_selector.getSelectionInt(), 0);
        EXPECT_EQ(panel.getType(), kvl_wt::programmablemap);

        // A drag from the bottom-left panel Shift-released over the A key's
        // facet (its release tells the facet's callback target) erases the key's lines.
        TiXmlElement map("map");
        TiXmlElement line("iomapline");
        line.SetAttribute("keyA", 0);
        line.SetAttribute("keyB", 'a');
        line.SetAttribute("receiver", "/kvl/x");
        map.InsertEndChild(line);
        keys.reload(map);
        size_t a = 0;
        while (a < panel.faces[0]->facets.size() && panel.faces[0]->facets[a]->keyB != 'a')
            ++a;
        ASSERT_LT(a, panel.faces[0]->facets.size());
        const KVL_CALLBACK dropped{float(kvl_programmablemap::first_facet_id + int(a)), 0, 0, float(kvl_cb::dropped_on)};
        static bool shift = false;
        kvl_key_state_query = [](wxKeyCode k) { return k == WXK_SHIFT && shift; };
        kvl_frametest::probe* bottom_left = make<kvl_frametest::probe>(kvl_wt::linksunten);
        reg->active_widget = kvl_wptr<kvl_widget>(bottom_left);
        panel.callback(dropped);
        EXPECT_EQ(keys.lines_of(0, 'a').size(), 1u) << "not without Shift";
        shift = true;
        kvl_frametest::probe* other = make<kvl_frametest::probe>(kvl_wt::slider);
        reg->active_widget = kvl_wptr<kvl_widget>(other);
        panel.callback(dropped);
        EXPECT_EQ(keys.lines_of(0, 'a').size(), 1u) << "not from another widget";
        reg->active_widget = kvl_wptr<kvl_widget>(bottom_left);
        panel.callback(dropped);
        EXPECT_TRUE(keys.lines_of(0, 'a').empty());
        reg->active_widget.release();
        kvl_key_state_query = nullptr;

        // Minimised to the header strip; its lower edge opens it down to its limit.
        EXPECT_TRUE(panel.is_minimized());
        EXPECT_FLOAT_EQ(panel.get_panel_h(), 1.0f / 30);
        panel.panel.resizer.translation_y = -5;
        panel.panel.callback(KVL_CALLBACK{0, 0, 0, float(kvl_zs::drag)});
        EXPECT_FALSE(panel.is_minimized());
        EXPECT_FLOAT_EQ(panel.get_panel_h(), 0.8f);
    }
    reg->clear_widgets_marked_for_deletion();
}
