// The media registry and factory on a real GL context: one object per path,
// the failures and their messages, the type detection over files made at test
// time with ImageMagick and the ffmpeg command, live device keys, deletion
// while clips count a media, and reload of changed and vanished files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "media/kvl_cached_pic.h"
#include "media/kvl_cachedrichtext.h"
#include "media/kvl_compressthread.h"
#include "media/kvl_dialog_richtexteditor.h"
#include "media/kvl_globalmediacache.h"
#include "media/kvl_livecapture.h"
#include "media/kvl_operator_request.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace fs = std::filesystem;

namespace {

// Reads the path's bytes as UTF-8. wxString::FromUTF8 gives an empty string when the bytes are not
// valid UTF-8, so fixture names must stay valid UTF-8.
wxString u8(const fs::path& p)
{
    return wxString::FromUTF8(p.string());
}

// True only when the shell reports exit status 0, so a tool that is not installed counts as a
// failure just like one that stops with an error. The redirection is appended at the end and
// therefore silences a single command, not a chain of them.
bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Single quotes keep spaces and shell characters in the temporary path literal. The path itself
// must contain no single quote.
std::string q(const fs::path& p)
{
    return "'" + p.string() + "'";
}

void write_text(const fs::path& p, const std::string& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when the function returns. An existing file is truncated.
    std::ofstream(p, std::ios::binary) << bytes;
}

// A one-page PDF written by hand (ImageMagick does not write PDF here).
void write_pdf(const fs::path& p)
{
    // There is no cross-reference table, so a reader has to find the three objects by scanning the
    // file.
    write_text(p, "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                  "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                  "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 72 72]>>endobj\n"
                  "trailer<</Root 1 0 R>>\n%%EOF\n");
}

// Media files made once for the whole suite.
class fixtures {
public:
    // The static local is built by the first test that asks and destroyed at program exit. All
    // tests share one folder, so a file that one test adds there is still present for the next.
    static fixtures& get()
    {
        static fixtures f;
        return f;
    }
    const fs::path& dir() const { return m_dir.path(); }
    // Stays false when one of the external commands fails. The files written by hand below do not
    // influence it.
    bool ok = false;

private:
    fixtures()
    {
        // Members are initialised before the constructor body runs, so the folder exists here
        // although it is declared last.
        const fs::path d = m_dir.path();
        // 25 frames per second for 0.4 seconds gives 25 x 0.4 = 10 frames of 64x48, the numbers
        // AMovieOpensAsAnFFmpegMedia expects. Changing the size, rate or duration here breaks that
        // test.
        const std::string src = "ffmpeg -y -f lavfi -i testsrc2=size=64x48:rate=25 -t 0.4 ";
        // The chain stops at the first command that fails, so later files may be absent when ok is
        // false; SetUp then fails before a test can use them.
        ok = run("convert -size 8x6 xc:red " + q(d / "red.png")) &&
             run(src + "-c:v libx264 -pix_fmt yuv420p " + q(d / "movie.mp4")) &&
             run(src + "-c:v hap -format hap " + q(d / "hap.mov")) &&
             run(src + "-c:v mjpeg " + q(d / "legacy.avi")) &&
             run("ffmpeg -y -f lavfi -i sine=frequency=440:duration=0.3 " + q(d / "tone.wav"));
        write_pdf(d / "doc.pdf");
        write_text(d / "notpdf.pdf", "not a document");
        write_text(d / "notes.xyz", "not media");
        write_text(d / "flash.swf", "FWS");
        // A movie by its extension but not by its content; the detection table uses it to show
        // that the extension alone does not make a file an FFmpeg media.
        write_text(d / "broken.mp4", "not a movie at all");
    }
    kvl_test::temp_dir m_dir;
};

// Every test gets its own home folder, widget registry and media cache, while the media files are
// shared through fixtures. The registry map, the hooks and the update target are static members of
// the cache class, so a test that sets a hook or target must clear it again before its own locals
// die.
class Registry : public ::testing::Test {
protected:
    // The order matters: the context comes first because the test is skipped without one, and the
    // widget registry is published to the services before the cache is constructed. The log scope
    // is made last and released first, so it lies within the lifetime of the cache.
    void SetUp() override
    {
        KVL_GL_CONTEXT_OR_SKIP(gl, 32, 32);
        ASSERT_TRUE(fixtures::get().ok) << "the ffmpeg command or ImageMagick could not make the fixtures";
        registry = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, registry.get());
        cache = std::make_unique<kvl_globalmediacache>();
        scope = std::make_unique<kvl_test::log_capture::scope>(log);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after SetUp was skipped or failed. Without a context
        // nothing below was created.
        if (!gl)
            return;
        scope.reset();
        // The hook is static and may hold references to a test's locals. Clearing it here also
        // covers a test that left early through a failed ASSERT, before the cache starts to
        // destroy its media.
        kvl_globalmediacache::rebind_clip_hook = nullptr;
        cache.reset();
        registry.reset();
        services.restore();
        // The context goes last, so whatever the cache releases while it is destroyed still finds
        // one.
        gl.reset();
    }

