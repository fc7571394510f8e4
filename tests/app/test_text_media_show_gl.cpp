// End to end on a real GL context: a plain text clip and a rich-text clip,
// opened through the media cache, on two tracks of a show drawn by the output
// renderer. Each shows on the output; a "settext" message handed to the clip
// through the address resolver changes what the output shows; the clips'
// saved XML reopens both media, with their texts, after they were deleted.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tinyxml.h>
#include <wx/frame.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/sstream.h>

#include "app/kvl_address_roots.h"
#include "media/kvl_cachedrichtext.h"
#include "media/kvl_cachedtext.h"
#include "media/kvl_globalmediacache.h"
#include "render/kvl_effectmanager.h"
#include "render/kvl_render.h"
#include "show/kvl_clip.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_osc.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_heapmanager.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/kvl_widgetresolver.h"

namespace {

constexpr int W = 160, H = 60;
const wxColour rich_background(0, 200, 0);

wxString rich_document(const wxString& words)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "document");
    auto* ctrl = new wxRichTextCtrl(frame, wxID_ANY);
    ctrl->SetFont(wxFont(wxFontInfo(20).FaceName("DejaVu Sans")));
    ctrl->WriteText(words);
    wxString out;
    wxStringOutputStream stream(&out, wxConvUTF8);
    ctrl->GetBuffer().SaveFile(stream, wxRICHTEXT_TYPE_XML);
    frame->Destroy();
    return out;
}

struct picture {
    int white = 0;    // pixels exactly white
    int green = 0;    // pixels of the rich background
    int white_x0 = W; // the leftmost white column
    int white_x1 = -1;
};

class TextMediaShow : public ::testing::Test {
protected:
    void SetUp() override
    {
        cfg->setLong("/windows/misc/", "track_count", 2);
        cfg->setBool("/windows/misc/", "crossfadeonstart", false);
        cfg->setLong("/windows/out/", "use_different_rendersize", 1);
        cfg->setLong("/windows/out/", "rendersizeX", W);
        cfg->setLong("/windows/out/", "rendersizeY", H);
        cfg->setString("/media/text/", "font_string", "DejaVu Sans 12");
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("no display");
        gl = std::make_unique<kvl_test::gl_context>(W, H);
        if (!gl->ok())
            KVL_SKIP_OR_FAIL("no GL context on this display");
        kvl_test::reset_gl_state_for_passes();
        reg = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, reg.get());
        cache = std::make_unique<kvl_globalmediacache>();
        effects = std::make_unique<kvl_effectmanager>();
        manager = std::make_unique<kvl_trackmanager>();
        services.set(kvl_widget::mc, cache.get()).set(kvl_widget::tr, manager.get());
        resolver.emplace();
        kvl_register_address_roots(*resolver);
        kvl_test::set_frame_clock(1000);
    }

    void TearDown() override
    {
        if (!gl || !gl->ok())
            return;
        resolver.reset();
        render.reset();
        manager.reset();
        for (auto& c : clip)
            c.reset();
        effects.reset();
        cache.reset();
        reg->clear_widgets_marked_for_deletion();
        services.restore();
        reg.reset();
        kvl_glslproxy::shadercache.clear();
        kvl_glstate_forget_all();
        gl.reset();
        kvl_test::pump_events();
    }

    void put_clip(int track, kvl_cached_media* media)
    {
        clip[track] = std::make_unique<kvl_clip>();
        clip[track]->setMedia(media, 1);
        ASSERT_TRUE(manager->getTrack(unsigned(track))->addLayer(kvl_wptr<kvl_clip>(clip[track].get()), 0));
    }

    void show_track_alone(unsigned shown)
    {
        for (unsigned t = 0; t < 2; ++t) {
            manager->getTrack(t)->setWipeMode("Fade");
            manager->getTrack(t)->setValue(t == shown ? 1.0f : 0.0f);
        }
    }

    picture frame()
    {
        ++kvl_frameclock::framecounter;
        kvl_test::set_frame_clock(kvl_frameclock::millis_double + 40);
        render->render();
        const std::vector<uint8_t> px = kvl_test::read_texture(render->getRenderResultTexture(1), W, H);
        kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame);
        picture p;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint8_t* c = &px[(size_t(y) * W + size_t(x)) * 4];
                if (c[0] == 255 && c[1] == 255 && c[2] == 255) {
                    ++p.white;
                    p.white_x0 = std::min(p.white_x0, x);
                    p.white_x1 = std::max(p.white_x1, x);
                }
                if (c[0] < 20 && c[1] > 180 && c[1] < 220 && c[2] < 20)
                    ++p.green;
            }
        return p;
    }

    // The two media of the show, opened as a show's clip opens them.
    void build_show()
    {
        auto* text = dynamic_cast<kvl_cachedtext*>(cache->openMedia("(kvl_text)title0", 0, 0));
        ASSERT_NE(text, nullptr);
        text->setMediaText("Hi");
        auto* rich = dynamic_cast<kvl_cachedrichtext*>(cache->openMedia("(kvl_richtext)1", 0, 0));
        ASSERT_NE(rich, nullptr);
        TiXmlElement stored("media");
        TiXmlElement e("MediaRichText");
        e.SetAttribute("RenderWidth", W);
        e.SetAttribute("Background", rich_background.GetAsString(wxC2S_CSS_SYNTAX).utf8_str().data());
        e.SetAttribute("Text", rich_document("Rich").utf8_str().data());
        stored.InsertEndChild(e);
        rich->load(stored, 0);
        put_clip(0, text);
        put_clip(1, rich);
        render = std::make_unique<kvl_render>();
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_heapmanager> heap;
    kvl_singleton_ref<kvl_config> cfg;
    std::unique_ptr<kvl_test::gl_context> gl;
    std::unique_ptr<kvl_widgetregistry> reg;
    kvl_test::services services;
    std::unique_ptr<kvl_globalmediacache> cache;
    std::unique_ptr<kvl_effectmanager> effects;
    std::unique_ptr<kvl_trackmanager> manager;
    std::unique_ptr<kvl_render> render;
    std::optional<kvl_widgetresolver> resolver;
    std::unique_ptr<kvl_clip> clip[2];
};

