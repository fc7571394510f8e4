/*
 * Makes the media files that tests play, by running the ffmpeg command or by wrapping texture
 * sections in a mov, and keeps them in a cache folder. A table ties a test_movie value to its
 * expected properties and a maker function; movie_file looks the entry up and hands the maker to
 * fixture_once. That takes a process-wide mutex, then a file lock, runs the maker on a temporary
 * name and renames the result. Makers that need ffmpeg go through run_ffmpeg to run_program, and a
 * failure travels back as false plus an optional text in why. The remaining functions decode a
 * file to raw pictures, build files with chosen header values, and read a picture's number back
 * from its brightness.
 */
#include "kvl_test_movies.h"

#include "kvl_test_hapwriter.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <system_error>

// Handed to posix_spawnp, so a child sees the same environment as the test; POSIX leaves the
// declaration to the program.
extern char** environ;

namespace kvl_test {
namespace {

namespace fs = std::filesystem;
using args_t = std::vector<std::string>;

// Input arguments of the usual sources.
args_t video_source(const char* size, double seconds)
{
    // The length is the source's own: a "-t" here would apply to the next input.
    return {"-f", "lavfi", "-i",
            std::string("testsrc2=size=") + size + ":rate=25:duration=" + std::to_string(seconds)};
}
// Follows video_source in a list when a movie has sound, which makes the picture input 0 and the
// sound input 1.
args_t sine_source(int rate, double seconds)
{
    return {"-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=" + std::to_string(rate) +
                ":duration=" + std::to_string(seconds)};
}
// Argument order carries meaning: ffmpeg applies options to the next file named, so the inputs
// come first, then the output's options, and encode adds the output path last.
args_t operator+(args_t a, const args_t& b)
{
    // The left side is a copy, so adding a list to itself works too.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Built when this source's globals are initialised. The recipes read it when a movie is made, so a
// fixture asked for by another source's global initialiser could find it still empty.
const args_t x264_fast = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "12"};

// The counted movies' pictures (see counted_frame): luma 235 or 16 in the
// bars of the upper half by the bits of the picture number N, 128 below.
args_t counted_source(int seconds = 2, int bars = counted_bars)
{
    // Bar i shows bit i of N. Picture 5 is binary 101, so bars 0 and 2 are 235 and bar 1 is 16.
    // Numbers repeat after 2^bars pictures: two seconds are 50 pictures and need at least 6 bars.
    // The filter text must stay the last argument, because counted_long_grain_source appends to
    // it.
    return {"-f", "lavfi", "-i", "color=c=black:size=192x108:rate=25:duration=" + std::to_string(seconds), "-vf",
            "format=yuv420p,geq=lum='if(lt(Y,H/2),if(mod(floor(N/pow(2,floor(X*" + std::to_string(bars) +
                "/W))),2),235,16),128)':cb=128:cr=128"};
}
args_t counted_long_source()
{
    // 30 seconds at 25 pictures are 750 numbers, which takes at least ten bars: 2^9 is 512, 2^10
    // is 1024.
    return counted_source(30, counted_long_bars);
}
// The same at 960 x 540 under a moving grain, which makes a picture cost
// about what a filmed one of that size does to decode.
args_t counted_long_grain_source()
{
    args_t a = counted_long_source();
    // Extends the filter chain, the list's last element. Five times the size with neighbour
    // scaling keeps the bar edges sharp, and the light noise leaves 16 and 235 well away from the
    // limits 64 and 192 in counted_frame.
    a.back() += ",scale=960:540:flags=neighbor,noise=alls=8:allf=t";
    return a;
}
// Key frames exactly every `gop` pictures.
args_t counted_x264(const char* gop)
{
    // The zero threshold turns scene-cut detection off; with it on, the encoder could add a key
    // frame where many bars flip at once. A gop of "1" makes each picture a key frame.
    return {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", gop, "-keyint_min", gop,
            "-sc_threshold", "0"};
}

// One fixture: the enumerator that asks for it, the properties tests compare against, and how to
// make it. A change to make or its arguments has to keep info true, since nothing here compares
// the two.
struct recipe {
    test_movie which;
    test_movie_info info;
    // Ends the temporary name as well as the final one, because ffmpeg picks the container by it
    // where a recipe passes no "-f".
    const char* extension;
    // Makes the file at the path (a temporary name in the cache folder).
    std::function<bool(const fs::path& out, std::string* why)> make;
};

// Runs ffmpeg with the path as the last argument, which makes it the output file; the options
// before it apply to that output.
bool encode(const args_t& args, const fs::path& out, std::string* why)
{
    return run_ffmpeg(args + args_t{out.string()}, why);
}

// A copy of a freshly made movie, cut to 60 % of its size.
bool cut_copy(const args_t& args, const fs::path& out, std::string* why)
{
    // Ends in .mp4 so that ffmpeg still chooses that container; the name before it is the caller's
    // temporary one.
    const fs::path whole = out.string() + ".whole.mp4";
    if (!encode(args, whole, why))
        return false;
    // One error code runs through the three steps, and a step is skipped once an earlier one has
    // failed, so a file that was not shortened does not reach the output name.
    std::error_code ec;
    const auto size = fs::file_size(whole, ec);
    // Whole-number arithmetic rounds down: 1001 bytes become 600.
    if (!ec)
        fs::resize_file(whole, size * 6 / 10, ec);
    if (!ec)
        fs::rename(whole, out, ec);
    if (ec) {
        fs::remove(whole, ec);
        if (why)
            *why = "cannot cut the movie copy";
        return false;
    }
    return true;
}

// Overwrites, in a freshly made H.264 mp4, the picture sizes of the track
// header and the sample description, the codec setup and every sample byte:
// the boxes still parse, the stream's parameters cannot be found.
bool garbage_streams_copy(const args_t& args, const fs::path& out, std::string* why)
{
    const fs::path whole = out.string() + ".whole.mp4";
    if (!encode(args, whole, why))
        return false;
    std::string bytes;
    {
        // The inner block closes the file before it is removed below.
        std::ifstream in(whole, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ec;
    fs::remove(whole, ec);
    // An mp4 box starts with a big-endian 32-bit size, then its four-letter type. The searches
    // below find the type, so the size sits in the four bytes before it and counts from there: 00
    // 00 00 5c gives 92. Needs type_at of 4 or more.
    const auto box_size = [&](size_t type_at) {
        uint32_t n = 0;
        for (size_t k = type_at - 4; k < type_at; ++k)
            n = (n << 8) | static_cast<unsigned char>(bytes[k]);
        return static_cast<size_t>(n);
    };
    const size_t stsd = bytes.find("stsd");
    // Searched from the sample description on, because "avc1" can also stand in the list of brands
    // at the front of the file.
    const size_t avc1 = stsd == std::string::npos ? stsd : bytes.find("avc1", stsd);
    const size_t avcc = stsd == std::string::npos ? stsd : bytes.find("avcC", stsd);
    const size_t tkhd = bytes.find("tkhd");
    const size_t mdat = bytes.find("mdat");
    const bool found = avc1 != std::string::npos && avcc != std::string::npos && tkhd != std::string::npos &&
                       mdat != std::string::npos && tkhd >= 4 && avcc >= 4;
    // Counted from the sample entry's type: 4 bytes of type, 24 of reserved and
    // reference fields, then width and height.
    constexpr size_t entry_size_at = 28;
    // The order matters: found rules out npos and positions below 4 before box_size reads the
    // bytes ahead of the type. The ends of both boxes must lie inside the file, or the fills below
    // would write past the string.
    if (!found || avc1 + entry_size_at + 4 > bytes.size() || tkhd - 4 + box_size(tkhd) > bytes.size() ||
        avcc - 4 + box_size(avcc) > bytes.size()) {
        if (why)
            *why = "the made mp4 has not the expected boxes";
        return false;
    }
    // Four bytes cover both 16-bit fields, width and height.
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(avc1 + entry_size_at), 4, '\0');
    // Keeps the box's size and type, so a parser still steps over it correctly. With the type at
    // 1000 and a size of 50 the box spans 996 to 1045, and 1004 to 1045 are overwritten.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(avcc + 4),
              bytes.begin() + static_cast<std::ptrdiff_t>(avcc - 4 + box_size(avcc)), '\xff');
    // The track header ends with its width and height (16.16 fixed point).
    const size_t tkhd_end = tkhd - 4 + box_size(tkhd);
    // Width and height take four bytes each, hence the last eight.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(tkhd_end - 8),
              bytes.begin() + static_cast<std::ptrdiff_t>(tkhd_end), '\0');
    // Runs to the end of the file, so the media data has to be the last box. The recipe passes
    // +faststart for that; with the index behind the data, this fill would destroy the index too.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(mdat + 4), bytes.end(), '\xff');
    std::ofstream f(out, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) {
        if (why)
            *why = "cannot write the spoilt movie";
        return false;
    }
    return true;
}

// HAP through the ffmpeg command's encoder: format (hap, hap_alpha, hap_q),
// chunk count and second-stage compressor (snappy, none).
args_t hap_encoder(const char* format, int chunks, const char* compressor)
{
    return {"-c:v", "hap", "-format", format, "-chunks", std::to_string(chunks), "-compressor", compressor};
}
// Light enough that Snappy still shrinks the sections (stronger noise makes the
// encoder store them plain).
const char* const hap_noise = "noise=alls=4:allf=t";

// The lambda copies the pointers, not the text behind them. The recipe lives as long as the table,
// so format and compressor must be string literals or live as long.
recipe hap_recipe(test_movie which, const char* name, const char* format, int chunks, const char* compressor)
{
    return {which, {name, 160, 120, 25, 1, 0, 0}, "mov", [=](const fs::path& out, std::string* why) {
                return encode(video_source("160x120", 1) + hap_encoder(format, chunks, compressor), out, why);
            }};
}
recipe hap_1080p_recipe(test_movie which, const char* name, const char* format, int chunks)
{
    // 0.4 seconds at 25 pictures a second make ten large pictures, which keeps the file small.
    return {which, {name, 1920, 1080, 25, 0.4, 0, 0}, "mov", [=](const fs::path& out, std::string* why) {
                return encode(video_source("1920x1080", 0.4) + args_t{"-vf", hap_noise} +
                                  hap_encoder(format, chunks, "snappy"),
                              out, why);
            }};
}

// HapM: the frames of a freshly made HAP Q movie, each wrapped with an alpha
// plane into a multiple-image frame.
bool make_hap_q_alpha(const fs::path& out, std::string* why)
{
    const fs::path q = out.string() + ".q.mov";
    // The steps are chained through ok, so that the intermediate movie is removed below whether
    // they succeed or not.
    bool ok = encode(video_source("160x120", 1) + hap_encoder("hap_q", 1, "snappy"), q, why);
    std::vector<hap_bytes> packets;
    int w = 0, h = 0;
    ok = ok && read_video_packets(q, packets, &w, &h, why);
    std::error_code ec;
    fs::remove(q, ec);
    if (!ok)
        return false;
    std::vector<hap_bytes> frames;
    for (size_t i = 0; i < packets.size(); ++i) {
        hap_texture_options alpha;
        alpha.chunks = 4;
        // The packet is already a complete HAP Q section and goes in unchanged, followed by the
        // alpha section. Width and height come from the movie read back, so both planes have the
        // same size.
        frames.push_back(hap_multiple_image_frame(
            {packets[i], hap_texture_section(hap_section::format_rgtc1,
                                             rgtc1_test_texture(w, h, static_cast<int>(i)), alpha)}));
    }
    return write_hap_mov(out, "HapM", w, h, 25, frames, why);
}

bool make_hap_r(const fs::path& out, std::string* why)
{
    std::vector<hap_bytes> frames;
    hap_texture_options options;
    options.chunks = 4;
    // 25 pictures at 25 a second give the one second stated in the table. No encoder runs here:
    // the textures are generated and packed directly.
    for (int i = 0; i < 25; ++i)
        frames.push_back(
            hap_texture_section(hap_section::format_bptc, bptc_test_texture(160, 120, i), options));
    return write_hap_mov(out, "Hap7", 160, 120, 25, frames, why);
}

const std::vector<recipe>& recipes()
{
    // Built on the first call, which C++ makes thread-safe, and constant from then on. find and
    // describe hand out references into it, so it must not become something that is rebuilt or
    // resized.
    static const std::vector<recipe> all = {
        {test_movie::h264,
         {"h264", 160, 120, 25, 2, 0, 0},
         "mp4",
         [](const fs::path& out, std::string* why) {
             // Without B-frames, pictures are stored in the order they are shown.
             return encode(video_source("160x120", 2) + x264_fast + args_t{"-bf", "0"}, out, why);
         }},
        {test_movie::h264_bframes_audio,
         {"h264_bframes_audio", 160, 120, 25, 2, 48000, 2},
         "mp4",
         [](const fs::path& out, std::string* why) {
             // b-adapt=0 stops the encoder from choosing how many B-frames to use, so runs of two
             // appear regardless of content and the decoding order differs from the display order.
             return encode(video_source("160x120", 2) + sine_source(48000, 2) +
                               args_t{"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g",
                                      "12", "-bf", "2", "-x264-params", "b-adapt=0", "-c:a", "aac", "-b:a",
                                      "64k", "-ac", "2", "-shortest"},
                           out, why);
         }},
        {test_movie::prores_mov,
         {"prores_mov", 160, 120, 25, 1, 0, 0},
         "mov",
         [](const fs::path& out, std::string* why) {
             return encode(video_source("160x120", 1) + args_t{"-c:v", "prores_ks", "-profile:v", "0"}, out,
                           why);
         }},
        {test_movie::yuv444p,
         {"yuv444p", 160, 120, 25, 1, 0, 0},
         "mp4",
         [](const fs::path& out, std::string* why) {
             return encode(video_source("160x120", 1) +
                               args_t{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv444p"},
                           out, why);
         }},
        {test_movie::no_duration,
         {"no_duration", 160, 120, 25, 2, 0, 0},
         "mkv",
         [](const fs::path& out, std::string* why) {
             // Written to a pipe, the muxer cannot go back to store the duration.
             return run_ffmpeg(video_source("160x120", 2) + x264_fast +
                                   args_t{"-bf", "0", "-f", "matroska", "-live", "1", "pipe:1"},
                               why, out);
         }},
        {test_movie::mpegts_offset,
         {"mpegts_offset", 160, 120, 25, 2, 48000, 2},
         "ts",
         [](const fs::path& out, std::string* why) {
             // Timestamps start about ten seconds in instead of near zero, so a reader has to take
             // the start time into account to get positions from 0 to 2 seconds.
             return encode(
                 video_source("160x120", 2) + sine_source(48000, 2) + x264_fast +
                     args_t{"-bf", "0", "-c:a", "aac", "-ac", "2", "-output_ts_offset", "10", "-f", "mpegts"},
                 out, why);
         }},
        {test_movie::sine_wav_48k,
         {"sine_wav_48k", 0, 0, 0, 1, 48000, 2},
         "wav",
         [](const fs::path& out, std::string* why) {
             // The sine source is mono; "-ac 2" gives the two channels the table states.
             return encode(sine_source(48000, 1) + args_t{"-ac", "2", "-c:a", "pcm_s16le"}, out, why);
         }},
        {test_movie::sine_wav_22k,
         {"sine_wav_22k", 0, 0, 0, 1, 22050, 2},
         "wav",
         [](const fs::path& out, std::string* why) {
             return encode(sine_source(22050, 1) + args_t{"-ac", "2", "-c:a", "pcm_s16le"}, out, why);
         }},
        {test_movie::mp3_cover,
         {"mp3_cover", 0, 0, 0, 1, 44100, 2},
         "mp3",
         [](const fs::path& out, std::string* why) {
             // The cover is made first: an endless picture source beside the
             // sound never lets the muxer finish.
             const fs::path cover = out.string() + ".cover.png";
             // The picture source has no end of its own; "-frames:v 1" stops it after one picture.
             bool ok =
                 encode({"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=1", "-frames:v", "1"}, cover, why);
             // Input 0 is the sound and input 1 the cover. The picture is copied in as an attached
             // image, not as a video track, which is why the table states no picture size.
             ok = ok && encode(sine_source(44100, 1) + args_t{"-i", cover.string(), "-map", "0:a", "-map",
                                                              "1:v", "-ac", "2", "-c:a", "libmp3lame", "-c:v",
                                                              "copy", "-disposition:v", "attached_pic",
                                                              "-id3v2_version", "3"},
                               out, why);
             std::error_code ec;
             fs::remove(cover, ec);
             return ok;
         }},
        {test_movie::subtitle_only,
         {"subtitle_only", 0, 0, 0, 2, 0, 0},
         "mkv",
         [](const fs::path& out, std::string* why) {
             const fs::path srt = out.string() + ".srt";
             {
                 // The block closes the file, and so flushes it, before ffmpeg opens it.
                 std::ofstream f(srt);
                 // Two cues of one second each make up the stated two seconds.
                 f << "1\n00:00:00,000 --> 00:00:01,000\nfirst\n\n2\n00:00:01,000 --> 00:00:02,000\nsecond\n";
             }
             const bool ok = encode({"-i", srt.string(), "-c:s", "srt"}, out, why);
             std::error_code ec;
             fs::remove(srt, ec);
             return ok;
         }},
        {test_movie::cut_index_front,
         {"cut_index_front", 160, 120, 25, 4, 0, 0},
         "mp4",
         [](const fs::path& out, std::string* why) {
             // With the index moved to the front, the cut takes picture data: the index still
             // reads whole but lists samples beyond the end of the file.
             return cut_copy(video_source("160x120", 4) + x264_fast +
                                 args_t{"-bf", "0", "-movflags", "+faststart"},
                             out, why);
         }},
        {test_movie::cut_index_end,
         {"cut_index_end", 160, 120, 25, 4, 0, 0},
         "mp4",
         [](const fs::path& out, std::string* why) {
             // Here the index is written behind the picture data, so the cut hits the index.
             return cut_copy(video_source("160x120", 4) + x264_fast + args_t{"-bf", "0"}, out, why);
         }},
        {test_movie::counted_intra,
         {"counted_intra", 192, 108, 25, 2, 0, 0},
         "mp4",
         [](const fs::path& out, std::string* why) { return encode(counted_source() + counted_x264("1"), out, why); }},
        {test_movie::counted_gop10,
         {"counted_gop10", 192, 108, 25, 2, 0, 0},
         "mp4",
         [](const fs::path& out, std::string* why) { return encode(counted_source() + counted_x264("10"), out, why); }},
        {test_movie::counted_mpeg2_ps,
         {"counted_mpeg2_ps", 192, 108, 25, 2, 0, 0},
         "mpg",
         [](const fs::path& out, std::string* why) {
             // The vob format is an MPEG program stream. The low quantiser keeps the bars close to
             // 16 and 235, so the numbers stay readable.
             return encode(counted_source() + args_t{"-c:v", "mpeg2video", "-q:v", "2", "-f", "vob"}, out, why);
         }},
        {test_movie::counted_mpeg2_ps_interlaced,
         {"counted_mpeg2_ps_interlaced", 192, 108, 25, 2, 0, 0},
         "mpg",
         [](const fs::path& out, std::string* why) {
             // Coded as interlaced with the top field first, though both fields of a picture come
             // from the same source picture, so the numbers still read.
             return encode(counted_source() + args_t{"-c:v", "mpeg2video", "-q:v", "2", "-flags", "+ildct+ilme",
                                                     "-top", "1", "-f", "vob"},
                           out, why);
         }},
        {test_movie::counted_mpeg2_ps_long,
         {"counted_mpeg2_ps_long", 192, 108, 25, 4, 0, 0},
         "mpg",
         [](const fs::path& out, std::string* why) {
             // Four seconds are 100 pictures, which takes at least seven bars.
             return encode(counted_source(4, counted_mpeg2_long_bars) +
                               args_t{"-c:v", "mpeg2video", "-q:v", "2", "-f", "vob"},
                           out, why);
         }},
        {test_movie::counted_long_intra,
         {"counted_long_intra", 192, 108, 25, 30, 0, 0},
         "mp4",
         [](const fs::path& out, std::string* why) { return encode(counted_long_source() + counted_x264("1"), out, why); }},
        {test_movie::counted_long_gop10,
         {"counted_long_gop10", 192, 108, 25, 30, 0, 0},
         "mp4",
         [](const fs::path& out, std::string* why) { return encode(counted_long_source() + counted_x264("10"), out, why); }},
        {test_movie::counted_long_gop250,
         {"counted_long_gop250", 192, 108, 25, 30, 0, 0},
         "mp4",
         [](const fs::path& out, std::string* why) { return encode(counted_long_source() + counted_x264("250"), out, why); }},
        {test_movie::counted_long_hap,
         {"counted_long_hap", 192, 108, 25, 30, 0, 0},
         "mov",
         [](const fs::path& out, std::string* why) {
             // HAP stores each picture on its own, so no position depends on an earlier picture.
             return encode(counted_long_source() + hap_encoder("hap", 1, "snappy"), out, why);
         }},
        {test_movie::counted_long_gop250_540p,
         {"counted_long_gop250_540p", 960, 540, 25, 30, 0, 0},
         "mp4",
         [](const fs::path& out, std::string* why) {
             return encode(counted_long_grain_source() + counted_x264("250"), out, why);
         }},
        {test_movie::h264_1080p,
         {"h264_1080p", 1920, 1080, 25, 0.4, 0, 0},
         "mp4",
         [](const fs::path& out, std::string* why) {
             return encode(video_source("1920x1080", 0.4) + x264_fast + args_t{"-bf", "0"}, out, why);
         }},
        {test_movie::adpcm_wav,
         {"adpcm_wav", 0, 0, 0, 2, 48000, 2},
         "wav",
         [](const fs::path& out, std::string* why) {
             // The samples are compressed, so this WAV cannot be read as plain PCM.
             return encode(sine_source(48000, 2) + args_t{"-ac", "2", "-c:a", "adpcm_ms"}, out, why);
         }},
        {test_movie::garbage_streams,
         {"garbage_streams", 0, 0, 0, 1, 0, 0},
         "mp4",
         [](const fs::path& out, std::string* why) {
             // The table states no picture size for this one, since none can be read from the
             // spoilt file; +faststart is required by the fill to the end of the file.
             return garbage_streams_copy(video_source("160x120", 1) + x264_fast +
                                             args_t{"-bf", "0", "-movflags", "+faststart"},
                                         out, why);
         }},
        hap_recipe(test_movie::hap_dxt1, "hap_dxt1", "hap", 1, "snappy"),
        hap_recipe(test_movie::hap_dxt1_chunks4, "hap_dxt1_chunks4", "hap", 4, "snappy"),
        hap_recipe(test_movie::hap_dxt1_plain, "hap_dxt1_plain", "hap", 1, "none"),
        hap_recipe(test_movie::hap_dxt1_plain_chunks4, "hap_dxt1_plain_chunks4", "hap", 4, "none"),
        hap_recipe(test_movie::hap_alpha, "hap_alpha", "hap_alpha", 1, "snappy"),
        hap_recipe(test_movie::hap_alpha_chunks4, "hap_alpha_chunks4", "hap_alpha", 4, "snappy"),
        hap_recipe(test_movie::hap_alpha_plain, "hap_alpha_plain", "hap_alpha", 1, "none"),
        hap_recipe(test_movie::hap_q, "hap_q", "hap_q", 1, "snappy"),
        hap_recipe(test_movie::hap_q_chunks4, "hap_q_chunks4", "hap_q", 4, "snappy"),
        hap_recipe(test_movie::hap_q_plain, "hap_q_plain", "hap_q", 1, "none"),
        {test_movie::hap_dxt1_audio,
         {"hap_dxt1_audio", 160, 120, 25, 1, 48000, 2},
         "mov",
         [](const fs::path& out, std::string* why) {
             return encode(video_source("160x120", 1) + sine_source(48000, 1) +
                               hap_encoder("hap", 1, "snappy") +
                               args_t{"-c:a", "aac", "-ac", "2", "-shortest"},
                           out, why);
         }},
        {test_movie::hap_dxt1_tagged_hap5,
         {"hap_dxt1_tagged_hap5", 160, 120, 25, 1, 0, 0},
         "mov",
         [](const fs::path& out, std::string* why) {
             // The pictures are encoded as plain HAP first, then copied untouched under the tag
             // Hap5. The container therefore names a different texture format from the one the
             // packets hold.
             const fs::path plain = out.string() + ".hap1.mov";
             bool ok = encode(video_source("160x120", 1) + hap_encoder("hap", 1, "snappy"), plain, why);
             ok = ok && encode({"-i", plain.string(), "-c", "copy", "-tag:v", "Hap5"}, out, why);
             std::error_code ec;
             fs::remove(plain, ec);
             return ok;
         }},
        {test_movie::hap_q_alpha, {"hap_q_alpha", 160, 120, 25, 1, 0, 0}, "mov", make_hap_q_alpha},
        {test_movie::hap_r, {"hap_r", 160, 120, 25, 1, 0, 0}, "mov", make_hap_r},
        hap_1080p_recipe(test_movie::hap_1080p_dxt1, "hap_1080p_dxt1", "hap", 1),
        hap_1080p_recipe(test_movie::hap_1080p_alpha, "hap_1080p_alpha", "hap_alpha", 1),
        hap_1080p_recipe(test_movie::hap_1080p_q, "hap_1080p_q", "hap_q", 1),
        hap_1080p_recipe(test_movie::hap_1080p_dxt1_chunks16, "hap_1080p_dxt1_chunks16", "hap", 16),
    };
    return all;
}

// Part of every fixture's file name: raise it when a recipe changes, so that
// build folders made before never hand out the old file.
constexpr int recipe_generation = 3;

// A new enumerator needs an entry in recipes(), or its first use ends the test program.
const recipe& find(test_movie which)
{
    for (const recipe& r : recipes())
        if (r.which == which)
            return r;
    std::abort(); // every enumerator has a recipe
}

// Holds an exclusive lock on a file for its lifetime, so that test processes
// running at once make each fixture once.
class file_lock {
public:
    // The close-on-exec flag keeps the descriptor out of the ffmpeg children; an inherited copy
    // would hold the lock after this object closed its own. The lock file stays in the folder: if
    // it were deleted, two processes could lock different files of the same name.
    explicit file_lock(const fs::path& path) : fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        // Waits until the other holder lets go, which can take as long as making a movie.
        if (fd >= 0)
            ::flock(fd, LOCK_EX);
    }
    ~file_lock()
    {
        if (fd >= 0)
            ::close(fd); // releases the lock
    }
    // A copy would close the same descriptor twice and release the lock early.
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;

private:
    int fd;
};

} // namespace

