#pragma once
// A fixture for tests that play clips through the effect passes: a GL context,
// a widget registry as the service, a media cache and the effect manager, and
// the frame clock at 1 s. Tests of one program; main thread.
#include <gtest/gtest.h>

#include <memory>

#include "media/kvl_globalmediacache.h"
#include "render/kvl_effectmanager.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace kvl_test {

class clip_gl_fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVL_GL_CONTEXT_OR_SKIP(gl, 32, 32);
        // The passes run programs: none of an earlier test's context may be reused.
        reset_gl_state_for_passes();
        registry = std::make_unique<kvl_widgetregistry>();
        service_pointers.set(kvl_widget::mr, registry.get());
        cache = std::make_unique<kvl_globalmediacache>();
        effects = std::make_unique<kvl_effectmanager>();
        set_frame_clock(1000);
    }
    void TearDown() override
    {
        if (!gl)
            return;
        effects.reset();
        cache.reset();
        registry.reset();
        service_pointers.restore();
        // The programs and GL state shadows go with this context.
        kvl_glslproxy::shadercache.clear();
        kvl_glstate_forget_all();
        gl.reset();
    }

    std::unique_ptr<gl_context> gl;
    std::unique_ptr<kvl_widgetregistry> registry;
    services service_pointers;
    std::unique_ptr<kvl_globalmediacache> cache;
    std::unique_ptr<kvl_effectmanager> effects;
};

} // namespace kvl_test
