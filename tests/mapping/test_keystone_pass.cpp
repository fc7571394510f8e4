// The keystone output pass on a four-colour pattern: what the corrected
// output shows for identity, moved pivots, overlaps, flat elements drawn
// together, left-out kinds, the mask and a change of the result size.
#include <functional>

#include "keystone_fixture.h"
#include "mapping/kvl_keystone2element_blacklevel.h"
#include "media/kvl_globalmediacache.h"

using namespace kvl_keystone_test;

namespace {

class KeystonePass : public keystone_fixture {
protected:
    void SetUp() override
    {
        keystone_fixture::SetUp();
        if (gl)
            ks->clear_elements();
    }

    // Every pixel (every one `checked` names) within 2 of what `want` gives.
    template <class F>
    void expect_picture(const std::vector<uint8_t>& px, F&& want,
                        const std::function<bool(int, int)>& checked = nullptr)
    {
        int bad = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (checked && !checked(x, y))
                    continue;
                const kvl_test::rgba got = at(px, x, y);
                const kvl_test::rgba exp = want(x, y);
                if (std::abs(got.r - exp.r) > 2 || std::abs(got.g - exp.g) > 2 ||
                    std::abs(got.b - exp.b) > 2) {
                    if (bad++ < 3)
                        ADD_FAILURE() << "at " << x << "," << y << ": got " << int(got.r) << " " << int(got.g)
                                      << " " << int(got.b) << ", want " << int(exp.r) << " " << int(exp.g)
                                      << " " << int(exp.b);
                }
            }
        EXPECT_EQ(bad, 0);
    }
    kvl_test::rgba pattern(int x, int y) const { return quarter_colour(x < w / 2, y < h / 2); }
    static constexpr kvl_test::rgba black{0, 0, 0, 255};
};

// What a standard element of no track shows in these tests, while the scope
// lasts: the output before correction stands in as the media cache's black.
class black_as_picture {
public:
    explicit black_as_picture(GLuint t) : saved(kvl_globalmediacache::blacktex) { kvl_globalmediacache::blacktex = t; }
    ~black_as_picture() { kvl_globalmediacache::blacktex = saved; }
    black_as_picture(const black_as_picture&) = delete;
    black_as_picture& operator=(const black_as_picture&) = delete;

private:
    GLuint saved;
};

} // namespace

TEST_F(KeystonePass, TheDefaultElementShowsTheOutputUnchanged)
{
    struct row {
        int samples;
    };
    for (const row& t : {row{0}, row{4}}) {
        SCOPED_TRACE(t.samples);
        ks.reset();
        cfg->setLong("/performance/", "keystone_multisampling_size", t.samples);
        ks = std::make_unique<kvl_keystone2>();
        ASSERT_EQ(ks->elements.size(), 1u);
        // The manager's own element, shown the pattern as the output before correction.
        const GLuint tex = quarters();
        auto* e = add_element(tex);
        ks->elements.erase(ks->elements.begin());
        const std::vector<uint8_t> px = pass();
        EXPECT_EQ(ks->multisample_active(), t.samples > 0);
        expect_picture(px, [&](int x, int y) { return pattern(x, y); });
        (void)e;
    }
}

TEST_F(KeystonePass, AMovedCornerWarpsThePicture)
{
    auto* e = add_element(quarters());
    // The upper right corner pulled to the centre: the upper right quarter of
    // the output is left black, the lower left one unchanged.
    e->pivots[3]->set_translation_xy(0, 0);
    e->pivots[3]->notify_changed();
    const std::vector<uint8_t> px = pass();
    EXPECT_EQ(at(px, w - 2, h - 2), black);
    EXPECT_EQ(at(px, 2, 2), pattern(2, 2));
    EXPECT_EQ(at(px, w / 4, h / 2 + 2), pattern(w / 4, h / 2 + 2));
}

