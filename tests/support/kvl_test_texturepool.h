#pragma once
// A texture pool for tests of code that draws with the installed pool (the
// foundation's grabber and floor, previews, the skin): plain GL textures,
// reused by exact description as the real pool does, and the three fixed
// textures with the real pool's pixels. It installs itself while it lives and
// lets a test see what it handed out. Main thread, with the test's GL context
// current from construction to destruction.
#include <GL/glew.h>

#include <cstddef>
#include <cstdint>
#include <map>

#include "utils/kvl_texturepool.h"

namespace kvl_test {

class texture_pool final : public kvl_texturepool {
public:
    struct description {
        uint32_t width = 0;
        uint32_t height = 0;
        texlifetime lifetime = texlifetime_unlock;
        compressiontype compression = compression_raw;
        uint32_t internalformat = 0;
    };

    // Makes the fixed textures and installs the pool.
    texture_pool();
    // Uninstalls the pool and deletes every texture it made.
    ~texture_pool() override;

    // Storage is always uncompressed (RGB for GL_RGB/GL_BGR requests, RGBA
    // otherwise): the code tested with this pool asks for raw textures only.
    GLuint hand_out(uint32_t width, uint32_t height, texlifetime lifetime, compressiontype compression,
                    uint32_t internalformat) override;
    // As the real pool: 0 does nothing, a name the pool did not make stays, a
    // fixed texture stays in use and only the holder's name becomes 0.
    void take_back(GLuint* name) override;
    GLuint black_texture() const override { return m_black; }
    GLuint transparent_black_texture() const override { return m_transparent; }
    GLuint chessboard_texture() const override { return m_chessboard; }

    // The frame end of the real pool: textures in use with this lifetime come back.
    void end_lifetime(texlifetime lifetime);

    // What the pool handed out (the fixed textures are not counted).
    bool in_use(GLuint name) const;
    bool is_free(GLuint name) const;
    size_t used_count() const;
    size_t free_count() const;
    size_t made_count() const { return m_textures.size(); }
    // The description of a texture the pool made; throws std::out_of_range for others.
    const description& at(GLuint name) const { return m_textures.at(name).desc; }

private:
    struct entry {
        description desc;
        bool used = true;
    };

    std::map<GLuint, entry> m_textures; // ordered: the lowest free name is reused first
    GLuint m_black = 0;
    GLuint m_transparent = 0;
    GLuint m_chessboard = 0;
};

} // namespace kvl_test
