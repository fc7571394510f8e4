// What the IO dialog does at once: the CITP footage folder, and the audio
// devices and "Reopen" on ALSA null devices, also after a failed open.
#include <gtest/gtest.h>

#include <fstream>

#include <wx/dirdlg.h>

#include "audio/kvl_audiomanager.h"
#include "iodialog_fixture.h"
#include "widgets/kvl_widget.h"

namespace {

using kvl_test::IODialogTest;

// One choice of folder goes to two configuration keys and into the text field, and the three are
// checked together after each answer.
TEST_F(IODialogTest, TheFootageFolderGoesToTheKeyTheCrawlerReads)
{
    kvl_IOdialog& d = open();
    struct row {
        int answer;
        std::string after;
    };
    // Cancel comes first, while both keys are still empty; after the OK row a wrongly stored path
    // could not be told from the earlier one.
    const row rows[] = {{wxID_CANCEL, ""}, {wxID_OK, "/srv/footage"}};
    for (const row& r : rows) {
        kvl_IOdialog::run_chooser = [&](wxDialog& shown, wxString& path) {
            EXPECT_NE(dynamic_cast<wxDirDialog*>(&shown), nullptr);
            // The path is filled in for Cancel too, so that row shows that the answer decides and
            // not the path.
            path = "/srv/footage";
            return r.answer;
        };
        press(kvl_IOdialog::id_citp_library);
        kvl_singleton_ref<kvl_config> conf;
        EXPECT_EQ(conf->getString("/windows/misc/preload/", "media_base_lib_path", "").utf8_string(), r.after);
        EXPECT_EQ(conf->getString("/io/dmx/artnet/", "citp_footage_library_base_dir", "").utf8_string(), r.after);
        EXPECT_EQ(d.text_media_base_lib_path->GetValue().utf8_string(), r.after);
    }
}

TEST_F(IODialogTest, ReopenStaysUsableAfterAFailedOpen)
{
    // ALSA reads .asoundrc from the home directory, so the null devices have to be in place before
    // the audio manager is built.
    std::ofstream(home->path() / ".asoundrc") << "pcm.!default { type null }\n"
                                                 "pcm.kvl_null_a { type null }\n"
                                                 "pcm.kvl_null_b { type null }\n";
    kvl_audiomanager audio;
    ASSERT_TRUE(audio.audioPresent());
    kvl_widget::aud = &audio;
    kvl_IOdialog& d = open();
    EXPECT_TRUE(d.button_reopen->IsEnabled());
    EXPECT_EQ(d.choice_audio_out->GetCount(), audio.getDeviceNames(0).size());
    EXPECT_EQ(d.choice_audio_out->GetSelection(), audio.getSelectedDevice(0));
    EXPECT_EQ(d.choice_samplerate->GetStringSelection(), "44100");

    // No device on either side: the open fails, and the devices stay offered.
    d.choice_audio_out->SetSelection(wxNOT_FOUND);
    d.choice_audio_in->SetSelection(wxNOT_FOUND);
    press(kvl_IOdialog::id_reopen);
    // Exactly one box for the failure. The button, the device list and the sample rate are checked
    // after it, because the operator needs them to try again.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(wxString::FromUTF8(boxes[0]).StartsWith("Open Audio Device Failed: ")) << boxes[0];
    EXPECT_TRUE(d.button_reopen->IsEnabled());
    EXPECT_GT(d.choice_audio_out->GetCount(), 0u);
    EXPECT_FALSE(d.choice_samplerate->GetStringSelection().empty());

    // The entry is looked up by name, so the test does not assume that its position in the choice
    // equals its index in the manager's list.
    const int b = d.choice_audio_out->FindString(audio.getDeviceNames(0)[2]);
    d.choice_audio_out->SetSelection(b);
    d.choice_audio_in->SetSelection(wxNOT_FOUND);
    d.choice_samplerate->SetStringSelection("48000");
    d.slider_latency->SetValue(50);
    press(kvl_IOdialog::id_reopen);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], "Success|Success");
    EXPECT_TRUE(audio.audioPresent());
    // Asked of the manager, which shows that the new rate reached the stream and not just the
    // form.
    EXPECT_DOUBLE_EQ(audio.getSamplerate(0), 48000.0);
    EXPECT_EQ(d.choice_samplerate->GetStringSelection(), "48000");

    // The visible channels are stored at once, held to the stream's channels.
    d.spin_visible_channels->SetValue(12);
    // The event is sent by hand, and no Apply or OK follows it. With a stream of 2 channels the
    // stored value is 2, with one of 32 it is 12.
    wxSpinEvent channels(wxEVT_SPINCTRL, kvl_IOdialog::id_visible_channels);
    d.GetEventHandler()->ProcessEvent(channels);
    kvl_singleton_ref<kvl_config> conf;
    EXPECT_EQ(conf->getLong("/audiomanager/out/", "visible_audio_channel_count", -1),
              std::min<int64_t>(12, int64_t(audio.getOutputChannelCount())));
    // The manager is a local of this test while the dialog belongs to the fixture, so the dialog
    // and the shared pointer must let go of it before it is destroyed.
    dialog.reset();
    kvl_widget::aud = nullptr;
}

} // namespace
