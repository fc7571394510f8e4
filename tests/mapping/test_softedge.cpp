// The soft-edge element on a real GL context: the multiplying blend over the
// framebuffer, the fade of its program, its node with old files' flat form,
// the vertical flag through files and copies, and the class-wide program.
#include <tinyxml.h>

#include "kind_fixture.h"
#include "mapping/kvl_keystone2element_softedge.h"
#include "support/kvl_test_log.h"

using namespace kvl_keystone_test;

namespace {

using softedge = kvl_keystone2element_softedge;

// A soft edge whose texture (white in the system) is a colour of the test's.
class coloured_softedge : public softedge {
public:
    coloured_softedge(GLuint t) : softedge(BBOX(-0.5f, -0.5f, 0.5f, 0.5f), BBOX(0, 0, 1, 1), 2, 2, 0), texture(t)
    {
        // A fade of (nearly) 1 everywhere: the output is the texture.
        soft_gamma_bw = 0.0001f;
    }
    GLuint get_current_texture() override { return texture; }
    GLuint texture = 0;
};

class Softedge : public kind_fixture {
protected:
    // A soft edge over the whole output.
    softedge* whole(bool vertical = false)
    {
        return listed(kvl_keystone2element::adopt<softedge>(BBOX(-0.5f, -0.5f, 0.5f, 0.5f), BBOX(0, 0, 1, 1), 2, 2,
                                                            vertical ? 1 : 0));
    }
    // A soft edge over the whole output whose program writes this colour.
    void output(float r, float g, float b, float a)
    {
        auto q = [](float v) { return uint8_t(v * 255.0f + 0.5f); };
        listed(kvl_keystone2element::adopt<coloured_softedge>(colour({q(r), q(g), q(b), q(a)})));
    }
    static kvl_test::rgba byte_colour(float r, float g, float b, float a)
    {
        auto q = [](float v) { return uint8_t(v * 255.0f + 0.5f); };
        return {q(r), q(g), q(b), q(a)};
    }
};

} // namespace

// The framebuffer times the program's output, each channel and alpha.
TEST_F(Softedge, TheOutputMultipliesTheFramebufferAlphaToo)
{
    struct row {
        const char* what;
        kvl_test::rgba under;
        float out[4];
    };
    const row rows[] = {
        {"half", {255, 204, 51, 255}, {0.5f, 0.5f, 0.5f, 1}},
        {"alpha", {200, 100, 50, 128}, {1, 1, 1, 0.5f}},
        {"per channel", {200, 200, 200, 255}, {1, 0.5f, 0.25f, 1}},
        {"zero blacks out", {200, 100, 50, 255}, {0, 0, 0, 0}},
        {"one keeps the image", {200, 100, 50, 200}, {1, 1, 1, 1}},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.what);
        ks->clear_elements();
        add_element(colour(t.under));
        output(t.out[0], t.out[1], t.out[2], t.out[3]);
        const std::vector<uint8_t> px = element_pass();
        const kvl_test::rgba want = byte_colour(t.under.r / 255.0f * t.out[0], t.under.g / 255.0f * t.out[1],
                                                t.under.b / 255.0f * t.out[2], t.under.a / 255.0f * t.out[3]);
        for (int x : {2, w / 2, w - 3})
            expect_near(at(px, x, h / 2), want);
    }
}

TEST_F(Softedge, AnElementAfterTheSoftEdgeIsNotAttenuated)
{
    const kvl_test::rgba a{200, 100, 60, 255}, b{40, 220, 90, 255};
    add_element(colour(a));
    output(0.5f, 0.5f, 0.5f, 1);
    add_element(colour(b), BBOX(0, -0.5f, 0.5f, 0.5f));
    const std::vector<uint8_t> px = element_pass();
    expect_near(at(px, w / 4, h / 2), {100, 50, 30, 255});
    expect_near(at(px, w * 3 / 4, h / 2), b);
}

