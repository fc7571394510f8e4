#include "bench_gl_pool.h"

#include <GL/glew.h>

#include <map>
#include <memory>
#include <utility>

#include "media/kvl_globalmediacache.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_texturepool.h"

namespace kvl_bench {

namespace {

class gl_pool {
public:
    static gl_pool& get()
    {
        static gl_pool p;
        return p;
    }
    gl_pool(const gl_pool&) = delete;
    gl_pool& operator=(const gl_pool&) = delete;
    bool ok() const { return m_ok; }
    void make_current()
    {
        if (m_gl && m_gl->ok())
            m_gl->make_current();
    }

private:
    gl_pool()
    {
        if (!kvl_test::start_gui_toolkit())
            return;
        m_gl = std::make_unique<kvl_test::gl_context>(64, 64);
        if (!m_gl->ok())
            return;
        m_cache = std::make_unique<kvl_globalmediacache>();
        m_ok = kvl_texturepool::installed() && glGetError() == GL_NO_ERROR;
    }
    bool m_ok = false;
    std::unique_ptr<kvl_test::gl_context> m_gl;
    std::unique_ptr<kvl_globalmediacache> m_cache;
};

} // namespace

namespace {
// An error an earlier benchmark left in GL's flag would fail the next one's
// set-up check: each benchmark starts with the flag clear.
void clear_gl_errors()
{
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}
} // namespace

bool gl_with_pool()
{
    gl_pool& pool = gl_pool::get();
    if (!pool.ok())
        return false;
    // An earlier benchmark may have left a context of its own current.
    pool.make_current();
    // The engine's state, as the program's frames run in it: without client
    // vertex arrays on, the engine's quads draw nothing at all.
    set_engine_gl_defaults();
    clear_gl_errors();
    return true;
}

void make_pool_context_current()
{
    gl_pool::get().make_current();
}

bool plain_gl_context(int w, int h)
{
    static std::map<std::pair<int, int>, std::unique_ptr<kvl_test::gl_context>> made;
    auto [it, fresh] = made.try_emplace({w, h});
    if (fresh && kvl_test::start_gui_toolkit()) {
        it->second = std::make_unique<kvl_test::gl_context>(w, h);
        if (!it->second->ok())
            it->second.reset();
    }
    if (it->second) {
        it->second->make_current();
        clear_gl_errors();
    }
    return it->second != nullptr;
}

} // namespace kvl_bench
