// The parser of an effect's stage texts: what each declaration form records
// (samplers with their offsets and units, built-ins, sliders, colour
// controls, draw buffers, the timed-textures flag), what it ignores, and the
// four faults with their messages. One table, run twice: in the C locale and
// with a decimal comma, where the numbers in uniform names must read alike.
#include <gtest/gtest.h>

#include <locale>
#include <sstream>
#include <string>

#include <wx/string.h>

#include "render/kvl_effectbase.h"
#include "support/kvl_test_locale.h"
#include "support/kvl_test_support.h"

namespace {

// Gives the parser an object to write into without any pack behind it. The tests call setSource
// directly with a text, so no zip is read and nothing is compiled. The name matters because the
// fault messages contain it, as in "unknown uniform named foo fx".
struct parsed_effect : kvl_effectbase {
    explicit parsed_effect(const char* effect_name) { name = effect_name; }
    bool init() override { return false; }
};

// What the parser recorded, in one line: samplers with their offsets (and
// the frame-lookup copies), built-in codes, parameters, draw buffers, flag.
std::string describe(const kvl_effectbase& e)
{
    std::string out;
    for (const auto& s : e.samplers)
        out += "s:" + std::string(s.name.utf8_str()) + "@" + std::to_string(s.offset) + " ";
    // Written even when no frame lookup was recorded, so a text that records nothing still
    // describes as "f0 untimed".
    out += "f" + std::to_string(e.framelookup_samplers.size()) + " ";
    for (const auto& b : e.builtins)
        out += "b" + std::to_string(b.kind) + " ";
    for (const auto& p : e.parameters) {
        out +=
            (p.kind == kvl_effectbase::kind_slider ? "slider:" : "color:") + std::string(p.label.utf8_str());
        // A parameter holds four values whatever its kind. A slider's name carries three numbers
        // and the last value stays 0, hence "slider:Amount,0,2,0.5,0", where the name piece 0x5
        // was read as 0.5.
        for (double v : p.values) {
            // Written without the locale, so both runs describe alike.
            std::ostringstream n;
            n.imbue(std::locale::classic());
            n << v;
            out += "," + n.str();
        }
        out += " ";
    }
    // Hexadecimal makes the attachment readable: 8CE0 is GL_COLOR_ATTACHMENT0. Accumulation buffer
    // n is drawn to attachment n + 1, so buffers 0 and 2 give 8CE0, 8CE1 and 8CE3.
    for (uint32_t d : e.draw_buffers)
        out += wxString::Format("d%X ", d).ToStdString();
    out += e.use_timed_textures() ? "timed" : "untimed";
    return out;
}

// One source text and all that must come of it. The recorded state is compared for failing texts
// too, since declarations ahead of the faulty one stay in the lists.
struct row {
    const char* what;
    const char* source;
    bool ok;
    // The whole message, compared exactly; empty where the text is accepted.
    const char* errors;
    // In the notation of describe(), which has fixed spacing, so a space too many or too few fails
    // the row.
    const char* recorded;
};

const row rows[] = {
    {"frame sampler at offset 0", "uniform sampler2D kvl_tex_plus_0_kvl;", true, "",
     "s:kvl_tex_plus_0_kvl@0 f1 untimed"},
    {"a later offset sets the flag",
     "uniform sampler2D kvl_tex_plus_0_kvl;\nuniform sampler2D kvl_tex_minus_2_kvl;", true, "",
     "s:kvl_tex_plus_0_kvl@0 s:kvl_tex_minus_2_kvl@-2 f2 timed"},
    {"the last frame sampler decides the flag",
     "uniform sampler2D kvl_tex_plus_0_kvl; uniform sampler2D kvl_tex_minus_2_kvl; uniform sampler2D "
     "kvl_tex_plus_0_kvl;",
     true, "", "s:kvl_tex_plus_0_kvl@0 s:kvl_tex_minus_2_kvl@-2 s:kvl_tex_plus_0_kvl@0 f3 untimed"},
    {"an offset with a sign of its own reads as 0",
     "uniform sampler2D kvl_tex_minus_-2147483648_kvl; uniform sampler2D kvl_tex_plus_x_kvl;", true, "",
     "s:kvl_tex_minus_-2147483648_kvl@0 s:kvl_tex_plus_x_kvl@0 f2 untimed"},
    {"history samplers",
     "uniform sampler2D kvl_tex_render_plus_0_kvl; uniform sampler2D kvl_tex_render_minus_3_kvl;", true, "",
     "s:kvl_tex_render_plus_0_kvl@0 s:kvl_tex_render_minus_3_kvl@-3 f2 untimed"},
    {"built-ins by word, any case",
     "uniform float kvl_MILLIS_kvl; uniform float kvl_framecounter_environment_kvl;", true, "",
     "f0 b1 b13 untimed"},
    {"an unknown built-in word", "uniform float kvl_millis_kvl; uniform float kvl_foo_kvl;", false,
     "unknown uniform named foo fx", "f0 b1 untimed"},
    {"a slider", "uniform float kvl_vertslider_Amount_0_2_0x5_kvl;", true, "",
     "f0 slider:Amount,0,2,0.5,0 untimed"},
    {"a colour control", "uniform vec4 kvl_colorcontrol_Tint_1_0x5_0_1_kvl;", true, "",
     "f0 color:Tint,1,0.5,0,1 untimed"},
    {"parameters in declaration order, kept when a later one fails",
     "uniform float kvl_vertslider_A_0_1_0_kvl; uniform vec4 kvl_colorcontrol_C_0_0_0_1_kvl; uniform float "
     "kvl_vertslider_B_m1_1_1_kvl;",
     false, "ill formatted number (token,fx name) m1,fx", "f0 slider:A,0,1,0,0 color:C,0,0,0,1 untimed"},
    {"a number piece that is a letter", "uniform float kvl_vertslider_Amount_0_b_0x5_kvl;", false,
     "ill formatted number (token,fx name) b,fx", "f0 untimed"},
    {"a missing number piece reads as empty", "uniform float kvl_vertslider__0_1_0_kvl;", false,
     "ill formatted number (token,fx name) ,fx", "f0 untimed"},
    {"a wrong widget word", "uniform float kvl_hslider_A_0_1_0_kvl;", false,
     "unknown effect widget type (token,fx name) hslider,fx", "f0 untimed"},
    {"unreadable and unbound declarations are ignored",
     "uniform  float kvl_millis_kvl; uniform float kvl_maxU_kvl ; uniform float kvl_millis; uniform float "
     "kvl_millis_kvl = 1.0; uniform int kvl_millis_kvl; uniform vec4 kvl_foo_kvl; uniform float other;",
     true, "", "f0 untimed"},
    {"qualifiers in front are ignored", "layout(location = 3) uniform float kvl_maxV_kvl;", true, "",
     "f0 b3 untimed"},
    {"comments are not read",
     "/* uniform float kvl_millis_kvl; */ // uniform float kvl_maxU_kvl;\nuniform float kvl_maxV_kvl;", true,
     "", "f0 b3 untimed"},
    {"slash star slash opens and closes at once", "/*/uniform float kvl_millis_kvl;", true, "",
     "f0 b1 untimed"},
    {"an unterminated block comment is read", "uniform float kvl_millis_kvl; /* uniform float kvl_maxU_kvl;",
     true, "", "f0 b1 b2 untimed"},
    {"a line comment without a line feed is read",
     "uniform float kvl_maxU_kvl; // uniform float kvl_maxV_kvl;", true, "", "f0 b2 b3 untimed"},
    {"accumulation buffers 0 and 2",
     "uniform sampler2D kvl_accum_buffer_0_kvl; uniform sampler2D kvl_accum_buffer_2_kvl;", true, "",
     "s:kvl_accum_buffer_0_kvl@0 s:kvl_accum_buffer_2_kvl@2 f2 d8CE0 d8CE1 d8CE3 untimed"},
    {"the highest accumulation number", "uniform sampler2D kvl_accum_buffer_6_kvl;", true, "",
     "s:kvl_accum_buffer_6_kvl@6 f1 d8CE0 d8CE7 untimed"},
    {"an accumulation number at the limit", "uniform sampler2D kvl_accum_buffer_7_kvl;", false,
     "ill formatted number (token,fx name) 7,fx", "f0 untimed"},
    {"a negative accumulation number", "uniform sampler2D kvl_accum_buffer_-1_kvl;", false,
     "ill formatted number (token,fx name) -1,fx", "f0 untimed"},
    {"a pack texture that cannot be opened", "uniform sampler2D kvl_tex_my_noise_png_kvl;", false,
     "corrupt shader missing aux texture fxmy_noise.png fx", "f0 untimed"},
    {"a pack texture without file and extension", "uniform sampler2D kvl_tex_kvl;", false,
     "corrupt shader missing aux texture fxkvl fx", "f0 untimed"},
    {"a sampler name too short for a texture", "uniform sampler2D kvl__kvl;", false,
     "corrupt shader missing aux texture fx fx", "f0 untimed"},
    {"a pack texture name that would leave the folder", "uniform sampler2D kvl_tex_.._x_png_kvl;", false,
     "corrupt shader missing aux texture fx.._x.png fx", "f0 untimed"},
};

// The expectations do not stop the loop, so one run reports every row that differs, each under its
// own description.
void run_rows()
{
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh effect per row is needed because setSource adds to the lists it finds. With a
        // shared one, each row would also describe the samplers of the rows before it.
        parsed_effect e("fx");
        wxString errors;
        EXPECT_EQ(e.setSource(wxString::FromUTF8(r.source), errors), r.ok);
        // Checked on success as well, so an accepted text must leave the message empty.
        EXPECT_EQ(std::string(errors.utf8_str()), r.errors);
        EXPECT_EQ(describe(e), r.recorded);
    }
}

