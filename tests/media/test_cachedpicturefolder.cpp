// Image sequences: which files form a sequence and whether an opened picture
// is one (with the operator's remembered answer), the opening of a sequence
// with its block times and error texts, and its frames decoded from the files
// and later played from the cache the compressor wrote.
#include <gtest/gtest.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gl_cache_fixture.h"
#include "media/kvl_cachedmediaframe.h"
#include "media/kvl_cachedpicturefolder.h"
#include "media/kvl_compressionmanager.h"
#include "media/kvl_compressthread.h"
#include "media/kvl_framecacheformat.h"
#include "media/kvl_medialoader.h"
#include "media/kvl_operator_request.h"
#include "support/kvl_test_byte_damage.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_pictures.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "widgets/kvl_question.h"

// After the wx headers: it defines _WINDOWS_, which wx takes for a Windows build.
#include <FreeImage.h>

namespace fs = std::filesystem;
using kvl_test::test_picture;

namespace {

wxString u8(const fs::path& p)
{
    return wxString::FromUTF8(p.string());
}

void touch(const fs::path& p)
{
    std::ofstream(p) << "x";
}

// A cache block file holding only the header the media's block would have.
void write_block_header(const fs::path& p, kvl_cached_media& media, int64_t block)
{
    const auto head = kvl_framecache::encode_header(kvl_framecache::header_for(media, block));
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(head.data()),
                                             std::streamsize(head.size()));
}

std::set<std::string> names_of(const wxArrayString& files)
{
    std::set<std::string> out;
    for (const wxString& f : files)
        out.insert(fs::path(f.utf8_string()).filename().string());
    return out;
}

// Records the questions asked through the message box and answers them.
class question_journal {
public:
    explicit question_journal(int answer) : m_answer(answer)
    {
        kvl_messagebox_hook = [this](const wxString& message, const wxString& caption, long style) {
            asked.push_back({message, caption, style});
            return m_answer;
        };
    }
    ~question_journal() { kvl_messagebox_hook = nullptr; }
    question_journal(const question_journal&) = delete;
    question_journal& operator=(const question_journal&) = delete;

    struct question {
        wxString message, caption;
        long style;
    };
    std::vector<question> asked;

private:
    int m_answer;
};

void set_config(const char* section, const char* key, int64_t value)
{
    kvl_singleton_ref<kvl_config> conf;
    conf->setLong(section, key, value);
}

wxString stored_answer(const fs::path& file)
{
    kvl_singleton_ref<kvl_config> conf;
    const wxString section = kvl_cachedpicturefolder::settings_section(wxFileName(u8(file)));
    return conf->getString(std::string(section.utf8_str()), "internal_externalcodec", "unknown");
}

} // namespace

// ---------------------------------------------------------------- file list

struct filelist_row {
    const char* label;
    std::vector<std::string> present; // files made in the folder
    std::string opened;
    size_t digits;
    std::set<std::string> listed;
};

TEST(PictureSequenceFiles, ListTheFilesFittingTheNumberedPattern)
{
    const filelist_row rows[] = {
        {"same width only",
         {"shot_0001.png", "shot_0002.png", "shot_01.png", "shot_00001.png", "shot_00a1.png", "take_0001.png",
          "shot_0003.jpg"},
         "shot_0001.png",
         4,
         {"shot_0001.png", "shot_0002.png", "shot_00a1.png"}},
        {"case ignored",
         {"shot_0001.PNG", "SHOT_0002.png"},
         "shot_0001.PNG",
         4,
         {"shot_0001.PNG", "SHOT_0002.png"}},
        {"all digits",
         {"0001.png", "0002.png", "abcd.png", "00001.png"},
         "0001.png",
         4,
         {"0001.png", "0002.png", "abcd.png"}},
        {"no number", {"photo.png", "photo1.png"}, "photo.png", 0, {}},
        {"hidden files stay out", {"a1.png", ".a2.png", "a3.png"}, "a1.png", 1, {"a1.png", "a3.png"}},
    };
    for (const filelist_row& r : rows) {
        kvl_test::temp_dir dir;
        for (const std::string& n : r.present)
            touch(dir.path() / n);
        // A folder of a fitting name is never walked into nor listed.
        fs::create_directories(dir.path() / "shot_0009.png" / "inner");
        touch(dir.path() / "shot_0009.png" / "shot_0004.png");
        wxArrayString files;
        files.Add("kept"); // appended to, never cleared
        EXPECT_EQ(kvl_cachedpicturefolder::createFilelist(wxFileName(u8(dir.path() / r.opened)), files),
                  r.digits)
            << r.label;
        ASSERT_FALSE(files.empty()) << r.label;
        EXPECT_EQ(files[0], "kept") << r.label;
        files.RemoveAt(0);
        EXPECT_EQ(names_of(files), r.listed) << r.label;
    }
}

TEST(PictureSequenceFiles, PatternsKeepFolderAndShowTheNumberAsXs)
{
    const wxFileName f(u8(fs::path("/Media/Show") / "Shot_0001.PNG"));
    EXPECT_EQ(kvl_cachedpicturefolder::sequence_pattern(f), "/media/show/shot_????.png");
    EXPECT_EQ(kvl_cachedpicturefolder::display_pattern(f), "Shot_XXXX.PNG");
    EXPECT_EQ(kvl_cachedpicturefolder::sequence_pattern(wxFileName("/a/photo.png")), "");
}

