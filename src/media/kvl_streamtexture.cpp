#include "media/kvl_streamtexture.h"

#include <cstdlib>
#include <cstring>

#include <wx/thread.h>

#include "media/kvl_globalmediacache.h"
#include "media/kvl_mtcompress.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_log.h"

namespace {

constexpr const char* log_component = "kvl_streamtexture";
// The expansion mode of the producer's compressed frames.
constexpr int decompress_mode = 1;

// The pool clears with the current clear colour: stream textures are cleared
// to opaque black whatever the caller had set.
void clear_to_black(GLuint tex)
{
    if (!tex)
        return;
    GLfloat previous[4] = {0, 0, 0, 0};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
    glClearColor(0, 0, 0, 1);
    kvl_globalmediacache::blacken_texture(&tex);
    glClearColor(previous[0], previous[1], previous[2], previous[3]);
}

} // namespace

// ---- kvl_streamtexture

kvl_streamtexture::kvl_streamtexture() = default;

kvl_streamtexture::~kvl_streamtexture()
{
    if (!notexture)
        release_texture(streamtexture);
    streamtexture = 0;
    unload_pbo_members();
    if (uploaded > 0)
        KVL_DEBUG(log_component, "streamtexture stats (discarded/uploaded) : %d/%d", int(discarded),
                  int(uploaded));
}

unsigned kvl_streamtexture::calculate_optimal_height_for_yuv420(unsigned h)
{
    const unsigned a = (h & ~15u) + 16;
    return (a / 8 + a / 16) * 2;
}

void kvl_streamtexture::init(unsigned w, unsigned h, int flags)
{
    if (!notexture)
        release_texture(streamtexture);
    streamtexture = 0;
    unload_pbo_members();
    bytesperpixel = 3 + (flags & init_bgra ? 1 : 0);
    width = w;
    height = h;
    yuv420 = (flags & init_yuv420) ? 1 : 0;
    notexture = (flags & init_notexture) ? 1 : 0;
    if (notexture)
        return;
    if (yuv420)
        height = calculate_optimal_height_for_yuv420(h);
    // 64-bit first: sizes whose frame would not fit the signed 32-bit count
    // get no buffers at all.
    const uint64_t size = uint64_t(bytesperpixel) * width * height;
    buffersize = size > uint64_t(INT32_MAX) ? 0 : int32_t(size);
    if (buffersize == 0) {
        width = height = 0;
        return;
    }
    init_pbo_members();
    discarded = 0;
}

unsigned kvl_streamtexture::create_texture()
{
    const GLuint tex = kvl_globalmediacache::giveTexture(width, height, kvl_texturepool::texlifetime_release,
                                                         kvl_texturepool::compression_raw,
                                                         bytesperpixel == 4 ? GL_BGRA : GL_BGR);
    clear_to_black(tex);
    return tex;
}

void kvl_streamtexture::release_texture(unsigned tex)
{
    if (!tex)
        return;
    clear_to_black(tex);
    GLuint name = tex;
    kvl_globalmediacache::release_texture(&name);
}

void kvl_streamtexture::init_pbo_members()
{
    streamtexture = create_texture();
    glGenBuffers(2, pbos);
    flip = 1;
    for (GLuint pbo : pbos) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pbo);
        glBufferData(GL_PIXEL_UNPACK_BUFFER, buffersize, nullptr, GL_STREAM_DRAW);
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pbos[1]);
    upload_memory.store(static_cast<uint8_t*>(glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY)),
                        std::memory_order_seq_cst);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    do_buffer_flip();
}

void kvl_streamtexture::unload_pbo_members()
{
    if (fence) {
        glDeleteSync(fence);
        fence = nullptr;
    }
    upload_memory.store(nullptr, std::memory_order_seq_cst);
    if (pbos[0] || pbos[1])
        glDeleteBuffers(2, pbos); // deleting a mapped buffer unmaps it
    pbos[0] = pbos[1] = 0;
    frontpbo = backpbo = 0;
}