TEST_F(KeystonePass, LaterElementsCoverEarlierOnesAndLeftOutKindsAreNotDrawn)
{
    const float blue[3] = {0, 0, 1};
    add_element(quarters());
    add_element(solid(blue), BBOX(0, -0.5f, 0.5f, 0.5f));
    const kvl_test::rgba b{0, 0, 255, 255};
    expect_picture(pass(), [&](int x, int y) { return x >= w / 2 ? b : pattern(x, y); });

    // A black-level element is drawn by its own pass only, never as content.
    auto* bl = kvl_keystone2element::adopt<kvl_keystone2element_blacklevel>(BBOX(-0.5f, -0.5f, 0.5f, 0.5f),
                                                                            BBOX(0, 0, 1, 1), 2, 2);
    bl->set_translation_xy(0.5f, 0.5f);
    ks->elements.push_back(kvl_wptr<kvl_keystone2element>(bl));
    expect_picture(pass(), [&](int x, int y) { return x >= w / 2 ? b : pattern(x, y); });

    ks->output_kinds.erase(kvl_keystone2element::kind_element);
    expect_picture(pass(), [&](int, int) { return black; });
}

// Flat standard elements next to each other in the list are drawn together,
// and show what each shows drawn alone (nudged off flat, drawn by its cells):
// a grid of them puts the picture back together, and an element of another
// picture in the middle of the list lies over the tiles before it and under
// the tiles after it, with and without multisampling.
TEST_F(KeystonePass, FlatElementsDrawnTogetherShowWhatEachShowsDrawnAlone)
{
    const GLuint picture = quarters();
    const float green_rgb[3] = {0.1f, 0.8f, 0.2f};
    const GLuint green = solid(green_rgb);
    const black_as_picture black(picture);
    constexpr int n = 4;
    constexpr float s = 1.0f / float(n);
    for (const int samples : {0, 4}) {
        SCOPED_TRACE("samples " + std::to_string(samples));
        ks.reset();
        cfg->setLong("/performance/", "keystone_multisampling_size", samples);
        ks = std::make_unique<kvl_keystone2>();
        std::vector<uint8_t> shown[2];
        for (int alone = 0; alone < 2; ++alone) {
            ks->clear_elements();
            std::vector<kvl_keystone2element*> tiles;
            for (int i = 0; i < n * n; ++i) {
                if (i == n * n / 2)
                    add_element(green, BBOX(-0.3f, -0.3f, 0.3f, 0.3f));
                const int c = i % n, r = i / n;
                auto* e = kvl_keystone2element::adopt<kvl_keystone2element>(
                    BBOX(-s / 2, -s / 2, s / 2, s / 2),
                    BBOX(float(c) * s, float(r) * s, float(c + 1) * s, float(r + 1) * s), 2, 8,
                    kvl_keystone2element::kind_element);
                e->set_translation_xy((float(c) + 0.5f) * s, (float(r) + 0.5f) * s);
                if (alone)
                    e->pivots[0]->color.r -= 2e-5f;
                ks->elements.push_back(kvl_wptr<kvl_keystone2element>(e));
                tiles.push_back(e);
            }
            shown[alone] = pass();
            for (const kvl_keystone2element* e : tiles)
                EXPECT_EQ(e->draws_corners_only(), alone == 0);
        }
        ASSERT_EQ(shown[0].size(), shown[1].size());
        int differing = 0;
        for (size_t i = 0; i < shown[0].size(); ++i)
            differing += std::abs(int(shown[0][i]) - int(shown[1][i])) > 1;
        EXPECT_EQ(differing, 0) << "drawn together the tiles show other pixels than drawn alone";
        // Green where the square lies and the lower tiles, drawn before it,
        // are covered; the picture elsewhere. Pixels at the square's edges
        // and at the half line are left out.
        const auto fx = [&](int x) { return (float(x) + 0.5f) / float(w); };
        const auto fy = [&](int y) { return (float(y) + 0.5f) / float(h); };
        const auto off_edges = [&](int x, int y) {
            const auto near = [](float v, float edge, int size) { return std::abs(v - edge) * float(size) < 1.0f; };
            return !(near(fx(x), 0.2f, w) || near(fx(x), 0.8f, w) || near(fy(y), 0.2f, h) ||
                     near(fy(y), 0.8f, h) || near(fy(y), 0.5f, h));
        };
        expect_picture(
            shown[0],
            [&](int x, int y) {
                const bool in_green = fx(x) > 0.2f && fx(x) < 0.8f && fy(y) > 0.2f && fy(y) < 0.5f;
                return in_green ? kvl_test::rgba{26, 204, 51, 255} : pattern(x, y);
            },
            off_edges);
    }
}

