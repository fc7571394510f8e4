// The effect manager and its packs, with zip packs the tests write: which
// files of the folder load and which list each name reaches, the name order,
// the checks with their messages, a broken pack that is not read again until
// its file changes, stage and texture handling of a pack, the parameter
// widgets per widget, and the reload that leaves no parameter widget behind.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/kvl_globalmediacache.h"
#include "render/effect_fixture.h"
#include "render/kvl_effectbase.h"
#include "render/kvl_effectmanager.h"
#include "render/kvl_fxpack.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_fxpack.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_colorpicker.h"
#include "widgets/kvl_slider_ext.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

namespace fs = std::filesystem;

// The smallest effect that loads and draws: it hands the current frame through. Used wherever a
// test needs a working pack and does not care what it shows.
const std::string copy_frame =
    kvl_test::fragment_stage("uniform sampler2D kvl_tex_plus_0_kvl;",
                             "gl_FragColor = texture2D(kvl_tex_plus_0_kvl, gl_TexCoord[0].st);");

// Slider A, slider B, colour C, in this order.
const std::string three_parameters = kvl_test::fragment_stage(
    "uniform sampler2D kvl_tex_plus_0_kvl;\n"
    "uniform float kvl_vertslider_A_0_10_0x5_kvl;\n"
    "uniform float kvl_vertslider_B_0_1_0x25_kvl;\n"
    "uniform vec4 kvl_colorcontrol_C_1_0x5_0_1_kvl;",
    "gl_FragColor = texture2D(kvl_tex_plus_0_kvl, gl_TexCoord[0].st) * kvl_colorcontrol_C_1_0x5_0_1_kvl"
    " * (kvl_vertslider_A_0_10_0x5_kvl + kvl_vertslider_B_0_1_0x25_kvl);");

// The GLSL itself is in order, so the fault comes from the parser, which knows no built-in called
// foo. Packs with this text are the ones expected to fail.
const std::string unknown_word =
    kvl_test::fragment_stage("uniform float kvl_foo_kvl;", "gl_FragColor = vec4(kvl_foo_kvl);");

// The tests write their packs with pack(file) before they first call manager(), and read the
// filled lists right after it. A pack added later is not covered by these lists until reload().
class EffectManagerGL : public kvl_test::effect_fixture {};

TEST_F(EffectManagerGL, TheFolderScanFillsTheListsByName)
{
    // Eleven files, of which eight load. A leading underscore, another extension and no extension
    // keep a file out, while .zip counts like .fxpack. The names alpha and Alpha need a file
    // system that tells case apart.
    for (const char* f :
         {"_glow.fxpack", "glow.fxpack", "transition_wipe.fxpack", "sys_visual_finalizer.fxpack", "Zeta.zip",
          "alpha.fxpack", "Alpha.fxpack", "0-No-Effect.fxpack", "transition_a.fxpack", "glow.frag", "noext"})
        ASSERT_TRUE(kvl_test::write_simple_fxpack(pack(f), copy_frame)) << f;
    kvl_effectmanager& m = manager();

    // Neither the transitions nor the sys_ effect shows up here, though both can be reached by
    // name. The digit sorts ahead of the letters, and Zeta comes last because case counts for ties
    // alone.
    EXPECT_EQ(names(m.fxlist), (std::vector<std::string>{"0-No-Effect", "Alpha", "alpha", "glow", "Zeta"}));
    // Transitions keep the listing's order, whatever it is.
    std::vector<std::string> transitions = names(m.transitionlist);
    // Sorts a copy, so the manager's own list is left as it was.
    std::sort(transitions.begin(), transitions.end());
    EXPECT_EQ(transitions, (std::vector<std::string>{"transition_a", "transition_wipe"}));
    // Five effects, two transitions and the sys_ effect, which stands in neither named list.
    EXPECT_EQ(m.fxvector.size(), 8u);
    const struct {
        const char* name;
        bool loads;
    } checks[] = {{"glow", true},
                  {"sys_visual_finalizer", true},
                  {"transition_wipe", true},
                  {"_glow", false},
                  {"glow.frag", false},
                  {"noext", false},
                  {"Sys_visual_finalizer", false}};
    // The lookup is exact: no extension is stripped from the name asked for, and Sys_ does not
    // find sys_.
    for (const auto& c : checks)
        EXPECT_EQ(m.checkeffect(c.name), c.loads) << c.name;
    // The index just past the end must answer with an empty name.
    EXPECT_TRUE(m.getName(static_cast<unsigned>(m.fxvector.size())).empty());

    // A reload lists each name once.
    m.reload();
    // If the reload added to the old lists instead of replacing them, this would be ten, and four
    // for the transitions below.
    EXPECT_EQ(names(m.fxlist).size(), 5u);
    EXPECT_EQ(names(m.transitionlist).size(), 2u);
}

