// The three grabber forms built without being shown modally: their fixed
// titles, starting values and ranges, the number texts of the network form
// read as numbers, and the Art-Net form's ways out without a Cancel button.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "dialogs/kvl_dialog_grabber.h"
#include "dialogs/kvl_dialog_ipgrabber.h"
#include "dialogs/kvl_dialog_led_scaler.h"
#include "support/kvl_test_support.h"

namespace {

class GrabberForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
    }
    void TearDown() override { kvl_test::pump_events(); }
};

struct spin_row {
    const char* name;
    wxSpinCtrl* spin;
    int min, max, value;
};

void expect_spins(std::initializer_list<spin_row> rows)
{
    for (const spin_row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.spin->GetMin(), r.min);
        EXPECT_EQ(r.spin->GetMax(), r.max);
        EXPECT_EQ(r.spin->GetValue(), r.value);
        // The ends hold: one step past either stays at it.
        r.spin->SetValue(r.max + 1);
        EXPECT_EQ(r.spin->GetValue(), r.max);
        r.spin->SetValue(r.min - 1);
        EXPECT_EQ(r.spin->GetValue(), r.min);
    }
}

TEST_F(GrabberForms, TitlesStartingValuesAndRanges)
{
    auto* ip = new kvl_dialog_ipgrabber(nullptr, wxID_ANY, "given");
    EXPECT_EQ(ip->GetTitle(), "Network Grabber Settings");
    for (wxTextCtrl* t : {ip->text_left, ip->text_bottom, ip->text_width, ip->text_height})
        EXPECT_TRUE(t->GetValue().empty());
    EXPECT_TRUE(ip->FindWindow(wxID_OK) && ip->FindWindow(wxID_CANCEL));
    expect_spins({{"width pixels", ip->spin_width_pixels, 0, 4096, 0},
                  {"height pixels", ip->spin_height_pixels, 0, 4096, 0}});
    ip->Destroy();

    auto* led = new kvl_dialog_led_scaler(nullptr, wxID_ANY, "given");
    EXPECT_EQ(led->GetTitle(), "LED Scaler");
    EXPECT_TRUE(led->FindWindow(wxID_OK) && led->FindWindow(wxID_CANCEL));
    expect_spins({{"real scene width", led->spin_real_scene_width, 1, 100000, 800},
                  {"real scene height", led->spin_real_scene_height, 1, 100000, 400},
                  {"render width", led->spin_render_scene_width, 0, 19200, 1920},
                  {"render height", led->spin_render_scene_height, 0, 10800, 1080},
                  {"output left", led->spin_output_left, 0, 19200, 1920},
                  {"output top", led->spin_output_top, 0, 19200, 1080},
                  {"fixture width", led->spin_fixture_width, 0, 1000, 50},
                  {"fixture height", led->spin_fixture_height, 1, 1000, 50},
                  {"fixture left", led->spin_fixture_left, 0, 1000, 50},
                  {"fixture top", led->spin_fixture_top, 0, 1000, 50},
                  {"pixel pitch", led->spin_pixel_pitch, 1, 100, 6}});
    led->Destroy();

    auto* artnet = new kvl_dialog_grabber(nullptr, wxID_ANY, "given");
    EXPECT_EQ(artnet->GetTitle(), "Art-Net Grab Size");
    EXPECT_TRUE(artnet->FindWindow(wxID_OK));
    EXPECT_EQ(artnet->FindWindow(wxID_CANCEL), nullptr);
    ASSERT_EQ(artnet->choice_output_type->GetCount(), 3u);
    EXPECT_EQ(artnet->choice_output_type->GetStringSelection(), "RGB");
    EXPECT_EQ(artnet->choice_output_type->GetString(1), "RGBW");
    EXPECT_EQ(artnet->choice_output_type->GetString(2), "RGB Sum");
    expect_spins({{"grab width", artnet->spin_grab_width, 0, 100, 16},
                  {"grab height", artnet->spin_grab_height, 0, 100, 16},
                  {"universe", artnet->spin_universe, 0, 100, 0},
                  {"offset", artnet->spin_universe_offset, 0, 512, 0}});
    artnet->Destroy();
}

TEST_F(GrabberForms, NumberTextsReadAsNumbersOrZero)
{
    // The program reads and writes numbers with a decimal point.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "C");
    auto* ip = new kvl_dialog_ipgrabber(nullptr, wxID_ANY, "");
    struct row {
        const char* text;
        double value;
    };
    const row rows[] = {
        {"", 0},      {"12.5", 12.5}, {"12,5", 0},  {"7 px", 0}, {"1e999", 0},
        {"nan", 0},   {"inf", 0},     {"-3", -3},   {"0.25", 0.25}, {" ", 0},
    };
    for (const row& r : rows) {
        ip->text_left->ChangeValue(r.text);
        EXPECT_EQ(ip->get_as_double(ip->text_left), r.value) << '"' << r.text << '"';
    }
    EXPECT_EQ(ip->get_as_double(nullptr), 0);
    ip->Destroy();
    std::setlocale(LC_NUMERIC, old.c_str());
}

TEST_F(GrabberForms, TheArtNetFormEndsWithCancelByEscapeAndTheCloseBox)
{
    struct row {
        const char* name;
        bool escape; // else the close box
    };
    for (const row& r : {row{"Escape", true}, row{"close box", false}}) {
        SCOPED_TRACE(r.name);
        auto* artnet = new kvl_dialog_grabber(nullptr, wxID_ANY, "");
        artnet->Show();
        artnet->SetReturnCode(0);
        bool ok_clicked = false;
        artnet->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) {
            ok_clicked = ok_clicked || e.GetId() == wxID_OK;
            e.Skip();
        });
        if (r.escape) {
            wxKeyEvent key(wxEVT_CHAR_HOOK);
            key.m_keyCode = WXK_ESCAPE;
            key.SetEventObject(artnet);
            artnet->GetEventHandler()->ProcessEvent(key);
        } else {
            artnet->Close();
        }
        EXPECT_FALSE(ok_clicked) << "the toolkit took it for OK";
        EXPECT_EQ(artnet->GetReturnCode(), wxID_CANCEL);
        EXPECT_FALSE(artnet->IsShown());
        artnet->Destroy();
    }
}

} // namespace
