#include "media/kvl_cached_pic.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "media/kvl_mtcompress.h"
#include "media/kvl_picturefile.h"
#include "utils/kvl_config.h"
#include "utils/kvl_crashhandler.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_log.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_texturepool.h"
#include "utils/kvl_paths.h"

// After the wx headers: it defines _WINDOWS_, which wx takes for a Windows build.
#include <FreeImage.h>

namespace {

const wxString text_prefs_off = "do not open pics by prefs";
const wxString text_missing = "ME009: File does not exist";
const wxString text_unknown_format = "unknown image format ";
const wxString text_cannot_decode = "cannot open image format ";
const wxString text_no_loader = "ME033: cannot start the picture loader";

// A FreeImage bitmap, unloaded with the scope.
class bitmap_scope {
public:
    explicit bitmap_scope(FIBITMAP* b) : bitmap(b) {}
    ~bitmap_scope()
    {
        if (bitmap)
            FreeImage_Unload(bitmap);
    }
    bitmap_scope(const bitmap_scope&) = delete;
    bitmap_scope& operator=(const bitmap_scope&) = delete;
    FIBITMAP* bitmap;
};

// The format of the file and, where its kind can read a header alone, the
// check of that header: empty when the decode may be tried, else the text. A
// file with a picture's signature whose header does not load is left to the
// decode; one without a signature whose header does not load is no picture.
wxString check_header(const std::string& file, int& format)
{
    const int by_content = FreeImage_GetFileType(file.c_str(), 0);
    format = by_content != FIF_UNKNOWN ? by_content : kvl_picturefile::format_by_name(file);
    if (format == FIF_UNKNOWN)
        return text_unknown_format;
    if (!FreeImage_FIFSupportsReading(FREE_IMAGE_FORMAT(format)))
        return text_cannot_decode;
    if (!FreeImage_FIFSupportsNoPixels(FREE_IMAGE_FORMAT(format)))
        return wxString(); // only the decode can tell
    uint32_t w = 0, h = 0;
    if (!kvl_picturefile::declared_size(file, format, w, h))
        return by_content != FIF_UNKNOWN ? wxString() : text_cannot_decode;
    // A small file may claim a picture no texture can hold.
    if (w == 0 || h == 0 || !kvl_picturefile::pixels_fit(w, h, kvl_picturefile::max_texture_side()))
        return text_cannot_decode;
    return wxString();
}

uint32_t round_down_to_4(uint32_t side)
{
    return std::max<uint32_t>(4, side & ~3u);
}

} // namespace

void kvl_cached_pic::on_first_instance()
{
    const int cpus = wxThread::GetCPUCount();
    const int slots = std::max(1, cpus);
    max_image_compressing_thread_count_sema = new wxSemaphore(slots, slots);
}

void kvl_cached_pic::on_last_instance()
{
    delete max_image_compressing_thread_count_sema;
    max_image_compressing_thread_count_sema = nullptr;
}

kvl_cached_pic::kvl_cached_pic() : wxThread(wxTHREAD_JOINABLE) {}

kvl_cached_pic::~kvl_cached_pic()
{
    if (loader_running)
        Wait();
    else if (loader_created)
        Delete(); // created but never run: ends it without a decode
    delete[] pixels.exchange(nullptr);
    if (texture_kept)
        kvl_texturepool::release(&texture);
}

bool kvl_cached_pic::openVerifyInit(void* name)
{
    path = name ? *static_cast<const wxString*>(name) : wxString();
    setFileName(wxFileName(path));
    kvl_singleton_ref<kvl_config> conf;
    if (!conf->getBool("/media/images/", "open", true)) {
        errortext = text_prefs_off;
        return false;
    }
    if (!wxFileName::FileExists(path)) {
        errortext = text_missing;
        return false;
    }
    // The header is read here, before any pixel memory: a file that is no
    // picture (any more) fails the opening, so a reload keeps the old object.
    int format = FIF_UNKNOWN;
    const wxString header = check_header(kvl_path_bytes(path), format);
    if (!header.empty()) {
        errortext = header;
        return false;
    }
    setDimensions(1, 1, 1, still_frame_ms, 0);
    const wxSize out = kvl_render_size();
    output_side = std::max({uint32_t(std::max(out.GetWidth(), out.GetHeight())), min_output_side});
    if (start_loader() != wxTHREAD_NO_ERROR) {
        errortext = text_no_loader;
        return false;
    }
    return true;
}

