/*
 * Plays HAP video by unpacking frames on a worker thread into pixel buffers and uploading them on
 * the GL thread. Each loadFrameIntoTexture call queues the frames of its forecast, marks them to
 * be kept and waits briefly for the one to show; on_frame_end_globalmediacache recycles what was
 * not marked. A slot goes from the free list to the request queue, through the worker to the
 * decoded frames and back, with frame_mutex guarding these containers. The worker maps the buffers
 * in its own upload context, or the main thread maps them ahead for it. HapM needs that context,
 * as the worker merges its two textures by drawing.
 */
#include "media/kvl_media_hap.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <limits>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "media/kvl_avinput.h"
#include "media/kvl_globalmediacache.h"
#include "media/kvl_glxuploadcontext.h"
#include "media/kvl_hapframe.h"
#include "media/kvl_hapthreadpool.h"
#include "utils/kvl_config.h"
#include "utils/kvl_crashhandler.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"

namespace {

const char* const msg_no_upload_context = "kvl_media_hap::openVerifyInit: cannot create upload context ";
const char* const msg_no_hapm =
    "kvl_media_hap::openVerifyInit: no HapM on this platform (separate upload context) ";
const char* const msg_no_worker = "kvl_media_hap::openVerifyInit: could not create worker thread ";
const char* const msg_dimensions = "setDimensions failed";
const char* const msg_bad_frame = "ME019: HAP frame cannot be unpacked, the last good frame stays: ";
const char* const program_name = "kvl_media_hap::openVerifyInit";
const char* const shader_vertex = "shaders/media/hapqalpha_decode.vert";
const char* const shader_fragment = "shaders/media/hapqalpha_decode.frag";
const char* const turn_program_name = "kvl_media_hap::upload_turned";
const char* const turn_vertex = "shaders/media/hap_turn.vert";
const char* const turn_fragment = "shaders/media/hap_turn.frag";
const char* const msg_no_turn = "kvl_media_hap::openVerifyInit: no program to turn the frames, shown as "
                                "coded despite the display matrix ";

const char* const fx_ycocg = "sys_Hap_YCoCg";
const char* const fx_ycocg_slomo = "sys_Hap_YCoCg_slomo";
const char* const fx_flip = "sys_BGRAFlipY";
const char* const fx_flip_slomo = "sys_BGRAFlipY_slomo";

constexpr int64_t default_prefetch = 3;
constexpr int64_t default_framerate = 30;
// The forecast's loop bound.
constexpr int forecast_steps = 60;
// Widens the configured prefetch: with a prefetch of 3 the forecast covers distances below 6
// frames from the shown one.
constexpr float forecast_factor = 2.0f;
constexpr double speed_limit = 5.0;
constexpr int max_frame_side = 16384;
// Bounds the file's rate in usable_rate and the configured output rate in frame_period_ms.
constexpr double max_frame_rate = 1000.0;

// HapM carries colour and alpha as two textures in one packet, which thread_unpack_hapm unpacks
// one after the other.
bool is_two_texture(const std::string& codec)
{
    return codec == "HapM";
}

uint8_t alpha_of(const std::string& codec)
{
    return codec == "Hap5" || codec == "Hap7" || codec == "HapM" ? 1 : 0;
}

// A finite, positive rate of at most max_frame_rate, else 0.
double usable_rate(AVRational r)
{
    // A file may give 0/0, or a tick rate such as 90000/1 in place of a frame rate; both become 0
    // here, and openVerifyInit then tries the average rate.
    if (r.num <= 0 || r.den <= 0)
        return 0.0;
    const double rate = double(r.num) / double(r.den);
    return std::isfinite(rate) && rate <= max_frame_rate ? rate : 0.0;
}

// The stream's frame count: its own count, else its duration, else the
// container's; 0 when none is known.
double frame_count_of(const AVFormatContext& ctx, const AVStream& stream, double rate)
{
    if (stream.nb_frames > 0)
        return double(stream.nb_frames);
    // Only whole frames count: 250000 ticks of 1/90000 s at 25 frames per second are 69.4 frames,
    // taken as 69.
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0 && stream.time_base.num > 0 &&
        stream.time_base.den > 0)
        return std::floor(double(stream.duration) * stream.time_base.num / stream.time_base.den * rate);
    // The container's duration is in AV_TIME_BASE units, not in the stream's time base.
    if (ctx.duration != AV_NOPTS_VALUE && ctx.duration > 0)
        return std::floor(rate * double(ctx.duration) / double(AV_TIME_BASE));
    return 0.0;
}

} // namespace

kvl_media_hap::kvl_media_hap() = default;

// The instances share these two programs and keep copies of program names and uniform locations,
// so the programs may go only with the last instance.
void kvl_media_hap::on_last_instance()
{
    delete shader_hapqalpha;
    shader_hapqalpha = nullptr;
    delete shader_hapturn;
    shader_hapturn = nullptr;
}

bool kvl_media_hap::open_fail(const wxString& text)
{
    errortext = text;
    return false;
}

