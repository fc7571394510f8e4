#pragma once
// A scripted stand-in for PortAudio under the audio manager: a device list
// the test writes, openings that fail for chosen devices, a stream whose rate
// and latency are what was asked (or what the test says), and a driver that
// calls the manager's stream callback as PortAudio's thread would. Used on
// the test's main thread, the driver on any one thread at a time; the stop,
// close and terminate also on the manager's helper thread.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "audio/kvl_audiobackend.h"
#include "audio/kvl_audiomanager.h"

namespace kvl_audiotest {

struct fake_device {
    std::string name;
    int inputs = 0;
    int outputs = 0;
};

struct fake_opening {
    int in_device = paNoDevice;
    int in_channels = 0;
    int out_device = paNoDevice;
    int out_channels = 0;
    double rate = 0;
    double latency = 0;
    bool non_interleaved = false;
};

// Holds the stops that come while it is shut, as a device that went away
// holds PortAudio's; shared with a stop waiting on it, which touches nothing
// else once let go, so the backend may go first.
struct stop_gate {
    void release()
    {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return open; });
    }

private:
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
};

class fake_audio_backend : public kvl_audiobackend {
public:
    std::vector<fake_device> devices;
    int default_input = paNoDevice;
    int default_output = paNoDevice;
    // Openings that use one of these devices fail with paInvalidDevice.
    std::set<int> failing_devices;
    // Rates is_format_supported accepts.
    std::set<double> supported_rates{44100, 48000};
    // The stream's reported rate and latency; 0: as asked.
    double stream_rate = 0;
    double stream_latency = 0;
    PaError stop_result = paNoError;
    PaError close_result = paNoError;
    // When set, a stop waits at the gate and then answers paNoError.
    std::shared_ptr<stop_gate> stop_hold;
    // The stream ended by itself, its device lost: it is no longer active.
    bool stream_ended = false;
    bool initialised = false;

    std::vector<fake_opening> openings;
    int stops = 0;
    int closes = 0;

    PaError initialize() override
    {
        initialised = true;
        return paNoError;
    }
    void terminate() override { initialised = false; }
    const char* version_text() override { return "fake PortAudio"; }
    int device_count() override { return int(devices.size()); }
    const PaDeviceInfo* device_info(int index) override
    {
        if (index < 0 || size_t(index) >= devices.size())
            return nullptr;
        infos.resize(devices.size());
        PaDeviceInfo& d = infos[size_t(index)];
        d = PaDeviceInfo{};
        d.name = devices[size_t(index)].name.c_str();
        d.hostApi = 0;
        d.maxInputChannels = devices[size_t(index)].inputs;
        d.maxOutputChannels = devices[size_t(index)].outputs;
        d.defaultLowInputLatency = d.defaultLowOutputLatency = 0.01;
        d.defaultSampleRate = 48000;
        return &d;
    }
    const PaHostApiInfo* host_api_info(int api) override
    {
        api_info.name = "Fake API";
        return api == 0 ? &api_info : nullptr;
    }
    int default_input_device() override { return default_input; }
    int default_output_device() override { return default_output; }
    PaError is_format_supported(const PaStreamParameters*, const PaStreamParameters*, double rate) override
    {
        return supported_rates.count(rate) ? paFormatIsSupported : paInvalidSampleRate;
    }
    PaError open_stream(PaStream** s, const PaStreamParameters* in, const PaStreamParameters* out, double rate,
                        unsigned long, PaStreamFlags, PaStreamCallback* cb, void* user) override
    {
        if (!in && !out)
            return paInvalidDevice;
        if ((in && failing_devices.count(in->device)) || (out && failing_devices.count(out->device)))
            return paInvalidDevice;
        fake_opening o;
        if (in) {
            o.in_device = in->device;
            o.in_channels = in->channelCount;
        }
        if (out) {
            o.out_device = out->device;
            o.out_channels = out->channelCount;
            o.non_interleaved = (out->sampleFormat & paNonInterleaved) != 0;
        }
        o.rate = rate;
        o.latency = out ? out->suggestedLatency : in->suggestedLatency;
        openings.push_back(o);
        info = PaStreamInfo{};
        info.sampleRate = stream_rate > 0 ? stream_rate : rate;
        info.outputLatency = out ? (stream_latency > 0 ? stream_latency : o.latency) : 0;
        info.inputLatency = in ? (stream_latency > 0 ? stream_latency : o.latency) : 0;
        std::lock_guard<std::mutex> lock(run_mutex);
        callback = cb;
        user_data = user;
        *s = &token;
        return paNoError;
    }
    PaError start_stream(PaStream*) override
    {
        std::lock_guard<std::mutex> lock(run_mutex);
        running = true;
        return paNoError;
    }
    PaError stop_stream(PaStream*) override
    {
        if (std::shared_ptr<stop_gate> gate = stop_hold) {
            {
                std::lock_guard<std::mutex> lock(run_mutex);
                ++stops;
            }
            gate->wait();
            return paNoError;
        }
        std::lock_guard<std::mutex> lock(run_mutex);
        running = false;
        ++stops;
        return stop_result;
    }
    PaError close_stream(PaStream*) override
    {
        std::lock_guard<std::mutex> lock(run_mutex);
        running = false;
        ++closes;
        return close_result;
    }
    PaError is_stream_active(PaStream*) override
    {
        std::lock_guard<std::mutex> lock(run_mutex);
        return running && !stream_ended ? 1 : 0;
    }
    const PaStreamInfo* stream_info(PaStream*) override { return &info; }
    const char* error_text(PaError code) override { return Pa_GetErrorText(code); }

    // One callback as PortAudio makes it, through the static entry, while
    // the stream runs; as with PortAudio, stopping waits for a running one.
    // paComplete when the stream is not running.
    int run(std::vector<short*> in, std::vector<short*> out, unsigned long frames)
    {
        std::lock_guard<std::mutex> lock(run_mutex);
        if (!running)
            return paComplete;
        return callback(in.empty() ? nullptr : in.data(), out.empty() ? nullptr : out.data(), frames, nullptr, 0,
                        user_data);
    }
    // One callback whatever the stream's state (a driver of the callback alone).
    int run_now(std::vector<short*> in, std::vector<short*> out, unsigned long frames)
    {
        return kvl_audiomanager::main_PaCallback(in.empty() ? nullptr : in.data(),
                                                 out.empty() ? nullptr : out.data(), frames, nullptr, 0, user_data);
    }

    PaStreamCallback* callback = nullptr;
    void* user_data = nullptr;
    bool running = false;
    std::mutex run_mutex;

private:
    std::vector<PaDeviceInfo> infos;
    PaHostApiInfo api_info{};
    PaStreamInfo info{};
    int token = 0;
};

// Makes the manager constructed in its scope use the backend.
class backend_scope {
public:
    explicit backend_scope(kvl_audiobackend& b) { kvl_audiomanager::use_backend(&b); }
    ~backend_scope() { kvl_audiomanager::use_backend(nullptr); }
    backend_scope(const backend_scope&) = delete;
    backend_scope& operator=(const backend_scope&) = delete;
};

} // namespace kvl_audiotest