void kvl_streamtexture::do_buffer_flip()
{
    before_buffer_flip();
    const uint8_t old = flip;
    flip = flip ? 0 : 1;
    frontpbo = pbos[old];
    backpbo = pbos[flip];
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, frontpbo);
    GLint mapped = GL_FALSE;
    glGetBufferParameteriv(GL_PIXEL_UNPACK_BUFFER, GL_BUFFER_MAPPED, &mapped);
    if (mapped)
        glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, backpbo);
    void* mem = glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, buffersize,
                                 GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    upload_memory.store(static_cast<uint8_t*>(mem), std::memory_order_seq_cst);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    if (!mem)
        KVL_DEBUG(log_component, "Quality warning: kvl_streamtexture::do_buffer_flip() pbo_mem == 0");
}

kvl_streamtexture::t_taken_up kvl_streamtexture::last_taken_up() const
{
    std::lock_guard<std::mutex> lock(taken_up_mutex);
    return taken_up;
}

uint8_t* kvl_streamtexture::get_upload_memory()
{
    return upload_memory.load(std::memory_order_seq_cst);
}

bool kvl_streamtexture::copy_into_buffer(uint8_t* src, unsigned long len, uint8_t compressed)
{
    if (!src)
        return false;
    if (len == 0)
        len = static_cast<unsigned long>(buffersize);
    // A raw frame longer than the buffer (the producer changed size) would
    // write past the mapping: refused and counted.
    if (!compressed && len > static_cast<unsigned long>(buffersize)) {
        ++discarded;
        if (!oversize_logged.exchange(true))
            KVL_DEBUG(log_component,
                      "Quality warning: kvl_streamtexture frame of %lu bytes refused (buffer %d)", len,
                      int(buffersize));
        return false;
    }
    uint8_t* dst = get_upload_memory();
    if (!dst) {
        ++discarded;
        return false;
    }
    if (!compressed) {
        if (inside_copy_hook) {
            const unsigned long half = len / 2;
            std::memcpy(dst, src, half);
            inside_copy_hook();
            std::memcpy(dst + half, src + half, len - half);
        } else {
            std::memcpy(dst, src, len);
        }
        return true;
    }
    // The expansion never writes past buffersize; a payload that does not
    // fill the frame exactly is not shown (the buffer stays the producer's).
    if (mt_decompress(src, uint32_t(len), dst, uint32_t(buffersize), decompress_mode) !=
        uint32_t(buffersize)) {
        ++discarded;
        return false;
    }
    return true;
}

bool kvl_streamtexture::upload_data(uint8_t* src, unsigned long len, long frame, uint8_t compressed)
{
    if (!copy_into_buffer(src, len, compressed))
        return false;
    signal_upload_finished(unsigned(frame));
    return true;
}

void kvl_streamtexture::signal_upload_finished(unsigned frame)
{
    finished_frame.store(int64_t(frame));
    ++uploaded;
    upload_memory.store(nullptr, std::memory_order_seq_cst);
}

bool kvl_streamtexture::upload_ready()
{
    if (usefence && fence && wxIsMainThread()) {
        if (glIsSync(fence)) {
            glWaitSync(fence, 0, GL_TIMEOUT_IGNORED);
            glDeleteSync(fence);
        }
        fence = nullptr;
    }
    return true;
}

bool kvl_streamtexture::will_do_buffer_flip()
{
    return upload_ready() && get_upload_memory() == nullptr;
}

unsigned kvl_streamtexture::getStreamTexture()
{
    return streamtexture;
}

void kvl_streamtexture::before_buffer_flip() {}

kvl_streamtexture::operator unsigned int()
{
    if (width == 0 || height == 0 || notexture)
        return 0;
    if (will_do_buffer_flip()) {
        do_buffer_flip();
        const GLuint tex = getStreamTexture();
        glBindTexture(GL_TEXTURE_2D, tex);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, frontpbo);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // 3-byte pixels have no packed 8-8-8-8 type.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height),
                        bytesperpixel == 4 ? GL_BGRA : GL_BGR,
                        bytesperpixel == 4 ? GL_UNSIGNED_INT_8_8_8_8_REV : GL_UNSIGNED_BYTE, nullptr);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        if (usefence)
            fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        // Taken up for this output frame: when the movie's sound is heard
        // is set against this.
        const int64_t frame = finished_frame.load();
        if (frame >= 0) {
            std::lock_guard<std::mutex> lock(taken_up_mutex);
            taken_up.frame = frame;
            taken_up.output_frame = kvl_frameclock::framecounter;
            ++taken_up.count;
        }
    }
    if (uploaded > 0)
        return getStreamTexture();
    KVL_DEBUG(log_component, "Quality warning: kvl_streamtexture GLuint() delivered blacktex (%i)",
              int(uploaded));
    return kvl_globalmediacache::blacktex;
}

