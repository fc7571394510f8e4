// The HAP probe and stream check on real files: which movies the type
// detection takes as HAP, the lines it writes for the ones it refuses, and
// the fourcc tables. Fixtures by the ffmpeg command and the HAP writer; a GL
// context so that the media cache asks for BPTC support as at engine start.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gl_cache_fixture.h"
#include "media/kvl_avinput.h"
#include "media/kvl_hapframe.h"
#include "media/kvl_media_hap.h"
#include "support/kvl_test_hapwriter.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_movies.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace {

namespace fs = std::filesystem;
using kvl_test::test_movie;

// Checks how the HAP probe accepts or refuses whole movie files. The base fixture brings up GL and
// the media cache, then the log capture opens, and each test calls the probe and compares what it
// logged. The row loops rely on lines() taking the texts away, so a comparison covers only what
// was logged since the last one. BPTC support and the upload context choice are statics of
// kvl_media_hap, shared by the tests in the process, so the tests that touch them set or compare
// them explicitly.
class HapProbe : public kvl_test::gl_cache_fixture {
protected:
    void SetUp() override
    {
        gl_cache_fixture::SetUp();
        // Opened after the base set-up and closed before the base tear-down, so that what those
        // two log stays out of the lines a test compares.
        scope = std::make_unique<kvl_test::log_capture::scope>(log);
    }
    void TearDown() override
    {
        scope.reset();
        gl_cache_fixture::TearDown();
    }
    static wxString u8(const fs::path& p) { return wxString::FromUTF8(p.string()); }
    // The information lines, in order.
    std::vector<wxString> lines() { return log.take_texts(); }

    kvl_test::log_capture log;
    // Declared after log, so it is destroyed first even when TearDown did not reset it; the scope
    // must not outlive the capture it was given.
    std::unique_ptr<kvl_test::log_capture::scope> scope;
    kvl_test::temp_dir dir;
};

// The answer means something only with a GL context and GLEW initialised, so call it from a test
// body, after SetUp.
bool bptc_in_driver()
{
    return glewIsSupported("GL_ARB_texture_compression_bptc");
}

TEST_F(HapProbe, FourccTables)
{
    // A 0 stands for a fourcc the table does not know. The two columns differ only for HapY and
    // HapM: the first function gives 1, the second the same value as for Hap5. The "hap1" row
    // keeps the match case-sensitive, and the empty string must give 0 as well.
    const struct {
        const char* fourcc;
        uint32_t hap, gl;
    } rows[] = {
        {"Hap1", 0x83F0, 0x83F0}, {"Hap5", 0x83F3, 0x83F3}, {"HapY", 1, 0x83F3}, {"HapM", 1, 0x83F3},
        {"Hap7", 0x8E8C, 0x8E8C}, {"HapA", 0, 0},           {"hap1", 0, 0},      {"", 0, 0},
        {"avc1", 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.fourcc);
        EXPECT_EQ(kvl_media_hap::get_codec_textureformat_hap(r.fourcc), r.hap);
        EXPECT_EQ(kvl_media_hap::get_codec_textureformat_opengl(r.fourcc), r.gl);
    }
}

TEST_F(HapProbe, TakesEveryPlayableVariant)
{
    const struct {
        test_movie movie;
        const char* fourcc;
        bool audio;
    } rows[] = {
        {test_movie::hap_dxt1, "Hap1", false},       {test_movie::hap_dxt1_chunks4, "Hap1", false},
        {test_movie::hap_dxt1_plain, "Hap1", false}, {test_movie::hap_alpha, "Hap5", false},
        {test_movie::hap_q, "HapY", false},          {test_movie::hap_q_chunks4, "HapY", false},
        {test_movie::hap_dxt1_audio, "Hap1", true},  {test_movie::hap_q_alpha, "HapM", false},
    };
    for (const auto& r : rows) {
        KVL_TEST_MOVIE(file, r.movie);
        SCOPED_TRACE(file.string());
        EXPECT_TRUE(kvl_media_hap::is_hap_file(wxFileName(u8(file))));
        std::unique_ptr<kvl_avinput> input;
        // Both start at -1, so a video index of 0 or more shows that the check set it, and an
        // audio index still below 0 means that no audio stream was found.
        int video = -1, audio = -1;
        std::string fourcc;
        // An ASSERT, because input is dereferenced two lines further on.
        ASSERT_TRUE(basic_hap_check(u8(file), input, video, audio, fourcc));
        ASSERT_NE(input, nullptr);
        EXPECT_NE(input->context(), nullptr) << "the context stays open for the caller";
        EXPECT_GE(video, 0);
        EXPECT_EQ(audio >= 0, r.audio) << "the audio stream is found, and ignored";
        EXPECT_EQ(fourcc, r.fourcc);
        // Covers both calls above: a movie that is accepted must not log anything.
        EXPECT_TRUE(lines().empty());
    }
}

