// The mask painter on a real GL context: the brush and crosshair maths on
// small masks, the clipped uploads, the pointer's checkpoints, polygons, the
// coordinate read-back, the mask following its warped host, picture files,
// the undo states and the "Bitmask" node.
#include <sys/stat.h>
#include <tinyxml.h>
#include <wx/filename.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "keystone_fixture.h"
#include "keystone_xml_text.h"
#include "mapping/kvl_bitmask.h"
#include "mapping/kvl_keystone2element_bitmask.h"
#include "support/kvl_test_log.h"
#include "widgets/input_events.h"

// After the wx headers.
#include <FreeImage.h>

using namespace kvl_keystone_test;

namespace {

class Bitmask : public keystone_fixture {
protected:
    void SetUp() override
    {
        keystone_fixture::SetUp();
        if (!gl)
            return;
        ks->clear_elements();
        dir = std::filesystem::path(testing::TempDir()) / ("bitmask_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        kvl_widget::w_extents.clear();
        if (gl)
            std::filesystem::remove_all(dir);
        keystone_fixture::TearDown();
    }

    kvl_bitmask& mask() { return ks->bitmask; }
    // The mask position that centres a dab of an odd size on pixel (x, y).
    void aim_at(int x, int y)
    {
        mask().mask_position = wxRealPoint(double(x + 1) / mask().mask_width, double(y + 1) / mask().mask_height);
    }
    void fill(uint8_t value)
    {
        std::fill(mask().mask_data.begin(), mask().mask_data.end(), value);
        mask().syncTextureAll();
    }
    // The mask texture as GL holds it, BGRA rows bottom-up.
    std::vector<uint8_t> texture_bytes()
    {
        const int W = mask().mask_width, H = mask().mask_height;
        std::vector<uint8_t> out(size_t(W) * size_t(H) * 4);
        FramebufferObject fbo;
        fbo.Bind();
        fbo.AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, mask().mask_texture);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, W, H, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
        fbo.Unbind();
        return out;
    }
    // The painter is the top widget under the pointer, as after a hover.
    void pointer_over_mask()
    {
        kvl_widget::w_extents.clear();
        kvl_widget::w_extents.push_back({BBOX(-1e6f, -1e6f, 1e6f, 1e6f), 0, mask().runtime_id});
    }
    void pointer(int32_t state, double vx = 0, double vy = 0)
    {
        // Extents of a 400 x 300 pixel view: view coordinates are their fractions.
        mask().extents = BBOX(0, 0, 400, 300);
        ZEIGERSTATUS zs{int32_t(vx * 400), int32_t(vy * 300), state, 0};
        mask().pointer_callback(zs);
    }
    std::string path(const char* name) const { return (dir / name).string(); }

    std::filesystem::path dir;
};

} // namespace

TEST_F(Bitmask, ANewMaskIsVisibleEverywhereOnAHostInPivotModeOverTheOutput)
{
    kvl_bitmask& m = mask();
    EXPECT_EQ(m.mask_width, w);
    EXPECT_EQ(m.mask_height, h);
    EXPECT_EQ(m.mask_size, uint64_t(w) * uint64_t(h) * 4);
    EXPECT_TRUE(std::all_of(m.mask_data.begin(), m.mask_data.end(), [](uint8_t v) { return v == 255; }));
    EXPECT_EQ(texture_bytes(), m.mask_data);
    kvl_keystone2element& host = m.host();
    EXPECT_EQ(host.element_type, kvl_keystone2element::kind_bitmask);
    EXPECT_EQ(host.uv_box.x2, float(w));
    EXPECT_EQ(host.uv_box.y2, float(h));
    EXPECT_EQ(host.iprecision, kvl_bitmask::host_precision);
    EXPECT_EQ(host.construction_mode, keystone2element_pivot_mode);
    EXPECT_EQ(host.keystone_element_name, "Bitmask");
    EXPECT_EQ(host.fopacity, 1.0f);
    EXPECT_FALSE(host.can_delete());
    EXPECT_FALSE(host.can_duplicate());
}

