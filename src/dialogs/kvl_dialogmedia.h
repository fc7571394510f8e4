#pragma once
// The media settings form "Media Settings": eight notebook pages (the Flash
// page is taken out after building, its controls kept), the switches that
// store themselves at once, the live device list with its per-device form, the
// virtual video sender grid and the supertitle text style with its preview.
// Its launcher fills and reads the other controls. The sender list lives in
// the configuration ("/media/live" virtual_senders, "address;ndi;;" for an
// address sent as NDI); the static queries need no form and may run on any
// thread (each takes the configuration store, whose lock guards it). The form
// itself is main thread only.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <wx/arrstr.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/colour.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/string.h>
#include <wx/textctrl.h>

class kvl_preview_text_wxpanel;

class kvl_dialogmedia : public wxDialog {
public:
    static constexpr const char* senders_section = "/media/live";
    static constexpr const char* senders_key = "virtual_senders";
    static constexpr const char* virtual_section = "/media/virtual/";
    static constexpr const char* live_section = "/media/live/";
    static constexpr const char* own_camera_name = "Korvalith_01";

    // Fixed window ids of the form's controls.
    enum t_id : int {
        id_open_avi = 6999,
        id_open_flash = 7000,
        id_flash_handler = 7001,
        id_flash_aslimit = 7002,
        id_image_sequences = 7003,
        id_open_images = 7004,
        id_open_live = 7005,
        id_live_list = 7006,
        id_virtual_open = 7007,
        id_capture_width = 7008,
        id_capture_height = 7009,
        id_text_preview = 7010,
        id_text_font = 7011,
        id_text_fg = 7012,
        id_text_bg = 7013,
        id_text_outline_colour = 7014,
        id_text_outline = 7015,
        id_text_outline_fast = 7016,
        id_text_outline_width = 7017,
        id_text_anchor_v = 7018,
        id_text_valign = 7019,
        id_text_halign = 7020,
        id_text_anchor_h = 7021,
        id_pdf_cache = 7022,
        // The remove button of sender row i has this id plus i.
        id_first_sender_remove = 7999,
    };
    // The live list's columns.
    enum t_live_column : int { col_name, col_state, col_size_x, col_size_y, col_fps, live_columns };
    // Cells of one sender grid row: label, NDI box, Spout box, remove button.
    static constexpr int sender_cells = 4;