// Reads rate, size and frame count, prepares turning, buffers and programs, and starts the worker
// last, when what it reads is in place. Every failure return comes before a thread is running.
bool kvl_media_hap::openVerifyInit(void* name)
{
    const wxString path = name ? *static_cast<const wxString*>(name) : wxString();
    setFileName(wxFileName(path));
    const wxString full = sourcefile.GetFullPath();
    if (!basic_hap_check(full, input, video_stream_index, audio_stream_index, codec))
        return false;
    const AVFormatContext& ctx = *input->context();
    const AVStream& stream = *ctx.streams[video_stream_index];
    const int w = stream.codecpar->width, h = stream.codecpar->height;
    double rate = usable_rate(stream.r_frame_rate);
    // Kept as a fraction beside the double so that thread_pass can compute seek times in whole
    // numbers; 30000/1001 has no exact double.
    seek_rate_num = stream.r_frame_rate.num;
    seek_rate_den = stream.r_frame_rate.den;
    if (rate == 0.0) {
        rate = usable_rate(stream.avg_frame_rate);
        seek_rate_num = stream.avg_frame_rate.num;
        seek_rate_den = stream.avg_frame_rate.den;
    }
    const double count = rate > 0.0 ? frame_count_of(ctx, stream, rate) : 0.0;
    // Written as !(count >= 1.0) so that a NaN would be refused too; the upper bound keeps frame
    // numbers within the int32_t the queue works with.
    if (w <= 0 || h <= 0 || w > max_frame_side || h > max_frame_side || !(count >= 1.0) ||
        stream.time_base.num <= 0 || stream.time_base.den <= 0 ||
        count > double(std::numeric_limits<int32_t>::max()))
        return open_fail(msg_dimensions);
    texture_count = is_two_texture(codec) ? 2 : 1;
    coded_width = unsigned(w);
    coded_height = unsigned(h);
    turn = kvl_displayturn::turn_of_stream(&stream);
    if (turns_on_main_thread()) {
        if (!shader_hapturn && kvl_gl_context_current()) {
            shader_hapturn = new kvl_glslproxy();
            shader_hapturn->compileProgramFromResourcePath(turn_program_name, turn_vertex, turn_fragment);
        }
        // Without the program the show still plays, as coded.
        if (shader_hapturn && shader_hapturn->compiled) {
            turn_slot_location = shader_hapturn->getUniformLocation("coded_slot");
        } else {
            KVL_INFO(wxString::FromUTF8(msg_no_turn) + full);
            // The corners and the shown size below are computed from turn, so it has to be settled
            // before them.
            turn = kvl_displayturn::t_turn::none;
        }
    }
    kvl_displayturn::coded_corners(turn, turned_corners);
    unsigned shown_w = 0, shown_h = 0;
    kvl_displayturn::shown_size(turn, coded_width, coded_height, shown_w, shown_h);
    // The media takes the shown size: a 1920 x 1080 stream turned by a quarter becomes 1080 x
    // 1920, while compressed uploads go on using the coded size. At 25 frames per second a frame
    // lasts 40 ms.
    if (!setDimensions(shown_w, shown_h, unsigned(count), float(1000.0 / rate), alpha_of(codec)))
        return open_fail(msg_dimensions);
    // The exact size each unpacked frame has to match; 1920 x 1080 at 8 bytes per 4 x 4 block is
    // 480 x 270 x 8 = 1036800. While it is 0, loadFrameIntoTexture takes the media as not opened
    // and shows black.
    frame_bytes = mesa_compressed_texture_size(w, h, 1, GLenum(get_codec_textureformat_opengl(codec)));
    decode_buffer.resize(frame_bytes);
    if (texture_count == 2)
        alpha_buffer.resize(mesa_compressed_texture_size(w, h, 1, GL_COMPRESSED_RED_RGTC1));
    {
        kvl_singleton_ref<kvl_config> conf;
        // A prefetch above forecast_steps could not add frames, since the forecast loop stops
        // there.
        prefetch_count = std::clamp<int64_t>(
            conf->getLong("/media/hap/", "hap_prefetch_frame_count", default_prefetch), 0, forecast_steps);
    }

    // When a separate context is asked for but cannot be made, every codec is refused; when none
    // is asked for, only HapM is, because its merging pass draws on the worker.
    if (!upload_context && use_separate_upload_context) {
        upload_context = kvl_glxuploadcontext::create();
        if (!upload_context)
            return open_fail(wxString::FromUTF8(msg_no_upload_context) + full);
    } else if (!upload_context && texture_count == 2) {
        return open_fail(wxString::FromUTF8(msg_no_hapm) + full);
    }

    if (texture_count == 2) {
        if (!shader_hapqalpha) {
            shader_hapqalpha = new kvl_glslproxy();
            shader_hapqalpha->compileProgramFromResourcePath(program_name, shader_vertex, shader_fragment);
        }
        // Copied into the instance, so the worker uses plain numbers and does not touch the shared
        // proxy.
        hapm_program = shader_hapqalpha->program;
        cocgsy_slot_location = shader_hapqalpha->getUniformLocation("cocgsy_slot");
        alpha_slot_location = shader_hapqalpha->getUniformLocation("alpha_slot");
        // The worker's context sees the program only after this context flushed.
        glFlush();
    }

    packet = av_packet_alloc();
    if (!packet)
        return open_fail(wxString::FromUTF8(msg_no_worker) + full);
    // The promise lives on this stack and the thread holds its address, so the function must not
    // return between starting the thread and the end of ready.wait().
    std::promise<void> set_up;
    std::future<void> ready = set_up.get_future();
    try {
        worker = std::thread([this, &set_up] { Entry(&set_up); });
    } catch (const std::system_error&) {
        return open_fail(wxString::FromUTF8(msg_no_worker) + full);
    }
    // The worker decides whether its context works before any slot is made.
    ready.wait();

    videocodec += wxString::FromUTF8(codec.c_str()) + " accelerated playback";
    pixelformat = wxString();
    audiocodec = "(No audio supported)";
    return true;
}

