#pragma once
// A HAP movie (media type 10): frames go from the file to the GPU as
// compressed textures (DXT1, DXT5, scaled YCoCg DXT5, BPTC; HAP Q Alpha made
// RGBA by a small program on the worker's own GL context), never through a
// pixel decoder. One object per file, shared by every clip that plays it. A
// movie whose display matrix turns it reports its shown size, and its clips
// get RGBA textures of that size: the compressed frame drawn turned by a small
// program on the main thread (HAP Q Alpha: its RGBA pass draws it turned).
//
// Owned by the media cache. Main (GL) thread for everything but the worker:
// one thread per media seeks, reads and unpacks the frames the clips' forecasts
// asked for into pixel buffers (with an upload context of its own when one can
// be made; without it into buffers the main thread maps). The probe functions
// may run on any thread; the GL capability note only on the GL thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <wx/filename.h>

#include "media/kvl_cached_media.h"
#include "media/kvl_displayturn.h"
#include "utils/kvl_instancecounted.h"

class FramebufferObject;
class kvl_avinput;
class kvl_glslproxy;
class kvl_glxuploadcontext;
struct AVPacket;
struct __GLsync;

// The stream check shared by the probe and the opening: opens the file through
// the media kinds' one opener, finds the first video and audio streams (both
// indexes must be -1 on entry) and the video codec's fourcc, and answers whether
// that fourcc is a HAP variant this run can play. On success `input` stays open
// for the caller.
bool basic_hap_check(const wxString& path, std::unique_ptr<kvl_avinput>& input, int& video_stream_index,
                     int& audio_stream_index, std::string& fourcc);

class kvl_media_hap : public kvl_cached_media, public kvl_instancecounted<kvl_media_hap> {
public:
    // One frame's pixel buffer and where it stands. A slot is in exactly one
    // place: the free list, the request queue, the decoded map or the worker's
    // hands.
    struct t_hap_decoded_frame {
        int32_t frame_index = 0;
        uint32_t pbo = 0;
        void* pbo_mapping = nullptr;
        __GLsync* upload_fence = nullptr;
        uint8_t taken = 0;
        uint8_t decoded = 0;
        uint8_t decoding = 0;
    };
    using t_slot = std::unique_ptr<t_hap_decoded_frame>;

    // What a clip has for one frame offset: the texture and whether a frame
    // was ever uploaded into it.
    struct t_clip_texture {
        uint32_t name = 0;
        bool filled = false;
    };

    kvl_media_hap();
    // Stops and joins the worker, then releases every slot, the clips'
    // textures, the HapM objects and the upload context.
    ~kvl_media_hap() override;

    mediatype getType() override { return mediatype_hap; }
    bool openVerifyInit(void* name) override;
    void loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget> widget, long offset) override;
    void setClipRefcount(uint8_t on, kvl_wptr<kvl_clip> clip) override;
    void on_frame_end_globalmediacache() override;
    // Clamped into -5 .. 5 and written back; NaN counts as 0.
    void setSpeed(kvl_wptr<kvl_widget> widget, double* speed) override;
    bool ready_for_playback(kvl_wptr<kvl_widget> widget) override;
    bool is_remote_synchronizable() override { return true; }
    bool can_do_slomo() override { return true; }
    wxString getDefaultFX() override;
    wxString getDefaultSlomoFX() override;

    // The frames a clip at `frame` will need next, wrapped into the movie.
    std::vector<int32_t> forecast_frames(int frame, float speed, float factor);
    // Queues the forecast's frames not yet decoded or queued and drops queued
    // requests outside it.
    void setup_decode_framequeue(int frame, float speed);
    // Marks the forecast's frames to be kept through this render frame.
    void cleanup_decoded_frames(int frame, float speed);

    // ---- the probe and the HAP format tables (any thread)
    // True when the file's video stream is a HAP variant this run plays and its
    // first frame unpacks.
    static bool is_hap_file(const wxFileName& file);
    static bool is_hap_file(const wxString& path) { return is_hap_file(wxFileName(path)); }
    // GL format of texture 0 of a frame of that fourcc, 0 for none.
    static uint32_t get_codec_textureformat_opengl(const std::string& fourcc);
    // The texture format the frame functions report for texture 0, 0 for none.
    static uint32_t get_codec_textureformat_hap(const std::string& fourcc);
    // Asks the current GL context once whether it has BPTC textures and keeps
    // the answer for the run (later calls change nothing). GL thread, at
    // engine start; until then Hap7 counts as playable.
    static void note_gl_support();
    // Whether the fourcc is in the set of variants this run plays.
    static bool is_supported_codec(const std::string& fourcc);

    // ---- seams of the clip layer, installed by the application
    // The clip's play speed when the widget is a clip, else 1.
    static inline std::function<double(kvl_widget*)> speed_of_widget;
    // The widget part of a clip.
    static inline std::function<kvl_wptr<kvl_widget>(const kvl_wptr<kvl_clip>&)> widget_of_clip;

    // Written by every probe from `/media/hap/` `use_separate_upload_context`.
    static inline bool use_separate_upload_context = true;
    // The HAP Q Alpha conversion program, made by the first HapM opening and
    // deleted with the last HAP media.
    static inline kvl_glslproxy* shader_hapqalpha = nullptr; // owned
    // The program that draws a compressed frame turned, made by the first
    // turned opening of a one-texture kind and deleted with the last HAP media.
    static inline kvl_glslproxy* shader_hapturn = nullptr; // owned
    static void on_first_instance() {}
    static void on_last_instance();

    // ---- state (main thread unless said otherwise)
    std::unique_ptr<kvl_avinput> input; // the worker's once opened
    int32_t video_stream_index = -1;
    int32_t audio_stream_index = -1; // found, not used
    uint32_t texture_count = 1;
    uint32_t frame_bytes = 0;
    std::string codec;
    std::map<kvl_wptr<kvl_widget>, std::map<int32_t, t_clip_texture>> m_tex;
    std::set<int32_t> keep_frames;
    // `/media/hap/` `hap_prefetch_frame_count`, read at opening.
    int64_t prefetch_count = 3;
    bool has_upload_context() const { return upload_context != nullptr; }
    // Frames the worker could not unpack (information line once per media).
    uint32_t failed_frame_count() const;

    // Under frame_mutex: the slots and requests.
    mutable std::mutex frame_mutex;
    std::deque<t_slot> free_frames;
    std::deque<t_slot> requested_frames;
    std::map<uint32_t, t_slot> decoded_frames;