TEST(PictureSequenceFiles, WalksOnTwoThreadsAtOnceEachFindTheirOwnFiles)
{
    kvl_test::temp_dir a, b;
    for (int i = 0; i < 900; ++i) {
        touch(a.path() / kvl_test::series_name("a_", 4, i, "png"));
        if (i < 500)
            touch(b.path() / kvl_test::series_name("b_", 3, i, "png"));
    }
    wxArrayString fa, fb;
    std::thread other(
        [&] { kvl_cachedpicturefolder::createFilelist(wxFileName(u8(b.path() / "b_000.png")), fb); });
    kvl_cachedpicturefolder::createFilelist(wxFileName(u8(a.path() / "a_0000.png")), fa);
    other.join();
    EXPECT_EQ(fa.size(), 900u);
    EXPECT_EQ(fb.size(), 500u);
}

// ---------------------------------------------------------------- the decision

class PictureSequenceDecision : public ::testing::Test {
protected:
    // Three numbered files, or as many as asked.
    fs::path series(int count, const std::string& prefix = "shot_")
    {
        for (int i = 1; i <= count; ++i)
            touch(dir.path() / kvl_test::series_name(prefix, 4, i, "png"));
        return dir.path() / kvl_test::series_name(prefix, 4, 1, "png");
    }
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> held; // settings made by a test live for the test
    kvl_test::temp_dir dir;
};

// The operator's own opens (a drop, the open dialog) may be asked.
class PictureSequenceQuestion : public PictureSequenceDecision {
protected:
    kvl_operator_request by_hand;
};

TEST_F(PictureSequenceQuestion, AsksOnceWithCaptionAndMessageAndRemembersTheAnswer)
{
    const fs::path first = series(250);
    {
        question_journal yes(wxID_YES);
        EXPECT_TRUE(kvl_cachedpicturefolder::isPictureFolder(wxFileName(u8(first))));
        ASSERT_EQ(yes.asked.size(), 1u);
        EXPECT_EQ(yes.asked[0].caption, "Image Sequence detected");
        EXPECT_EQ(
            yes.asked[0].message,
            "Image Sequence of 250 images found: shot_XXXX.png\nDo You want to import this as a sequence?");
        EXPECT_EQ(yes.asked[0].style & (wxYES_NO | wxICON_QUESTION), wxYES_NO | wxICON_QUESTION);
        EXPECT_EQ(stored_answer(first), "read_as_img_sequence");
        // Every numbered file of the folder now opens as a sequence unasked.
        EXPECT_TRUE(kvl_cachedpicturefolder::isPictureFolder(wxFileName(u8(dir.path() / "shot_0100.png"))));
        EXPECT_EQ(yes.asked.size(), 1u);
    }
    kvl_singleton_ref<kvl_config> conf;
    const wxString section = kvl_cachedpicturefolder::settings_section(wxFileName(u8(first)));
    EXPECT_EQ(conf->getString(std::string(section.utf8_str()), "filename", "none"), u8(dir.path()));
}

TEST_F(PictureSequenceQuestion, NoOnceMakesTheFolderStills)
{
    const fs::path first = series(3);
    question_journal no(wxID_NO);
    EXPECT_FALSE(kvl_cachedpicturefolder::isPictureFolder(wxFileName(u8(first))));
    EXPECT_FALSE(kvl_cachedpicturefolder::isPictureFolder(wxFileName(u8(first))));
    EXPECT_EQ(no.asked.size(), 1u);
    EXPECT_EQ(stored_answer(first), "read_as_pic");
}

TEST_F(PictureSequenceQuestion, WithoutAMessageBoxTheUnattendedYesIsStored)
{
    const fs::path first = series(3);
    kvl_messagebox_hook = nullptr;
    EXPECT_TRUE(kvl_cachedpicturefolder::isPictureFolder(wxFileName(u8(first))));
    EXPECT_EQ(stored_answer(first), "read_as_img_sequence");
}

TEST_F(PictureSequenceDecision, OffTheMainThreadNothingIsAskedNorStored)
{
    const fs::path first = series(3);
    question_journal journal(wxID_NO);
    bool answer = false;
    std::thread worker([&] { answer = kvl_cachedpicturefolder::isPictureFolder(wxFileName(u8(first))); });
    worker.join();
    EXPECT_TRUE(answer);
    EXPECT_TRUE(journal.asked.empty());
    EXPECT_EQ(stored_answer(first), "unknown");
}

// Opens from OSC, scripts, cues and show loads: never a question; the stored
// answer or the question's default (a sequence), said with ME037, and nothing
// stored, so the operator's own open still asks.
TEST_F(PictureSequenceDecision, UnattendedOpensTakeTheStoredAnswerOrTheDefaultAndSaySo)
{
    struct row {
        const char* stored; // null: none
        bool expected;
        const char* said;
    };
    const row rows[] = {
        {nullptr, true, "the default taken: a sequence"},
        {"read_as_img_sequence", true, "the stored answer taken: a sequence"},
        {"read_as_pic", false, "the stored answer taken: still pictures"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.stored ? r.stored : "none");
        kvl_test::temp_home row_home;
        kvl_singleton_ref<kvl_config> row_conf;
        kvl_test::temp_dir folder;
        for (int i = 0; i < 5; ++i)
            touch(folder.path() / kvl_test::series_name("f_", 4, i, "png"));
        const fs::path opened = folder.path() / "f_0000.png";
        const wxString section = kvl_cachedpicturefolder::settings_section(wxFileName(u8(opened)));
        if (r.stored)
            row_conf->setString(section, "internal_externalcodec", r.stored);
        kvl_test::log_capture log;
        kvl_test::log_capture::scope logging(log);
        question_journal journal(wxID_NO);
        EXPECT_EQ(kvl_cachedpicturefolder::isPictureFolder(wxFileName(u8(opened))), r.expected);
        EXPECT_TRUE(journal.asked.empty()) << "asked: " << journal.asked[0].caption;
        EXPECT_EQ(row_conf->getString(std::string(section.utf8_str()), "internal_externalcodec", "unknown"),
                  r.stored ? r.stored : "unknown");
        size_t said = 0;
        for (const wxString& t : log.take_texts())
            said += t.StartsWith("ME037: ") && t.Contains(r.said) && t.Contains(u8(opened));
        EXPECT_EQ(said, 1u) << r.said;
        // By the operator's hand the same folder is asked when nothing is stored.
        const kvl_operator_request by_hand;
        EXPECT_EQ(kvl_cachedpicturefolder::isPictureFolder(wxFileName(u8(opened))), r.stored ? r.expected : false);
        EXPECT_EQ(journal.asked.size(), r.stored ? 0u : 1u);
    }
}

