#pragma once
// The DMX grabber's fixture dialog: the pixel matrix, the first channel and
// per pixel the fixed channels before and after the colour channels (RGB,
// RGBW or one grey sum), with a preview of the 512 channels of one universe.
// The opener (the DMX pixel grabber) points it at its fixture, fills it, runs
// it through run_modal and on OK reads it back; tests fill and read it
// without a modal run. Main thread only.
#include <functional>

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/grid.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/button.h>

class kvl_dmxfixture;

class kvl_dialogdmxgrabber : public wxDialog {
public:
    static constexpr int grid_rows = 16;
    static constexpr int grid_columns = 32;
    static constexpr int cell_count = grid_rows * grid_columns;
    static constexpr int max_matrix = 100;
    static constexpr int max_start = 511;
    static constexpr int max_extra_channels = 100;
    enum t_grab_type : int { grab_rgb = 0, grab_rgbw = 1, grab_rgb_sum = 2 };
    static constexpr const char* exceeded_caption = "Grabber exceeded";
    static constexpr const char* exceeded_text = "Warning: sum greater than one Universe";
    static constexpr const char* load_failed_text = "IO081: Cannot load fixture file ";
    static constexpr const char* save_failed_text = "IO082: Cannot save fixture file ";

    kvl_dialogdmxgrabber(wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                         long style = wxDEFAULT_DIALOG_STYLE);

    void set_properties();
    void do_layout();
    // Controls from the fixture (nothing when its first sub-fixture has no channel).
    void fixture2dialog();
    // The fixture rebuilt from the controls; its texts and other numbers stay.
    void dialog2fixture();
    void calc_preview();
    // The preview cell of a zero-based channel index, wrapping at 512.
    static wxPoint getRowCol(int index);
    // Channels per pixel the controls describe.
    int channels_per_pixel() const;

    // Runs the dialog and gives the id it ended with; the default shows it
    // modally. An empty function gives the default back.
    using t_modal_runner = std::function<int(kvl_dialogdmxgrabber&)>;
    static void set_modal_runner(t_modal_runner runner);
    int run_modal();

    virtual void OnXChanged(wxSpinEvent& event);
    virtual void OnYChanged(wxSpinEvent& event);
    virtual void OnStartChanged(wxSpinEvent& event);
    virtual void OnPreChanged(wxSpinEvent& event);
    virtual void OnPostChanged(wxSpinEvent& event);
    virtual void OnLoadFixture(wxCommandEvent& event);
    virtual void OnSaveFixture(wxCommandEvent& event);
    virtual void OnRGBTypeChanged(wxCommandEvent& event);

    kvl_dmxfixture* fixture = nullptr;
    wxStaticText* label_size = nullptr;
    wxSpinCtrl* spin_size_x = nullptr;
    wxSpinCtrl* spin_size_y = nullptr;
    wxStaticText* label_start = nullptr;
    wxSpinCtrl* spin_start = nullptr;
    wxButton* button_load = nullptr;
    wxButton* button_save = nullptr;
    wxSpinCtrl* spin_pre = nullptr;
    wxChoice* choice_type = nullptr;
    wxSpinCtrl* spin_post = nullptr;
    wxStaticText* label_pre = nullptr;
    wxStaticText* label_type = nullptr;
    wxStaticText* label_post = nullptr;
    wxGrid* grid_preview = nullptr;
    wxButton* button_ok = nullptr;
    wxButton* button_cancel = nullptr;

private:
    void load_fixture_file();
    void save_fixture_file();
    static t_modal_runner& runner();
};
