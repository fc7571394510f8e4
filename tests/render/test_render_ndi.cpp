// The output's NDI senders through a fake library: one per configured sink,
// kept by address, each with two zero-filled pixel buffers at render size; a
// sink the library refuses (or throws for) is skipped; all go in map order.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/kvl_ndilibrary.h"
#include "render/kvl_render.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// The fakes add a line per call, in call order. The test clears it before the renderer is built
// and again before it goes, so each comparison covers one phase.
std::vector<std::string> journal;
// At namespace scope because the hook is a lambda without captures and returns a copy of this
// list.
std::vector<std::string> sinks;

// Journals before it refuses or throws, so failed attempts show up too. The handle is a heap copy
// of the name, which lets fake_destroy tell which sender it was given.
void* fake_create(const char* name)
{
    journal.push_back(std::string("create ") + name);
    if (std::string(name) == "/kvl/refused")
        return nullptr;
    if (std::string(name) == "/kvl/throws")
        throw std::runtime_error("no");
    return new std::string(name);
}
void fake_destroy(void* s)
{
    journal.push_back("destroy " + *static_cast<std::string*>(s));
    delete static_cast<std::string*>(s);
}
// The int is only a non-null handle for fake_free to delete; what counts is the size and rate in
// the journal.
void* fake_frame(int w, int h, int fps)
{
    journal.push_back("frame " + std::to_string(w) + "x" + std::to_string(h) + "@" + std::to_string(fps));
    return new int(0);
}
void fake_free(void* f)
{
    delete static_cast<int*>(f);
}
void fake_send(void*, void*, const uint8_t*) {}

} // namespace

TEST(RenderNdi, SendersByAddressWithZeroedBuffersAtRenderSize)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display with GL");
    kvl_test::temp_home home;
    auto gl = std::make_unique<kvl_test::gl_context>(8, 8);
    if (!gl->ok())
        KVL_SKIP_OR_FAIL("needs a GL context");
    kvl_singleton_ref<kvl_config> cfg;
    // 6 x 4 differs from the 8 x 8 context, so a size taken from the context would show in the
    // journal and in the buffer check.
    cfg->setLong("/windows/out/", "use_different_rendersize", 1);
    cfg->setLong("/windows/out/", "rendersizeX", 6);
    cfg->setLong("/windows/out/", "rendersizeY", 4);
    cfg->setLong("/performance/", "framerate", 25);
    auto* reg = new kvl_widgetregistry;
    {
        kvl_test::services services;
        services.set(kvl_widget::mr, reg).set(kvl_widget::tr, nullptr);
        kvl_ndi_library lib;
        lib.send_create = fake_create;
        lib.send_destroy = fake_destroy;
        lib.video_frame_create = fake_frame;
        lib.video_frame_free = fake_free;
        lib.send_video_async = fake_send;
        // Points at a local, so it is set back to null before lib goes out of scope.
        kvl_render::ndi_library = &lib;
        // Track comes before layer so that creation order differs from key order, and both failing
        // sinks stand before the last one, which is reached only if the loop carries on after a
        // null and after an exception.
        sinks = {"/kvl/track/2", "/kvl/refused", "/kvl/throws", "/kvl/layer/1"};
        kvl_render::ndi_sinks_hook = [] { return sinks; };
        journal.clear();
        {
            kvl_render render;
            // Made in the sinks' order, each frame at render size and frame rate.
            EXPECT_EQ(journal, (std::vector<std::string>{"create /kvl/track/2", "frame 6x4@25",
                                                         "create /kvl/refused", "create /kvl/throws",
                                                         "create /kvl/layer/1", "frame 6x4@25"}));
            ASSERT_EQ(render.ndi_senders.size(), 2u);
            std::vector<std::string> names;
            for (const auto& [key, item] : render.ndi_senders) {
                names.push_back(key);
                EXPECT_EQ(item.name, key);
                EXPECT_EQ(item.width, 6);
                EXPECT_EQ(item.height, 4);
                EXPECT_FALSE(item.buffer_toggle);
                for (GLuint b : item.pixel_buffers) {
                    ASSERT_NE(b, 0u);
                    // Filled with 0xAB, so the 96 zero bytes expected below can only come from the
                    // buffer.
                    std::vector<uint8_t> bytes(6 * 4 * 4, 0xAB);
                    glBindBuffer(GL_PIXEL_PACK_BUFFER, b);
                    glGetBufferSubData(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(bytes.size()), bytes.data());
                    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
                    EXPECT_EQ(bytes, std::vector<uint8_t>(bytes.size(), 0)) << key;
                }
            }
            EXPECT_EQ(names, (std::vector<std::string>{"/kvl/layer/1", "/kvl/track/2"}));
            journal.clear();
        }
        // The renderer's scope has ended: one destroy for each sender that was made, by key, and
        // none for the two failed sinks.
        EXPECT_EQ(journal, (std::vector<std::string>{"destroy /kvl/layer/1", "destroy /kvl/track/2"}));
        kvl_render::ndi_library = nullptr;
        kvl_render::ndi_sinks_hook = nullptr;
        reg->clear_widgets_marked_for_deletion();
    }
    delete reg;
    cfg->setLong("/windows/out/", "use_different_rendersize", 0);
    // GL keeps an error flag until it is read, so this also catches errors from the renderer's
    // teardown; gl is still alive here.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