// Stops and joins the worker first, because until then it may use the slots, the packet and the
// upload context. GL objects are deleted after that, and only with a context current.
kvl_media_hap::~kvl_media_hap()
{
    {
        // Set under the mutex, so the worker cannot miss it between testing its wait condition and
        // going to sleep.
        std::lock_guard<std::mutex> lock(frame_mutex);
        stop_worker = true;
    }
    worker_wakeup.notify_all();
    if (worker.joinable())
        worker.join();
    const bool gl = kvl_gl_context_current();
    const auto release = [&](t_slot& slot) {
        if (slot && gl)
            release_slot_gl(*slot);
    };
    for (t_slot& s : free_frames)
        release(s);
    for (t_slot& s : requested_frames)
        release(s);
    for (auto& [index, s] : decoded_frames)
        release(s);
    if (gl)
        for (auto& [widget, textures] : m_tex)
            delete_m_tex_textures(textures);
    m_tex.clear();
    if (gl && turn_source_texture)
        glDeleteTextures(1, &turn_source_texture);
    turn_source_texture = 0;
    turn_framebuffer.reset();
    upload_context.reset();
    av_packet_free(&packet);
}

// Frees what a slot holds in GL and needs a current context. The handles are zeroed, so a second
// call does nothing.
void kvl_media_hap::release_slot_gl(t_hap_decoded_frame& slot)
{
    if (slot.pbo_mapping) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, slot.pbo);
        glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        slot.pbo_mapping = nullptr;
    }
    if (slot.upload_fence)
        glDeleteSync(slot.upload_fence);
    slot.upload_fence = nullptr;
    if (slot.pbo)
        glDeleteBuffers(1, &slot.pbo);
    slot.pbo = 0;
}

// ---------------------------------------------------------------- forecast

float kvl_media_hap::frame_period_ms() const
{
    int64_t rate = default_framerate;
    {
        kvl_singleton_ref<kvl_config> conf;
        rate = conf->getLong("/performance/", "framerate", default_framerate);
    }
    // A configured rate outside 1 to 1000 falls back to 30, which keeps the period between 1 and
    // 1000 ms and rules out a division by zero.
    if (rate < 1 || rate > int64_t(max_frame_rate))
        rate = default_framerate;
    return 1000.0f / float(rate);
}

// Lists the frames to have ready, from the shown one onwards in the direction of play. With
// prefetch 3, factor 2, speed 1 and equal media and output periods, frame 10 of a longer clip
// gives 10 to 15. At speed 0 it gives 10 sixty times; the callers ignore the repeats.
std::vector<int32_t> kvl_media_hap::forecast_frames(int frame, float speed, float factor)
{
    std::vector<int32_t> frames;
    const float t_out = frame_period_ms();
    const float t_media = frameduration.load();
    float step = std::isfinite(speed) ? speed * t_media / t_out : 0.0f;
    // At most one frame per step in either direction, so the walk leaves no gaps; an infinite or
    // NaN step counts as standing still.
    step = std::isfinite(step) ? std::clamp(step, -1.0f, 1.0f) : 0.0f;
    const float window = float(prefetch_count) * factor;
    const float f = float(frame);
    float x = f;
    for (int i = 0; i < forecast_steps; ++i) {
        if (!(std::fabs(x - f) < window))
            break;
        frames.push_back(int32_t(getLooped(x)));
        x += step;
    }
    return frames;
}

// Hands out a free slot or makes one with its own buffer. Call it with frame_mutex held, since the
// worker also returns slots to free_frames, and with the main GL context current. A reused slot
// can still have its buffer mapped or carry an old fence.
kvl_media_hap::t_slot kvl_media_hap::take_free_slot()
{
    if (!free_frames.empty()) {
        t_slot slot = std::move(free_frames.front());
        free_frames.pop_front();
        return slot;
    }
    t_slot slot = std::make_unique<t_hap_decoded_frame>();
    glGenBuffers(1, &slot->pbo);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, slot->pbo);
    // A HapM slot receives the finished RGBA picture, the others the compressed frame as it is.
    const GLsizeiptr size = texture_count == 2 ? GLsizeiptr(getRGBASize()) : GLsizeiptr(frame_bytes);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, size, nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // Tells setup_decode_framequeue that a flush is due before the worker uses the new buffer.
    made_slots = true;
    return slot;
}

