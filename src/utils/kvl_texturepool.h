#pragma once
// What the foundation and the widget library draw with from the texture pool:
// pool textures by exact description, their return, and the fixed black,
// transparent black and chessboard textures. The pool itself belongs to a
// higher layer (the media cache), which installs itself here while it lives;
// the callers below reach it only through the static calls of this class.
// Main thread only, with the GL context current; nothing here is locked.
#include <GL/glew.h>

#include <cstdint>

class kvl_texturepool {
public:
    // How long a holder keeps a texture it was given.
    enum texlifetime {
        texlifetime_unlock = 0,  // until the end of the current effect pass
        texlifetime_frame = 1,   // until the end of the frame
        texlifetime_release = 2, // until it is given back
    };
    enum compressiontype {
        compression_dxt1 = 0,
        compression_dxt5 = 1,
        compression_raw = 2,
    };

    // The pixels of the fixed textures, the same in every pool: black (RGB),
    // transparent black (RGBA) and the 2x2 chessboard (RGBA), every cell of
    // which is mostly transparent.
    static constexpr unsigned char black_pixel[3] = {0, 0, 0};
    static constexpr unsigned char transparent_pixel[4] = {0, 0, 0, 0};
    static constexpr unsigned char chessboard_pixels[16] = {153, 153, 153, 46, 46,  46,  46,  46,
                                                            46,  46,  46,  46, 153, 153, 153, 46};

    kvl_texturepool() = default;
    virtual ~kvl_texturepool() = default;
    kvl_texturepool(const kvl_texturepool&) = delete;
    kvl_texturepool& operator=(const kvl_texturepool&) = delete;

    // ---- what a pool implements
    // A texture of exactly this description, left bound to GL_TEXTURE_2D when
    // it had to be made; its content is undefined.
    virtual GLuint hand_out(uint32_t width, uint32_t height, texlifetime lifetime,
                            compressiontype compression, uint32_t internalformat) = 0;
    // Takes a texture back and sets the holder's name to 0; a name the pool did
    // not make stays as it is.
    virtual void take_back(GLuint* name) = 0;
    virtual GLuint black_texture() const = 0;
    virtual GLuint transparent_black_texture() const = 0;
    virtual GLuint chessboard_texture() const = 0;

    // ---- the installed pool
    // One pool at a time: installing another replaces it. Uninstalling clears
    // the slot only while that pool is the installed one, so a pool that goes
    // never leaves a dangling entry behind.
    static void install(kvl_texturepool* pool);
    static void uninstall(kvl_texturepool* pool);
    static kvl_texturepool* installed() { return s_installed; }

    // The installed pool's calls. Without a pool there are no textures: the
    // getters give 0 (which callers take as nothing to draw), release sets the
    // holder's name to 0 (every pool texture went with its pool), and the first
    // such call of a run writes one debug line.
    static GLuint give(uint32_t width, uint32_t height, texlifetime lifetime, compressiontype compression,
                       uint32_t internalformat);
    static void release(GLuint* name);
    static GLuint black();
    static GLuint black_transparent();
    static GLuint chessboard();

private:
    static inline kvl_texturepool* s_installed = nullptr;
};
