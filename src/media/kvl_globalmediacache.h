#pragma once
// The global media cache's texture pool and fixed textures, as far as the
// drawing and read-back helpers use them. Textures are handed out by exact
// description and come back at the end of the frame or when released.
// Main thread only, with the GL context current; nothing here is locked.
//
// The cache is the installed texture pool while it lives: the foundation and
// the widget library draw with its textures through kvl_texturepool and never
// see this class. The lifetime and compression enumerations are the pool
// interface's, reached here under the cache's name.
#include <GL/glew.h>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include <wx/gdicmn.h>

#include "utils/kvl_fbo.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_pixelorder.h"
#include "utils/kvl_texturepool.h"

class kvl_globalmediacache final : public kvl_texturepool {
public:
    struct tex_proxy {
        uint32_t width = 0;
        uint32_t height = 0;
        long created = 0;
        texlifetime lifetime = texlifetime_unlock;
        compressiontype compression = compression_raw;
        uint32_t internalformat = GL_RGBA8;
        uint32_t name = 0;
    };

    // Clears the pool, makes the fixed textures (the GL context is current)
    // and installs the cache as the texture pool.
    kvl_globalmediacache()
    {
        cleartexturepool();
        const unsigned char black[3] = {0, 0, 0};
        const unsigned char transparent[4] = {0, 0, 0, 0};
        // Every cell of the chessboard is mostly transparent.
        const unsigned char chess[16] = {153, 153, 153, 46, 46,  46,  46,  46,
                                         46,  46,  46,  46, 153, 153, 153, 46};
        blacktex = fill_fixed(1, 1, GL_RGB, GL_RGB, black);
        blacktex_transparent = fill_fixed(1, 1, GL_RGBA, GL_RGBA, transparent);
        chessboard_tex = fill_fixed(2, 2, GL_RGBA, GL_RGBA, chess);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glBindTexture(GL_TEXTURE_2D, 0);
        install(this);
    }

    ~kvl_globalmediacache() override
    {
        uninstall(this);
        cleartexturepool();
        blacktex = blacktex_transparent = chessboard_tex = 0;
    }

    kvl_globalmediacache(const kvl_globalmediacache&) = delete;
    kvl_globalmediacache& operator=(const kvl_globalmediacache&) = delete;

    // The pool interface: the class-wide calls and textures below.
    GLuint hand_out(uint32_t width, uint32_t height, texlifetime lifetime, compressiontype compression,
                    uint32_t internalformat) override
    {
        return giveTexture(width, height, lifetime, compression, internalformat);
    }
    void take_back(GLuint* name) override { release_texture(name); }
    GLuint black_texture() const override { return blacktex; }
    GLuint transparent_black_texture() const override { return blacktex_transparent; }
    GLuint chessboard_texture() const override { return chessboard_tex; }

    // A free texture of exactly this description, else a new one (left bound to
    // GL_TEXTURE_2D). The content is undefined.
    static GLuint giveTexture(uint32_t width, uint32_t height, texlifetime lifetime,
                              compressiontype compression, uint32_t internalformat)
    {
        for (auto it = freetextures.begin(); it != freetextures.end(); ++it) {
            tex_proxy* p = it->second;
            if (p->width == width && p->height == height && p->compression == compression &&
                p->internalformat == internalformat) {
                p->lifetime = lifetime;
                usedtextures.emplace(it->first, p);
                freetextures.erase(it);
                return p->name;
            }
        }
        auto p = std::make_unique<tex_proxy>();
        p->width = width;
        p->height = height;
        p->lifetime = lifetime;
        p->compression = compression;
        p->internalformat = internalformat;
        p->created = long(kvl_frameclock::millis);
        p->name = makeTexture(wxSize(int(width), int(height)), compression, internalformat);
        const GLuint name = p->name;
        usedtextures.emplace(name, p.get());
        createdtextures.emplace(name, std::move(p));
        return name;
    }

    // Gives a pool texture back and sets the holder's name to 0. The black
    // texture stays in use for good; a name the pool did not make is left as is.
    static void release_texture(GLuint* name)
    {
        if (!name || *name == 0)
            return;
        if (createdtextures.find(*name) == createdtextures.end())
            return;
        if (*name != blacktex) {
            auto it = usedtextures.find(*name);
            if (it != usedtextures.end()) {
                it->second->lifetime = texlifetime_unlock;
                freetextures.emplace(it->first, it->second);
                usedtextures.erase(it);
            }
        }
        *name = 0;
    }

    // Every texture in use with this lifetime goes back to the free pool; the
    // frame-end step calls it with texlifetime_frame.
    static void releaseTex(texlifetime lifetime)
    {
        for (auto it = usedtextures.begin(); it != usedtextures.end();) {
            if (it->second->lifetime == lifetime) {
                freetextures.emplace(it->first, it->second);
                it = usedtextures.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Deletes every pool texture, in use or free.
    static void cleartexturepool()
    {
        for (auto& [name, p] : createdtextures) {
            GLuint n = name;
            glDeleteTextures(1, &n);
        }
        usedtextures.clear();
        freetextures.clear();
        createdtextures.clear();
    }

    static inline GLuint blacktex = 0;
    static inline GLuint blacktex_transparent = 0;
    static inline GLuint chessboard_tex = 0;

    static inline std::map<GLuint, std::unique_ptr<tex_proxy>> createdtextures;
    static inline std::map<GLuint, tex_proxy*> usedtextures;
    static inline std::map<GLuint, tex_proxy*> freetextures;

private:
    static GLuint makeTexture(wxSize size, compressiontype compression, uint32_t internalformat)
    {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        const int w = size.GetWidth(), h = size.GetHeight();
        switch (compression) {
        case compression_dxt1:
            glCompressedTexImage2D(
                GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, w, h, 0,
                GLsizei(mesa_compressed_texture_size(w, h, 1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT)), nullptr);
            break;
        case compression_dxt5:
            glCompressedTexImage2D(
                GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, w, h, 0,
                GLsizei(mesa_compressed_texture_size(w, h, 1, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT)), nullptr);
            break;
        case compression_raw: {
            // GL_BGRA and GL_BGR are pixel formats, never storage formats.
            const bool rgb = internalformat == GL_RGB || internalformat == GL_BGR;
            glTexImage2D(GL_TEXTURE_2D, 0, rgb ? GL_RGB : GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         nullptr);
            break;
        }
        }
        return name;
    }

    // A pool texture of lifetime 2 holding the given pixels; left bound.
    static GLuint fill_fixed(int w, int h, uint32_t internalformat, GLenum format, const unsigned char* px)
    {
        GLuint t =
            giveTexture(uint32_t(w), uint32_t(h), texlifetime_release, compression_raw, internalformat);
        glBindTexture(GL_TEXTURE_2D, t);
        GLint alignment = 4;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, GL_UNSIGNED_BYTE, px);
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        return t;
    }
};
