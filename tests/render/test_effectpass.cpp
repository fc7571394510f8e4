// The effect pass on llvmpipe, with packs the tests write: the size rule per
// widget kind, an effect that is not loaded (-33, nothing touched), frame
// samplers that wrap and a pending preview that reads no earlier frame, a
// sampler the compiler dropped failing the bind, a parameter missing from the
// program logged while the pass still draws, accumulation buffers stepping
// once per pass per widget and starting again on a media change, the
// attachments a pass leaves, the vertical flip of HAP media on the quad path
// only, a stream texture a pass read staying open to its producer, and an
// input read clamped to its edges whatever wrap mode it came with.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "media/kvl_globalmediacache.h"
#include "media/kvl_streamtexture.h"
#include "render/effect_fixture.h"
#include "render/kvl_effectbase.h"
#include "render/kvl_effectmanager.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_fxpack.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_media.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_rendersize.h"

namespace {

// A preload clip as the pass sees one: its activation and its preview flag.
struct preload_clip : kvl_clip {
    // The kind is what selects the size rule, so this override decides whether the pass draws at
    // reduced size.
    kvl_wtype getType() override { return kvl_wt::preloadclip; }
    bool is_activated() override { return activated; }
    // The argument is ignored: the flag below answers for whatever is asked.
    bool needs_preview_update(unsigned char) override { return pending_preview; }
    bool activated = false;
    // Tests set it before each pass. While it is true, a sampler with a negative offset reads the
    // current frame.
    bool pending_preview = false;
};

// A widget of the output renderer's kind.
struct output_widget : kvl_widget {
    // Output widgets are drawn at the render size whatever size is passed in.
    kvl_wtype getType() override { return kvl_wt::render; }
};

// Any other kind of widget.
struct other_widget : kvl_widget {
    // Neither clip nor output, so bind has no frame to take for it.
    kvl_wtype getType() override { return kvl_wt::button; }
};

// Shows exactly what one sampler delivers. The colour of the result then tells which frame was
// bound to it.
std::string sampler_copy(const char* sampler)
{
    return kvl_test::fragment_stage(std::string("uniform sampler2D ") + sampler + ";",
                                    std::string("gl_FragColor = texture2D(") + sampler +
                                        ", gl_TexCoord[0].st);");
}

class EffectPassGL : public kvl_test::effect_fixture {
protected:
    // solid_media fills each frame with one colour that follows from its number, so a pixel
    // identifies a frame.
    static kvl_test::rgba colour(unsigned frame)
    {
        const auto c = kvl_test::solid_media::colour_of(frame);
        return {c.r, c.g, c.b, c.a};
    }
    // The point (2, 2) lies inside the 4 x 4 targets used here, and with one-coloured frames any
    // inner point would do.
    static kvl_test::rgba centre(int64_t texture)
    {
        return kvl_test::texture_pixel(static_cast<unsigned>(texture), 2, 2);
    }
    // Returns nothing because the ASSERT macros need a void function. A failure leaves this
    // helper, not the test that called it.
    static void open(kvl_test::solid_media& media)
    {
        wxString name("m");
        ASSERT_TRUE(media.openVerifyInit(&name));
    }
    // The clip at frame `frame` of `media` (mid-frame, speed 0).
    static void place(kvl_clip& clip, kvl_cached_media& media, double frame)
    {
        clip.setMedia(&media, 1);
        clip.setSpeed(0);
        // Half a frame is added so that rounding cannot pick a neighbour: frame 9 of 10 gives 9.5
        // / 10 = 0.95. The media must be set first, and speed 0 keeps the clip there between
        // passes.
        clip.set_position((frame + 0.5) / double(media.framecount));
        clip.on_set_position();
    }
    // Read from the program at run time, so no test depends on a particular output size.
    std::pair<int, int> render_size() const
    {
        int w = 0, h = 0;
        kvl_get_render_size(&w, &h);
        return {w, h};
    }
};

TEST_F(EffectPassGL, ThePassSizeFollowsTheWidgetKind)
{
    kvl_clip clip;
    preload_clip preload;
    output_widget output;
    const auto [rw, rh] = render_size();
    // A preload clip that was never activated is halved until it fits: 1920 x 1080 goes by 960 x
    // 540 to 480 x 270. Halving cuts fractions, so 513 becomes 256, while 512 is left alone. An
    // activated one keeps its full size, as a clip does.
    const struct {
        const char* what;
        kvl_widget* widget;
        bool activated;
        double x, y;
        int w, h;
    } rows[] = {
        {"clip", &clip, false, 1920, 1080, 1920, 1080},
        {"clip without a size yet", &clip, false, 0, 0, rw, rh},
        {"clip, fractions cut", &clip, false, 100.7, 50.2, 100, 50},
        {"preload never activated", &preload, false, 1920, 1080, 480, 270},
        {"preload 1024", &preload, false, 1024, 768, 512, 384},
        {"preload 513 is halved", &preload, false, 513, 300, 256, 150},
        {"preload 512 stays", &preload, false, 512, 512, 512, 512},
        {"preload activated", &preload, true, 1920, 1080, 1920, 1080},
        {"output", &output, false, 640, 480, rw, rh},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The one preload object serves several rows, so the flag is set afresh for each.
        preload.activated = r.activated;
        EXPECT_EQ(kvl_effectmanager::calc_rendersize(kvl_wptr<kvl_widget>(r.widget), wxRealPoint(r.x, r.y)),
                  std::make_pair(r.w, r.h));
    }
    // There is no widget kind to choose a rule by, so this is an exception and not a default size.
    EXPECT_THROW(kvl_effectmanager::calc_rendersize(kvl_wptr<kvl_widget>(), wxRealPoint(8, 8)),
                 std::runtime_error);
}

TEST_F(EffectPassGL, AnEffectThatIsNotLoadedAnswersMinus33AndTouchesNothing)
{
    kvl_effectmanager& m = manager();
    kvl_clip clip;
    // Starts at values that GL does not report for a binding, so a query that fails cannot pass as
    // a match.
    GLint framebuffer_before = -1, viewport_before[4] = {};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer_before);
    glGetIntegerv(GL_VIEWPORT, viewport_before);
    // A pass that had already taken a target from the pool would show here as one more used
    // texture.
    const size_t used_before = kvl_globalmediacache::usedtextures.size();
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    // Twice, because the message is expected for every refused pass and not once per name.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(m.renderWithFx(nullptr, 7, "absent", kvl_wptr<kvl_widget>(&clip), wxRealPoint(8, 8)), -33);
    EXPECT_EQ(count_of(log.take(), "FX002: Shader does not exist absent"), 2u);
    EXPECT_EQ(kvl_globalmediacache::usedtextures.size(), used_before);
    GLint framebuffer_after = -1, viewport_after[4] = {};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer_after);
    glGetIntegerv(GL_VIEWPORT, viewport_after);
    EXPECT_EQ(framebuffer_after, framebuffer_before);
    // Arrays do not compare by content, so both go into vectors.
    EXPECT_EQ(std::vector<GLint>(viewport_after, viewport_after + 4),
              std::vector<GLint>(viewport_before, viewport_before + 4));
    // The size rule comes first: an empty handle throws even so.
    EXPECT_THROW(m.renderWithFx(nullptr, 7, "absent", kvl_wptr<kvl_widget>(), wxRealPoint(8, 8)),
                 std::runtime_error);
}

