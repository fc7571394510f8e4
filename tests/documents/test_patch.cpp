// A patch's naming rules and controls, its "KorvalithPatch_V2_0" element read
// and written, and its preview: pictures of any type, size and depth decoded to
// 256 x 256 x 24 bits, a round trip through the set file that keeps the stored
// "PreviewPic" text as it is, a preview that cannot be read back (left out,
// with an error) or decoded (LS003), and the OSC preview reply.
#include "documents/kvl_patch.h"
#include "documents/kvl_patch_preview.h"
#include "documents/kvl_set.h"
#include "media/kvl_globalmediacache.h"
#include "show/kvl_clip.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "support/kvl_test_texturepool.h"
#include "utils/kvl_base64.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/osc_wire.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/image.h>
// After the toolkit's headers: it defines names that they read as a platform.
#include <FreeImage.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace pv = kvl_patch_preview;

// A picture of w x h at bpp bits, every pixel's bytes `fill` (all channels
// alike), encoded in the given format and then as Base64.
wxString picture(FREE_IMAGE_FORMAT format, int w, int h, int bpp, unsigned char fill)
{
    FIBITMAP* image = bpp == 8 ? FreeImage_AllocateT(FIT_BITMAP, w, h, 8) : FreeImage_Allocate(w, h, bpp);
    if (bpp == 8) {
        RGBQUAD* palette = FreeImage_GetPalette(image);
        for (int i = 0; i < 256; ++i)
            palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = BYTE(i);
    }
    for (int y = 0; y < h; ++y)
        std::memset(FreeImage_GetScanLine(image, y), fill, size_t(FreeImage_GetLine(image)));
    FIMEMORY* mem = FreeImage_OpenMemory();
    EXPECT_TRUE(FreeImage_SaveToMemory(format, image, mem, 0));
    BYTE* bytes = nullptr;
    DWORD count = 0;
    FreeImage_AcquireMemory(mem, &bytes, &count);
    const wxString text = kvl_base64::Encode(bytes, count);
    FreeImage_CloseMemory(mem);
    FreeImage_Unload(image);
    return text;
}

// The largest difference of any byte from `expected`.
int spread(const std::vector<unsigned char>& pixels, unsigned char expected)
{
    int worst = 0;
    for (unsigned char b : pixels)
        worst = std::max(worst, std::abs(int(b) - int(expected)));
    return worst;
}

// A JPEG header that claims a picture far beyond the cap: the size is refused
// before anything is allocated for the pixels.
wxString oversized_jpeg_header()
{
    const wxString small = picture(FIF_JPEG, 16, 16, 24, 90);
    bool ok = false;
    const wxString bytes_text = kvl_base64::Decode(small, &ok);
    std::string bytes;
    for (wxUniChar c : bytes_text)
        bytes.push_back(char(static_cast<unsigned char>(c.GetValue())));
    // Height and width of the baseline frame header (SOF0).
    const size_t sof = bytes.find("\xff\xc0");
    if (sof == std::string::npos)
        return {};
    bytes[sof + 5] = bytes[sof + 6] = bytes[sof + 7] = bytes[sof + 8] = char(0xff);
    return kvl_base64::Encode(bytes.data(), bytes.size());
}

TEST(PatchPreview, AnyPictureBecomes256By256At24Bits)
{
    struct row {
        const char* what;
        wxString data;
        bool ok;
        unsigned char level; // every byte, within JPEG's error
        int tolerance;
    };
    const row rows[] = {
        {"24-bit JPEG of the stored size", picture(FIF_JPEG, 256, 256, 24, 200), true, 200, 6},
        {"greyscale JPEG of another size", picture(FIF_JPEG, 40, 30, 8, 77), true, 77, 6},
        {"32-bit PNG, wider than tall", picture(FIF_PNG, 300, 120, 32, 33), true, 33, 1},
        {"8-bit PNG with a palette", picture(FIF_PNG, 3, 500, 8, 140), true, 140, 1},
        {"one pixel BMP", picture(FIF_BMP, 1, 1, 24, 9), true, 9, 1},
        {"Base64 of no picture", kvl_base64::Encode("Hello, world", 12), false, 0, 0},
        {"no Base64 at all", "**not base64**", false, 0, 0},
        {"nothing", "", false, 0, 0},
        {"a header claiming a huge picture", oversized_jpeg_header(), false, 0, 0},
    };
    for (const row& r : rows) {
        std::vector<unsigned char> pixels(3, 1); // left alone on failure
        EXPECT_EQ(pv::decode(r.data, pixels), r.ok) << r.what;
        if (!r.ok) {
            EXPECT_EQ(pixels, std::vector<unsigned char>(3, 1)) << r.what;
            continue;
        }
        ASSERT_EQ(pixels.size(), pv::pixel_bytes) << r.what;
        EXPECT_LE(spread(pixels, r.level), r.tolerance) << r.what;
    }
}

