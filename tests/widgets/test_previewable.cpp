/*
 * Checks preview textures and the OSC snapshot replies built from them, through real GL calls on a
 * small off-screen context. A test wraps a known texture, usually four coloured quadrants, in a
 * picture, asks for a preview, then reads the pool texture or the encoded JPEG back and compares
 * colours at the quadrant centres. The first fixture creates the context, then the texture pool,
 * then the source texture; teardown undoes this and looks for GL errors. The second adds a reply
 * channel and a fixed frame clock, so a sent bundle can be received and taken apart. The
 * framebuffer, reply sink and clock are static, so each test must leave them as it found them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "support/kvl_test_gl2d.h"
#include "support/kvl_test_texturepool.h"
#include "utils/kvl_config.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_heapmanager.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_oscreply.h"
#include "widgets/kvl_previewable.h"
#include "widgets/kvl_widget.h"
#include "widgets/osc_wire.h"

#include <FreeImage.h>

namespace {

struct rgb {
    uint8_t r, g, b;
};

// Shows a fixed source texture as its preview and records the effect calls.
class picture : public kvl_previewable {
public:
    using kvl_previewable::make_preview;
    explicit picture(GLuint src) : source(src) {}
    // Forwards to the inherited three-argument overload. Without the using declaration above, this
    // override would hide that overload by name and the call would not compile.
    void make_preview(wxSize size, unsigned char fx) override { make_preview(source, size, fx); }
    // Keeps the flags in call order, so a test can check the sequence as well as the count.
    void preview_apply_fx(unsigned char start) override { fxcalls.push_back(start); }

    GLuint source;
    std::vector<unsigned char> fxcalls;
};

// An RGBA8 texture with nearest filtering; rows bottom-up.
GLuint make_texture(int w, int h, const std::vector<uint8_t>& rgba)
{
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // The GL default minification filter expects mipmaps, and with level 0 alone the texture would
    // be incomplete. Nearest sampling also keeps enlarged quadrants free of blended colours, which
    // lets tests compare with tolerance 0.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows in the vector follow each other without padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// RGBA texels of level 0, rows bottom-up.
std::vector<uint8_t> texels(GLuint t, int w, int h)
{
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL writes the whole level whatever the buffer holds, so w and h must be the texture's real
    // size; smaller values would let it write past the end of px.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

rgb texel(const std::vector<uint8_t>& px, int w, int x, int y)
{
    // Four bytes per texel, row after row. With w = 128, the point (96, 32) gives (32 * 128 + 96)
    // * 4 = 16768, the index of its red byte; alpha is left out of the result.
    const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 4;
    return {px[i], px[i + 1], px[i + 2]};
}

bool near(rgb a, rgb b, int tolerance)
{
    // The uint8_t channels are promoted to int before subtracting, so a difference may be negative
    // and does not wrap. Tolerance 0 asks for an exact match.
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string str(rgb c)
{
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// A decoded JPEG: its size and the colour of a few points, rows bottom-up.
struct decoded {
    int width = 0, height = 0;
    std::vector<rgb> points; // at (w/4, h/4), (3w/4, h/4), (w/4, 3h/4), (3w/4, 3h/4)
};

// Gives nullopt when the memory stream cannot be opened, when the data is not recognised as JPEG,
// or when decoding fails. Checking the type first keeps another image format from passing as a
// JPEG.
std::optional<decoded> decode_jpeg(const void* data, size_t size)
{
    // The stream reads from the caller's buffer without owning it; the const_cast is there because
    // the FreeImage signature takes a non-const pointer.
    FIMEMORY* mem = FreeImage_OpenMemory(static_cast<BYTE*>(const_cast<void*>(data)), DWORD(size));
    if (!mem)
        return std::nullopt;
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(mem, 0);
    FIBITMAP* img = fif == FIF_JPEG ? FreeImage_LoadFromMemory(FIF_JPEG, mem, 0) : nullptr;
    // The bitmap holds its own pixels, so the stream can go before they are read, and closing it
    // here covers the failure path too.
    FreeImage_CloseMemory(mem);
    if (!img)
        return std::nullopt;
    decoded d;
    d.width = int(FreeImage_GetWidth(img));
    d.height = int(FreeImage_GetHeight(img));
    // The pairs are quarters of the width and height. A 96 x 64 image is sampled at (24, 16), (72,
    // 16), (24, 48) and (72, 48), the middle of each quadrant, where JPEG bleeding across the
    // quadrant edges matters least.
    for (auto [fx, fy] : {std::pair{1, 1}, {3, 1}, {1, 3}, {3, 3}}) {
        RGBQUAD q{};
        FreeImage_GetPixelColor(img, unsigned(d.width * fx / 4), unsigned(d.height * fy / 4), &q);
        d.points.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue});
    }
    FreeImage_Unload(img);
    return d;
}

// Quadrants of the 2 x 2 test picture.
constexpr rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255};

// Gives each test its own GL context, texture pool and 2 x 2 source texture, and requires that no
// previewable object is left over from an earlier test.
class Previewable : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        gl = std::make_unique<kvl_test::gl_context>(64, 64);
        if (!gl->ok())
            KVL_SKIP_OR_FAIL("no GL context on this display");
        // The framebuffer is shared by the living objects and belongs to the context it was made
        // in, so one left from an earlier test would be useless in this new context.
        ASSERT_EQ(kvl_previewable::fbo, nullptr) << "a previewable object outlived its test";
        kvl_test::set_2d_frame_state(64, 64);
        textures = std::make_unique<kvl_test::texture_pool>();
        // bottom row red, green; top row blue, white
        quadrants = make_texture(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp skipped or failed, so the context may be
        // missing or unusable here.
        if (!gl || !gl->ok())
            return;
        glDeleteTextures(1, &quadrants);
        // The pool goes before the error check, so that GL errors raised while it is destroyed are
        // counted, and the context goes last because the calls above need it.
        textures.reset();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        gl.reset();
    }

    // Bottom-left, bottom-right, top-left and top-right of the preview.
    std::vector<rgb> corners_of(kvl_previewable& p)
    {
        // Samples at the quarter points, the centres of the quadrants: x is 32 or 96 in a preview
        // 128 wide. preview_size must describe preview_texture exactly, as texels() sizes its
        // buffer from it.
        const int w = p.preview_size.GetWidth(), h = p.preview_size.GetHeight();
        const auto px = texels(p.preview_texture, w, h);
        return {texel(px, w, w / 4, h / 4), texel(px, w, 3 * w / 4, h / 4), texel(px, w, w / 4, 3 * h / 4),
                texel(px, w, 3 * w / 4, 3 * h / 4)};
    }

    kvl_test::temp_home home;
    std::unique_ptr<kvl_test::gl_context> gl;
    std::unique_ptr<kvl_test::texture_pool> textures;
    GLuint quadrants = 0;
};

} // namespace

TEST_F(Previewable, NewObjectHasNoPreviewAndShowsBlack)
{
    picture p(quadrants);
    EXPECT_FALSE(p.preview_ok());
    EXPECT_EQ(p.preview_size, wxSize(0, 0));
    EXPECT_EQ(p.get_preview_texture(), textures->black_texture());
    // The request just above filled the member with the pool's shared black texture, a placeholder
    // that does not count as a preview.
    EXPECT_EQ(p.preview_texture, textures->black_texture()); // no pool texture taken yet

    p.make_preview();
    EXPECT_TRUE(p.preview_ok());
    EXPECT_EQ(p.preview_size, kvl_previewable::get_preview_default_size());
    EXPECT_NE(p.get_preview_texture(), textures->black_texture());
    EXPECT_EQ(p.get_preview_texture(), p.preview_texture);
}

// The first object creates the framebuffer, later ones count themselves in, and the last one to go
// deletes it and clears the pointer.
TEST_F(Previewable, SharedFramebufferLivesFromFirstToLastObject)
{
    auto a = std::make_unique<picture>(quadrants);
    FramebufferObject* first = kvl_previewable::fbo;
    ASSERT_NE(first, nullptr);
    auto b = std::make_unique<picture>(quadrants);
    EXPECT_EQ(kvl_previewable::fbo, first);
    EXPECT_EQ(kvl_previewable::fbo_refcount, 2u);
    // The object that created the framebuffer goes first, which shows that ownership lies with the
    // count and not with the creator.
    a.reset();
    EXPECT_EQ(kvl_previewable::fbo, first);
    b.reset();
    EXPECT_EQ(kvl_previewable::fbo, nullptr);
    EXPECT_EQ(kvl_previewable::fbo_refcount, 0u);

    // Starts a second life cycle after the count fell to zero. Drawing and reading a corner shows
    // that the new framebuffer works, beyond the pointer being set.
    picture c(quadrants);
    ASSERT_NE(kvl_previewable::fbo, nullptr);
    c.make_preview();
    EXPECT_TRUE(near(corners_of(c)[0], red, 0));
}

// The sign of a side selects mirroring along that axis and its absolute value is the texture size.
// A negative width swaps left and right, so the bottom row red, green reads green, red; a negative
// height swaps the rows; both together turn the picture by 180 degrees.
TEST_F(Previewable, NegativeSidesMirrorTheImage)
{
    const struct {
        wxSize size;
        rgb bl, br, tl, tr;
    } cases[] = {
        {wxSize(128, 128), red, green, blue, white},
        {wxSize(-128, 128), green, red, white, blue},
        {wxSize(128, -128), blue, white, red, green},
        {wxSize(-64, -32), white, blue, green, red},
    };
    for (const auto& c : cases) {
        picture p(quadrants);
        p.make_preview(quadrants, c.size, 0);
        // Fatal on a mismatch, because corners_of() relies on this size when it reads the texture.
        ASSERT_EQ(p.preview_size, wxSize(std::abs(c.size.x), std::abs(c.size.y)));
        const auto got = corners_of(p);
        const rgb want[] = {c.bl, c.br, c.tl, c.tr};
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(near(got[size_t(i)], want[i], 0))
                << c.size.x << "x" << c.size.y << " corner " << i << ": " << str(got[size_t(i)]);
    }
}

TEST_F(Previewable, NewSizeGivesTheOldTextureBack)
{
    picture p(quadrants);
    p.make_preview();
    const GLuint old = p.preview_texture;
    // Makes sure the pool really had the texture handed out, or the later is_free check would
    // prove nothing.
    ASSERT_TRUE(textures->in_use(old));

    p.make_preview(quadrants, wxSize(64, 32), 0);
    EXPECT_NE(p.preview_texture, old);
    EXPECT_TRUE(textures->is_free(old));
    const auto& desc = textures->at(p.preview_texture);
    EXPECT_EQ(desc.width, 64u);
    EXPECT_EQ(desc.height, 32u);
    EXPECT_EQ(desc.lifetime, kvl_texturepool::texlifetime_release);
    EXPECT_EQ(desc.internalformat, uint32_t(GL_RGBA8));

    // The same size again keeps the texture.
    const GLuint kept = p.preview_texture;
    // The width is negative but the absolute size is still 64 x 32, so mirroring alone must not
    // swap the texture.
    p.make_preview(quadrants, wxSize(-64, 32), 0);
    EXPECT_EQ(p.preview_texture, kept);
}

TEST_F(Previewable, InvalidateGivesTheTextureBackUntilTheNextPreview)
{
    picture p(quadrants);
    p.make_preview();
    const GLuint t = p.preview_texture;
    p.invalidate_preview();
    EXPECT_FALSE(p.preview_ok());
    // Invalidating leaves zero in the member, not the black placeholder a new object shows.
    EXPECT_EQ(p.preview_texture, 0u);
    EXPECT_TRUE(textures->is_free(t));

    // Asked for while stale, it takes a pool texture of the kept size again.
    const GLuint again = p.get_preview_texture();
    EXPECT_NE(again, textures->black_texture());
    EXPECT_EQ(textures->at(again).width, 128u);
    // No make_preview call comes in between: asking for the texture is enough for preview_ok() to
    // turn true again.
    EXPECT_TRUE(p.preview_ok());
}

TEST_F(Previewable, DestructorGivesTheTextureBack)
{
    GLuint t = 0;
    {
        picture p(quadrants);
        p.make_preview();
        // The name has to be copied inside the block, since the object is gone when the pool is
        // asked about it.
        t = p.preview_texture;
    }
    EXPECT_TRUE(textures->is_free(t));
}

TEST_F(Previewable, NoRealSourceDrawsNothing)
{
    // Zero and the pool's two placeholder textures all mean that there is no picture to show.
    for (GLuint source : {GLuint(0), textures->black_texture(), textures->transparent_black_texture()}) {
        picture p(source);
        p.make_preview();
        EXPECT_FALSE(p.preview_ok()) << source;
        EXPECT_EQ(p.preview_size, wxSize(0, 0)) << source;
    }
}

TEST_F(Previewable, WithoutPoolThereIsNoTextureAndNothingIsDrawn)
{
    // Takes the pool away while the GL context stays. TearDown resets the pointer again, which
    // does nothing on an empty unique_ptr.
    textures.reset();
    picture p(quadrants);
    EXPECT_EQ(p.get_preview_texture(), 0u);
    p.make_preview();
    EXPECT_FALSE(p.preview_ok());
    EXPECT_EQ(p.preview_texture, 0u);
    EXPECT_EQ(p.get_preview_texture(), 0u);
    unsigned char* data = nullptr;
    uint32_t length = 0;
    EXPECT_FALSE(p.preview_generate_jpeg_blob(&data, &length));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Previewable, SizeWithoutAreaNeverDrawsIntoTheBlackTexture)
{
    picture p(quadrants);
    p.make_preview(quadrants, wxSize(0, 64), 0);
    EXPECT_FALSE(p.preview_ok());
    EXPECT_EQ(p.get_preview_texture(), textures->black_texture());
    // The placeholder is a single opaque black texel shared through the pool. A draw into it would
    // change what other objects show, so its content is read back.
    EXPECT_EQ(texels(textures->black_texture(), 1, 1), (std::vector<uint8_t>{0, 0, 0, 255}));
}

TEST_F(Previewable, EffectsHookRunsAroundTheDrawOnlyWhenAsked)
{
    picture p(quadrants);
    p.make_preview(quadrants, 0);
    EXPECT_TRUE(p.fxcalls.empty());
    p.make_preview(quadrants, 1);
    // The hook gets 1 before the draw and 0 after it, so an effect can be switched on and off
    // again.
    EXPECT_EQ(p.fxcalls, (std::vector<unsigned char>{1, 0}));
}

TEST_F(Previewable, DrawingInsideAnotherPassLeavesThatPassAndTheStateAsTheyWere)
{
    // An enclosing off-screen pass with its own viewport, scissor, depth test
    // and matrices.
    GLuint outer_tex = make_texture(32, 32, std::vector<uint8_t>(32 * 32 * 4, 0));
    {
        // The inner block destroys this framebuffer, and the picture, before the texture attached
        // to it is deleted.
        FramebufferObject outer;
        outer.AttachTexture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, outer_tex, 0, 0);
        picture p(quadrants);
        outer.Bind();
        kvl_glViewport(2, 3, 20, 10);
        enable_scissor();
        set_scissor_box_xywh(BBOX(1, 1, 5, 5));
        enable_state(GL_DEPTH_TEST);
        set_projection_matrix();
        kvl_glTranslated(0.5f, 0, 0);
        // The matrices are copied by value, because the pointer leads to the current matrix, which
        // the preview draw may change.
        const glm::mat4 projection = *kvl_getCurrentMatrix(GL_PROJECTION_MATRIX);
        // The modelview mode is chosen last, and the check of kvl_lastmatrixmode below depends on
        // that.
        set_modelview_matrix();
        kvl_glScaled(2, 2, 1);
        const glm::mat4 modelview = *kvl_getCurrentMatrix(GL_MODELVIEW_MATRIX);
        const auto stack = bound_fbo_stack;

        p.make_preview();

        // This corner is read at (96, 96), far outside both the 5 x 5 scissor box and the 20 x 10
        // viewport of the outer pass. White there shows that the draw did not inherit either of
        // them.
        EXPECT_TRUE(near(corners_of(p)[3], white, 0));
        GLint bound = 0;
        // The driver is asked for the real binding, apart from the program's own stack, because
        // the two could disagree. The viewport below is checked in both places for the same
        // reason.
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
        EXPECT_EQ(GLuint(bound), outer.GetId());
        EXPECT_EQ(bound_fbo_stack, stack);
        float vp[4];
        kvl_getCurrentViewport(vp);
        EXPECT_EQ(std::vector<float>(vp, vp + 4), (std::vector<float>{2, 3, 20, 10}));
        GLint realvp[4];
        glGetIntegerv(GL_VIEWPORT, realvp);
        EXPECT_EQ(realvp[2], 20);
        EXPECT_TRUE(is_scissor_enabled());
        EXPECT_EQ(get_scissor_box_xywh(), BBOX(1, 1, 5, 5));
        EXPECT_EQ(get_gl_state_direct(GL_DEPTH_TEST), 1);
        EXPECT_EQ(kvl_lastmatrixmode, GLenum(GL_MODELVIEW));
        EXPECT_EQ(*kvl_getCurrentMatrix(GL_MODELVIEW_MATRIX), modelview);
        EXPECT_EQ(*kvl_getCurrentMatrix(GL_PROJECTION_MATRIX), projection);

        // Undoes the outer pass's state by hand, before its framebuffer is unbound and destroyed.
        disable_state(GL_DEPTH_TEST);
        disable_scissor();
        outer.Unbind();
    }
    glDeleteTextures(1, &outer_tex);
}

TEST_F(Previewable, JpegOfThePreviewDecodes)
{
    picture p(quadrants);
    // The odd start values show that a failing call clears both outputs instead of leaving them
    // untouched.
    unsigned char* data = reinterpret_cast<unsigned char*>(1);
    uint32_t length = 7;
    EXPECT_FALSE(p.preview_generate_jpeg_blob(&data, &length)); // nothing drawn yet
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);

    // The sides differ so that a mix-up of width and height would show in the decoded size.
    p.make_preview(quadrants, wxSize(96, 64), 0);
    ASSERT_TRUE(p.preview_generate_jpeg_blob(&data, &length));
    ASSERT_NE(data, nullptr);
    EXPECT_NE(p.preview_jpeg, nullptr);
    auto d = decode_jpeg(data, length);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->width, 96);
    EXPECT_EQ(d->height, 64);
    const rgb want[] = {red, green, blue, white};
    // JPEG is lossy, so the colours may drift by up to 40 per channel; the four test colours
    // differ by 255 in at least one channel and cannot be confused.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(near(d->points[size_t(i)], want[i], 40)) << i << ": " << str(d->points[size_t(i)]);

    // The encoding stays with the object until this call, so the data is decoded before it.
    p.clear_fimem();
    EXPECT_EQ(p.preview_jpeg, nullptr);
}

namespace {

// A received OSC message with the given address and no arguments.
struct osc_request {
    // OSC ends the address with a zero and pads it to a multiple of four, then adds four bytes of
    // empty type tags: at most eight bytes beyond the address, well within the 64 spare ones.
    explicit osc_request(const std::string& address) : buf(address.size() + 64)
    {
        osc::OutboundPacketStream p(buf.data(), buf.size());
        p << osc::BeginMessage(address.c_str()) << osc::EndMessage;
        msg = std::make_unique<osc::ReceivedMessage>(
            osc::ReceivedPacket(buf.data(), static_cast<osc::osc_bundle_element_size_t>(p.Size())));
    }
    // Must be declared before msg: the received message points into this buffer instead of copying
    // it, so the buffer has to be destroyed after it.
    std::vector<char> buf;
    std::unique_ptr<osc::ReceivedMessage> msg;
};

class PreviewSnapshot : public Previewable {
protected:
    void SetUp() override
    {
        Previewable::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so this one
        // has to stop by itself.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The value lies above 2147483647, the largest signed 32-bit number, so a clock narrowed
        // to int on its way into the reply would be noticed.
        kvl_widget::millis = 4200000123LL;
        channel = std::make_unique<kvl_oscwire::reply_channel>();
    }
    void TearDown() override
    {
        // The channel goes before the base class takes down the pool and the context. After a
        // skipped SetUp it is empty and the reset does nothing.
        channel.reset();
        kvl_widget::millis = 0;
        Previewable::TearDown();
    }
    // From here on the sink drops every reply, as a server whose reply
    // sending is off.
    void drop_replies()
    {
        channel.reset(); // gives the sink back before the next one takes it
        // Assignment alone would build the new channel while the old one still had the sink, and
        // destroy the old one afterwards.
        channel = std::make_unique<kvl_oscwire::reply_channel>(true);
    }

    struct reply {
        uint64_t timetag = 0;
        int elements = 0;
        std::string address;
        // One type tag character per argument in order of arrival, such as "shb" for a string, an
        // int64 and a blob.
        std::string types;
        std::vector<std::string> strings;
        std::vector<int64_t> int64s;
        std::vector<uint8_t> blob;
    };
    // Gives nullopt when nothing arrives in time, and also for a packet that is no bundle, which
    // is recorded as a failure as well. Tests that expect silence pass a shorter wait.
    std::optional<reply> receive(std::chrono::milliseconds t = std::chrono::milliseconds(2000))
    {
        auto d = channel->peer.receive(t);
        if (!d)
            return std::nullopt;
        // The oscpack objects only point into the datagram d, so everything a test needs is copied
        // into the reply before d goes out of scope.
        osc::ReceivedPacket p(reinterpret_cast<const char*>(d->data()),
                              static_cast<osc::osc_bundle_element_size_t>(d->size()));
        if (!p.IsBundle()) {
            ADD_FAILURE() << "not a bundle";
            return std::nullopt;
        }
        osc::ReceivedBundle b(p);
        reply r;
        r.timetag = b.TimeTag();
        r.elements = int(b.ElementCount());
        // Reads just the first element; the count kept above lets a test check that there was no
        // second one.
        osc::ReceivedMessage m(*b.ElementsBegin());
        r.address = m.AddressPattern();
        for (auto it = m.ArgumentsBegin(); it != m.ArgumentsEnd(); ++it) {
            r.types += it->TypeTag();
            if (it->IsString()) {
                r.strings.push_back(it->AsString());
            } else if (it->IsInt64()) {
                r.int64s.push_back(it->AsInt64());
            } else if (it->IsBlob()) {
                const void* data = nullptr;
                osc::osc_bundle_element_size_t size = 0;
                it->AsBlob(data, size);
                r.blob.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
            }
        }
        return r;
    }

    // No heap block stays handed out after a snapshot.
    void expect_heap_all_free() { EXPECT_EQ(heap->blocks(), heap->cached_blocks()); }

    kvl_singleton_ref<kvl_heapmanager> heap; // keeps the heap, so its blocks can be counted
    std::unique_ptr<kvl_oscwire::reply_channel> channel;
};

} // namespace

TEST_F(PreviewSnapshot, ReplyCarriesTagAddressClockAndADecodableJpeg)
{
    const struct {
        const char* tag;
        std::string types;
    } cases[] = {{"", "shb"}, {"MSGID7", "sshb"}};
    for (const auto& c : cases) {
        picture p(quadrants);
        osc_request q("/kvl/track/1/layer/2/clip/preview");
        p.oscsendsnapshot(*q.msg, wxString::FromUTF8(c.tag));
        auto r = receive();
        ASSERT_TRUE(r) << "tag '" << c.tag << "'";
        EXPECT_EQ(r->elements, 1);
        EXPECT_EQ(r->timetag, 4200000123u); // the frame clock as a plain number
        EXPECT_EQ(r->address, "/kvl/reply");
        EXPECT_EQ(r->types, c.types);
        std::vector<std::string> strings;
        // A tag that is not empty travels as an extra string ahead of the address, which also adds
        // one "s" to the expected types.
        if (*c.tag)
            strings.push_back(c.tag);
        strings.push_back("/kvl/track/1/layer/2/clip/preview");
        EXPECT_EQ(r->strings, strings);
        EXPECT_EQ(r->int64s, std::vector<int64_t>{4200000123LL});
        auto d = decode_jpeg(r->blob.data(), r->blob.size());
        ASSERT_TRUE(d) << "the blob is no JPEG";
        // The request names no size, so the snapshot has the default one.
        EXPECT_EQ(d->width, 128);
        EXPECT_EQ(d->height, 128);
        EXPECT_TRUE(near(d->points[0], red, 40)) << str(d->points[0]);
        EXPECT_TRUE(near(d->points[3], white, 40)) << str(d->points[3]);
        EXPECT_EQ(p.preview_jpeg, nullptr); // the encoding is freed after sending
        expect_heap_all_free();
    }
}

TEST_F(PreviewSnapshot, LongAddressesAndTagsStillFitTheBundle)
{
    // The JPEG of a plain picture is well under 2 kB; addresses and tags longer
    // than twice that, and every padding remainder, must still go out whole.
    GLuint black = make_texture(1, 1, {0, 0, 0, 255});
    std::vector<std::pair<size_t, size_t>> lengths; // address, tag
    // Address lengths 6 to 13 go through every remainder modulo 4 twice, while n % 5 gives tags of
    // 0 to 4 characters, for example 9 with 4 and 10 with 0.
    for (size_t n = 6; n <= 13; ++n)
        lengths.push_back({n, n % 5});
    // These three make the address long, then the tag, then both, so that neither length can be
    // left out of the space reckoned for the bundle.
    lengths.push_back({6000, 0});
    lengths.push_back({40, 5000});
    lengths.push_back({9000, 3001});
    for (auto [alen, tlen] : lengths) {
        picture p(black);
        // The prefix takes five characters, so alen must be at least 5; the unsigned subtraction
        // would wrap below that.
        const std::string address = "/kvl/" + std::string(alen - 5, 'a');
        const std::string tag(tlen, 't');
        osc_request q(address);
        p.oscsendsnapshot(*q.msg, wxString::FromUTF8(tag.c_str()));
        auto r = receive();
        ASSERT_TRUE(r) << "address " << alen << ", tag " << tlen;
        // Fatal, because back() and front() below are undefined on an empty vector.
        ASSERT_FALSE(r->strings.empty());
        EXPECT_EQ(r->strings.back(), address);
        if (tlen) {
            EXPECT_EQ(r->strings.front(), tag);
        }
        EXPECT_TRUE(decode_jpeg(r->blob.data(), r->blob.size())) << alen;
        expect_heap_all_free();
    }
    glDeleteTextures(1, &black);
}

TEST_F(PreviewSnapshot, NothingLeavesWhileReplySendingIsOffAndNothingIsKept)
{
    drop_replies();
    picture p(quadrants);
    osc_request q("/kvl/render/preview");
    p.oscsendsnapshot(*q.msg, wxString());
    // The reply was built and handed over once, so the silence checked next comes from the channel
    // dropping it and not from a snapshot that gave up early.
    EXPECT_EQ(channel->handed, 1);
    EXPECT_FALSE(receive(std::chrono::milliseconds(300)));
    EXPECT_TRUE(p.preview_ok()); // the preview itself was made
    // The encoding and the heap blocks must be released even when the reply is dropped.
    EXPECT_EQ(p.preview_jpeg, nullptr);
    expect_heap_all_free();
}

TEST_F(PreviewSnapshot, NoSinkOrNoPreviewSendsNothing)
{
    {
        // Clears just the global pointer. The channel itself stays alive, so the end of the test
        // can still listen on it.
        kvl_oscreply::sink = nullptr;
        picture p(quadrants);
        osc_request q("/kvl/render/preview");
        p.oscsendsnapshot(*q.msg, wxString());
        EXPECT_EQ(p.preview_size, wxSize(0, 0)); // not even drawn
        // Puts the sink back so that in the next block the missing preview is the one reason for
        // silence.
        kvl_oscreply::sink = channel.get();
    }
    {
        picture p(0); // no real source: no preview, no reply
        osc_request q("/kvl/render/preview");
        p.oscsendsnapshot(*q.msg, wxString());
    }
    // A single wait covers both blocks, as a reply from either would turn up here.
    EXPECT_FALSE(receive(std::chrono::milliseconds(300)));
    expect_heap_all_free();
}
