#pragma once
// Checks an image sequence's cache blocks when it opens: blocks missing or
// older than their source images are queued with the compressor thread. When
// some are missing and the operator opened the media at the console, asks for
// quality and frame rate first ("Compress To Hardware"), with the lossless
// and size checks; other opens on the main thread use the stored choices and
// are accepted. Checks on worker threads queue nothing. All
// the work happens in the constructor, on the opener's thread; only one check
// runs at a time (missingblocs is shared).
#include <cstdint>
#include <vector>

#include "widgets/kvl_foreach_vector.h"

class kvl_cached_media;
class kvl_compressthread;

// First frames of the blocks the last check found missing.
inline std::vector<int> missingblocs;
// The frame interval at which the check reports progress.
inline int progress_display_step_a = 400;

class kvl_compressionmanager {
public:
    // compressor: where missing blocks go; null queues nothing.
    kvl_compressionmanager(kvl_cached_media* media, kvl_compressthread* compressor);
    ~kvl_compressionmanager() = default;
    kvl_compressionmanager(const kvl_compressionmanager&) = delete;
    kvl_compressionmanager& operator=(const kvl_compressionmanager&) = delete;

    // False only when the operator declined.
    uint8_t accepted = 1;

    static constexpr int block_frames = 50;
    static constexpr uint32_t lossless_warning_pixels = 1048576;
    static constexpr int estimate_frames = 1000;

    // Whether the block starting at b must be (re)written: its file is
    // missing, unreadable, older than the media's frames, or its header is
    // not one the reader takes for this media's block.
    static bool block_missing(kvl_cached_media* media, int b);
    // Progress fraction reported at block b: b / frame count.
    static double check_fraction(int b, uint32_t framecount);

    // The stored choices, clamped to the dialog's ranges.
    static int stored_quality();
    static int stored_frame_rate();
    // Whether the compressors of the quality take a w x h frame (the lossy
    // ones need multiples of four).
    static bool size_fits(int quality, uint32_t w, uint32_t h);

private:
    // Asks the operator; false when declined. Main thread only.
    bool ask(kvl_cached_media* media);
};

// Asks the compressor for each listed block, in list order.
void request_to_compressor(kvl_compressthread* compressor, kvl_cached_media* media,
                           foreach_vector<int>& blocks);
// Frames the listed blocks hold: per block start b, the frame count minus
// (b / 50) * 50, capped at 50 (0 for starts past the end).
uint64_t get_num_to_compress(kvl_cached_media* media, foreach_vector<int>& blocks);
