// The preload clip's two drawings on a real GL context: the closed cell with
// its place number and button row (and the flipflop button showing the tracked
// layer), a cell scrolled out of the viewport drawn as its base only, and the
// open settings view with its black squares and the close strip where the
// layout puts them. The pictures are kept under <build>/artifacts to look at.
#include <GL/glew.h>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "documents/kvl_editor.h"
#include "documents/kvl_preloadclip.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "show/show_canvas_fixture.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "support/kvl_test_texturepool.h"
#include "utils/gl_target.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_textcache.h"
#include "widgets/kvl_widgetregistry.h"

namespace fs = std::filesystem;

namespace {

constexpr int W = 640, H = 480;
const kvl_test::rgba backdrop{20, 20, 20, 255};

class PreloadClipDrawing : public kvl_test::show_canvas {
protected:
    void SetUp() override
    {
        open_canvas(W, H);
        if (!canvas_ready())
            return;
        cfg->setLong("/windows/misc/", "track_count", 2);
        cfg->setBool("/io/", "translate_active_to_fixture_mode", false);
        tracks = std::make_unique<kvl_trackmanager>();
        services.set(kvl_widget::tr, tracks.get());
        editor = std::make_unique<kvl_editor>();
        services.set(kvl_widget::ed, editor.get());
        wxString name("cell");
        ASSERT_TRUE(media.openVerifyInit(&name));
        target = std::make_unique<kvl_gltest::colour_target>(W, H);
    }

    void TearDown() override
    {
        preload.reset();
        target.reset();
        if (gl && gl->ok())
            FramebufferObject::Disable();
        tracks.reset();
        editor.reset();
        close_canvas();
    }

    // A frame's drawing set-up: the interface's projection (17 units across
    // the canvas, which the text cache places its strings by), scaled so that
    // the cells below are given in pixels; origin at the lower left.
    void begin()
    {
        // Blended as the canvas blends (the cell's shade is half black).
        begin_frame(*target, W, H, 17, 17.0f * H / W, 17.0f / W, backdrop);
        next_frame(0);
    }
    void end(const char* picture)
    {
        pool->end_lifetime(kvl_texturepool::texlifetime_frame);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const fs::path dir = fs::current_path() / "artifacts";
        fs::create_directories(dir);
        kvl_test::write_png((dir / picture).string(), kvl_test::read_pixels(0, 0, W, H), W, H);
    }

    // Counts the pixels of a rectangle that are (nearly) that colour.
    static int count(const BBOX& b, const kvl_test::rgba& want, int tol = 8)
    {
        const BBOX o = b.ordered();
        const int x = int(o.x1), y = int(o.y1), w = int(o.x2 - o.x1), h = int(o.y2 - o.y1);
        const std::vector<uint8_t> px = kvl_test::read_pixels(x, y, w, h);
        int n = 0;
        for (size_t i = 0; i + 3 < px.size(); i += 4)
            if (std::abs(px[i] - want.r) <= tol && std::abs(px[i + 1] - want.g) <= tol &&
                std::abs(px[i + 2] - want.b) <= tol)
                ++n;
        return n;
    }

    // The preload placed as a cell at (x, y): a clip's box is centred on its
    // pivot, w x h pixels here.
    void place(float x, float y, float w, float h)
    {
        preload->box = BBOX{-w / 2, -h / 2, w / 2, h / 2};
        preload->set_translation_xy(0, 0);
        kvl_glTranslated(x, y, 0);
    }

