// A console's stream request to the CITP role, with frames stepped by the
// test: a single-frame RqSt for the "Render" source is answered by one StFr
// whose JPEG decodes at the requested size and shows the source's picture;
// sources that resolve to nothing send nothing. Needs a GL context.
#include <gtest/gtest.h>

#include <memory>

#include "citp_role_fixture.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_gl2d.h"
#include "support/kvl_test_texturepool.h"
#include "widgets/kvl_previewable.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/kvl_widgetresolver.h"


namespace {

using namespace citp_role_test;

// The render output as the resolver names it: its preview is a fixed picture.
class render_stand_in : public kvl_widget, public kvl_previewable {
public:
    using kvl_previewable::make_preview;
    explicit render_stand_in(GLuint picture) : source(picture) {}
    kvl_wtype getType() override { return kvl_wt::render; }
    void make_preview(wxSize size, unsigned char fx) override
    {
        sizes.push_back(size);
        make_preview(source, size, fx);
    }
    GLuint source;
    std::vector<wxSize> sizes;
};

class IoDmxCitpStream : public role_fixture {
protected:
    void SetUp() override
    {
        role_fixture::SetUp();
        if (IsSkipped())
            return;
        gl = std::make_unique<kvl_test::gl_context>(64, 64);
        if (!gl->ok())
            KVL_SKIP_OR_FAIL("no GL context on this display");
        kvl_test::set_2d_frame_state(64, 64);
        registry = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, registry.get());
        textures = std::make_unique<kvl_test::texture_pool>();
        std::vector<uint8_t> px(4 * 4 * 4);
        for (size_t i = 0; i < px.size(); i += 4) {
            px[i] = 240;
            px[i + 1] = 140;
            px[i + 2] = 20;
            px[i + 3] = 255;
        }
        show(4, 4, px);
    }
    // The render output shows this picture (RGBA, rows bottom-up) from now on.
    void show(int w, int h, const std::vector<uint8_t>& rgba)
    {
        if (picture)
            glDeleteTextures(1, &picture);
        picture = kvl_test::rgba_texture(w, h, rgba);
        resolver->clear_roots();
        render = std::make_unique<render_stand_in>(picture);
        render_stand_in* r = render.get();
        resolver->add_address("/kvl/render", [r] { return kvl_wptr<kvl_widget>(r); });
    }
    std::vector<kc::stream_frame> frames_of_one_frame_step()
    {
        kvl_frameclock::framecounter = 701; // no layer status on this frame
        dmx->on_frame_end();
        std::vector<kc::stream_frame> frames;
        for (const kc::message& m : settle())
            if (auto f = kc::decode_stfr(m))
                frames.push_back(*f);
        return frames;
    }
    void TearDown() override
    {
        if (gl && gl->ok()) {
            resolver->clear_roots();
            dmx.reset();
            render.reset();
            glDeleteTextures(1, &picture);
            textures.reset();
            registry->clear_widgets_marked_for_deletion();
            registry.reset();
        }
        services.restore();
        role_fixture::TearDown();
        gl.reset();
    }

    std::unique_ptr<kvl_test::gl_context> gl;
    kvl_test::services services;
    std::unique_ptr<kvl_widgetregistry> registry;
    std::unique_ptr<kvl_test::texture_pool> textures;
    kvl_singleton_ref<kvl_widgetresolver> resolver;
    std::unique_ptr<render_stand_in> render;
    GLuint picture = 0;
};

TEST_F(IoDmxCitpStream, ASingleFrameRequestGetsOneFrameAtTheRequestedSize)
{
    conf->setLong(kvl_iodmx_citp_mediaserver::section, "citp_layercount", 0);
    open_and_greet();
    // Both sources asked for: "Track 1" resolves to nothing here.
    ASSERT_TRUE(console.send(kc::rqst(1, "JPEG", 100, 80, 25, 0)));
    ASSERT_TRUE(console.send(kc::rqst(0, "JPEG", 96, 72, 25, 0)));
    settle();
    auto frames = frames_of_one_frame_step();
    // A second frame step sends nothing more.
    const auto more = frames_of_one_frame_step();
    frames.insert(frames.end(), more.begin(), more.end());
    ASSERT_EQ(frames.size(), 1u) << "a single-frame request gets one frame";
    EXPECT_EQ(frames[0].source, 0);
    EXPECT_EQ(frames[0].width, 96);
    EXPECT_EQ(frames[0].height, 72);
    EXPECT_EQ(render->sizes, (std::vector<wxSize>{wxSize(96, 72)}));

    const auto d = decode_jpeg(frames[0].jpeg);
    ASSERT_TRUE(d.has_value()) << "the frame is no JPEG";
    EXPECT_EQ(d->width, 96);
    EXPECT_EQ(d->height, 72);
    EXPECT_NEAR(d->red, 240, 30);
    EXPECT_NEAR(d->green, 140, 30);
    EXPECT_NEAR(d->blue, 20, 30);
}

} // namespace

namespace {

TEST_F(IoDmxCitpStream, AFrameTooLargeForItsMessageIsMadeAgainAtHalfTheSize)
{
    // Noise in every pixel of a full HD frame: its JPEG passes 64 KiB.
    const int w = 1920, h = 1080;
    std::vector<uint8_t> noise(size_t(w) * h * 4);
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < noise.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        noise[i] = i % 4 == 3 ? 255 : uint8_t(x);
    }
    show(w, h, noise);
    conf->setLong(kvl_iodmx_citp_mediaserver::section, "citp_layercount", 0);
    open_and_greet();
    ASSERT_TRUE(console.send(kc::rqst(0, "JPEG", w, h, 25, 0)));
    settle();
    const auto frames = frames_of_one_frame_step();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_GE(render->sizes.size(), 2u) << "the full-size frame fitted; the test shows nothing";
    EXPECT_EQ(render->sizes[0], wxSize(w, h));
    EXPECT_EQ(render->sizes[1], wxSize(w / 2, h / 2));
    const wxSize last = render->sizes.back();
    EXPECT_EQ(frames[0].width, last.x);
    EXPECT_EQ(frames[0].height, last.y);
    EXPECT_LE(frames[0].jpeg.size(), 65535u);
    EXPECT_EQ(frames[0].buffer_size, frames[0].jpeg.size());
    const auto d = decode_jpeg(frames[0].jpeg);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->width, last.x);
    EXPECT_EQ(d->height, last.y);
}

} // namespace
