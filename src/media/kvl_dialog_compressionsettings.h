#pragma once
// The "Compress To Hardware" dialog: quality (slider 0..3) and playback frame
// rate of an image sequence about to be compressed, with an estimate of the
// compression time. The compression manager builds, fills, runs and reads it;
// tests run it through the runner without showing it. Main thread only.
#include <array>
#include <cstdint>
#include <functional>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/statline.h>
#include <wx/stattext.h>

class kvl_dialog_compressionsettings : public wxDialog {
public:
    enum { id_quality_slider = 6999 };
    static constexpr int quality_lossless = 3;

    struct t_quality_step {
        const char* label;
        double pixels_per_second; // for the estimate
    };
    static constexpr std::array<t_quality_step, 4> quality_steps{{
        {"Very Fast", 5242880},
        {"Fast", 1920000},
        {"Excellent", 409600},
        {"Lossless", 26214400},
    }};
    static constexpr std::array<int, 6> frame_rates{25, 30, 50, 60, 75, 100};

    kvl_dialog_compressionsettings(wxWindow* parent, int id, const wxString& title,
                                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                                   long style = wxDEFAULT_DIALOG_STYLE);
    kvl_dialog_compressionsettings(const kvl_dialog_compressionsettings&) = delete;
    kvl_dialog_compressionsettings& operator=(const kvl_dialog_compressionsettings&) = delete;

    // Fills the quality and time labels from the slider.
    void OnScroll(wxScrollEvent& event);

    // The estimate in milliseconds for quality q of a w x h media of n frames.
    static int64_t estimate_ms(int q, int w, int h, int64_t n);

    // Runs the dialog and gives the id it ended with. The default shows it
    // modally; an empty function gives the default back.
    using t_runner = std::function<int(kvl_dialog_compressionsettings&)>;
    static void set_runner(t_runner runner);
    static int run(kvl_dialog_compressionsettings& dialog);

    wxStaticLine* line_1;
    wxStaticText* label_name;
    wxStaticText* label_time;
    wxStaticLine* line_2;
    wxSlider* slider_quality;
    wxStaticText* label_quality;
    wxStaticLine* line_3;
    wxRadioBox* radiobox_fps;
    wxButton* button_import;
    wxButton* button_cancel;

    int media_width = 0;
    int media_height = 0;
    int64_t media_frames = 0;

private:
    void set_properties();
    void do_layout();

    wxDECLARE_EVENT_TABLE();
};
