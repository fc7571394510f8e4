/*
 * Queues samples per emitter and mixes them into one output channel's block. A producer enters
 * through read, which makes the entry on first use, pre-fills its ring with silence and then
 * queues; the callback enters through write, which drains each ring, ramps its gain and erases
 * what signed off. An entry stands for one usage reference on its emitter, given back either in
 * its last mix or in release_all. The table is touched under the mutex, but the ring copy in read
 * runs outside it, so a long copy does not hold up the mix.
 */
#include "audio/kvl_channelaudiobuffer.h"

#include <cmath>
#include <cstring>

#include "audio/kvl_audioemitter.h"
#include "audio/kvl_audiomanager.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace {

constexpr long clip_high = 32767;
constexpr long clip_low = -32768;
// What a clipped sample becomes.
constexpr long clipped_high = 32766;
constexpr long clipped_low = -32767;
constexpr double default_preload_factor = 0.5;

// The pre-fill's source, shared read-only.
const short zero_block[t_channelaudiobuffer<short>::prefill_block_samples] = {};

// The rate serves as a byte count: 44100 gives 65536 bytes, which is 32768 shorts or about 0.74 s.
// Without a rate the ring falls back to its smallest size.
size_t ring_capacity()
{
    const double rate = kvl_audiomanager::current_out_samplerate.load();
    return kvl_audioringbuffer::next_power_of_two(rate > 0 ? size_t(rate) : 1);
}

} // namespace

template <class T> t_channelaudiobuffer<T>::~t_channelaudiobuffer()
{
    release_all();
}

template <class T>
void t_channelaudiobuffer<T>::read(kvl_audioemitter* e, const T* samples, unsigned long count, double)
{
    if (!e)
        return;
    std::shared_ptr<kvl_audioringbuffer> ring;
    bool fresh = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        auto it = emitters.find(e);
        if (it == emitters.end()) {
            t_emitterbuffer entry;
            entry.ring = std::make_shared<kvl_audioringbuffer>(ring_capacity());
            it = emitters.emplace(e, std::move(entry)).first;
            e->usage_reference_count_add();
            fresh = true;
        }
        ring = it->second.ring;
    }
    if (fresh)
        e->note_queued(zero_ringbuffer(e));
    const long took = long(ring->write(samples, size_t(count) * sizeof(T)));
    // Looked up again because the callback may have erased a signed-off entry while the lock was
    // free.
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = emitters.find(e);
    if (it != emitters.end())
        it->second.written = took;
}

template <class T> long t_channelaudiobuffer<T>::zero_ringbuffer(kvl_audioemitter* e)
{
    double factor = default_preload_factor;
    {
        kvl_singleton_ref<kvl_config> conf;
        factor = conf->getDouble("/audiomanager/out/", "preload_samples_factor", default_preload_factor);
    }
    if (!std::isfinite(factor) || factor < 0)
        factor = 0;
    std::shared_ptr<kvl_audioringbuffer> ring;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        auto it = emitters.find(e);
        if (it == emitters.end())
            return 0;
        ring = it->second.ring;
    }
    // In samples: factor 0.5, latency 0.1 s and 44100 Hz make about 2205. The loop writes whole
    // blocks of 2048, so two blocks, 4096 samples, are queued.
    const double due =
        factor * kvl_audiomanager::current_out_latency.load() * kvl_audiomanager::current_out_samplerate.load();
    // Limited by the ring: more silence than it holds is never queued.
    long n = long(std::min(due, double(ring->capacity())));
    long queued = 0;
    while (n > 0) {
        const size_t took = ring->write(zero_block, sizeof(zero_block));
        // A full ring takes nothing, and without this exit the loop could spin on it.
        if (took == 0)
            break;
        queued += long(took / sizeof(T));
        n -= long(prefill_block_samples);
    }
    return queued;
}