// Looks up the stated properties without making the file. The reference stays valid while the
// program runs.
const test_movie_info& describe(test_movie which)
{
    return find(which).info;
}

fs::path movie_cache_dir()
{
    const char* env = std::getenv("KVL_TEST_MOVIE_CACHE");
    // An empty variable counts as unset, and the folder given at build time is used.
    fs::path dir = env && *env ? fs::path(env) : fs::path(KVL_TEST_MOVIE_CACHE);
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Replaces the permissions of a folder that existed before as well, so the variable should
    // name a folder meant for this cache alone.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    return dir;
}

// Runs a program found through PATH and waits for it; success means an exit code of 0. No shell is
// involved, so the brackets, quotes and commas in filter texts arrive as written. Output goes to
// the given file or is discarded, while error messages still reach the test's own error stream.
bool run_program(const std::vector<std::string>& command, std::string* why, const fs::path& stdout_file)
{
    if (command.empty())
        return false;
    // posix_spawnp wants writable character pointers. They point into this copy, so its strings
    // must not change between here and the spawn.
    std::vector<std::string> all = command;
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    // The argument list must end with a null pointer.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Keeps the child from reading the test's own standard input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!stdout_file.empty())
        posix_spawn_file_actions_addopen(&actions, 1, stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Returns the error number directly instead of setting errno.
    const int rc = posix_spawnp(&pid, all[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (why)
            *why = "the " + all[0] + " command cannot be started";
        return false;
    }
    int status = 0;
    // Waits again after a signal interrupts the call; status would otherwise still be 0, which
    // reads as a successful exit.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal counts as failed too, not just one with a non-zero code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (why) {
            *why = all[0] + " failed:";
            for (size_t k = 1; k < all.size(); ++k)
                *why += " " + all[k];
        }
        return false;
    }
    return true;
}