TEST(PatchPreview, EncodedBytesComeBackInTheirOrder)
{
    // Left half one colour, right half another, each pixel's bytes in the
    // order given: decoding must not swap channels or flip rows.
    std::vector<unsigned char> pixels(pv::pixel_bytes);
    for (int y = 0; y < pv::side; ++y)
        for (int x = 0; x < pv::side; ++x) {
            unsigned char* p = &pixels[(size_t(y) * pv::side + x) * 3];
            const bool top = y >= pv::side / 2;
            p[0] = top ? 220 : 20;
            p[1] = 120;
            p[2] = top ? 20 : 220;
        }
    const wxString data = pv::encode(pixels);
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(data.find('\n'), wxString::npos);
    EXPECT_EQ(data.length() % 4, 0u);
    EXPECT_EQ(pv::encode(pixels), data); // the same bytes give the same text

    std::vector<unsigned char> back;
    ASSERT_TRUE(pv::decode(data, back));
    auto at = [&](int x, int y, int c) { return int(back[(size_t(y) * pv::side + x) * 3 + c]); };
    EXPECT_NEAR(at(10, 10, 0), 20, 8);
    EXPECT_NEAR(at(10, 10, 2), 220, 8);
    EXPECT_NEAR(at(200, 240, 0), 220, 8);
    EXPECT_NEAR(at(200, 240, 1), 120, 8);
    EXPECT_NEAR(at(200, 240, 2), 20, 8);

    EXPECT_TRUE(pv::encode(std::vector<unsigned char>(pv::pixel_bytes - 1)).empty());
}

class Patch : public ::testing::Test {
protected:
    void SetUp() override
    {
        reg = new kvl_widgetregistry;
        services.set(kvl_widget::mr, reg).set(kvl_widget::tr, nullptr).set(kvl_widget::st, nullptr);
        patch = std::make_unique<kvl_patch>();
    }
    void TearDown() override
    {
        patch.reset();
        reg->clear_widgets_marked_for_deletion();
        services.restore();
        delete reg;
    }

