#pragma once
// The audio engine (Singleton<kvl_audiomanager>, service pointer
// kvl_widget::aud): the sound devices PortAudio lists, one full-duplex stream
// of 16-bit non-interleaved samples at 1024 frames per buffer, one mixing
// buffer per output channel, a level and a volume factor per output channel,
// and the device choice kept in the configuration. Its stream clock
// getStreamtime is the frame clock of the whole system (any thread).
//
// The manager's own operations run on the main thread. Producer threads reach
// the channel buffers through emitter_write, emitter_flush and emitter_signoff,
// and PortAudio's thread through pa_MemberCallback: both under a shared hold
// of buffers_lock, which close and init_audiodata take alone, so a reopen never
// removes a buffer under them.
//
// A device can go away under an open stream (a sound server that died, a card
// unplugged): check_stream says so once, the show runs on without sound. Such
// a stream may never answer its stop or close, so close and the destructor
// wait for each PortAudio call of theirs at most teardown_wait; a call that
// did not return by then is left behind and PortAudio is given up with it.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <shared_mutex>
#include <vector>

#include <portaudio.h>
#include <wx/arrstr.h>
#include <wx/string.h>

#include "audio/kvl_audiodeviceinfo.h"
#include "audio/kvl_channelaudiobuffer.h"

class kvl_audiobackend;
class kvl_audioemitter;

// A float element of the level and volume vectors: stored and read atomically.
struct kvl_atomic_float {
    kvl_atomic_float(float f = 0.0f) : value(f) {}
    kvl_atomic_float(const kvl_atomic_float& o) : value(o.value.load()) {}
    kvl_atomic_float& operator=(const kvl_atomic_float& o)
    {
        value.store(o.value.load());
        return *this;
    }
    float load() const { return value.load(std::memory_order_relaxed); }
    void store(float f) { value.store(f, std::memory_order_relaxed); }
    std::atomic<float> value;
};

class kvl_audiomanager {
public:
    // Stream directions.
    static constexpr int direction_output = 0;
    static constexpr int direction_input = 1;
    static constexpr unsigned long frames_per_buffer = 1024;
    static constexpr double default_samplerate = 44100.0;
    static constexpr double default_latency = 0.1;
    // openDefaultStream's answer when PortAudio threw.
    static constexpr int error_exception = -9986;
    // PortAudio callback answers.
    static constexpr int callback_continue = paContinue;
    static constexpr int callback_abort = paAbort;
    // How long close and the destructor wait for one stop, close or terminate
    // of PortAudio: a stop waits for a callback or two, a drain for the latency.
    static constexpr std::chrono::milliseconds teardown_wait{2000};

    // The backend the next constructed manager uses (tests); null: PortAudio.
    static void use_backend(kvl_audiobackend* backend);

    kvl_audiomanager();
    ~kvl_audiomanager();
    kvl_audiomanager(const kvl_audiomanager&) = delete;
    kvl_audiomanager& operator=(const kvl_audiomanager&) = delete;

    // Milliseconds, with fractions, since the first call in the process (that
    // call stores the start). Monotonic: a change of the wall clock does not
    // move it.
    static double getStreamtime();

    // Closes any open stream, then opens and starts one on the devices at
    // these positions of the output and input lists (an invalid position
    // leaves that side out); saves the choice when it opened. 0 or
    // PortAudio's error code.
    int openStream(unsigned output, unsigned input, double samplerate, double latency);
    // PortAudio's default devices at 44100 Hz and 0.1 s; a direction without a
    // default device is left out.
    int openDefaultStream();
    // Stops and closes the open stream, each within teardown_wait.
    void close();
    // Main thread, once a frame: an open stream that ended by itself lost its
    // device; said once (A003) per opened stream. Not while shutting down,
    // when the callback ends the stream itself.
    void check_stream();
    // Opens the saved devices: by indexed name, then by position, then the
    // defaults.
    void load();
    void save();

    bool audioPresent() const { return stream.load() != nullptr; }
    int getSelectedDevice(int direction) const;
    wxString getSelectedDeviceName(int direction) const;
    wxString getSelectedDeviceNameIndexed(int direction) const;
    // While PortAudio is up, whether or not a stream is open.
    wxArrayString getDeviceNames(int direction) const;
    wxArrayString getSamplerates(int direction, unsigned position) const;
    // Of the open stream; 0 without one.
    double getSamplerate(int direction) const;
    double getLatency(int direction) const;
    unsigned long getOutputChannelCount() const { return output_channel_count.load(); }
    const std::vector<kvl_atomic_float>& getCurrentVolume() const { return levels; }
    // A channel outside the open device's channels, or a factor that is not a
    // finite number, is ignored.
    void setCurrentVolume(unsigned long channel, float factor);
    wxString getErrorText(int code) const;
    // Whether PortAudio was initialised by this manager and not given up.
    bool portaudio_up() const { return pa_up; }

    // Mixing side, any producer thread.
    void emitter_write(kvl_audioemitter* emitter, const short* samples, unsigned long count, long channel);
    void emitter_signoff(kvl_audioemitter* emitter);
    void emitter_flush(kvl_audioemitter* emitter);
    // Main thread: replaces the channel buffers by count new, empty ones.
    void init_audiodata(int count);

    static int main_PaCallback(const void* input, void* output, unsigned long frames,
                               const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags flags, void* user);
    // PortAudio's thread (tests call it as PortAudio does): mixes every output
    // channel, measures its level and hands the first input channel to the
    // bottom-left panel's analysis. 0 to go on, 2 to abort.
    int pa_MemberCallback(const void* input, void* output, unsigned long frames,
                          const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags flags);

    // The open stream's output rate and latency after the last successful
    // opening with an output device; 0 before.
    static inline std::atomic<double> current_out_samplerate{0.0};
    static inline std::atomic<double> current_out_latency{0.0};
    // Indexed device name -> its record (output position when it has outputs).
    static inline std::map<wxString, kvl_audiodeviceinfo> indexed_devicenames;

    const std::vector<kvl_audiodeviceinfo>& get_input_devices() const { return input_devices; }
    const std::vector<kvl_audiodeviceinfo>& get_output_devices() const { return output_devices; }
    // Entries of the emitter across the channel buffers (tests).
    size_t emitter_entries(kvl_audioemitter* emitter);
    // One channel buffer (tests); null outside.
    t_channelaudiobuffer<short>* channel_buffer(size_t channel);

private:
    void enumerate_devices();
    void remove_channel_buffers();
    int position_of_indexed_name(const wxString& name, int direction) const;

    kvl_audiobackend* const backend;
    bool pa_up = false;
    std::atomic<PaStream*> stream{nullptr};
    // The open stream's loss was said.
    bool stream_lost = false;
    std::vector<kvl_audiodeviceinfo> input_devices;
    std::vector<kvl_audiodeviceinfo> output_devices;
    int32_t selected_input = -33;
    int32_t selected_output = -33;
    std::vector<kvl_atomic_float> levels;
    std::vector<kvl_atomic_float> volume_factors;
    std::vector<std::unique_ptr<t_channelaudiobuffer<short>>> channel_buffers;

    // Guards channel_buffers and the sizes of levels and volume_factors.
    mutable std::shared_mutex buffers_lock;
    // Channels of the stream's output and input sides; 0 without.
    std::atomic<int> stream_output_channels{0};
    std::atomic<int> stream_input_channels{0};
    std::atomic<unsigned long> output_channel_count{0};
};
