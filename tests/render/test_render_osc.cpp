// The output renderer on its remote-control address: a number sets its value
// and so the output opacity; "preview" in any case answers with a JPEG
// snapshot of the output on the reply channel. Messages and replies go over
// loopback sockets as the OSC server would pass them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "render/kvl_render.h"
#include "render/render_show.h"
#include "support/kvl_test_support.h"
#include "widgets/osc_wire.h"
// After the wx headers: FreeImage defines Windows names that wx would take for the platform.
#include <FreeImage.h>

namespace {

using namespace kvl_render_test;

class RenderOsc : public render_show {
protected:
    kvl_oscwire::reply_channel channel;
    kvl_oscwire::osc_reply reply;
    kvl_oscwire::osc_wire wire{"/kvl/render"};
};

} // namespace

TEST_F(RenderOsc, ANumberSetsTheValueAndTheOpacity)
{
    build_show();
    struct row {
        const char* what;
        std::function<void(osc::OutboundPacketStream&)> args;
        const char* id;
        float opacity;
    };
    const row rows[] = {
        {"a float", [](auto& p) { p << 0.3f; }, "", 0.3f},
        {"after a message id", [](auto& p) { p << "MSG1" << 0.6f; }, "MSG1", 0.6f},
        {"an int", [](auto& p) { p << int32_t(1); }, "", 1.0f},
        {"a double", [](auto& p) { p << 0.25; }, "", 0.25f},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        render->slider_opacity.setValue(0.5f);
        EXPECT_TRUE(render->osccallback(wire.send(r.args), r.id));
        EXPECT_NEAR(render->getValue(), r.opacity, 1e-6);
        EXPECT_NEAR(render->getOpacity(), r.opacity, 1e-6);
    }
    EXPECT_EQ(channel.handed, 0) << "a value has no reply";
}

TEST_F(RenderOsc, PreviewInAnyCaseAnswersWithASnapshotOfTheOutput)
{
    if (!start_gl())
        KVL_SKIP_OR_FAIL("needs a display with GL");
    build_show();
    show_first_track_alone();
    frame();
    struct row {
        const char* word;
        const char* id;
    };
    for (const row r : {row{"PREVIEW", ""}, row{"preview", "MSG2"}}) {
        SCOPED_TRACE(r.word);
        render->slider_opacity.setValue(0.7f);
        EXPECT_TRUE(render->osccallback(wire.send([&](auto& p) {
            if (*r.id)
                p << r.id;
            p << r.word;
        }),
                                        r.id));
        EXPECT_NEAR(render->getOpacity(), 0.7f, 1e-6) << "a snapshot changes no value";
        ASSERT_TRUE(reply.receive(channel.peer));
        const osc::ReceivedMessage& m = reply.message();
        EXPECT_STREQ(m.AddressPattern(), "/kvl/reply");
        auto it = m.ArgumentsBegin();
        if (*r.id) {
            EXPECT_STREQ((it++)->AsString(), r.id);
        }
        EXPECT_STREQ((it++)->AsString(), "/kvl/render");
        EXPECT_TRUE((it++)->IsInt64()) << "the frame clock";
        ASSERT_TRUE(it != m.ArgumentsEnd() && it->IsBlob());
        const void* data = nullptr;
        osc::osc_bundle_element_size_t size = 0;
        it->AsBlob(data, size);
        FIMEMORY* mem = FreeImage_OpenMemory(static_cast<BYTE*>(const_cast<void*>(data)), DWORD(size));
        FIBITMAP* jpeg = FreeImage_LoadFromMemory(FIF_JPEG, mem);
        ASSERT_NE(jpeg, nullptr) << "a JPEG";
        EXPECT_EQ(FreeImage_GetWidth(jpeg), 128u);
        EXPECT_EQ(FreeImage_GetHeight(jpeg), 128u);
        RGBQUAD c{};
        FreeImage_GetPixelColor(jpeg, 64, 64, &c);
        // The output as last drawn: the first track's picture.
        EXPECT_NEAR(c.rgbRed, first_rgb[0] * 255, 12);
        EXPECT_NEAR(c.rgbGreen, first_rgb[1] * 255, 12);
        EXPECT_NEAR(c.rgbBlue, first_rgb[2] * 255, 12);
        FreeImage_Unload(jpeg);
        FreeImage_CloseMemory(mem);
    }
}