    fs::path fx(const char* name) const { return fixtures::get().dir() / name; }
    wxString fxs(const char* name) const { return u8(fx(name)); }
    // Counts the error lines that contain the text, not its occurrences, and the comparison is
    // case-sensitive. Tests compare with exactly 1 so that a failure reported twice is caught as
    // well.
    size_t errors_with(const wxString& text) const
    {
        size_t n = 0;
        for (const wxString& e : log.errors())
            n += e.Contains(text) ? 1 : 0;
        return n;
    }
    // Polls the still picture until its loader is done.
    static kvl_cached_pic::t_loadstate settle(kvl_cached_media* m)
    {
        // The cast gives null both for a null pointer and for a media of another kind; both answer
        // failed, so callers need no check of their own.
        auto* pic = dynamic_cast<kvl_cached_pic*>(m);
        if (!pic)
            return kvl_cached_pic::failed;
        // Waits at most 2000 x 5 ms = 10 seconds. After that the state may still be loading, which
        // makes the caller's comparison fail instead of hanging the suite.
        for (int i = 0; i < 2000 && pic->poll() == kvl_cached_pic::loading; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return pic->poll();
    }

    // Members are built in this order and destroyed in reverse, so the temporary home exists
    // before the configuration reference is taken and outlives it.
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
    std::unique_ptr<kvl_test::gl_context> gl;
    std::unique_ptr<kvl_widgetregistry> registry;
    kvl_test::services services;
    std::unique_ptr<kvl_globalmediacache> cache;
    kvl_test::log_capture log;
    // Declared after log, so it is destroyed before the capture it refers to.
    std::unique_ptr<kvl_test::log_capture::scope> scope;
};

TEST_F(Registry, AMovieOpensAsAnFFmpegMedia)
{
    kvl_cached_media* m = cache->openMedia(fxs("movie.mp4"), 0, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getType(), mediatype_ffmpeg);
    EXPECT_EQ(m->width, 64u);
    EXPECT_EQ(m->height, 48u);
    EXPECT_EQ(m->framecount, 10u);
    EXPECT_EQ(errors_with("Cannot open"), 0u);
}

TEST_F(Registry, SamePathTwiceIsOneObjectListedOnce)
{
    kvl_cached_media* a = cache->openMedia(fxs("red.png"), 0, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getType(), mediatype_picture);
    EXPECT_EQ(cache->openMedia(fxs("red.png"), 0, 0), a);
    EXPECT_NE(cache->medialist_all.Index(fxs("red.png")), wxNOT_FOUND);
    EXPECT_EQ(cache->medialist_pictures.GetCount(), 1u);
    // The system's own output is listed as live, the picture is not.
    ASSERT_EQ(cache->medialist_live.GetCount(), 1u);
    EXPECT_EQ(cache->medialist_live[0], "Korvalith_01");
    // The picture is loaded in the background, so its size is checked only after settle has
    // reported ready.
    EXPECT_EQ(settle(a), kvl_cached_pic::ready);
    EXPECT_EQ(a->width, 8u);
    EXPECT_EQ(a->height, 6u);

    // Internal media are in no list, and a later open by a clip gets the same object.
    const fs::path copy = fixtures::get().dir() / "internal.png";
    // The folder is shared by the whole run, so a copy left by an earlier repetition may already
    // exist; without the overwrite option copy_file would throw.
    fs::copy_file(fx("red.png"), copy, fs::copy_options::overwrite_existing);
    // The 1 in the second argument is what makes the media internal. The later open with 0 returns
    // the same object and does not add it to the list afterwards.
    kvl_cached_media* internal = cache->openMedia(u8(copy), 1, 0);
    ASSERT_NE(internal, nullptr);
    EXPECT_TRUE(internal->internal);
    EXPECT_EQ(cache->medialist_all.Index(u8(copy)), wxNOT_FOUND);
    EXPECT_EQ(cache->openMedia(u8(copy), 0, 0), internal);
    EXPECT_EQ(cache->medialist_all.Index(u8(copy)), wxNOT_FOUND);
}

TEST_F(Registry, NullIsNothingWithoutAMessage)
{
    for (const char* n : {"null", "NULL", "Null"})
        EXPECT_EQ(cache->openMedia(n, 0, 0), nullptr) << n;
    EXPECT_TRUE(log.errors().empty());
}

// One file of the shared folder and the text its refusal must log. A null message selects the
// common "Cannot open this media type" text in the loop.
struct failure_row {
    const char* name;
    const char* message; // contained in exactly one error line
};

TEST_F(Registry, FailuresAreReportedWithTheirMessage)
{
    const fs::path d = fixtures::get().dir();
    // A directory with a movie extension: the name looks like a media, but there is no regular
    // file behind it.
    fs::create_directories(d / "folder.mov");
    const fs::path fifo = d / "pipe.mp4";
    // mkfifo fails when the name already exists, so a pipe left by an earlier repetition is
    // removed first; removing a missing file is no error. Nothing ever writes to the pipe, so an
    // ordinary blocking open of it would hang the test.
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The path is deliberately not normalised and leads through folders that do not exist. The
    // check below wants it in the message exactly as it was passed in.
    const std::string missing = (d / "gone" / ".." / "x" / "missing.png").string();
    const failure_row rows[] = {
        {"flash.swf", "ME016: Unknown media or unknown error"},
        {"notes.xyz", "Error: Cannot open this media type: "},
        {"legacy.avi", nullptr}, // stored "internal" below
        {"folder.mov", "ME016: Unknown media or unknown error"},
        {"pipe.mp4", "ME016: Unknown media or unknown error"},
        {"notpdf.pdf", "kvl_mediaclasspdf::openVerifyInit: cannot open pdf document "},
    };
    // The stored choice is what turns this file into a legacy movie, a type the factory refuses;
    // DetectionTable shows the same classification.
    kvl_cached_media::set_external_internal_via_config(wxFileName(fxs("legacy.avi")), "internal");
    for (const failure_row& r : rows) {
        // The counts below are per row, so the messages of the previous row must be gone.
        log.clear();
        const wxString path = u8(d / r.name);
        EXPECT_EQ(cache->openMedia(path, 0, 0), nullptr) << r.name;
        const wxString expected =
            r.message ? wxString::FromUTF8(r.message) : wxString("Error: Cannot open this media type: ");
        EXPECT_EQ(errors_with(expected), 1u) << r.name;
        EXPECT_EQ(errors_with(path), 1u) << r.name;
    }
    log.clear();
    EXPECT_EQ(cache->openMedia(wxString::FromUTF8(missing), 0, 0), nullptr);
    EXPECT_EQ(errors_with("ME009: File does not exist"), 1u);
    EXPECT_EQ(errors_with(wxString::FromUTF8(missing)), 1u) << "the message names no file";
    // Failed paths are not remembered: the registry holds only the own output.
    EXPECT_EQ(kvl_globalmediacache::p_smartmedia.size(), 1u);
}

// The name is an owned string because fxs returns temporaries, which a plain pointer would
// outlive.
struct detect_row {
    wxString name;
    int type;
};

TEST_F(Registry, DetectionTable)
{
    kvl_cached_media::set_external_internal_via_config(wxFileName(fxs("legacy.avi")), "internal");
    // The rows under /shows/ need no file made by the fixtures: text, rich text, bridge and
    // picture are told from the name, and an upper-case extension counts too. Movies are told from
    // their content, so movie.mp4 is an FFmpeg media and broken.mp4 is unknown.
    const detect_row rows[] = {
        {fxs("red.png"), mediatype_picture},
        {fxs("movie.mp4"), mediatype_ffmpeg},
        {fxs("hap.mov"), mediatype_hap},
        {fxs("doc.pdf"), mediatype_pdf},
        {fxs("tone.wav"), mediatype_ffmpeg},
        {fxs("legacy.avi"), mediatype_legacy_movie},
        {fxs("notes.xyz"), mediatype_unknown},
        {fxs("broken.mp4"), mediatype_unknown},
        {fxs("flash.swf"), mediatype_flash},
        {"(kvl_text)Hello", mediatype_text},
        {"/shows/title.kvltext", mediatype_text},
        {"(kvl_richtext)Intro", mediatype_richtext},
        {"/shows/intro.KVLRICHTEXT", mediatype_richtext},
        {"/shows/link.kvlbridge", mediatype_bridge},
        {"/shows/never.jpg", mediatype_picture},
        {"", mediatype_unknown},
    };
    for (const detect_row& r : rows)
        EXPECT_EQ(kvl_globalmediacache::kvl_getMediatype(wxFileName(r.name)), r.type) << r.name;
    // FFmpeg files were stored "external" by the default preference.
    wxString choice, key;
    // The choice was written as a side effect of the detection loop, so this check has to follow
    // it.
    kvl_cached_media::get_external_internal_via_config(wxFileName(fxs("movie.mp4")), choice, key);
    EXPECT_EQ(choice, "external");
}

TEST_F(Registry, NewTextIsNeverTakenFromRemoteInput)
{
    // No kvl_operator_request is alive here, so the call is treated as remote input and refused
    // with an error. The same call succeeds below, inside the block that holds one.
    EXPECT_EQ(cache->openMedia(_("New text"), 0, 0), nullptr);
    EXPECT_EQ(errors_with("Error: Cannot open this media type: New text"), 1u);
    EXPECT_EQ(cache->openMedia(_("New Richtext"), 0, 0), nullptr);
    EXPECT_EQ(errors_with("Error: Cannot open this media type: New Richtext"), 1u);
    log.clear();
    {
        // The operator's request reaches the rich-text editor, which opens.
        kvl_operator_request asked;
        // The request object lasts until the end of the block and covers this call. The cache
        // keeps the media, so the test does not delete it.
        auto* rich = dynamic_cast<kvl_cachedrichtext*>(cache->openMedia(_("New Richtext"), 0, 0));
        ASSERT_NE(rich, nullptr);
        ASSERT_NE(rich->editor(), nullptr);
        EXPECT_TRUE(rich->editor()->IsShown());
        // The new media is registered under the full path of its source file, not under the "New
        // Richtext" name it was asked for.
        EXPECT_EQ(kvl_globalmediacache::p_smartmedia.count(rich->sourcefile.GetFullPath()), 1u);
        // Closing goes through the media's callback, as a message from the dialog would, and
        // afterwards the media no longer points to an editor.
        KVL_CALLBACK closing;
        closing.kind = kvl_dialog_richtexteditor::kind_close;
        rich->callback(closing);
        EXPECT_EQ(rich->editor(), nullptr);
    }
    EXPECT_TRUE(log.errors().empty());
}

struct key_row {
    const char* name;
    const char* key;
};

TEST_F(Registry, LiveDevicesAreKeyedByName)
{
    // Characters such as slash, colon, space and parentheses each become one underscore. In
    // "NDI:Studio (Cam 1)" the space and the opening parenthesis are neighbours, which gives the
    // double underscore before Cam.
    const key_row rows[] = {{"/dev/video0", "_dev_video0"},
                            {"NDI:Studio (Cam 1)", "NDI_Studio__Cam_1_"},
                            {"Korvalith_01", "Korvalith_01"}};
    for (const key_row& r : rows)
        EXPECT_EQ(kvl_livecapture::device_key(r.name), r.key);

    // An ASSERT, because at() in the next check would throw if the entry were missing.
    ASSERT_EQ(kvl_globalmediacache::p_smartmedia.count("Korvalith_01"), 1u);
    EXPECT_EQ(kvl_globalmediacache::p_smartmedia.at("Korvalith_01")->getType(), mediatype_live);
    // Opening a device that is already registered succeeds and adds no second entry to the live
    // list.
    EXPECT_TRUE(cache->openCaptureDevice("Korvalith_01"));
    EXPECT_EQ(cache->medialist_live.GetCount(), 1u);

    EXPECT_FALSE(cache->openCaptureDevice("/dev/video0"));
    EXPECT_EQ(errors_with("not opening /dev/video0  / ME015: Live device opening error"), 1u);
    // A device that failed to open leaves no entry behind, so a later attempt starts afresh.
    EXPECT_EQ(kvl_globalmediacache::p_smartmedia.count("_dev_video0"), 0u);

    // The opening rule: the own output always, others when known or when
    // unknown devices are not ignored.
    EXPECT_TRUE(kvl_globalmediacache::live_device_may_open("Korvalith_01"));
    EXPECT_FALSE(kvl_globalmediacache::live_device_may_open("/dev/video0"));
    conf->setString("/media/live/_dev_video0", "opening_state", "known");
    EXPECT_TRUE(kvl_globalmediacache::live_device_may_open("/dev/video0"));
    // A name with a leading digit is read from the section the capture uses.
    EXPECT_FALSE(kvl_globalmediacache::live_device_may_open("2 Cam"));
    // The section name differs from the shown name: "2 Cam" becomes "dev_2_cam", with a prefix
    // before the digit, an underscore for the space and lower case.
    conf->setString("/media/live/dev_2_cam", "opening_state", "known");
    EXPECT_TRUE(kvl_globalmediacache::live_device_may_open("2 Cam"));
    // With this setting at 0 a device without any stored state may open too; before, "/dev/video0"
    // and "2 Cam" needed "known".
    conf->setLong("/media/live/", "ignoreunknown", 0);
    EXPECT_TRUE(kvl_globalmediacache::live_device_may_open("NDI:Other"));
}

TEST_F(Registry, DeleteIsRefusedWhileAClipCountsTheMedia)
{
    kvl_cached_media* m = cache->openMedia(fxs("red.png"), 0, 0);
    ASSERT_NE(m, nullptr);
    auto clip = std::make_unique<kvl_clip>();
    m->setClipRefcount(1, kvl_wptr<kvl_clip>(clip.get()));
    EXPECT_FALSE(cache->delete_media_if_not_used_by_clips(fxs("red.png")));
    EXPECT_EQ(cache->openMedia(fxs("red.png"), 0, 0), m);
    // Nothing lowers the count by hand. Destroying the clip is enough, as a count held for a clip
    // that is gone no longer blocks the deletion. After the next line m is dangling.
    clip.reset();
    EXPECT_TRUE(cache->delete_media_if_not_used_by_clips(fxs("red.png")));
    EXPECT_EQ(kvl_globalmediacache::p_smartmedia.count(fxs("red.png")), 0u);
    // Nothing registered: nothing to delete.
    EXPECT_TRUE(cache->delete_media_if_not_used_by_clips(fxs("red.png")));
}

namespace {

// A media kind that counts how often it was deleted.
class counted_media : public kvl_test::solid_media {
public:
    explicit counted_media(int& deletions) : solid_media(4, 4, 1, 40.0f), m_deletions(deletions) {}
    ~counted_media() override { ++m_deletions; }

private:
    // Refers to a local of the test, so the media has to be deleted before that variable goes out
    // of scope.
    int& m_deletions;
};

} // namespace

// A destructor cannot throw (it would end the program), so the throw comes
// from the step before it, the compressor letting go of the media, through its
// editor notice: the answer is false and the media stays registered and whole,
// neither unregistered and leaked nor deleted under its key.
TEST_F(Registry, ADeletionThatThrowsAnswersFalseAndKeepsTheMediaRegistered)
{
    kvl_test::temp_dir d;
    // No file is ever created under this path; it serves only as the key.
    const wxString key = u8(d.path() / "double.mov");
    int deletions = 0;
    auto* media = new counted_media(deletions);
    wxString name = key;
    ASSERT_TRUE(media->openVerifyInit(&name));
    // From here on the registry owns the object, and only a deletion through the cache may free
    // it.
    kvl_globalmediacache::p_smartmedia[key] = media;
    // Installs the throwing notice for the length of a block and removes it even if the block is
    // left early. Copying is disabled because a copy would uninstall the notices a second time.
    struct notices_scope {
        notices_scope()
        {
            kvl_compressthread::t_editor_notices n;
            n.update_cacheset = [](const t_cacheschedule&) { throw std::runtime_error("editor gone"); };
            kvl_compressthread::install_notices(n);
        }
        ~notices_scope() { kvl_compressthread::uninstall_notices(); }
        notices_scope(const notices_scope&) = delete;
        notices_scope& operator=(const notices_scope&) = delete;
    };
    {
        notices_scope throwing;
        EXPECT_FALSE(cache->delete_media_if_not_used_by_clips(key));
    }
    EXPECT_EQ(deletions, 0);
    ASSERT_EQ(kvl_globalmediacache::p_smartmedia.count(key), 1u);
    // Since no file exists at this path, the answer can only come from the registry entry that
    // survived.
    EXPECT_EQ(cache->openMedia(key, 0, 0), media) << "the same object answers under its key";
    int tex = 0;
    media->loadFrameIntoTexture(&tex, kvl_wptr<kvl_widget>(), 0);
    EXPECT_NE(tex, 0) << "and still plays";
    size_t reported = 0;
    // Searches all records, not just the errors that errors_with looks at.
    for (const auto& r : log.records())
        reported += r.text.Contains("ERR in delete_media_if_not_used_by_clips") ? 1 : 0;
    EXPECT_EQ(reported, 1u);

    // Once nothing throws, the deletion goes through, once.
    EXPECT_TRUE(cache->delete_media_if_not_used_by_clips(key));
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(kvl_globalmediacache::p_smartmedia.count(key), 0u);
}

TEST_F(Registry, ReloadSwapsInANewObjectAndKeepsTheOldOneOnFailure)
{
    kvl_test::temp_dir d;
    const fs::path file = d.path() / "still.png";
    ASSERT_TRUE(run("convert -size 4x4 xc:blue " + q(file)));
    const wxString path = u8(file);
    kvl_cached_media* first = cache->openMedia(path, 0, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(settle(first), kvl_cached_pic::ready);
    auto clip = std::make_unique<kvl_clip>();
    // The clip is attached in two ways, by count and by reset list, and a reload has to carry over
    // both.
    first->setClipRefcount(1, kvl_wptr<kvl_clip>(clip.get()));
    first->addToResetList(1, kvl_wptr<kvl_clip>(clip.get()));

    // Not open: nothing happens.
    EXPECT_EQ(cache->reloadMedia(u8(d.path() / "other.png")), nullptr);
    // The two entries are the system's own output and still.png; the unknown path added nothing.
    EXPECT_EQ(kvl_globalmediacache::p_smartmedia.size(), 2u);

    // Changed: a new object with the new size takes over the clip.
    ASSERT_TRUE(run("convert -size 8x2 xc:green " + q(file)));
    std::vector<std::pair<kvl_cached_media*, kvl_cached_media*>> rebinds;
    // The lambda holds a reference to rebinds, so the hook must be cleared before this test
    // returns, which happens ahead of the last reload.
    kvl_globalmediacache::rebind_clip_hook = [&](kvl_clip&, kvl_cached_media* from, kvl_cached_media* to) {
        rebinds.push_back({from, to});
    };
    kvl_cached_media* second = cache->reloadMedia(path);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first); // the old one is gone: ASan watches every later access
    EXPECT_EQ(rebinds.size(), 1u);
    // Only the new pointer is looked at, because the old one refers to a deleted object by now.
    // The at() call throws if the hook never ran, instead of reading past the end.
    EXPECT_EQ(rebinds.at(0).second, second);
    EXPECT_EQ(kvl_globalmediacache::p_smartmedia.at(path), second);
    EXPECT_EQ(second->getClipRefcount(), 1);
    EXPECT_EQ(second->resetlist.size(), 1u);
    // The replacement loads in the background too and has to be waited for again before its size
    // means anything.
    ASSERT_EQ(settle(second), kvl_cached_pic::ready);
    EXPECT_EQ(second->width, 8u);
    EXPECT_EQ(second->height, 2u);

    // Vanished: reported, and the registered object stays usable.
    fs::remove(file);
    log.clear();
    // A failed reload answers with the object that is still registered, not with null, so the
    // caller must compare pointers to learn whether anything changed.
    EXPECT_EQ(cache->reloadMedia(path), second);
    EXPECT_EQ(errors_with("Cannot open"), 1u);
    EXPECT_EQ(kvl_globalmediacache::p_smartmedia.at(path), second);
    EXPECT_EQ(second->getClipRefcount(), 1);
    int tex = 0;
    second->loadFrameIntoTexture(&tex, kvl_wptr<kvl_widget>(), 0);
    EXPECT_NE(tex, 0);

    // No longer a picture: the old object stays as well.
    write_text(file, "plain text now");
    log.clear();
    EXPECT_EQ(cache->reloadMedia(path), second);
    EXPECT_EQ(errors_with("Cannot open"), 1u);

    // Without a clip layer to rebind them, clips keep a live object.
    ASSERT_TRUE(run("convert -size 2x2 xc:white " + q(file)));
    // With no hook the cache cannot tell the clips about the new object. It moves the counts to
    // the new one and parks the old one in retired_media instead of deleting it, so pointers that
    // clips still hold stay valid.
    kvl_globalmediacache::rebind_clip_hook = nullptr;
    kvl_cached_media* third = cache->reloadMedia(path);
    ASSERT_NE(third, second);
    ASSERT_EQ(kvl_globalmediacache::retired_media.size(), 1u);
    EXPECT_EQ(kvl_globalmediacache::retired_media.front(), second);
    EXPECT_EQ(second->getClipRefcount(), 0);
    EXPECT_EQ(third->getClipRefcount(), 1);
    // The clip goes before TearDown destroys the cache and the media that count it.
    clip.reset();
}

TEST_F(Registry, PurgeKeepsLiveMediaWhenAsked)
{
    ASSERT_NE(cache->openMedia(fxs("red.png"), 0, 0), nullptr);
    auto* solid = new kvl_test::solid_media(4, 4, 3, 40, mediatype_richtext);
    {
        // The map is shared between threads and guarded by this mutex. The block ends before
        // purge_media is called, so the lock covers the insertion only.
        std::lock_guard<std::recursive_mutex> lock(kvl_globalmediacache::smartmedia_critsect);
        kvl_globalmediacache::p_smartmedia["(kvl_richtext)x"] = solid;
    }
    cache->purge_media(kvl_globalmediacache::purge_keep_live_flash_richtext);
    // The rich-text media and the own live output remain, which makes two; the picture was
    // dropped.
    EXPECT_EQ(kvl_globalmediacache::p_smartmedia.size(), 2u);
    EXPECT_EQ(kvl_globalmediacache::p_smartmedia.count(fxs("red.png")), 0u);
    // purge_all makes no exception, so even the own output disappears.
    cache->purge_media(kvl_globalmediacache::purge_all);
    EXPECT_TRUE(kvl_globalmediacache::p_smartmedia.empty());
}

TEST_F(Registry, DropsGoToTheEditorWhenNoWidgetIsUnderThePointer)
{
    // A set sorts and removes duplicates: the three paths added below, one of them twice, arrive
    // as /a.mov and /b.mov in a single drop.
    std::vector<std::set<wxString>> dropped;
    int empty_clips = 0;
    kvl_globalmediacache::editor_hooks.drop_files = [&](const std::set<wxString>& s) {
        dropped.push_back(s);
    };
    kvl_globalmediacache::editor_hooks.create_empty_clip = [&] { ++empty_clips; };
    wxArrayString paths;
    paths.Add("/b.mov");
    paths.Add("/a.mov");
    paths.Add("/b.mov");
    EXPECT_TRUE(cache->openFromFiles(paths));
    // An empty file list causes no drop but asks for an empty clip, the first of the two counted
    // below.
    cache->openMediafiles(wxArrayString(), wxPoint(0, 0));
    // The default clip is not shipped here: an empty clip.
    cache->openMedia();
    // The hooks are static and refer to dropped and empty_clips, so they are cleared before these
    // go out of scope.
    kvl_globalmediacache::editor_hooks = {};
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0], (std::set<wxString>{"/a.mov", "/b.mov"}));
    EXPECT_EQ(empty_clips, 2);
    EXPECT_EQ(kvl_globalmediacache::get_default_media(), "./footage/22_WalkingMan_Outline_Loop_.avi");
}