TEST_F(TextMediaShow, BothClipsShowSettextChangesTheOutputAndTheXmlReopensThem)
{
    build_show();

    show_track_alone(0);
    const picture hi = frame();
    EXPECT_GT(hi.white, 10) << "the text's white letters";
    EXPECT_EQ(hi.green, 0);

    show_track_alone(1);
    const picture rich = frame();
    EXPECT_GT(rich.green, W * H / 4) << "the rich text's background";

    // "settext" to the text clip through the address resolver, as the OSC server hands it on.
    kvl_wptr<kvl_widget> target = resolver->lookup(wxString("/kvl/track/1/layer/1/clip/media"));
    ASSERT_EQ(target.get(), clip[0].get());
    kvl_test::osc_message msg("/kvl/track/1/layer/1/clip/media", [](osc::OutboundPacketStream& s) {
        s << "settext"
          << "WWWWWWWW";
    });
    EXPECT_TRUE(target->osccallback(*msg.message, wxString()));
    show_track_alone(0);
    const picture wide = frame();
    EXPECT_GT(wide.white_x1 - wide.white_x0, 2 * (hi.white_x1 - hi.white_x0));

    // And to the rich-text clip: a document that leaves no background to see.
    kvl_wptr<kvl_widget> rich_target = resolver->lookup(wxString("/kvl/track/2/layer/1/clip/media"));
    ASSERT_EQ(rich_target.get(), clip[1].get());
    const std::string doc = rich_document("").utf8_string();
    kvl_test::osc_message rich_msg("/kvl/track/2/layer/1/clip/media",
                                   [&](osc::OutboundPacketStream& s) { s << "settext" << doc.c_str(); });
    EXPECT_TRUE(rich_target->osccallback(*rich_msg.message, wxString()));

    // Save both clips, delete them and their media, and load the clips again.
    TiXmlElement saved[2] = {TiXmlElement("track"), TiXmlElement("track")};
    wxString names[2];
    for (int t = 0; t < 2; ++t) {
        clip[t]->save(saved[t]);
        names[t] = clip[t]->getMedia()->sourcefile.GetFullPath();
    }
    render.reset();
    manager.reset();
    for (int t = 0; t < 2; ++t) {
        clip[t]->setMedia(static_cast<kvl_cached_media*>(nullptr), 1);
        clip[t].reset();
        EXPECT_TRUE(cache->delete_media_if_not_used_by_clips(names[t])) << names[t];
        EXPECT_EQ(kvl_globalmediacache::p_smartmedia.count(names[t]), 0u);
    }
    reg->clear_widgets_marked_for_deletion();
    manager = std::make_unique<kvl_trackmanager>();
    services.set(kvl_widget::tr, manager.get());
    for (int t = 0; t < 2; ++t) {
        clip[t] = std::make_unique<kvl_clip>();
        TiXmlElement* e = saved[t].FirstChildElement("Clip");
        ASSERT_NE(e, nullptr);
        clip[t]->load(*e, 0);
        ASSERT_NE(clip[t]->getMedia(), nullptr);
        EXPECT_EQ(clip[t]->getMedia()->sourcefile.GetFullPath(), names[t]);
        ASSERT_TRUE(manager->getTrack(unsigned(t))->addLayer(kvl_wptr<kvl_clip>(clip[t].get()), 0));
    }
    auto* text = dynamic_cast<kvl_cachedtext*>(clip[0]->getMedia());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->stored_text(), "WWWWWWWW");
    auto* reopened = dynamic_cast<kvl_cachedrichtext*>(clip[1]->getMedia());
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->document(), wxString::FromUTF8(doc));
    EXPECT_EQ(reopened->get_background(), rich_background);

    render = std::make_unique<kvl_render>();
    show_track_alone(0);
    const picture again = frame();
    EXPECT_EQ(again.white_x1 - again.white_x0, wide.white_x1 - wide.white_x0);
    show_track_alone(1);
    EXPECT_GT(frame().green, W * H / 4);
}

} // namespace