// ---- kvl_ringstreamtexture

kvl_ringstreamtexture::kvl_ringstreamtexture()
{
    lasttexture = kvl_globalmediacache::blacktex_transparent;
}

kvl_ringstreamtexture::~kvl_ringstreamtexture()
{
    depth = 0;
    check_texture_map_size();
}

bool kvl_ringstreamtexture::upload_data(uint8_t* src, unsigned long len, long frame, uint8_t compressed)
{
    // The copy runs without uploadmutex: the mapped buffer is the producer's
    // alone until it is finished, and the GL thread takes uploadmutex every
    // frame, so holding it here would make the GL thread wait out the copy.
    // Only a frame that is taken gets its number recorded (under the lock, in
    // signal_upload_finished), so a refused offer does not relabel the frame
    // still waiting in the buffer.
    return kvl_streamtexture::upload_data(src, len, frame, compressed);
}

void kvl_ringstreamtexture::signal_upload_finished(unsigned frame)
{
    {
        std::lock_guard<std::recursive_mutex> lock(uploadmutex);
        lastframe = frame;
    }
    kvl_streamtexture::signal_upload_finished(frame);
}

unsigned kvl_ringstreamtexture::getStreamTexture()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    std::lock_guard<std::recursive_mutex> upload_lock(uploadmutex);
    const unsigned key = unsigned(lastframe);
    if (auto it = texturemap.find(key); it != texturemap.end())
        return it->second;
    // The upload that follows covers the whole texture: no copy of the
    // previous frame is needed.
    const unsigned tex = create_texture();
    texturemap[key] = tex;
    // The flip trimmed before this frame came in: trim again so the ring holds
    // depth textures, the new one (nearest to lastframe) among them.
    check_texture_map_size();
    return tex;
}

void kvl_ringstreamtexture::init(unsigned w, unsigned h, int flags)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    std::lock_guard<std::recursive_mutex> upload_lock(uploadmutex);
    // Frame textures of the old size cannot take uploads of the new one: the
    // ring starts empty; depth stays, as the effects asking for it do.
    for (const auto& [frame, tex] : texturemap)
        release_texture(tex);
    texturemap.clear();
    lasttexture = kvl_globalmediacache::blacktex_transparent;
    kvl_streamtexture::init(w, h, flags);
}

void kvl_ringstreamtexture::before_buffer_flip()
{
    check_texture_map_size();
}

void kvl_ringstreamtexture::resize_texturepipe(long n)
{
    if (n > 0 && uint64_t(n) > depth)
        depth = uint32_t(n);
}

void kvl_ringstreamtexture::check_texture_map_size()
{
    std::lock_guard<std::recursive_mutex> lock(uploadmutex);
    while (texturemap.size() > depth) {
        auto smallest = texturemap.begin();
        auto largest = std::prev(texturemap.end());
        const int64_t to_small = std::llabs(int64_t(smallest->first) - lastframe);
        const int64_t to_large = std::llabs(int64_t(largest->first) - lastframe);
        const bool small_goes = to_small > to_large;
        auto victim = small_goes ? smallest : largest;
        const unsigned tex = victim->second;
        texturemap.erase(victim);
        // The picture shown last goes back to the pool, where another holder
        // may take it: show its nearest kept neighbour from now on.
        if (tex && tex == lasttexture)
            lasttexture = texturemap.empty() ? kvl_globalmediacache::blacktex_transparent
                          : small_goes       ? texturemap.begin()->second
                                             : std::prev(texturemap.end())->second;
        release_texture(tex);
    }
}

unsigned kvl_ringstreamtexture::get_texhandle(int frame, int offset)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    resize_texturepipe(std::llabs(int64_t(offset)) + 1);
    if (depth == 1) {
        const unsigned tex = *this;
        lasttexture = tex;
        return tex;
    }
    (void)static_cast<unsigned>(*this);
    if (auto it = texturemap.find(unsigned(frame)); it != texturemap.end()) {
        lasttexture = it->second;
        return lasttexture;
    }
    return lasttexture;
}
