#include "media/kvl_pooledmedia.h"
#include "utils/kvl_glstate.h"

#include <algorithm>

#include "media/kvl_cachedmediaframe.h"
#include "media/kvl_globalmediacache.h"

namespace {

using pool = kvl_texturepool;

struct t_texdesc {
    pool::compressiontype compression;
    uint32_t internalformat;
};

// The pool texture each frame format is uploaded into; false for formats
// without one (0: not loaded yet).
bool texdesc_for(int32_t format, t_texdesc& out)
{
    switch (format) {
    case frameformat_dxt1:
        out = {pool::compression_dxt1, frameformat_dxt1};
        return true;
    case frameformat_dxt5:
    case frameformat_dxt5_sliced:
        out = {pool::compression_dxt5, frameformat_dxt5};
        return true;
    case frameformat_rgb:
    case frameformat_bgr:
        out = {pool::compression_raw, frameformat_rgb};
        return true;
    case frameformat_rgba:
        out = {pool::compression_raw, frameformat_rgba};
        return true;
    case frameformat_bgra:
    case frameformat_lossless_lzf:
    case frameformat_lossless_sliced:
        out = {pool::compression_raw, frameformat_bgra};
        return true;
    default:
        return false;
    }
}

bool is_dxt(int32_t format)
{
    return format == frameformat_dxt1 || format == frameformat_dxt5 || format == frameformat_dxt5_sliced;
}

} // namespace

// ---- kvl_pbo_memorypool

void kvl_pbo_memorypool::reserve(uint64_t n)
{
    if (pbo && pbo_memory_size >= n)
        return;
    if (pbo)
        glDeleteBuffers(1, &pbo);
    glGenBuffers(1, &pbo);
    pbo_memory_size = n;
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pbo);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(n), nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    delete_all_fences();
}

void kvl_pbo_memorypool::add_fence(uint64_t len)
{
    drop_signalled_fences();
    auto* sync = new t_kvl_range_sync;
    sync->fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The upload ranges start at current_offset, which stays 0; the record
    // keeps the range the way it is described, wrapping as unsigned.
    sync->first = current_offset - len;
    sync->last = current_offset - 1;
    sync_set.insert(sync);
}

void kvl_pbo_memorypool::drop_signalled_fences()
{
    for (auto it = sync_set.begin(); it != sync_set.end();) {
        t_kvl_range_sync* sync = *it;
        GLint status = GL_UNSIGNALED;
        if (sync->fence)
            glGetSynciv(sync->fence, GL_SYNC_STATUS, 1, nullptr, &status);
        if (!sync->fence || status == GL_SIGNALED) {
            if (sync->fence)
                glDeleteSync(sync->fence);
            delete sync;
            it = sync_set.erase(it);
        } else {
            ++it;
        }
    }
}

void kvl_pbo_memorypool::delete_all_fences()
{
    for (t_kvl_range_sync* sync : sync_set) {
        if (sync->fence)
            glDeleteSync(sync->fence);
        delete sync;
    }
    sync_set.clear();
}

void kvl_pbo_memorypool::release_all()
{
    // The context can go before the last media (a window closed first at
    // shut-down); its buffer and fences went with it, only the records stay.
    const bool current = kvl_gl_context_current();
    for (t_kvl_range_sync* sync : sync_set) {
        if (current && sync->fence)
            glDeleteSync(sync->fence);
        delete sync;
    }
    sync_set.clear();
    if (pbo && current)
        glDeleteBuffers(1, &pbo);
    pbo = 0;
    pbo_memory_size = 0;
}

// ---- kvl_pooledmedia

kvl_pooledmedia::kvl_pooledmedia()
{
    ++kvl_pbo_memorypool::refcount;
}

kvl_pooledmedia::~kvl_pooledmedia()
{
    if (--kvl_pbo_memorypool::refcount == 0)
        kvl_pbo_memorypool::release_all();
    for (auto& [widget, record] : accesspatterns)
        kvl_globalmediacache::release_texture(&record.owncopy);
}

GLuint kvl_pooledmedia::getTexture(kvl_cachedmediaframe* frame, kvl_wptr<kvl_widget>)
{
    t_texdesc desc{};
    if (!frame || !texdesc_for(frame->getFormat(), desc))
        return 0;
    return kvl_globalmediacache::giveTexture(width, height, kvl_texturepool::texlifetime_frame,
                                             desc.compression, desc.internalformat);
}

kvl_cachedmediaframe* kvl_pooledmedia::getFrame(unsigned frame)
{
    std::lock_guard<std::recursive_mutex> lock(mediamutex);
    return kvl_cached_media::getFrame(frame);
}

bool kvl_pooledmedia::setDimensions(unsigned w, unsigned h, unsigned frames, float frame_ms, uint8_t alpha_on)
{
    // 64-bit: a width x height x 4 beyond 32 bits must not wrap into a small
    // buffer. A picture a few pixels high has more DXT5 bytes (its blocks are
    // 4 rows high) than that.
    kvl_pbo_memorypool::reserve(std::max<uint64_t>(uint64_t(w) * h * 4, dxt_size(w, h, true)));
    return kvl_cached_media::setDimensions(w, h, frames, frame_ms, alpha_on);
}

