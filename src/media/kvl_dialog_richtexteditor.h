#pragma once
// The rich-text editor: a non-modal frame with a rich-text control, fields for
// the render width and the background opacity, background colour buttons,
// Apply and Close, a menu bar and a toolbar of edit and formatting commands.
// The rich-text media that opens it (m_owner) fills it and takes the document
// and the background back on Apply; the editor tells its owner about Apply
// (kind 32) and close requests (kind 31) and never closes itself.
//
// Undo, redo and the clipboard go to whichever control inside the frame has
// the keyboard focus (ProcessEvent forwards them). The colour chooser and the
// formatting dialog are built by the handlers and run through replaceable
// runners, so a test chooses a style without a modal loop.
// Main thread only.
#include <functional>

#include <wx/button.h>
#include <wx/colordlg.h>
#include <wx/frame.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/richtext/richtextformatdlg.h>
#include <wx/textctrl.h>

class kvl_cachedrichtext;

class kvl_dialog_richtexteditor : public wxFrame {
public:
    enum t_ids : int {
        id_format_bold = 100,
        id_format_italic = 101,
        id_format_underline = 102,
        id_format_font = 103,
        id_format_paragraph = 104,
        id_format_content = 105,
        id_format_align_left = 109,
        id_format_align_centre = 110,
        id_format_align_right = 111,
        id_format_indent_more = 112,
        id_format_indent_less = 113,
        id_format_paragraph_spacing_more = 114,
        id_format_paragraph_spacing_less = 115,
        id_format_linespacing_half = 116,
        id_format_linespacing_double = 117,
        id_format_linespacing_single = 118,
        id_richtext = 132,
        id_width_field = 135,
        id_background_colour = 136,
        id_opacity_field = 137,
        id_black_on_white = 138,
        id_white_on_black = 139,
    };
    // What the editor tells its owner (the callback's kind).
    static constexpr float kind_close = 31.0f;
    static constexpr float kind_apply = 32.0f;
    static constexpr int initial_render_width = 400;

    kvl_dialog_richtexteditor(wxWindow* parent, const wxString& title, int id = wxID_ANY,
                              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                              long style = wxDEFAULT_FRAME_STYLE);
    kvl_dialog_richtexteditor(const kvl_dialog_richtexteditor&) = delete;
    kvl_dialog_richtexteditor& operator=(const kvl_dialog_richtexteditor&) = delete;

    void SetRenderWidth(int width);
    int GetRenderWidth() const { return m_renderWidth; }
    void SetBackground(const wxColour& colour);
    wxColour GetBackground() const { return m_background; }

    bool ProcessEvent(wxEvent& event) override;

    // ---- the rows of the frame
    void OnWidthChange(wxCommandEvent& event);
    void OnBackgroundOpacity(wxCommandEvent& event);
    void OnBackgroundColor(wxCommandEvent& event);
    void OnBlackOnWhite(wxCommandEvent& event);
    void OnWhiteOnBlack(wxCommandEvent& event);
    void OnApply(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void OnPaint(wxPaintEvent& event);
    void ParseWidth();
    void ParseOpacity();

    // ---- commands
    void OnBold(wxCommandEvent& event);
    void OnItalic(wxCommandEvent& event);
    void OnUnderline(wxCommandEvent& event);
    void OnUpdateBold(wxUpdateUIEvent& event);
    void OnUpdateItalic(wxUpdateUIEvent& event);
    void OnUpdateUnderline(wxUpdateUIEvent& event);
    void OnAlignLeft(wxCommandEvent& event);
    void OnAlignCentre(wxCommandEvent& event);
    void OnAlignRight(wxCommandEvent& event);
    void OnUpdateAlignLeft(wxUpdateUIEvent& event);
    void OnUpdateAlignCentre(wxUpdateUIEvent& event);
    void OnUpdateAlignRight(wxUpdateUIEvent& event);
    void OnIndentMore(wxCommandEvent& event);
    void OnIndentLess(wxCommandEvent& event);
    void OnParagraphSpacingMore(wxCommandEvent& event);
    void OnParagraphSpacingLess(wxCommandEvent& event);
    void OnLineSpacingHalf(wxCommandEvent& event);
    void OnLineSpacingDouble(wxCommandEvent& event);
    void OnLineSpacingSingle(wxCommandEvent& event);
    void OnFont(wxCommandEvent& event);
    void OnParagraph(wxCommandEvent& event);
    void OnFormat(wxCommandEvent& event);
    void OnUpdateFormat(wxUpdateUIEvent& event);
    void OnURL(wxTextUrlEvent& event);
    void OnStyleSheetReplacing(wxRichTextEvent& event);

    // How the modal dialogs run: the default shows them and answers their end
    // id; tests set a function that fills them and answers wxID_OK or wxID_CANCEL.
    // An empty function gives the default back.
    using t_colour_runner = std::function<int(wxColourDialog&)>;
    using t_format_runner = std::function<int(wxRichTextFormattingDialog&)>;
    static inline t_colour_runner colour_runner;
    static inline t_format_runner format_runner;
    // The window with the keyboard focus; tests may name it on a display
    // without a window manager. Empty: the toolkit's focus.
    static inline std::function<wxWindow*()> focus_lookup;

    wxRichTextCtrl* m_richText = nullptr;
    wxTextCtrl* m_widthField = nullptr;
    wxTextCtrl* m_opacityField = nullptr;
    wxButton* m_applyButton = nullptr;
    wxButton* m_closeButton = nullptr;
    kvl_cachedrichtext* m_owner = nullptr;

private:
    void Init();
    void CreateMenu();
    void CreateToolBar();
    void CreateGUI();
    void notify_owner(float kind);
    void colour_whole_text(const wxColour& colour);
    // A paragraph step: reads the attribute at the insertion point and sets
    // the new value on the selection or the current paragraph.
    void paragraph_step(long flag, const std::function<bool(wxRichTextAttr&)>& change);
    void run_formatting(long pages, bool fill_from_range, bool character_only);
    wxRichTextRange selection_or_paragraph() const;

    int m_renderWidth = 0;
    wxColour m_background{255, 255, 255, 255};

    static inline int forwarding_id = 0;
    static inline int forwarding_type = 0;

    wxDECLARE_EVENT_TABLE();
};
