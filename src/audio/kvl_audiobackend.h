#pragma once
// The PortAudio calls the audio manager makes, behind one interface, so that
// tests can script the device list and the stream; kvl_portaudio_backend is
// the real one. The manager owns its use: main thread, except what PortAudio
// itself runs on its callback thread, and the stop, close and terminate,
// which the manager runs on a helper thread of its own to bound its wait.
#include <portaudio.h>

class kvl_audiobackend {
public:
    kvl_audiobackend() = default;
    kvl_audiobackend(const kvl_audiobackend&) = delete;
    kvl_audiobackend& operator=(const kvl_audiobackend&) = delete;
    virtual ~kvl_audiobackend() = default;

    virtual PaError initialize() = 0;
    virtual void terminate() = 0;
    virtual const char* version_text() = 0;
    virtual int device_count() = 0;
    virtual const PaDeviceInfo* device_info(int index) = 0;
    virtual const PaHostApiInfo* host_api_info(int api) = 0;
    virtual int default_input_device() = 0;
    virtual int default_output_device() = 0;
    virtual PaError is_format_supported(const PaStreamParameters* in, const PaStreamParameters* out,
                                        double rate) = 0;
    virtual PaError open_stream(PaStream** stream, const PaStreamParameters* in, const PaStreamParameters* out,
                                double rate, unsigned long frames, PaStreamFlags flags, PaStreamCallback* callback,
                                void* user) = 0;
    virtual PaError start_stream(PaStream* stream) = 0;
    // Stop, close and terminate may never return once the device went away
    // (a sound server that died): the manager bounds its wait for them.
    virtual PaError stop_stream(PaStream* stream) = 0;
    virtual PaError close_stream(PaStream* stream) = 0;
    // 1 while the stream runs; 0 once it ended (stopped, or its device lost);
    // a negative PortAudio error.
    virtual PaError is_stream_active(PaStream* stream) = 0;
    virtual const PaStreamInfo* stream_info(PaStream* stream) = 0;
    virtual const char* error_text(PaError code) = 0;
};