TEST_F(EffectPassGL, FrameSamplersWrapAndAPendingPreviewReadsNoEarlierFrame)
{
    // Each pack reads one offset, so its picture is the frame that offset leads to.
    ASSERT_TRUE(kvl_test::write_simple_fxpack(pack("next.fxpack"), sampler_copy("kvl_tex_plus_1_kvl")));
    ASSERT_TRUE(kvl_test::write_simple_fxpack(pack("back2.fxpack"), sampler_copy("kvl_tex_minus_2_kvl")));
    ASSERT_TRUE(kvl_test::write_simple_fxpack(pack("back1.fxpack"), sampler_copy("kvl_tex_minus_1_kvl")));
    ASSERT_TRUE(kvl_test::write_simple_fxpack(pack("now.fxpack"), sampler_copy("kvl_tex_plus_0_kvl")));
    kvl_effectmanager& m = manager();
    kvl_test::solid_media media(4, 4, 10, 10);
    open(media);
    kvl_clip clip;
    preload_clip preload;
    // Both clips stand on the last of ten frames, where +1 has to wrap.
    place(clip, media, 9);
    place(preload, media, 9);
    // From frame 9, +1 wraps to 0 and -2 gives 7. For the preload clip -1 gives 8, but 9 while its
    // preview is pending. A positive offset is not held back by a pending preview and still reads
    // 0.
    const struct {
        const char* effect;
        kvl_clip* clip;
        bool pending;
        unsigned frame;
    } rows[] = {
        {"now", &clip, false, 9},      {"next", &clip, false, 0},    {"back2", &clip, false, 7},
        {"back1", &preload, false, 8}, {"back1", &preload, true, 9}, {"next", &preload, true, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.effect) + (r.pending ? ", preview pending" : ""));
        preload.pending_preview = r.pending;
        const int64_t t =
            m.renderWithFx(&media, 0, r.effect, kvl_wptr<kvl_widget>(r.clip), wxRealPoint(4, 4));
        // Rules out both -33 and 0 before the value is used as a texture name.
        ASSERT_GT(t, 0);
        EXPECT_EQ(centre(t), colour(r.frame));
        // Width and height of each bound sampler, one pair after the other.
        EXPECT_EQ(m.lookup_fxmap(r.effect)->texture_sizes, (std::vector<int>{4, 4}));
    }

    // A widget that is no clip binds no frame, but the sampler keeps its unit.
    other_widget other;
    kvl_effectbase* now = m.lookup_fxmap("now");
    // bind is called without renderWithFx here, so the test binds the framebuffer itself, and it
    // has to pair each bind with unbind.
    m.fbo().Bind();
    EXPECT_TRUE(now->bind(&media, 0, kvl_wptr<kvl_widget>(&other), wxRealPoint(4, 4)));
    // Nothing was bound, so there is no size to report, yet the bind still counts as a success.
    EXPECT_TRUE(now->texture_sizes.empty());
    now->unbind();

    // Without media the given texture is the frame (the output's final effect).
    output_widget output;
    const GLuint input = kvl_texturepool::give(6, 2, kvl_texturepool::texlifetime_frame,
                                               kvl_texturepool::compression_raw, GL_RGBA8);
    // With a null media the second argument is the texture to read. Its size, 6 x 2, must arrive
    // in texture_sizes.
    EXPECT_TRUE(
        now->bind(nullptr, static_cast<int>(input), kvl_wptr<kvl_widget>(&output), wxRealPoint(6, 2)));
    EXPECT_EQ(now->texture_sizes, (std::vector<int>{6, 2}));
    now->unbind();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(EffectPassGL, ASamplerTheCompilerDroppedFailsEveryPass)
{
    // The sampler at +1 is declared but never read, so the compiler removes it and the program has
    // no location for it. The parser has recorded it all the same, and bind cannot serve it.
    ASSERT_TRUE(kvl_test::write_simple_fxpack(
        pack("dropped.fxpack"),
        kvl_test::fragment_stage(
            "uniform sampler2D kvl_tex_plus_0_kvl;\nuniform sampler2D kvl_tex_plus_1_kvl;",
            "gl_FragColor = texture2D(kvl_tex_plus_0_kvl, gl_TexCoord[0].st);")));
    kvl_effectmanager& m = manager();
    kvl_test::solid_media media(4, 4, 10, 10);
    open(media);
    kvl_clip clip;
    place(clip, media, 3);
    // A second pass shows that the failure is lasting and not limited to the first use.
    for (int i = 0; i < 2; ++i) {
        const int64_t t =
            m.renderWithFx(&media, 0, "dropped", kvl_wptr<kvl_widget>(&clip), wxRealPoint(4, 4));
        // The effect is loaded, so this is not -33: the caller gets a texture it can draw, fully
        // transparent.
        EXPECT_EQ(t, int64_t(kvl_globalmediacache::blacktex_transparent));
        GLint program = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        // A bind that fails halfway must not leave its program in use for whatever is drawn next.
        EXPECT_EQ(program, 0);
    }
}