wxThreadError kvl_cached_pic::start_loader()
{
    const wxThreadError created = Create();
    if (created != wxTHREAD_NO_ERROR)
        return created;
    loader_created = true;
    SetPriority(loader_priority);
    const wxThreadError run = Run();
    loader_running = run == wxTHREAD_NO_ERROR;
    return run;
}

wxThread::ExitCode kvl_cached_pic::Entry()
{
    set_exception_handlers();
    set_thread_name("kvl_cached_pic::Entry");
    max_image_compressing_thread_count_sema->Wait();
    uint8_t* result = nullptr;
    try {
        result = read_image();
    } catch (...) {
        result = nullptr;
    }
    max_image_compressing_thread_count_sema->Post();
    finish(result);
    return ExitCode(0);
}

void kvl_cached_pic::finish(uint8_t* result)
{
    if (!result)
        KVL_INFO("ME034: picture not decoded: %s (%s)", path.utf8_string().c_str(),
                 errortext.utf8_string().c_str());
    pixels.store(result, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(done_mutex);
        done = true;
    }
    done_signal.notify_all();
}

bool kvl_cached_pic::should_compress()
{
    uint64_t limit = maxbytes_for_static_texture.load();
    if (limit == 0) {
        kvl_singleton_ref<kvl_config> conf;
        // Unsigned: -1 stands for no limit.
        limit = uint64_t(conf->getLong("/media/images/", "image_maxbytes_for_static_texture",
                                       int64_t(default_max_static_texture_bytes)));
        maxbytes_for_static_texture = limit;
    }
    if (internal)
        return false;
    // What is held counts: a picture scaled to the output takes that much.
    const uint64_t hw = held_w, hh = held_h;
    uint64_t bytes = hw * hh * 4;
    if (hw == 0) {
        std::lock_guard<std::recursive_mutex> lock(mediamutex);
        bytes = uint64_t(width) * height * 4;
    }
    return bytes > limit;
}

uint8_t* kvl_cached_pic::read_image()
{
    const kvl_dbglog_this_scope_in_millis whole(path);
    const std::string file = kvl_path_bytes(path);
    // Again: the file may have changed since the opening.
    int format = FIF_UNKNOWN;
    const wxString header = check_header(file, format);
    if (!header.empty()) {
        errortext = header;
        return nullptr;
    }
    const uint32_t side = kvl_picturefile::max_texture_side();
    uint32_t w = 0, h = 0;
    FIBITMAP* loaded = nullptr;
    {
        const kvl_dbglog_this_scope_in_millis step(" load img ");
        loaded = kvl_picturefile::load_32bit(file, format);
    }
    bitmap_scope b(loaded);
    if (!b.bitmap ||
        !kvl_picturefile::pixels_fit(FreeImage_GetWidth(b.bitmap), FreeImage_GetHeight(b.bitmap), side)) {
        errortext = text_cannot_decode;
        return nullptr;
    }
    w = FreeImage_GetWidth(b.bitmap);
    h = FreeImage_GetHeight(b.bitmap);
    // The picture becomes a copy scaled to nw x nh; false when none is made.
    const auto scale_to = [&](uint32_t nw, uint32_t nh, const char* step_name) {
        const kvl_dbglog_this_scope_in_millis step(step_name);
        FIBITMAP* scaled = kvl_picturefile::rescale(b.bitmap, nw, nh);
        if (!scaled) {
            errortext = text_cannot_decode;
            return false;
        }
        b.bitmap = scaled;
        return true;
    };
    // Sides beyond the largest texture are scaled down to fit.
    uint32_t fw = w, fh = h;
    kvl_picturefile::fit_within(fw, fh, side);
    if (fw != w || fh != h) {
        if (!scale_to(fw, fh, " scale for gl "))
            return nullptr;
        w = fw;
        h = fh;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(mediamutex);
        setDimensions(w, h, 1, still_frame_ms, 0);
    }
    // More pixels than the output shows would be minified every frame it is
    // drawn: the texture holds what the output can show, the media its size.
    uint32_t hw = w, hh = h;
    if (!internal)
        kvl_picturefile::cover_at_most(hw, hh, output_side);
    if (hw != w || hh != h) {
        if (!scale_to(hw, hh, " scale for output "))
            return nullptr;
        KVL_INFO("ME038: Picture scaled from %ux%u to %ux%u, what the output shows: %s", unsigned(w),
                 unsigned(h), unsigned(hw), unsigned(hh), file.c_str());
    }
    held_w = hw;
    held_h = hh;

    if (should_compress()) {
        // The compressed texture is exactly the DXT5 image, so no texel of it
        // is left unwritten.
        const uint32_t w4 = round_down_to_4(hw), h4 = round_down_to_4(hh);
        if (w4 != hw || h4 != hh) {
            const kvl_dbglog_this_scope_in_millis step(" scale for gl comp ");
            FIBITMAP* scaled = kvl_picturefile::rescale(b.bitmap, w4, h4);
            if (!scaled) {
                errortext = text_cannot_decode;
                return nullptr;
            }
            b.bitmap = scaled;
        }
        unsigned char* rgba = FreeImage_GetBits(b.bitmap);
        const size_t bytes = size_t(w4) * h4 * 4;
        {
            const kvl_dbglog_this_scope_in_millis step(" flip rgba ");
            mt_flip_it_bgra(rgba, bytes);
        }
        auto* out = new (std::nothrow) uint8_t[mt_dxt5_size(int(w4), int(h4))];
        if (!out) {
            errortext = text_cannot_decode;
            return nullptr;
        }
        {
            const kvl_dbglog_this_scope_in_millis step(" compress dxtn ");
            mt_compress_dxt5_stb(rgba, out, int(w4), int(h4));
        }
        comp_w = w4;
        comp_h = h4;
        return out;
    }
    const size_t bytes = size_t(hw) * hh * 4;
    auto* out = new (std::nothrow) uint8_t[bytes];
    if (!out) {
        errortext = text_cannot_decode;
        return nullptr;
    }
    // 32-bit rows are packed: the bitmap is one block, bottom row first.
    std::memcpy(out, FreeImage_GetBits(b.bitmap), bytes);
    return out;
}

