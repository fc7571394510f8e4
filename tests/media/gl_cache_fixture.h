#pragma once
// A test fixture with a GL context of 32 x 32, a media cache on it and a
// private home folder; GL errors a test left are cleared at its end. Main
// thread only.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "media/kvl_globalmediacache.h"
#include "support/kvl_test_support.h"

namespace kvl_test {

class gl_cache_fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_gl.ok())
            KVL_SKIP_OR_FAIL("no GL context on this display");
        m_cache = std::make_unique<kvl_globalmediacache>();
    }

    void TearDown() override
    {
        if (!m_gl.ok())
            return;
        m_cache.reset();
        while (glGetError() != GL_NO_ERROR) {
        }
    }

    // Enters (or, with no media, removes) a name in the cache's registry
    // under its two locks, in their order, as the cache itself does: its
    // loader thread walks the registry, and no pass may hold a media that went.
    static void set_registry_entry(const wxString& name, kvl_cached_media* media)
    {
        std::lock_guard<std::recursive_mutex> registry(kvl_globalmediacache::smartmedia_critsect);
        std::lock_guard<std::recursive_mutex> erase(kvl_globalmediacache::smartmedia_erase_critsect);
        if (media)
            kvl_globalmediacache::p_smartmedia[name] = media;
        else
            kvl_globalmediacache::p_smartmedia.erase(name);
    }

    kvl_test::temp_home m_home;
    kvl_test::gl_context m_gl{32, 32};
    std::unique_ptr<kvl_globalmediacache> m_cache;
};

} // namespace kvl_test