TEST_F(EffectManagerGL, NamesSortCaseInsensitivelyWithTiesBrokenByCase)
{
    const struct {
        const char* a;
        const char* b;
        // Exactly -1, 0 or 1, not just a sign, because the result is compared for equality.
        int order;
    } rows[] = {{"a", "b", -1},           {"B", "a", 1},  {"Alpha", "alpha", -1}, {"alpha", "alpha", 0},
                {"0-No-Effect", "a", -1}, {"ab", "a", 1}, {"", "a", -1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.a) + " / " + r.b);
        // Alpha and alpha are equal without case, so the tie is settled by the characters
        // themselves, where A (65) precedes a (97). Two different names therefore never compare
        // equal, which gives the sorted list one fixed order.
        EXPECT_EQ(kvl_effectmanager::compare_fx_names(r.a, r.b), r.order);
        EXPECT_EQ(kvl_effectmanager::compare_fx_names(r.b, r.a), -r.order)
            << "a strict order is antisymmetric";
    }
}

TEST_F(EffectManagerGL, ABrokenPackIsReportedAndReadAgainOnlyWhenItsFileChanges)
{
    ASSERT_TRUE(kvl_test::write_simple_fxpack(pack("broken.fxpack"), unknown_word));
    // Has to exist before the manager does, because the first read of the broken pack, and its one
    // parser message, happens while the manager is being set up.
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    kvl_effectmanager& m = manager();
    // load_attempts belongs to the pack class, not to the effect base that the lookup returns. The
    // entry exists although the pack failed, which is what lets it be mended later.
    auto* broken = dynamic_cast<kvl_fxpack*>(m.lookup_fxmap("broken"));
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->load_attempts, 1u);
    // Five refused checks give five FX003 records below but no further read of the file.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(m.checkeffect("broken"));
    EXPECT_FALSE(m.checkeffect("missing"));
    EXPECT_EQ(broken->load_attempts, 1u) << "not read again at every check";
    const auto records = log.take();
    // The parser's message is followed directly by the pack's path. It appears once because it is
    // logged by the read, not by the check.
    EXPECT_EQ(count_of(records, "unknown uniform named foo broken" + pack("broken.fxpack")), 1u);
    EXPECT_EQ(count_of(records, "FX003: Shader cannot be loaded broken"), 5u);
    EXPECT_EQ(count_of(records, "FX002: Shader does not exist missing"), 1u);

    // Mended on disk (a later modification time): the next check loads it.
    ASSERT_TRUE(kvl_test::write_simple_fxpack(pack("broken.fxpack"), copy_frame));
    // The rewrite may fall in the same second as the first write. Moving the file time ten seconds
    // ahead makes the change visible even to a comparison in whole seconds.
    struct utimbuf later {
        time(nullptr) + 10, time(nullptr) + 10
    };
    ASSERT_EQ(utime(pack("broken.fxpack").c_str(), &later), 0);
    EXPECT_TRUE(m.checkeffect("broken"));
    // One read from the setup and one for the changed file.
    EXPECT_EQ(broken->load_attempts, 2u);
    EXPECT_TRUE(m.checkeffect("broken"));
    EXPECT_EQ(broken->load_attempts, 2u) << "a compiled pack is not read again";
}