struct decision_row {
    const char* label;
    int files; // numbered files made (prefix shot_)
    const char* opened;
    const char* sequences_open; // /media/imagesequences/ open, null: default
    const char* fixture_mode;   // /io/ translate_active_to_fixture_mode, null: default
    bool imported;              // the frame-cache folder exists
    const char* stored;         // stored answer, null: none
    bool expected;
    bool asked;
};

// A document that names several pictures of one numbered series in places of
// their own makes each a still, whatever is stored for the folder; a member
// it does not name, another series and the emptied list are decided as before.
TEST_F(PictureSequenceDecision, PicturesOfASeriesNamedOneByOneAreStillsUntilTheListIsEmptied)
{
    const fs::path first = series(5);
    const fs::path second = dir.path() / kvl_test::series_name("shot_", 4, 2, "png");
    const fs::path unnamed = dir.path() / kvl_test::series_name("shot_", 4, 3, "png");
    const fs::path other = series(3, "take_");
    const wxString section = kvl_cachedpicturefolder::settings_section(wxFileName(u8(first)));
    held->setString(section, "internal_externalcodec", "read_as_img_sequence");
    // Named by another spelling of the same file, and a lone member of another series.
    const std::vector<wxString> named = {u8(first), u8(dir.path() / "." / second.filename()), u8(other),
                                         u8(dir.path() / "still.png")};
    const std::set<wxString> sharing = kvl_cachedpicturefolder::pictures_sharing_a_series(named);
    EXPECT_EQ(sharing.size(), 2u) << "only the two of one series";
    kvl_cachedpicturefolder::set_pictures_named_singly(sharing);
    question_journal journal(wxID_YES);
    struct row {
        fs::path file;
        bool sequence;
    };
    for (const row& r : {row{first, false}, row{second, false}, row{unnamed, true}, row{other, true}}) {
        SCOPED_TRACE(r.file.string());
        EXPECT_EQ(kvl_cachedpicturefolder::isPictureFolder(wxFileName(u8(r.file))), r.sequence);
    }
    kvl_cachedpicturefolder::set_pictures_named_singly({});
    EXPECT_TRUE(kvl_cachedpicturefolder::isPictureFolder(wxFileName(u8(first)))) << "the list emptied";
    EXPECT_TRUE(journal.asked.empty());
}

TEST_F(PictureSequenceQuestion, RulesTable)
{
    const decision_row rows[] = {
        {"two files are stills", 2, "shot_0001.png", nullptr, nullptr, false, nullptr, false, false},
        {"three files ask", 3, "shot_0001.png", nullptr, nullptr, false, nullptr, true, true},
        {"no number", 3, "photo.png", nullptr, nullptr, false, nullptr, false, false},
        {"sequences off", 3, "shot_0001.png", "0", nullptr, true, "read_as_img_sequence", false, false},
        {"fixture mode", 3, "shot_0001.png", nullptr, "1", true, "read_as_img_sequence", false, false},
        {"imported before", 1, "shot_0001.png", nullptr, nullptr, true, "read_as_pic", true, false},
        {"stored still", 3, "shot_0001.png", nullptr, nullptr, false, "read_as_pic", false, false},
        {"stored sequence", 3, "shot_0001.png", nullptr, nullptr, false, "read_as_img_sequence", true, false},
    };
    for (const decision_row& r : rows) {
        kvl_test::temp_home row_home;
        kvl_singleton_ref<kvl_config> row_conf;
        kvl_test::temp_dir folder;
        for (int i = 1; i <= r.files; ++i)
            touch(folder.path() / kvl_test::series_name("shot_", 4, i, "png"));
        touch(folder.path() / "photo.png");
        const fs::path opened = folder.path() / r.opened;
        set_config("/media/imagesequences/", "open", r.sequences_open ? std::stoi(r.sequences_open) : 1);
        set_config("/io/", "translate_active_to_fixture_mode",
                   r.fixture_mode ? std::stoi(r.fixture_mode) : 0);
        if (r.imported)
            fs::create_directories(
                kvl_cached_media::buildCachepath(wxFileName(u8(opened)), mediatype_picturefolder)
                    .GetPath()
                    .utf8_string());
        if (r.stored) {
            kvl_singleton_ref<kvl_config> conf;
            conf->setString(kvl_cachedpicturefolder::settings_section(wxFileName(u8(opened))),
                            "internal_externalcodec", r.stored);
        }
        question_journal journal(wxID_YES);
        EXPECT_EQ(kvl_cachedpicturefolder::isPictureFolder(wxFileName(u8(opened))), r.expected) << r.label;
        EXPECT_EQ(!journal.asked.empty(), r.asked) << r.label;
    }
}

