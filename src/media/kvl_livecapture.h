#pragma once
// A live source (media type 5), shared by every clip that shows it: a video
// capture device listed through libavdevice ("<description>|<n>"), an NDI
// network source ("NDI:<name>") or the system's own output "Korvalith_01".
// A capture device runs a capture thread that converts each picture to BGRA
// straight into the media's stream texture; an NDI source waits for its first
// frame on an opener thread and then takes frames from the runtime's frame
// synchroniser on the GL thread; the own output shows the renderer's
// screenshot texture. Owned by the media cache; opened, drawn and destroyed on
// the main (GL) thread.
#include <optional>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <wx/arrstr.h>

#include "media/kvl_ndi_abi.h"
#include "media/kvl_cached_media.h"
#include "utils/kvl_instancecounted.h"

struct AVCodecContext;
struct AVFormatContext;
struct SwsContext;
class kvl_ndi_source_discovery_thread_t;
class kvl_ringstreamtexture;
struct kvl_ndi_receive_library;

// Its frames go through its own stream texture, never through the pooled
// media's shared upload buffer, so it does not hold a share of that buffer.
class kvl_audiosink;

class kvl_livecapture : public kvl_cached_media, public kvl_instancecounted<kvl_livecapture> {
public:
    static inline const char* const own_output_name = "Korvalith_01";
    static inline const char* const ndi_prefix = "NDI:";
    static inline const char* const open_error = "ME015: Live device opening error";

    // One listed capture device.
    struct t_linux_capture {
        std::string device_name; // opened as the URL
        std::string device_description;
        std::string format_name; // the FFmpeg input format
        std::string format_long_name;
    };

    // The first frame an NDI opener received, handed to the GL thread: `ready`
    // is set after the receive call returned, and only then is `video` read.
    struct t_ndi_frameresult {
        kvl_ndi_abi::video_frame_desc video{};
        std::atomic<bool> ready{false};
    };

    // How the NDI opener waits; tests put in a clock of their own so the long
    // give-up runs at once. Empty: the steady clock and a stop-aware sleep.
    struct t_ndi_opener_clock {
        std::function<std::chrono::steady_clock::time_point()> now;
        std::function<void(std::chrono::milliseconds)> sleep;
    };

    kvl_livecapture();
    ~kvl_livecapture() override;
    kvl_livecapture(const kvl_livecapture&) = delete;
    kvl_livecapture& operator=(const kvl_livecapture&) = delete;

    mediatype getType() override { return mediatype_live; }
    bool openVerifyInit(void* name) override;
    // One capture step of a capture device: one packet read and decoded.
    void loadFrame(int frame, int priority) override;
    void loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget> widget, long offset) override;
    void onRefcount(long) override {}
    void setSpeed(kvl_wptr<kvl_widget>, double*) override {}
    bool want_expandfx_before_mutliframe_fx() override { return true; }
    wxString getDefaultFX() override;
    bool canPlayAudio() override { return audio_channels > 0; }

    // The name with every character other than A-Z, a-z and 0-9 made "_".
    static wxString device_key(const wxString& name);
    // The configuration section key of a live device name: the media key in
    // lower case, with "dev_" in front when it would start with a digit (an
    // XML element name cannot).
    static wxString section_key(const wxString& name);
    // Lists the capture devices libavdevice reports, as "<description>|<n>"
    // (n counts equal descriptions), and keeps their records; sorted.
    static wxArrayString getLiveDevices();
    // The NDI sources found so far ("NDI:<name>"); none while finding is off.
    static wxArrayString ndi_find_streams();
    // Starts finding NDI sources (the media cache, at engine start).
    static void ndi_start_discovery();
    // Stops finding and lets the runtime go (the media cache, when it is deleted).
    static void ndi_shutdown_ndi();

    // NDI: the receiver and frame synchroniser for the named source and the
    // opener thread; true when made now or before.
    bool ndi_open_device(const wxString& name);
    // GL thread: the texture to show for an NDI source this frame.
    void ndi_handle_frame(int* io, kvl_wptr<kvl_widget> widget);
    // GL thread: takes over the opener's first frame.
    void ndi_open_device2();
    // Adapts dimensions and stream texture to a received frame.
    void ndi_init_streamtexture(kvl_ndi_abi::video_frame_desc& frame);
    // One GL step's audio: the samples due since the last step, at the audio
    // engine's output rate, to the source's emitter (made on the first step
    // that finds the source's format).
    void ndi_handle_audio(const kvl_wptr<kvl_widget>& widget);

    static void on_first_instance();
    static void on_last_instance() {}

    // Listed capture devices by live device name; tests put in records of their own.
    static inline std::map<std::string, t_linux_capture> livedevices;
    // The renderer's screenshot texture, shown by the own output; installed by
    // the application. Empty: nothing to show yet.
    static inline std::function<unsigned()> screenshot_texture_hook;
    // The NDI runtime's receiving calls, asked by the discovery thread when
    // finding is switched on (it may load the runtime then); installed by the
    // application. Empty or null: NDI is off.
    static inline std::function<kvl_ndi_receive_library*()> ndi_runtime_hook;
    static inline t_ndi_opener_clock ndi_opener_clock;
    // The discovery object of the run; null before the engine start and after shut-down.
    static kvl_ndi_source_discovery_thread_t* discovery();

    // Read by tests.
    const wxString& get_config_section() const { return config_section; }
    kvl_ringstreamtexture* get_stream_texture() const { return stream_texture.get(); }
    bool has_framesync() const { return framesync != nullptr; }
    static unsigned ndi_logo_texture();

private:
    void capture_loop();
    void stop_capture_thread();
    void close_device();
    bool fail_open(const wxString& reason, const std::string& device);
    void ndi_thread_open_recv(std::string name, void* receiver, t_ndi_frameresult* record);
    void ndi_wait(std::chrono::milliseconds ms);
    std::chrono::steady_clock::time_point ndi_now() const;
    void ndi_release_first_frame();

    wxString config_section;
    AVFormatContext* format_context = nullptr;
    AVCodecContext* codec_context = nullptr;
    SwsContext* scaler = nullptr;
    int32_t video_stream_index = -1;
    std::thread capture_thread;
    std::atomic<bool> capture_stop{false};
    float capture_frame_ms = 40.0f;

    std::atomic<t_ndi_frameresult*> frame_record{nullptr};
    void* receiver = nullptr;
    void* framesync = nullptr;
    kvl_ndi_receive_library* ndi = nullptr;
    std::thread opener_thread;
    std::atomic<bool> opener_stop{false};
    std::mutex opener_mutex;
    std::condition_variable opener_wake;
    bool is_uyvy = true;
    int32_t audio_channels = 0;
    // The source's sound source at the audio engine, held by this media.
    kvl_audiosink* audio_emitter = nullptr;
    std::optional<std::chrono::steady_clock::time_point> last_audio_time;
    std::shared_ptr<kvl_ringstreamtexture> stream_texture;
    bool own_output = false;
};
