// File-info records: what a movie, a picture and a sound file give, which frame
// the thumbnail shows, the ignore table, text thumbnails, the cache file as an
// independent reader sees it, and cache files that are not what they claim.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "browser/kvl_fileinfo.h"
#include "browser_fixtures.h"
#include "support/kvl_test_kill_during_save.h"
#include "support/kvl_test_movies.h"
#include "support/kvl_test_process.h"
#include "support/kvl_test_pictures.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_paths.h"
#include "utils/kvl_singleton.h"

namespace fs = std::filesystem;
using browser_test::wx;

namespace {

// The decompressed bytes of a zlib file, through zlib itself.
std::string inflate_with_zlib(const fs::path& file)
{
    // The whole file is read at once because the one-call zlib function below takes the complete
    // stream.
    const std::string in = kvl_test::file_bytes(file);
    // The 4 MiB buffer leaves ample room for a record, whose pixels take 196608 bytes. A stream
    // that inflates to more than that makes zlib report an error, so it ends in the same empty
    // result as a damaged one.
    std::string out(4 * 1024 * 1024, '\0');
    uLongf n = out.size();
    // On entry n is the room in the buffer and on return it is the number of bytes written, so it
    // has to start at the buffer's size. Callers tell failure by the empty string.
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()), in.size()) !=
        Z_OK)
        return {};
    out.resize(n);
    return out;
}

// Walks a decompressed record from front to back. Each call reads at pos and moves it on, so calls
// must follow the order in which the fields are stored. It holds only a reference, so the string
// must outlive the reader.
struct le_reader {
    const std::string& b;
    size_t pos = 0;
    uint64_t u64()
    {
        uint64_t v = 0;
        // Lowest byte first: a record that starts with the bytes AA 0F and six zeros gives 0xAA +
        // 0x0F * 256 = 170 + 3840 = 4010. The cast to unsigned char keeps a byte of 0x80 or more
        // from being widened as a negative number. Reading past the end throws from at().
        for (int i = 0; i < 8; ++i)
            v |= static_cast<uint64_t>(static_cast<unsigned char>(b.at(pos + i))) << (8 * i);
        pos += 8;
        return v;
    }
    // A text is a 32-bit length, lowest byte first, followed by that many bytes with no
    // terminator. An empty text therefore still takes four bytes.
    std::string text()
    {
        uint32_t n = 0;
        for (int i = 0; i < 4; ++i)
            n |= static_cast<uint32_t>(static_cast<unsigned char>(b.at(pos + i))) << (8 * i);
        pos += 4;
        // substr shortens a length that runs past the end, but pos still moves by the full n, so
        // the next read throws instead of returning bytes from the wrong place.
        std::string s = b.substr(pos, n);
        pos += n;
        return s;
    }
};

// A 64 x 48, 24 fps H.264 movie of `seconds`, red, then yellow for the second
// either side of `yellow_at`, then blue; `keyframes` are the x264 options that
// space its key frames (none at the colour cuts, so a seek cannot land there).
std::filesystem::path phase_movie(int seconds, int yellow_at, const std::string& name,
                                  const std::vector<std::string>& keyframes, std::string* why)
{
    // The stem holds the length and the name, not yellow_at or the key frame options. Calls that
    // differ in either of those must therefore also differ in seconds or name, or they would ask
    // for the same fixture.
    const std::string stem = "phases_" + std::to_string(seconds) + "s_" + name;
    return kvl_test::fixture_once(
        kvl_test::movie_cache_dir(), stem, "mp4",
        [=](const std::filesystem::path& out, std::string* reason) {
            auto phase = [](const char* colour, int d) {
                return std::string("color=c=") + colour + ":s=64x48:r=24:d=" + std::to_string(d);
            };
            // For 100 s with yellow at 15 this is 14 s of red, 2 s of yellow and 84 s of blue, so
            // yellow covers 14 s to 16 s. Each part needs a positive length, so yellow_at must be
            // more than 1 and less than seconds - 1.
            const std::string graph = phase("red", yellow_at - 1) + "[a];" + phase("yellow", 2) + "[b];" +
                                      phase("blue", seconds - yellow_at - 1) +
                                      "[c];[a][b][c]concat=n=3:v=1:a=0";
            // A scene-cut threshold of 0 stops x264 from adding a key frame at each colour change.
            // With such key frames a plain seek could land on yellow and the test would no longer
            // need exact decoding.
            std::vector<std::string> args{"-f", "lavfi", "-i", graph, "-c:v", "libx264", "-sc_threshold",
                                          "0"};
            args.insert(args.end(), keyframes.begin(), keyframes.end());
            // Naming the format explicitly means that ffmpeg does not have to derive it from the
            // ending of the output path.
            for (const char* a : {"-pix_fmt", "yuv420p", "-f", "mp4"})
                args.emplace_back(a);
            args.push_back(out.string());
            return kvl_test::run_ffmpeg(args, reason);
        },
        why);
}

// A pixel of a thumbnail, x from the left and y from the top of the picture.
struct bgr {
    int b, g, r;
};
// x and y_from_top must lie in 0 to 255 and the record must have pixels, since nothing is checked
// here.
bgr thumb_at(const kvl_fileinfo& f, int x, int y_from_top)
{
    // A row is 256 * 3 = 768 bytes and the bottom row comes first, so the top row of the picture
    // is row 255 of the data. The point (128, 128) is at 127 * 768 + 384 = 97920, and its three
    // bytes are blue, green and red.
    const uint8_t* p = f.pixels() + (255 - y_from_top) * 768 + x * 3;
    return {p[0], p[1], p[2]};
}