// A flat element that changes between frames and stays flat is drawn with
// its new corners: what the frame before drew is never reused. Each change
// is compared with the same element drawn by its cells.
TEST_F(KeystonePass, AFlatElementChangedBetweenFramesShowsItsNewCorners)
{
    const GLuint picture = quarters();
    const black_as_picture black(picture);
    const auto move_pivots = [](kvl_keystone2element& e, std::initializer_list<size_t> which, float dx, float dy) {
        for (const size_t i : which) {
            kvl_keystone2pivot& p = *e.pivots[i];
            p.set_translation_xy(p.translation_x + dx, p.translation_y + dy);
            p.notify_changed();
        }
    };
    struct row {
        const char* what;
        std::function<void(kvl_keystone2element&)> change;
    };
    const row rows[] = {
        {"every pivot moved", [&](kvl_keystone2element& e) { move_pivots(e, {0, 1, 2, 3}, 0.1f, -0.15f); }},
        {"one side moved in", [&](kvl_keystone2element& e) { move_pivots(e, {0, 1}, 0.2f, 0); }},
        {"every colour halved",
         [](kvl_keystone2element& e) {
             for (auto& p : e.pivots) {
                 p->color.r *= 0.5f;
                 p->color.g *= 0.5f;
                 p->notify_changed();
             }
         }},
        {"the element moved", [](kvl_keystone2element& e) { e.set_translation_xy(0.4f, 0.45f); }},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.what);
        std::vector<uint8_t> shown[2];
        std::vector<uint8_t> before;
        for (int alone = 0; alone < 2; ++alone) {
            ks->clear_elements();
            kvl_keystone2element* halves[2] = {};
            for (int i = 0; i < 2; ++i) {
                auto* e = kvl_keystone2element::adopt<kvl_keystone2element>(
                    BBOX(-0.25f, -0.5f, 0.25f, 0.5f), BBOX(0.5f * float(i), 0, 0.5f * float(i + 1), 1), 2, 8,
                    kvl_keystone2element::kind_element);
                e->set_translation_xy(0.25f + 0.5f * float(i), 0.5f);
                ks->elements.push_back(kvl_wptr<kvl_keystone2element>(e));
                halves[i] = e;
            }
            before = pass();
            t.change(*halves[0]);
            if (alone) {
                halves[0]->pivots[0]->color.b -= 2e-5f;
                halves[0]->pivots[0]->notify_changed();
            }
            shown[alone] = pass();
            EXPECT_EQ(halves[0]->draws_corners_only(), alone == 0);
            if (!alone)
                EXPECT_TRUE(shown[0] != before) << "the change shows";
        }
        ASSERT_EQ(shown[0].size(), shown[1].size());
        int differing = 0;
        for (size_t i = 0; i < shown[0].size(); ++i)
            differing += std::abs(int(shown[0][i]) - int(shown[1][i])) > 1;
        EXPECT_EQ(differing, 0) << "drawn together after the change the element shows other pixels than alone";
    }
}

TEST_F(KeystonePass, WithoutElementsTheOutputIsBlack)
{
    expect_picture(pass(), [&](int, int) { return black; });
}

TEST_F(KeystonePass, TheMaskHidesWhatItMarks)
{
    add_element(quarters());
    ks->bitmask.initSize();
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x)
            ks->bitmask.pixel(x, y)[2] = 0;
    ks->bitmask.syncTextureAll();
    expect_picture(pass(), [&](int x, int y) { return x < w / 2 && y < h / 2 ? black : pattern(x, y); });
    // A reset clears the mask again.
    ks->reset_keystone();
    EXPECT_EQ(ks->bitmask.pixel(0, 0)[2], kvl_bitmask::visible);
}