uint32_t kvl_pooledmedia::upload_length(int32_t format)
{
    switch (format) {
    case frameformat_rgb:
    case frameformat_bgr:
        return getRGBSize();
    case frameformat_rgba:
    case frameformat_bgra:
    case frameformat_lossless_lzf:
    case frameformat_lossless_sliced:
        return getRGBASize();
    case frameformat_dxt1:
    case frameformat_dxt5:
    case frameformat_dxt5_sliced:
        return compsize;
    default:
        return 0;
    }
}

bool kvl_pooledmedia::upload(kvl_cachedmediaframe* frame, GLuint tex, bool* bytes_failed)
{
    const int32_t format = frame->getFormat();
    const uint32_t n = upload_length(format);
    glBindTexture(GL_TEXTURE_2D, tex);
    // A frame longer than the shared buffer (a media that never sized it) is
    // not written into it.
    if (n == 0 || n > kvl_pbo_memorypool::pbo_memory_size || !kvl_pbo_memorypool::pbo)
        return false;
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, kvl_pbo_memorypool::pbo);
    void* mapped = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
    bool filled = false;
    if (mapped) {
        filled = frame->copyTo(mapped, n);
        glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
        if (!filled && bytes_failed)
            *bytes_failed = true;
    }
    if (filled) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (is_dxt(format)) {
            const GLenum glformat =
                format == frameformat_dxt1 ? GLenum(frameformat_dxt1) : GLenum(frameformat_dxt5);
            // The stored blocks cover the size rounded up to 4, row for row; the
            // region reaches the texture's edge, so GL takes partial edge
            // blocks and the rows stay in line. Sized by the block format
            // actually uploaded, so size and format agree.
            const uint32_t size = dxt_size(width, height, format != frameformat_dxt1);
            glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), glformat,
                                      GLsizei(size), nullptr);
        } else {
            const bool three = format == frameformat_rgb || format == frameformat_bgr;
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), three ? GL_BGR : GL_BGRA,
                            GL_UNSIGNED_BYTE, nullptr);
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    kvl_pbo_memorypool::add_fence(n);
    glFlush();
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    return filled;
}

void kvl_pooledmedia::keep_picture(w_accesspattern& record, GLuint tex)
{
    // The widget keeps the texture just filled instead of a copy of it: no
    // second picture is written per upload. The one it kept before goes back
    // at this frame's end, so a name handed out this frame stays valid until
    // then.
    if (!kvl_globalmediacache::set_texture_lifetime(tex, kvl_texturepool::texlifetime_release))
        return;
    if (record.owncopy && record.owncopy != tex)
        kvl_globalmediacache::set_texture_lifetime(record.owncopy, kvl_texturepool::texlifetime_frame);
    record.owncopy = tex;
}

void kvl_pooledmedia::loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget> widget, long)
{
    if (!io)
        return;
    w_accesspattern& record = accesspatterns[widget.get()];
    const unsigned index = unsigned(*io < 0 ? 0 : *io);
    kvl_cachedmediaframe* frame = getFrame(index);
    GLuint tex = getTexture(frame, widget);
    bool bytes_failed = false;
    bool uploaded = tex && upload(frame, tex, &bytes_failed);
    // Cached bytes that fail in use are a damaged block, never a reason to
    // show another frame: the kind makes the frame another way, else black.
    if (!uploaded && bytes_failed && frame->holds_cached_data()) {
        frame = remake_damaged_frame(index) ? getFrame(index) : nullptr;
        tex = getTexture(frame, widget);
        if (!tex || !upload(frame, tex)) {
            *io = int(kvl_globalmediacache::blacktex);
            return;
        }
        uploaded = true;
    }
    // A failure shows the picture the widget kept from its last upload,
    // black before it had one.
    if (!uploaded) {
        *io = int(record.owncopy ? record.owncopy : kvl_globalmediacache::blacktex);
        return;
    }
    keep_picture(record, tex);
    record.lasttexture = tex;
    *io = int(tex);
}

void kvl_pooledmedia::setCachecomplete(uint8_t on)
{
    if (on && getType() <= mediatype_picturefolder && !cachecomplete) {
        for (unsigned i = 0; i < framecount; ++i) {
            kvl_cachedmediaframe* frame = getFrame(i);
            if (!frame)
                continue;
            const int32_t format = frame->getFormat();
            if (format == frameformat_rgb || format == frameformat_bgra)
                frame->setData(nullptr, 0, 0);
        }
        // Clips are widgets of the main thread: their reset waits for its end of frame.
        reset_pending = true;
    }
    cachecomplete = on;
}

void kvl_pooledmedia::on_frame_end_globalmediacache()
{
    if (reset_pending.exchange(false))
        resetclips();
}