// Gives each test its own home folder, media folder and reference to the configuration, so records
// written by one test are not found by the next.
class FileInfo : public ::testing::Test {
protected:
    // A failed path is remembered for the rest of the process, as one of the tests below checks.
    // Resetting before and after each test keeps that memory from reaching another test in the
    // same program.
    void SetUp() override { kvl_fileinfo::reset_process_lists_for_tests(); }
    void TearDown() override { kvl_fileinfo::reset_process_lists_for_tests(); }
    // Members are constructed in this order and destroyed in reverse, so the temporary home exists
    // before conf is taken and is still there when conf is let go.
    kvl_test::temp_home home;
    kvl_test::temp_dir media;
    kvl_singleton_ref<kvl_config> conf;

    // Tests work on a copy so that they can edit, replace or remove the file without touching the
    // shared fixture. Copying onto a name already in use overwrites it.
    fs::path copy_in(const fs::path& from, const std::string& name)
    {
        const fs::path to = media.path() / name;
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        return to;
    }
    fs::path cache_dir() const { return home.path() / ".korvalith" / "fileinfo_cache"; }
};

} // namespace

TEST_F(FileInfo, MoviesGiveTheirFieldsAndTheThumbnailOfTheRightFrame)
{
    // Below 15 s the second picture; above, the picture at 15 s or at 0.3 of the
    // length, whichever comes first (the 50 s turn); the first picture at or
    // after that time.
    struct movie_case {
        int seconds;
        // The expected picture, counted from 0, at 2 pictures a second. 40 s gives 0.3 * 40 = 12
        // s, picture 24; 45 s gives 13.5 s, picture 27. 55 s would give 16.5 s, which is past 15
        // s, so it is picture 30, the same as for 100 s.
        int thumb_frame;
    } cases[] = {{10, 1}, {40, 24}, {45, 27}, {55, 30}, {100, 30}};
    for (const movie_case& c : cases) {
        SCOPED_TRACE(c.seconds);
        BROWSER_NUMBERED_MOVIE(movie, c.seconds);
        const fs::path file = copy_in(movie, "m" + std::to_string(c.seconds) + ".mp4");
        kvl_fileinfo f;
        ASSERT_TRUE(f.generate_fileinfo(wx(file)));
        EXPECT_EQ(f.valid, 1u);
        EXPECT_EQ(f.from_cache, 0u);
        EXPECT_EQ(f.version, 4010u);
        EXPECT_EQ(f.width, 64u);
        EXPECT_EQ(f.height, 48u);
        EXPECT_EQ(f.fps, 2u);
        EXPECT_NEAR(static_cast<double>(f.frames), c.seconds * 2.0, 1.0);
        EXPECT_EQ(f.video_codec, "h264");
        EXPECT_EQ(f.audio_codec, "");
        // 256 * 256 pixels of three bytes each; the thumbnail has this size whatever the shape of
        // the movie.
        EXPECT_EQ(f.blob_length, 196608u);
        ASSERT_TRUE(f.has_pixels());
        const bgr mid = thumb_at(f, 128, 128);
        // Each picture of the movie is one grey level brighter than the one before by a fixed
        // step, up to white at 255. The tolerance of 5 allows for what the video coding and the
        // colour conversion change.
        EXPECT_NEAR(mid.g, std::min(255, c.thumb_frame * browser_test::grey_per_frame), 5)
            << "the grey level names the frame the thumbnail came from";
        EXPECT_EQ(f.modtime, kvl_fileinfo::file_modtime(wx(file)));
        // Despite its name this field holds the size of the media file in bytes, which is stored
        // with the record.
        EXPECT_EQ(f.thumb_reserved, fs::file_size(file));
        EXPECT_FALSE(f.size_text.empty());
    }
}

TEST_F(FileInfo, TheThumbnailIsThePictureAtItsTimeWhateverTheKeyFrameSpacing)
{
    // libx264's own spacing at 24 fps puts key frames at 0, 10.4 and 20.8 s:
    // a seek to 15 s or 12 s lands seconds before the yellow second.
    struct spacing_case {
        int seconds;
        // The time the thumbnail must come from: 0.3 * 40 = 12 s for the short movie and the 15 s
        // limit for the long one. It is also passed as the middle of the yellow part.
        int thumb_at;
        const char* name;
        std::vector<std::string> keyframes;
    } cases[] = {
        {100, 15, "x264default", {}},
        {40, 12, "x264default", {}},
        {100, 15, "onekey", {"-g", "10000"}},
        {100, 15, "halfsecond", {"-g", "12"}},
        {40, 12, "halfsecond", {"-g", "12"}},
    };
    // The rows cover key frames that are far apart, only at the start, and every 12 pictures,
    // which is half a second at 24 fps. In the last kind a seek lands close to the wanted time, in
    // the others it lands in the red part and the pictures up to the time must be decoded.
    for (const spacing_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s, " + c.name);
        std::string why;
        const fs::path movie = phase_movie(c.seconds, c.thumb_at, c.name, c.keyframes, &why);
        if (movie.empty())
            KVL_SKIP_OR_FAIL("phase movie: " + why);
        const fs::path file = copy_in(movie, std::string(c.name) + std::to_string(c.seconds) + ".mp4");
        kvl_fileinfo f;
        ASSERT_TRUE(f.generate_fileinfo(wx(file)));
        ASSERT_TRUE(f.has_pixels());
        const bgr mid = thumb_at(f, 128, 128);
        // Red and green both high with blue low can only be yellow: the red part fails on green,
        // and the blue part fails on all three checks.
        EXPECT_GT(mid.r, 200);
        EXPECT_GT(mid.g, 200) << "yellow, not the red of the key frame before the time";
        EXPECT_LT(mid.b, 60) << "yellow, not the blue after it";
        EXPECT_EQ(f.fps, 24u);
    }
}