TEST(EffectSource, EveryDeclarationFormRecordsOrFailsAsItShould)
{
    run_rows();
}

TEST(EffectSource, NumbersInNamesReadAlikeWithADecimalComma)
{
    // The locale has to stay in force for the whole table, so this object must outlive the
    // run_rows() call below. A conversion that follows the locale, such as strtod, would stop at
    // the point of "0.5" under a decimal comma and give 0.
    kvl_test::comma_numeric_locale comma;
    // Without such a locale the run would merely repeat the previous test and prove nothing.
    if (!comma.ok())
        KVL_SKIP_OR_FAIL("cannot make a locale with a decimal comma");
    run_rows();
}

TEST(EffectSource, StagesAppendToTheSameListsAndAClearStartsAgain)
{
    parsed_effect e("fx");
    wxString errors;
    ASSERT_TRUE(e.setSource("uniform sampler2D kvl_tex_plus_0_kvl;\n", errors));
    // An effect is parsed one stage at a time, so the second text adds to what the first recorded.
    // The sampler at -1 now comes last and turns the flag from untimed to timed.
    ASSERT_TRUE(e.setSource("uniform sampler2D kvl_tex_minus_1_kvl; uniform float kvl_millis_kvl;", errors));
    EXPECT_EQ(describe(e), "s:kvl_tex_plus_0_kvl@0 s:kvl_tex_minus_1_kvl@-1 f2 b1 timed");
    // Has to reset the flag along with the lists; otherwise an effect parsed again could stay
    // timed without a timed sampler.
    e.clear_parsed();
    EXPECT_EQ(describe(e), "f0 untimed");
    // Covers both calls, since they shared the one message string.
    EXPECT_TRUE(errors.empty());
}

} // namespace