TEST_F(EffectManagerGL, APackUsesTheFirstFileOfAStageAndPatchesNeedBothTessellationStages)
{
    // Passes the four corners on unchanged. With every level at 1 the patch is not subdivided.
    const std::string tess_control =
        "#version 400 compatibility\nlayout(vertices = 4) out;\n"
        "void main() { gl_out[gl_InvocationID].gl_Position = "
        "gl_in[gl_InvocationID].gl_Position;\n"
        "gl_TessLevelOuter[0] = 1.0; gl_TessLevelOuter[1] = 1.0; gl_TessLevelOuter[2] "
        "= 1.0; gl_TessLevelOuter[3] = 1.0;\n"
        "gl_TessLevelInner[0] = 1.0; gl_TessLevelInner[1] = 1.0; }\n";
    // Rebuilds the quad from its corners: 0 to 3 and 1 to 2 run along x, and the second mix runs
    // along y.
    const std::string tess_eval =
        "#version 400 compatibility\nlayout(quads) in;\n"
        "void main() { vec4 a = mix(gl_in[0].gl_Position, gl_in[3].gl_Position, "
        "gl_TessCoord.x);\n vec4 b = mix(gl_in[1].gl_Position, gl_in[2].gl_Position, "
        "gl_TessCoord.x);\n gl_Position = mix(a, b, gl_TessCoord.y); }\n";
    const std::string geometry =
        "#version 150 compatibility\nlayout(triangles) in;\n"
        "layout(triangle_strip, max_vertices = 3) out;\n"
        "void main() { for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i].gl_Position; "
        "EmitVertex(); } EndPrimitive(); }\n";
    // Reads no sampler, so the two packs that use it depend on nothing but their stages.
    const std::string white = kvl_test::fragment_stage("", "gl_FragColor = vec4(1.0);");
    // Both files are fragment stages. The second would make the load fail with its unknown word,
    // so a successful check shows that it was not used.
    ASSERT_TRUE(kvl_test::write_fxpack(pack("first.fxpack"),
                                       {{"effects/a.kvf", copy_frame}, {"effects/b.kvf", unknown_word}}));
    ASSERT_TRUE(
        kvl_test::write_fxpack(pack("patches.fxpack"), {{"effects/p.kvv", kvl_test::pass_vertex_stage()},
                                                        {"effects/p.kvtc", tess_control},
                                                        {"effects/p.kvte", tess_eval},
                                                        {"effects/p.kvf", white}}));
    ASSERT_TRUE(
        kvl_test::write_fxpack(pack("geometry.fxpack"), {{"effects/g.kvv", kvl_test::pass_vertex_stage()},
                                                         {"effects/g.kvg", geometry},
                                                         {"effects/g.kvf", white}}));
    kvl_effectmanager& m = manager();
    ASSERT_TRUE(m.checkeffect("first"));
    // One sampler and no built-in: the lists hold the text of a.kvf and nothing else.
    EXPECT_EQ(m.lookup_fxmap("first")->samplers.size(), 1u);
    EXPECT_TRUE(m.lookup_fxmap("first")->builtins.empty());
    ASSERT_TRUE(m.checkeffect("patches"));
    // OpenGL accepts nothing but patches while a tessellation evaluation stage is active, so this
    // answer has to follow the stages of the pack.
    EXPECT_TRUE(m.lookup_fxmap("patches")->use_patch_drawing());
    ASSERT_TRUE(m.checkeffect("geometry"));
    // A geometry stage alone still takes ordinary primitives.
    EXPECT_FALSE(m.lookup_fxmap("geometry")->use_patch_drawing());
}

TEST_F(EffectManagerGL, PackTexturesGoToThePrivateFolderNeverThroughALink)
{
    // The sampler name carries the file name: the last underscore stands for the dot, so
    // my_noise_png is looked up as my_noise.png.
    const std::string sample = kvl_test::fragment_stage(
        "uniform sampler2D kvl_tex_plus_0_kvl;\nuniform sampler2D kvl_tex_my_noise_png_kvl;",
        "gl_FragColor = texture2D(kvl_tex_plus_0_kvl, gl_TexCoord[0].st) + "
        "texture2D(kvl_tex_my_noise_png_kvl, "
        "gl_TexCoord[0].st);");
    ASSERT_TRUE(kvl_test::write_fxpack(pack("blur.fxpack"),
                                       {{"effects/blur.kvv", kvl_test::pass_vertex_stage()},
                                        {"effects/blur.kvf", sample},
                                        {"textures/my_noise.png", kvl_test::png_of(4, 4, 9, 8, 7)}}));
    // Ends in a separator, since the file name is appended to it directly below.
    const std::string folder(kvl_effectbase::temp_folder().utf8_str());
    ASSERT_FALSE(folder.empty());
    struct stat st {};
    // lstat does not follow links, so a link to a directory would fail the next check.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Owner access alone; the files below are 0600 for the same reason.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());

    // A link placed where the texture goes is replaced, not written through.
    kvl_test::temp_dir outside;
    const fs::path victim = outside.path() / "victim";
    {
        // The unnamed stream is closed at the end of the statement, so the text is on disk before
        // the link is made.
        std::ofstream(victim) << "keep";
    }
    // Effect name and texture name run together, which keeps equally named textures of two effects
    // apart.
    const std::string target = folder + "blurmy_noise.png";
    // A file from an earlier run may be there, and create_symlink throws if the path is taken. A
    // missing file is no error for remove.
    fs::remove(target);
    fs::create_symlink(victim, target);

    kvl_effectmanager& m = manager();
    ASSERT_TRUE(m.checkeffect("blur"));
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The full picture arrived in the new file, not a shortened one.
    EXPECT_EQ(fs::file_size(target), kvl_test::png_of(4, 4, 9, 8, 7).size());
    std::ifstream in(victim);
    std::string kept;
    in >> kept;
    // Writing through the link would have replaced this text with the picture.
    EXPECT_EQ(kept, "keep");
    const kvl_effectbase* e = m.lookup_fxmap("blur");
    ASSERT_EQ(e->samplers.size(), 2u);
    // The second sampler is the pack texture, and it carries its own media.
    EXPECT_EQ(e->samplers[1].media != nullptr, true);
    EXPECT_EQ(e->framelookup_samplers.size(), 1u) << "pack textures are no frame lookups";
}