TEST_F(FileInfo, APictureGivesItsSizeAndABottomUpBgrThumbnail)
{
    KVL_TEST_PICTURE(pic, kvl_test::test_picture::quadrants_png);
    const fs::path file = copy_in(pic, "q.png");
    kvl_fileinfo f;
    ASSERT_TRUE(f.generate_fileinfo(wx(file)));
    EXPECT_EQ(f.width, 64u);
    EXPECT_EQ(f.height, 32u);
    // A still picture counts as one frame at one frame per second, so these fields are 1 and not
    // 0.
    EXPECT_EQ(f.fps, 1u);
    EXPECT_EQ(f.frames, 1u);
    EXPECT_EQ(f.video_codec, "png");
    EXPECT_EQ(f.audio_codec, "");
    ASSERT_TRUE(f.has_pixels());
    // Top left red, top right green, bottom left blue, bottom right white.
    const bgr tl = thumb_at(f, 32, 32), tr = thumb_at(f, 224, 32), bl = thumb_at(f, 32, 224),
              br = thumb_at(f, 224, 224);
    // The 64 x 32 picture is stretched over the whole 256 x 256 square, so each quadrant covers
    // 128 x 128 pixels and the sample points lie well inside. With bars above and below, the
    // points at y = 32 and y = 224 would miss the picture. Wide limits allow for scaling and
    // colour rounding.
    EXPECT_GT(tl.r, 200);
    EXPECT_LT(tl.b, 50);
    EXPECT_GT(tr.g, 100);
    EXPECT_LT(tr.r, 50);
    EXPECT_GT(bl.b, 200);
    EXPECT_LT(bl.r, 50);
    EXPECT_GT(br.r + br.g + br.b, 700);

    // A JPEG is decoded at a reduced scale; its record keeps its own size.
    KVL_TEST_PICTURE(jpg, kvl_test::test_picture::red_jpg);
    kvl_fileinfo j;
    ASSERT_TRUE(j.generate_fileinfo(wx(copy_in(jpg, "r.jpg"))));
    EXPECT_EQ(j.width, 16u);
    EXPECT_EQ(j.height, 16u);
    EXPECT_EQ(j.video_codec, "jpg");
    ASSERT_TRUE(j.has_pixels());
    EXPECT_GT(thumb_at(j, 128, 128).r, 200);
}

// A name the listing could not read as UTF-8 reaches the record through the
// same file-name conversion: the record of such a picture or movie is made
// from the file of those very bytes.
TEST_F(FileInfo, NamesThatAreNoUtf8GiveTheRecordOfTheirFile)
{
    KVL_TEST_PICTURE(pic, kvl_test::test_picture::quadrants_png);
    BROWSER_NUMBERED_MOVIE(movie, 10);
    struct name_case {
        fs::path from;
        // In the first name E9 starts a multi-byte sequence that the following space breaks; in
        // the second, C3 needs a continuation byte and gets 28, an opening bracket. The space
        // after each escape also ends it in the source, since a hex escape takes every hex digit
        // that follows.
        std::string name;
        uint32_t width;
        const char* codec;
    } cases[] = {{pic, "Caf\xe9 alt.png", 64u, "png"},
                 {movie, "broken \xc3\x28 take.mp4", 64u, "h264"}};
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.codec);
        const fs::path file = copy_in(c.from, c.name);
        const wxString listed = kvl_path_text(file.c_str());
        // The text form must turn back into exactly the bytes on disk. If it did not, the record
        // below would be asked for under a name that does not exist.
        ASSERT_EQ(kvl_path_bytes(listed), file.string());
        kvl_fileinfo f;
        ASSERT_TRUE(f.generate_fileinfo(listed));
        EXPECT_EQ(f.valid, 1u);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.video_codec, c.codec);
        EXPECT_TRUE(f.has_pixels());
        EXPECT_EQ(f.modtime, kvl_fileinfo::file_modtime(listed));
        EXPECT_EQ(f.thumb_reserved, fs::file_size(file));
    }
}

// A phone photo held upright is stored on its side with the EXIF orientation
// 6: its record and thumbnail stand as it is shown. A 16-bit grey picture
// gives its thumbnail too.
TEST_F(FileInfo, PicturesGiveTheirThumbnailUprightAndInAnyPixelKind)
{
    if (!kvl_test::on_path("convert"))
        KVL_SKIP_OR_FAIL("convert is needed to write the pictures");
    const fs::path photo = media.path() / "photo.jpg";
    std::string why;
    // Two rows of two 32 x 16 tiles make a 64 x 32 picture: red and green above, blue and white
    // below. The quarter turn to the left then stores it as 32 x 64, and +repage drops the canvas
    // offsets left by the joining.
    ASSERT_TRUE(kvl_test::run_program({"convert", "(", "-size", "32x16", "xc:#ff0000", "xc:#00ff00", "+append", ")",
                                       "(", "-size", "32x16", "xc:#0000ff", "xc:#ffffff", "+append", ")",
                                       "-append", "+repage", "-rotate", "-90", "-quality", "95",
                                       "JPEG:" + photo.string()},
                                      &why))
        << why;
    // Orientation 6 asks the viewer for a quarter turn to the right, which undoes the turn made
    // above. The shown picture is 64 x 32 again with red at the top left, and that is what the
    // record must say.
    ASSERT_TRUE(kvl_test::set_jpeg_orientation(photo, 6));
    kvl_fileinfo f;
    ASSERT_TRUE(f.generate_fileinfo(wx(photo)));
    EXPECT_EQ(f.width, 64u);
    EXPECT_EQ(f.height, 32u);
    ASSERT_TRUE(f.has_pixels());
    const bgr tl = thumb_at(f, 32, 32), tr = thumb_at(f, 224, 32), bl = thumb_at(f, 32, 224);
    EXPECT_GT(tl.r, 200) << "top left is not red";
    EXPECT_LT(tl.b, 50);
    EXPECT_GT(tr.g, 100) << "top right is not green";
    EXPECT_LT(tr.r, 50);
    EXPECT_GT(bl.b, 200) << "bottom left is not blue";

    const fs::path grey = media.path() / "grey16.png";
    // Colour type 0 is plain grey and depth 16 gives two bytes per sample, so 204 is stored as 204
    // * 257 = 52428. Scaled back to eight bits it must come out near 204 again.
    ASSERT_TRUE(kvl_test::run_program({"convert", "-size", "16x16", "xc:rgb(204,204,204)", "-define",
                                       "png:color-type=0", "-depth", "16", "PNG:" + grey.string()},
                                      &why))
        << why;
    kvl_fileinfo g;
    ASSERT_TRUE(g.generate_fileinfo(wx(grey)));
    ASSERT_TRUE(g.has_pixels()) << "no thumbnail";
    EXPECT_NEAR(thumb_at(g, 128, 128).g, 204, 3);
}