bool run_ffmpeg(const std::vector<std::string>& args, std::string* why, const fs::path& stdout_file)
{
    // Nobody can answer a question here, so -y overwrites an existing output and -nostdin turns
    // off keyboard control.
    std::vector<std::string> all = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(all, why, stdout_file);
}

// Returns the path of the finished file, or an empty path when making or storing it failed.
// Existence is the sole test for reuse, so a changed recipe needs a new stem.
fs::path fixture_once(const fs::path& dir, const std::string& stem, const std::string& extension,
                      const std::function<bool(const fs::path& out, std::string* why)>& make,
                      std::string* why)
{
    static std::mutex in_process; // flock locks belong to the process, not the thread
    // Held while the file is being made, so threads of one process make fixtures one after
    // another. The mutex is not recursive: a make function that called fixture_once would
    // deadlock.
    const std::lock_guard<std::mutex> guard(in_process);
    const fs::path target = dir / (stem + "." + extension);
    std::error_code ec;
    // Needs no file lock, because the target appears through the rename below and is complete from
    // that moment.
    if (fs::exists(target, ec))
        return target;
    file_lock lock(dir / (stem + ".lock"));
    if (fs::exists(target, ec)) // made by another process meanwhile
        return target;
    // Made under a temporary name and renamed, so a reader never sees half a file.
    const fs::path temp = dir / (stem + ".making." + std::to_string(::getpid()) + "." + extension);
    if (!make(temp, why)) {
        // A failed maker may have left part of a file.
        fs::remove(temp, ec);
        return {};
    }
    // Both names lie in the same folder, so the rename stays within one file system and replaces
    // the name in a single step.
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        if (why)
            *why = "cannot store the fixture in " + dir.string();
        return {};
    }
    return target;
}