// Brings the queue in line with one forecast: requests what is neither decoded nor queued, drops
// requests outside it and wakes the worker. A frame being decoded at this moment is in neither
// container and is queued again; thread_pass discards the second request.
void kvl_media_hap::setup_decode_framequeue(int frame, float speed)
{
    const std::vector<int32_t> forecast = forecast_frames(frame, speed, forecast_factor);
    const bool main_maps = !has_upload_context() && texture_count == 1;
    bool queued = false;
    made_slots = false;
    {
        std::lock_guard<std::mutex> lock(frame_mutex);
        for (int32_t n : forecast) {
            if (decoded_frames.count(uint32_t(n)))
                continue;
            if (std::any_of(requested_frames.begin(), requested_frames.end(),
                            [n](const t_slot& s) { return s->frame_index == n; }))
                continue;
            t_slot slot = take_free_slot();
            // A slot that came back undecoded may still be mapped, and mapping a mapped buffer is
            // a GL error.
            if (main_maps && !slot->pbo_mapping) {
                glBindBuffer(GL_PIXEL_UNPACK_BUFFER, slot->pbo);
                slot->pbo_mapping = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
                glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            }
            slot->frame_index = n;
            slot->taken = slot->decoded = slot->decoding = 0;
            requested_frames.push_back(std::move(slot));
        }
        // Without a context on the worker, the buffers of finished frames are still mapped, and GL
        // cannot source an upload from a mapped buffer. Only this thread can unmap them.
        if (!has_upload_context()) {
            bool unmapped = false;
            for (auto& [index, slot] : decoded_frames) {
                if (slot->decoded && slot->pbo_mapping) {
                    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, slot->pbo);
                    glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
                    slot->pbo_mapping = nullptr;
                    unmapped = true;
                }
            }
            if (unmapped) {
                glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
                glFlush();
            }
        }
        std::stable_sort(requested_frames.begin(), requested_frames.end(),
                         [](const t_slot& a, const t_slot& b) { return a->frame_index < b->frame_index; });
        // Requests left behind, for example by a jump, return to the free list undecoded. The
        // emptied entry is erased at once, because searches of the queue dereference each entry.
        for (auto it = requested_frames.begin(); it != requested_frames.end();) {
            if (std::find(forecast.begin(), forecast.end(), (*it)->frame_index) == forecast.end()) {
                free_frames.push_back(std::move(*it));
                it = requested_frames.erase(it);
            } else {
                ++it;
            }
        }
        queued = !requested_frames.empty();
    }
    // New buffers must reach the worker's context before it maps them.
    if (made_slots && has_upload_context())
        glFlush();
    // Sent after the lock is released, so the worker does not wake just to block on it.
    if (queued)
        worker_wakeup.notify_one();
}

// Only collects the forecast in keep_frames; several clips can add theirs before
// on_frame_end_globalmediacache acts on the sum.
void kvl_media_hap::cleanup_decoded_frames(int frame, float speed)
{
    for (int32_t n : forecast_frames(frame, speed, forecast_factor))
        keep_frames.insert(n);
}

// Recycles slots that were not marked since the last call, then starts a new collection. It has to
// run after the clips' loadFrameIntoTexture calls: before them keep_frames is empty and all
// decoded frames would go. keep_frames itself needs no lock, as the worker does not read it.
void kvl_media_hap::on_frame_end_globalmediacache()
{
    {
        std::lock_guard<std::mutex> lock(frame_mutex);
        for (auto it = decoded_frames.begin(); it != decoded_frames.end();) {
            if (!keep_frames.count(int32_t(it->first))) {
                free_frames.push_back(std::move(it->second));
                it = decoded_frames.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = requested_frames.begin(); it != requested_frames.end();) {
            if (!keep_frames.count((*it)->frame_index)) {
                free_frames.push_back(std::move(*it));
                it = requested_frames.erase(it);
            } else {
                ++it;
            }
        }
    }
    keep_frames.clear();
}

// ---------------------------------------------------------------- clips

void kvl_media_hap::generate_upload_texture(uint32_t kind, uint32_t& name)
{
    // Kind 0 stands for the codec's own compressed format. The new texture holds no valid picture
    // until something is uploaded, copied or drawn into it, which is why clip textures carry a
    // filled flag.
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    const GLsizei cw = GLsizei(coded_width), ch = GLsizei(coded_height);
    // The RGBA texture has the shown size and the compressed ones the coded size; the two differ
    // for a quarter turn.
    if (kind == GL_RGBA) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
    } else if (kind == GL_COMPRESSED_RED_RGTC1) {
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RED_RGTC1, cw, ch, 0,
                               GLsizei(mesa_compressed_texture_size(cw, ch, 1, kind)), nullptr);
    } else {
        glHint(GL_TEXTURE_COMPRESSION_HINT, GL_NICEST);
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, GLenum(get_codec_textureformat_opengl(codec)), cw, ch, 0,
                               GLsizei(frame_bytes), nullptr);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// Expects the slot's buffer bound to GL_PIXEL_UNPACK_BUFFER: the null pointer then means offset 0