// Where the mask element does not reach, the output is opaque black, not
// what the target held before; with and without a black-level element (the
// mask pass then writes a helper texture or the output itself).
TEST_F(KeystonePass, WhereTheMaskElementDoesNotReachTheOutputIsOpaqueBlack)
{
    struct row {
        const char* what;
        bool blacklevel;
        bool pull_corner;
    };
    for (const row& t :
         {row{"whole mask element", false, false}, row{"whole, black level", true, false},
          row{"corner pulled in", false, true}, row{"corner pulled in, black level", true, true}}) {
        SCOPED_TRACE(t.what);
        ks.reset();
        ks = std::make_unique<kvl_keystone2>();
        ks->clear_elements();
        add_element(quarters());
        if (t.blacklevel) {
            auto* bl = kvl_keystone2element::adopt<kvl_keystone2element_blacklevel>(
                BBOX(-0.5f, -0.5f, 0.5f, 0.5f), BBOX(0, 0, 1, 1), 2, 2);
            bl->set_translation_xy(0.5f, 0.5f);
            ks->elements.push_back(kvl_wptr<kvl_keystone2element>(bl));
        }
        kvl_keystone2element& mask = ks->bitmask.host();
        if (t.pull_corner) {
            // The upper right corner to the centre: the mask element is the
            // triangle below the diagonal x + y = 1.
            mask.pivots[3]->set_translation_xy(0, 0);
            mask.trigger_mesh_vao_update();
        }
        const std::vector<uint8_t> px = pass();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double diagonal = (x + 0.5) / w + (y + 0.5) / h;
                if (t.pull_corner && std::abs(diagonal - 1) < 0.05)
                    continue; // the edge itself
                const bool outside = t.pull_corner && diagonal > 1;
                const kvl_test::rgba want = outside ? kvl_test::rgba{0, 0, 0, 255} : pattern(x, y);
                const kvl_test::rgba got = at(px, x, y);
                if (outside ? got != want : std::abs(got.r - want.r) > 2 || std::abs(got.g - want.g) > 2)
                    ADD_FAILURE() << "at " << x << "," << y << ": got " << int(got.r) << " " << int(got.g)
                                  << " " << int(got.b) << " " << int(got.a);
            }
    }
}

// With every mask pixel visible the mask pass does not read the mask: each
// pixel the same, to the byte, as through the mask, which one hidden mask
// pixel brings back. Translucent picture and pivot colours, a warp,
// overlapping elements and a clear colour that is not black show the
// premultiplying, the 8-bit steps and the background where no element draws.
TEST_F(KeystonePass, TheMaskPassWithoutTheMaskMatchesItToTheByte)
{
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = uint8_t(x * 255 / (w - 1)), p[1] = uint8_t(y * 255 / (h - 1));
            p[2] = uint8_t((x * 37 + y * 11) % 256), p[3] = uint8_t((x * 13 + y * 29) % 256);
        }
    const GLuint picture = keep(kvl_test::rgba_texture(w, h, rgba));
    auto* e = add_element(picture, BBOX(-0.4f, -0.45f, 0.4f, 0.45f), 3, 8);
    e->pivots[4]->set_translation_xy(0.05f, -0.03f);
    e->pivots[2]->set_color(glcolor(1.0f, 0.6f, 0.3f, 0.7f));
    e->trigger_mesh_vao_update();
    const float green[3] = {0.1f, 0.8f, 0.3f};
    auto* over = add_element(solid(green), BBOX(0, 0, 0.3f, 0.3f));
    over->pivots[0]->set_color(glcolor(1, 1, 1, 0.35f));
    over->trigger_mesh_vao_update();
    glClearColor(0.2f, 0.45f, 0.7f, 0.6f);

    ks->bitmask.initSize();
    const std::vector<uint8_t> unmasked = pass();
    ASSERT_TRUE(ks->bitmask.mask_all_visible());
    ASSERT_TRUE(ks->unmasked_shader.compiled) << "the pass without the mask ran";

    ks->bitmask.pixel(0, 0)[2] = kvl_bitmask::visible - 1;
    ks->bitmask.syncTextureRect(0, 0, 1, 1);
    const std::vector<uint8_t> masked = pass();
    ASSERT_FALSE(ks->bitmask.mask_all_visible());
    glClearColor(0, 0, 0, 0);

    int differ = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x == 0 && y == 0)
                continue; // the pixel the mask dims
            const kvl_test::rgba a = at(unmasked, x, y), b = at(masked, x, y);
            if (a != b && differ++ < 3)
                ADD_FAILURE() << "at " << x << "," << y << ": unmasked " << int(a.r) << " " << int(a.g) << " "
                              << int(a.b) << " " << int(a.a) << ", through the mask pass " << int(b.r) << " "
                              << int(b.g) << " " << int(b.b) << " " << int(b.a);
        }
    EXPECT_EQ(differ, 0);
    // The background is the clear colour, premultiplied and opaque.
    EXPECT_EQ(at(unmasked, 1, h - 1), (kvl_test::rgba{31, 69, 107, 255}));
}