    kvl_test::solid_media media{16, 16, 50, 100.0f / 3};
    std::unique_ptr<kvl_trackmanager> tracks;
    std::unique_ptr<kvl_editor> editor;
    std::unique_ptr<kvl_gltest::colour_target> target;
    std::unique_ptr<kvl_preloadclip> preload;
};

TEST_F(PreloadClipDrawing, ClosedCellShowsNumberAndButtonsAndTheTrackedLayer)
{
    preload = std::make_unique<kvl_preloadclip>(6);
    preload->setMedia(&media, 1);
    const kvl_test::rgba white{255, 255, 255, 255};
    for (const bool tracked : {false, true}) {
        SCOPED_TRACE(tracked ? "tracked layer" : "none");
        if (tracked) {
            ASSERT_TRUE(preload->trigger_preload());
        }
        // Two frames: the first records the cell's extents, the second draws by them.
        for (int f = 0; f < 2; ++f) {
            begin();
            glmodelmatrixpusher keep;
            place(100, 100, 200, 120);
            preload->render_in_grid_inactive();
        }
        EXPECT_EQ(preload->flipflop_button.toggled, tracked ? 1 : 0);
        const BBOX e = preload->getExtents().ordered();
        EXPECT_NEAR(e.x2 - e.x1, 200, 2);
        EXPECT_NEAR(e.y2 - e.y1, 120, 2);
        EXPECT_GT(count(e, white), 20) << "the place number in white";
        // The button row along the bottom: a fifth of the width per button.
        const float button = (e.x2 - e.x1) / 5;
        const BBOX row{e.x1, e.y1, e.x2, e.y1 + button};
        EXPECT_LT(count(row, backdrop, 2), int(row.x2 - row.x1) * int(row.y2 - row.y1))
            << "the buttons are drawn over the backdrop";
        end(tracked ? "preload_closed_tracked.png" : "preload_closed.png");
    }
}

// A media that counts the widgets giving it up; its picture goes through no
// first effect pass, so the clip shows the texture the test puts there.
class counting_media : public kvl_test::solid_media {
public:
    counting_media() : solid_media(16, 16, 50, 100.0f / 3) {}
    void unload(kvl_wptr<kvl_widget>) override { ++unloads; }
    wxString getDefaultFX() override { return wxString(); }
    int unloads = 0;
};

TEST_F(PreloadClipDrawing, AGoodPreviewEndsTheRefreshAndGivesUpTheMedia)
{
    counting_media m;
    wxString name("preview");
    ASSERT_TRUE(m.openVerifyInit(&name));
    preload = std::make_unique<kvl_preloadclip>(1);
    preload->setMedia(&m, 1);
    const float green[3] = {0.1f, 0.8f, 0.2f};
    const GLuint picture = kvl_test::solid_texture(16, 16, green);
    preload->clip_texture = picture;
    ASSERT_EQ(preload->preview_countdown, 10);
    for (int f = 0; f < 3; ++f) {
        begin();
        glmodelmatrixpusher keep;
        place(100, 100, 200, 120);
        preload->render_in_grid_inactive();
    }
    EXPECT_TRUE(preload->preview_ok());
    EXPECT_EQ(preload->preview_countdown, 0) << "one good preview is enough";
    EXPECT_EQ(m.unloads, 1);
    const BBOX e = preload->getExtents().ordered();
    // Left of the place number, inside the square picture.
    const kvl_test::rgba shown = kvl_test::read_pixel(int(e.x1 + e.x2) / 2 - 25, int(e.y1 + e.y2) / 2);
    EXPECT_GT(shown.g, 60) << "the preview's green under the half shade";
    EXPECT_LT(shown.r, 30);
    end("preload_preview.png");

    // A media change starts the refresh again.
    preload->retrigger_update(1);
    EXPECT_FALSE(preload->preview_ok());
    EXPECT_EQ(preload->preview_countdown, 10);
    preload.reset();
    glDeleteTextures(1, &picture);
}

TEST_F(PreloadClipDrawing, ACellOutsideTheViewportDrawsItsBaseOnly)
{
    preload = std::make_unique<kvl_preloadclip>(0);
    preload->setMedia(&media, 1);
    // What a frame entered in the pick list: the cell, and whether its buttons.
    const auto drawn = [this](const kvl_widget& w) {
        for (const t_widget_extents_in_inwcoord& e : kvl_widget::w_extents)
            if (e.id == w.runtime_id)
                return true;
        return false;
    };
    const struct {
        const char* what;
        float y;
        bool visible;
    } rows[] = {
        {"inside", 100, true}, {"below", -700, false}, {"above", 900, false}, {"back inside", 100, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The first frame records where the cell is, the second draws by it.
        for (int f = 0; f < 2; ++f) {
            begin();
            glmodelmatrixpusher keep;
            place(100, r.y, 200, 120);
            preload->render_in_grid_inactive();
        }
        EXPECT_TRUE(drawn(*preload));
        EXPECT_EQ(drawn(preload->add_button), r.visible);
        EXPECT_EQ(drawn(preload->name_label), r.visible);
        end("preload_scrolled.png");
    }
}

TEST_F(PreloadClipDrawing, OpenViewPutsItsRowsWhereTheLayoutSays)
{
    preload = std::make_unique<kvl_preloadclip>(2);
    preload->setMedia(&media, 1);
    preload->on_activate();
    int close_drawn = 0;
    kvl_preloadclip::bank.render_close_button = [&close_drawn] { ++close_drawn; };
    // The open view fills the clip's box: 410 x 440 pixels from (20, 10).
    for (int f = 0; f < 2; ++f) {
        begin();
        glmodelmatrixpusher keep;
        place(20 + 205, 10 + 220, 410, 440);
        preload->render_in_grid_active();
    }
    kvl_preloadclip::bank.render_close_button = nullptr;
    EXPECT_EQ(close_drawn, 4) << "the bottom row is drawn twice a frame";
    const BBOX e{20, 10, 430, 450};
    const kvl_preloadclip::t_open_layout l = kvl_preloadclip::open_layout(e.x2 - e.x1);
    const float sy = (e.y2 - e.y1) / l.space_height; // the layout's height is stretched
    const auto at = [&](float x, float y) {
        return kvl_test::read_pixel(int(e.x1 + 10 + x), int(e.y1 + (10 + y) * sy));
    };
    const kvl_test::rgba black{0, 0, 0, 255};
    // The close strip right of the combos, and a corner of each black square.
    EXPECT_EQ(at(10 + l.strip_width + 3, 3), black);
    EXPECT_EQ(at(10 + l.square + 3, 10 + l.row_height + 3), black);
    EXPECT_EQ(at(10 + l.square + l.square - 3, 20 + l.row_height + l.square + 3), black);
    end("preload_open.png");
}

} // namespace

// A closed place as large as the bank draws it in a main window of its first
// size (ten cells of 10 units across the 640 pixels of the bank less its
// 17-pixel scrollbar, with 1 unit between them and at either side; five
// buttons across a cell): its name and its one-letter button show whole in
// their boxes, the name with more than its first three letters (the whole of
// it on hover), the button's letter drawn in the middle of its box.
TEST_F(PreloadClipDrawing, AClosedPlacesNameAndButtonReadWholeAtTheStartSize)
{
    constexpr float unit_px = (640.0f - 17.0f) / 112.0f * 10.0f / 5.0f;
    preload = std::make_unique<kvl_preloadclip>(6);
    preload->setMedia(&media, 1);
    preload->name_label.setText("Sunrise over the bay");
    for (int f = 0; f < 2; ++f) {
        begin();
        glmodelmatrixpusher keep;
        kvl_glTranslated(100, 100, 0);
        kvl_glScaled(unit_px, unit_px, 1);
        place(0, 0, 5, 5);
        preload->render_in_grid_inactive();
    }
    end("preload_closed_start_size.png");
    const auto width_of = [this](const std::string& s, unsigned size) {
        const t_kvl_bakedfont* font = text->get_baked_font(size);
        float w = 0;
        for (unsigned char c : s)
            w += font ? font->cdata[c].xadvance : 0;
        return w;
    };
    const float small = kvl_textcache::get_ui_small_font_size();
    struct row {
        const char* what;
        kvl_textbutton& button;
        size_t least_shown; // letters shown whole at the least
    };
    const row rows[] = {{"name", preload->name_label, 6}, {"clear", preload->clear_button, 1}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const BBOX e = r.button.getExtents().ordered();
        const float w = e.x2 - e.x1, h = e.y2 - e.y1;
        // The text button's size: the small one in a box no higher than it.
        const unsigned size = h <= small ? unsigned(small) : r.button.font_size;
        ASSERT_TRUE(text->get_baked_font(size));
        const std::string full = r.button.getText().ToStdString();
        // The text is centred upright in its box: its tallest glyph fits.
        float tallest = 0;
        for (unsigned char c : full)
            tallest = std::max(tallest, float(text->get_baked_font(size)->cdata[c].y1 - text->get_baked_font(size)->cdata[c].y0));
        EXPECT_LE(tallest, h + 1) << "glyphs " << tallest << " pixels high in a box " << h << " high";
        const std::string fitted =
            kvl_textbutton::fit_text(full, kvl_textbutton::character_budget(w, size), false, 0).ToStdString();
        std::string shown;
        for (char c : fitted)
            if (width_of(shown + c, size) <= w + 0.5f)
                shown += c;
            else
                break;
        EXPECT_GE(shown.size(), std::min(r.least_shown, fitted.size()))
            << "\"" << full << "\" shows as \"" << shown << "\" in " << w << " pixels";
    }

    // The clear button's letter as drawn: its lit columns keep off the box's
    // edges, where the box would cut it, and sit about its middle.
    const BBOX e = preload->clear_button.getExtents().ordered();
    const int x1 = int(std::ceil(e.x1)), x2 = int(std::floor(e.x2)) - 1;
    const int y1 = int(std::ceil(e.y1)), y2 = int(std::floor(e.y2)) - 1;
    ASSERT_GT(x2 - x1, 4);
    const std::vector<uint8_t> px = kvl_test::read_pixels(x1, y1, x2 - x1 + 1, y2 - y1 + 1);
    int first = -1, last = -1;
    for (int x = 0; x <= x2 - x1; ++x)
        for (int y = 0; y <= y2 - y1; ++y) {
            const size_t i = (size_t(y) * size_t(x2 - x1 + 1) + size_t(x)) * 4;
            if (px[i] > 200 && px[i + 1] > 200 && px[i + 2] > 200) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
    ASSERT_GE(first, 0) << "no letter on the clear button";
    const int columns = x2 - x1 + 1;
    EXPECT_GT(first, 0) << "the letter touches the box's left edge";
    EXPECT_LT(last, columns - 1) << "the letter runs into the box's right edge, lit columns " << first << " to "
                                 << last << " of " << columns;
    EXPECT_NEAR(float(first + last) / 2, float(columns - 1) / 2, 1.5f)
        << "lit columns " << first << " to " << last << " of " << columns;
}
