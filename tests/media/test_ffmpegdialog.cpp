// The codec choice dialog, built and read back without being shown, and how
// the FFmpeg probe asks it, stores its answer or decides without it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "media/kvl_cached_media.h"
#include "media/kvl_ffmpegdialog.h"
#include "media/kvl_ffmpegmedia.h"
#include "media/kvl_operator_request.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"

namespace fs = std::filesystem;

namespace {

// The dialog is only constructed, never run, so the expectations read its initial state. The
// external button carries wxID_CANCEL and the internal one wxID_OK, the ids that the probe's
// answer is decided on in the tests below.
TEST(FfmpegDialog, IsBuiltWithItsControlsAndTheRememberBoxChecked)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    // The name passed here does not become the title, which stays the fixed text. The dialog the
    // probe hands to the runner has the file's own name as title instead.
    kvl_ffmpegdialog dialog(nullptr, -1, "clip.mov");
    EXPECT_EQ(dialog.GetTitle(), "Load Cached or Uncached");
    EXPECT_EQ(dialog.label_heading->GetLabel(), "Choose Internal vs. External Codec");
    EXPECT_EQ(dialog.label_advice->GetLabel(), "In Doubt, Choose 'External'");
    EXPECT_EQ(dialog.button_external->GetId(), wxID_CANCEL);
    EXPECT_EQ(dialog.button_external->GetLabel(), "External Codec");
    EXPECT_EQ(dialog.button_internal->GetId(), wxID_OK);
    EXPECT_EQ(dialog.button_internal->GetLabel(), "Internal Codec");
    EXPECT_TRUE(dialog.checkbox_remember->GetValue());
    EXPECT_EQ(dialog.checkbox_remember->GetLabel(), "Remember for this file");
    EXPECT_GE(dialog.label_external->GetMinSize().GetWidth(), 180);
    EXPECT_TRUE(dialog.label_heading->GetFont().GetWeight() == wxFONTWEIGHT_BOLD);
}

// What the runner saw and how it answered.
struct answer_row {
    int end_id;    // the id the dialog ends with
    bool remember; // the remember box at that moment
    bool external; // the probe's answer
    const char* stored;
};

// Each test gets a fresh fixture with a real short movie, since the probe has to open the file
// before a codec choice arises.
class CodecChoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        movie = dir.path() / "choice.mp4";
        // 0.2 seconds at 25 frames per second gives about five frames. The path is quoted for the
        // shell, and a nonzero status ends the test before its body runs.
        ASSERT_EQ(std::system(("ffmpeg -y -f lavfi -i testsrc2=size=32x32:rate=25 -t 0.2 -c:v libx264 "
                               "-pix_fmt yuv420p '" +
                               movie.string() + "' >/dev/null 2>&1")
                                  .c_str()),
                  0);
        path = wxString::FromUTF8(movie.string());
        // With the preference at 1 the probe would answer external by itself and the runner would
        // never be called.
        conf->setLong("/media/ffmpeg/", "prefer_external", 0);
    }
    // The runners capture locals of the test body by reference, so the static hook must not keep
    // one after the body returns. This also runs when SetUp skips or fails.
    void TearDown() override { kvl_ffmpegdialog::set_runner(nullptr); }

    wxString stored()
    {
        wxString choice, key;
        kvl_cached_media::get_external_internal_via_config(wxFileName(path), choice, key);
        return choice;
    }
    // The key must match the one the choice was stored under. Otherwise the "internal" stored by
    // the first table row would settle the second row, and asked would stay 0.
    void forget()
    {
        const wxString key = kvl_config::make_ascii7bit_config_key(wxFileName(path).GetLongPath());
        conf->remove_entry("/media/mediafilesettings/" + key);
    }

    // Members are built in this order and destroyed in reverse, so the config reference lives
    // entirely within the lifetime of the temporary home.
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
    kvl_test::temp_dir dir;
    fs::path movie;
    wxString path;
};