TEST_F(EffectManagerGL, ParameterWidgetsPerWidgetInDeclarationOrder)
{
    ASSERT_TRUE(kvl_test::write_simple_fxpack(pack("three.fxpack"), three_parameters));
    ASSERT_TRUE(kvl_test::write_simple_fxpack(pack("none.fxpack"), copy_frame));
    kvl_effectmanager& m = manager();
    // Parameter widgets are kept apart for each of these two, and they stay until widget_remove is
    // called for their clip.
    kvl_clip a, b;
    const kvl_wptr<kvl_widget> wa(&a), wb(&b);
    // Comes from the declarations, so no widget has to exist yet.
    EXPECT_EQ(m.get_parameter_count("three"), 3);

    // Asking past the end makes all of them and answers empty.
    EXPECT_FALSE(m.getFxParam("three", wa, 5));
    EXPECT_FALSE(m.getFxParam("three", wa, -1));
    kvl_effectbase* e = m.lookup_fxmap("three");
    const kvl_wptr<kvl_widget> p0 = e->getFxParam(wa, 0), p1 = e->getFxParam(wa, 1),
                               p2 = e->getFxParam(wa, 2);
    ASSERT_TRUE(p0 && p1 && p2);
    EXPECT_EQ(p0->getType(), kvl_wt::slider);
    EXPECT_EQ(p1->getType(), kvl_wt::slider);
    EXPECT_EQ(p2->getType(), kvl_wt::colorpicker);
    // getColor counts colours alone: the first colour is the third parameter. getFxParam counts
    // all kinds together.
    EXPECT_EQ(e->getColor(wa, 0), p2);
    EXPECT_EQ(e->getSlider(wa, 1), p1);
    EXPECT_EQ(p0->getParent().get(), static_cast<kvl_widget*>(&a));
    EXPECT_EQ(dynamic_cast<kvl_slider_ext&>(*p0).name, "A");
    // B is A's sibling: Tab in A's number field goes on to B's.
    auto& sa = dynamic_cast<kvl_slider_ext&>(*p0);
    auto& sb = dynamic_cast<kvl_slider_ext&>(*p1);
    EXPECT_EQ(sb.spinctrl.next_spinctrl.get(), &sa.spinctrl);
    EXPECT_EQ(sa.spinctrl.previous_spinctrl.get(), &sb.spinctrl);
    EXPECT_FLOAT_EQ(p0->getValue(), 0.5f);
    // getValue is the position from 0 to 1, getRealValue the value within the slider's range: 0 +
    // 0.5 * (10 - 0) = 5.
    EXPECT_FLOAT_EQ(p0->getRealValue(), 5.0f);
    // The panel height: every parameter widget's height and the spacing between them.
    EXPECT_FLOAT_EQ(m.get_parameter_h("three", wa, 5), p0->get_h() + p1->get_h() + p2->get_h() + 10);
    // Without parameters there is no gap either, so the height must not come out as -5.
    EXPECT_FLOAT_EQ(m.get_parameter_h("none", wa, 5), 0);
    const glcolor c = dynamic_cast<kvl_colorpicker&>(*p2).getColor();
    EXPECT_FLOAT_EQ(c.g, 0.5f);

    // State keys count from 1: the sliders' positions, then the picker's channels.
    std::map<std::string, float> state;
    m.storeState("/c/fx/1", state, "three", wa);
    EXPECT_FLOAT_EQ(state.at("/c/fx/1/param/1"), 0.5f);
    EXPECT_FLOAT_EQ(state.at("/c/fx/1/param/2"), 0.25f);
    size_t colour_keys = 0;
    // rfind with start 0 matches at the beginning alone, so this counts the keys below the
    // picker's own path.
    for (const auto& [k, v] : state)
        colour_keys += k.rfind("/c/fx/1/param/3/", 0) == 0;
    EXPECT_GT(colour_keys, 0u);
    EXPECT_EQ(state.count("/c/fx/1/param/3"), 0u);

    // Two clips apart; saved from one and loaded into the other by position.
    p0->setValue(0.9f);
    // The second clip's widgets are made here, with the declared default, untouched by the 0.9 set
    // on the first.
    EXPECT_FLOAT_EQ(m.getFxParam("three", wb, 0)->getValue(), 0.5f);
    TiXmlElement saved("fx");
    m.save_parameter_slider("three", wa, saved);
    std::vector<std::string> kinds;
    int n = 0;
    // The position n walks along with the saved elements, because loading goes by position and not
    // by slider name.
    for (TiXmlElement* x = saved.FirstChildElement(); x; x = x->NextSiblingElement(), ++n) {
        kinds.emplace_back(x->Value());
        m.load_parameter_slider("three", n, wb, *x, 0);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"Slider", "Slider", "ColorPicker"}));
    EXPECT_FLOAT_EQ(m.getFxParam("three", wb, 0)->getValue(), 0.9f);
    TiXmlElement nothing("fx");
    m.save_parameter_slider("none", wa, nothing);
    EXPECT_EQ(nothing.FirstChildElement(), nullptr);

    // Removed: its widgets go; a new widget gets its own.
    m.widget_remove(wa);
    // These are weak pointers and turn empty once the widget behind them is destroyed.
    EXPECT_FALSE(p0);
    EXPECT_FALSE(p2);
    EXPECT_TRUE(m.getFxParam("three", wb, 0));
    auto c2 = std::make_unique<kvl_clip>();
    const kvl_wptr<kvl_widget> w2(c2.get());
    EXPECT_TRUE(e->getColor(w2, 0));
    // The pickers differ although both clips use the same effect and the same declaration.
    EXPECT_NE(e->getColor(w2, 0), e->getColor(wb, 0));
    EXPECT_FLOAT_EQ(e->getSlider(w2, 0)->getValue(), 0.5f);
    m.widget_remove(w2);
    m.widget_remove(wb);
}