TEST_F(HapProbe, RefusesWithItsLines)
{
    KVL_TEST_MOVIE(h264, test_movie::h264);
    KVL_TEST_MOVIE(tagged, test_movie::hap_dxt1_tagged_hap5);
    KVL_TEST_MOVIE(hap, test_movie::hap_dxt1);

    // First frames damaged two ways: a header that names no HAP texture, and
    // a Snappy section whose data is junk.
    std::vector<kvl_test::hap_bytes> packets;
    int w = 0, h = 0;
    std::string why;
    ASSERT_TRUE(kvl_test::read_video_packets(hap, packets, &w, &h, &why)) << why;
    // The movies written below differ from a good one in their first frame only, with intact
    // frames after it, so the refusals show that the first frame decides.
    ASSERT_GT(packets.size(), 2u);
    std::vector<kvl_test::hap_bytes> no_header = packets, junk = packets;
    // Three bytes are less than the 4-byte section header, so neither a length nor a type can be
    // read.
    no_header[0].assign(3, 0xFF);
    kvl_test::hap_bytes junk_texture(packets[0].size(), 0xEE);
    // Emptied first, because the header is appended to what the vector holds.
    junk[0].clear();
    // The header is correct for its body: right length, known storage, known format. The texture
    // count and format can therefore be read, and the failure comes from HapDecode alone.
    kvl_test::hap_put_header(junk[0], junk_texture.size(),
                             kvl_test::hap_section::store_snappy | kvl_test::hap_section::format_dxt1);
    junk[0].insert(junk[0].end(), junk_texture.begin(), junk_texture.end());
    const fs::path bad_header = dir.path() / "bad header.mov";
    const fs::path bad_data = dir.path() / "bad data.mov";
    ASSERT_TRUE(kvl_test::write_hap_mov(bad_header, "Hap1", w, h, 25, no_header, &why)) << why;
    ASSERT_TRUE(kvl_test::write_hap_mov(bad_data, "Hap1", w, h, 25, junk, &why)) << why;
    const fs::path not_media = dir.path() / "notes.mov";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the probe opens it.
    std::ofstream(not_media) << "not a movie";

    const struct {
        fs::path file;
        std::vector<wxString> expected;
    } rows[] = {
        {h264, {"ME018: HAP unknown codec:", "avc1"}},
        {tagged, {"Hap probe failed, unsupported texture format in " + u8(tagged)}},
        {bad_header, {"Hap probe failed, HapGetFrameTextureCount error in " + u8(bad_header)}},
        {bad_data, {"Hap probe failed, HapDecode error in " + u8(bad_data)}},
        {not_media, {}},
        {dir.path() / "missing.mov", {}},
    };
    // The whole list of lines is compared, so an extra line fails a row just as a missing one
    // does. The last two rows are refused without a line.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file.string());
        EXPECT_FALSE(kvl_media_hap::is_hap_file(wxFileName(u8(r.file))));
        EXPECT_EQ(lines(), r.expected);
    }
}

TEST_F(HapProbe, Hap7FollowsTheBptcSupportAskedAtEngineStart)
{
    KVL_TEST_MOVIE(file, test_movie::hap_r);
    // The fixture's cache asked the driver; a later context changes nothing.
    const bool bptc = bptc_in_driver();
    // The run on a driver without BPTC must really lack it.
    if (std::getenv("KVL_TEST_EXPECT_NO_BPTC"))
        ASSERT_FALSE(bptc);
    // The second pass runs after note_gl_support was called once more and must give the same
    // answers and the same lines as the first.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(kvl_media_hap::is_hap_file(wxFileName(u8(file))), bptc);
        EXPECT_EQ(kvl_media_hap::is_supported_codec("Hap7"), bptc);
        const std::vector<wxString> expected =
            bptc ? std::vector<wxString>{} : std::vector<wxString>{"ME018: HAP unknown codec:", "Hap7"};
        EXPECT_EQ(lines(), expected);
        kvl_media_hap::note_gl_support();
    }
    EXPECT_TRUE(kvl_media_hap::is_supported_codec("Hap1"));
}

TEST_F(HapProbe, EveryProbeWritesTheUploadContextChoice)
{
    KVL_TEST_MOVIE(h264, test_movie::h264);
    kvl_singleton_ref<kvl_config> conf;
    // Goes off, on, off, so that a change is seen in both directions.
    for (const bool on : {false, true, false}) {
        conf->setLong("/media/hap/", "use_separate_upload_context", on ? 1 : 0);
        // Set to the opposite first: the check below can then hold only if the probe itself wrote
        // the value.
        kvl_media_hap::use_separate_upload_context = !on;
        // The result is ignored. An H.264 movie is refused, and the choice must be written even
        // then.
        kvl_media_hap::is_hap_file(wxFileName(u8(h264)));
        EXPECT_EQ(kvl_media_hap::use_separate_upload_context, on);
    }
    kvl_media_hap::use_separate_upload_context = true;
}

} // namespace
