#pragma once
// A picture opener for the widget tests, in the place of the media cache that
// opens the skin's pictures in the program: it decodes a file at once with
// FreeImage and uploads it into a texture of the installed pool at the first
// request. Installs itself while it lives; its pictures are opaque handles to
// the skin, as the media cache's are. Main thread, with the GL context current.
#include <GL/glew.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "utils/kvl_texturepool.h"
#include "widgets/kvl_pictureopener.h"

// Include this after every wx header: FreeImage defines _WINDOWS_, which wx
// takes for a Windows build.
#include <FreeImage.h>

namespace kvl_test {

class test_picture_opener final : public kvl_pictureopener {
public:
    test_picture_opener() { install(this); }
    ~test_picture_opener() override
    {
        uninstall(this);
        for (auto& [handle, p] : pictures)
            kvl_texturepool::release(&p->texture);
    }

    kvl_cached_media* open_picture(const wxString& path) override
    {
        const std::string file = path.utf8_string();
        FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(file.c_str(), 0);
        if (fif == FIF_UNKNOWN)
            return nullptr;
        FIBITMAP* loaded = FreeImage_Load(fif, file.c_str(), 0);
        FIBITMAP* b = loaded ? FreeImage_ConvertTo32Bits(loaded) : nullptr;
        if (loaded)
            FreeImage_Unload(loaded);
        if (!b)
            return nullptr;
        auto p = std::make_unique<picture>();
        p->width = FreeImage_GetWidth(b);
        p->height = FreeImage_GetHeight(b);
        const uint8_t* bits = FreeImage_GetBits(b);
        p->bgra.assign(bits, bits + size_t(p->width) * p->height * 4);
        FreeImage_Unload(b);
        auto* handle = reinterpret_cast<kvl_cached_media*>(p.get());
        pictures[handle] = std::move(p);
        ++opened;
        return handle;
    }
    t_picturestate picture_state(kvl_cached_media* handle) override
    {
        return pictures.count(handle) ? picture_ready : picture_failed;
    }
    t_picturestate wait_for_picture(kvl_cached_media* handle) override { return picture_state(handle); }
    uint32_t picture_width(kvl_cached_media* handle) override
    {
        return find(handle) ? find(handle)->width : 0;
    }
    uint32_t picture_height(kvl_cached_media* handle) override
    {
        return find(handle) ? find(handle)->height : 0;
    }
    uint32_t picture_texture(kvl_cached_media* handle) override
    {
        picture* p = find(handle);
        if (!p)
            return kvl_texturepool::black();
        if (p->texture == 0) {
            p->texture = kvl_texturepool::give(p->width, p->height, kvl_texturepool::texlifetime_release,
                                               kvl_texturepool::compression_raw, GL_RGBA8);
            if (p->texture == 0)
                return 0;
            glBindTexture(GL_TEXTURE_2D, p->texture);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(p->width), GLsizei(p->height), GL_BGRA,
                            GL_UNSIGNED_BYTE, p->bgra.data());
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        return p->texture;
    }
    void close_picture(kvl_cached_media* handle) override
    {
        if (picture* p = find(handle))
            kvl_texturepool::release(&p->texture);
        pictures.erase(handle);
    }

    int opened = 0;

private:
    struct picture {
        uint32_t width = 0, height = 0;
        std::vector<uint8_t> bgra; // bottom row first
        GLuint texture = 0;
    };
    picture* find(kvl_cached_media* handle)
    {
        const auto it = pictures.find(handle);
        return it == pictures.end() ? nullptr : it->second.get();
    }
    std::map<kvl_cached_media*, std::unique_ptr<picture>> pictures;
};

} // namespace kvl_test