    static TiXmlElement element(const char* xml)
    {
        TiXmlDocument doc;
        doc.Parse(xml);
        EXPECT_FALSE(doc.Error()) << xml;
        return *doc.RootElement();
    }
    static TiXmlDocument set_document()
    {
        TiXmlDocument doc;
        doc.InsertEndChild(TiXmlElement(kvl_patch::set_root_name));
        return doc;
    }
    static std::string text(const TiXmlNode& n)
    {
        TiXmlPrinter printer;
        printer.SetIndent("");
        printer.SetLineBreak("");
        n.Accept(&printer);
        return printer.CStr();
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    kvl_widgetregistry* reg = nullptr;
    kvl_test::services services;
    std::unique_ptr<kvl_patch> patch;
};

TEST_F(Patch, StartsAsConfigured)
{
    EXPECT_EQ(patch->getType(), kvl_wt::patch);
    EXPECT_EQ(patch->getPositionInSet(), kvl_patch::unset_position);
    EXPECT_EQ(patch->fade_time_ms(), 2000);
    EXPECT_EQ(patch->getIOLoadIndex(), 0);
    EXPECT_FLOAT_EQ(patch->keep_running_value(), 0);
    EXPECT_TRUE(patch->play_button.arrow_only);
    EXPECT_TRUE(patch->stop_button.toggled);
    EXPECT_TRUE(patch->pause_button.toggled);
    EXPECT_EQ(patch->snapshot.ValueStr(), "KorvalithPatch_V2_0");
    EXPECT_FALSE(patch->has_tracks());
    // Fields keep to their ranges.
    patch->fade_in_time.setIntValue(40000);
    patch->io_load_index.setIntValue(-3);
    EXPECT_EQ(patch->fade_time_ms(), kvl_patch::fade_time_max_ms);
    EXPECT_EQ(patch->getIOLoadIndex(), 0);

    cfg->setLong("/windows/misc/", "track_default_fadein", 750);
    EXPECT_EQ(kvl_patch().fade_time_ms(), 750);
}

TEST_F(Patch, NamingRules)
{
    struct row {
        const char* what;
        const char* name;
        int position;
        const char* after;
    };
    const row positions[] = {
        {"a plain number follows the position", "7", 2, "3"},
        {"a # keeps the name", "#7", 2, "#7"},
        {"no name gets the number", "", 0, "1"},
        {"a negative number is a number", "-4", 1, "2"},
        {"a name stays", "Intro", 5, "Intro"},
        {"a number with a suffix is a name", "7b", 5, "7b"},
    };
    for (const row& r : positions) {
        patch->setName(r.name);
        patch->setPositionInSet(unsigned(r.position));
        EXPECT_EQ(patch->getName().utf8_string(), r.after) << r.what;
        EXPECT_EQ(patch->getPositionInSet(), r.position) << r.what;
    }

    const std::pair<const char*, const char*> suggested[] = {
        {"12", "#12"}, {"0", "#0"}, {"Intro", "Intro"}, {"#3", "#3"}, {"", ""}, {"1.5", "1.5"},
    };
    for (const auto& [in, out] : suggested) {
        wxString name = in;
        kvl_patch::check_suggested_patchname(name);
        EXPECT_EQ(name.utf8_string(), out) << in;
    }

    struct index_row {
        const char* name;
        int index;
        const char* added;
        const char* stripped;
    };
    const index_row indexes[] = {
        {"Intro", 5, "Intro/5", "Intro"},   {"Intro/3", 5, "Intro/5", "Intro"},
        {"Intro/2", 0, "Intro/2", "Intro"}, {"a/b/c", 4, "a/4", "a/b"},
        {"Plain", 0, "Plain", "Plain"},
    };
    for (const index_row& r : indexes) {
        patch->setName(r.name);
        patch->io_load_index.setIntValue(0);
        patch->setName(r.name);
        patch->io_load_index.setIntValue(r.index); // the field tells the patch (kind 23)
        EXPECT_EQ(patch->getName().utf8_string(), r.added) << r.name;
        patch->setName(r.name);
        patch->io_load_index_title_strip_index();
        EXPECT_EQ(patch->getName().utf8_string(), r.stripped) << r.name;
    }
}

// The name button's edit: opening strips the index, confirming adds the "#"
// and the index back.
TEST_F(Patch, NameEditsKeepTheIndexSuffix)
{
    patch->io_load_index.setIntValue(3);
    patch->setName("Intro/2");
    patch->callback({float(kvl_patch::id_name), 0, 0, float(kvl_cb::text_edit_opened)});
    EXPECT_EQ(patch->getName(), "Intro");
    patch->setName("42");
    patch->callback({float(kvl_patch::id_name), 0, 0, float(kvl_cb::text_replaced)});
    EXPECT_EQ(patch->getName(), "#42/3");
    // With the index at 0 the old suffix stays until the name is edited.
    patch->setName("Intro/2");
    patch->io_load_index.setIntValue(0);
    EXPECT_EQ(patch->getName(), "Intro/2");
}

TEST_F(Patch, ReadsTheSettingsItFinds)
{
    struct row {
        const char* what;
        const char* xml;
        int fade_ms, io_index;
        float keep;
        const char* name;
    };
    const row rows[] = {
        {"everything", R"(<KorvalithPatch_V2_0 fade_in_mode="x" fade_in_time="1500" load_patch_indexed="12"
            keep_running="1" title="Intro"/>)",
         1500, 12, 1, "Intro"},
        {"a time without a mode keeps both", R"(<KorvalithPatch_V2_0 fade_in_time="1500"/>)", 2000, 0, 0, ""},
        {"keep running is any number but 0", R"(<KorvalithPatch_V2_0 keep_running="7"/>)", 2000, 0, 1, ""},
        {"out of range values are held in range",
         R"(<KorvalithPatch_V2_0 fade_in_mode="" fade_in_time="999999" load_patch_indexed="9999"/>)", 30000,
         256, 0, "/256"},
        {"text where numbers belong is skipped",
         R"(<KorvalithPatch_V2_0 fade_in_mode="" fade_in_time="soon" load_patch_indexed="many"/>)", 2000, 0,
         0, ""},
    };
    for (const row& r : rows) {
        kvl_patch p;
        p.setElement(element(r.xml));
        EXPECT_EQ(p.fade_time_ms(), r.fade_ms) << r.what;
        EXPECT_EQ(p.getIOLoadIndex(), r.io_index) << r.what;
        EXPECT_FLOAT_EQ(p.keep_running_value(), r.keep) << r.what;
        EXPECT_EQ(p.getName().utf8_string(), r.name) << r.what;
    }
}