TEST_F(PictureSequenceDecision, ANameStartingOutsideAsciiIsAStill)
{
    for (int i = 1; i <= 3; ++i)
        touch(dir.path() / fs::u8path(kvl_test::series_name("\xc3\xa9t\xc3\xa9_", 4, i, "png")));
    question_journal journal(wxID_YES);
    EXPECT_FALSE(kvl_cachedpicturefolder::isPictureFolder(
        wxFileName(wxString::FromUTF8((dir.path() / fs::u8path("\xc3\xa9t\xc3\xa9_0001.png")).string()))));
    EXPECT_TRUE(journal.asked.empty());
}

// ---------------------------------------------------------------- the media

namespace {

// A sequence opened on a GL context without a media cache: nothing queues
// cache blocks, so the cache folder holds only what a test puts there.
class PictureSequenceMedia : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!gl.ok())
            KVL_SKIP_OR_FAIL("no GL context on this display");
    }
    std::vector<fs::path> frames(std::initializer_list<test_picture> which)
    {
        std::vector<fs::path> out;
        for (test_picture p : which) {
            std::string why;
            out.push_back(kvl_test::picture_file(p, &why));
            if (out.back().empty())
                ADD_FAILURE() << why;
        }
        return out;
    }
    // The sequence's first file, after the series was written.
    fs::path series(int count, const std::vector<fs::path>& from, const std::string& ext = "png")
    {
        EXPECT_TRUE(kvl_test::write_series(dir.path(), "shot_", 4, 1, count, from, ext));
        return dir.path() / kvl_test::series_name("shot_", 4, 1, ext);
    }
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> held;
    kvl_test::temp_dir dir;
    kvl_test::gl_context gl{32, 32};
};

// The first pixel of a decoded frame, as stored (BGRA).
kvl_test::rgba first_pixel(kvl_cachedpicturefolder& m, int frame)
{
    m.loadFrame(frame, 4);
    kvl_cachedmediaframe* f = m.getFrame(unsigned(frame));
    if (!f || f->getFormat() != frameformat_bgra || !f->data)
        return {0, 0, 0, 0};
    const uint8_t* p = f->data;
    return {p[2], p[1], p[0], p[3]};
}

// One texel of level 0 of any texture, compressed ones too (GL expands them).
kvl_test::rgba texel(unsigned tex, int x, int y)
{
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!px.empty())
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    if (x >= w || y >= h)
        return {0, 0, 0, 0};
    const uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

bool near(kvl_test::rgba a, kvl_test::rgba b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

} // namespace

TEST_F(PictureSequenceMedia, OpensWithTheFirstFilesSizeAndDecodesEveryFormat)
{
    struct format_row {
        const char* ext;
        test_picture red, green, blue;
        int tolerance;
    };
    const format_row rows[] = {
        {"png", test_picture::red_png, test_picture::green_png, test_picture::blue_png, 0},
        {"jpg", test_picture::red_jpg, test_picture::green_jpg, test_picture::blue_jpg, 8},
        {"tga", test_picture::red_tga, test_picture::green_tga, test_picture::blue_tga, 0},
    };
    for (const format_row& r : rows) {
        kvl_test::temp_dir folder;
        ASSERT_TRUE(
            kvl_test::write_series(folder.path(), "f", 3, 7, 5, frames({r.red, r.green, r.blue}), r.ext));
        kvl_cachedpicturefolder m;
        wxString name = u8(folder.path() / kvl_test::series_name("f", 3, 9, r.ext));
        ASSERT_TRUE(m.openVerifyInit(&name)) << r.ext << ": " << m.errortext;
        EXPECT_EQ(m.framecount, 5u) << r.ext;
        EXPECT_EQ(m.width, 16u) << r.ext;
        EXPECT_EQ(m.height, 16u) << r.ext;
        EXPECT_TRUE(m.isAlpha()) << r.ext;
        EXPECT_TRUE(m.can_do_slomo());
        // Sorted: f007 red, f008 green, f009 blue, f010 red.
        EXPECT_TRUE(near(first_pixel(m, 0), {255, 0, 0, 255}, r.tolerance)) << r.ext;
        EXPECT_TRUE(near(first_pixel(m, 1), {0, 255, 0, 255}, r.tolerance)) << r.ext;
        EXPECT_TRUE(near(first_pixel(m, 2), {0, 0, 255, 255}, r.tolerance)) << r.ext;
        EXPECT_TRUE(near(first_pixel(m, 3), {255, 0, 0, 255}, r.tolerance)) << r.ext;
    }
}