TEST_F(EffectManagerGL, AReloadLeavesNoParameterWidgetOfTheOldPacks)
{
    ASSERT_TRUE(kvl_test::write_simple_fxpack(pack("three.fxpack"), three_parameters));
    kvl_effectmanager& m = manager();
    kvl_clip a;
    const kvl_wptr<kvl_widget> wa(&a);
    const kvl_wptr<kvl_widget> old = m.getFxParam("three", wa, 0);
    ASSERT_TRUE(old);
    // The old effects go, and their parameter widgets must go with them even though the clip
    // itself lives on.
    m.reload();
    EXPECT_FALSE(old) << "an orphaned slider would still answer the clip's addresses";
    const kvl_wptr<kvl_widget> fresh = m.getFxParam("three", wa, 0);
    EXPECT_TRUE(fresh);
    // The clip is the same, but its slider belongs to the newly read pack.
    EXPECT_NE(fresh, old);
    m.widget_remove(wa);
}

TEST_F(EffectManagerGL, TheReplacementChooserStaysClosedAtLoglevelZero)
{
    ASSERT_TRUE(kvl_test::write_simple_fxpack(pack("glow.fxpack"), copy_frame));
    kvl_effectmanager& m = manager();
    kvl_singleton_ref<kvl_config> conf;
    // Must be set before the call. At this level the manager gives up at once, answers false and
    // leaves the caller's name as it was.
    conf->setLong("/stability/", "loglevel", 0);
    wxString name("gone");
    EXPECT_FALSE(m.suggest_replacement_effect(name));
    EXPECT_EQ(name, "gone");
}

} // namespace