TEST_F(EffectPassGL, AParameterMissingFromTheProgramIsLoggedWhileThePassDraws)
{
    // The slider is declared but unused, so it too vanishes from the program. Unlike a sampler,
    // that costs a log line and not the pass.
    ASSERT_TRUE(kvl_test::write_simple_fxpack(
        pack("unused.fxpack"),
        kvl_test::fragment_stage(
            "uniform sampler2D kvl_tex_plus_0_kvl;\nuniform float kvl_vertslider_Gain_0_1_1_kvl;",
            "gl_FragColor = texture2D(kvl_tex_plus_0_kvl, gl_TexCoord[0].st);")));
    kvl_effectmanager& m = manager();
    kvl_test::solid_media media(4, 4, 10, 10);
    open(media);
    kvl_clip clip;
    place(clip, media, 4);
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    for (int i = 0; i < 2; ++i) {
        const int64_t t = m.renderWithFx(&media, 0, "unused", kvl_wptr<kvl_widget>(&clip), wxRealPoint(4, 4));
        // The frame comes through unchanged although the slider could not be set.
        EXPECT_EQ(centre(t), colour(4));
    }
    EXPECT_EQ(
        count_of(
            log.take(),
            "shader corrupt: (param not found in compiled shader) unused, kvl_vertslider_Gain_0_1_1_kvl"),
        2u);
    // The passes made a slider for this clip, which is about to go out of scope.
    m.widget_remove(kvl_wptr<kvl_widget>(&clip));
}

