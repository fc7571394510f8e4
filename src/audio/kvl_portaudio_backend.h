/*
 * Forwards the audio manager's calls one to one to PortAudio, with arguments and results
 * unchanged, so error codes and null pointers reach the manager as the library returns them. The
 * library's order applies: initialize comes before the device and stream calls, a stream is opened
 * before it is started, and terminate comes last.
 */
#pragma once
// The audio manager's backend on the PortAudio library itself. Stateless: one
// process-wide instance. Main thread, and the manager's helper threads for
// the calls whose wait it bounds.
#include "audio/kvl_audiobackend.h"

class kvl_portaudio_backend : public kvl_audiobackend {
public:
    static kvl_portaudio_backend& instance();

    PaError initialize() override { return Pa_Initialize(); }
    void terminate() override { Pa_Terminate(); }
    const char* version_text() override { return Pa_GetVersionText(); }
    // A negative result is an error code, not a count.
    int device_count() override { return Pa_GetDeviceCount(); }
    // The record belongs to PortAudio and must not be freed or used after terminate; an index out
    // of range gives null.
    const PaDeviceInfo* device_info(int index) override { return Pa_GetDeviceInfo(index); }
    const PaHostApiInfo* host_api_info(int api) override { return Pa_GetHostApiInfo(api); }
    int default_input_device() override { return Pa_GetDefaultInputDevice(); }
    int default_output_device() override { return Pa_GetDefaultOutputDevice(); }
    PaError is_format_supported(const PaStreamParameters* in, const PaStreamParameters* out,
                                double rate) override
    {
        return Pa_IsFormatSupported(in, out, rate);
    }
    PaError open_stream(PaStream** stream, const PaStreamParameters* in, const PaStreamParameters* out, double rate,
                        unsigned long frames, PaStreamFlags flags, PaStreamCallback* callback, void* user) override
    {
        return Pa_OpenStream(stream, in, out, rate, frames, flags, callback, user);
    }
    PaError start_stream(PaStream* stream) override { return Pa_StartStream(stream); }
    // Waits until the pending buffers have been played, so it can block.
    PaError stop_stream(PaStream* stream) override { return Pa_StopStream(stream); }
    PaError close_stream(PaStream* stream) override { return Pa_CloseStream(stream); }
    // Gives 1 while active, 0 when not, and a negative error code on failure.
    PaError is_stream_active(PaStream* stream) override { return Pa_IsStreamActive(stream); }
    const PaStreamInfo* stream_info(PaStream* stream) override { return Pa_GetStreamInfo(stream); }
    const char* error_text(PaError code) override { return Pa_GetErrorText(code); }
};