TEST_F(KeystonePass, ASizeChangeMidRunReallocatesEveryTarget)
{
    struct row {
        int w, h, samples;
    };
    for (const row& t : {row{64, 48, 0}, row{96, 64, 0}, row{40, 30, 0}, row{96, 64, 4}, row{64, 48, 4}}) {
        SCOPED_TRACE(testing::Message() << t.w << "x" << t.h << " samples " << t.samples);
        set_result_size(t.w, t.h);
        if (t.samples != ks->multisample_count) {
            ks.reset();
            cfg->setLong("/performance/", "keystone_multisampling_size", t.samples);
            ks = std::make_unique<kvl_keystone2>();
            ks->clear_elements();
        }
        ks->elements.clear();
        add_element(quarters());
        expect_picture(pass(), [&](int x, int y) { return pattern(x, y); });
    }
}

// Multisample targets the driver gives no storage (a sample count it refuses
// when the size changes) leave an incomplete framebuffer: the pass draws
// straight into the keystone texture instead of into nothing, and takes the
// multisampled path again once the targets are whole.
TEST_F(KeystonePass, AnIncompleteMultisampleTargetFallsBackToTheDirectPath)
{
    GLint max_samples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
    if (max_samples < 2)
        GTEST_SKIP() << "the driver has no multisampling";
    ks.reset();
    cfg->setLong("/performance/", "keystone_multisampling_size", 2);
    ks = std::make_unique<kvl_keystone2>();
    ks->clear_elements();
    struct row {
        int w, h, samples;
        bool multisampled;
    };
    for (const row& t : {row{64, 48, 2, true}, row{96, 64, max_samples + 1, false}, row{64, 48, 2, true}}) {
        SCOPED_TRACE(testing::Message() << t.w << "x" << t.h << " samples " << t.samples);
        set_result_size(t.w, t.h);
        ks->multisample_count = t.samples;
        ks->elements.clear();
        add_element(quarters());
        const std::vector<uint8_t> px = pass();
        while (glGetError() != GL_NO_ERROR) {
        }
        EXPECT_NE(ks->msaa_fbo, 0u);
        EXPECT_EQ(ks->multisample_active(), t.multisampled);
        expect_picture(px, [&](int x, int y) { return pattern(x, y); });
    }
}

TEST_F(KeystonePass, TheSampleCountIsHeldToTheDriversLimitAndStoredBack)
{
    GLint max_samples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
    ks.reset();
    cfg->setLong("/performance/", "keystone_multisampling_size", 1000);
    ks = std::make_unique<kvl_keystone2>();
    pass();
    EXPECT_EQ(ks->multisample_count, max_samples);
    EXPECT_EQ(cfg->getLong("/performance/", "keystone_multisampling_size", 0), max_samples);
}

// The editor's framed unit square, drawn with a margin around it: mid grey
// inside, a light grey outline on its edges, the margin untouched.
TEST_F(KeystonePass, TheFramedQuadIsMidGreyInsideALightGreyOutline)
{
    struct row {
        const char* name;
        std::function<void()> draw;
    };
    const row rows[] = {
        {"framed quad", [] { kvl_keystone2::render_framed_quad(); }},
    };
    for (const row& r : rows) {
        // The unit square spans the middle two thirds of the target.
        const std::vector<uint8_t> px = draw_into(w, h, BBOX(-0.25f, -0.25f, 1.25f, 1.25f), r.draw);
        constexpr uint8_t mid = 115, light = 191;
        EXPECT_EQ(at(px, w / 2, h / 2), (kvl_test::rgba{mid, mid, mid, 255})) << r.name;
        EXPECT_EQ(at(px, w / 12, h / 2), (kvl_test::rgba{0, 0, 0, 0})) << r.name;
        EXPECT_EQ(at(px, w - w / 12, h - h / 12), (kvl_test::rgba{0, 0, 0, 0})) << r.name;
        // The outline: the column or row of pixels at each edge of the square.
        auto edge_is_light = [&](int x0, int y0, int dx, int dy) {
            for (int i = -1; i <= 1; ++i)
                if (at(px, x0 + i * dx, y0 + i * dy) == (kvl_test::rgba{light, light, light, 255}))
                    return true;
            return false;
        };
        EXPECT_TRUE(edge_is_light(w / 6, h / 2, 1, 0)) << r.name << ": left edge";
        EXPECT_TRUE(edge_is_light(w - w / 6, h / 2, 1, 0)) << r.name << ": right edge";
        EXPECT_TRUE(edge_is_light(w / 2, h / 6, 0, 1)) << r.name << ": bottom edge";
        EXPECT_TRUE(edge_is_light(w / 2, h - h / 6, 0, 1)) << r.name << ": top edge";
    }
}