// The whole-mask upload tells the mask pass whether it may skip the mask: only
// while every byte is 255, whichever byte is not and also when all are alike.
TEST_F(Bitmask, TheMaskIsAllVisibleOnlyWhileEveryByteIs255)
{
    kvl_bitmask& m = mask();
    const size_t n = m.mask_data.size();
    ASSERT_GT(n, 8u);
    struct row {
        const char* what;
        size_t at;
        uint8_t value;
        bool whole_mask;
        bool visible;
    };
    const row rows[] = {
        {"untouched", 0, 255, false, true},
        {"first byte", 0, 254, false, false},
        {"second byte", 1, 0, false, false},
        {"a middle byte", n / 2 + 1, 128, false, false},
        {"last byte", n - 1, 254, false, false},
        {"every byte alike below 255", 0, 254, true, false},
        {"every byte 0", 0, 0, true, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fill(255);
        ASSERT_TRUE(m.mask_all_visible());
        if (r.whole_mask)
            std::fill(m.mask_data.begin(), m.mask_data.end(), r.value);
        else
            m.mask_data[r.at] = r.value;
        m.syncTextureAll();
        EXPECT_EQ(m.mask_all_visible(), r.visible);
    }
}

// The brush's value at the centre of the dab, half way out and at its
// corner, for the weights, sizes and brightnesses that bound the maths.
TEST_F(Bitmask, TheBrushMovesTheCentreByTheWeightAndFallsOffToTheRim)
{
    struct row {
        const char* what;
        int weight, size, brightness, old;
        int centre, half_way, corner;
    };
    const row rows[] = {
        {"weight 100: the centre becomes the brightness", 100, 5, 0, 255, 0, 127, 255},
        {"weight 1: one percent of the way", 1, 5, 0, 255, 252, 252, 255},
        {"weight 1 towards white", 1, 5, 255, 0, 2, 2, 0},
        {"size 1: the pixel is the centre", 50, 1, 0, 200, 100, -1, -1},
        {"size 1, weight 100", 100, 1, 30, 200, 30, -1, -1},
    };
    ASSERT_TRUE(mask().initSize(wxSize(20, 20)));
    for (const row& t : rows) {
        SCOPED_TRACE(t.what);
        fill(uint8_t(t.old));
        mask().pixel(10, 10)[3] = 77;
        mask().marker_type = kvl_bitmask::marker_brush;
        mask().pen_weight = t.weight;
        mask().pen_size = t.size;
        mask().pen_brightness = t.brightness;
        aim_at(10, 10);
        ZEIGERSTATUS zs;
        mask().doStroke(zs);
        const uint8_t* c = mask().pixel(10, 10);
        EXPECT_EQ(int(c[0]), t.centre);
        EXPECT_EQ(int(c[1]), t.centre);
        EXPECT_EQ(int(c[2]), t.centre);
        EXPECT_EQ(int(c[3]), 77) << "alpha stays";
        if (t.half_way >= 0) {
            EXPECT_EQ(int(mask().pixel(10, 9)[0]), t.half_way) << "one pixel from the centre";
        }
        if (t.corner >= 0) {
            EXPECT_EQ(int(mask().pixel(8, 8)[0]), t.corner) << "the square's corner";
        }
        EXPECT_EQ(int(mask().pixel(13, 10)[0]), t.old) << "outside the square";
        EXPECT_EQ(texture_bytes(), mask().mask_data);
    }
}

TEST_F(Bitmask, TheCrosshairDrawsRowAndColumn74OfA150PixelSquare)
{
    ASSERT_TRUE(mask().initSize(wxSize(200, 200)));
    mask().pen_size = 150;
    mask().pen_brightness = 40;
    for (int tool : {kvl_bitmask::marker_crosshair, kvl_bitmask::marker_comment}) {
        SCOPED_TRACE(tool);
        fill(255);
        mask().marker_type = tool;
        aim_at(100, 100);
        ZEIGERSTATUS zs;
        mask().doStroke(zs);
        // The square starts at 26: its column and row 74 are pixel 100.
        int changed = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) {
                const bool line = (x == 100 && y >= 26 && y < 176) || (y == 100 && x >= 26 && x < 176);
                const int want = line ? 40 : 255;
                if (int(mask().pixel(x, y)[0]) != want && changed++ < 3)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << int(mask().pixel(x, y)[0]);
            }
        EXPECT_EQ(changed, 0);
    }
}