TEST_F(Registry, LiveUpdateIsPostedToTheCanvasFromAnyThread)
{
    struct canvas : wxEvtHandler {
        int posted = 0;
        int id = 0;
        void on_update(wxCommandEvent& e)
        {
            ++posted;
            id = e.GetId();
        }
    } target;
    // The handler runs inside ProcessPendingEvents on the test's own thread, so its counters need
    // no lock.
    target.Bind(kvl_wxevent_mediaupdate, &canvas::on_update, &target);
    kvl_globalmediacache::signal_livemedia_update_event(); // no canvas yet: nothing
    kvl_globalmediacache::livemedia_update_target = &target;
    std::thread t([] { kvl_globalmediacache::signal_livemedia_update_event(); });
    // The thread has to finish first; otherwise the event might not be queued yet when the pending
    // events are processed.
    t.join();
    target.ProcessPendingEvents();
    // The target is a local object, so the static pointer must be cleared before the function
    // ends. The next call then finds no target again.
    kvl_globalmediacache::livemedia_update_target = nullptr;
    kvl_globalmediacache::signal_livemedia_update_event();
    EXPECT_EQ(target.posted, 1);
    // The field starts at 0, so -1 shows that the value came from the delivered event.
    EXPECT_EQ(target.id, -1);
}