// in that buffer, not client memory.
void kvl_media_hap::upload_coded(uint32_t texture)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(coded_width), GLsizei(coded_height),
                              GLenum(get_codec_textureformat_opengl(codec)), GLsizei(frame_bytes), nullptr);
}

// With 0 the clip's texture takes the compressed data directly. Turned frames are drawn into it
// and HapM frames arrive as RGBA pixels, so both need an uncompressed texture.
uint32_t kvl_media_hap::clip_texture_kind() const
{
    return texture_count == 1 && !turns_on_main_thread() ? 0u : uint32_t(GL_RGBA);
}

// Uploads the coded frame into a texture kept for this purpose and draws it, turned, into the
// clip's texture. Like upload_coded it needs the slot's buffer bound and unmapped.
void kvl_media_hap::upload_turned(uint32_t clip_texture)
{
    if (!turn_source_texture) {
        generate_upload_texture(0, turn_source_texture);
        // Each shown pixel's centre falls on a coded texel's: copied, not mixed.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        turn_framebuffer = std::make_unique<FramebufferObject>();
        turn_framebuffer->Bind();
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        turn_framebuffer->Unbind();
    }
    upload_coded(turn_source_texture);
    // An effect pass calls in with its program bound and its sampler units
    // set: the turn draws on the unit in use and gives the program back.
    GLint program_before = 0, unit = GL_TEXTURE0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program_before);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    turn_framebuffer->Bind();
    turn_framebuffer->AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, clip_texture, 0);
    {
        glviewportrestorer viewport;
        kvl_glViewport(0, 0, int(width), int(height));
        glautorestorer no_blend(GL_BLEND, 0);
        glautorestorer no_scissor(GL_SCISSOR_TEST, 0);
        glUseProgram(shader_hapturn->program);
        // A sampler uniform takes the unit's index, not its enum: GL_TEXTURE3 becomes 3.
        // upload_coded left the source texture bound on that same unit.
        glUniform1i(turn_slot_location, unit - GL_TEXTURE0);
        const float* shown = kvl_displayturn::shown_corners;
        glBegin(GL_TRIANGLE_FAN);
        for (int i = 0; i < 4; ++i) {
            glTexCoord2f(turned_corners[2 * i], turned_corners[2 * i + 1]);
            glVertex2f(shown[2 * i], shown[2 * i + 1]);
        }
        glEnd();
        glUseProgram(GLuint(program_before));
    }
    // Attached, a clip's texture would outlive its deletion by the clip.
    turn_framebuffer->AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    turn_framebuffer->Unbind();
}

void kvl_media_hap::delete_m_tex_textures(std::map<int32_t, t_clip_texture>& textures)
{
    for (auto& [offset, texture] : textures)
        if (texture.name)
            glDeleteTextures(1, &texture.name);
    textures.clear();
}

// When on is 0, the textures made for the clip's widget are dropped before the call is passed on.
// Decoded slots are not touched, as other clips may show the same frames.
void kvl_media_hap::setClipRefcount(uint8_t on, kvl_wptr<kvl_clip> clip)
{
    if (!on && widget_of_clip) {
        const kvl_wptr<kvl_widget> widget = widget_of_clip(clip);
        const auto it = m_tex.find(widget);
        if (it != m_tex.end()) {
            if (kvl_gl_context_current())
                delete_m_tex_textures(it->second);
            m_tex.erase(it);
        }
    }
    kvl_cached_media::setClipRefcount(on, clip);
}

void kvl_media_hap::setSpeed(kvl_wptr<kvl_widget>, double* speed)
{
    if (!speed)
        return;
    // A speed of 8 becomes 5 and -8 becomes -5; NaN is caught first because clamp would pass it
    // through.
    const double v = std::isnan(*speed) ? 0.0 : std::clamp(*speed, -speed_limit, speed_limit);
    *speed = v;
}

// True as soon as some frame is decoded, whichever it is.
bool kvl_media_hap::ready_for_playback(kvl_wptr<kvl_widget>)
{
    std::lock_guard<std::mutex> lock(frame_mutex);
    return !decoded_frames.empty();
}

uint32_t kvl_media_hap::failed_frame_count() const
{
    std::lock_guard<std::mutex> lock(frame_mutex);
    return failed_frames;
}

// HapY reaches the clip as YCoCg and gets the effect for that. HapM was already converted to RGBA
// by the worker, so it takes the plain flip like Hap1, Hap5 and Hap7. Other codes get an empty
// name.
wxString kvl_media_hap::getDefaultFX()
{
    if (codec == "HapY")
        return fx_ycocg;
    return find_codec_name(codec) ? wxString(fx_flip) : wxString();
}