// The shader writes its sum to both outputs: to the picture, where it can be measured, and to the
// buffer, where the next pass reads it. The picture's alpha comes from the frame sampler, which
// keeps that sampler in use and so in the compiled program.
TEST_F(EffectPassGL, AccumulationStepsOncePerPassPerWidgetAndRestartsOnAMediaChange)
{
    // Each pass adds 16/255 to what the widget's buffer held.
    ASSERT_TRUE(kvl_test::write_simple_fxpack(
        pack("accum.fxpack"),
        kvl_test::fragment_stage(
            "uniform sampler2D kvl_tex_plus_0_kvl;\nuniform sampler2D kvl_accum_buffer_0_kvl;",
            "vec4 a = texture2D(kvl_accum_buffer_0_kvl, gl_TexCoord[0].st) + vec4(16.0 / 255.0);\n"
            "gl_FragData[0] = vec4(a.rgb, texture2D(kvl_tex_plus_0_kvl, gl_TexCoord[0].st).a);\n"
            "gl_FragData[1] = a;")));
    ASSERT_TRUE(kvl_test::write_simple_fxpack(pack("plain.fxpack"), sampler_copy("kvl_tex_plus_0_kvl")));
    kvl_effectmanager& m = manager();
    kvl_test::solid_media media(4, 4, 10, 10);
    open(media);
    kvl_clip a, b;
    place(a, media, 1);
    place(b, media, 1);
    // One pass for one clip. The result is the red value, which counts passes in steps of 16.
    const auto step = [&](kvl_clip& c) {
        const int64_t t = m.renderWithFx(&media, 0, "accum", kvl_wptr<kvl_widget>(&c), wxRealPoint(4, 4));
        return int(centre(t).r);
    };
    // The buffer starts at zero, so the first pass gives 0 + 16.
    EXPECT_EQ(step(a), 16);
    // Attachment 0 is the picture and attachment 1 the buffer. Without the second one,
    // gl_FragData[1] would go nowhere and the sum would stay at 16.
    EXPECT_EQ(m.lookup_fxmap("accum")->draw_buffers,
              (std::vector<uint32_t>{GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1}));
    EXPECT_EQ(step(a), 32);
    EXPECT_EQ(step(b), 16) << "each widget has its own buffer";
    // The pass for b in between neither advanced nor reset this buffer: 32 + 16.
    EXPECT_EQ(step(a), 48);
    // The accumulation texture stays attached after the pass, which is why the next effect has to
    // clear it.
    EXPECT_NE(m.fbo().GetAttachedId(GL_COLOR_ATTACHMENT1), 0u);

    // A plain pass clears what the accumulation pass attached.
    m.renderWithFx(&media, 0, "plain", kvl_wptr<kvl_widget>(&a), wxRealPoint(4, 4));
    // Begins at 1, since attachment 0 is the picture of the pass itself.
    for (int i = 1; i < kvl_effectmanager::max_fbo_color_attachments(); ++i)
        EXPECT_EQ(m.fbo().GetAttachedId(GL_COLOR_ATTACHMENT0 + GLenum(i)), 0u) << "attachment " << i;

    m.widget_media_change(kvl_wptr<kvl_widget>(&a));
    EXPECT_EQ(step(a), 16) << "a media change starts the buffer again";
    // Its second pass, so 16 + 16, with the first buffer's restart having no effect on it.
    EXPECT_EQ(step(b), 32) << "and leaves the other widget's";
    m.widget_remove(kvl_wptr<kvl_widget>(&a));
    m.widget_remove(kvl_wptr<kvl_widget>(&b));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Green carries the v coordinate, so a single pixel tells which way up the coordinates were. Blue
// reads the frame sampler just to keep it in the program; without that the pass would fail.
TEST_F(EffectPassGL, HapMediaFlipTheTextureCoordinatesOnTheQuadPathOnly)
{
    // Green shows the v coordinate; the frame sampler at +1 makes the effect timed.
    const std::string coords = kvl_test::fragment_stage(
        "uniform sampler2D kvl_tex_plus_1_kvl;", "gl_FragColor = vec4(0.0, gl_TexCoord[0].t, "
                                                 "texture2D(kvl_tex_plus_1_kvl, gl_TexCoord[0].st).b, 1.0);");
    // Leaves the position untransformed, because the evaluation stage applies the matrix after it
    // has interpolated the corners.
    const std::string vertex = "#version 400 compatibility\nout vec2 tc;\n"
                               "void main() { tc = gl_MultiTexCoord0.st; gl_Position = gl_Vertex; }\n";
    // Hands each corner's coordinate on beside its position, as the built-in gl_TexCoord is not
    // used on this path.
    const std::string control = "#version 400 compatibility\nlayout(vertices = 4) out;\nin vec2 tc[];\n"
                                "out vec2 tcs[];\nvoid main() {\n"
                                "gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
                                "tcs[gl_InvocationID] = tc[gl_InvocationID];\n"
                                "gl_TessLevelOuter[0] = 1.0; gl_TessLevelOuter[1] = 1.0;\n"
                                "gl_TessLevelOuter[2] = 1.0; gl_TessLevelOuter[3] = 1.0;\n"
                                "gl_TessLevelInner[0] = 1.0; gl_TessLevelInner[1] = 1.0; }\n";
    // Corners come as (0,0) (0,1) (1,1) (1,0).
    const std::string evaluation =
        "#version 400 compatibility\nlayout(quads) in;\nin vec2 tcs[];\nout vec2 st;\n"
        "void main() {\n"
        "vec4 p0 = mix(gl_in[0].gl_Position, gl_in[3].gl_Position, gl_TessCoord.x);\n"
        "vec4 p1 = mix(gl_in[1].gl_Position, gl_in[2].gl_Position, gl_TessCoord.x);\n"
        "st = mix(mix(tcs[0], tcs[3], gl_TessCoord.x), mix(tcs[1], tcs[2], "
        "gl_TessCoord.x), gl_TessCoord.y);\n"
        "gl_Position = gl_ModelViewProjectionMatrix * mix(p0, p1, gl_TessCoord.y); }\n";
    // Writes the same channels as the quad version, so one check serves both.
    const std::string patch_fragment =
        "#version 400 compatibility\nin vec2 st;\nuniform sampler2D kvl_tex_plus_1_kvl;\n"
        "void main() { gl_FragColor = vec4(0.0, st.t, texture(kvl_tex_plus_1_kvl, st).b, 1.0); }\n";
    ASSERT_TRUE(kvl_test::write_simple_fxpack(pack("quad.fxpack"), coords));
    ASSERT_TRUE(kvl_test::write_fxpack(pack("patch.fxpack"), {{"effects/p.kvv", vertex},
                                                              {"effects/p.kvf", patch_fragment},
                                                              {"effects/p.kvtc", control},
                                                              {"effects/p.kvte", evaluation}}));
    kvl_effectmanager& m = manager();
    // Size, frames and content are the same for both media; the media type is the one difference
    // the pass can react to.
    kvl_test::solid_media hap(8, 8, 10, 10, mediatype_hap);
    kvl_test::solid_media movie(8, 8, 10, 10, mediatype_ffmpeg);
    wxString name("m");
    ASSERT_TRUE(hap.openVerifyInit(&name));
    ASSERT_TRUE(movie.openVerifyInit(&name));
    kvl_clip clip;
    const struct {
        const char* effect;
        kvl_test::solid_media* media;
        bool flipped;
    } rows[] = {
        {"quad", &movie, false}, {"quad", &hap, true}, {"patch", &movie, false}, {"patch", &hap, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.effect) + (r.media == &hap ? " with HAP" : ""));
        place(clip, *r.media, 2);
        // Makes sure that the pack is compiled before its drawing mode is asked for and before the
        // pass.
        ASSERT_TRUE(m.checkeffect(r.effect));
        // Confirms that each row really takes the path it is named after; otherwise the flip
        // result would say nothing about it.
        EXPECT_EQ(m.lookup_fxmap(r.effect)->use_patch_drawing(), std::string(r.effect) == "patch");
        const int64_t t =
            m.renderWithFx(r.media, 0, r.effect, kvl_wptr<kvl_widget>(&clip), wxRealPoint(8, 8));
        ASSERT_GT(t, 0);
        // The bottom row of the target: v near 0 unless flipped.
        const int green = kvl_test::texture_pixel(static_cast<unsigned>(t), 4, 0).g;
        EXPECT_EQ(green > 128, r.flipped) << "green " << green;
    }
}