fs::path movie_file(test_movie which, std::string* why)
{
    const recipe& r = find(which);
    // For test_movie::h264 the stem is "h264.g3", which gives h264.g3.mp4 and the lock file
    // h264.g3.lock.
    return fixture_once(movie_cache_dir(),
                        std::string(r.info.name) + ".g" + std::to_string(recipe_generation), r.extension,
                        r.make, why);
}

bool ffmpeg_decode_bgra(const fs::path& file, int frames, std::vector<unsigned char>& out, std::string* why)
{
    // An array, not a pointer to a literal, because mkstemp writes the chosen letters over the
    // X's.
    char tmpl[] = "/tmp/kvl_test_bgra_XXXXXX";
    const int fd = ::mkstemp(tmpl);
    if (fd < 0) {
        if (why)
            *why = "cannot make a temporary file";
        return false;
    }
    ::close(fd);
    const fs::path raw = tmpl;
    // The count is an upper limit: a shorter movie gives fewer pictures and still succeeds. At
    // four bytes a pixel, a 160 x 120 picture takes 76800 bytes, so the caller can tell the number
    // from the size.
    const bool ok = run_ffmpeg({"-i", file.string(), "-frames:v", std::to_string(frames), "-f", "rawvideo",
                                "-pix_fmt", "bgra", "pipe:1"},
                               why, raw);
    if (ok) {
        std::ifstream in(raw, std::ios::binary);
        // Appends to what the caller already has in out; a failed run leaves it unchanged.
        out.insert(out.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ec;
    fs::remove(raw, ec);
    return ok;
}

// Builds a PCM WAV in memory with a 44-byte header. Rate, channels and bits go in as given,
// without a check that they make sense; the data really has data_bytes bytes.
std::string claimed_wav(uint32_t rate, uint16_t channels, uint16_t bits, size_t data_bytes)
{
    std::string out;
    // Writes the low n bytes of a value, lowest first, and drops higher ones: 48000 in four bytes
    // is 80 bb 00 00.
    const auto put = [&out](uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            out += char((v >> (8 * i)) & 0xff);
    };
    // Multiplied before dividing: two channels of 16 bits give 4 bytes, one channel of 4 bits
    // gives 0.
    const uint32_t block = uint32_t(channels) * bits / 8;
    out += "RIFF";
    // 36 is what follows this field ahead of the samples: 4 for "WAVE", 24 for the format chunk, 8
    // for the data chunk's header.
    put(36 + data_bytes, 4);
    out += "WAVEfmt ";
    put(16, 4);
    put(1, 2); // PCM
    put(channels, 2);
    put(rate, 4);
    // Widened first, so the product does not wrap in 32 bits; the field then takes its low four
    // bytes.
    put(uint64_t(rate) * block, 4);
    put(block, 2);
    put(bits, 2);
    out += "data";
    put(data_bytes, 4);
    // 37 is odd, so 256 successive bytes run through each value once: 0, 37, 74 and so on.
    for (size_t i = 0; i < data_bytes; ++i)
        out += char(i * 37);
    return out;
}

bool movie_claiming_sound_rate(const fs::path& file, double rate, std::string* why)
{
    // Makes one second of sound at a true 8000 samples a second. The checksums are left out
    // because the bytes changed below would no longer match them. They are an option of the
    // Matroska muxer, so the file name needs an extension that selects it.
    if (!run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=25", "-f", "lavfi", "-i",
                     "sine=frequency=1000:sample_rate=8000", "-t", "1", "-c:v", "mpeg4", "-c:a", "pcm_s16le",
                     "-write_crc32", "0", file.string()},
                    why))
        return false;
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Gives the eight bytes of the double, highest first, as Matroska stores them: 8000.0 becomes
    // 40 bf 40 and five zero bytes.
    const auto big_endian = [](double v) {
        uint64_t u = 0;
        std::memcpy(&u, &v, sizeof u);
        std::string s;
        for (int i = 7; i >= 0; --i)
            s += char((u >> (8 * i)) & 0xff);
        return s;
    };
    // The track's SamplingFrequency element: its id, an 8-byte size, the double.
    const std::string stated = "\xb5\x88" + big_endian(8000.0);
    // Takes the first match; the id and length bytes ahead of the number make a chance match
    // unlikely.
    const size_t at = bytes.find(stated);
    if (at == std::string::npos) {
        if (why)
            *why = "no sampling frequency of 8000 in " + file.string();
        return false;
    }
    // The replacement has the same length, so element sizes and positions in the rest of the file
    // still hold. The samples stay as they were: the stated rate changes, not the sound.
    bytes.replace(at, stated.size(), "\xb5\x88" + big_endian(rate));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushing first brings out a write error while it can still be reported.
    if (!out.flush()) {
        if (why)
            *why = "cannot write " + file.string();
        return false;
    }
    return true;
}

// Reads back the number that counted_source drew; bars must equal the count used there. Positions
// are fractions of the picture, so a scaled picture works as well. Luma 235, 16, 235 over three
// bars gives 1 + 4 = 5.
int counted_frame(const std::function<int(double x, double y)>& luma, int bars)
{
    // The limits lie between the drawn levels 16, 128 and 235, with room for coding errors.
    constexpr int dark = 64, bright = 192;
    int index = 0;
    for (int i = 0; i < bars; ++i) {
        // Samples the middle of the bar, halfway down the upper half, away from the edges that
        // compression blurs. With 8 bars, bar 0 is read at x = 0.0625.
        const int v = luma((i + 0.5) / bars, 0.25);
        // A value from 64 to 192 is neither level, as in a blend of two pictures or a plain grey
        // one, and gives -1 rather than a wrong number.
        if (v > bright)
            index |= 1 << i;
        else if (v >= dark)
            return -1;
    }
    return index;
}

} // namespace kvl_test