TEST_F(PictureSequenceMedia, PlainTgaFramesHoldWhatTheDecoderMakesOfThem)
{
    for (test_picture which :
         {test_picture::quadrants_tga, test_picture::quadrants_top_tga, test_picture::tga32_1080p}) {
        std::string why;
        const fs::path file = kvl_test::picture_file(which, &why);
        ASSERT_FALSE(file.empty()) << why;
        kvl_test::temp_dir folder;
        ASSERT_TRUE(kvl_test::write_series(folder.path(), "t", 2, 0, 3, {file}, "tga"));
        kvl_cachedpicturefolder m;
        wxString name = u8(folder.path() / "t00.tga");
        ASSERT_TRUE(m.openVerifyInit(&name)) << m.errortext;
        m.loadFrame(1, 4);
        kvl_cachedmediaframe* f = m.getFrame(1);
        ASSERT_EQ(f->getFormat(), frameformat_bgra) << file;
        // The general decoder's 32-bit picture of the same file, bottom row first.
        FIBITMAP* b = FreeImage_Load(FIF_TARGA, file.string().c_str(), 0);
        ASSERT_NE(b, nullptr);
        FIBITMAP* b32 = FreeImage_ConvertTo32Bits(b);
        FreeImage_Unload(b);
        ASSERT_NE(b32, nullptr);
        const size_t bytes = size_t(m.width) * m.height * 4;
        ASSERT_EQ(f->size, bytes);
        EXPECT_EQ(std::memcmp(f->data, FreeImage_GetBits(b32), bytes), 0) << file;
        FreeImage_Unload(b32);
    }
    // Upright: the picture's top row (red, green) is the last row.
    const fs::path top = kvl_test::picture_file(test_picture::quadrants_top_tga);
    kvl_test::temp_dir folder;
    ASSERT_TRUE(kvl_test::write_series(folder.path(), "q", 2, 0, 3, {top}, "tga"));
    kvl_cachedpicturefolder m;
    wxString name = u8(folder.path() / "q00.tga");
    ASSERT_TRUE(m.openVerifyInit(&name)) << m.errortext;
    m.loadFrame(0, 4);
    const uint8_t* last_row = m.getFrame(0)->data + size_t(31) * 64 * 4;
    EXPECT_EQ(last_row[2], 255); // red, BGRA
    EXPECT_EQ(last_row[0], 0);
    EXPECT_EQ(last_row[63 * 4 + 1], 255); // green
}

TEST_F(PictureSequenceMedia, FramesOfAnotherSizeAreScaledToTheFirst)
{
    const fs::path first = series(3, frames({test_picture::red_png, test_picture::yellow_32x8_png}));
    kvl_cachedpicturefolder m;
    wxString name = u8(first);
    ASSERT_TRUE(m.openVerifyInit(&name)) << m.errortext;
    m.loadFrame(1, 4);
    kvl_cachedmediaframe* f = m.getFrame(1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getFormat(), frameformat_bgra);
    EXPECT_EQ(f->size, 16u * 16u * 4u);
    EXPECT_TRUE(near(first_pixel(m, 1), {255, 255, 0, 255}, 2));
}

TEST_F(PictureSequenceMedia, AFileThatDoesNotDecodeInPlayStaysEmptyAndIsTriedAgain)
{
    const fs::path first = series(3, frames({test_picture::red_png}));
    const fs::path second = dir.path() / kvl_test::series_name("shot_", 4, 2, "png");
    kvl_cachedpicturefolder m;
    wxString name = u8(first);
    ASSERT_TRUE(m.openVerifyInit(&name)) << m.errortext;
    std::ofstream(second, std::ios::trunc) << "not a picture";
    m.loadFrame(1, 4);
    EXPECT_EQ(m.getFrame(1)->getFormat(), frameformat_none);
    fs::copy_file(first, second, fs::copy_options::overwrite_existing);
    EXPECT_TRUE(near(first_pixel(m, 1), {255, 0, 0, 255}, 0));
}

TEST_F(PictureSequenceMedia, BlockTimesHoldTheNewestFileAndATouchedFileStalesOnlyItsBlock)
{
    const fs::path first = series(120, frames({test_picture::red_png}));
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(2);
    for (const auto& e : fs::directory_iterator(dir.path()))
        fs::last_write_time(e.path(), old_time);
    // Sorted position 73 is shot_0074.
    fs::last_write_time(dir.path() / "shot_0074.png", old_time + std::chrono::hours(1));

    kvl_cachedpicturefolder m;
    wxString name = u8(first);
    ASSERT_TRUE(m.openVerifyInit(&name)) << m.errortext;
    ASSERT_EQ(m.blocktimes.size(), 3u);
    EXPECT_EQ(m.blocktimes.begin()->first, 0);
    EXPECT_EQ(std::next(m.blocktimes.begin())->first, 50);
    EXPECT_EQ(m.blocktimes.rbegin()->first, 100);
    EXPECT_EQ(m.get_media_modification_time(73) - m.get_media_modification_time(0), 3600);
    EXPECT_EQ(m.get_media_modification_time(99), m.get_media_modification_time(50));
    EXPECT_EQ(m.get_media_modification_time(100), m.get_media_modification_time(0));
    EXPECT_EQ(m.get_media_modification_time(150), 0);
    EXPECT_EQ(m.get_media_modification_time(-1), 0);

    // Cache blocks written between the two times: only block 50 is older
    // than its newest file.
    for (int b : {0, 50, 100}) {
        wxFileName block = m.cachepath;
        block.SetExt("kvc");
        block.SetName(wxString::Format("__%d", b));
        const fs::path p = block.GetFullPath().utf8_string();
        write_block_header(p, m, b);
        fs::last_write_time(p, old_time + std::chrono::minutes(30));
    }
    EXPECT_FALSE(kvl_compressionmanager::block_missing(&m, 0));
    EXPECT_TRUE(kvl_compressionmanager::block_missing(&m, 50));
    EXPECT_FALSE(kvl_compressionmanager::block_missing(&m, 100));
    // A current block counts only with a header the reader takes for it.
    const struct {
        const char* what;
        std::function<void(const fs::path&)> damage;
    } damages[] = {
        {"not a cache file", [](const fs::path& p) { touch(p); }},
        {"empty", [](const fs::path& p) { std::ofstream(p, std::ios::trunc).flush(); }},
        {"newer version",
         [&](const fs::path& p) {
             kvl_framecache::t_cacheheader h = kvl_framecache::header_for(m, 0);
             h.cache_version = kvl_framecache::max_cache_version + 1;
             const auto head = kvl_framecache::encode_header(h);
             std::ofstream(p, std::ios::binary)
                 .write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
         }},
    };
    for (const auto& d : damages) {
        wxFileName block = m.cachepath;
        block.SetExt("kvc");
        block.SetName("__0");
        const fs::path p = block.GetFullPath().utf8_string();
        d.damage(p);
        fs::last_write_time(p, old_time + std::chrono::minutes(30));
        EXPECT_TRUE(kvl_compressionmanager::block_missing(&m, 0)) << d.what;
    }
}