// A dab over each corner writes only the pixels inside the mask, and the
// upload clipped to the mask brings the texture to the bytes.
TEST_F(Bitmask, ADabOverTheBorderStaysInsideAndUploadsTheClippedRectangle)
{
    ASSERT_TRUE(mask().initSize(wxSize(20, 12)));
    mask().pen_size = 9;
    mask().pen_weight = 100;
    mask().pen_brightness = 0;
    struct row {
        int x, y;
    };
    for (const row& t : {row{0, 0}, row{19, 11}, row{-2, 5}, row{19, -3}}) {
        SCOPED_TRACE(testing::Message() << t.x << "," << t.y);
        fill(255);
        aim_at(t.x, t.y);
        ZEIGERSTATUS zs;
        mask().doStroke(zs);
        EXPECT_EQ(mask().mask_data.size(), size_t(20 * 12 * 4));
        EXPECT_EQ(texture_bytes(), mask().mask_data);
        while (glGetError() != GL_NO_ERROR)
            ADD_FAILURE() << "GL error";
    }
    // The corner dab's square starts at -3 (truncated toward zero): its
    // centre is pixel 1.
    fill(255);
    aim_at(0, 0);
    ZEIGERSTATUS zs;
    mask().doStroke(zs);
    EXPECT_EQ(mask().pixel(1, 1)[0], 0);
    EXPECT_GT(mask().pixel(0, 0)[0], 0);
}

TEST_F(Bitmask, NoDabWhereThePointerIsOverNoPartOfTheHost)
{
    fill(255);
    mask().mask_position = wxRealPoint(-1, -1);
    mask().pen_brightness = 0;
    ZEIGERSTATUS zs;
    mask().doStroke(zs);
    EXPECT_TRUE(std::all_of(mask().mask_data.begin(), mask().mask_data.end(), [](uint8_t v) { return v == 255; }));
}

// A click with the brush paints one dab at the release; the checkpoint of
// that release comes before the dab, the next one holds it.
TEST_F(Bitmask, AClickWithoutAMovePaintsOneDabAfterItsCheckpoint)
{
    pointer_over_mask();
    mask().marker_type = kvl_bitmask::marker_brush;
    mask().pen_size = 5;
    mask().pen_weight = 100;
    mask().pen_brightness = 0;
    aim_at(10, 10);
    const size_t states = mask().history.size();
    pointer(kvl_zs::release);
    EXPECT_EQ(mask().history.size(), states + 1);
    EXPECT_EQ(mask().pixel(10, 10)[0], 0) << "the dab";
    EXPECT_EQ(mask().pixel(20, 20)[0], 255) << "only one";
    const std::vector<uint8_t> painted = mask().mask_data;

    mask().put_state(mask().history.front());
    EXPECT_EQ(mask().pixel(10, 10)[0], 255) << "the release's checkpoint is from before its dab";
    mask().mask_data = painted;
    aim_at(30, 30);
    pointer(kvl_zs::release);
    mask().put_state(mask().history.front());
    EXPECT_EQ(mask().pixel(10, 10)[0], 0) << "the next checkpoint holds the first dab";
    EXPECT_EQ(mask().pixel(30, 30)[0], 255);

    // Not over the painter (nor its host): the checkpoint, no dab.
    kvl_widget::w_extents.clear();
    aim_at(40, 20);
    pointer(kvl_zs::release);
    EXPECT_EQ(mask().pixel(40, 20)[0], 255);
}