TEST_F(EffectPassGL, SamplersBeyondTheUnitLimitAreLeftUnboundAndTheRestStillBinds)
{
    // Depends on the driver, so the shader is built to fit it rather than written with a fixed
    // number of samplers.
    const int limit = get_gl_max_texture_coords_size();
    ASSERT_GT(limit, 0);
    // One sampler more than there are texture-coordinate sets, all read, and a slider.
    std::string declarations = "uniform float kvl_vertslider_Gain_0_1_1_kvl;\n";
    std::string sum = "vec4 c = vec4(0.0);\n";
    // Runs up to and including the limit, so there is one sampler too many. With a limit of 8
    // these are offsets 0 to 8, nine samplers.
    for (int i = 0; i <= limit; ++i) {
        const std::string n = "kvl_tex_plus_" + std::to_string(i) + "_kvl";
        declarations += "uniform sampler2D " + n + ";\n";
        // Each sampler is read, since the compiler would drop an unread one and the bind would
        // then fail for another reason.
        sum += "c += texture2D(" + n + ", gl_TexCoord[0].st);\n";
    }
    ASSERT_TRUE(kvl_test::write_simple_fxpack(
        pack("many.fxpack"),
        kvl_test::fragment_stage(declarations, sum + "gl_FragColor = c * kvl_vertslider_Gain_0_1_1_kvl;")));
    kvl_effectmanager& m = manager();
    ASSERT_TRUE(m.checkeffect("many"));
    // With an output widget and no media, the one input texture can serve all the samplers.
    output_widget output;
    const GLuint input = kvl_texturepool::give(4, 4, kvl_texturepool::texlifetime_frame,
                                               kvl_texturepool::compression_raw, GL_RGBA8);
    kvl_effectbase* e = m.lookup_fxmap("many");
    m.fbo().Bind();
    // The surplus sampler must not turn the whole bind into a failure.
    EXPECT_TRUE(e->bind(nullptr, static_cast<int>(input), kvl_wptr<kvl_widget>(&output), wxRealPoint(4, 4)));
    // Two numbers per bound sampler and none for the surplus one: a limit of 8 gives 16, not 18.
    EXPECT_EQ(e->texture_sizes.size(), size_t(2 * limit));
    // The slider is handled although the samplers ran over the limit.
    EXPECT_TRUE(e->getFxParam(kvl_wptr<kvl_widget>(&output), 0)) << "parameters are still set";
    e->unbind();
    m.fbo().Unbind();
    // bind made the slider for this widget, so it is removed before the widget goes.
    e->widget_remove(kvl_wptr<kvl_widget>(&output));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A media kind whose frames come from a stream texture, as a decoder's do.
struct stream_media : kvl_test::solid_media {
    using kvl_test::solid_media::solid_media;
    // Hands out the stream's own texture instead of copying a frame. The requested frame number
    // plays no part: whatever the producer uploaded last is shown.
    void loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget>, long) override
    {
        // The caller may pass null when it wants no texture name back. The stream converts to its
        // unsigned GL name first and then to the int used here.
        if (io)
            *io = static_cast<int>(static_cast<unsigned>(stream));
    }
    // Public, so that the test can act as the producer and upload frames between passes.
    kvl_streamtexture stream;
};