TEST_F(PictureSequenceMedia, FrameDurationComesFromTheCompressionRate)
{
    const fs::path first = series(3, frames({test_picture::red_png}));
    const struct {
        int64_t rate;
        float ms; // 0: the opening fails with "Wrong FPS"
    } rows[] = {{0, 40.0f},      {1, 33.333332f}, {2, 20.0f}, {3, 16.666666f},
                {4, 13.333333f}, {5, 10.0f},      {6, 0},     {-1, 0}};
    for (const auto& r : rows) {
        set_config("/compression/", "framespersecond", r.rate);
        kvl_cachedpicturefolder m;
        wxString name = u8(first);
        const bool opened = m.openVerifyInit(&name);
        EXPECT_EQ(opened, r.ms != 0) << r.rate;
        if (opened) {
            EXPECT_FLOAT_EQ(m.frameduration, r.ms) << r.rate;
        } else {
            EXPECT_EQ(m.errortext, "Wrong FPS") << r.rate;
        }
    }
}

TEST_F(PictureSequenceMedia, AllBlocksCurrentOpensCachedWithoutTheRate)
{
    const fs::path first = series(3, frames({test_picture::red_png}));
    set_config("/compression/", "framespersecond", 9); // would be "Wrong FPS"
    {
        kvl_cachedpicturefolder probe;
        wxString name = u8(first);
        EXPECT_FALSE(probe.openVerifyInit(&name));
        wxFileName block = probe.cachepath;
        block.SetExt("kvc");
        block.SetName("__0");
        write_block_header(block.GetFullPath().utf8_string(), probe, 0);
        fs::last_write_time(block.GetFullPath().utf8_string(),
                            fs::file_time_type::clock::now() + std::chrono::hours(1));
    }
    kvl_cachedpicturefolder m;
    wxString name = u8(first);
    ASSERT_TRUE(m.openVerifyInit(&name)) << m.errortext;
    EXPECT_TRUE(m.cachecomplete);
    EXPECT_FLOAT_EQ(m.frameduration, 40.0f);
    // Cached: nothing is decoded from the files any more.
    m.loadFrame(0, 4);
    EXPECT_EQ(m.getFrame(0)->getFormat(), frameformat_none);
}

TEST_F(PictureSequenceMedia, OpeningTexts)
{
    KVL_TEST_PICTURE(red, test_picture::red_png);
    struct text_row {
        const char* label;
        std::vector<std::string> files; // the first is opened; "red", "junk" or "huge" say the content
        std::string expected;           // the error text, "<path>" replaced by the opened file
    };
    const text_row rows[] = {
        {"no number", {"photo.png:red"}, "Fileslist is empty for: <path>"},
        {"format unknown by name",
         {"shot_0001.qqq:red", "shot_0002.qqq:red", "shot_0003.qqq:red"},
         "do not know image format, fif == FIF_UNKNOWN"},
        {"first file no picture",
         {"shot_0001.png:junk", "shot_0002.png:red", "shot_0003.png:red"},
         "cannot open pic"},
        {"first file declares more pixels than a texture holds",
         {"shot_0001.png:huge", "shot_0002.png:red", "shot_0003.png:red"},
         "cannot open pic"},
    };
    for (const text_row& r : rows) {
        kvl_test::temp_dir folder;
        for (const std::string& f : r.files) {
            const std::string file = f.substr(0, f.find(':'));
            const std::string what = f.substr(f.find(':') + 1);
            const fs::path p = folder.path() / file;
            if (what == "red")
                fs::copy_file(red, p);
            else if (what == "junk")
                std::ofstream(p) << "not a picture";
            else
                ASSERT_TRUE(kvl_test::write_png_declaring(p, red, 100000, 100000));
        }
        const fs::path opened = folder.path() / r.files[0].substr(0, r.files[0].find(':'));
        kvl_cachedpicturefolder m;
        wxString name = u8(opened);
        EXPECT_FALSE(m.openVerifyInit(&name)) << r.label;
        wxString expected = wxString::FromUTF8(r.expected);
        expected.Replace("<path>", name);
        EXPECT_EQ(m.errortext, expected) << r.label;
    }
}

TEST_F(PictureSequenceMedia, OneOrTwoFilesOfAnImportedSequence)
{
    for (int count : {1, 2}) {
        kvl_test::temp_dir folder;
        ASSERT_TRUE(
            kvl_test::write_series(folder.path(), "s", 2, 1, count, frames({test_picture::red_png}), "png"));
        kvl_cachedpicturefolder m;
        wxString name = u8(folder.path() / "s01.png");
        ASSERT_TRUE(m.openVerifyInit(&name)) << m.errortext;
        EXPECT_EQ(m.framecount, unsigned(count));
    }
}

// ---------------------------------------------------------------- playing through the media cache

class PictureSequencePlay : public kvl_test::gl_cache_fixture {};