namespace {

// The white columns of a clip's own texture (W x H, the render size).
std::pair<int, int> white_columns(GLuint texture)
{
    const std::vector<uint8_t> px = kvl_test::read_texture(texture, W, H);
    int x0 = W, x1 = -1;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint8_t* c = &px[(size_t(y) * W + size_t(x)) * 4];
            if (c[0] == 255 && c[1] == 255 && c[2] == 255) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
            }
        }
    return {x0, x1};
}

TEST_F(TextMediaShow, TwoTextClipsOnTwoLayersEachKeepTheirOwnText)
{
    auto* narrow = dynamic_cast<kvl_cachedtext*>(cache->openMedia("(kvl_text)narrow0", 0, 0));
    auto* wide = dynamic_cast<kvl_cachedtext*>(cache->openMedia("(kvl_text)wide0", 0, 0));
    ASSERT_NE(narrow, nullptr);
    ASSERT_NE(wide, nullptr);
    narrow->setMediaText("I");
    wide->setMediaText("WWWWWWWW");
    put_clip(0, narrow);
    put_clip(1, wide);
    // One frame's texture pass: the clips fill and copy the shared texture in turn.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ++kvl_frameclock::framecounter;
        clip[0]->updatecliptex();
        clip[1]->updatecliptex();
        const auto a = white_columns(clip[0]->clip_texture);
        const auto b = white_columns(clip[1]->clip_texture);
        ASSERT_LE(a.first, a.second);
        ASSERT_LE(b.first, b.second);
        EXPECT_GT(b.second - b.first, 4 * (a.second - a.first));
        kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame);
    }
}

} // namespace