wxSize kvl_cached_pic::held_size()
{
    const uint32_t w = held_w, h = held_h;
    return w && h ? wxSize(int(w), int(h)) : kvl_cached_media::held_size();
}

kvl_cached_pic::t_loadstate kvl_cached_pic::poll()
{
    {
        std::lock_guard<std::mutex> lock(done_mutex);
        if (!done)
            return loading;
    }
    return pixels.load(std::memory_order_acquire) || texture ? ready : failed;
}

kvl_cached_pic::t_loadstate kvl_cached_pic::wait()
{
    if (loader_running) {
        std::unique_lock<std::mutex> lock(done_mutex);
        done_signal.wait(lock, [this] { return done; });
    }
    return poll();
}

void kvl_cached_pic::loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget>, long)
{
    uint8_t* px = pixels.load(std::memory_order_acquire);
    if (px && texture == 0) {
        if (comp_w != 0) {
            // Uploaded once, as the uncompressed picture is: a still sent
            // again every frame would hold the output to the bus's pace.
            const uint32_t w4 = comp_w, h4 = comp_h;
            texture = kvl_texturepool::give(w4, h4, kvl_texturepool::texlifetime_release,
                                            kvl_texturepool::compression_dxt5, GL_RGBA8);
            if (texture != 0) {
                texture_kept = true;
                glBindTexture(GL_TEXTURE_2D, texture);
                glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(w4), GLsizei(h4),
                                          GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
                                          GLsizei(mesa_compressed_texture_size(
                                              int(w4), int(h4), 1, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT)),
                                          px);
                glBindTexture(GL_TEXTURE_2D, 0);
                delete[] pixels.exchange(nullptr);
            }
        } else {
            // Without a pool there is no texture to fill; the pixels wait for one.
            const uint32_t hw = held_w, hh = held_h;
            texture = kvl_texturepool::give(hw, hh, kvl_texturepool::texlifetime_release,
                                            kvl_texturepool::compression_raw, GL_RGBA8);
            if (texture != 0) {
                texture_kept = true;
                glBindTexture(GL_TEXTURE_2D, texture);
                GLint alignment = 4;
                glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
                glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(hw), GLsizei(hh), GL_BGRA,
                                GL_UNSIGNED_BYTE, px);
                glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
                glBindTexture(GL_TEXTURE_2D, 0);
                delete[] pixels.exchange(nullptr);
            }
        }
    }
    if (!io)
        return;
    // A picture that will never come shows the chessboard, as media that
    // cannot be opened do; black only while the decode may still bring it.
    if (texture != 0)
        *io = int(texture);
    else
        *io = int(poll() == failed ? kvl_texturepool::chessboard() : kvl_texturepool::black());
}