TEST_F(PictureSequencePlay, FramesPlayFromTheFilesAndThenFromTheCacheTheCompressorWrote)
{
    if (!m_gl.ok())
        return;
    std::vector<fs::path> from;
    for (test_picture p : {test_picture::red_png, test_picture::green_png, test_picture::blue_png}) {
        std::string why;
        from.push_back(kvl_test::picture_file(p, &why));
        ASSERT_FALSE(from.back().empty()) << why;
    }
    kvl_test::temp_dir folder;
    ASSERT_TRUE(kvl_test::write_series(folder.path(), "play_", 3, 0, 3, from, "png"));
    question_journal yes(wxID_YES);
    // The compressor takes blocks only while the cache editor is there.
    struct editor_present {
        editor_present()
        {
            kvl_compressthread::t_editor_notices n;
            n.editor_exists = [] { return true; };
            kvl_compressthread::install_notices(n);
        }
        ~editor_present() { kvl_compressthread::install_notices({}); }
        editor_present(const editor_present&) = delete;
        editor_present& operator=(const editor_present&) = delete;
    } editor;
    kvl_cached_media* media = m_cache->openMedia(u8(folder.path() / "play_000.png"), 0, 0);
    ASSERT_NE(media, nullptr);
    ASSERT_EQ(media->getType(), mediatype_picturefolder);
    const kvl_test::rgba expected[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    const auto frame_colour = [&](int frame) {
        int io = frame;
        media->loadFrameIntoTexture(&io, kvl_wptr<kvl_widget>(), 0);
        return texel(unsigned(io), 8, 8);
    };
    if (!media->cachecomplete) {
        for (int f = 0; f < 3; ++f)
            EXPECT_TRUE(near(frame_colour(f), expected[f], 0)) << "from file, frame " << f;
    }
    ASSERT_NE(kvl_globalmediacache::p_CT, nullptr);
    EXPECT_EQ(kvl_globalmediacache::p_CT->schedule_copy().count(media), 1u);
    ASSERT_TRUE(
        kvl_test::wait_until([&] { return media->cachecomplete.load() != 0; }, std::chrono::seconds(20)))
        << "the compressor did not complete the cache";
    // The completed cache dropped the decoded pixels: every frame now comes
    // from the block the cache reader binds (DXT: close, not exact).
    kvl_globalmediacache::on_frame_end_globalmediacache();
    ASSERT_EQ(kvl_readcache(media, 0), 1);
    for (int f = 0; f < 3; ++f) {
        EXPECT_TRUE(media->getFrame(unsigned(f))->holds_cached_data()) << f;
        const kvl_test::rgba got = frame_colour(f);
        EXPECT_TRUE(near(got, expected[f], 12))
            << "from cache, frame " << f << ": " << int(got.r) << "," << int(got.g) << "," << int(got.b);
    }
}

// ---------------------------------------------------------------- a damaged cache

namespace {

// A sequence of 100 frames (two blocks) whose frame f shows colour f % 3,
// opened through the media cache and compressed whole; frames are read back
// as a clip asks for them.
class DamagedSequenceCache : public kvl_test::gl_cache_fixture {
protected:
    static constexpr int frame_count = 100;
    static constexpr int damaged_block = 50;
    // Asked in the damaged block, after a frame of the other block was shown.
    static constexpr int positions[] = {62, 75, 98};
    static constexpr int shown_before = 37;

    // The compressor takes blocks only while the cache editor is there.
    struct editor_present {
        editor_present()
        {
            kvl_compressthread::t_editor_notices n;
            n.editor_exists = [] { return true; };
            kvl_compressthread::install_notices(n);
        }
        ~editor_present() { kvl_compressthread::install_notices({}); }
        editor_present(const editor_present&) = delete;
        editor_present& operator=(const editor_present&) = delete;
    };

    bool write_sequence()
    {
        std::vector<fs::path> from;
        for (test_picture p : {test_picture::red_png, test_picture::green_png, test_picture::blue_png}) {
            std::string why;
            from.push_back(kvl_test::picture_file(p, &why));
            if (from.back().empty()) {
                ADD_FAILURE() << why;
                return false;
            }
        }
        return kvl_test::write_series(folder.path(), "f_", 4, 0, frame_count, from, "png");
    }
    kvl_cached_media* open()
    {
        return m_cache->openMedia(u8(folder.path() / "f_0000.png"), 0, 0);
    }
    // A new media cache, as the next start of the program makes it.
    void restart()
    {
        m_cache.reset();
        m_cache = std::make_unique<kvl_globalmediacache>();
    }
    static bool complete_within(kvl_cached_media* media, std::chrono::seconds s)
    {
        const bool done = kvl_test::wait_until([&] { return media->cachecomplete.load() != 0; }, s);
        // The completion's clip resets run at the frame's end.
        kvl_globalmediacache::on_frame_end_globalmediacache();
        return done;
    }
    fs::path block_file(kvl_cached_media* media) const
    {
        wxFileName name = media->cachepath;
        kvl_framecache::videoCachePath(name, media, damaged_block);
        return name.GetFullPath().utf8_string();
    }
    static kvl_test::rgba expected(int frame)
    {
        static const kvl_test::rgba colours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
        return colours[frame % 3];
    }
    static kvl_test::rgba shown(kvl_cached_media* media, int frame)
    {
        int io = frame;
        media->loadFrameIntoTexture(&io, kvl_wptr<kvl_widget>(), 0);
        return texel(unsigned(io), 8, 8);
    }
    // Every position shows its own frame (DXT from the cache: close, not
    // exact), read as a clip plays into it: the loader reads the block ahead
    // of the frame. Looked at again for a moment, for a block the compressor
    // finishes between the read and the look.
    static void expect_own_frames(kvl_cached_media* media, const char* when)
    {
        for (int f : positions) {
            kvl_test::rgba got{};
            const bool own = kvl_test::wait_until(
                [&] {
                    kvl_readcache(media, f);
                    got = shown(media, f);
                    return near(got, expected(f), 12);
                },
                std::chrono::seconds(2));
            EXPECT_TRUE(own) << when << ", frame " << f << " shows " << int(got.r) << "," << int(got.g) << ","
                             << int(got.b);
        }
    }
    // What the cache loader does for a clip that plays into the block.
    static void loader_reads(kvl_cached_media* media)
    {
        for (int f : positions)
            kvl_readcache(media, f);
    }

    // Settings made by a test live for the test: with no other holder (the
    // compressor thread not yet started) the configuration would go, and the
    // setting with it, as soon as it was made.
    kvl_singleton_ref<kvl_config> held;
    kvl_test::temp_dir folder;
};

void write_bytes(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

struct damage_row {
    const char* what;
    std::function<void(const fs::path&)> damage;
};

const damage_row damages[] = {
    {"cut short", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); }},
    {"emptied", [](const fs::path& p) { fs::resize_file(p, 0); }},
    {"newer version",
     [](const fs::path& p) { kvl_test::flip_byte(p, int64_t(kvl_framecache::off_cache_version)); }},
    // The high byte of the first record's link: the record reaches past the end.
    {"link bit", [](const fs::path& p) { kvl_test::flip_byte(p, kvl_framecache::first_record_offset + 3); }},
    {"payload bytes", [](const fs::path& p) { kvl_test::flip_every_payload(p, kvl_framecache::first_record_offset); }},
    {"not a cache file", [](const fs::path& p) { write_bytes(p, std::string(4096, 'x')); }},
};

} // namespace