TEST_F(Patch, WritesItsSettingsInOrderAndNoPreviewWithoutTracks)
{
    patch->setElement(element(R"(<KorvalithPatch_V2_0 title="old" keep_running="0"/>)"));
    patch->io_load_index.setIntValue(4);
    patch->setName(wxString::FromUTF8("Gr\xc3\xbc\xc3\x9f"
                                      "e"));
    patch->fade_in_time.setIntValue(500);
    patch->keep_running.setValue(1.0f);
    TiXmlDocument doc = set_document();
    ASSERT_TRUE(patch->addToSet(doc));
    ASSERT_TRUE(patch->addToSet(doc));
    const TiXmlElement* root = doc.RootElement();
    const TiXmlElement* first = root->FirstChildElement("KorvalithPatch_V2_0");
    ASSERT_TRUE(first);
    // Attributes already there stay where they stand; new ones follow in order.
    EXPECT_EQ(text(*first), "<KorvalithPatch_V2_0 title=\"Gr\xc3\xbc\xc3\x9f"
                            "e\" keep_running=\"1\" "
                            "fade_in_mode=\"\" fade_in_time=\"500\" load_patch_indexed=\"4\" />");
    EXPECT_EQ(text(*first), text(*first->NextSiblingElement()));

    TiXmlDocument other;
    EXPECT_FALSE(patch->addToSet(other));
    EXPECT_FALSE(other.RootElement());
}

