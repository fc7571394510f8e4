// The track-mix program's texts: the exact text for three tracks (each its own
// wipe mode, on its own unit), and the zero-track program that still compiles.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <memory>

#include "render/kvl_mixprogram.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_glslproxy.h"

namespace {

// Compares the strings from kvl_make_mix_program_text with two literals character by character, so
// even a changed tab or newline in the generated text fails. The case without tracks is checked by
// searching the fragment text, then by compiling both strings through kvl_glslproxy where a
// display and a GL context exist.
const char* const golden_vertex = R"(void main(void)
{
gl_Position= gl_ModelViewProjectionMatrix * gl_Vertex;
gl_FrontColor = gl_Color;
gl_TexCoord[0] = gl_MultiTexCoord0;
gl_TexCoord[1] = gl_MultiTexCoord1;
gl_TexCoord[2] = gl_MultiTexCoord2;
} //vertexshader end
)";

// Track i owns TSAMPi, TSTATi and ci, and its mode name is the suffix of its coord_ and color_
// calls: "Iris" at index 1 gives coord_Iris(TSTAT1, ...). Alpha is set after the sum, because
// adding three opaque colours would give 3.0.
const char* const golden_fragment = "//wipes\n"
                                    "uniform sampler2D TSAMP0;\n"
                                    "uniform float TSTAT0;\n"
                                    "uniform sampler2D TSAMP1;\n"
                                    "uniform float TSTAT1;\n"
                                    "uniform sampler2D TSAMP2;\n"
                                    "uniform float TSTAT2;\n"
                                    "void main(void)\n"
                                    "{\n"
                                    "\tvec4 c0 = texture2D(TSAMP0,coord_Fade(TSTAT0,gl_TexCoord[0].xy));\n"
                                    "\tc0 *= color_Fade(TSTAT0, gl_TexCoord[0].xy,c0);\n"
                                    "\tvec4 c1 = texture2D(TSAMP1,coord_Iris(TSTAT1,gl_TexCoord[0].xy));\n"
                                    "\tc1 *= color_Iris(TSTAT1, gl_TexCoord[0].xy,c1);\n"
                                    "\tvec4 c2 = texture2D(TSAMP2,coord_Zoom(TSTAT2,gl_TexCoord[0].xy));\n"
                                    "\tc2 *= color_Zoom(TSTAT2, gl_TexCoord[0].xy,c2);\n"
                                    "\tvec4 outcol = gl_Color * (c0 + c1 + c2);\n"
                                    "\toutcol.a = 1.0;\n"
                                    "gl_FragData[0] = outcol;\n"
                                    "}\n";

} // namespace

TEST(MixProgramText, ThreeTracksEachWithItsOwnWipeMode)
{
    // The first argument comes out unchanged at the head of the fragment text. A bare comment is
    // enough here, since this text is compared and not compiled: nothing in it defines coord_Fade.
    const kvl_mix_program_text t = kvl_make_mix_program_text("//wipes\n", {"Fade", "Iris", "Zoom"});
    EXPECT_EQ(t.vertex.utf8_string(), golden_vertex);
    EXPECT_EQ(t.fragment.utf8_string(), golden_fragment);
}

TEST(MixProgramText, NoTracksGiveTransparentBlackThatCompiles)
{
    const kvl_mix_program_text t = kvl_make_mix_program_text("", {});
    EXPECT_NE(t.fragment.Find("vec4 outcol = vec4(0.0);"), wxNOT_FOUND);
    EXPECT_EQ(t.fragment.Find("c0"), wxNOT_FOUND) << "no colour is named that was never declared";
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display with GL");
    kvl_test::temp_home home; // the shader cache goes there
    auto gl = std::make_unique<kvl_test::gl_context>(4, 4);
    if (!gl->ok())
        KVL_SKIP_OR_FAIL("needs a GL context");
    // Declared after home and gl, so it is destroyed before both.
    kvl_glslproxy proxy;
    glsl_shader_sources s;
    s.text[0] = t.vertex.utf8_string();
    s.text[1] = t.fragment.utf8_string();
    EXPECT_TRUE(proxy.compileProgram("mix without tracks", s));
    // The cache is static and outlives this test, so it is emptied while the context is still
    // there.
    kvl_glslproxy::shadercache.clear();
}