private:
    void Entry(std::promise<void>* set_up);
    void thread_setup();
    void thread_teardown();
    // One pass: false when the queue was empty.
    bool thread_pass();
    void thread_unpack_hap(const AVPacket& packet, t_hap_decoded_frame& slot, bool& ok);
    void thread_unpack_hapm(const AVPacket& packet, t_hap_decoded_frame& slot, bool& ok);
    // Under frame_mutex: counts the failure; true for the media's first.
    bool note_failed_frame();
    // Kind: a compressed codec texture (0) or GL_COMPRESSED_RED_RGTC1, both at
    // the coded size, or GL_RGBA at the shown size.
    void generate_upload_texture(uint32_t kind, uint32_t& name);
    // What a clip's textures are: RGBA for HAP Q Alpha and turned movies.
    uint32_t clip_texture_kind() const;
    // Whether a one-texture frame is drawn turned into the clip's texture.
    bool turns_on_main_thread() const { return turn != kvl_displayturn::t_turn::none && texture_count == 1; }
    // The compressed frame in the bound pixel buffer into `texture`, at the
    // coded size.
    void upload_coded(uint32_t texture);
    // The frame in the bound pixel buffer, uploaded into the coded texture
    // and drawn turned into `clip_texture`; the caller's program, framebuffer,
    // viewport and texture unit are kept.
    void upload_turned(uint32_t clip_texture);
    void delete_m_tex_textures(std::map<int32_t, t_clip_texture>& textures);
    void release_slot_gl(t_hap_decoded_frame& slot);
    t_slot take_free_slot();
    bool open_fail(const wxString& text);
    static bool find_codec_name(const std::string& fourcc);
    float frame_period_ms() const;

    std::unique_ptr<kvl_glxuploadcontext> upload_context;
    kvl_displayturn::t_turn turn = kvl_displayturn::t_turn::none;
    // The frames' own size; width and height are the shown one.
    uint32_t coded_width = 0, coded_height = 0;
    // The coded texture at the shown picture's corners, for the turned draws.
    float turned_corners[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    // The main thread's turn pass: the coded frame's texture and the
    // framebuffer that draws it into a clip's texture (made on first use).
    uint32_t turn_source_texture = 0;
    std::unique_ptr<FramebufferObject> turn_framebuffer;
    int32_t turn_slot_location = -1;
    std::thread worker;
    std::condition_variable worker_wakeup; // with frame_mutex
    std::condition_variable frame_stored;  // with frame_mutex
    bool stop_worker = false;              // under frame_mutex
    uint32_t failed_frames = 0;            // under frame_mutex
    bool failure_reported = false;         // under frame_mutex
    bool made_slots = false;

    // The worker's own.
    std::vector<uint8_t> decode_buffer;
    std::vector<uint8_t> alpha_buffer;
    AVPacket* packet = nullptr;
    bool worker_has_context = false;
    // The rate the frames' timestamps follow (set at opening).
    int seek_rate_num = 0, seek_rate_den = 1;
    int32_t cocgsy_slot_location = -1;
    int32_t alpha_slot_location = -1;
    uint32_t hapm_program = 0;
    uint32_t hapm_color_texture = 0, hapm_alpha_texture = 0, hapm_framebuffer = 0, hapm_rgba_texture = 0;
};