TEST_F(Bitmask, DraggingTheBrushPaintsADabPerMotionWithoutACheckpoint)
{
    pointer_over_mask();
    mask().pen_size = 3;
    const size_t states = mask().history.size();
    for (int x : {5, 15, 25}) {
        aim_at(x, 10);
        pointer(kvl_zs::drag, 0.5, 0.5);
    }
    EXPECT_EQ(mask().history.size(), states);
    for (int x : {5, 15, 25})
        EXPECT_EQ(mask().pixel(x, 10)[0], 0) << x;
    EXPECT_EQ(mask().pixel(10, 10)[0], 255) << "dabs are not joined";
    EXPECT_DOUBLE_EQ(mask().view_position.x, 0.5);
}

// Corners come from releases; a release within 40 widget pixels of the first
// corner fills the polygon, fewer than three corners fill nothing, and a
// double-click or Escape in Bitmap mode drops the polygon.
TEST_F(Bitmask, PolygonsCloseNearTheFirstCornerAndAreDroppedByDoubleClickOrEscape)
{
    mask().marker_type = kvl_bitmask::marker_polygon;
    mask().pen_brightness = 0;
    auto corner = [&](double x, double y) {
        pointer(kvl_zs::hover, x, y);
        mask().mask_position = wxRealPoint(x, y);
        pointer(kvl_zs::release, x, y);
    };
    corner(0.1, 0.1);
    corner(0.9, 0.1);
    corner(0.9, 0.9);
    ASSERT_EQ(mask().polygon_mask_points.size(), 3u);
    // 40 pixels of a 400 pixel wide view: 0.1; just outside it is a new corner.
    pointer(kvl_zs::hover, 0.1, 0.205);
    EXPECT_FALSE(mask().polygon_almost_close());
    pointer(kvl_zs::hover, 0.1, 0.19);
    EXPECT_TRUE(mask().polygon_almost_close());
    const size_t states = mask().history.size();
    pointer(kvl_zs::release, 0.1, 0.19);
    EXPECT_TRUE(mask().polygon_mask_points.empty());
    EXPECT_TRUE(mask().polygon_view_points.empty());
    EXPECT_EQ(mask().history.size(), states + 1);
    const int W = mask().mask_width, H = mask().mask_height;
    EXPECT_EQ(mask().pixel(int(W * 0.8), int(H * 0.3))[0], 0) << "inside the triangle";
    EXPECT_EQ(mask().pixel(int(W * 0.8), int(H * 0.3))[3], 255);
    EXPECT_EQ(mask().pixel(int(W * 0.2), int(H * 0.8))[0], 255) << "outside it";
    EXPECT_EQ(texture_bytes(), mask().mask_data);

    // Two corners: nothing drawn, the lists emptied, a checkpoint all the same.
    fill(255);
    corner(0.3, 0.3);
    corner(0.6, 0.6);
    const size_t before = mask().history.size();
    corner(0.31, 0.31);
    EXPECT_TRUE(mask().polygon_mask_points.empty());
    EXPECT_EQ(mask().history.size(), before + 1);
    EXPECT_TRUE(std::all_of(mask().mask_data.begin(), mask().mask_data.end(), [](uint8_t v) { return v == 255; }));

    corner(0.3, 0.3);
    corner(0.6, 0.6);
    pointer(kvl_zs::double_click, 0.6, 0.6);
    EXPECT_TRUE(mask().polygon_mask_points.empty());
    EXPECT_TRUE(mask().polygon_view_points.empty());

    corner(0.3, 0.3);
    ks->bitmap_mode = true;
    EXPECT_EQ(ks->event_happened(kvl_scenetest::key(WXK_ESCAPE)), consumed);
    EXPECT_TRUE(mask().polygon_mask_points.empty());
    // Changing the tool keeps a polygon in progress.
    corner(0.3, 0.3);
    mask().marker_type = kvl_bitmask::marker_brush;
    mask().marker_type = kvl_bitmask::marker_polygon;
    EXPECT_EQ(mask().polygon_mask_points.size(), 1u);
}

