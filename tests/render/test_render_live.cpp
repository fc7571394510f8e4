// Live sources on the output: a layer showing the system's own output shows
// the frame composed before, and an NDI source of the stand-in runtime shows
// its logo until its first frame, then its pictures.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <memory>
#include <thread>

#include "media/kvl_livecapture.h"
#include "media/kvl_ndiloader.h"
#include "render/fake_ndi/kvl_fake_ndi_control.h"
#include "render_show.h"

namespace {

using namespace std::chrono_literals;
using kvl_render_test::H;
using kvl_render_test::rgb_at;
using kvl_render_test::W;

// Composes frames whose layer texture comes from kvl_livecapture and checks the resulting pixels.
// Both tests open a source by name with openVerifyInit, get a texture id from
// loadFrameIntoTexture, put it in textures[0] in place of the fixture's own and call frame(). The
// own output arrives through screenshot_texture_hook, NDI through a loader on a shared library
// that the test steers by a control block. These hooks are static and capture the fixture, so
// TearDown has to clear them.
class RenderLive : public kvl_render_test::render_show {
protected:
    void TearDown() override
    {
        kvl_livecapture::screenshot_texture_hook = nullptr;
        // The live textures are the sources' own, not the fixture's to delete.
        textures[0] = 0;
        // The source goes before NDI is shut down, and the runtime hook is cleared only
        // afterwards. The loader outlasts them all, because the hook hands out its receiver.
        live.reset();
        kvl_livecapture::ndi_shutdown_ndi();
        kvl_livecapture::ndi_runtime_hook = nullptr;
        kvl_livecapture::ndi_opener_clock = {};
        render_show::TearDown();
        loader.reset();
        if (handle)
            dlclose(handle);
    }
    std::unique_ptr<kvl_livecapture> live;
    std::unique_ptr<kvl_ndi_loader> loader;
    void* handle = nullptr;
};

TEST_F(RenderLive, TheOwnOutputOnALayerShowsTheFrameBefore)
{
    if (!start_gl())
        KVL_SKIP_OR_FAIL("no GL context on this display");
    build_show();
    show_quarters_alone();
    const std::vector<uint8_t> before = frame();
    // The id is read at each call, so the hook follows the renderer if its texture changes.
    kvl_livecapture::screenshot_texture_hook = [this] { return unsigned(render->virtual_output_texture); };
    live = std::make_unique<kvl_livecapture>();
    wxString name = kvl_livecapture::own_output_name;
    ASSERT_TRUE(live->openVerifyInit(&name));
    int tex = 0;
    live->loadFrameIntoTexture(&tex, {}, 0);
    ASSERT_NE(tex, 0) << "the renderer made no screenshot";
    // The fixture's texture is deleted here because its id is lost with the assignment below.
    glDeleteTextures(1, &textures[0]);
    textures[0] = GLuint(tex);
    const std::vector<uint8_t> after = frame();
    // One point near each corner, so a picture flipped or mirrored on its way through the layer
    // shows up where the quarters differ.
    for (const auto& [x, y] : {std::pair{5, 5}, {W - 5, 5}, {5, H - 5}, {W - 5, H - 5}})
        EXPECT_EQ(rgb_at(after, W, x, y), rgb_at(before, W, x, y)) << x << "," << y;
}

TEST_F(RenderLive, AnNdiSourceShowsItsLogoThenItsPictures)
{
    if (!start_gl())
        KVL_SKIP_OR_FAIL("no GL context on this display");
    // The loader below gets the same path. Opening a library that is already loaded yields the
    // same instance, so the control block set here also governs the loader's side.
    handle = dlopen(KVL_FAKE_NDI_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto* control =
        reinterpret_cast<kvl_fake_ndi_control* (*)()>(dlsym(handle, "kvl_fake_ndi_control_block"))();
    ASSERT_NE(control, nullptr);
    {
        std::lock_guard<std::mutex> l(control->lock);
        control->sources = {"Stage"};
        control->connections = 1;
        control->first_frame = false;
        control->framesync_video = false;
        control->width = W;
        control->height = H;
        control->fill = 0xc0;
    }
    loader = std::make_unique<kvl_ndi_loader>(KVL_FAKE_NDI_PATH);
    ASSERT_NE(loader->receiver(), nullptr) << loader->failure();
    kvl_livecapture::ndi_runtime_hook = [this] { return loader->receiver(); };
    // Whatever wait is asked for, the opener sleeps 1 ms, which keeps its retries short.
    kvl_livecapture::ndi_opener_clock.sleep = [](std::chrono::milliseconds) { std::this_thread::sleep_for(1ms); };
    cfg->setLong("/media/live/", "ndi_try_receive", 1);
    kvl_livecapture::ndi_start_discovery();
    // Discovery does not deliver at once, so the test polls until the one source is listed before
    // opening it by name.
    ASSERT_TRUE(kvl_test::wait_until([] { return kvl_livecapture::ndi_find_streams().size() == 1; }, 10s));
    build_show();
    show_first_track_alone();
    live = std::make_unique<kvl_livecapture>();
    wxString name = "NDI:Stage";
    ASSERT_TRUE(live->openVerifyInit(&name)) << live->errortext.utf8_string();
    // Starts at -1, so a call that left it untouched would not pass for the logo.
    int tex = -1;
    live->loadFrameIntoTexture(&tex, {}, 0);
    EXPECT_EQ(tex, int(kvl_livecapture::ndi_logo_texture()));

    {
        std::lock_guard<std::mutex> l(control->lock);
        control->first_frame = true;
        control->framesync_video = true;
    }
    // Loading is part of the poll: each round asks for a frame again until a stream texture
    // exists.
    ASSERT_TRUE(kvl_test::wait_until(
        [&] {
            live->loadFrameIntoTexture(&tex, {}, 0);
            return live->get_stream_texture() != nullptr;
        },
        20s));
    // The last round may still have returned the logo's id, so the id is fetched once more now
    // that the stream texture exists.
    live->loadFrameIntoTexture(&tex, {}, 0);
    glDeleteTextures(1, &textures[0]);
    textures[0] = GLuint(tex);
    const std::vector<uint8_t> out = frame();
    for (const auto& [x, y] : {std::pair{5, 5}, {W / 2, H / 2}, {W - 5, H - 5}}) {
        const kvl_render_test::rgb8 c = rgb_at(out, W, x, y);
        // 0xc0 is the fill set in the control block, so the picture must come through the mix
        // unchanged.
        EXPECT_EQ(c.r, 0xc0) << x << "," << y;
        EXPECT_EQ(c.g, 0xc0);
        EXPECT_EQ(c.b, 0xc0);
    }
}

} // namespace