wxString kvl_media_hap::getDefaultSlomoFX()
{
    if (codec == "HapY")
        return fx_ycocg_slomo;
    return find_codec_name(codec) ? wxString(fx_flip_slomo) : wxString();
}

// HapY is not in this list; the callers test for it first.
bool kvl_media_hap::find_codec_name(const std::string& fourcc)
{
    return fourcc == "Hap1" || fourcc == "Hap5" || fourcc == "HapM" || fourcc == "Hap7";
}

// On entry io holds a frame number, on return the texture to show. The call queues the forecast,
// finds or makes the clip's texture for this offset, waits at most about one output frame period
// and uploads. If the frame does not come, the texture keeps its last picture, or black is shown
// when it never had one.
void kvl_media_hap::loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget> widget, long offset)
{
    if (!io)
        return;
    // Not opened: nothing to queue or upload.
    if (frame_bytes == 0) {
        *io = int(kvl_globalmediacache::blacktex);
        return;
    }
    const int f = int(getLooped(float(*io)));
    // A missing hook or widget means normal speed, a non-finite answer means standing still.
    double speed = speed_of_widget && widget.get() ? speed_of_widget(widget.get()) : 1.0;
    if (!std::isfinite(speed))
        speed = 0.0;
    setup_decode_framequeue(f, float(speed));
    cleanup_decoded_frames(f, float(speed));

    // The smallest value is left out so that off - 1 below cannot overflow.
    const int32_t off = int32_t(std::clamp<long>(offset, std::numeric_limits<int32_t>::min() + 1,
                                                 std::numeric_limits<int32_t>::max()));
    std::map<int32_t, t_clip_texture>& textures = m_tex[widget];
    auto it = textures.find(off);
    if (it == textures.end()) {
        t_clip_texture made;
        generate_upload_texture(clip_texture_kind(), made.name);
        // A new texture starts as a copy of the one at the next lower offset, so that a late first
        // frame shows that picture instead of black.
        const auto before = textures.find(off - 1);
        if (before != textures.end() && before->second.filled) {
            glBindTexture(GL_TEXTURE_2D, before->second.name);
            kvl_globalmediacache::copy_texture(before->second.name, made.name,
                                               wxRect(0, 0, int(width), int(height)));
            made.filled = true;
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        it = textures.emplace(off, made).first;
    }
    t_clip_texture& texture = it->second;

    // At 30 output frames per second this is about 33 ms from now.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::microseconds(int64_t(frame_period_ms() * 1000.0f));
    std::unique_lock<std::mutex> lock(frame_mutex);
    for (;;) {
        const auto found = decoded_frames.find(uint32_t(f));
        if (found != decoded_frames.end()) {
            // The reference outlives the lock because the worker only adds entries;
            // on_frame_end_globalmediacache removes them and so has to stay on this thread.
            t_hap_decoded_frame& slot = *found->second;
            // Decoded slots are the main thread's: the worker touches none.
            lock.unlock();
            // Makes the GPU, not this thread, wait for the worker's commands on the buffer. The
            // fence is used once: a later upload of the same slot, for another clip or the next
            // output frame, finds it null.
            if (slot.upload_fence) {
                glWaitSync(slot.upload_fence, 0, GL_TIMEOUT_IGNORED);
                glDeleteSync(slot.upload_fence);
                slot.upload_fence = nullptr;
                glFlush();
            }
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, slot.pbo);
            // Catches a frame that was finished after setup_decode_framequeue had done its
            // unmapping.
            if (slot.pbo_mapping) {
                glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
                slot.pbo_mapping = nullptr;
            }
            if (turns_on_main_thread()) {
                upload_turned(texture.name);
            } else if (texture_count == 1) {
                upload_coded(texture.name);
            } else {
                glBindTexture(GL_TEXTURE_2D, texture.name);
                // Reads from offset 0 of the bound buffer, where thread_unpack_hapm had the pixels
                // written.
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), GL_RGBA,
                                GL_UNSIGNED_BYTE, nullptr);
            }
            glBindTexture(GL_TEXTURE_2D, 0);
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            texture.filled = true;
            *io = int(texture.name);
            return;
        }
        // A frame that is neither decoded nor queued is not waited for, which ends the wait early
        // after a failed decode.
        const bool queued = std::any_of(requested_frames.begin(), requested_frames.end(),
                                        [f](const t_slot& s) { return s->frame_index == f; });
        if (!queued || std::chrono::steady_clock::now() >= deadline)
            break;
        // A stalled worker costs this frame at most one frame period.
        frame_stored.wait_until(lock, deadline);
    }
    lock.unlock();
    *io = int(texture.filled ? texture.name : kvl_globalmediacache::blacktex);
}

// ---------------------------------------------------------------- worker

