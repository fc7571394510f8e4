/*
 * Draws text through kvl_textcache into an off-screen target and judges it by the pixels read
 * back, by the cache's own records and by whether its GL objects exist. Most tests clear the
 * target, put the drawing origin on a pixel, print, read the image and reduce it to the box of lit
 * pixels, which is then compared with a second print or with the glyph widths. Ageing is tested by
 * setting the static frame counter, which the cache reads, so no time has to pass. A second
 * fixture builds caches from absent or damaged font files and listens to the wx log.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/log.h>

#include "support/kvl_test_support.h"
#include "utils/gl_target.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_textcache.h"
#include "widgets/kvl_widget.h"

namespace {

namespace fs = std::filesystem;

// The interface is 17 GL units wide, so one unit is 256 / 17 = 15.06 pixels here and the height is
// 8.5 units.
constexpr int kW = 256;
constexpr int kH = 128;

// Found from the program's own folder, so the tests do not depend on the working directory.
fs::path font_file()
{
    return kvl_test::program_path().parent_path() / "skin" / "font" / "dejavu" / "DejaVuSans-Bold.ttf";
}

wxString font_path()
{
    return wxString::FromUTF8(font_file().string());
}

unsigned normal_size()
{
    return unsigned(kvl_textcache::get_ui_normal_font_size());
}

// Bounding box of the lit pixels, window pixels with y up.
struct lit_box {
    int count = 0;
    // The starting values lose against the first lit pixel in min and max. With no lit pixel they
    // remain and the box means nothing, so check count before using the edges.
    int x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;
    int width() const { return x2 - x1 + 1; }
};

// Keeps log messages for a search by part of their text. The mutex guards the list between the
// logging call and saw().
class log_capture : public wxLog {
public:
    bool saw(const wxString& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::any_of(m_texts.begin(), m_texts.end(),
                           [&](const wxString& t) { return t.Contains(text); });
    }

protected:
    // Overridden at this level to get the bare message, without the time stamp and level prefix
    // wxLog adds later. Nothing is passed on, so the messages do not show anywhere.
    void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_texts.push_back(msg);
    }

private:
    std::mutex m_mutex;
    std::vector<wxString> m_texts;
};

// White text drawn into an off-screen kW x kH target cleared to black, with the
// GL defaults the engine sets (blending, vertex array on), and the test frame
// registered as the main window so that text can be measured.
class TextCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display with GL");
        ASSERT_TRUE(fs::exists(font_file())) << font_file();
        home = std::make_unique<kvl_test::temp_home>();
        gl = std::make_unique<kvl_test::gl_context>(kW, kH);
        ASSERT_TRUE(gl->ok());
        kvl_desktop_set_main_window(wxDynamicCast(gl->canvas()->GetParent(), wxFrame), gl->canvas());
        // The counter is static, and the ageing test sets it far ahead.
        saved_frame = kvl_widget::framecounter;
        // Has to run before the first kvl_gl call on the new context, as states remembered from an
        // earlier context do not hold for it.
        kvl_glstate_forget_all();
        // Canvas size and target size must agree, because the cache derives its pixel scale from
        // the canvas width.
        kvl_widget::breite = kW;
        kvl_widget::hoehe = kH;
        FramebufferObject::Disable();
        target = std::make_unique<kvl_gltest::colour_target>(kW, kH);
        // Stays bound for the whole test, so drawing and pixel reads both use the target.
        target->fbo.Bind();
        kvl_glViewport(0, 0, kW, kH);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_DEPTH_TEST);
        glColor4f(1, 1, 1, 1);
        set_modelview_matrix();
        kvl_glLoadIdentity();
        // Built last, since baking uploads textures and needs the context current.
        tc = std::make_unique<kvl_textcache>(font_path());
        ASSERT_TRUE(tc->is_baked());
    }

    void TearDown() override
    {
        // The cache and the target own GL objects and have to go while the context exists, so gl
        // follows after them. The resets do nothing where SetUp stopped early.
        tc.reset();
        target.reset();
        FramebufferObject::Disable();
        kvl_desktop_set_main_window(nullptr, nullptr);
        kvl_widget::framecounter = saved_frame;
        gl.reset();
        home.reset();
    }

    // Puts the drawing origin on a pixel (GL units: 17 across the width).
    static void origin_at(int px, int py)
    {
        // The quarter pixel keeps the origin off a pixel border, where a rounding error could tip
        // it to either side. Pixel 40 becomes 40.25 / 15.06 = 2.673 units, which still falls to
        // 40.
        const float u = one_gl_unit_in_pixels();
        set_modelview_matrix();
        kvl_glLoadIdentity();
        kvl_glTranslated((float(px) + 0.25f) / u, (float(py) + 0.25f) / u, 0);
    }

    static void clear() { kvl_gltest::clear_to(0, 0, 0); }

    static std::vector<uint8_t> image() { return kvl_test::read_pixels(0, 0, kW, kH); }

    static lit_box lit(const std::vector<uint8_t>& px)
    {
        lit_box b;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                // Reads the red byte alone, which is enough for white on black. The threshold
                // drops the faintest antialiased edge pixels.
                if (px[size_t(y * kW + x) * 4] > 64) {
                    ++b.count;
                    b.x1 = std::min(b.x1, x);
                    b.x2 = std::max(b.x2, x);
                    b.y1 = std::min(b.y1, y);
                    b.y2 = std::max(b.y2, y);
                }
            }
        }
        return b;
    }

    // The image of one glPrint at the origin.
    std::vector<uint8_t> printed(int px, int py, const std::string& text, wxRealPoint offset = {0, 0},
                                 unsigned size = normal_size())
    {
        // Clearing first makes each image independent of the one before. The print still counts as
        // a draw of that string in the cache, which matters to tests that count draws.
        clear();
        origin_at(px, py);
        tc->glPrint(size, offset, text);
        return image();
    }

    // Width of the text as the sum of its glyph advances. The size must have been baked. Reading
    // the bytes as unsigned char keeps Latin-1 codes above 127 from becoming negative indices.
    float advance_of(const std::string& text, unsigned size) const
    {
        const t_kvl_bakedfont* f = tc->get_baked_font(size);
        float w = 0;
        for (unsigned char c : text)
            w += f->cdata[c].xadvance;
        return w;
    }

    // Declared so that each member comes after what it depends on, which makes the automatic
    // destruction run in the right order too.
    std::unique_ptr<kvl_test::temp_home> home;
    std::unique_ptr<kvl_test::gl_context> gl;
    std::unique_ptr<kvl_gltest::colour_target> target;
    std::unique_ptr<kvl_textcache> tc;
    int64_t saved_frame = 0;
};

TEST_F(TextCacheTest, TextSitsOnTheBaselineAtTheDrawingOrigin)
{
    const unsigned size = normal_size();
    const lit_box b = lit(printed(40, 60, "Hello"));
    ASSERT_GT(b.count, 40);
    // "Hello" has no descender: nothing lies below the baseline but antialiasing.
    EXPECT_GE(b.y1, 59);
    EXPECT_LE(b.y1, 61);
    EXPECT_LE(b.y2, 60 + int(size));
    EXPECT_GE(b.y2, 60 + int(size) / 2) << "cap height";
    // Up to three pixels of empty space in front of the H are allowed.
    EXPECT_GE(b.x1, 40);
    EXPECT_LE(b.x1, 43);
    // The last glyph ends at or before its advance, with one pixel allowed for antialiasing. The
    // lower limit of 0.8 catches text drawn at a smaller scale.
    EXPECT_LE(b.x2, 40 + int(std::ceil(advance_of("Hello", size))) + 1);
    EXPECT_GE(b.x2, 40 + int(advance_of("Hello", size) * 0.8f));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextCacheTest, OffsetMovesTextInPixelsAndPositiveYRaisesIt)
{
    const lit_box base = lit(printed(60, 50, "Offset 42"));
    ASSERT_GT(base.count, 0);
    // Whole-pixel offsets, so the same glyph pixels must be lit and just the box moves. {-5, -3}
    // also covers left and down.
    const struct {
        double dx, dy;
    } cases[] = {{7, 0}, {0, 10}, {-5, -3}, {12, 20}};
    for (const auto& c : cases) {
        const lit_box b = lit(printed(60, 50, "Offset 42", wxRealPoint(c.dx, c.dy)));
        EXPECT_EQ(b.count, base.count) << c.dx << "," << c.dy;
        EXPECT_EQ(b.x1, base.x1 + int(c.dx)) << c.dx << "," << c.dy;
        EXPECT_EQ(b.y1, base.y1 + int(c.dy)) << c.dx << "," << c.dy;
        EXPECT_EQ(b.y2, base.y2 + int(c.dy)) << c.dx << "," << c.dy;
    }
}

TEST_F(TextCacheTest, ModelviewScaleDoesNotScaleTheText)
{
    const lit_box base = lit(printed(30, 40, "Scale"));
    clear();
    origin_at(30, 40);
    // Applied after the translation, so the origin stays at (30, 40) while the glyphs would become
    // three times as large if the scale reached them.
    kvl_glScaled(3, 3, 1);
    tc->glPrint(normal_size(), wxRealPoint(0, 0), "Scale");
    const lit_box scaled = lit(image());
    EXPECT_EQ(scaled.count, base.count);
    EXPECT_EQ(scaled.x1, base.x1);
    EXPECT_EQ(scaled.y1, base.y1);
}

TEST_F(TextCacheTest, VertexArrayAfterOneHundredDrawsGivesTheSameImage)
{
    const std::string text = "Status 12:34";
    const unsigned size = normal_size();
    std::vector<uint8_t> first;
    // Goes one draw past the limit. Up to the 99th draw the entry has no vertex array, the 100th
    // creates it, and the 101st is compared with the first image.
    for (uint32_t call = 1; call <= kvl_textcache::vertex_array_after_draws + 1; ++call) {
        const std::vector<uint8_t> px = printed(20, 50, text);
        // Looked up again in each round instead of kept, since the entry belongs to the cache and
        // changes as it is drawn.
        const t_kvl_cachedstring* e = tc->get_cached_string(size, text);
        ASSERT_NE(e, nullptr);
        if (call == 1)
            first = px;
        if (call < kvl_textcache::vertex_array_after_draws) {
            ASSERT_EQ(e->vertex_array, 0u) << call;
            ASSERT_EQ(e->draw_count, call);
        } else {
            ASSERT_NE(e->vertex_array, 0u) << call;
            // Each character has a quad, the space included: 12 for this text.
            EXPECT_EQ(e->quad_count, int32_t(text.size()));
            EXPECT_EQ(glIsVertexArray(e->vertex_array), GL_TRUE);
            EXPECT_EQ(glIsBuffer(e->vertex_buffer), GL_TRUE);
        }
        if (call == kvl_textcache::vertex_array_after_draws + 1) {
            EXPECT_TRUE(px == first) << "the vertex array draws what the quads drew";
        }
    }
    EXPECT_GT(lit(first).count, 0);

    // The cached quads follow the drawing origin and the offset.
    const lit_box a = lit(first);
    const lit_box moved = lit(printed(50, 30, text, wxRealPoint(1, 2)));
    EXPECT_EQ(moved.count, a.count);
    // The origin moves from (20, 50) to (50, 30) and the offset adds (1, 2): 30 + 1 = 31 across
    // and -20 + 2 = -18 up.
    EXPECT_EQ(moved.x1, a.x1 + 31);
    EXPECT_EQ(moved.y1, a.y1 - 18);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextCacheTest, DrawingLeavesMatricesTexturingAndBuffersAsTheyWere)
{
    for (GLboolean texturing_on : {GL_FALSE, GL_TRUE}) {
        // call takes the values 0 and 101. The first pass prints once, the second 101 times more,
        // which takes the string past the 100 draws. Each texturing state has its own text and so
        // starts counting from zero.
        for (int call = 0; call < 102; call += 101) { // quads, then the vertex array
            set_projection_matrix();
            kvl_glLoadIdentity();
            kvl_glOrtho(0, 17, 0, 8.5f, -1, 1);
            origin_at(10, 20);
            if (texturing_on)
                glEnable(GL_TEXTURE_2D);
            else
                glDisable(GL_TEXTURE_2D);
            // A buffer bound by the caller. If glPrint left its own buffer or none bound, the
            // check below would see it.
            GLuint buffer = 0;
            glGenBuffers(1, &buffer);
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
            float mv_before[16], pr_before[16];
            kvl_glGetFloatv(GL_MODELVIEW_MATRIX, mv_before);
            kvl_glGetFloatv(GL_PROJECTION_MATRIX, pr_before);

            for (int i = 0; i < (call ? 101 : 1); ++i)
                tc->glPrint(normal_size(), wxRealPoint(0, 0), texturing_on ? "state on" : "state off");

            float mv[16], pr[16], gl_mv[16], gl_pr[16];
            kvl_glGetFloatv(GL_MODELVIEW_MATRIX, mv);
            kvl_glGetFloatv(GL_PROJECTION_MATRIX, pr);
            // kvl_glGetFloatv and GL itself are asked separately, because the two could drift
            // apart if a matrix were restored in one of them alone.
            glGetFloatv(GL_MODELVIEW_MATRIX, gl_mv);
            glGetFloatv(GL_PROJECTION_MATRIX, gl_pr);
            EXPECT_TRUE(std::equal(mv, mv + 16, mv_before));
            EXPECT_TRUE(std::equal(pr, pr + 16, pr_before));
            EXPECT_TRUE(std::equal(gl_mv, gl_mv + 16, mv));
            EXPECT_TRUE(std::equal(gl_pr, gl_pr + 16, pr));
            // vao starts at -1, so a query that wrote nothing cannot pass for the expected 0.
            GLint mode = 0, bound = 0, vao = -1;
            glGetIntegerv(GL_MATRIX_MODE, &mode);
            glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
            glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
            EXPECT_EQ(mode, GL_MODELVIEW);
            EXPECT_EQ(GLuint(bound), buffer);
            EXPECT_EQ(vao, 0);
            EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), texturing_on);
            EXPECT_EQ(glIsEnabled(GL_TEXTURE_COORD_ARRAY), GL_FALSE);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            glDeleteBuffers(1, &buffer);
            glDisable(GL_TEXTURE_2D);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
    }
}

TEST_F(TextCacheTest, EmptyStringAndUnbakedSizeDrawNothing)
{
    // 101 draws take the empty string past the point where a vertex array is used, so both ways of
    // drawing meet zero quads.
    for (int i = 0; i < 101; ++i)
        EXPECT_EQ(lit(printed(20, 20, "")).count, 0);
    const t_kvl_cachedstring* e = tc->get_cached_string(normal_size(), "");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->quad_count, 0);

    // One above the normal size is not baked, which the assertion confirms. Printing at it must
    // not even create a cache entry.
    const unsigned unbaked = normal_size() + 1;
    ASSERT_EQ(tc->get_font_texture(unbaked), 0u);
    EXPECT_EQ(lit(printed(20, 20, "Nothing", {0, 0}, unbaked)).count, 0);
    EXPECT_EQ(tc->cached_string_count(unbaked), 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextCacheTest, EveryLatinOneGlyphFitsItsTexture)
{
    const unsigned sizes[] = {unsigned(kvl_textcache::get_ui_small_font_size()),
                              normal_size(),
                              unsigned(kvl_textcache::get_ui_medium_font_size()),
                              unsigned(kvl_textcache::get_ui_large_font_size()),
                              48,
                              72};
    // The two largest sizes go beyond the interface's own. Larger glyphs need a higher bitmap, so
    // these are the sizes where a fixed height would cut off the last rows.
    for (unsigned size : sizes) {
        tc->BuildFont(size);
        const t_kvl_bakedfont* f = tc->get_baked_font(size);
        ASSERT_NE(f, nullptr) << size;
        ASSERT_NE(tc->get_font_texture(size), 0u) << size;
        GLint h = 0;
        glBindTexture(GL_TEXTURE_2D, tc->get_font_texture(size));
        // Asks GL for the real height, so that the record the texture coordinates depend on is
        // checked against the uploaded texture.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(h, f->bitmap_height) << size;
        for (int code = 32; code < 256; ++code) {
            const t_kvl_bakedchar& c = f->cdata[size_t(code)];
            EXPECT_GT(c.xadvance, 0) << "size " << size << " code " << code;
            EXPECT_LE(c.y1, f->bitmap_height) << "size " << size << " code " << code;
            EXPECT_LE(c.x1, f->bitmap_width) << "size " << size << " code " << code;
            // Leaves out the space, the control codes 127 to 159 and the no-break space 160, which
            // need an advance but may have no pixels.
            const bool visible = (code > 32 && code < 127) || code > 160;
            if (visible) {
                EXPECT_GT(c.x1, c.x0) << "size " << size << " code " << code;
            }
        }
        // The last Latin-1 letter really shows.
        EXPECT_GT(lit(printed(20, 20, "\xff\xe9", {0, 0}, size)).count, 0) << size;
    }
}

TEST_F(TextCacheTest, RenderConvertsToLatinOneInAnyLocale)
{
    const unsigned size = normal_size();
    // The literals are split before the "e", which would otherwise be read as one more digit of
    // the hex escape. The euro sign and the l with stroke are not in Latin-1 and become one
    // question mark each, however many UTF-8 bytes they had.
    const struct {
        const char* utf8;
        std::string latin1;
    } cases[] = {
        {"Gr\xc3\xbc\xc3\x9f"
         "e",
         "Gr\xfc\xdf"
         "e"},
        {"5 \xe2\x82\xac", "5 ?"},
        {"\xc3\x85ngstr\xc3\xb6m \xc5\x82", "\xc5ngstr\xf6m ?"},
        {"plain", "plain"},
    };
    // Copied into a string, because the next setlocale call may overwrite the text its result
    // points to.
    const std::string old_ctype = std::setlocale(LC_CTYPE, nullptr);
    for (const char* locale : {"C.UTF-8", "C"}) {
        ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr) << locale;
        for (const auto& c : cases) {
            const wxString text = wxString::FromUTF8(c.utf8);
            EXPECT_EQ(kvl_textcache::to_latin1(text), c.latin1);
            clear();
            origin_at(10, 40);
            tc->render(text, size);
            const std::vector<uint8_t> rendered = image();
            EXPECT_GT(lit(rendered).count, 0) << c.utf8;
            // render() without a box equals a print raised by 4 pixels. Its image was read before
            // this call, as printed() clears the target.
            EXPECT_TRUE(rendered == printed(10, 40, c.latin1, wxRealPoint(0, 4))) << locale << " " << c.utf8;
        }
    }
    std::setlocale(LC_CTYPE, old_ctype.c_str());
}

TEST_F(TextCacheTest, BoxAlignment)
{
    const unsigned size = normal_size();
    const wxString text = "Align me";
    const wxSize extent = tc->get_text_extent(size, text);
    ASSERT_GT(extent.GetWidth(), 20);
    const float tw = float(extent.GetWidth());
    const float wide = tw + 60, narrow = tw - 20, box_h = 30;
    // Centre of the box, less half the size, plus a third of it as an integer. For size 18 that is
    // 15 - 9 + 6 = 12 pixels above the box's lower edge.
    const float y = box_h * 0.5f - float(size) * 0.5f + float(size / 3);
    const struct {
        float box_w;
        t_kvl_textalign_horizontal align;
        float expected_x; // offset of the glPrint that render must equal
    } cases[] = {
        {wide, kvl_textalign_left, 2},
        {wide, kvl_textalign_center, (wide - tw) * 0.5f}, // as much room at either side
        {wide, kvl_textalign_right, wide - tw - 4 + 2},
        {narrow, kvl_textalign_right, 2}, // narrower than the text: starts as left does
        {narrow, kvl_textalign_center, 2},
    };
    for (const auto& c : cases) {
        clear();
        origin_at(5, 50);
        tc->render(text, size, BBOX(0, 0, c.box_w, box_h), c.align);
        const std::vector<uint8_t> rendered = image();
        EXPECT_TRUE(rendered == printed(5, 50, "Align me", wxRealPoint(c.expected_x, y)))
            << "box " << c.box_w << " align " << int(c.align);
        const lit_box b = lit(rendered);
        EXPECT_GE(b.x1, 5 + int(c.expected_x)) << int(c.align);
        EXPECT_LE(b.x1, 5 + int(c.expected_x) + 3) << int(c.align);
    }
    // Vertically the text stays inside the box placed at the origin.
    const lit_box b = lit(printed(5, 50, "Align me", wxRealPoint(2, y)));
    EXPECT_GE(b.y1, 50);
    EXPECT_LE(b.y2, 50 + int(box_h));
    // Measured once per text and size.
    EXPECT_EQ(tc->cached_extent_count(size), 1u);
}

TEST_F(TextCacheTest, StringsNotDrawnForAWhileAreDroppedWithTheirGlObjects)
{
    const unsigned size = normal_size();
    kvl_widget::framecounter = 1000;
    for (uint32_t i = 0; i < kvl_textcache::vertex_array_after_draws; ++i)
        tc->glPrint(size, wxRealPoint(0, 0), "old");
    tc->get_text_extent(size, "old");
    const t_kvl_cachedstring* e = tc->get_cached_string(size, "old");
    ASSERT_NE(e, nullptr);
    // The GL names are copied now, because e must not be used once the sweep has dropped its
    // entry.
    const GLuint vao = e->vertex_array, vbo = e->vertex_buffer;
    ASSERT_NE(vao, 0u);
    ASSERT_EQ(glIsBuffer(vbo), GL_TRUE);

    // Drawn again just within the limit: stays.
    kvl_widget::framecounter = 1000 + kvl_textcache::evict_after_frames;
    tc->glPrint(size, wxRealPoint(0, 0), "recent");
    tc->get_text_extent(size, "recent");
    ASSERT_NE(tc->get_cached_string(size, "old"), nullptr);

    // The sweep interval is added because old entries are looked for at intervals and not in each
    // frame. "old" is now past the limit, while "recent" is interval + 1 frames old. The lookup of
    // "old" above did not renew it, or it would have stayed as "recent" does.
    kvl_widget::framecounter =
        1000 + kvl_textcache::evict_after_frames + kvl_textcache::sweep_interval_frames + 1;
    tc->glPrint(size, wxRealPoint(0, 0), "new");
    EXPECT_EQ(tc->get_cached_string(size, "old"), nullptr);
    EXPECT_NE(tc->get_cached_string(size, "recent"), nullptr);
    EXPECT_NE(tc->get_cached_string(size, "new"), nullptr);
    EXPECT_EQ(glIsVertexArray(vao), GL_FALSE);
    EXPECT_EQ(glIsBuffer(vbo), GL_FALSE);
    EXPECT_EQ(tc->cached_extent_count(size), 1u) << "only the recent extent stays";

    // A dropped string starts over and draws as before.
    const lit_box again = lit(printed(20, 20, "old"));
    EXPECT_GT(again.count, 0);
    // The count begins at 1 again, so the string needs the full number of draws before it gets a
    // new vertex array.
    EXPECT_EQ(tc->get_cached_string(size, "old")->draw_count, 1u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextCacheTest, ManyDistinctStringsInOneFrameStayBounded)
{
    const unsigned size = normal_size();
    // 500 more than fit. The frame counter stands still here, so no entry grows old and the upper
    // limit alone has to make room.
    const size_t n = kvl_textcache::max_entries_per_size + 500;
    for (size_t i = 0; i < n; ++i) {
        tc->glPrint(size, wxRealPoint(0, 0), std::to_string(i));
        tc->glPrint(size, wxRealPoint(0, 0), "label"); // drawn all the time
        if (i % 4 == 0)
            tc->get_text_extent(size, wxString::FromUTF8(std::to_string(i)));
        tc->get_text_extent(size, "label");
        ASSERT_LE(tc->cached_string_count(size), kvl_textcache::max_entries_per_size);
        ASSERT_LE(tc->cached_extent_count(size), kvl_textcache::max_entries_per_size);
    }
    // Drawn in each round, "label" outlives the numbers around it. The newest number is kept and
    // the first one is gone, so room is made from the least recently drawn end.
    EXPECT_NE(tc->get_cached_string(size, "label"), nullptr);
    EXPECT_NE(tc->get_cached_string(size, std::to_string(n - 1)), nullptr);
    EXPECT_EQ(tc->get_cached_string(size, "0"), nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextCacheTest, KillFontsFreesTexturesAndVertexArrays)
{
    const unsigned size = normal_size();
    for (uint32_t i = 0; i < kvl_textcache::vertex_array_after_draws; ++i)
        tc->glPrint(size, wxRealPoint(0, 0), "kill");
    // All names are read before KillFonts, which drops the entry they are stored in.
    const GLuint vao = tc->get_cached_string(size, "kill")->vertex_array;
    const GLuint vbo = tc->get_cached_string(size, "kill")->vertex_buffer;
    const GLuint tex = tc->get_font_texture(size);
    ASSERT_EQ(glIsTexture(tex), GL_TRUE);

    tc->KillFonts();
    EXPECT_EQ(glIsTexture(tex), GL_FALSE);
    EXPECT_EQ(glIsVertexArray(vao), GL_FALSE);
    EXPECT_EQ(glIsBuffer(vbo), GL_FALSE);
    EXPECT_EQ(tc->cached_string_count(size), 0u);
    EXPECT_NE(tc->get_baked_font(size), nullptr) << "the glyph records stay";
    // The glyph records remain but the texture is gone, so a print draws nothing and does not bake
    // the font again.
    EXPECT_EQ(lit(printed(20, 20, "kill")).count, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextCacheTest, CorrectionFactor)
{
    const struct {
        int64_t canvas;
        int vw, vh;
        double x, y;
    } cases[] = {{256, 256, 128, 17, 8.5}, {512, 256, 128, 8.5, 4.25}, {256, 128, 128, 8.5, 8.5}};
    for (const auto& c : cases) {
        kvl_widget::breite = c.canvas;
        kvl_glViewport(0, 0, c.vw, c.vh);
        const wxRealPoint f = tc->get_correction_factor(123.0f);
        EXPECT_DOUBLE_EQ(f.x, c.x);
        EXPECT_DOUBLE_EQ(f.y, c.y);
    }
    kvl_widget::breite = kW;
    kvl_glViewport(0, 0, kW, kH);
}

// ---- the font file ----

class TextCacheFontFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display with GL");
        home = std::make_unique<kvl_test::temp_home>();
        gl = std::make_unique<kvl_test::gl_context>(64, 64);
        ASSERT_TRUE(gl->ok());
        kvl_glstate_forget_all();
        kvl_widget::breite = 64;
        kvl_widget::hoehe = 64;
        kvl_glViewport(0, 0, 64, 64);
        glEnableClientState(GL_VERTEX_ARRAY);
        // SetActiveTarget hands back the earlier target, which may be null. The separate flag
        // therefore tells TearDown whether there is something to put back.
        old_target = wxLog::SetActiveTarget(&log);
        logging = true;
    }
    void TearDown() override
    {
        if (logging)
            wxLog::SetActiveTarget(old_target);
        gl.reset();
        home.reset();
    }

    // A broken cache bakes nothing, draws nothing and makes no GL error.
    static void expect_inert(kvl_textcache& tc)
    {
        EXPECT_FALSE(tc.is_baked());
        EXPECT_EQ(tc.get_font_texture(unsigned(kvl_textcache::get_ui_normal_font_size())), 0u);
        tc.glPrint(unsigned(kvl_textcache::get_ui_normal_font_size()), wxRealPoint(0, 0), "nothing");
        EXPECT_EQ(tc.cached_string_count(unsigned(kvl_textcache::get_ui_normal_font_size())), 0u);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    std::unique_ptr<kvl_test::temp_home> home;
    std::unique_ptr<kvl_test::gl_context> gl;
    log_capture log;
    wxLog* old_target = nullptr;
    bool logging = false;
};

TEST_F(TextCacheFontFileTest, UiFontIsInTheResourceFolder)
{
    EXPECT_TRUE(kvl_textcache::get_ui_font_path().EndsWith("/skin/font/dejavu/DejaVuSans-Bold.ttf"));
    EXPECT_TRUE(fs::exists(font_file()));
    EXPECT_TRUE(fs::exists(font_file().parent_path() / "LICENSE"));
    // The interface sizes share one scale and keep the ratio 14 : 18 : 24 : 36, so the scale found
    // from the small size predicts the others.
    const float s = kvl_textcache::get_ui_small_font_size() / 14.0f;
    EXPECT_FLOAT_EQ(kvl_textcache::get_ui_normal_font_size(), 18.0f * s);
    EXPECT_FLOAT_EQ(kvl_textcache::get_ui_medium_font_size(), 24.0f * s);
    EXPECT_FLOAT_EQ(kvl_textcache::get_ui_large_font_size(), 36.0f * s);
}

TEST_F(TextCacheFontFileTest, MissingFontReportsI001)
{
    // Neither the folder nor the file exists in the fresh temporary home. The log target is
    // already in place, since the message is written during construction.
    kvl_textcache tc(wxString::FromUTF8((home->path() / "no" / "font.ttf").string()));
    EXPECT_TRUE(log.saw("I001: Exe path error, cannot open resources"));
    expect_inert(tc);
}

TEST_F(TextCacheFontFileTest, UnusableFontFilesAreRefusedSafely)
{
    std::ifstream in(font_file(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<char> real((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Guards the slices of 4096 and 100000 bytes taken below.
    ASSERT_GT(real.size(), 200000u);
    std::vector<char> bad_table = std::vector<char>(real.begin(), real.begin() + 4096);
    std::vector<char> garbage(8192);
    // Takes bits 24 to 31 of the product, which gives bytes without a pattern that are the same in
    // every run, so a failure can be repeated. Index 1 gives 0x9E.
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = char(i * 2654435761u >> 24);
    const struct {
        const char* name;
        std::vector<char> bytes;
    } cases[] = {
        {"truncated.ttf", std::vector<char>(real.begin(), real.begin() + 100000)},
        {"header_only.ttf", bad_table},
        {"garbage.ttf", garbage},
        {"empty.ttf", {}},
    };
    for (const auto& c : cases) {
        const fs::path p = home->path() / c.name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the cache opens the file.
        std::ofstream(p, std::ios::binary).write(c.bytes.data(), std::streamsize(c.bytes.size()));
        kvl_textcache tc(wxString::FromUTF8(p.string()));
        SCOPED_TRACE(c.name);
        expect_inert(tc);
    }
}

} // namespace