TEST_F(DamagedSequenceCache, ADamagedBlockShowsItsOwnFramesFromTheFilesAndIsMadeAgain)
{
    if (!m_gl.ok())
        return;
    ASSERT_TRUE(write_sequence());
    const editor_present editor;
    for (const damage_row& d : damages) {
        SCOPED_TRACE(d.what);
        restart();
        kvl_cached_media* media = open();
        ASSERT_NE(media, nullptr);
        ASSERT_EQ(media->getType(), mediatype_picturefolder);
        ASSERT_TRUE(complete_within(media, std::chrono::seconds(30))) << "the cache was never complete";
        const fs::path block = block_file(media);
        ASSERT_TRUE(fs::exists(block));

        // The session that meets the damage: the block is read after it came.
        kvl_cachedmediaframe::unloadmemfile(media, damaged_block);
        d.damage(block);
        ASSERT_EQ(kvl_readcache(media, 0), 1);
        shown(media, shown_before);
        {
            kvl_test::log_capture log;
            kvl_test::log_capture::scope logging(log);
            loader_reads(media);
            expect_own_frames(media, "as met");
            size_t said = 0;
            for (const wxString& t : log.take_texts())
                said += t.StartsWith("ME036: ") && t.Contains(u8(block));
            EXPECT_GE(said, 1u) << "the damaged file was not named";
        }
        EXPECT_TRUE(complete_within(media, std::chrono::seconds(30))) << "the block was not made again";
        loader_reads(media);
        expect_own_frames(media, "made again");

        // The next start meets the damage on disk.
        d.damage(block);
        restart();
        media = open();
        ASSERT_NE(media, nullptr);
        ASSERT_EQ(kvl_readcache(media, 0), 1);
        shown(media, shown_before);
        loader_reads(media);
        expect_own_frames(media, "next start");
        EXPECT_TRUE(complete_within(media, std::chrono::seconds(30)))
            << "the block was not made again at the next start";
        loader_reads(media);
        expect_own_frames(media, "made again at the next start");
    }
}

// With the blocks mapped into memory, a block file emptied while its frames
// are bound (a cache folder copied over this one) is a damaged block: the
// program goes on, and its frames come from the files until it is made again.
TEST_F(DamagedSequenceCache, AMappedBlockEmptiedWhileBoundIsADamagedBlock)
{
    if (!m_gl.ok())
        return;
    ASSERT_TRUE(write_sequence());
    set_config("/performance/", "checkbox_optimize_ssd", 1);
    const editor_present editor;
    kvl_cached_media* media = open();
    ASSERT_NE(media, nullptr);
    ASSERT_TRUE(complete_within(media, std::chrono::seconds(30))) << "the cache was never complete";
    ASSERT_EQ(kvl_readcache(media, 0), 1);
    ASSERT_EQ(kvl_readcache(media, damaged_block), 1);
    ASSERT_TRUE(media->getFrame(positions[0])->holds_cached_data());
    shown(media, shown_before);

    kvl_test::log_capture log;
    kvl_test::log_capture::scope logging(log);
    fs::resize_file(block_file(media), 0);
    expect_own_frames(media, "emptied");
    // The report may come from the thread that met the damage: wait for it.
    size_t said = 0;
    kvl_test::wait_until(
        [&] {
            wxLog::FlushActive();
            for (const wxString& t : log.take_texts())
                said += t.StartsWith("ME036: ") && t.Contains(u8(block_file(media)));
            return said > 0;
        },
        std::chrono::seconds(10));
    EXPECT_EQ(said, 1u) << "the damaged file was not named";
    EXPECT_TRUE(complete_within(media, std::chrono::seconds(30))) << "the block was not made again";
    loader_reads(media);
    EXPECT_TRUE(media->getFrame(positions[0])->holds_cached_data());
    expect_own_frames(media, "made again");
}