void kvl_media_hap::Entry(std::promise<void>* set_up)
{
    set_exception_handlers();
    set_thread_name("kvl_media_hap::Entry");
    thread_setup();
    // Lets openVerifyInit return, and the promise is on its stack: set_up must not be used after
    // this.
    set_up->set_value();
    for (;;) {
        // Passes run back to back while there is work; the thread sleeps only after one that found
        // none.
        if (thread_pass())
            continue;
        std::unique_lock<std::mutex> lock(frame_mutex);
        worker_wakeup.wait(lock, [this] { return stop_worker || !requested_frames.empty(); });
        if (stop_worker)
            break;
    }
    thread_teardown();
}

// Makes the upload context current on this thread and, for HapM, builds the objects of the merging
// pass. openVerifyInit is blocked meanwhile, so members can be changed here without the lock.
void kvl_media_hap::thread_setup()
{
    if (upload_context) {
        worker_has_context = upload_context->make_current();
        if (!worker_has_context) {
            // The main thread maps the buffers instead; it has not made any yet.
            upload_context.reset();
            return;
        }
    }
    if (texture_count != 2 || !worker_has_context)
        return;
    generate_upload_texture(0, hapm_color_texture);
    generate_upload_texture(GL_COMPRESSED_RED_RGTC1, hapm_alpha_texture);
    generate_upload_texture(GL_RGBA, hapm_rgba_texture);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Framebuffer objects are not shared between contexts, so this one is made, used and deleted
    // on the worker.
    glGenFramebuffers(1, &hapm_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, hapm_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, hapm_rgba_texture, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    // thread_unpack_hapm relies on blending and depth test being off and does not set them again.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
}

// Runs on the worker while its context is still current. The context is released last, after the
// deletions are complete, so that the destructor can drop it once the thread is joined.
void kvl_media_hap::thread_teardown()
{
    if (!worker_has_context)
        return;
    if (hapm_framebuffer) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &hapm_framebuffer);
    }
    for (GLuint* t : {&hapm_color_texture, &hapm_alpha_texture, &hapm_rgba_texture})
        if (*t)
            glDeleteTextures(1, t);
    hapm_framebuffer = hapm_color_texture = hapm_alpha_texture = hapm_rgba_texture = 0;
    glFinish();
    upload_context->release_current();
}

// Returns true for the first failure only, so a damaged file gives one log line and not one per
// frame. Call it with frame_mutex held, under which failed_frame_count reads the counter.
bool kvl_media_hap::note_failed_frame()
{
    ++failed_frames;
    const bool first = !failure_reported;
    failure_reported = true;
    return first;
}

// Takes the first request, decodes it without holding the lock and files the slot as decoded or
// free. False means that there was nothing to do or that the worker is to stop; a failed frame
// still returns true.
bool kvl_media_hap::thread_pass()
{
    t_slot slot;
    {
        std::lock_guard<std::mutex> lock(frame_mutex);
        if (stop_worker || requested_frames.empty())
            return false;
        slot = std::move(requested_frames.front());
        requested_frames.pop_front();
        slot->taken = 1;
        // The frame was queued a second time while it was being decoded; the first result stands.
        if (decoded_frames.count(uint32_t(slot->frame_index))) {
            free_frames.push_back(std::move(slot));
            return true;
        }
    }
    slot->decoding = 1;
    bool ok = false;
    try {
        AVFormatContext* ctx = input->context();
        const AVStream& stream = *ctx->streams[video_stream_index];
        // Frame 50 at 25/1 in a time base of 1/12800 gives 50 * 12800 / 25 = 25600. Rounding down
        // keeps the target from passing the frame's own timestamp.
        const AVRational r{seek_rate_num, seek_rate_den};
        // n x den x time base den / (num x time base num), without overflow.
        int64_t ts = av_rescale_rnd(slot->frame_index, int64_t(r.den) * stream.time_base.den,
                                    int64_t(r.num) * stream.time_base.num, AV_ROUND_DOWN);
        // A stream need not begin at 0, so its first timestamp is added to the computed one.
        if (stream.start_time != AV_NOPTS_VALUE)
            ts += stream.start_time;
        // The flag allows landing on a packet that is not marked as a key frame. That is enough
        // because a HAP frame is unpacked from its own packet, without earlier ones.
        av_seek_frame(ctx, video_stream_index, ts, AVSEEK_FLAG_ANY);
        bool found = false;
        // The read ends at the end of the file or at damaged data.
        while (av_read_frame(ctx, packet) >= 0) {
            if (packet->stream_index == video_stream_index) {
                found = true;
                break;
            }
            // Packets of other streams, such as audio, are passed over; each is released before
            // the next read fills the packet again.
            av_packet_unref(packet);
        }
        if (found) {
            if (texture_count == 1)
                thread_unpack_hap(*packet, *slot, ok);
            else
                thread_unpack_hapm(*packet, *slot, ok);
        }
        av_packet_unref(packet);
        if (ok && worker_has_context) {
            // A slot recycled before it was shown still has the fence of its previous frame.
            if (slot->upload_fence)
                glDeleteSync(slot->upload_fence);
            slot->upload_fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            // Without a flush the fence might stay in this context's command queue, and the main
            // thread's glWaitSync could wait on it without end.
            glFlush();
        }
    } catch (const std::exception&) {
        // The slot then takes the failure path below and returns to the free list instead of being
        // lost.
        ok = false;
        av_packet_unref(packet);
    }
    slot->decoding = 0;
    bool report = false;
    int32_t failed_index = 0;
    {
        std::lock_guard<std::mutex> lock(frame_mutex);
        if (ok) {
            slot->decoded = 1;
            // Read before the move leaves slot empty.
            const uint32_t index = uint32_t(slot->frame_index);
            decoded_frames[index] = std::move(slot);
        } else {
            report = note_failed_frame();
            failed_index = slot->frame_index;
            free_frames.push_back(std::move(slot));
        }
    }
    // Sent after failures too: loadFrameIntoTexture then finds its frame gone from the queue and
    // stops waiting before the deadline.
    frame_stored.notify_all();
    // Outside the lock: the line may read the configuration.
    if (report)
        KVL_INFO(wxString::FromUTF8(msg_bad_frame) + sourcefile.GetFullPath() +
                 wxString::Format(" (%d)", failed_index));
    return true;
}

