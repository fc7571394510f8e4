/*
 * Opens a PortAudio stream on the chosen devices and mixes the emitters' sound into it. The
 * constructor lists the devices and load picks a stream from the settings; openStream makes the
 * channel buffers, starts the callback and saves the choice. From then on feeding threads put
 * samples in through emitter_write, and the callback takes them out per channel, applies the
 * volume factor and measures a level. buffers_lock ties the two sides together: feeding and mixing
 * share it, while making or removing buffers takes it alone. Teardown runs stop, close and
 * terminate in that order, each with a bounded wait.
 */
#include "audio/kvl_audiomanager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <wx/log.h>

#include "audio/kvl_audiobackend.h"
#include "audio/kvl_audioemitter.h"
#include "audio/kvl_linksunten.h"
#include "audio/kvl_portaudio_backend.h"
#include "media/kvl_ffdecoder.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"

namespace {

constexpr const char* out_section = "/audiomanager/out/";
constexpr const char* in_section = "/audiomanager/in/";
constexpr const char* index_marker = "___KVLINDEX___";
// Cast to unsigned for openStream, -1 becomes the largest value, which lies past the end of any
// list and so means no device in that direction.
constexpr int invalid_position = -1;
constexpr double standard_rates[] = {8000,  9600,  11025, 12000, 16000, 22050,
                                     24000, 32000, 44100, 48000, 88200, 96000};
// The level of a block: its peak-to-peak span against half of the full range.
constexpr double level_scale = 2.0 / 65535.0;

// Read only in the constructor's initializer, so use_backend has an effect only before the manager
// is made.
kvl_audiobackend* next_backend = nullptr;

// What a PortAudio call on its helper thread hands back.
struct t_call_outcome {
    std::mutex m;
    std::condition_variable returned_cv;
    bool returned = false;
    PaError result = paNoError;
};

// Runs a PortAudio call on a thread of its own and waits for it up to
// teardown_wait. A stream whose sound server died waits in its stop and close
// for a callback that never comes (PortAudio's JACK side for ten minutes), and
// nothing ends that wait from outside: such a call is left behind, detached
// rather than joined, so that it cannot hold the exit. It touches nothing but
// PortAudio, which the caller gives up with it, and the outcome it shares.
// Whether the call returned in time; its answer in result.
bool returned_in_time(std::function<PaError()> call, PaError& result)
{
    // Shared by both threads, because a helper left behind writes its outcome after this function
    // has returned.
    auto outcome = std::make_shared<t_call_outcome>();
    std::thread helper([call = std::move(call), outcome] {
        // Stays the result when the call throws; an exception leaving the thread function would
        // end the program.
        PaError r = paInternalError;
        try {
            r = call();
        } catch (...) {
        }
        std::lock_guard<std::mutex> lock(outcome->m);
        outcome->result = r;
        outcome->returned = true;
        outcome->returned_cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(outcome->m);
    // The predicate covers a call that returned before the wait began, as its notification would
    // otherwise be missed. On a timeout, result keeps the caller's value.
    if (!outcome->returned_cv.wait_for(lock, kvl_audiomanager::teardown_wait, [&] { return outcome->returned; })) {
        helper.detach();
        return false;
    }
    result = outcome->result;
    lock.unlock();
    // The helper has already stored its outcome and has only its exit left, so this join is short.
    helper.join();
    return true;
}

// PortAudio's texts come in the C library's encoding; names are UTF-8 first.
wxString from_c(const char* s)
{
    return s ? wxString(s, wxConvLibc) : wxString();
}
wxString device_name(const std::string& s)
{
    wxString w = wxString::FromUTF8(s.c_str());
    return w.empty() ? from_c(s.c_str()) : w;
}

} // namespace

void kvl_audiomanager::use_backend(kvl_audiobackend* b)
{
    next_backend = b;
}

// Milliseconds on a clock that does not jump with the system time, counted from the first call,
// which itself gives about 0.
double kvl_audiomanager::getStreamtime()
{
    using clock = std::chrono::steady_clock;
    static const clock::time_point start = clock::now();
    return std::chrono::duration<double, std::milli>(clock::now() - start).count();
}

kvl_audiomanager::kvl_audiomanager()
    : backend(next_backend ? next_backend : &kvl_portaudio_backend::instance())
{
    if (kvl_frameclock::shuttingdown.load())
        return;
    bool open_audio = true;
    {
        kvl_singleton_ref<kvl_config> conf;
        open_audio = conf->getBool(out_section, "open_audio", true);
    }
    // Switched off on purpose: no PortAudio and no warning.
    if (!open_audio)
        return;
    try {
        // When this fails pa_up stays false: the lists remain empty, every open attempt in load
        // returns paNotInitialized, and the A002 message follows.
        if (backend->initialize() == paNoError) {
            pa_up = true;
            wxLogDebug("Portaudio Version: %s", from_c(backend->version_text()));
        }
        enumerate_devices();
        load();
    } catch (...) {
        KVL_INFO(wxString("A001: crash during opening of audio devices. Please ensure default audio input and "
                          "output"));
    }
    if (!audioPresent())
        KVL_INFO(wxString("A002: No default audio. Please make sure there is a default audio recording and a "
                          "default audio playback device"));
}

kvl_audiomanager::~kvl_audiomanager()
{
    try {
        // Must come before close, which resets the selected devices to -1 and removes the stream
        // that the saved rate and latency are read from.
        if (audioPresent())
            save();
        close();
        // Asked again after close, which clears pa_up when a stop or close did not return in time.
        if (pa_up) {
            // The lambda captures this copy and not the manager, which may be gone while a helper
            // left behind still runs.
            kvl_audiobackend* const b = backend;
            PaError ignored = paNoError;
            returned_in_time(
                [b] {
                    b->terminate();
                    return paNoError;
                },
                ignored);
        }
    } catch (...) {
    }
}

// Fills three containers from one pass over PortAudio's devices. A device with both inputs and
// outputs goes into both lists, with its own position in each, so a position has a meaning only
// together with a direction.
void kvl_audiomanager::enumerate_devices()
{
    // Counted per listing: the first device of a name is 0 in every run.
    std::map<std::string, int> met;
    indexed_devicenames.clear();
    if (!pa_up)
        return;
    const int count = backend->device_count();
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* pa = backend->device_info(i);
        if (!pa)
            continue;
        kvl_audiodeviceinfo d;
        d.name = pa->name ? pa->name : "";
        d.hostApi = pa->hostApi;
        d.maxInputChannels = pa->maxInputChannels;
        d.maxOutputChannels = pa->maxOutputChannels;
        d.defaultLowInputLatency = pa->defaultLowInputLatency;
        d.defaultLowOutputLatency = pa->defaultLowOutputLatency;
        d.defaultHighInputLatency = pa->defaultHighInputLatency;
        d.defaultHighOutputLatency = pa->defaultHighOutputLatency;
        d.defaultSampleRate = pa->defaultSampleRate;
        d.index = i;
        // Two devices both named "USB Audio" become "USB Audio___KVLINDEX___0" and "USB
        // Audio___KVLINDEX___1", which keeps the map's keys and the saved settings apart.
        d.name_indexed = from_c(d.name.c_str()) + index_marker + wxString::Format("%d", met[d.name]++);
        if (d.maxInputChannels > 0) {
            d.position = int(input_devices.size());
            input_devices.push_back(d);
        }
        if (d.maxOutputChannels > 0) {
            d.position = int(output_devices.size());
            output_devices.push_back(d);
        }
        // This copy carries the position set last, the output one for a device with both
        // directions. Lookups therefore go by index and take the position from the list itself.
        indexed_devicenames[d.name_indexed] = d;
    }
}

// Goes from the name to PortAudio's index, then to the place in the list of the wanted direction.
// A known device that lacks this direction gives -1, just like an unknown or empty name.
int kvl_audiomanager::position_of_indexed_name(const wxString& name, int direction) const
{
    if (name.empty())
        return invalid_position;
    auto it = indexed_devicenames.find(name);
    if (it == indexed_devicenames.end())
        return invalid_position;
    const auto& list = direction == direction_input ? input_devices : output_devices;
    for (const kvl_audiodeviceinfo& d : list)
        if (d.index == it->second.index)
            return d.position;
    return invalid_position;
}

// Three attempts, from the most exact to the most general: the saved indexed names, the saved list
// positions, then the system's default devices. Names come first because positions shift when a
// device is added or removed.
void kvl_audiomanager::load()
{
    double rate = 0, latency = 0;
    wxString out_name, in_name;
    {
        kvl_singleton_ref<kvl_config> conf;
        rate = double(conf->getLong(out_section, "samplerate", 0));
        latency = conf->getDouble(out_section, "latency", 0.0);
        out_name = conf->getString(out_section, "devicename_indexed", "");
        in_name = conf->getString(in_section, "devicename_indexed", "");
    }
    const int out = position_of_indexed_name(out_name, direction_output);
    const int in = position_of_indexed_name(in_name, direction_input);
    if (openStream(unsigned(out), unsigned(in), rate, latency) == paNoError)
        return;
    // Still the values from the last save: a failed openStream returns before it reaches its own
    // save.
    long out_device = -1, in_device = -1;
    {
        kvl_singleton_ref<kvl_config> conf;
        out_device = long(conf->getLong(out_section, "device", -1));
        in_device = long(conf->getLong(in_section, "device", -1));
    }
    if (openStream(unsigned(out_device), unsigned(in_device), rate, latency) == paNoError)
        return;
    openDefaultStream();
}

// output and input are positions in the two device lists, not PortAudio indexes; a value past the
// end leaves that direction out. On any failure close has run again, so no stream, selection or
// buffers remain.
int kvl_audiomanager::openStream(unsigned output, unsigned input, double samplerate, double latency)
{
    // First, because it also resets both selections to -1; a direction left out below then counts
    // as not selected.
    close();
    if (!pa_up)
        return paNotInitialized;
    PaStreamParameters out_params{}, in_params{};
    bool has_out = false, has_in = false;
    if (output < output_devices.size()) {
        selected_output = int32_t(output);
        const kvl_audiodeviceinfo& d = output_devices[output];
        out_params.device = d.index;
        out_params.channelCount = d.maxOutputChannels;
        // Non-interleaved makes PortAudio pass the callback an array of channel pointers, which
        // pa_MemberCallback relies on when it casts output to short**.
        out_params.sampleFormat = paInt16 | paNonInterleaved;
        out_params.suggestedLatency = latency;
        has_out = true;
    }
    if (input < input_devices.size()) {
        selected_input = int32_t(input);
        const kvl_audiodeviceinfo& d = input_devices[input];
        in_params.device = d.index;
        in_params.channelCount = d.maxInputChannels;
        in_params.sampleFormat = paInt16 | paNonInterleaved;
        in_params.suggestedLatency = latency;
        has_in = true;
    }
    // Set before the stream starts, since the callback takes its number of channels from here.
    stream_output_channels.store(has_out ? out_params.channelCount : 0);
    stream_input_channels.store(has_in ? in_params.channelCount : 0);
    PaStream* s = nullptr;
    PaError err = backend->open_stream(&s, has_in ? &in_params : nullptr, has_out ? &out_params : nullptr,
                                       samplerate, frames_per_buffer, paNoFlag, &main_PaCallback, this);
    // Each opening sets the volume factors back to 1.0, so factors set on an earlier stream do not
    // carry over. The exclusive lock keeps readers out while the vectors are resized.
    if (has_out) {
        std::unique_lock<std::shared_mutex> lock(buffers_lock);
        levels.assign(size_t(out_params.channelCount), kvl_atomic_float(1.0f));
        volume_factors.assign(size_t(out_params.channelCount), kvl_atomic_float(1.0f));
    }
    if (err != paNoError || !s) {
        close();
        return err != paNoError ? err : paInternalError;
    }
    // Stored before the start, so that close finds the stream and closes it if starting fails.
    stream.store(s);
    stream_lost = false;
    // The channel buffers exist before the first callback runs.
    if (selected_output >= 0 && size_t(selected_output) < output_devices.size()) {
        init_audiodata(output_devices[size_t(selected_output)].maxOutputChannels);
        const PaStreamInfo* info = backend->stream_info(s);
        // The latency and rate PortAudio reports for the open stream, which can differ from those
        // asked for. A rate of 0 makes the emitters' seconds_before_heard return -1.
        current_out_latency.store(info ? info->outputLatency : 0.0);
        current_out_samplerate.store(info ? info->sampleRate : 0.0);
        // The decoder class gets the stream's real rate as its resampling target, as the channel
        // buffers are mixed at that rate.
        kvl::ffdec::Decoder::setSwrTargetSamplerate(int(current_out_samplerate.load()));
    }
    err = backend->start_stream(s);
    if (err != paNoError) {
        close();
        return err;
    }
    // Only a stream that started is saved, so the settings then hold a choice that worked.
    save();
    return paNoError;
}

int kvl_audiomanager::openDefaultStream()
{
    try {
        close();
        if (!pa_up)
            return paNotInitialized;
        // PortAudio names its defaults by its own device index, while openStream wants list
        // positions. With outputs at indexes 0, 3 and 5, a default of 3 becomes position 1.
        auto position_of = [](const std::vector<kvl_audiodeviceinfo>& list, int index) {
            if (index == paNoDevice)
                return invalid_position;
            for (const kvl_audiodeviceinfo& d : list)
                if (d.index == index)
                    return d.position;
            return invalid_position;
        };
        const int in = position_of(input_devices, backend->default_input_device());
        const int out = position_of(output_devices, backend->default_output_device());
        return openStream(unsigned(out), unsigned(in), default_samplerate, default_latency);
    } catch (...) {
        return error_exception;
    }
}

// Does no harm without a stream: it then just resets the selection and empties the buffers.
// Otherwise the stream goes before the buffers, so that a callback running normally has ended by
// the time they are removed.
void kvl_audiomanager::close()
{
    if (PaStream* s = stream.load()) {
        kvl_audiobackend* const b = backend;
        PaError e = paNoError;
        // Stopping waits for a running callback to end.
        const bool stopped = returned_in_time([b, s] { return b->stop_stream(s); }, e);
        if (!stopped || e != paNoError)
            KVL_INFO("IO014: Audio Stream did not stop properly");
        // A stop that returned an error is still followed by the close; only one that did not
        // return rules it out, as its helper is still using the stream.
        const bool closed = stopped && returned_in_time([b, s] { return b->close_stream(s); }, e);
        if (stopped && (!closed || e != paNoError))
            KVL_INFO("IO015: Audio Stream did not close properly");
        // A call left behind still holds the stream: PortAudio is given up,
        // neither called again nor terminated (its termination would close
        // the stream once more and wait the same way).
        if (!closed)
            pa_up = false;
        stream.store(nullptr);
    }
    selected_input = invalid_position;
    selected_output = invalid_position;
    remove_channel_buffers();
}

// Meant to be called repeatedly while a stream is open. stream_lost limits the report to one per
// stream, and the next successful opening clears it. Both 0 and a negative error from PortAudio
// count as lost.
void kvl_audiomanager::check_stream()
{
    PaStream* s = stream.load();
    if (!s || stream_lost || kvl_frameclock::shuttingdown.load())
        return;
    if (backend->is_stream_active(s) == 1)
        return;
    stream_lost = true;
    wxString name = getSelectedDeviceName(direction_output);
    if (name.empty())
        name = getSelectedDeviceName(direction_input);
    KVL_INFO(wxString("A003: Audio device lost: ") + name + ". The show goes on without sound");
}

void kvl_audiomanager::remove_channel_buffers()
{
    // Exclusive: waits for feeding threads inside emitter_write, while a callback arriving
    // meanwhile fails its try-lock and plays silence.
    std::unique_lock<std::shared_mutex> lock(buffers_lock);
    while (!channel_buffers.empty()) {
        channel_buffers.back()->release_all();
        channel_buffers.pop_back();
    }
    output_channel_count.store(0);
}

void kvl_audiomanager::init_audiodata(int count)
{
    // Has to run before the lock is taken here, because it takes the same lock itself and a
    // shared_mutex cannot be locked twice by one thread.
    remove_channel_buffers();
    std::unique_lock<std::shared_mutex> lock(buffers_lock);
    for (int i = 0; i < count; ++i)
        channel_buffers.push_back(std::make_unique<t_channelaudiobuffer<short>>());
    output_channel_count.store(channel_buffers.size());
}

// Writes what is open now, not what was asked for. Without a stream the rate and latency are
// written as 0 and the indexed names as empty, so the next load finds no device by name.
void kvl_audiomanager::save()
{
    const bool open = audioPresent();
    const PaStreamInfo* info = open ? backend->stream_info(stream.load()) : nullptr;
    kvl_singleton_ref<kvl_config> conf;
    conf->setLong(out_section, "samplerate", info ? int64_t(info->sampleRate) : 0);
    conf->setLong(out_section, "device", selected_output);
    conf->setDouble(out_section, "latency", info ? info->outputLatency : 0.0);
    conf->setString(out_section, "devicename_indexed", getSelectedDeviceNameIndexed(direction_output));
    conf->setLong(in_section, "device", selected_input);
    conf->setString(in_section, "devicename_indexed", getSelectedDeviceNameIndexed(direction_input));
}

int kvl_audiomanager::getSelectedDevice(int direction) const
{
    return direction == direction_input ? selected_input : selected_output;
}

// The plain name for messages, without the index marker; empty when nothing is open or that
// direction has no device.
wxString kvl_audiomanager::getSelectedDeviceName(int direction) const
{
    const auto& list = direction == direction_input ? input_devices : output_devices;
    const int p = getSelectedDevice(direction);
    if (!audioPresent() || p < 0 || size_t(p) >= list.size())
        return {};
    return from_c(list[size_t(p)].name.c_str());
}

wxString kvl_audiomanager::getSelectedDeviceNameIndexed(int direction) const
{
    const auto& list = direction == direction_input ? input_devices : output_devices;
    const int p = getSelectedDevice(direction);
    if (!audioPresent() || p < 0 || size_t(p) >= list.size())
        return {};
    return list[size_t(p)].name_indexed;
}

// Keeps the order of the device list, so an entry's place in the result is the position that
// getSamplerates and openStream take. An entry reads like "USB Audio    (ALSA)".
wxArrayString kvl_audiomanager::getDeviceNames(int direction) const
{
    wxArrayString names;
    if (!pa_up)
        return names;
    for (const kvl_audiodeviceinfo& d : direction == direction_input ? input_devices : output_devices) {
        const PaHostApiInfo* api = backend->host_api_info(d.hostApi);
        names.Add(device_name(d.name) + "    (" + (api ? from_c(api->name) : wxString()) + ")");
    }
    return names;
}

// Asks PortAudio about each of the twelve standard rates, with the device's full channel count,
// and returns those it accepts as text such as "44100". An unknown position gives an empty list.
wxArrayString kvl_audiomanager::getSamplerates(int direction, unsigned position) const
{
    wxArrayString rates;
    const auto& list = direction == direction_input ? input_devices : output_devices;
    if (!pa_up || position >= list.size())
        return rates;
    const kvl_audiodeviceinfo& d = list[position];
    PaStreamParameters p{};
    p.device = d.index;
    p.channelCount = direction == direction_input ? d.maxInputChannels : d.maxOutputChannels;
    p.sampleFormat = paInt16;
    p.suggestedLatency = direction == direction_input ? d.defaultLowInputLatency : d.defaultLowOutputLatency;
    for (double r : standard_rates) {
        const PaError e = direction == direction_input ? backend->is_format_supported(&p, nullptr, r)
                                                        : backend->is_format_supported(nullptr, &p, r);
        if (e == paFormatIsSupported)
            rates.Add(wxString::Format("%g", r));
    }
    return rates;
}

// One stream has a single rate for both directions, so the argument is not used. 0.0 means no
// stream.
double kvl_audiomanager::getSamplerate(int) const
{
    PaStream* s = stream.load();
    const PaStreamInfo* info = s ? backend->stream_info(s) : nullptr;
    return info ? info->sampleRate : 0.0;
}

// In seconds, as PortAudio reports it for the open stream; 0.0 without one.
double kvl_audiomanager::getLatency(int direction) const
{
    PaStream* s = stream.load();
    const PaStreamInfo* info = s ? backend->stream_info(s) : nullptr;
    if (!info)
        return 0.0;
    return direction == direction_input ? info->inputLatency : info->outputLatency;
}

void kvl_audiomanager::setCurrentVolume(unsigned long channel, float factor)
{
    // A NaN or infinite factor would spread into every sample mixed with it, so the old factor
    // stays.
    if (!std::isfinite(factor))
        return;
    // Shared is enough to write here: the elements are atomic, and the lock only guards against
    // the vector being replaced.
    std::shared_lock<std::shared_mutex> lock(buffers_lock);
    if (channel < volume_factors.size())
        volume_factors[channel].store(factor);
}

wxString kvl_audiomanager::getErrorText(int code) const
{
    return from_c(backend->error_text(code));
}

// Called on the feeding threads, once per source channel. A channel the output does not have is
// dropped silently: a stereo source sent to channel 1 of a two-channel device writes its left
// block to channel 1 and loses the right one, meant for channel 2.
void kvl_audiomanager::emitter_write(kvl_audioemitter* emitter, const short* samples, unsigned long count,
                                     long channel)
{
    std::shared_lock<std::shared_mutex> lock(buffers_lock);
    if (channel < 0 || size_t(channel) >= channel_buffers.size() || size_t(channel) >= volume_factors.size())
        return;
    // Named from the buffer's side: read takes samples in from an emitter, and write in the
    // callback puts the mix out.
    channel_buffers[size_t(channel)]->read(emitter, samples, count, 1.0);
}

// Tells every buffer, as the manager keeps no record of which channels an emitter wrote to.
void kvl_audiomanager::emitter_signoff(kvl_audioemitter* emitter)
{
    std::shared_lock<std::shared_mutex> lock(buffers_lock);
    for (auto& b : channel_buffers)
        b->signoff(emitter);
}

// Empties the emitter's rings in all buffers, then marks what its stretcher holds for dropping.
// The stretcher is not cleared here because it belongs to the feeding thread, which does so at its
// next block.
void kvl_audiomanager::emitter_flush(kvl_audioemitter* emitter)
{
    std::shared_lock<std::shared_mutex> lock(buffers_lock);
    for (auto& b : channel_buffers)
        b->flush(emitter);
    if (emitter) {
        emitter->drop_stretcher_backlog();
        // A count of 0 also zeroes the stretcher's share, so the delay estimate starts again from
        // an empty queue.
        emitter->note_queued(0);
    }
}

size_t kvl_audiomanager::emitter_entries(kvl_audioemitter* emitter)
{
    std::shared_lock<std::shared_mutex> lock(buffers_lock);
    size_t n = 0;
    for (auto& b : channel_buffers) {
        // Each buffer's own mutex is taken inside buffers_lock; taking the two in the opposite
        // order elsewhere could deadlock.
        std::lock_guard<std::recursive_mutex> bl(b->mutex);
        n += b->emitters.count(emitter);
    }
    return n;
}

// The lock ends with the call, so the pointer holds only until the buffers are next removed, which
// any close or openStream does.
t_channelaudiobuffer<short>* kvl_audiomanager::channel_buffer(size_t channel)
{
    std::shared_lock<std::shared_mutex> lock(buffers_lock);
    return channel < channel_buffers.size() ? channel_buffers[channel].get() : nullptr;
}

// PortAudio takes a plain function; user is the manager that openStream passed in, and the call
// goes on to its member.
int kvl_audiomanager::main_PaCallback(const void* input, void* output, unsigned long frames,
                                      const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags flags, void* user)
{
    // A stream whose stop was left behind may call once more after the
    // manager went: at shut-down the manager is not touched.
    if (kvl_frameclock::shuttingdown.load())
        return callback_abort;
    return static_cast<kvl_audiomanager*>(user)->pa_MemberCallback(input, output, frames, time, flags);
}

int kvl_audiomanager::pa_MemberCallback(const void* input, void* output, unsigned long frames,
                                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags)
{
    if (kvl_frameclock::shuttingdown.load())
        return callback_abort;
    auto** out = static_cast<short**>(output);
    // An input-only stream has no output array; 0 channels then skips every loop that writes to
    // it.
    const int out_channels = out ? stream_output_channels.load() : 0;
    const size_t bytes = size_t(frames) * sizeof(short);
    // While buffers are made or removed, and while the system starts: silence.
    std::shared_lock<std::shared_mutex> lock(buffers_lock, std::try_to_lock);
    if (kvl_frameclock::startingup.load() || !lock.owns_lock()) {
        for (int n = 0; n < out_channels; ++n)
            std::memset(out[n], 0, bytes);
        return callback_continue;
    }
    try {
        // The output memory comes with undefined content, so a channel without a buffer or a
        // volume factor is written with zeros and not just skipped.
        for (int n = 0; n < out_channels; ++n) {
            if (size_t(n) >= channel_buffers.size() || size_t(n) >= volume_factors.size()) {
                std::memset(out[n], 0, bytes);
                continue;
            }
            channel_buffers[size_t(n)]->write(out[n], frames, volume_factors[size_t(n)].load());
            float level = 0.0f;
            // Samples from -8192 to 8191 span 16383, a level of about 0.5; a full-range block
            // would give 2.0 and is clamped to 1.0. The span is taken in double since it can reach
            // 65535, too much for a short. A block of fewer than two frames has no span and counts
            // as 0.
            if (frames >= 2) {
                short lo = out[n][0], hi = out[n][0];
                for (unsigned long i = 1; i < frames; ++i) {
                    lo = std::min(lo, out[n][i]);
                    hi = std::max(hi, out[n][i]);
                }
                level = float(std::clamp((double(hi) - double(lo)) * level_scale, 0.0, 1.0));
            }
            if (size_t(n) < levels.size())
                levels[size_t(n)].store(level);
        }
        // Only the first input channel is analysed, however many the device delivers. This comes
        // after the output is filled, so an exception here leaves the sound intact.
        if (input && stream_input_channels.load() > 0) {
            const auto* const* in = static_cast<const short* const*>(input);
            kvl_linksunten::analyse_input(in[0], frames);
        }
    } catch (...) {
    }
    // Reached after an exception too: one failed block does not end the stream.
    return callback_continue;
}