    // Builds and fills the form; the live list shows its columns and no row
    // until fill_live_devices is given the names.
    kvl_dialogmedia(wxWindow* parent, int id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    ~kvl_dialogmedia() override;
    kvl_dialogmedia(const kvl_dialogmedia&) = delete;
    kvl_dialogmedia& operator=(const kvl_dialogmedia&) = delete;

    // ---- supertitle text style, stored at once
    virtual void OnTextChooseFont(wxCommandEvent& event);
    virtual void OnTextChooseBGColor(wxCommandEvent& event);
    virtual void OnTextChooseFGColor(wxCommandEvent& event);
    virtual void OnTextChooseOutlineColor(wxCommandEvent& event);
    virtual void OnTextDrawOutline(wxCommandEvent& event);
    virtual void OnUpdateAlignmentH(wxCommandEvent& event);
    virtual void OnUpdateAlignmentV(wxCommandEvent& event);
    virtual void OnUpdateAnchorV(wxSpinEvent& event);
    virtual void OnUpdateAnchorH(wxSpinEvent& event);
    virtual void OnUpdateOutlineWidth(wxSpinEvent& event);
    virtual void OnTextDrawOutlineFast(wxCommandEvent& event);
    // Repaints the preview, background first.
    void update_sample_text();

    // ---- switches stored at once
    void OnOpenAvi(wxCommandEvent& event);
    void OnOpenFlash(wxCommandEvent& event);
    void OnChooseFlashHandler(wxCommandEvent& event);
    void OnLoadImageSequences(wxCommandEvent& event);
    void OnOpenImages(wxCommandEvent& event);
    void OnOpenLiveDevices(wxCommandEvent& event);
    // Also enables the capture size fields only while the box is checked.
    void OnStartAndRegisterVirtualDevice(wxCommandEvent& event);
    // Opens the PDF page cache folder in the file manager.
    void OnOpenPDFCacheDir(wxCommandEvent& event);

    // ---- live devices
    // The list anew from the device names, in their order: name, state
    // ("known" always for the own camera), and the stored size and rate.
    void fill_live_devices(const wxArrayString& names);
    // The per-device form for the activated row; OK stores the sizes and,
    // for "known", opens the device through open_live_device.
    void OnToggleLiveDevice(wxListEvent& event);
    void toggle_live_device(long row);
    // The configuration section of a live device ("/media/live/" + key, no
    // closing slash): the one the capture itself reads.
    static wxString live_device_section(const wxString& name);
    // Opens a live device by name; true when it is open afterwards (also when
    // it was before). Put in by the launcher; empty: nothing opens (fail).
    std::function<bool(const wxString& name)> open_live_device;

    // ---- virtual video senders
    // Writes the grid rows back to the list.
    void store_virtual_senders();
    // The grid rows anew from the stored list.
    void rebuild_virtual_senders();
    void OnAddVirtualSender(wxCommandEvent& event);
    void OnRemoveVirtualSender(wxCommandEvent& event);
    // The remove buttons of the grid, in row order.
    std::vector<wxButton*> sender_remove_buttons() const;
    // The label text and NDI box of each grid row.
    std::vector<std::pair<wxString, wxCheckBox*>> sender_rows() const;

    // The addresses (field 1, as UTF-8) of the valid entries whose field 2 is
    // `kind`, each once, sorted by byte value. Valid: a non-empty address
    // followed by three semicolons.
    static std::set<std::string> get_virtual_sinks_worker(const wxString& kind);
    // The entries marked "ndi": one NDI sender each, named by its address.
    static std::set<std::string> get_ndi_sinks();
    static bool use_ndi_sender();
    // No Spout on this platform.
    static std::set<std::string> get_spout_sinks() { return {}; }
    static bool use_spout_sender() { return false; }
    // Whether an entry's field 2 is "ndi".
    static bool entry_is_ndi(const wxString& entry);

    // ---- the choosers the style handlers show; tests put in their own.
    // The colour chosen, or nothing on Cancel.
    using t_colour_chooser = std::function<std::optional<wxColour>(wxWindow* parent, const wxColour& current)>;
    // The font and colour chosen, or nothing on Cancel.
    using t_font_chooser = std::function<std::optional<std::pair<wxFont, wxColour>>(
        wxWindow* parent, const wxFont& current, const wxColour& colour)>;
    static inline t_colour_chooser choose_colour;
    static inline t_font_chooser choose_font;

    // ---- controls, by page
    wxNotebook* notebook = nullptr;
    // Video
    wxCheckBox* checkbox_open_avi = nullptr;
    wxCheckBox* checkbox_prefer_external = nullptr;
    wxCheckBox* checkbox_hardware_acceleration = nullptr;
    wxSpinCtrl* spin_preloaded_decoders = nullptr;
    // Flash (a page taken out of the notebook)
    wxPanel* page_flash = nullptr;
    wxCheckBox* checkbox_open_flash = nullptr;
    wxRadioBox* radiobox_flash_handler = nullptr;
    wxSlider* slider_aslimit = nullptr;
    // Image sequence, Images
    wxCheckBox* checkbox_image_sequences = nullptr;
    wxCheckBox* checkbox_open_images = nullptr;
    // Live Devices
    wxCheckBox* checkbox_open_live = nullptr;
    wxCheckBox* checkbox_quick_redraw = nullptr;
    wxCheckBox* checkbox_ndi_receive = nullptr;
    wxCheckBox* checkbox_spout_receive = nullptr;
    wxCheckBox* checkbox_visionrgb_dma = nullptr;
    wxListCtrl* list_live_devices = nullptr;
    // Streaming
    wxCheckBox* checkbox_virtual_open = nullptr;
    wxSpinCtrl* spin_capture_width = nullptr;
    wxSpinCtrl* spin_capture_height = nullptr;
    wxStaticBoxSizer* sizer_syphon = nullptr;
    wxCheckBox* checkbox_syphon_server = nullptr;
    wxTextCtrl* text_syphon_name = nullptr;
    wxStaticBoxSizer* sizer_webcam = nullptr;
    wxCheckBox* checkbox_pure_internal = nullptr;
    wxComboBox* combo_virtual_sender = nullptr;
    wxButton* button_add_sender = nullptr;
    wxScrolledWindow* panel_senders = nullptr;
    wxFlexGridSizer* grid_senders = nullptr;
    // Supertitle Text
    kvl_preview_text_wxpanel* panel_text_preview = nullptr;
    wxButton* button_text_font = nullptr;
    wxButton* button_text_fg = nullptr;
    wxButton* button_text_bg = nullptr;
    wxButton* button_text_outline_colour = nullptr;
    wxSlider* slider_text_bg_alpha = nullptr;
    wxCheckBox* checkbox_outline = nullptr;
    wxCheckBox* checkbox_outline_fast = nullptr;
    wxSpinCtrl* spin_outline_width = nullptr;
    wxSpinCtrl* spin_layer_pos = nullptr; // shows the stored position + 1
    wxSpinCtrl* spin_track_pos = nullptr; // shows the stored position + 1
    wxSpinCtrl* spin_standard_time = nullptr;
    wxSpinCtrl* spin_line_spacing = nullptr;
    wxSpinCtrl* spin_anchor_v = nullptr;
    wxRadioBox* radiobox_valignment = nullptr; // 0 Top, 1 Bottom, 2 Center
    wxRadioBox* radiobox_halignment = nullptr; // 0 Left, 1 Center, 2 Right
    wxSpinCtrl* spin_anchor_h = nullptr;
    // PDF
    wxSpinCtrl* spin_pdf_dpi = nullptr;
    wxButton* button_pdf_cache = nullptr;

private:
    void build_pages();
    void set_properties();
    void do_layout();
    void fill_from_configuration();
    // One immediate write of the text style, then the repaint.
    void store_text_style(const char* key, long value, bool flag);
    // A colour handler: the chooser, on OK the role's setter, the repaint.
    void choose_text_colour(wxColour (*get)(), void (*set)(const wxColour&));

    wxBoxSizer* sizer_main = nullptr;
    wxStaticBoxSizer* sizer_video = nullptr;
    wxPanel* page_video = nullptr;
    // Remove-button windows of rows taken out, destroyed at the next rebuild.
    std::vector<wxWindow*> removed_sender_cells;

    wxDECLARE_EVENT_TABLE();
};