TEST_F(Patch, CopiesSettingsButNotTheSnapshot)
{
    kvl_patch other;
    other.setElement(
        element(R"(<KorvalithPatch_V2_0 fade_in_mode="x" fade_in_time="750" load_patch_indexed="6"
        keep_running="1" title="Intro/6"><Track/></KorvalithPatch_V2_0>)"));
    patch->copy_over_without_snapshot(kvl_wptr<kvl_patch>(&other));
    EXPECT_EQ(patch->getName(), "Intro/6");
    EXPECT_EQ(patch->getIOLoadIndex(), 6);
    EXPECT_EQ(patch->fade_time_ms(), 750);
    EXPECT_GT(patch->keep_running_value(), 0.5f);
    EXPECT_FALSE(patch->has_tracks());
}

TEST_F(Patch, PreviewsThatCannotBeReadArePassedOver)
{
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    // Not a picture: the settings are read, the preview is not.
    patch->setElement(element(R"(<KorvalithPatch_V2_0 title="A"><Track><PreviewPic data="SGVsbG8="/></Track>
        </KorvalithPatch_V2_0>)"));
    EXPECT_EQ(patch->getName(), "A");
    EXPECT_EQ(patch->preview_texture, 0u);
    EXPECT_EQ(log.count("LS003: Cannot load patch preview image. Possibly corrupted file."), 1u);
    // No data at all gives the same.
    patch->setElement(element(R"(<KorvalithPatch_V2_0><Track><PreviewPic/></Track></KorvalithPatch_V2_0>)"));
    EXPECT_EQ(log.count("LS003: Cannot load patch preview image. Possibly corrupted file."), 2u);
    // A picture outside the first track is no preview.
    patch->setElement(element(R"(<KorvalithPatch_V2_0><Track/><Track><PreviewPic data="SGVsbG8="/></Track>
        </KorvalithPatch_V2_0>)"));
    EXPECT_EQ(log.count("LS003: Cannot load patch preview image. Possibly corrupted file."), 2u);
}

// A track's element but no picture to read back: the patch is written all the
// same, without "PreviewPic", and the error says so.
TEST_F(Patch, APreviewThatCannotBeReadBackIsLeftOutWithAnError)
{
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    patch->addElement(TiXmlElement("Track"));
    patch->setName("A");
    TiXmlDocument doc = set_document();
    ASSERT_TRUE(patch->addToSet(doc));
    const TiXmlElement* written = doc.RootElement()->FirstChildElement("KorvalithPatch_V2_0");
    ASSERT_TRUE(written);
    EXPECT_STREQ(written->Attribute("title"), "A");
    ASSERT_TRUE(written->FirstChildElement("Track"));
    EXPECT_FALSE(written->FirstChildElement("Track")->FirstChildElement("PreviewPic"));
    bool reported = false;
    for (const wxString& t : log.take_texts())
        reported |= t.Contains("LS004");
    EXPECT_TRUE(reported);
}

// Playing, pausing and stopping a patch with the clips its plays made. Its
// snapshot holds no track, so a play that loads only reaches the track
// manager, which makes the patch the set's last activated one.
class PatchPlayback : public Patch {
protected:
    void SetUp() override
    {
        Patch::SetUp();
        cfg->setLong("/windows/misc/", "track_count", 2);
        manager = std::make_unique<kvl_trackmanager>();
        set = std::make_unique<kvl_set>();
        services.set(kvl_widget::tr, manager.get()).set(kvl_widget::st, set.get());
    }
    void TearDown() override
    {
        clips.clear();
        set.reset();
        manager.reset();
        cfg->setLong("/windows/misc/", "track_count", kvl_trackmanager::default_track_count);
        Patch::TearDown();
    }
    // Whether the step loaded the patch.
    bool loads(void (kvl_patch::*press)())
    {
        set->last_activated.release();
        (patch.get()->*press)();
        return set->getLastActivatedPatch().get() == patch.get();
    }
    kvl_clip& clip(const char* mode)
    {
        clips.push_back(std::make_unique<kvl_clip>());
        clips.back()->setPlayMode(mode);
        return *clips.back();
    }
    std::vector<std::string> modes() const
    {
        std::vector<std::string> m;
        for (const auto& c : clips)
            m.push_back(c->getModeAsString().utf8_string());
        return m;
    }

    std::unique_ptr<kvl_trackmanager> manager;
    std::unique_ptr<kvl_set> set;
    std::vector<std::unique_ptr<kvl_clip>> clips;
};

// Each list drops what has gone and takes a handle once.
TEST_F(PatchPlayback, ListsKeepEachLiveClipAndLayerOnce)
{
    kvl_clip& a = clip("loop");
    kvl_clip& b = clip("loop");
    patch->addClipToList(kvl_wptr<kvl_clip>(&a));
    patch->addClipToList(kvl_wptr<kvl_clip>(&b));
    patch->addClipToList(kvl_wptr<kvl_clip>(&a));
    EXPECT_EQ(patch->clip_list.size(), 2u);
    clips.front().reset();
    patch->addClipToList(kvl_wptr<kvl_clip>(&b));
    ASSERT_EQ(patch->clip_list.size(), 1u);
    EXPECT_EQ(patch->clip_list[0].get(), &b);
}

// Pause remembers each clip's mode; play after it only resumes, and a clip
// switched by hand meanwhile keeps its new mode. Stop while paused leaves the
// patch paused: the next play only ends that, the one after loads.
TEST_F(PatchPlayback, PlayPauseAndStopFollowThePausedState)
{
    kvl_clip& a = clip("loop");
    kvl_clip& b = clip("bounce");
    EXPECT_TRUE(loads(&kvl_patch::press_playbutton));
    EXPECT_EQ(patch->pause_button.toggled, 1);
    patch->addClipToList(kvl_wptr<kvl_clip>(&a));
    patch->addClipToList(kvl_wptr<kvl_clip>(&b));

    EXPECT_FALSE(loads(&kvl_patch::press_pausebutton));
    EXPECT_TRUE(patch->paused);
    EXPECT_EQ(modes(), (std::vector<std::string>{"stop", "stop"}));
    b.setPlayMode("jitter");
    EXPECT_FALSE(loads(&kvl_patch::press_playbutton)) << "only resumes";
    EXPECT_FALSE(patch->paused);
    EXPECT_EQ(modes(), (std::vector<std::string>{"loop", "jitter"}));

    // The pause button's press is the same toggle.
    patch->callback(KVL_CALLBACK{float(kvl_patch::id_pause), 0, 0, float(kvl_zs::release)});
    EXPECT_TRUE(patch->paused);
    EXPECT_FALSE(loads(&kvl_patch::press_stopbutton));
    EXPECT_TRUE(patch->clip_list.empty());
    EXPECT_TRUE(patch->paused) << "stop leaves the pause";
    EXPECT_EQ(patch->stop_button.toggled, 1);
    EXPECT_FALSE(loads(&kvl_patch::press_playbutton)) << "nothing to resume";
    EXPECT_FALSE(patch->paused);
    EXPECT_TRUE(loads(&kvl_patch::press_playbutton));
}

class PatchGL : public Patch {
protected:
    void SetUp() override
    {
        KVL_GL_CONTEXT_OR_SKIP(gl, 64, 64);
        pool = std::make_unique<kvl_test::texture_pool>();
        Patch::SetUp();
    }
    void TearDown() override
    {
        if (!gl)
            return;
        Patch::TearDown();
        pool.reset();
    }

    std::vector<unsigned char> texture_pixels(GLuint texture)
    {
        std::vector<unsigned char> out(pv::pixel_bytes);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, out.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
        return out;
    }
    void fill_texture(GLuint texture, unsigned char r, unsigned char g, unsigned char b)
    {
        std::vector<unsigned char> rgba(size_t(pv::side) * pv::side * 4);
        for (size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = r;
            rgba[i + 1] = g;
            rgba[i + 2] = b;
            rgba[i + 3] = 255;
        }
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pv::side, pv::side, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    static const char* preview_of(const TiXmlElement& patch_element)
    {
        const TiXmlElement* t = patch_element.FirstChildElement("Track");
        const TiXmlElement* pic = t ? t->FirstChildElement("PreviewPic") : nullptr;
        return pic ? pic->Attribute("data") : nullptr;
    }

    std::unique_ptr<kvl_test::gl_context> gl;
    std::unique_ptr<kvl_test::texture_pool> pool;
};

// Written once, the preview travels with the element: every later save, and a
// patch read back from the file, write the very same text.
TEST_F(PatchGL, RoundTripKeepsThePreviewText)
{
    TiXmlElement track("Track");
    track.SetAttribute("n", 1);
    patch->addElement(track);
    patch->addElement(track);
    patch->setName("Intro");
    fill_texture(patch->patch_preview_texture(), 200, 60, 20);

    TiXmlDocument first = set_document();
    ASSERT_TRUE(patch->addToSet(first));
    const TiXmlElement* written = first.RootElement()->FirstChildElement();
    const char* data = preview_of(*written);
    ASSERT_TRUE(data);
    // Only the first track carries it.
    EXPECT_FALSE(
        written->FirstChildElement("Track")->NextSiblingElement("Track")->FirstChildElement("PreviewPic"));
    std::vector<unsigned char> pixels;
    ASSERT_TRUE(pv::decode(data, pixels));

    // The texture changes, the stored picture does not.
    fill_texture(patch->preview_texture, 0, 0, 0);
    TiXmlDocument second = set_document();
    ASSERT_TRUE(patch->addToSet(second));
    EXPECT_STREQ(preview_of(*second.RootElement()->FirstChildElement()), data);

    kvl_patch loaded;
    loaded.setElement(*written);
    EXPECT_EQ(loaded.getName(), "Intro");
    const GLuint picture = loaded.shown_preview_texture();
    ASSERT_NE(picture, 0u);
    const std::vector<unsigned char> shown = texture_pixels(picture);
    // The colours come back as they were drawn.
    EXPECT_NEAR(shown[0], 200, 8);
    EXPECT_NEAR(shown[1], 60, 8);
    EXPECT_NEAR(shown[2], 20, 8);
    TiXmlDocument third = set_document();
    ASSERT_TRUE(loaded.addToSet(third));
    EXPECT_STREQ(preview_of(*third.RootElement()->FirstChildElement()), data);
    EXPECT_EQ(text(*third.RootElement()->FirstChildElement()), text(*written));
}

// A picture whose bytes are changed at `marker` + `offset` to `value`.
wxString damaged(const wxString& data, const char* marker, size_t offset, unsigned char value)
{
    bool ok = false;
    const wxString text = kvl_base64::Decode(data, &ok);
    std::string bytes;
    for (wxUniChar c : text)
        bytes.push_back(char(static_cast<unsigned char>(c.GetValue())));
    const size_t at = bytes.find(marker);
    if (at == std::string::npos || at + offset >= bytes.size())
        return {};
    bytes[at + offset] = char(value);
    return kvl_base64::Encode(bytes.data(), bytes.size());
}

// A patch read from the set file decodes its picture only when it is first
// shown: until then nothing is uploaded and a save writes the stored text
// back byte for byte. A header the reader's check refuses is reported while
// reading, pixels that turn out damaged at the first showing; either way the
// stored text is kept.
TEST_F(PatchGL, AStoredPictureIsDecodedWhenFirstShown)
{
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    const char* unreadable = "LS003: Cannot load patch preview image. Possibly corrupted file.";
    struct row {
        const char* what;
        std::string data;
        bool refused_while_reading;
        bool decodes;
    };
    const wxString jpeg = picture(FIF_JPEG, 64, 64, 24, 150);
    const wxString png = picture(FIF_PNG, 64, 64, 24, 150);
    const row rows[] = {
        {"a good picture", picture(FIF_JPEG, 256, 256, 24, 150).utf8_string(), false, true},
        {"a good picture of another size", png.utf8_string(), false, true},
        // The first scan names Huffman tables the file never defines.
        {"a damaged JPEG header", damaged(jpeg, "\xff\xda", 6, 0x33).utf8_string(), true, false},
        // A changed byte in the picture data: its checksum fails.
        {"damaged PNG pixels", damaged(png, "IDAT", 6, 0x5a).utf8_string(), false, false},
    };
    for (const row& r : rows) {
        ASSERT_FALSE(r.data.empty()) << r.what;
        log.take_texts();
        kvl_patch loaded;
        const std::string xml = "<KorvalithPatch_V2_0 title=\"A\"><Track><PreviewPic data=\"" + r.data +
                                "\"/></Track></KorvalithPatch_V2_0>";
        loaded.setElement(element(xml.c_str()));
        EXPECT_EQ(loaded.preview_texture, 0u) << r.what << ": nothing decoded while reading";
        EXPECT_EQ(log.count(unreadable), r.refused_while_reading ? 1u : 0u) << r.what;

        TiXmlDocument doc = set_document();
        ASSERT_TRUE(loaded.addToSet(doc)) << r.what;
        ASSERT_TRUE(preview_of(*doc.RootElement()->FirstChildElement())) << r.what;
        EXPECT_EQ(preview_of(*doc.RootElement()->FirstChildElement()), r.data) << r.what;
        EXPECT_EQ(loaded.preview_texture, 0u) << r.what << ": a save needs no picture";

        const GLuint shown = loaded.shown_preview_texture();
        if (r.decodes) {
            ASSERT_NE(shown, 0u) << r.what;
            EXPECT_LE(spread(texture_pixels(shown), 150), 6) << r.what;
        } else {
            EXPECT_EQ(shown, 0u) << r.what;
        }
        EXPECT_EQ(log.count(unreadable), r.decodes ? 0u : 1u) << r.what;
        // Decoded or not, it is tried once.
        loaded.shown_preview_texture();
        EXPECT_EQ(log.count(unreadable), r.decodes ? 0u : 1u) << r.what;
    }
}

// A stored greyscale picture of another size fills the whole texture.
TEST_F(PatchGL, StoredPicturesOfAnyDepthFillTheTexture)
{
    const std::string xml = "<KorvalithPatch_V2_0><Track><PreviewPic data=\"" +
                            picture(FIF_JPEG, 50, 20, 8, 90).utf8_string() +
                            "\"/></Track></KorvalithPatch_V2_0>";
    patch->setElement(element(xml.c_str()));
    const GLuint picture = patch->shown_preview_texture();
    ASSERT_NE(picture, 0u);
    EXPECT_LE(spread(texture_pixels(picture), 90), 6);
}

TEST_F(PatchGL, PreviewAnswersOverOsc)
{
    fill_texture(patch->patch_preview_texture(), 10, 200, 10);
    kvl_oscwire::reply_channel channel;
    kvl_oscwire::osc_reply reply;
    kvl_oscwire::osc_wire wire{"/kvl/patch/1"};
    for (const wxString& id : {wxString(), wxString("P9")}) {
        const osc::ReceivedMessage& m = wire.send([&](auto& p) {
            if (!id.empty())
                p << id.utf8_str().data();
            p << "PreView";
        });
        EXPECT_TRUE(patch->osc_handler(m, id)) << id;
        ASSERT_TRUE(reply.receive(channel.peer)) << id;
        const osc::ReceivedMessage& r = reply.message();
        EXPECT_STREQ(r.AddressPattern(), "/kvl/reply");
        auto it = r.ArgumentsBegin();
        if (!id.empty()) {
            EXPECT_STREQ((it++)->AsString(), "P9");
        }
        EXPECT_STREQ((it++)->AsString(), "/kvl/patch/1");
        ++it; // the frame clock
        ASSERT_TRUE(it->IsBlob());
        const void* blob = nullptr;
        osc::osc_bundle_element_size_t size = 0;
        it->AsBlob(blob, size);
        ASSERT_GT(size, 2);
        EXPECT_EQ(static_cast<const unsigned char*>(blob)[0], 0xff); // a JPEG
        EXPECT_EQ(static_cast<const unsigned char*>(blob)[1], 0xd8);
    }
    // Anything else is the widget's.
    EXPECT_FALSE(patch->osc_handler(wire.send([](auto& p) { p << "other"; }), wxString()));
}

// Every clip of every track of the snapshot is opened through the media cache;
// a file that is not there is reported by the cache and skipped.
TEST_F(PatchGL, PreloadOpensTheMediaOfEveryStoredClip)
{
    auto cache = std::make_unique<kvl_globalmediacache>();
    services.set(kvl_widget::mc, cache.get());
    kvl_test::temp_dir dir;
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    std::vector<wxString> pictures;
    for (const char* name : {"a.png", "b.png"}) {
        pictures.push_back(wxString::FromUTF8((dir.path() / name).string()));
        ASSERT_TRUE(wxImage(8, 6).SaveFile(pictures.back(), wxBITMAP_TYPE_PNG));
    }
    const wxString missing = wxString::FromUTF8((dir.path() / "missing.png").string());
    auto track = [](std::vector<wxString> movies) {
        TiXmlElement t("Track");
        for (const wxString& m : movies) {
            TiXmlElement clip("Clip");
            clip.SetAttribute("movie", m.utf8_string());
            t.InsertEndChild(clip);
        }
        t.InsertEndChild(TiXmlElement("Layer")); // no media of its own
        return t;
    };
    patch->addElement(track({pictures[0], missing}));
    patch->addElement(track({pictures[1]}));
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    patch->preload_media();
    for (const wxString& p : pictures)
        EXPECT_EQ(kvl_globalmediacache::p_smartmedia.count(p), 1u) << p;
    EXPECT_EQ(kvl_globalmediacache::p_smartmedia.count(missing), 0u);

    patch.reset();
    reg->clear_widgets_marked_for_deletion();
    services.set(kvl_widget::mc, nullptr);
    cache.reset();
}

} // namespace