// A phone video filmed upright is coded on its side with a display matrix
// (here a stream copy's rotate tag 90, a counter-clockwise quarter turn): its
// record and thumbnail stand as it is shown, for a movie the FFmpeg media
// plays and for a HAP movie alike.
TEST_F(FileInfo, AMovieTurnedByItsDisplayMatrixGivesItsShownSizeAndThumbnail)
{
    if (!kvl_test::on_path("convert"))
        KVL_SKIP_OR_FAIL("convert is needed to write the picture");
    const fs::path picture = media.path() / "quadrants.png";
    std::string why;
    ASSERT_TRUE(kvl_test::run_program({"convert", "(", "-size", "32x16", "xc:#ff0000", "xc:#00ff00", "+append", ")",
                                       "(", "-size", "32x16", "xc:#0000ff", "xc:#ffffff", "+append", ")",
                                       "-append", "+repage", "PNG24:" + picture.string()},
                                      &why))
        << why;
    const struct {
        const char* name;
        const char* extension;
        std::vector<std::string> codec;
    } rows[] = {
        {"H.264", "mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}},
        {"HAP", "mov", {"-c:v", "hap"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const fs::path coded = media.path() / (std::string("coded.") + r.extension);
        const fs::path turned = media.path() / (std::string("turned.") + r.extension);
        // The still picture is repeated at 25 fps for one second, so whichever frame the thumbnail
        // takes shows the same four colours.
        std::vector<std::string> encode{"-loop", "1", "-framerate", "25", "-i", picture.string(), "-t", "1"};
        encode.insert(encode.end(), r.codec.begin(), r.codec.end());
        encode.push_back(coded.string());
        ASSERT_TRUE(kvl_test::run_ffmpeg(encode, &why)) << why;
        // The turn is written in a second step that copies the stream, so the coded pictures stay
        // 64 x 32 and only the metadata says how to show them.
        ASSERT_TRUE(kvl_test::run_ffmpeg(
            {"-i", coded.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", turned.string()}, &why))
            << why;
        kvl_fileinfo f;
        ASSERT_TRUE(f.generate_fileinfo(wx(turned)));
        // A quarter turn swaps the sides: 64 x 32 as coded is 32 x 64 as shown.
        EXPECT_EQ(f.width, 32u);
        EXPECT_EQ(f.height, 64u);
        ASSERT_TRUE(f.has_pixels());
        const bgr tl = thumb_at(f, 32, 32), tr = thumb_at(f, 224, 32), bl = thumb_at(f, 32, 224),
                  br = thumb_at(f, 224, 224);
        // Turning to the left takes the right column to the top row. Green moves from top right to
        // top left, white from bottom right to top right, red from top left to bottom left and
        // blue from bottom left to bottom right. A turn the other way would put blue at the top
        // left.
        EXPECT_TRUE(tl.g > 200 && tl.r < 50 && tl.b < 50) << "top left is not green";
        EXPECT_TRUE(tr.r > 200 && tr.g > 200 && tr.b > 200) << "top right is not white";
        EXPECT_TRUE(bl.r > 200 && bl.g < 50 && bl.b < 50) << "bottom left is not red";
        EXPECT_TRUE(br.b > 200 && br.r < 50 && br.g < 50) << "bottom right is not blue";
    }
}

TEST_F(FileInfo, SoundOnlyGivesCodecNamesAndNoThumbnail)
{
    KVL_TEST_MOVIE(wav, kvl_test::test_movie::sine_wav_48k);
    const fs::path file = copy_in(wav, "tone.wav");
    kvl_fileinfo f;
    ASSERT_TRUE(f.generate_fileinfo(wx(file)));
    // Having no picture is not a failure: the record is valid, with a size of 0 x 0 and no pixels.
    EXPECT_EQ(f.valid, 1u);
    EXPECT_EQ(f.video_codec, "");
    EXPECT_FALSE(f.audio_codec.empty());
    EXPECT_EQ(f.width, 0u);
    EXPECT_EQ(f.height, 0u);
    EXPECT_FALSE(f.has_pixels());
}

TEST_F(FileInfo, IgnoreTableFollowsExtensionThenName)
{
    // The rows fix the edges of the rule. Case matters, so Report.TXT is not ignored. Only the
    // last path component counts, so a folder called dir.txt does not hide its contents. A name
    // without a dot has no extension, and neither has .txt, whose only dot comes first, while
    // .DS_Store is matched as a whole name.
    struct {
        const char* path;
        bool ignored;
    } cases[] = {
        {"/m/notes.txt", true},    {"/m/Thumbs.db", true},       {"/m/.DS_Store", true},
        {"/m/Report.TXT", false},  {"/m/clip.mov", false},       {"/m/a.kvlkeystone2", true},
        {"/m/dir.txt/clip", false}, {"/m/txt", false},           {"/m/.txt", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kvl_fileinfo::is_ignored_filetype(c.path), c.ignored) << c.path;

    const fs::path txt = media.path() / "notes.txt";
    std::ofstream(txt) << "text";
    kvl_fileinfo f;
    EXPECT_FALSE(f.generate_fileinfo(wx(txt)));
    // requestable drops to 0, which marks the file as one not to ask for again.
    EXPECT_EQ(f.requestable, 0u);
}

TEST_F(FileInfo, UnreadableMediaIsValidWithSizeOnlyAndAFailedOneIsNotRetried)
{
    const fs::path junk = media.path() / "junk.bin";
    std::ofstream(junk) << std::string(3000, 'j');
    kvl_fileinfo f;
    ASSERT_TRUE(f.generate_fileinfo(wx(junk)));
    EXPECT_EQ(f.width, 0u);
    EXPECT_FALSE(f.has_pixels());
    // 3000 / 1024 is 2.93, shown with one decimal.
    EXPECT_EQ(f.size_text, "2.9 KB");

    // A picture whose pixels cannot be read fails once and then at once.
    KVL_TEST_PICTURE(pic, kvl_test::test_picture::red_png);
    const fs::path cut = media.path() / "cut.png";
    const std::string bytes = kvl_test::file_bytes(pic);
    // The PNG signature takes 8 bytes and the header chunk 25, so 40 bytes still hold the width
    // and height but cut off the picture data. The file therefore looks like a picture until its
    // pixels are read.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, 40);
    kvl_fileinfo g;
    EXPECT_FALSE(g.generate_fileinfo(wx(cut)));
    EXPECT_EQ(g.requestable, 0u);
    // The path now holds a whole picture, so the refusal that follows can only come from the
    // memory of the earlier failure and not from the file itself.
    fs::copy_file(pic, cut, fs::copy_options::overwrite_existing);
    kvl_fileinfo h;
    EXPECT_FALSE(h.generate_fileinfo(wx(cut))) << "a failed path is not tried again in this run";

    kvl_fileinfo missing;
    EXPECT_FALSE(missing.generate_fileinfo(wx(media.path() / "nothing.png")));
    // A file that is not there may still appear, so unlike the cut picture it stays requestable.
    EXPECT_EQ(missing.requestable, 1u) << "a missing file changes nothing";
}

TEST_F(FileInfo, TextThumbnailIsAWhiteBoxWithBlackTextInTheThumbnailLayout)
{
    kvl_fileinfo f;
    ASSERT_TRUE(f.make_text_thumbnail(""));
    EXPECT_EQ(f.text_thumbnail, 1u);
    EXPECT_EQ(f.width, 256u);
    EXPECT_EQ(f.thumb_height, 256u);
    ASSERT_TRUE(f.has_pixels());
    // One point on the very edge and one 20 pixels in, to tell the black surround from the white
    // box.
    const bgr corner = thumb_at(f, 0, 0), inside = thumb_at(f, 20, 20);
    EXPECT_EQ(corner.r + corner.g + corner.b, 0) << "outside the box stays black";
    EXPECT_EQ(inside.r + inside.g + inside.b, 3 * 255);
    // Counts dark pixels in the middle 56 x 56 square. A count is used instead of single points
    // because the exact strokes depend on the font.
    int dark_centre = 0;
    for (int y = 100; y < 156; ++y)
        for (int x = 100; x < 156; ++x)
            dark_centre += thumb_at(f, x, y).g < 100;
    EXPECT_GT(dark_centre, 20) << "the X is drawn in the middle";

    // A text on the top line only: its ink lands in the rows of the upper
    // half of the picture, which are the last rows of the data.
    kvl_fileinfo top;
    // The seven line breaks make a text of eight lines with ink only on the first, so the empty
    // lines below hold it in the upper half.
    top.make_text_thumbnail("TOP\n\n\n\n\n\n\n");
    int ink_top = 0, ink_bottom = 0;
    // The outer four pixels on each side are left out because the black surround of the box would
    // be counted as ink.
    for (int y = 4; y < 252; ++y)
        for (int x = 4; x < 252; ++x)
            (y < 128 ? ink_top : ink_bottom) += thumb_at(top, x, y).g < 100;
    EXPECT_GT(ink_top, 20);
    EXPECT_EQ(ink_bottom, 0);
}

TEST_F(FileInfo, CopiesSharePixelsAndAWriterDetachesFirst)
{
    kvl_fileinfo a;
    a.make_text_thumbnail("A");
    kvl_fileinfo b = a;
    // Equal pointers show that the copy shares one block of pixels instead of duplicating 196608
    // bytes.
    EXPECT_EQ(a.pixels(), b.pixels());
    // The bytes are saved by value here. Comparing with a pointer into the same block would prove
    // nothing if the writer changed that block in place.
    const std::vector<uint8_t> before(a.pixels(), a.pixels() + a.blob_length);
    b.make_text_thumbnail("B");
    EXPECT_NE(a.pixels(), b.pixels());
    EXPECT_EQ(0, std::memcmp(before.data(), a.pixels(), before.size())) << "shared pixels were written";
    // Freeing through one record must drop only its own hold on the pixels; the other record keeps
    // its block.
    b.free_blobdata();
    EXPECT_EQ(b.blob_length, 0u);
    EXPECT_TRUE(a.has_pixels());
}

TEST_F(FileInfo, CacheFileReadsBackWithAnIndependentReaderAndIsPrivate)
{
    KVL_TEST_PICTURE(pic, kvl_test::test_picture::quadrants_png);
    const fs::path file = copy_in(pic, "q.png");
    kvl_fileinfo f;
    ASSERT_TRUE(f.generate_fileinfo(wx(file)));
    ASSERT_TRUE(f.store_to_file());
    const fs::path cache = f.cache_filename.utf8_string();
    EXPECT_EQ(cache.parent_path(), cache_dir());
    EXPECT_EQ(cache.extension(), ".thumbnail");
    // The file name without its ending consists of digits only, so nothing from the media's path
    // can appear in it.
    EXPECT_EQ(cache.stem().string().find_first_not_of("0123456789"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(cache.c_str(), &st), 0);
    // Only the owner may read or write the file, since a record holds the path and a picture of
    // private media.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string plain = inflate_with_zlib(cache);
    ASSERT_FALSE(plain.empty()) << "not a zlib stream";
    le_reader r{plain};
    // From here on the reads repeat the stored layout field by field. A field that is added,
    // dropped or moved shifts all the later reads, so the layout and this list must change
    // together.
    EXPECT_EQ(r.u64(), 4010u);
    EXPECT_EQ(r.text(), file.string());
    EXPECT_EQ(r.text(), cache.string());
    EXPECT_EQ(static_cast<int64_t>(r.u64()), f.modtime);
    EXPECT_EQ(r.u64(), 64u);
    EXPECT_EQ(r.u64(), 32u);
    EXPECT_EQ(r.u64(), 1u);
    EXPECT_EQ(r.u64(), 1u);
    EXPECT_EQ(r.text(), "png");
    EXPECT_EQ(r.text(), "");
    // This local stat hides the fixture's media folder for the rest of the test.
    struct stat media {};
    ASSERT_EQ(::stat(file.c_str(), &media), 0);
    EXPECT_EQ(r.text(), "mtime_ns=" + std::to_string(media.st_mtim.tv_nsec) + " inode=" +
                            std::to_string(media.st_ino))
        << "the media's stamp in the reserved text";
    EXPECT_EQ(r.u64(), 256u);
    EXPECT_EQ(r.u64(), 256u);
    EXPECT_EQ(r.u64(), fs::file_size(file)) << "the media's size";
    EXPECT_EQ(r.text(), f.size_text.utf8_string());
    EXPECT_EQ(r.u64(), 196608u);
    // The pixels must end the record exactly, with nothing after them. This has to be asserted
    // before the comparison, which would otherwise read past the end of a short record.
    ASSERT_EQ(plain.size() - r.pos, 196608u);
    EXPECT_EQ(0, std::memcmp(plain.data() + r.pos, f.pixels(), 196608));
}

TEST_F(FileInfo, AHitIsNotRewrittenAndAnEditedFileIsMadeAnewItsOldFileGoneAtCleanup)
{
    KVL_TEST_PICTURE(pic, kvl_test::test_picture::quadrants_png);
    const fs::path file = copy_in(pic, "q.png");
    kvl_fileinfo first;
    ASSERT_TRUE(first.generate_fileinfo(wx(file)));
    ASSERT_TRUE(first.store_to_file());
    const fs::path old_cache = first.cache_filename.utf8_string();
    struct stat before {};
    ::stat(old_cache.c_str(), &before);

    kvl_fileinfo hit;
    ASSERT_TRUE(hit.generate_fileinfo(wx(file)));
    EXPECT_EQ(hit.from_cache, 1u);
    EXPECT_EQ(hit.width, 64u);
    ASSERT_TRUE(hit.has_pixels());
    EXPECT_EQ(0, std::memcmp(hit.pixels(), first.pixels(), 196608));
    struct stat after {};
    ::stat(old_cache.c_str(), &after);
    // The inode is compared because a save that puts a new file in place of the old one would
    // change it even when the contents are the same.
    EXPECT_EQ(before.st_ino, after.st_ino) << "a hit is read, not written";

    // The edit: other pixels, a later time.
    KVL_TEST_PICTURE(red, kvl_test::test_picture::red_png);
    fs::copy_file(red, file, fs::copy_options::overwrite_existing);
    // The step of five seconds makes the time differ even when the copy is made within the same
    // second as the first record.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    kvl_fileinfo edited;
    ASSERT_TRUE(edited.generate_fileinfo(wx(file)));
    EXPECT_EQ(edited.from_cache, 0u);
    EXPECT_EQ(edited.width, 16u);
    ASSERT_TRUE(edited.store_to_file());
    // The edited file gets its record under another name, so the old record is not overwritten and
    // stays behind until the cleanup.
    EXPECT_NE(edited.cache_filename, first.cache_filename);

    // The limit of 64 MiB is far above the two records in the folder, so the one file removed goes
    // because its media has changed and not to save space.
    const size_t removed = kvl_fileinfo::cleanup_cache_folder(wx(cache_dir()), 64 * 1024 * 1024);
    EXPECT_EQ(removed, 1u);
    EXPECT_FALSE(fs::exists(old_cache));
    EXPECT_TRUE(fs::exists(edited.cache_filename.utf8_string()));
}

namespace {

// Ways a cache file can lie, each applied to the decompressed bytes of a good one.
struct hostile_case {
    // The name is shown in the trace of a failing case. The function receives the good record both
    // plain and compressed and returns the bytes to write.
    const char* name;
    std::function<std::string(const std::string& plain, const std::string& compressed)> make;
    // False for cases that damage the compressed stream itself: their bytes are written as they
    // are. For the others the damage lies inside a correct zlib stream, so it gets past
    // decompression and meets the record checks.
    bool compress = true;
};

std::string deflate(const std::string& plain)
{
    // compressBound gives the largest size the result can have, so one call is enough and the
    // string is then cut to what was written.
    uLongf n = compressBound(plain.size());
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(plain.data()), plain.size());
    out.resize(n);
    return out;
}

// Overwrites eight bytes in place, lowest first, the reverse of the reader's u64. The string keeps
// its length and pos + 8 must not exceed it.
void set_u64(std::string& b, size_t pos, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b[pos + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

void set_u32(std::string& b, size_t pos, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[pos + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

} // namespace

// Each kind of media with a thumbnail is read back from its record while
// its file stays as it was, and probed again once the file is replaced by the
// same bytes at the same time to the nanosecond (a copy renamed over it).
TEST_F(FileInfo, EachKindOfMediaIsReadFromItsRecordUntilItsFileIsReplaced)
{
    KVL_TEST_PICTURE(pic, kvl_test::test_picture::quadrants_png);
    BROWSER_NUMBERED_MOVIE(movie, 10);
    const struct {
        const char* what;
        fs::path from;
        const char* name;
    } rows[] = {{"a picture", pic, "p.png"}, {"a movie", movie, "m.mp4"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const fs::path file = copy_in(r.from, r.name);
        kvl_fileinfo first;
        ASSERT_TRUE(first.generate_fileinfo(wx(file)));
        EXPECT_EQ(first.from_cache, 0u);
        ASSERT_TRUE(first.store_to_file());
        kvl_fileinfo hit;
        ASSERT_TRUE(hit.generate_fileinfo(wx(file)));
        EXPECT_EQ(hit.from_cache, 1u) << "an unchanged file is probed again";

        const fs::path copy = file.string() + ".new";
        // The copy is made while the original still exists, so the two are bound to have different
        // inodes.
        fs::copy_file(file, copy);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // With the access and modification times carried over to the nanosecond, and the same
        // bytes and name, only the inode in the stored stamp can show that the file was replaced.
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
        fs::rename(copy, file);
        kvl_fileinfo again;
        ASSERT_TRUE(again.generate_fileinfo(wx(file)));
        EXPECT_EQ(again.from_cache, 0u) << "a replaced file is taken from the record of the one before";
    }
}

TEST_F(FileInfo, HostileCacheFilesAreReplacedAndNeverTrusted)
{
    KVL_TEST_PICTURE(pic, kvl_test::test_picture::quadrants_png);
    const fs::path file = copy_in(pic, "q.png");
    kvl_fileinfo good;
    ASSERT_TRUE(good.generate_fileinfo(wx(file)));
    const std::string plain = good.serialize();
    // The version takes the first eight bytes, so the length of the file name starts at offset 8.
    const size_t name_len_at = 8;
    // Offset of blob_length: everything but the last 8 + 196608 bytes.
    const size_t blob_len_at = plain.size() - 196608 - 8;
    const size_t thumb_w_at = blob_len_at - 8 - 4 - good.size_text.utf8_string().size() - 8 - 8 - 8;

    const hostile_case cases[] = {
        {"empty", [](const std::string&, const std::string&) { return std::string(); }, false},
        {"not zlib", [](const std::string&, const std::string&) { return std::string(5000, 'x'); }, false},
        {"truncated stream",
         [](const std::string&, const std::string& c) { return c.substr(0, c.size() / 2); }, false},
        {"cut before the pixels", [](const std::string& p, const std::string&) { return p.substr(0, p.size() - 1000); }},
        {"cut in the header", [](const std::string& p, const std::string&) { return p.substr(0, 30); }},
        {"another version",
         [](const std::string& p, const std::string&) {
             std::string b = p;
             set_u64(b, 0, 4009);
             return b;
         }},
        {"huge text length",
         [&](const std::string& p, const std::string&) {
             std::string b = p;
             set_u32(b, name_len_at, 0xfffffff0u);
             return b;
         }},
        {"text longer than 64 KiB",
         [&](const std::string& p, const std::string&) {
             std::string b = p.substr(0, name_len_at);
             // 70000 is above 64 KiB = 65536, and the bytes are really present, so the text has to
             // be refused for its length and not because the data ends too early.
             const std::string big(70000, 'a');
             std::string len(4, '\0');
             set_u32(len, 0, static_cast<uint32_t>(big.size()));
             return b + len + big + p.substr(name_len_at + 4);
         }},
        {"huge blob length",
         [&](const std::string& p, const std::string&) {
             std::string b = p;
             // 2^60 bytes could never be allocated, so the length has to be checked before any
             // memory is asked for.
             set_u64(b, blob_len_at, 1ull << 60);
             return b;
         }},
        {"another thumbnail size",
         [&](const std::string& p, const std::string&) {
             std::string b = p;
             set_u64(b, thumb_w_at, 512);
             return b;
         }},
        {"extra bytes after the pixels", [](const std::string& p, const std::string&) { return p + "zz"; }},
        {"inflates without end",
         [](const std::string& p, const std::string&) { return p + std::string(8 * 1024 * 1024, '\0'); }},
        {"another file's record",
         [&](const std::string& p, const std::string&) {
             kvl_fileinfo other = good;
             other.filename = good.filename + "x"; // one byte longer: same layout otherwise
             (void)p;
             return other.serialize();
         }},
        {"older file without the size",
         [&](const std::string&, const std::string&) {
             kvl_fileinfo older = good;
             older.thumb_reserved = 0;
             return older.serialize();
         }},
        {"older file without the stamp",
         [&](const std::string&, const std::string&) {
             kvl_fileinfo older = good;
             older.reserved_text.clear();
             return older.serialize();
         }},
        // The same name, second and size: the file rewritten since, or
        // another file renamed over it.
        {"made from the file before it was rewritten",
         [&](const std::string&, const std::string&) {
             kvl_fileinfo before = good;
             // Puts a 1 in front of the nanoseconds, so a stamp of 250 becomes 1250 while the rest
             // of the record stays right.
             before.reserved_text.Replace("mtime_ns=", "mtime_ns=1");
             return before.serialize();
         }},
        {"made from another file of the name",
         [&](const std::string&, const std::string&) {
             kvl_fileinfo before = good;
             // The stamp ends with the inode, so adding a digit turns an inode of 77 into 771, as
             // if another file had held the name.
             before.reserved_text += "1";
             return before.serialize();
         }},
    };
    const fs::path cache = good.cache_filename.utf8_string();
    for (const hostile_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same good record, so one kind of damage does not carry over
        // into the next.
        const std::string bytes = c.compress ? deflate(c.make(plain, deflate(plain))) : c.make(plain, deflate(plain));
        std::ofstream(cache, std::ios::binary | std::ios::trunc) << bytes;
        kvl_fileinfo f;
        ASSERT_TRUE(f.generate_fileinfo(wx(file)));
        EXPECT_EQ(f.from_cache, 0u) << "taken from a file that lies";
        EXPECT_EQ(f.width, 64u);
        ASSERT_TRUE(f.has_pixels());
        // Saving over the damaged file and reading it again shows that a bad file costs one new
        // probe and does not block the cache for that media.
        ASSERT_TRUE(f.store_to_file());
        kvl_fileinfo again;
        ASSERT_TRUE(again.generate_fileinfo(wx(file)));
        EXPECT_EQ(again.from_cache, 1u) << "the file made anew reads back";
    }
}

TEST_F(FileInfo, CleanupKeepsOnlyFilesOfUnchangedMediaAndTrimsOldestFirst)
{
    KVL_TEST_PICTURE(pic, kvl_test::test_picture::quadrants_png);
    std::vector<fs::path> files;
    std::vector<fs::path> caches;
    for (int i = 0; i < 4; ++i) {
        files.push_back(copy_in(pic, "p" + std::to_string(i) + ".png"));
        kvl_fileinfo f;
        ASSERT_TRUE(f.generate_fileinfo(wx(files.back())));
        ASSERT_TRUE(f.store_to_file());
        caches.push_back(f.cache_filename.utf8_string());
        // Oldest first by the cache files' own times.
        fs::last_write_time(caches.back(), fs::file_time_type::clock::now() - std::chrono::hours(10 - i));
    }
    fs::remove(files[3]); // its cache file belongs to nothing now
    std::ofstream(cache_dir() / "123.thumbnail") << "";
    std::ofstream(cache_dir() / "456.thumbnail") << "garbage";

    // The size is taken before the cleanup, which deletes this very file.
    const uint64_t one = fs::file_size(caches[0]);
    // Room for two files: the two oldest of the three good ones go.
    const size_t removed = kvl_fileinfo::cleanup_cache_folder(wx(cache_dir()), 2 * one + one / 2);
    // The four are the record of the removed picture, the empty file, the garbage file and the
    // oldest good record.
    EXPECT_EQ(removed, 4u);
    EXPECT_FALSE(fs::exists(caches[0])) << "the oldest goes first";
    EXPECT_TRUE(fs::exists(caches[1]));
    EXPECT_TRUE(fs::exists(caches[2]));
    EXPECT_FALSE(fs::exists(caches[3]));
    // Counting the names also catches leftovers that the checks on single files would miss.
    EXPECT_EQ(kvl_test::folder_names(cache_dir()).size(), 2u);
}

TEST(FileInfoKilledWhileSaving, EveryKillLeavesTheOldOrTheNewCacheFile)
{
    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> conf;
    const fs::path cache = dir.path() / "c.thumbnail";
    const kvl_test::saved_document doc = kvl_test::single_file_document(
        cache,
        [&](int version) {
            // Writes the record for one version. Odd and even versions differ in name, text length
            // and pixels, so a file mixed from two saves cannot pass for either.
            kvl_fileinfo f;
            f.version = 4010;
            f.filename = wxString::Format("/media/v%d", version);
            f.cache_filename = wx(cache);
            f.thumb_width = f.thumb_height = 256;
            f.blob_length = 196608;
            // Odd versions carry 3000 letters and even ones 3, which makes neighbouring records
            // differ clearly in length.
            f.size_text = wxString(version % 2 ? 'L' : 'S', version % 2 ? 3000 : 3);
            // check_blobdata has to succeed first, because it provides the block of pixels that
            // the fill writes to.
            if (version % 2 && f.check_blobdata(196608))
                std::fill(f.blob->begin(), f.blob->end(), static_cast<uint8_t>(version));
            return f.store_to_file();
        },
        [&]() -> std::optional<int> {
            // Returns the version found in the file, or nothing when the file cannot be read or
            // its parts do not belong together.
            kvl_fileinfo f;
            if (!f.read_from_file(wx(cache)))
                return std::nullopt;
            int v = -1;
            if (sscanf(f.filename.utf8_string().c_str(), "/media/v%d", &v) != 1)
                return std::nullopt;
            // The name gives the version and the version gives the expected text length: v7 must
            // come with 3000 letters and v8 with 3.
            if (f.size_text.size() != (v % 2 ? 3000u : 3u))
                return std::nullopt;
            if (v % 2) {
                // The pixels are fetched by a call of their own after the header. One byte is
                // enough to check, as the whole block was filled with the version number, cut to
                // eight bits in the same way on both sides.
                if (!f.read_blobdata() || f.pixels()[1000] != static_cast<uint8_t>(v))
                    return std::nullopt;
            }
            return v;
        });
    const kvl_test::kill_summary run = kvl_test::kill_during_save(doc);
    EXPECT_TRUE(run.completed);
}