TEST_F(Bitmask, TheCoordinateEncodingDecodesToThePixelUnderThePointer)
{
    // The host a little smaller than the output: the rim reads as no mask.
    kvl_keystone2element& host = mask().host();
    host.pivots[0]->set_translation_xy(-0.4f, -0.4f);
    host.pivots[1]->set_translation_xy(-0.4f, 0.5f);
    host.pivots[2]->set_translation_xy(0.5f, -0.4f);
    host.trigger_mesh_vao_update();
    const GLuint t = keep(kvl_test::rgba_texture(w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4, 0)));
    FramebufferObject fbo;
    fbo.Bind();
    fbo.AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t);
    {
        glstatesaver state;
        set_projection_matrix();
        kvl_glLoadIdentity();
        kvl_glOrtho(0, 1, 0, 1, -1, 1);
        set_modelview_matrix();
        kvl_glLoadIdentity();
        kvl_glViewport(0, 0, w, h);
        mask().render_coordinates();
    }
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    ASSERT_TRUE(kvl_bitmask::bitmask_shader_ui && kvl_bitmask::bitmask_shader_ui->compiled);
    struct row {
        int x, y;
    };
    for (const row& p : {row{w - 1, h - 1}, row{w / 2, h / 2}, row{w - 5, h / 3}, row{w / 2 + 3, h - 2}}) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        mask().read_pixel_at(wxPoint(p.x, p.y));
        // The mask pixel drawn there: the uv runs over the host's box.
        const double u = ((p.x + 0.5) / w - 0.1) / 0.9, v = ((p.y + 0.5) / h - 0.1) / 0.9;
        EXPECT_NEAR(mask().mask_position.x, u, 0.5 / w);
        EXPECT_NEAR(mask().mask_position.y, v, 0.5 / h);
    }
    mask().read_pixel_at(wxPoint(1, 1));
    EXPECT_EQ(mask().mask_position, wxRealPoint(-1, -1)) << "outside the host";
    fbo.Unbind();

    const unsigned char black[4] = {0, 0, 0, 255}, some[4] = {10, 20, 30, 40};
    EXPECT_EQ(kvl_bitmask::decode_mask_position(black), wxRealPoint(-1, -1));
    const wxRealPoint d = kvl_bitmask::decode_mask_position(some);
    EXPECT_DOUBLE_EQ(d.x, 30 / 255.0 + 20 / 65025.0);
    EXPECT_DOUBLE_EQ(d.y, 10 / 255.0 + 40 / 65025.0);
}

// The mask is sampled through the host's texture coordinates: squeezing the
// host into the left half squeezes the mask with it, and beyond the host the
// output is black.
TEST_F(Bitmask, AWarpedHostWarpsTheMask)
{
    add_element(quarters());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x)
            mask().pixel(x, y)[2] = 0;
    mask().syncTextureAll();
    kvl_keystone2element& host = mask().host();
    for (int i : {2, 3}) {
        kvl_keystone2pivot& p = *host.pivots[size_t(i)];
        p.set_translation_xy(0, p.translation_y);
    }
    host.trigger_mesh_vao_update();
    const std::vector<uint8_t> px = pass();
    const kvl_test::rgba black{0, 0, 0, 255};
    for (int y : {2, h / 4, h - 3}) {
        SCOPED_TRACE(y);
        for (int x : {1, w / 8, w / 4 - 2})
            EXPECT_EQ(at(px, x, y), black) << "the mask's hidden half, squeezed: " << x;
        for (int x : {w / 4 + 2, w * 3 / 8, w / 2 - 2}) {
            const kvl_test::rgba want = quarter_colour(true, y < h / 2), got = at(px, x, y);
            EXPECT_NEAR(got.r, want.r, 2) << x;
            EXPECT_NEAR(got.g, want.g, 2) << x;
        }
        for (int x : {w / 2 + 2, w - 2})
            EXPECT_EQ(at(px, x, y), black) << "beyond the host: " << x;
    }
}

