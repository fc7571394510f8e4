#pragma once
// One output channel's mixing buffer: a ring per audio emitter that writes into
// the channel, mixed into the device's block by the stream callback with a gain
// ramp per emitter. The audio manager owns one per output channel and removes
// them with the stream. The recursive lock guards the emitter table, the flags
// and the gains; each ring has one writer (the emitter's producer thread, in
// read) and one reader (the callback, in write).
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "audio/kvl_audioringbuffer.h"

class kvl_audioemitter;

// An emitter's place in one channel buffer.
struct t_emitterbuffer {
    long written = 0;         // bytes the last write into the ring took
    bool signed_off = false;  // the emitter ended: mixed once more, then erased
    double last_gain = 0.0;   // reached at the end of the last mixed block
    // Shared with a producer that writes into it outside the lock, so that the
    // callback's erasing of a signed-off entry never frees it under the write.
    std::shared_ptr<kvl_audioringbuffer> ring;
};

template <class T> class t_channelaudiobuffer {
public:
    // Samples of silence written per step of the pre-fill.
    static constexpr unsigned long prefill_block_samples = 2048;

    t_channelaudiobuffer() = default;
    t_channelaudiobuffer(const t_channelaudiobuffer&) = delete;
    t_channelaudiobuffer& operator=(const t_channelaudiobuffer&) = delete;
    // Gives back the usage reference of every emitter still held.
    ~t_channelaudiobuffer();

    // Producer thread: queues count mono samples of emitter e; an emitter new
    // to the channel gets its ring, a usage reference and a pre-fill of
    // silence first. What does not fit is dropped. The factor is not used.
    void read(kvl_audioemitter* e, const T* samples, unsigned long count, double factor);
    // Callback thread: mixes every emitter into out (frames samples) at the
    // channel's factor, clipping at 32766 and -32767.
    void write(T* out, unsigned long frames, float channel_factor);
    // Queues the pre-fill of silence into e's ring; the samples it queued.
    long zero_ringbuffer(kvl_audioemitter* e);
    // Erases the entries of the emitters marked for deletion.
    void check_audioemitters_to_delete();

    // Under the lock: the emitter's next block fades in from silence, its
    // queued samples dropped.
    void flush(kvl_audioemitter* e);
    // Under the lock: marks e signed off when it has an entry.
    void signoff(kvl_audioemitter* e);
    // Drops every entry, giving back each emitter's usage reference.
    void release_all();
    // Entries held (tests and the manager's checks).
    size_t emitter_count();
    // The entry's gain and queued bytes, for tests; false without an entry.
    bool entry_state(kvl_audioemitter* e, double& last_gain, size_t& queued);

    std::recursive_mutex mutex;
    std::map<kvl_audioemitter*, t_emitterbuffer> emitters;
    std::set<kvl_audioemitter*> emitters_to_delete;

private:
    // The callback's block of ring samples, kept and grown, never shrunk.
    static inline std::vector<T> scratch;
};

extern template class t_channelaudiobuffer<short>;
