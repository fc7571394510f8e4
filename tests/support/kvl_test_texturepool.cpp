/*
 * Keeps each texture it makes in a map from GL name to description and used flag, and recycles
 * entries instead of deleting them. hand_out() marks an entry used, take_back() and end_lifetime()
 * mark it free, and the GL objects live until the destructor. The three fixed textures stand
 * outside the map, so the counts and queries do not see them.
 */
#include "support/kvl_test_texturepool.h"

namespace kvl_test {

namespace {

// Leaves the new texture bound, which the constructor relies on to set the chessboard's
// parameters. The caller's unpack alignment is restored.
GLuint fixed_texture(int w, int h, GLenum format, const unsigned char* px)
{
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), w, h, 0, format, GL_UNSIGNED_BYTE, px);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    return t;
}

} // namespace

texture_pool::texture_pool()
{
    m_black = fixed_texture(1, 1, GL_RGB, black_pixel);
    m_transparent = fixed_texture(1, 1, GL_RGBA, transparent_pixel);
    m_chessboard = fixed_texture(2, 2, GL_RGBA, chessboard_pixels);
    // These four calls reach only the chessboard, the last texture made and still bound.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
    install(this);
}

texture_pool::~texture_pool()
{
    // Uninstalled before any deletion, so the installed pool never holds deleted names.
    uninstall(this);
    for (const auto& [name, e] : m_textures)
        glDeleteTextures(1, &name);
    const GLuint fixed[3] = {m_black, m_transparent, m_chessboard};
    glDeleteTextures(3, fixed);
}

GLuint texture_pool::hand_out(uint32_t width, uint32_t height, texlifetime lifetime,
                              compressiontype compression, uint32_t internalformat)
{
    for (auto& [name, e] : m_textures) {
        const description& d = e.desc;
        // Lifetime takes no part in the match and is overwritten on reuse. A reused texture keeps
        // the pixels and parameters its last holder left.
        if (!e.used && d.width == width && d.height == height && d.compression == compression &&
            d.internalformat == internalformat) {
            e.used = true;
            e.desc.lifetime = lifetime;
            return name;
        }
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Level 0 is the only one allocated; this limit keeps the texture complete under mipmapping
    // filters too.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const bool rgb = internalformat == GL_RGB || internalformat == GL_BGR;
    // The null pointer allocates storage with undefined contents, so the holder must draw or
    // upload before reading.
    glTexImage2D(GL_TEXTURE_2D, 0, rgb ? GL_RGB8 : GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    m_textures.emplace(name, entry{description{width, height, lifetime, compression, internalformat}, true});
    return name;
}

void texture_pool::take_back(GLuint* name)
{
    if (!name || *name == 0)
        return;
    // Fixed textures have no map entry, so they are handled before the lookup.
    if (*name == m_black || *name == m_transparent || *name == m_chessboard) {
        *name = 0;
        return;
    }
    auto it = m_textures.find(*name);
    if (it == m_textures.end())
        return;
    it->second.used = false;
    it->second.desc.lifetime = texlifetime_unlock;
    *name = 0;
}

void texture_pool::end_lifetime(texlifetime lifetime)
{
    // Only the flags change: holders' variables keep their names, and hand_out() may give the same
    // texture to someone else afterwards.
    for (auto& [name, e] : m_textures)
        if (e.used && e.desc.lifetime == lifetime)
            e.used = false;
}

bool texture_pool::in_use(GLuint name) const
{
    auto it = m_textures.find(name);
    return it != m_textures.end() && it->second.used;
}

bool texture_pool::is_free(GLuint name) const
{
    auto it = m_textures.find(name);
    return it != m_textures.end() && !it->second.used;
}

size_t texture_pool::used_count() const
{
    size_t n = 0;
    for (const auto& [name, e] : m_textures)
        n += e.used ? 1 : 0;
    return n;
}

size_t texture_pool::free_count() const
{
    // Each entry is either used or free, so the difference is the free ones.
    return m_textures.size() - used_count();
}

} // namespace kvl_test