// The fade runs across u (v when vertical) and bends with the gamma; a gamma
// read from a file below the panel's range reaches the program as it is.
TEST_F(Softedge, TheFadeRunsAcrossTheEdgeAndFollowsTheGammaFromTheFile)
{
    struct row {
        const char* what;
        const char* node;
        int x, y;
        int want;
    };
    const row rows[] = {
        {"gamma 1, a quarter across", "soft_gamma_bw='1'", w / 4, h / 2, 64},
        {"gamma 1, three quarters", "soft_gamma_bw='1'", w * 3 / 4, h / 2, 191},
        {"gamma 0.5 from the file", "soft_gamma_bw='0.5'", w / 4, h / 2, 128},
        {"gamma 2", "soft_gamma_bw='2'", w / 2, h / 2, 64},
        {"vertical: along v", "soft_gamma_bw='1' softedge_vertical='1'", w / 2, h / 4, 64},
        {"vertical: not along u", "soft_gamma_bw='1' softedge_vertical='1'", w / 8, h * 3 / 4, 191},
    };
    const float white[3] = {1, 1, 1};
    for (const row& t : rows) {
        SCOPED_TRACE(t.what);
        ks->clear_elements();
        add_element(solid(white));
        softedge* e = whole();
        TiXmlElement holder("holder");
        e->save(holder);
        TiXmlPrinter printer;
        holder.FirstChildElement()->Accept(&printer);
        std::string text = printer.Str();
        // The element's own attributes replaced by the row's.
        const size_t open = text.find('>');
        text = std::string("<Keystone2ElementSoftedge ") + t.node + text.substr(open);
        TiXmlDocument doc;
        doc.Parse(text.c_str());
        ASSERT_NE(doc.RootElement(), nullptr) << text;
        e->load_node(*doc.RootElement(), 0);
        const std::vector<uint8_t> px = element_pass();
        // Pixel centres sit half a pixel in: allow for it.
        EXPECT_NEAR(at(px, t.x, t.y).r, t.want, 6) << int(at(px, t.x, t.y).r);
    }
}

TEST_F(Softedge, TheVerticalFlagSurvivesASaveAndReloadAndACopy)
{
    softedge* panorama = kvl_keystone2element::adopt<softedge>(BBOX(0, 0, 0.2f, 0.1f), BBOX(0, 1, 1, 0), 2, 16, 1);
    ASSERT_TRUE(panorama->softedge_vertical);
    TiXmlElement holder("holder");
    panorama->save(holder);
    const TiXmlElement* node = holder.FirstChildElement(softedge::tag);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->Attribute("softedge_vertical"), "1");

    softedge* reloaded = kvl_keystone2element::adopt<softedge>();
    reloaded->load_node(*holder.FirstChildElement(), 0);
    EXPECT_TRUE(reloaded->softedge_vertical);
    kvl_wptr<kvl_keystone2element> copy = panorama->duplicate();
    ASSERT_TRUE(copy);
    auto* c = dynamic_cast<softedge*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->softedge_vertical);
    EXPECT_EQ(c->iprecision, 16);

    // A file from before the flag was stored reads horizontal.
    TiXmlElement old(*holder.FirstChildElement());
    old.RemoveAttribute("softedge_vertical");
    reloaded->load_node(old, 0);
    EXPECT_FALSE(reloaded->softedge_vertical);
}

TEST_F(Softedge, SaveLoadSaveIsByteStableAndMissingAttributesKeepTheDefaults)
{
    softedge* e = kvl_keystone2element::adopt<softedge>();
    EXPECT_EQ(e->keystone_element_name, "Softedge");
    e->soft_gamma_bw = 2.5f;
    e->soft_intensity_noise = 0.05f;
    e->red_shift = 0.1f;
    e->green_shift = 0.2f;
    e->blue_shift = 0.125f;
    e->pivots[3]->set_translation_xy(0.2f, 0.3f);
    TiXmlElement first("root");
    e->save(first);
    const TiXmlElement* node = first.FirstChildElement();
    ASSERT_STREQ(node->Value(), "Keystone2ElementSoftedge");
    ASSERT_NE(node->FirstChildElement("Keystone2Element"), nullptr);
    EXPECT_STREQ(node->FirstChildElement("Keystone2Element")->Attribute("type"), "2");
    EXPECT_EQ(node->FirstChildElement("Keystone2Element")->NextSiblingElement("Keystone2Element"), nullptr);

    softedge* back = kvl_keystone2element::adopt<softedge>();
    {
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        back->load_node(*first.FirstChildElement(), 0);
        EXPECT_TRUE(log.take_texts().empty()) << "a current node logs nothing";
    }
    TiXmlElement second("root");
    back->save(second);
    EXPECT_EQ(text_of(second), text_of(first));

    // Only the base node: the five values keep their defaults.
    TiXmlElement bare(softedge::tag);
    bare.InsertEndChild(*node->FirstChildElement("Keystone2Element"));
    softedge* plain = kvl_keystone2element::adopt<softedge>();
    plain->load_node(bare, 0);
    EXPECT_EQ(plain->soft_gamma_bw, 1.0f);
    EXPECT_EQ(plain->soft_intensity_noise, 0.0f);
    EXPECT_EQ(plain->red_shift, 0.0f);
    EXPECT_EQ(plain->green_shift, 0.0f);
    EXPECT_EQ(plain->blue_shift, 0.0f);
    EXPECT_FLOAT_EQ(plain->pivots[3]->translation_x, 0.2f);
}

