/*
 * Forwards the static texture calls to the installed pool and falls back to 0 when there is none.
 * The calls share one slot, s_installed, which they read through pool_or_note. The slot does not
 * own the pool, so a pool must be uninstalled before it is destroyed.
 */
#include "utils/kvl_texturepool.h"

#include "utils/kvl_log.h"

namespace {

// Null when there is no pool; says so once per run, at debug level: during
// start-up and shut-down drawing code may run before or after the pool.
kvl_texturepool* pool_or_note(const char* call)
{
    kvl_texturepool* p = kvl_texturepool::installed();
    if (!p) {
        static bool told = false;
        // The level is checked before told is set, so the one message is still available if debug
        // output is switched on later.
        if (!told && wxLog::IsLevelEnabled(wxLOG_Debug, "kvl_texturepool")) {
            told = true;
            KVL_DEBUG("kvl_texturepool", "kvl_texturepool::%s without an installed pool", call);
        }
    }
    return p;
}

} // namespace

void kvl_texturepool::install(kvl_texturepool* pool)
{
    s_installed = pool;
}

void kvl_texturepool::uninstall(kvl_texturepool* pool)
{
    if (s_installed == pool)
        s_installed = nullptr;
}

GLuint kvl_texturepool::give(uint32_t width, uint32_t height, texlifetime lifetime,
                             compressiontype compression, uint32_t internalformat)
{
    kvl_texturepool* p = pool_or_note("give");
    return p ? p->hand_out(width, height, lifetime, compression, internalformat) : 0;
}

void kvl_texturepool::release(GLuint* name)
{
    // Releasing nothing ends here, so it neither reaches the pool nor uses up the one debug
    // message.
    if (!name || *name == 0)
        return;
    if (kvl_texturepool* p = pool_or_note("release"))
        p->take_back(name);
    else
        *name = 0;
}

GLuint kvl_texturepool::black()
{
    kvl_texturepool* p = pool_or_note("black");
    return p ? p->black_texture() : 0;
}

GLuint kvl_texturepool::black_transparent()
{
    kvl_texturepool* p = pool_or_note("black_transparent");
    return p ? p->transparent_black_texture() : 0;
}

GLuint kvl_texturepool::chessboard()
{
    kvl_texturepool* p = pool_or_note("chessboard");
    return p ? p->chessboard_texture() : 0;
}