TEST_F(Registry, MovedFilesOpenFromTheRememberedReplacementFolder)
{
    kvl_test::temp_dir moved;
    fs::copy_file(fx("red.png"), moved.path() / "red.png");
    const wxString gone_folder = "/no/longer/here";
    const wxString gone = gone_folder + "/red.png";

    // Off by default: the path stays as it is.
    wxString path = gone;
    EXPECT_FALSE(cache->checkFilePath(path));
    EXPECT_EQ(path, gone);

    conf->setLong("/media/general/", "check_and_ask_for_alternative_path", 1);
    // Without a remembered folder a remote open asks nothing and finds nothing.
    EXPECT_FALSE(cache->checkFilePath(path));
    // The key is the folder of the missing file and the value the folder that replaces it. The
    // file name is kept, so /no/longer/here/red.png becomes red.png in the moved folder.
    cache->replacement_dirs[gone_folder] = u8(moved.path());
    EXPECT_TRUE(cache->checkFilePath(path));
    EXPECT_EQ(path, u8(moved.path() / "red.png"));

    // The factory registers the repaired file under its full path.
    kvl_cached_media* m = cache->openMedia(gone, 0, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(kvl_globalmediacache::p_smartmedia.count(u8(moved.path() / "red.png")), 1u);
    // A file that exists needs no search; one whose ".." climbs above its start does.
    wxString present = fxs("red.png");
    // False means that the path was not replaced, not that the file is missing.
    EXPECT_FALSE(cache->checkFilePath(present));
    wxString climbing = "../../../no/longer/here/red.png";
    cache->replacement_dirs["../../../no/longer/here"] = u8(moved.path());
    EXPECT_TRUE(cache->checkFilePath(climbing));
    // Worker threads never search.
    wxString from_thread = gone;
    // Starts as true so that the false checked below must have been written by the thread. The
    // same path was replaced on the main thread above, so only the calling thread makes the
    // difference.
    bool replaced = true;
    std::thread t([&] { replaced = cache->checkFilePath(from_thread); });
    t.join();
    EXPECT_FALSE(replaced);
}

} // namespace