// Another size comes in bilinearly rescaled with its colours and alpha; an
// export reads back byte for byte.
TEST_F(Bitmask, ImportRescalesAndKeepsAlphaAndExportRoundTrips)
{
    ASSERT_TRUE(mask().initSize(wxSize(8, 6)));
    // 2 x 1: a dark left pixel, a light half-transparent right one.
    FIBITMAP* picture = FreeImage_Allocate(2, 1, 32);
    ASSERT_NE(picture, nullptr);
    BYTE* bits = FreeImage_GetScanLine(picture, 0);
    const BYTE left[4] = {10, 20, 30, 255}, right[4] = {210, 220, 230, 128};
    std::memcpy(bits, left, 4);
    std::memcpy(bits + 4, right, 4);
    const std::string file = path("two.png");
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, picture, file.c_str(), 0));
    FreeImage_Unload(picture);

    const size_t states = mask().history.size();
    ASSERT_TRUE(mask().openFromFile(wxFileName(wxString::FromUTF8(file))));
    EXPECT_EQ(mask().history.size(), states + 1) << "a checkpoint";
    EXPECT_EQ(texture_bytes(), mask().mask_data);
    for (int y = 0; y < 6; ++y) {
        const uint8_t* l = mask().pixel(0, y);
        const uint8_t* r = mask().pixel(7, y);
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(l[c], left[c], 12) << "left " << c;
            EXPECT_NEAR(r[c], right[c], 12) << "right " << c;
        }
        // Between the two: blended, not the nearest of them.
        const uint8_t* m = mask().pixel(4, y);
        EXPECT_GT(m[0], left[0] + 30);
        EXPECT_LT(m[0], right[0] - 30);
        EXPECT_LT(m[3], 255);
        EXPECT_GT(m[3], 128);
    }

    // Export, change, import the export: the same bytes.
    const std::vector<uint8_t> imported = mask().mask_data;
    const std::string out = path("mask.png");
    ASSERT_TRUE(mask().saveToFile(wxFileName(wxString::FromUTF8(out))));
    {
        // A new document takes the mode the umask gives.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        EXPECT_EQ(unsigned(std::filesystem::status(out).permissions() & std::filesystem::perms::all),
                  unsigned(0666 & ~mask))
            << "written whole, with the umask's mode";
    }
    fill(255);
    ASSERT_TRUE(mask().openFromFile(wxFileName(wxString::FromUTF8(out))));
    EXPECT_EQ(mask().mask_data, imported);
}

TEST_F(Bitmask, PictureFilesThatCannotBeUsedChangeNothingAndSaySo)
{
    ASSERT_TRUE(mask().initSize(wxSize(8, 6)));
    mask().pixel(1, 1)[0] = 9;
    const std::vector<uint8_t> before = mask().mask_data;
    {
        std::ofstream(path("garbage.png")) << "this is no picture";
    }
    struct row {
        const char* what;
        bool save;
        std::string file;
        const char* message;
    };
    const row rows[] = {
        {"import of an unknown extension", false, path("mask.nothing"), kvl_bitmask::unknown_format},
        {"import of an unreadable file", false, path("garbage.png"), kvl_bitmask::cannot_open_format},
        {"import of a missing file", false, path("missing.png"), kvl_bitmask::cannot_open_format},
        {"export to an unknown extension", true, path("mask.nothing"), kvl_bitmask::unknown_format},
        // FreeImage's JPEG writer refuses a 32-bit picture.
        {"export in a format that cannot take it", true, path("mask.jpg"), kvl_bitmask::cannot_save},
        {"export into a missing folder", true, path("nowhere/mask.png"), kvl_bitmask::cannot_save},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.what);
        const size_t states = mask().history.size();
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        const wxFileName f(wxString::FromUTF8(t.file));
        EXPECT_FALSE(t.save ? mask().saveToFile(f) : mask().openFromFile(f));
        const std::vector<wxString> lines = log.take_texts();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const wxString& l) {
            return l.Contains(t.message) && l.Contains(wxString::FromUTF8(t.file));
        })) << "the error names the file";
        EXPECT_EQ(mask().mask_data, before);
        EXPECT_EQ(mask().history.size(), states) << "no checkpoint";
        if (t.save && t.file != path("garbage.png"))
            EXPECT_FALSE(std::filesystem::exists(t.file)) << "nothing written";
    }
}