// Unpacks into decode_buffer and copies to the mapped buffer only when size and format match, so a
// damaged frame does not get there. With a context of its own the worker maps and unmaps here;
// otherwise the main thread has mapped the buffer and unmaps it later.
void kvl_media_hap::thread_unpack_hap(const AVPacket& pkt, t_hap_decoded_frame& slot, bool& ok)
{
    ok = false;
    if (worker_has_context && !slot.pbo_mapping) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, slot.pbo);
        slot.pbo_mapping = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    size_t used = 0;
    unsigned format = 0;
    const unsigned rc = HapDecode(pkt.data, size_t(std::max(pkt.size, 0)), 0, HapMTDecode, nullptr,
                                  decode_buffer.data(), decode_buffer.size(), &used, &format);
    // A frame of another size or kind than the stream's is damaged as well.
    if (rc == kvl_hap_ok && used == frame_bytes && format == get_codec_textureformat_hap(codec) &&
        slot.pbo_mapping) {
        std::copy_n(decode_buffer.data(), used, static_cast<uint8_t*>(slot.pbo_mapping));
        ok = true;
    }
    if (worker_has_context && slot.pbo_mapping) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, slot.pbo);
        glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
        slot.pbo_mapping = nullptr;
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
}

// Unpacks colour (texture 0) and alpha (texture 1), draws both into the RGBA target and reads that
// back into the slot's buffer. Both textures are checked before the first GL call, so a damaged
// frame leaves with ok false and nothing drawn.
void kvl_media_hap::thread_unpack_hapm(const AVPacket& pkt, t_hap_decoded_frame& slot, bool& ok)
{
    ok = false;
    if (!worker_has_context || !hapm_program)
        return;
    const size_t size = size_t(std::max(pkt.size, 0));
    size_t used = 0, alpha_used = 0;
    unsigned format = 0, alpha_format = 0;
    if (HapDecode(pkt.data, size, 0, HapMTDecode, nullptr, decode_buffer.data(), decode_buffer.size(), &used,
                  &format) != kvl_hap_ok ||
        used != frame_bytes || format != kvl_hap_texture_ycocg_dxt5)
        return;
    if (HapDecode(pkt.data, size, 1, HapMTDecode, nullptr, alpha_buffer.data(), alpha_buffer.size(),
                  &alpha_used, &alpha_format) != kvl_hap_ok ||
        alpha_used != alpha_buffer.size() || alpha_format != kvl_hap_texture_a_rgtc1)
        return;
    const GLsizei cw = GLsizei(coded_width), ch = GLsizei(coded_height);
    const GLsizei w = GLsizei(width), h = GLsizei(height);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, hapm_color_texture);
    glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, cw, ch, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GLsizei(used),
                              decode_buffer.data());
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, hapm_alpha_texture);
    glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, cw, ch, GL_COMPRESSED_RED_RGTC1, GLsizei(alpha_used),
                              alpha_buffer.data());

    // The RGBA target has the shown size: the pass draws the frame turned.
    glBindFramebuffer(GL_FRAMEBUFFER, hapm_framebuffer);
    glViewport(0, 0, w, h);
    glUseProgram(hapm_program);
    glUniform1i(cocgsy_slot_location, 0);
    glUniform1i(alpha_slot_location, 1);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, kvl_displayturn::shown_corners);
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // The turn lies in these texture coordinates; the vertices are the same for every turn.
    glTexCoordPointer(2, GL_FLOAT, 0, turned_corners);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glUseProgram(0);
    // With a pack buffer bound, glReadPixels writes at offset 0 of it and need not wait for the
    // pixels; the fence made in thread_pass marks when they are there. At four bytes per pixel the
    // default row alignment adds no padding.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.pbo);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glActiveTexture(GL_TEXTURE0);
    ok = true;
}
