#pragma once
// Movie and sound fixtures for the tests of the FFmpeg media: each is made once
// with the `ffmpeg` command from lavfi sources into a cache folder of the build
// and then shared by every test process of the run. Recipes are short and small
// (160 x 120, 1 to 2 s) except where a size matters. Main thread of the test
// program (any thread would do: making a fixture is locked across processes).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kvl_test_support.h"

namespace kvl_test {

enum class test_movie {
    h264,               // 2 s, 25 fps, 160 x 120, no B-frames, no audio (mp4)
    h264_bframes_audio, // 2 s, 25 fps, 160 x 120, 2 B-frames, AAC 48 kHz stereo (mp4)
    prores_mov,         // 1 s, 25 fps, 160 x 120, ProRes 422 proxy (mov)
    yuv444p,            // 1 s, 25 fps, 160 x 120, H.264 in 4:4:4 (mp4)
    no_duration,        // 2 s, 25 fps, 160 x 120 H.264 in live Matroska written to a pipe: no stated duration
    mpegts_offset,      // 2 s, 25 fps, 160 x 120 H.264 + AAC, MPEG-TS starting at 10 s
    sine_wav_48k,       // 1 s, 440 Hz, 48 kHz stereo 16-bit WAV
    sine_wav_22k,       // 1 s, 440 Hz, 22.05 kHz stereo 16-bit WAV
    mp3_cover,          // 1 s MP3 44.1 kHz stereo with a 64 x 64 PNG cover picture
    subtitle_only,      // Matroska with one subtitle stream and nothing else
    cut_index_front,    // 4 s H.264 mp4, index in front, cut to 60 % of its size
    cut_index_end,      // 4 s H.264 mp4, index at the end, cut to 60 % of its size
    h264_1080p,         // 0.4 s, 25 fps, 1920 x 1080 H.264, no audio (mp4)
    adpcm_wav,       // 2 s, 440 Hz, 48 kHz stereo ADPCM WAV: each packet holds several blocks, one frame each
    garbage_streams, // 1 s H.264 mp4 whose boxes stand but whose picture size, codec setup and samples are
                     // junk
    // HAP in .mov, 1 s, 25 fps, 160 x 120 of one source (testsrc2): the variants
    // of one format unpack to the same texture bytes.
    hap_dxt1,               // HAP (Hap1), Snappy, 1 chunk
    hap_dxt1_chunks4,       // HAP, Snappy, 4 chunks
    hap_dxt1_plain,         // HAP, no second-stage compressor, 1 chunk
    hap_dxt1_plain_chunks4, // HAP, no second-stage compressor, 4 chunks
    hap_alpha,              // HAP Alpha (Hap5), Snappy, 1 chunk
    hap_alpha_chunks4,      // HAP Alpha, Snappy, 4 chunks
    hap_alpha_plain,        // HAP Alpha, no second-stage compressor
    hap_q,                  // HAP Q (HapY), Snappy, 1 chunk
    hap_q_chunks4,          // HAP Q, Snappy, 4 chunks
    hap_q_plain,            // HAP Q, no second-stage compressor
    hap_dxt1_audio,         // HAP, Snappy, 1 chunk, with AAC 48 kHz stereo
    hap_dxt1_tagged_hap5,   // hap_dxt1's frames re-tagged "Hap5" (DXT1 data under the DXT5 tag)
    hap_q_alpha,            // HapM by the HAP writer: hap_q's frames plus an RGTC1 alpha plane (4 chunks)
    hap_r,                  // Hap7 by the HAP writer: BPTC test texture, Snappy, 4 chunks
    // 1080p, 0.4 s, 25 fps, testsrc2 through the noise filter (benchmarks).
    hap_1080p_dxt1,          // HAP, Snappy, 1 chunk
    hap_1080p_alpha,         // HAP Alpha, Snappy, 1 chunk
    hap_1080p_q,             // HAP Q, Snappy, 1 chunk
    hap_1080p_dxt1_chunks16, // HAP, Snappy, 16 chunks
    // 2 s, 25 fps, 192 x 108 H.264 (the output's shape), no audio, each
    // picture showing its own index (counted_frame reads it back).
    counted_intra, // every picture a key frame
    counted_gop10, // a key frame every 10 pictures, none at scene changes
    // The same pictures as MPEG-2 (a key frame every 12) in an MPEG program
    // stream, whose video starts at 0.54 s and stamps only some packets.
    counted_mpeg2_ps,
    counted_mpeg2_ps_interlaced, // coded interlaced, top field first
    counted_mpeg2_ps_long,       // 4 s of counted_mpeg2_ps in seven bars (counted_mpeg2_long_bars)
    // The same at 30 s (750 pictures), their indexes in counted_long_bars bars.
    counted_long_intra,  // every picture a key frame
    counted_long_gop10,  // a key frame every 10 pictures
    counted_long_gop250, // a key frame every 250 pictures
    counted_long_hap,    // HAP (Hap1), Snappy, 1 chunk, in .mov
    // At 960 x 540 under a moving grain, a key frame every 250: decoding a
    // group of pictures takes a good part of a second.
    counted_long_gop250_540p,
};

// The pictures of the counted movies carry their index: the upper half holds
// six bars side by side, bar i from the left bright when bit i of the index
// is set and dark when not; the lower half is mid-grey in every picture, so
// that the picture can be found on a dark background.
inline constexpr int counted_bars = 6;
// The index a picture of a counted movie shows, read through `luma` (the
// brightness 0..255 at a point given as fractions of the picture's width and
// height from its top left); -1 when a bar is neither dark nor bright.
int counted_frame(const std::function<int(double x, double y)>& luma, int bars = counted_bars);
// The bars of counted_mpeg2_ps_long, whose 100 pictures need seven.
inline constexpr int counted_mpeg2_long_bars = 7;
// The bars of the 30 s counted movies (counted_long_*).
inline constexpr int counted_long_bars = 10;

// What a fixture is, for the tests' expectations.
struct test_movie_info {
    const char* name;
    int width = 0; // 0 without video
    int height = 0;
    double fps = 0.0;
    double seconds = 0.0; // intended length
    int audio_rate = 0;   // 0 without audio
    int channels = 0;
};
const test_movie_info& describe(test_movie which);

// The fixture's path, made on first use; empty when it cannot be made (no
// ffmpeg command, or the command failed), with the reason in *why.
std::filesystem::path movie_file(test_movie which, std::string* why = nullptr);

// The folder the fixtures are kept in (made on first use).
std::filesystem::path movie_cache_dir();

// The file stem.extension in dir, made by `make` (given a temporary path in
// dir) the first time any test process of the build asks; empty when `make`
// failed, with the reason in *why.
std::filesystem::path
fixture_once(const std::filesystem::path& dir, const std::string& stem, const std::string& extension,
             const std::function<bool(const std::filesystem::path& out, std::string* why)>& make,
             std::string* why = nullptr);

// Decodes the first `frames` pictures of a file with the ffmpeg command into
// tightly packed BGRA rows (the command's default scaler), appended to `out`;
// false with the reason when the command fails.
bool ffmpeg_decode_bgra(const std::filesystem::path& file, int frames, std::vector<unsigned char>& out,
                        std::string* why = nullptr);

// Runs a program found on PATH (command[0]) with its arguments, standard
// input from /dev/null and standard output into `stdout_file` when given;
// true when it ended with status 0, else the reason in *why.
bool run_program(const std::vector<std::string>& command, std::string* why = nullptr,
                 const std::filesystem::path& stdout_file = {});

// Runs the ffmpeg command with the arguments (after "-nostdin -y -loglevel
// error"), standard output into `stdout_file` when given; true when it ended
// with status 0. The reason of a failure in *why.
bool run_ffmpeg(const std::vector<std::string>& args, std::string* why = nullptr,
                const std::filesystem::path& stdout_file = {});

// A PCM WAV file's bytes with the header stating exactly these values, however
// damaged (a rate no sound card takes, say), and `data_bytes` bytes of samples.
std::string claimed_wav(uint32_t rate, uint16_t channels, uint16_t bits, size_t data_bytes);

// A one-second Matroska movie (64 x 36 MPEG-4 pictures) whose 8 kHz PCM sound
// track's header is edited to claim `rate`; false with the reason otherwise.
bool movie_claiming_sound_rate(const std::filesystem::path& file, double rate, std::string* why = nullptr);

} // namespace kvl_test

// Sets `var` (a std::filesystem::path) to the fixture, or skips the test (a
// failure under the test command) when it cannot be made.
#define KVL_TEST_MOVIE(var, which)                                                                           \
    std::filesystem::path var;                                                                               \
    do {                                                                                                     \
        std::string kvl_movie_why_;                                                                          \
        var = ::kvl_test::movie_file((which), &kvl_movie_why_);                                              \
        if (var.empty())                                                                                     \
            KVL_SKIP_OR_FAIL("movie fixture: " + kvl_movie_why_);                                            \
    } while (false)