TEST_F(EffectPassGL, AStreamTextureAPassReadStaysOpenToItsProducer)
{
    ASSERT_TRUE(kvl_test::write_simple_fxpack(pack("now.fxpack"), sampler_copy("kvl_tex_plus_0_kvl")));
    kvl_effectmanager& m = manager();
    stream_media media(4, 4, 10, 10);
    open(media);
    // The layout chosen here fixes the byte order of the uploads below.
    media.stream.init(4, 4, kvl_streamtexture::init_bgra);
    kvl_clip clip;
    place(clip, media, 0);
    // Each pass shows the producer's newest frame and leaves a buffer free
    // for the next one: a stream held by a pass would drop every later frame.
    const kvl_test::rgba frames[] = {
        {200, 0, 0, 255}, {0, 200, 0, 255}, {0, 0, 200, 255}, {50, 100, 150, 255}};
    for (size_t i = 0; i < std::size(frames); ++i) {
        SCOPED_TRACE(i);
        const kvl_test::rgba& c = frames[i];
        // Bytes go in as blue, green, red, alpha to match the stream's layout, while the expected
        // colour is in RGBA order.
        std::vector<uint8_t> px;
        for (int p = 0; p < 4 * 4; ++p)
            px.insert(px.end(), {c.b, c.g, c.r, c.a});
        // Fails as soon as no buffer is free, so a stream kept by an earlier pass shows up here
        // and not just as an old picture.
        ASSERT_TRUE(media.stream.upload_data(px.data(), px.size(), long(i), 0)) << "no buffer was free";
        const int64_t t = m.renderWithFx(&media, 0, "now", kvl_wptr<kvl_widget>(&clip), wxRealPoint(4, 4));
        ASSERT_GT(t, 0);
        // The upload made just before this pass must be the one shown, so a picture one frame late
        // fails too.
        EXPECT_EQ(centre(t), c);
    }
    // No frame was thrown away along the way, even one that a later upload would have covered up.
    EXPECT_EQ(media.stream.discarded.load(), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// At the left edge the shader reads at 0.5 / 8 - 1 / 8, outside the picture. Clamped to the edge
// this is red again and the mean is pure red. Repeating would fetch green from the far side and
// give about (170, 85, 0), and a transparent border would darken red to about 170.
TEST_F(EffectPassGL, AnInputIsReadClampedToItsEdgesWhateverWrapModeItCameWith)
{
    // The mean of the point and its neighbours a texel away on either side.
    ASSERT_TRUE(kvl_test::write_simple_fxpack(
        pack("spread.fxpack"),
        kvl_test::fragment_stage(
            "uniform sampler2D kvl_tex_plus_0_kvl;",
            "vec2 at = gl_TexCoord[0].st; vec2 d = vec2(1.0 / 8.0, 0.0);\n"
            "gl_FragColor = (texture2D(kvl_tex_plus_0_kvl, at - d) +\n"
            "    texture2D(kvl_tex_plus_0_kvl, at) + texture2D(kvl_tex_plus_0_kvl, at + d)) / 3.0;")));
    kvl_effectmanager& m = manager();
    kvl_clip clip;
    // 8 x 2: the left half red, the right half green, as a layer's pooled
    // picture holds it.
    const GLuint input = kvl_texturepool::give(8, 2, kvl_texturepool::texlifetime_frame,
                                               kvl_texturepool::compression_raw, GL_RGBA8);
    // Filled row by row, four bytes per pixel, with the colour change between x = 3 and x = 4. The
    // columns 0 and 7 that are checked are therefore surrounded by their own colour.
    std::vector<uint8_t> px;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x)
            px.insert(px.end(), {uint8_t(x < 4 ? 255 : 0), uint8_t(x < 4 ? 0 : 255), 0, 255});
    kvl_test::upload_rgba(input, 8, 2, px);
    const kvl_test::rgba red{255, 0, 0, 255}, green{0, 255, 0, 255};
    // The same picture must come out for all three, as the wrap mode is a property the input
    // merely arrives with.
    const struct {
        const char* what;
        GLint wrap;
    } rows[] = {
        {"clamped to the border (a layer without tiling)", GL_CLAMP_TO_BORDER},
        {"repeating (a layer's tiling)", GL_REPEAT},
        {"clamped to the edge", GL_CLAMP_TO_EDGE},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        glBindTexture(GL_TEXTURE_2D, input);
        // Set again for each row, because the pass before may have changed the mode on this same
        // texture.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, r.wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, r.wrap);
        // Unbound so that the pass has to bind the input itself.
        glBindTexture(GL_TEXTURE_2D, 0);
        const int64_t t =
            m.renderWithFx(nullptr, input, "spread", kvl_wptr<kvl_widget>(&clip), wxRealPoint(8, 2));
        ASSERT_GT(t, 0);
        for (int y = 0; y < 2; ++y) {
            // The exact colour is demanded: any share from outside the picture would shift one of
            // the channels.
            EXPECT_EQ(kvl_test::texture_pixel(unsigned(t), 0, y), red) << "left edge, row " << y;
            EXPECT_EQ(kvl_test::texture_pixel(unsigned(t), 7, y), green) << "right edge, row " << y;
        }
    }

    // The shared chessboard is read as it is and keeps repeating for the
    // panels that tile it.
    ASSERT_GT(m.renderWithFx(nullptr, kvl_texturepool::chessboard(), "spread", kvl_wptr<kvl_widget>(&clip),
                             wxRealPoint(8, 2)),
              0);
    GLint wrap_s = 0, wrap_t = 0;
    // The mode is stored in the texture object, so a pass that clamped this shared texture would
    // alter it for every later user.
    glBindTexture(GL_TEXTURE_2D, kvl_texturepool::chessboard());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap_s);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap_t);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Both directions are asked for, as each has a mode of its own.
    EXPECT_EQ(wrap_s, GL_REPEAT);
    EXPECT_EQ(wrap_t, GL_REPEAT);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