TEST_F(CodecChoice, TheOperatorsAnswerDecidesAndIsStoredWhenRemembered)
{
    // Only wxID_OK means internal; cancel, close and wxID_NONE all come out as external. The
    // remember box affects storage alone: wxID_OK without it still answers internal but leaves
    // "unknown".
    const answer_row rows[] = {
        {wxID_OK, true, false, "internal"},    {wxID_OK, false, false, "unknown"},
        {wxID_CANCEL, true, true, "external"}, {wxID_CANCEL, false, true, "unknown"},
        {wxID_CLOSE, true, true, "external"},  {wxID_NONE, true, true, "external"},
    };
    for (const answer_row& r : rows) {
        forget();
        int asked = 0;
        wxString title;
        kvl_ffmpegdialog::set_runner([&](kvl_ffmpegdialog& d) {
            ++asked;
            title = d.GetTitle();
            d.checkbox_remember->SetValue(r.remember);
            return r.end_id;
        });
        // Lives for one row, and marks this thread as serving the operator; without it the probe
        // would not ask.
        kvl_operator_request operator_open;
        EXPECT_EQ(kvl_ffmpegmedia::is_ffmpeg_media(path), r.external) << r.end_id;
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(title, "choice.mp4");
        EXPECT_EQ(stored(), r.stored) << r.end_id << " remember " << r.remember;
    }
}

TEST_F(CodecChoice, NoQuestionWithoutTheOperatorOrWhenSettled)
{
    int asked = 0;
    // Returning wxID_OK makes a stray question visible twice: asked rises, and the answer turns
    // internal where external is expected.
    kvl_ffmpegdialog::set_runner([&](kvl_ffmpegdialog&) {
        ++asked;
        return wxID_OK;
    });
    // A remote open and a worker thread: external, nothing stored.
    forget();
    EXPECT_TRUE(kvl_ffmpegmedia::is_ffmpeg_media(path));
    bool from_thread = false;
    {
        kvl_operator_request operator_open; // counts for its own thread only
        std::thread t([&] { from_thread = kvl_ffmpegmedia::is_ffmpeg_media(path); });
        // The join comes before from_thread is read and while operator_open is still alive, so the
        // worker probes during an operator's request on another thread.
        t.join();
    }
    EXPECT_TRUE(from_thread);
    EXPECT_EQ(stored(), "unknown");
    // The preference answers and stores "external".
    conf->setLong("/media/ffmpeg/", "prefer_external", 1);
    {
        kvl_operator_request operator_open;
        EXPECT_TRUE(kvl_ffmpegmedia::is_ffmpeg_media(path));
    }
    EXPECT_EQ(stored(), "external");
    // A stored choice answers without a question.
    kvl_cached_media::set_external_internal_via_config(wxFileName(path), "internal");
    {
        kvl_operator_request operator_open;
        EXPECT_FALSE(kvl_ffmpegmedia::is_ffmpeg_media(path));
    }
    EXPECT_EQ(asked, 0);
    // Sound without pictures is the external codec's: stored for an operator's
    // open without a question, left unknown for a remote one.
    const fs::path tone = dir.path() / "tone.wav";
    ASSERT_EQ(
        std::system(
            ("ffmpeg -y -f lavfi -i sine=duration=0.2 '" + tone.string() + "' >/dev/null 2>&1").c_str()),
        0);
    // Back to 0, so that the external answer for the tone comes from its missing pictures and not
    // from the preference.
    conf->setLong("/media/ffmpeg/", "prefer_external", 0);
    const wxString tone_path = wxString::FromUTF8(tone.string());
    wxString choice, key;
    // The remote open has to come first: once the operator's open has stored "external", the
    // "unknown" check could no longer hold.
    EXPECT_TRUE(kvl_ffmpegmedia::is_ffmpeg_media(tone_path));
    kvl_cached_media::get_external_internal_via_config(wxFileName(tone_path), choice, key);
    EXPECT_EQ(choice, "unknown");
    {
        kvl_operator_request operator_open;
        EXPECT_TRUE(kvl_ffmpegmedia::is_ffmpeg_media(tone_path));
    }
    kvl_cached_media::get_external_internal_via_config(wxFileName(tone_path), choice, key);
    EXPECT_EQ(choice, "external");
    EXPECT_EQ(asked, 0);
    // A file FFmpeg cannot open is never FFmpeg media.
    EXPECT_FALSE(kvl_ffmpegmedia::is_ffmpeg_media(wxString::FromUTF8((dir.path() / "none.mp4").string())));
}

} // namespace