// Old files stored a soft edge as a flat standard node whose "type" chose the
// direction: 5 plain, 6 mirrored in u; any number rebuilds the grid.
TEST_F(Softedge, OldFlatNodesImportByTheirTypeNumber)
{
    softedge* source = kvl_keystone2element::adopt<softedge>();
    // Inside the bounds of the others: a rebuilt grid puts it back on the corner.
    source->pivots[3]->set_translation_xy(0.02f, 0.3f);
    TiXmlElement holder("holder");
    source->save(holder);
    const TiXmlElement base = *holder.FirstChildElement()->FirstChildElement("Keystone2Element");
    struct row {
        const char* type;
        BBOX uv;
        bool rebuilt;
    };
    const row rows[] = {
        {"5", BBOX(0, 0, 1, 1), true},
        {"6", BBOX(1, 0, 0, 1), true},
        {"7", BBOX(0, 0, 1, 1), true},
        {"five", BBOX(0, 0, 1, 1), false},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.type);
        TiXmlElement flat(base);
        flat.SetAttribute("type", t.type);
        softedge* e = kvl_keystone2element::adopt<softedge>();
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        e->load_node(flat, 0);
        const std::vector<wxString> lines = log.take_texts();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [](const wxString& l) { return l.Contains(softedge::old_file_notice); }));
        EXPECT_EQ(e->uv_box.x1, t.uv.x1);
        EXPECT_EQ(e->uv_box.x2, t.uv.x2);
        EXPECT_EQ(e->pivots[3]->translation_x == 0.02f, !t.rebuilt) << "the grid rebuilt from the boxes";
    }
}

TEST_F(Softedge, ACopyThatCannotBeLoadedIsM011)
{
    softedge* e = kvl_keystone2element::adopt<softedge>();
    // A grid that does not match its count cannot be read back.
    e->inumpivots = 3;
    try {
        e->duplicate();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& x) {
        EXPECT_STREQ(x.what(), softedge::duplicate_fault);
    }
}

// One program for all soft edges of a period: made with the first, gone with
// the last, made again with the next.
TEST_F(Softedge, OneProgramServesEverySoftEdgeWhileOneLives)
{
    ASSERT_EQ(softedge::shader_softedge_draw, nullptr);
    const int64_t proxies = kvl_glslproxy::constructed_counter;
    softedge* a = kvl_keystone2element::adopt<softedge>();
    const std::shared_ptr<kvl_glslproxy> first = softedge::shader_softedge_draw;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->compiled);
    softedge* b = kvl_keystone2element::adopt<softedge>();
    EXPECT_EQ(softedge::shader_softedge_draw, first);
    EXPECT_EQ(kvl_glslproxy::constructed_counter, proxies + 1);
    kvl_keystone2element::discard(a);
    EXPECT_EQ(softedge::shader_softedge_draw, first);
    kvl_keystone2element::discard(b);
    EXPECT_EQ(softedge::shader_softedge_draw, nullptr);
    kvl_keystone2element::adopt<softedge>();
    EXPECT_NE(softedge::shader_softedge_draw, nullptr);
    EXPECT_EQ(kvl_glslproxy::constructed_counter, proxies + 2);
}

TEST_F(Softedge, TheTextureIsWhiteUnlessAHelperPictureIsChosen)
{
    softedge* e = kvl_keystone2element::adopt<softedge>();
    EXPECT_EQ(e->get_current_texture(), kvl_globalmediacache::whitetex);
    e->helper_texture = "Video";
    e->helper_texture_size = "1920x1080";
    EXPECT_EQ(e->get_current_texture(), kvl_globalmediacache::whitetex);
}
