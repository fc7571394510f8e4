/*
 * Runs the framebuffer objects, renderbuffers, pixel readers and grabbers against a live GL
 * context and checks both what GL reports and what the wrappers remember. The fixture resets the
 * state that outlives a test (the bind stack, the window size, the remembered GL state) before a
 * test body runs and cleans up after it. The bind tests compare bound_fbo_stack with the real
 * binding and with a recording of the binds that reached GL. The reader and grabber tests paint
 * known colours and look for them in the returned bytes, often one call later because results
 * arrive late. The size table at the end is plain arithmetic and needs no context.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "gl_target.h"
#include "media/kvl_globalmediacache.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_geometry.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_widget.h"

namespace {

using namespace kvl_gltest;

// Side of the window and of the full-size targets. The four 32 x 32 quadrants and the probe at
// (63, 63) in the single pixel test rely on it being 64.
constexpr int kSize = 64;

// Starts from -1 so that a query GL leaves unanswered gives a huge id, not 0, which would pass for
// the window.
GLuint bound_framebuffer()
{
    GLint v = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &v);
    return GLuint(v);
}

GLuint bound_texture()
{
    GLint v = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &v);
    return GLuint(v);
}

// Records every framebuffer bind that reaches GL, by swapping GLEW's entry point.
class bind_recorder {
public:
    // The list and s_real are static, so one recorder may live at a time: a nested one would save
    // hook itself as s_real, and hook would then call itself without end. s_real is set before the
    // swap so that hook has a target from its first call.
    bind_recorder() : m_saved(__glewBindFramebufferEXT)
    {
        s_real = m_saved;
        s_ids.clear();
        __glewBindFramebufferEXT = &hook;
    }
    ~bind_recorder() { __glewBindFramebufferEXT = m_saved; }
    // A copy would put the saved entry point back when it died, ending the recording while the
    // first recorder is still in use.
    bind_recorder(const bind_recorder&) = delete;
    bind_recorder& operator=(const bind_recorder&) = delete;

    // Refers to the shared list, which the next recorder clears, so read it before making another
    // one.
    const std::vector<GLuint>& ids() const { return s_ids; }

private:
    // Static because GLEW's entry point is a plain function pointer with no room for an object. It
    // passes the call on, so the real binding still changes and can be compared with the stack.
    static void GLAPIENTRY hook(GLenum target, GLuint id)
    {
        s_ids.push_back(id);
        s_real(target, id);
    }
    PFNGLBINDFRAMEBUFFEREXTPROC m_saved;
    static inline PFNGLBINDFRAMEBUFFEREXTPROC s_real = nullptr;
    static inline std::vector<GLuint> s_ids;
};

// GoogleTest builds a new fixture object for a test, so m_gl opens a new context before SetUp runs
// and closes it after TearDown.
class FboTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_gl.ok())
            KVL_SKIP_OR_FAIL("no GL context on this display");
        // What was remembered about an earlier context does not describe this one. This comes
        // before the viewport call below, which records fresh values.
        kvl_glstate_forget_all();
        kvl_widget::breite = kSize;
        kvl_widget::hoehe = kSize;
        glEnableClientState(GL_VERTEX_ARRAY);
        // The stack is process-wide and each test has a fresh context.
        FramebufferObject::Disable();
        kvl_glViewport(0, 0, kSize, kSize);
    }

    // Runs even after SetUp has skipped, so it asks again for a context before making GL calls.
    void TearDown() override
    {
        if (!m_gl.ok())
            return;
        // A failed ASSERT leaves a test before its unmap_unbind. With a pack buffer still bound,
        // glReadPixels would take its pointer argument as an offset into that buffer.
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        FramebufferObject::Disable();
        // glGetError hands out one recorded error per call, so it is repeated until nothing is
        // left.
        while (glGetError() != GL_NO_ERROR) {
        }
        kvl_widget::breite = 0;
        kvl_widget::hoehe = 0;
    }

    // Declared before m_gl, so it exists before the context is opened and outlives it.
    kvl_test::temp_home m_home;
    kvl_test::gl_context m_gl{kSize, kSize};
};

// ---- the bind stack ----

TEST_F(FboTest, CreatingLeavesTheWindowBoundAndTheStackAtZero)
{
    // Generating a framebuffer name only reserves it: glIsFramebufferEXT stays false until the
    // object is really created, usually by a first bind. Creation may therefore touch the binding,
    // and the checks on 0 make sure it is put back.
    FramebufferObject fbo;
    EXPECT_NE(fbo.GetId(), 0u);
    EXPECT_EQ(bound_framebuffer(), 0u);
    EXPECT_EQ(bound_fbo_stack, std::vector<GLuint>{0});
    EXPECT_TRUE(glIsFramebufferEXT(fbo.GetId())); // made now, not at the first bind
}

TEST_F(FboTest, CreatingInsideAnotherPassKeepsThatPassDrawing)
{
    colour_target outer(kSize, kSize);
    outer.fbo.Bind();
    // Black first, so that the colour read back below can only come from fill_rect.
    clear_to(0, 0, 0);

    // A lazily made object in the middle of the pass.
    auto inner = std::make_unique<FramebufferObject>();
    // Creation has to go back to whatever was bound, not simply to 0; with 0 here the rest of the
    // pass would be drawn into the window.
    EXPECT_EQ(bound_framebuffer(), outer.fbo.GetId());
    EXPECT_EQ(bound_fbo_stack, (std::vector<GLuint>{0, outer.fbo.GetId()}));

    // The rest of the pass still lands in the outer target.
    fill_rect(0, 0, kSize, kSize, 200, 100, 50);
    EXPECT_EQ(kvl_test::read_pixel(5, 5), (kvl_test::rgba{200, 100, 50, 255}));
    outer.fbo.Unbind();
    EXPECT_EQ(bound_framebuffer(), 0u);
    EXPECT_EQ(bound_fbo_stack, std::vector<GLuint>{0});
}

TEST_F(FboTest, BindSequencesKeepTheStackAndSkipRedundantBinds)
{
    FramebufferObject a, b;
    const GLuint A = a.GetId(), B = b.GetId();

    // One row of a running sequence: a row starts from the stack the row before it left, so rows
    // can't be reordered or removed alone.
    struct step {
        const char* what;
        std::function<void()> run;
        std::vector<GLuint> stack;    // afterwards
        std::vector<GLuint> gl_binds; // binds that reached GL
    };
    // Bind compares the id with the top entry only. At {0, A} another a.Bind adds nothing and
    // makes no GL call, but at {0, A, B} it pushes A a second time, giving {0, A, B, A}. Unbind
    // pops one entry and binds the new top. Disable binds 0 even when the stack is already {0}.
    const std::vector<step> steps = {
        {"a.Bind", [&] { a.Bind(); }, {0, A}, {A}},
        {"a.Bind again", [&] { a.Bind(); }, {0, A}, {}},
        {"b.Bind", [&] { b.Bind(); }, {0, A, B}, {B}},
        {"b.Unbind", [&] { b.Unbind(); }, {0, A}, {A}},
        {"b.Bind", [&] { b.Bind(); }, {0, A, B}, {B}},
        {"a.Bind over b", [&] { a.Bind(); }, {0, A, B, A}, {A}},
        {"a.Unbind", [&] { a.Unbind(); }, {0, A, B}, {B}},
        {"b.Unbind", [&] { b.Unbind(); }, {0, A}, {A}},
        // Bound twice, pushed once: one Unbind goes back below it.
        {"a.Unbind", [&] { a.Unbind(); }, {0}, {0}},
        {"Disable", [&] { FramebufferObject::Disable(); }, {0}, {0}},
    };
    for (const step& s : steps) {
        // A new recorder per step empties the list, so ids() holds the binds of this step alone.
        bind_recorder rec;
        s.run();
        EXPECT_EQ(bound_fbo_stack, s.stack) << s.what;
        EXPECT_EQ(rec.ids(), s.gl_binds) << s.what;
        // The rule behind the whole stack: its last entry is what GL has bound.
        EXPECT_EQ(bound_framebuffer(), bound_fbo_stack.back()) << s.what;
    }
}

TEST_F(FboTest, UnbindAtTheBottomEntryChangesNothing)
{
    // The object was never bound and the stack holds just the window's 0. That entry must stay,
    // since back() on an empty vector is undefined.
    FramebufferObject a;
    bind_recorder rec;
    a.Unbind();
    EXPECT_EQ(bound_fbo_stack, std::vector<GLuint>{0});
    EXPECT_TRUE(rec.ids().empty());
}

TEST_F(FboTest, AttachingBindsOnlyWhenNotAlreadyBound)
{
    FramebufferObject fbo;
    const GLuint tex = make_texture(8, 8);
    {
        // The scope ends the recording before fbo.Bind() below, whose own bind would otherwise be
        // counted.
        bind_recorder rec;
        fbo.AttachTexture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, tex, 0, 0);
        // Attaching works on the bound framebuffer, so an unbound object is bound for the call and
        // the window is put back: {id, 0}.
        EXPECT_EQ(rec.ids(), (std::vector<GLuint>{fbo.GetId(), 0}));
        EXPECT_EQ(bound_fbo_stack, std::vector<GLuint>{0});
    }
    fbo.Bind();
    {
        bind_recorder rec;
        fbo.AttachTexture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, tex, 0, 0);
        // The three queries run while the recorder is alive, so they too must get by without a
        // bind when the object is already bound.
        EXPECT_EQ(fbo.GetAttachedType(GL_COLOR_ATTACHMENT0_EXT), GLenum(GL_TEXTURE));
        EXPECT_EQ(fbo.GetAttachedId(GL_COLOR_ATTACHMENT0_EXT), tex);
        EXPECT_EQ(fbo.GetAttachedMipLevel(GL_COLOR_ATTACHMENT0_EXT), 0);
        EXPECT_TRUE(rec.ids().empty());
        EXPECT_EQ(bound_fbo_stack, (std::vector<GLuint>{0, fbo.GetId()}));
    }
    fbo.Unbind();
    glDeleteTextures(1, &tex);
}

TEST_F(FboTest, AttachmentsAreReportedAndRemoved)
{
    FramebufferObject fbo;
    // Nothing attached at all: type and name read as 0.
    EXPECT_EQ(fbo.GetAttachedType(GL_COLOR_ATTACHMENT0_EXT), 0u);
    EXPECT_EQ(fbo.GetAttachedId(GL_COLOR_ATTACHMENT0_EXT), 0u);

    const GLuint tex = make_texture(16, 16);
    // Same 16 x 16 size as the texture, because EXT_framebuffer_object calls a framebuffer
    // complete only if its attachments have equal dimensions.
    Renderbuffer depth(GL_DEPTH_COMPONENT24, 16, 16);
    fbo.AttachTexture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, tex, 0, 0);
    fbo.AttachRenderBuffer(GL_DEPTH_ATTACHMENT_EXT, depth.GetId());
    EXPECT_EQ(fbo.GetAttachedType(GL_DEPTH_ATTACHMENT_EXT), GLenum(GL_RENDERBUFFER_EXT));
    EXPECT_EQ(fbo.GetAttachedId(GL_DEPTH_ATTACHMENT_EXT), depth.GetId());
    // The completeness check reports on the bound framebuffer, so the object has to be bound
    // first.
    fbo.Bind();
    EXPECT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), GLenum(GL_FRAMEBUFFER_COMPLETE_EXT));
    fbo.Unbind();

    // The same call removes a renderbuffer here and a texture below; the caller does not say which
    // kind is attached. The other attachment point must stay as it was.
    fbo.Unattach(GL_DEPTH_ATTACHMENT_EXT);
    EXPECT_EQ(fbo.GetAttachedType(GL_DEPTH_ATTACHMENT_EXT), GLenum(GL_NONE));
    EXPECT_EQ(fbo.GetAttachedType(GL_COLOR_ATTACHMENT0_EXT), GLenum(GL_TEXTURE));
    fbo.Unattach(GL_COLOR_ATTACHMENT0_EXT);
    EXPECT_EQ(fbo.GetAttachedType(GL_COLOR_ATTACHMENT0_EXT), 0u);
    fbo.Unattach(GL_COLOR_ATTACHMENT0_EXT); // nothing there: nothing happens
    EXPECT_EQ(bound_fbo_stack, std::vector<GLuint>{0});
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_GE(FramebufferObject::GetMaxColorAttachments(), 1);
    glDeleteTextures(1, &tex);
}

TEST_F(FboTest, RenderbufferGetsStorageOrReportsASizeAboveTheLimit)
{
    Renderbuffer ok(GL_RGBA8, 32, 16);
    // The parameter queries read the bound renderbuffer, not a given id.
    ok.Bind();
    GLint w = 0, h = 0;
    glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_WIDTH_EXT, &w);
    glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_HEIGHT_EXT, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    ok.Unbind();

    // One above the limit is the smallest refused width. The height of 4 is fine, so a single
    // oversized side is enough for the error.
    const int too_big = Renderbuffer::GetMaxSize() + 1;
    // The constructor itself writes the message, so capturing has to start before the object is
    // made.
    testing::internal::CaptureStderr();
    Renderbuffer big(GL_RGBA8, too_big, 4);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "Renderbuffer::Renderbuffer() ERROR:\n\tSize too big (" + std::to_string(too_big) + ", 4)\n");
    // The refused object still has a usable id but no storage, so its width reads 0. No GL error
    // is pending at the end either, which means the size is turned away before GL is asked for
    // storage.
    big.Bind();
    glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_WIDTH_EXT, &w);
    EXPECT_EQ(w, 0);
    big.Unbind();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// ---- the double-buffered reader ----

TEST_F(FboTest, ReaderIsOneCallBehindAndStartsWithZeros)
{
    // A call starts reading the current picture and returns the one read by the call before. Call
    // 0 gives zeros, call 1 gives 200, 10, 20 from frame 0, and call 3 gives 50, 60, 170. The last
    // colour, 1, 2, 3, is painted but never returned.
    colour_target target(kSize, kSize);
    target.fbo.Bind();
    kvl_glpbograbber reader;
    reader.init(wxSize(4, 4), GL_RGBA);

    const std::array<std::array<uint8_t, 3>, 4> frames = {
        {{200, 10, 20}, {30, 180, 40}, {50, 60, 170}, {1, 2, 3}}};
    for (size_t i = 0; i < frames.size(); ++i) {
        clear_to(frames[i][0], frames[i][1], frames[i][2]);
        const unsigned char* p = reader.bind_read_map();
        ASSERT_NE(p, nullptr);
        for (int px = 0; px < 16; ++px) {
            if (i == 0) {
                // Nothing was read before: zeros, never leftover memory.
                ASSERT_EQ(p[4 * px] | p[4 * px + 1] | p[4 * px + 2] | p[4 * px + 3], 0) << "pixel " << px;
            } else {
                ASSERT_EQ(p[4 * px], frames[i - 1][0]) << "call " << i;
                ASSERT_EQ(p[4 * px + 1], frames[i - 1][1]) << "call " << i;
                ASSERT_EQ(p[4 * px + 2], frames[i - 1][2]) << "call " << i;
                ASSERT_EQ(p[4 * px + 3], 255);
            }
        }
        // The pointer is valid only while the buffer is mapped, so the bytes are compared before
        // this.
        reader.unmap_unbind();
    }
    target.fbo.Unbind();
}

TEST_F(FboTest, ReaderWithoutUnmapBetweenCallsStillReads)
{
    colour_target target(kSize, kSize);
    target.fbo.Bind();
    kvl_glpbograbber reader;
    reader.init(wxSize(2, 2), GL_RGBA);
    clear_to(10, 20, 30);
    // GL reports an error when pixels are read into a buffer that is still mapped, so the next
    // call has to end this mapping itself. The glGetError check at the end would show if it did
    // not.
    reader.bind_read_map(); // left mapped
    clear_to(40, 50, 60);
    const unsigned char* p = reader.bind_read_map();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 10);
    EXPECT_EQ(p[2], 30);
    reader.unmap_unbind();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    target.fbo.Unbind();
}

TEST_F(FboTest, SinglePixelReaderAnswersInTheSameCall)
{
    colour_target target(kSize, kSize);
    target.fbo.Bind();
    clear_to(0, 0, 0);
    fill_rect(0, 0, 32, 32, 255, 0, 0);
    fill_rect(32, 0, 32, 32, 0, 255, 0);
    fill_rect(0, 32, 32, 32, 0, 0, 255);
    fill_rect(32, 32, 32, 32, 255, 255, 255);

    kvl_glpbograbber reader;
    // An area of one pixel switches the reader from one call late to an answer in the same call.
    reader.init(wxSize(1, 1), GL_RGBA);
    struct probe {
        int x, y;
        uint8_t r, g, b;
    };
    // Most neighbouring probes differ in colour so that a late answer shows: the second expects
    // green, while a result one call old would still be the red of (3, 3). The repeated (40, 3)
    // checks that asking twice changes nothing.
    const probe probes[] = {{3, 3, 255, 0, 0},       {40, 3, 0, 255, 0}, {3, 40, 0, 0, 255},
                            {63, 63, 255, 255, 255}, {40, 3, 0, 255, 0}, {40, 3, 0, 255, 0},
                            {3, 3, 255, 0, 0}};
    for (const probe& pr : probes) {
        const unsigned char* p = reader.bind_read_map(wxPoint(pr.x, pr.y));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[0], pr.r) << pr.x << "," << pr.y;
        EXPECT_EQ(p[1], pr.g) << pr.x << "," << pr.y;
        EXPECT_EQ(p[2], pr.b) << pr.x << "," << pr.y;
        reader.unmap_unbind();
    }
    target.fbo.Unbind();
}

TEST_F(FboTest, ReaderInitKeepsOrReplacesItsBuffers)
{
    colour_target target(kSize, kSize);
    target.fbo.Bind();
    kvl_glpbograbber reader;
    // Begins with BGRA so that the byte order tells later which format a result was read with.
    reader.init(wxSize(4, 4), GL_BGRA);
    clear_to(10, 20, 30);
    reader.bind_read_map();
    reader.unmap_unbind();

    // Same size: the buffers and their content stay; the new format is used from now on.
    reader.init(wxSize(4, 4), GL_RGBA);
    EXPECT_EQ(reader.get_format(), GLenum(GL_RGBA));
    clear_to(40, 50, 60);
    const unsigned char* p = reader.bind_read_map();
    ASSERT_NE(p, nullptr);
    // These bytes were read before the format changed, so 10, 20, 30 comes back as blue, green,
    // red: 30, 20, 10. The call that returns them already reads 40, 50, 60 as RGBA for the next
    // one.
    EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), (std::array<uint8_t, 4>{30, 20, 10, 255}));
    reader.unmap_unbind();
    p = reader.bind_read_map();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), (std::array<uint8_t, 4>{40, 50, 60, 255}));
    reader.unmap_unbind();

    // A new size starts over with zeros.
    reader.init(wxSize(8, 2), GL_RGBA);
    // 8 x 2 takes 64 bytes, just as 4 x 4 did, so comparing byte counts would miss the change. Old
    // content would show up here as 40, 50, 60.
    p = reader.bind_read_map();
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 8 * 2 * 4; ++i)
        ASSERT_EQ(p[i], 0) << i;
    reader.unmap_unbind();

    // No area: no buffers, nothing to read.
    reader.init(wxSize(0, 3), GL_RGBA);
    EXPECT_EQ(reader.bind_read_map(), nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    target.fbo.Unbind();
}

// ---- the framebuffer grabber ----

class GrabberTest : public FboTest {
protected:
    void SetUp() override
    {
        FboTest::SetUp();
        // A skip inside the base SetUp returns from that function only, so it has to be asked for
        // again here.
        if (IsSkipped())
            return;
        m_cache = std::make_unique<kvl_globalmediacache>();
        // 2 x 2 source, rows bottom-up: (red, green), (blue, white-ish).
        const uint8_t px[16] = {200, 0, 0, 255, 0, 150, 0, 255, 0, 0, 100, 255, 30, 20, 10, 255};
        m_source = make_texture(2, 2, px);
    }

    void TearDown() override
    {
        // The texture and the cache go while the context is still open, and before the base
        // TearDown, which then clears errors they may raise.
        if (m_gl.ok()) {
            glDeleteTextures(1, &m_source);
            m_cache.reset();
        }
        FboTest::TearDown();
    }

    // One frame of a pixel grabber: grab, copy out, frame end.
    std::vector<uint8_t> frame(kvl_framebuffer_grabber& g, wxRealPoint from, wxRealPoint to, size_t bytes)
    {
        // 0xAB marks bytes nobody wrote. Zero would not do, since a first frame may really deliver
        // zeros.
        std::vector<uint8_t> out(bytes, 0xAB);
        // grab_1 takes its picture from the texture bound at the call. It is unbound again before
        // grab_2, which must manage without it.
        glBindTexture(GL_TEXTURE_2D, m_source);
        g.grab_1(from, to);
        glBindTexture(GL_TEXTURE_2D, 0);
        g.grab_2(out.data());
        // Ends the frame for the pool: textures lent for one frame become free again. It comes
        // after grab_2, when the result has been copied out.
        kvl_globalmediacache::releaseTex(kvl_globalmediacache::texlifetime_frame);
        return out;
    }

    std::unique_ptr<kvl_globalmediacache> m_cache;
    // Stays 0 when SetUp stops early; glDeleteTextures ignores 0.
    GLuint m_source = 0;
};

TEST_F(GrabberTest, RgbaOutputIsOneFrameBehindAndZeroAtFirst)
{
    kvl_framebuffer_grabber g;
    // Two pixels a side over the full 0 to 1 range put one output pixel on each source texel, so
    // the output equals the 16 source bytes.
    g.init(wxSize(2, 2));
    const std::vector<uint8_t> expected = {200, 0, 0, 255, 0, 150, 0, 255, 0, 0, 100, 255, 30, 20, 10, 255};

    EXPECT_EQ(frame(g, {0, 0}, {1, 1}, 16), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(frame(g, {0, 0}, {1, 1}, 16), expected);
    EXPECT_EQ(frame(g, {0, 0}, {1, 1}, 16), expected);
    // The pool got its texture back every frame and handed the same one out again.
    EXPECT_EQ(kvl_globalmediacache::usedtextures.size(), 3u); // the fixed textures only
    // A texture made anew in each of the three frames would leave more than one here.
    EXPECT_EQ(kvl_globalmediacache::freetextures.size(), 1u);
}

TEST_F(GrabberTest, RgbOutputReordersBlueGreenRed)
{
    kvl_framebuffer_grabber g;
    g.rgba_output = 0;
    g.init(wxSize(1, 1));
    // One pixel of the top-right texel (red 30, green 20, blue 10): current at once.
    const std::vector<uint8_t> out = frame(g, {0.5, 0.5}, {1, 1}, 4);
    // Three bytes per pixel, red first, and no alpha: the fourth byte keeps its 0xAB mark.
    EXPECT_EQ(out, (std::vector<uint8_t>{30, 20, 10, 0xAB}));
}

TEST_F(GrabberTest, SecondCopyWithoutGrabLeavesTheDestinationAlone)
{
    kvl_framebuffer_grabber g;
    g.init(wxSize(1, 1));
    frame(g, {0, 0}, {0.5, 0.5}, 4);
    std::vector<uint8_t> out(4, 0xAB);
    glBindTexture(GL_TEXTURE_2D, m_source);
    g.grab_1({0, 0}, {0.5, 0.5});
    g.grab_2(out.data());
    EXPECT_EQ(out, (std::vector<uint8_t>{200, 0, 0, 255}));
    // Marks the buffer again, because the 200, 0, 0, 255 from the first copy would look just like
    // a repeated one.
    std::fill(out.begin(), out.end(), 0xAB);
    // A grab can be copied out once; without a new grab_1 nothing is pending and the buffer is not
    // written.
    g.grab_2(out.data());
    EXPECT_EQ(out, std::vector<uint8_t>(4, 0xAB));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GrabberTest, GrabKeepsTheCallersFramebufferTextureAndViewport)
{
    colour_target pass(kSize, kSize);
    pass.fbo.Bind();
    // Uneven values that match neither the 64 x 64 default nor the grabber's 4 x 4, so a viewport
    // that was merely reset would be noticed.
    kvl_glViewport(3, 4, 50, 40);
    kvl_framebuffer_grabber g;
    g.init(wxSize(4, 4));

    glBindTexture(GL_TEXTURE_2D, m_source);
    g.grab_1({0, 0}, {1, 1}); // the first grab makes the pool's texture
    EXPECT_EQ(bound_texture(), m_source);
    EXPECT_EQ(bound_framebuffer(), pass.fbo.GetId());
    EXPECT_EQ(bound_fbo_stack, (std::vector<GLuint>{0, pass.fbo.GetId()}));
    float vp[4];
    // The remembered viewport and GL's own are compared separately, since restoring one without
    // the other would leave them disagreeing.
    kvl_getCurrentViewport(vp);
    EXPECT_EQ((std::array<float, 4>{vp[0], vp[1], vp[2], vp[3]}), (std::array<float, 4>{3, 4, 50, 40}));
    GLint gl_vp[4];
    glGetIntegerv(GL_VIEWPORT, gl_vp);
    EXPECT_EQ((std::array<GLint, 4>{gl_vp[0], gl_vp[1], gl_vp[2], gl_vp[3]}),
              (std::array<GLint, 4>{3, 4, 50, 40}));
    glBindTexture(GL_TEXTURE_2D, 0);
    // 4 x 4 pixels of 4 bytes make 64. The first copy of an area this size holds zeros, as results
    // come one frame late, so out is not checked until the second.
    std::vector<uint8_t> out(64);
    g.grab_2(out.data());

    // The second grab sampled the source, not the pool's texture.
    glBindTexture(GL_TEXTURE_2D, m_source);
    g.grab_1({0, 0}, {1, 1});
    glBindTexture(GL_TEXTURE_2D, 0);
    g.grab_2(out.data());
    EXPECT_EQ((std::array<uint8_t, 4>{out[0], out[1], out[2], out[3]}),
              (std::array<uint8_t, 4>{200, 0, 0, 255}));
    // Bytes 60 to 63 are the last of the 16 pixels (15 * 4 = 60), the corner opposite the first
    // one.
    EXPECT_EQ((std::array<uint8_t, 4>{out[60], out[61], out[62], out[63]}),
              (std::array<uint8_t, 4>{30, 20, 10, 255}));

    // The enclosing pass still draws into its own target.
    fill_rect(0, 0, kSize, kSize, 7, 8, 9);
    EXPECT_EQ(kvl_test::read_pixel(1, 1), (kvl_test::rgba{7, 8, 9, 255}));
    pass.fbo.Unbind();
}

TEST_F(GrabberTest, GrabberWithoutSizeDoesNothing)
{
    // init is never called, so there is no size. grab_1 must stop before binding a framebuffer or
    // making a texture, and grab_2 before writing.
    kvl_framebuffer_grabber g;
    const size_t textures = kvl_globalmediacache::createdtextures.size();
    bind_recorder rec;
    glBindTexture(GL_TEXTURE_2D, m_source);
    g.grab_1({0, 0}, {1, 1});
    EXPECT_TRUE(rec.ids().empty());
    EXPECT_EQ(kvl_globalmediacache::createdtextures.size(), textures);
    std::vector<uint8_t> out(4, 0xAB);
    g.grab_2(out.data());
    EXPECT_EQ(out, std::vector<uint8_t>(4, 0xAB));
}

TEST_F(GrabberTest, ResizingBetweenGrabAndCopyDropsTheOldResult)
{
    kvl_framebuffer_grabber g;
    g.init(wxSize(4, 4));
    frame(g, {0, 0}, {1, 1}, 64);
    glBindTexture(GL_TEXTURE_2D, m_source);
    g.grab_1({0, 0}, {1, 1});
    // The pending grab is 4 x 4, or 64 bytes, while the caller now expects 8 * 8 * 4 = 256. It is
    // dropped, so grab_2 writes nothing rather than a picture of the old size.
    g.init(wxSize(8, 8));
    std::vector<uint8_t> out(8 * 8 * 4, 0xAB);
    g.grab_2(out.data());
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xAB));
    // The next frames work at the new size.
    frame(g, {0, 0}, {1, 1}, out.size());
    // The frame before this one was the first at the new size and gave no picture yet; this one
    // returns it.
    out = frame(g, {0, 0}, {1, 1}, out.size());
    EXPECT_EQ((std::array<uint8_t, 4>{out[0], out[1], out[2], out[3]}),
              (std::array<uint8_t, 4>{200, 0, 0, 255}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// ---- compressed image sizes ----

TEST(CompressedTextureSize, CountsWholeBlocks)
{
    struct row {
        int w, h;
        GLenum format;
        unsigned bytes;
    };
    // Sizes count whole 4 x 4 blocks, of 8 bytes for the DXT1, RGTC1 and GL_RGB_S3TC rows and 16
    // for the other compressed ones. 5 x 5 needs 2 * 2 blocks: 64 bytes in DXT5, 32 in DXT1. 7 x 9
    // rounds up to 8 x 12, which is 6 blocks, so 48 or 96. A side of zero or less still counts as
    // one block, hence 8 for -5 x 4. Uncompressed formats give 0.
    const row rows[] = {
        {5, 5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 64},
        {5, 5, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 32},
        {0, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8},
        {0, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16},
        {1, 1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8},
        {1, 1, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16},
        {4, 4, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8},
        {8, 4, GL_COMPRESSED_RED_RGTC1, 16},
        {1920, 1080, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 1920 * 1080 / 2},
        {1920, 1080, GL_COMPRESSED_RGBA_BPTC_UNORM, 1920 * 1080},
        {7, 9, GL_RGB_S3TC, 8 * 12 / 2},
        {7, 9, GL_RGBA4_S3TC, 8 * 12},
        {-5, 4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8},
        {64, 64, GL_RGBA, 0},
        {64, 64, GL_RGBA8, 0},
    };
    for (const row& r : rows)
        EXPECT_EQ(mesa_compressed_texture_size(r.w, r.h, 1, r.format), r.bytes)
            << r.w << "x" << r.h << " format 0x" << std::hex << r.format;
}

} // namespace