// A state restores only into a mask of its own size; a mask that LZF cannot
// shrink keeps its raw bytes, so its undo still restores it.
TEST_F(Bitmask, UndoStatesRestoreTheirOwnSizeAlsoWhenTheyDoNotCompress)
{
    ASSERT_TRUE(mask().initSize(wxSize(16, 16)));
    std::mt19937 random(7);
    for (uint8_t& b : mask().mask_data)
        b = uint8_t(random());
    const std::vector<uint8_t> noise = mask().mask_data;
    mask().store_undo_checkpoint(kvl_undo_store_unless_locked);
    EXPECT_TRUE(mask().history.front().raw);
    EXPECT_EQ(mask().history.front().width, 16);
    fill(0);
    mask().store_undo_checkpoint(kvl_undo_store_unless_locked);
    EXPECT_FALSE(mask().history.front().raw) << "a uniform mask compresses";
    mask().undo();
    EXPECT_EQ(mask().mask_data, noise);
    EXPECT_EQ(texture_bytes(), noise);
    mask().redo();
    EXPECT_TRUE(std::all_of(mask().mask_data.begin(), mask().mask_data.end(), [](uint8_t v) { return v == 0; }));
    // Redo at the newest state changes nothing.
    mask().redo();
    EXPECT_EQ(mask().pixel(0, 0)[0], 0);

    // A state of another size is never put into this mask.
    const t_bitmask_undo other = mask().history.back();
    ASSERT_TRUE(mask().initSize(wxSize(16, 8)));
    fill(3);
    mask().put_state(other);
    EXPECT_EQ(mask().pixel(0, 0)[0], 3);
}

// Sizing and a keystone load start a fresh history: undo cannot reach a
// mask from before them, of whatever size.
TEST_F(Bitmask, UndoAndRedoDoNotReachAcrossAResizeOrAKeystoneLoad)
{
    mask().pixel(3, 3)[0] = 1;
    mask().store_undo_checkpoint(kvl_undo_store_unless_locked);
    ASSERT_TRUE(mask().initSize(wxSize(w, h)));
    EXPECT_EQ(mask().history.size(), 1u);
    mask().undo();
    mask().redo();
    EXPECT_EQ(mask().pixel(3, 3)[0], 255);

    const std::string file = path("mask.kvlkeystone2");
    mask().pixel(5, 5)[0] = 50;
    ASSERT_TRUE(ks->save_to_filename(wxString::FromUTF8(file)));
    mask().pixel(5, 5)[0] = 60;
    mask().store_undo_checkpoint(kvl_undo_store_unless_locked);
    mask().pixel(5, 5)[0] = 70;
    mask().store_undo_checkpoint(kvl_undo_store_unless_locked);
    ASSERT_TRUE(ks->open_from_filename(wxString::FromUTF8(file)));
    EXPECT_EQ(mask().pixel(5, 5)[0], 50);
    mask().undo();
    EXPECT_EQ(mask().pixel(5, 5)[0], 50) << "the states from before the load are gone";
    EXPECT_EQ(texture_bytes(), mask().mask_data);
}

// The node carries the size, the bytes and the host; a reload of it writes
// the same text, and its host's geometry comes back.
TEST_F(Bitmask, TheBitmaskNodeRoundTrips)
{
    ASSERT_TRUE(mask().initSize(wxSize(30, 20)));
    std::mt19937 random(3);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            mask().pixel(x, y)[0] = uint8_t(x * 8 + (random() & 1));
    mask().host().pivots[3]->set_translation_xy(0.3f, 0.25f);
    TiXmlElement root("root");
    mask().save(root);
    const TiXmlElement* node = root.FirstChildElement("Bitmask");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->Attribute("width"), "30");
    EXPECT_STREQ(node->Attribute("height"), "20");
    const TiXmlElement* host = node->FirstChildElement("Keystone2Element");
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->Attribute("type"), "1");
    const std::vector<uint8_t> saved = mask().mask_data;

    ASSERT_TRUE(mask().initSize(wxSize(5, 5)));
    mask().load(root, 0);
    EXPECT_EQ(mask().mask_width, 30);
    EXPECT_EQ(mask().mask_data, saved);
    EXPECT_EQ(texture_bytes(), saved);
    EXPECT_FLOAT_EQ(mask().host().pivots[3]->translation_x, 0.3f);
    EXPECT_EQ(mask().host().fopacity, 1.0f);
    TiXmlElement again("root");
    mask().save(again);
    TiXmlPrinter a, b;
    root.Accept(&a);
    again.Accept(&b);
    EXPECT_EQ(renumbered_ids(a.Str()), renumbered_ids(b.Str()));
}

