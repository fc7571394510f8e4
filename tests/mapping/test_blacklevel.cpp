// The black-level element on a real GL context: its pass after every other
// kind in list order, its element texture on the second unit, values from a
// file reaching the program, and its node.
#include <tinyxml.h>

#include "kind_fixture.h"
#include "mapping/kvl_keystone2element_blacklevel.h"
#include "support/kvl_test_log.h"

using namespace kvl_keystone_test;

namespace {

using blacklevel = kvl_keystone2element_blacklevel;

// A black level whose own texture is a colour of the test's.
class tinted_blacklevel : public blacklevel {
public:
    tinted_blacklevel(GLuint t) : blacklevel(BBOX(-0.5f, -0.5f, 0.5f, 0.5f), BBOX(0, 0, 1, 1), 2, 2), texture(t) {}
    GLuint get_current_texture() override { return texture; }
    GLuint texture = 0;
};

class Blacklevel : public kind_fixture {
protected:
    blacklevel* whole(float opacity)
    {
        auto* e = listed(
            kvl_keystone2element::adopt<blacklevel>(BBOX(-0.5f, -0.5f, 0.5f, 0.5f), BBOX(0, 0, 1, 1), 2, 2));
        e->opacity = opacity;
        return e;
    }
    kvl_test::rgba middle() { return at(pass(), w / 2, h / 2); }
    static constexpr kvl_test::rgba black{0, 0, 0, 255};
};

} // namespace

TEST_F(Blacklevel, WithoutOneOrSwitchedOffThePassIsThePlainCopy)
{
    add_element(quarters());
    const std::vector<uint8_t> plain = pass();
    add_element(colour({0, 0, 0, 255}), BBOX(-0.5f, -0.5f, 0, 0.5f));
    const std::vector<uint8_t> half_black = pass();
    EXPECT_EQ(at(half_black, w / 4, h / 2), black);
    whole(0.5f);
    EXPECT_NE(at(pass(), w / 4, h / 2), black) << "switched on it raises the black";
    ks->output_kinds.erase(kvl_keystone2element::kind_blacklevel);
    EXPECT_EQ(pass(), half_black);
    ks->output_kinds.insert(kvl_keystone2element::kind_blacklevel);
    ks->elements.pop_back();
    ks->elements.pop_back();
    EXPECT_EQ(pass(), plain);
}

// Black levels come after every other kind, whatever their list place, and
// among themselves in list order: each reads the result before black level,
// so the later one is what shows where they overlap.
TEST_F(Blacklevel, BlackLevelsDrawAfterAllOtherKindsInListOrder)
{
    struct row {
        const char* what;
        float first, second;
    };
    for (const row& t : {row{"0.5 then 0.2", 0.5f, 0.2f}, row{"0.2 then 0.5", 0.2f, 0.5f}}) {
        SCOPED_TRACE(t.what);
        ks->clear_elements();
        whole(t.first);
        add_element(colour({0, 0, 0, 255}));
        whole(t.second);
        const kvl_test::rgba got = middle();
        const int want = int(t.second * 255 + 0.5f);
        EXPECT_NEAR(got.r, want, 2);
        EXPECT_NEAR(got.g, want, 2);
        EXPECT_NEAR(got.b, want, 2);
    }
}

// The element's own texture is read through the second unit: a red texture
// raises red only.
TEST_F(Blacklevel, TheElementTextureOnTheSecondUnitTintsTheRaise)
{
    add_element(colour({0, 0, 0, 255}));
    auto* e = listed(kvl_keystone2element::adopt<tinted_blacklevel>(colour({255, 0, 0, 255})));
    e->opacity = 0.6f;
    const kvl_test::rgba got = middle();
    EXPECT_NEAR(got.r, 153, 2);
    EXPECT_EQ(got.g, 0);
    EXPECT_EQ(got.b, 0);
}

// A value below the panel's range read from a file reaches the program as it
// is: gamma 0 raises even bright pixels, which the default leaves alone.
TEST_F(Blacklevel, ValuesFromTheFileReachTheProgramUnchanged)
{
    add_element(colour({200, 200, 200, 255}));
    blacklevel* e = whole(0.5f);
    EXPECT_NEAR(middle().r, 200, 1) << "brighter than the upper range: not raised";
    TiXmlElement node(blacklevel::tag);
    node.SetDoubleAttribute("power", 0);
    e->load_node(node, 0);
    EXPECT_EQ(e->power, 0.0f);
    EXPECT_NEAR(middle().r, 200 + 55 / 2, 2);
}

TEST_F(Blacklevel, SaveLoadSaveIsByteStableAndABareNodeKeepsTheGeometry)
{
    const BBOX box(-0.25f, -0.5f, 0, 0.5f);
    blacklevel* e = kvl_keystone2element::adopt<blacklevel>(box, BBOX(0, 0, 1, 1), 2, 2);
    EXPECT_EQ(e->keystone_element_name, "Black Level");
    EXPECT_EQ(e->opacity, 0.15f);
    EXPECT_EQ(e->saturation, 0.2f);
    EXPECT_EQ(e->power, 1.5f);
    EXPECT_EQ(e->edge_smooth, 0.0f);
    e->opacity = 0.4f;
    e->saturation = 0.3f;
    e->power = 2.25f;
    e->edge_smooth = 1.5f;
    e->pivots[0]->set_translation_xy(-0.3f, -0.45f);
    TiXmlElement first("root");
    e->save(first);
    const TiXmlElement* node = first.FirstChildElement();
    ASSERT_STREQ(node->Value(), blacklevel::tag);
    ASSERT_NE(node->FirstChildElement("Keystone2Element"), nullptr);
    EXPECT_STREQ(node->FirstChildElement("Keystone2Element")->Attribute("type"), "3");

    blacklevel* back = kvl_keystone2element::adopt<blacklevel>(box, BBOX(0, 0, 1, 1), 2, 2);
    back->load_node(*first.FirstChildElement(), 0);
    TiXmlElement second("root");
    back->save(second);
    EXPECT_EQ(text_of(second), text_of(first));
    kvl_wptr<kvl_keystone2element> copy = e->duplicate();
    auto* c = dynamic_cast<blacklevel*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->power, 2.25f);
    EXPECT_FLOAT_EQ(c->pivots[0]->translation_x, -0.3f);

    // Without the base node the four values come in, the geometry stays; nothing is said.
    TiXmlElement bare(blacklevel::tag);
    bare.SetDoubleAttribute("opacity", 0.7);
    blacklevel* plain = kvl_keystone2element::adopt<blacklevel>(box, BBOX(0, 0, 1, 1), 2, 2);
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    plain->load_node(bare, 0);
    EXPECT_TRUE(log.take_texts().empty());
    EXPECT_FLOAT_EQ(plain->opacity, 0.7f);
    EXPECT_EQ(plain->power, 1.5f);
    EXPECT_FLOAT_EQ(plain->pivots[0]->translation_x, -0.25f);

    e->inumpivots = 3;
    try {
        e->duplicate();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& x) {
        EXPECT_STREQ(x.what(), blacklevel::duplicate_fault);
    }
}
