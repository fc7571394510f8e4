#include "media/kvl_cached_pic.h"

#include <GL/glew.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "utils/kvl_config.h"
#include "utils/kvl_texturepool.h"

// After the wx headers: it defines _WINDOWS_, which wx takes for a Windows build.
#include <FreeImage.h>

namespace {

constexpr int64_t default_max_static_texture_bytes = 67108864;
// A still picture is one frame; the duration only gives clips a length.
constexpr float still_frame_ms = 40.0f;

bool is_regular(const wxString& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(path.utf8_string()), ec);
}

} // namespace

kvl_cached_pic::~kvl_cached_pic()
{
    if (loader.valid())
        loader.wait();
    kvl_texturepool::release(&texture);
}

bool kvl_cached_pic::openVerifyInit(void* name)
{
    const wxString path = name ? *static_cast<const wxString*>(name) : wxString();
    // A pipe or device would hold the reader forever.
    if (!is_regular(path)) {
        errortext = "cannot read picture " + path;
        return false;
    }
    const std::string file = path.utf8_string();
    // The signature, not the name, decides whether the file is a picture.
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(file.c_str(), 0);
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif)) {
        errortext = "unknown picture format " + path;
        return false;
    }
    uint32_t w = 1, h = 1;
    if (FreeImage_FIFSupportsNoPixels(fif)) {
        if (FIBITMAP* head = FreeImage_Load(fif, file.c_str(), FIF_LOAD_NOPIXELS)) {
            w = std::max(1u, FreeImage_GetWidth(head));
            h = std::max(1u, FreeImage_GetHeight(head));
            FreeImage_Unload(head);
        }
    }
    setFileName(wxFileName(path));
    setDimensions(w, h, 1, still_frame_ms, 1);
    loader = std::async(std::launch::async, decode, path);
    return true;
}

kvl_cached_pic::t_decoded kvl_cached_pic::decode(wxString path)
{
    t_decoded out;
    const std::string file = path.utf8_string();
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(file.c_str(), 0);
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif))
        return out;
    FIBITMAP* bitmap = FreeImage_Load(fif, file.c_str(), 0);
    if (!bitmap)
        return out;
    FIBITMAP* b = FreeImage_ConvertTo32Bits(bitmap);
    FreeImage_Unload(bitmap);
    if (!b)
        return out;
    if (FreeImage_HasPixels(b) && FreeImage_GetWidth(b) > 0 && FreeImage_GetHeight(b) > 0) {
        out.w = FreeImage_GetWidth(b);
        out.h = FreeImage_GetHeight(b);
        out.bgra.resize(size_t(out.w) * out.h * 4);
        for (unsigned y = 0; y < out.h; ++y) {
            const BYTE* row = FreeImage_GetScanLine(b, int(y));
            std::copy(row, row + size_t(out.w) * 4, out.bgra.begin() + std::ptrdiff_t(size_t(y) * out.w * 4));
        }
        out.ok = true;
    }
    FreeImage_Unload(b);
    return out;
}

kvl_cached_pic::t_loadstate kvl_cached_pic::poll()
{
    if (state == loading && loader.valid() &&
        loader.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        picture = loader.get();
        state = picture.ok ? ready : failed;
        if (picture.ok) {
            std::lock_guard<std::recursive_mutex> lock(mediamutex);
            setDimensions(picture.w, picture.h, 1, still_frame_ms, 1);
        }
    }
    return state;
}

kvl_cached_pic::t_loadstate kvl_cached_pic::wait()
{
    if (state == loading && loader.valid())
        loader.wait();
    return poll();
}

void kvl_cached_pic::loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget>, long)
{
    poll();
    if (state == ready && texture == 0 && !picture.bgra.empty())
        texture = kvl_texturepool::give(picture.w, picture.h, kvl_texturepool::texlifetime_release,
                                        kvl_texturepool::compression_raw, GL_RGBA8);
    // Without a pool there is no texture to fill; the pixels wait for one.
    if (state == ready && texture != 0 && !picture.bgra.empty()) {
        glBindTexture(GL_TEXTURE_2D, texture);
        GLint alignment = 4;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(picture.w), GLsizei(picture.h), GL_BGRA,
                        GL_UNSIGNED_BYTE, picture.bgra.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        glBindTexture(GL_TEXTURE_2D, 0);
        picture.bgra = std::vector<uint8_t>();
    }
    if (io)
        *io = int(texture != 0 ? texture : kvl_texturepool::black());
}

bool kvl_cached_pic::should_compress()
{
    if (internal)
        return false;
    kvl_singleton_ref<kvl_config> conf;
    const int64_t limit = conf->getLong("/media/images/", "image_maxbytes_for_static_texture",
                                        default_max_static_texture_bytes);
    return int64_t(uint64_t(width) * height * 4) > limit;
}