// Sizes from a file are outside input: 1 up to the largest rectangle texture
// each way, read in 64 bits; anything else is refused with M008 and the mask
// stays as it was.
TEST_F(Bitmask, ABitmaskNodeOfABadSizeIsRefusedAndTheMaskStays)
{
    GLint largest = 0;
    glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE, &largest);
    ASSERT_TRUE(mask().initSize(wxSize(12, 9)));
    mask().pixel(2, 2)[0] = 17;
    const std::vector<uint8_t> before = mask().mask_data;
    kvl_keystone2element* host = &mask().host();
    struct row {
        const char* what;
        const char* width;
        const char* height;
    };
    const std::string too_wide = std::to_string(int64_t(largest) + 1);
    const row rows[] = {
        {"zero", "0", "10"},
        {"negative", "10", "-4"},
        {"beyond the largest texture", too_wide.c_str(), "10"},
        {"beyond 32 bits", "4294967306", "10"},
        {"huge both ways", "2000000000", "2000000000"},
        {"missing width", nullptr, "10"},
        {"missing height", "10", nullptr},
        {"not a number", "12px", "10"},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.what);
        TiXmlElement root("root");
        TiXmlElement node("Bitmask");
        if (t.width)
            node.SetAttribute("width", t.width);
        if (t.height)
            node.SetAttribute("height", t.height);
        root.InsertEndChild(node);
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        mask().load(root, 0);
        const std::vector<wxString> lines = log.take_texts();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [](const wxString& l) { return l.Contains(kvl_bitmask::load_fault); }));
        EXPECT_EQ(mask().mask_width, 12);
        EXPECT_EQ(mask().mask_height, 9);
        EXPECT_EQ(mask().mask_data, before);
        EXPECT_EQ(&mask().host(), host) << "the host stays";
    }
    // Without a node nothing changes and nothing is said.
    TiXmlElement empty("root");
    mask().load(empty, 0);
    EXPECT_EQ(mask().mask_data, before);
}

// Every clear, sizing and load makes a new host; the one it replaces goes.
TEST_F(Bitmask, AReplacedHostIsFreed)
{
    const int64_t live = kvl_keystone2element::live_count;
    TiXmlElement root("root");
    mask().save(root);
    for (int i = 0; i < 5; ++i) {
        mask().clear();
        ASSERT_TRUE(mask().initSize(wxSize(10 + i, 10)));
        mask().load(root, 0);
        EXPECT_EQ(kvl_keystone2element::live_count, live) << "round " << i;
    }
}

TEST_F(Bitmask, TheHostIsOutlinedInBlackAlsoWhenSelected)
{
    kvl_keystone2element& host = mask().host();
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected);
        host.ensure_be_selected(selected ? 1 : 0);
        glcolor(0.5f, 0.5f, 0.5f, 0.5f).set_color();
        host.set_outline_color();
        GLfloat c[4] = {-1, -1, -1, -1};
        glGetFloatv(GL_CURRENT_COLOR, c);
        EXPECT_EQ(c[0], 0.0f);
        EXPECT_EQ(c[1], 0.0f);
        EXPECT_EQ(c[2], 0.0f);
        EXPECT_EQ(c[3], 1.0f);
    }
    host.ensure_be_selected(0);
}