template <class T> void t_channelaudiobuffer<T>::write(T* out, unsigned long frames, float channel_factor)
{
    const size_t bytes = size_t(frames) * sizeof(T);
    std::memset(out, 0, bytes);
    // One scratch block serves all channels of this sample type, so their mixes must run one after
    // another. Growing to twice the need makes allocations in the callback rare.
    if (scratch.size() < frames)
        scratch.resize(size_t(frames) * 2);
    std::lock_guard<std::recursive_mutex> lock(mutex);
    for (auto& [e, entry] : emitters) {
        if (!entry.ring)
            continue;
        const size_t got = entry.ring->read(scratch.data(), bytes);
        std::memset(reinterpret_cast<unsigned char*>(scratch.data()) + got, 0, bytes - got);
        e->note_mixed(int64_t(entry.ring->read_available() / sizeof(T)), frames);
        // A ring that ran short gets the target 0, so the samples that did arrive fade out instead
        // of breaking off into the padding.
        double g = got == bytes ? double(float(double(channel_factor) * e->get_volume())) : 0.0;
        if (entry.signed_off) {
            // Faded out over this last block, then erased with its ring.
            if (emitters_to_delete.insert(e).second)
                e->usage_reference_count_decrease();
            g = 0.0;
        }
        const double from = entry.last_gain;
        for (unsigned long i = 0; i < frames; ++i) {
            // From 0 to 1 over 1024 frames, sample 512 gets 0.5 and the last one 1023/1024. The
            // target itself falls on the first sample of the next block, so blocks join without a
            // step.
            const double gain = double(i) * (g - from) / double(frames) + from;
            // Clipping follows each emitter's addition, not the final sum: 30000 plus 10000
            // becomes 32766, and a later emitter's -10000 then gives 22766.
            const long x = long(gain * double(scratch[i]) + double(out[i]));
            out[i] = T(x > clip_high ? clipped_high : x < clip_low ? clipped_low : x);
        }
        entry.last_gain = g;
    }
    // Erasing waits until here because removing an entry inside the loop would invalidate its
    // iterator.
    check_audioemitters_to_delete();
}

template <class T> void t_channelaudiobuffer<T>::check_audioemitters_to_delete()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    for (kvl_audioemitter* e : emitters_to_delete)
        emitters.erase(e);
    emitters_to_delete.clear();
}

template <class T> void t_channelaudiobuffer<T>::flush(kvl_audioemitter* e)
{
    // Flushing moves the reader's count, so the callback must be kept out; it reads rings under
    // this same lock.
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = emitters.find(e);
    if (it == emitters.end())
        return;
    if (it->second.ring)
        it->second.ring->flush();
    it->second.last_gain = 0.0;
}

template <class T> void t_channelaudiobuffer<T>::signoff(kvl_audioemitter* e)
{
    // Just marks the entry: the fade and the erasure happen in the next write, and without one the
    // entry stays until release_all.
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = emitters.find(e);
    if (it != emitters.end())
        it->second.signed_off = true;
}

template <class T> void t_channelaudiobuffer<T>::release_all()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // Entries whose reference went with their last mix are erased already.
    std::map<kvl_audioemitter*, t_emitterbuffer> gone;
    gone.swap(emitters);
    for (auto& [e, entry] : gone)
        if (!emitters_to_delete.count(e)) {
            // Its ring goes: nothing of it is queued any more.
            e->note_queued(0);
            e->usage_reference_count_decrease();
        }
    emitters_to_delete.clear();
}

template <class T> size_t t_channelaudiobuffer<T>::emitter_count()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return emitters.size();
}

template <class T> bool t_channelaudiobuffer<T>::entry_state(kvl_audioemitter* e, double& last_gain, size_t& queued)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = emitters.find(e);
    if (it == emitters.end())
        return false;
    last_gain = it->second.last_gain;
    queued = it->second.ring ? it->second.ring->read_available() : 0;
    return true;
}

// The member bodies live in this file, so another sample type needs its own instantiation here.
template class t_channelaudiobuffer<short>;
