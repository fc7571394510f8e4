#pragma once
// A plain text shown as a still (media type 7): the text, kept with ";" for
// its line breaks, is drawn by render_into_wxdc in the text style, turned into
// RGBA pixels and placed, by the alignment and anchor settings, into one
// render-size texture that every text media shares (each clip copies it away
// in the pass that asked for it). The upload is recorded in a display list and
// replayed each frame. The static accessors below are the text style store
// ("/media/text/": font and the three text colours).
//
// Owned by the media cache. Main thread only, with the GL context current for
// the constructor and loadFrameIntoTexture.
#include <GL/glew.h>

#include <cstdint>

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "media/kvl_cached_media.h"

class kvl_cachedtext : public kvl_cached_media {
public:
    // The prefix of the names made up for texts, and the refusal getMediaText
    // answers when the operator cancels.
    static constexpr const char* name_prefix = "(kvl_text)";
    static constexpr const char* no_text = "(kvl_no_text)";

    kvl_cachedtext();
    ~kvl_cachedtext() override;

    mediatype getType() override { return mediatype_text; }
    // Names the media (a name with the prefix stays; any other gets a made-up
    // one, written back through the pointer, that no registered media holds)
    // and sizes it at the render size, one frame of "text_standard_time" ms.
    bool openVerifyInit(void* name) override;
    void loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget> widget, long offset) override;
    int osccallback(const osc::ReceivedMessage& message, wxString idstring) override;
    void save(TiXmlElement& parent) override;
    void load(TiXmlElement& parent, long offset) override;
    bool can_select_layer_and_track() override { return false; }
    void notify_mouse_state(float x, float y, int state) override;
    wxString getDisplayName() override { return text; }

    // "New text" (translated) asks the operator in the entry dialog (a cancel
    // makes the text no_text) and draws; answers the stored text in any case.
    wxString getMediaText(const wxString& request);
    void setMediaText(const wxString& value);
    const wxString& stored_text() const { return text; }
    static void textinput_encode(wxString& s);
    static void textinput_decode(wxString& s);
    void render_text();
    void reset_display_list();
    // Where the text went in the shared texture at its last recording.
    const wxRect& placed_rect() const { return text_rect; }
    bool has_pending_pixels() const { return pixels != nullptr; }

    // How the entry dialog is answered: installed by tests in place of the
    // modal dialog. Gets the editable text; answers false for a cancel.
    static inline bool (*entry_dialog_hook)(wxString& value) = nullptr;

    // ---- text style store
    static wxFont get_current_font();
    static void set_current_font(const wxFont& font);
    static wxColour get_current_text_color(const wxString& name, const wxColour& fallback);
    static void set_current_text_color(const wxString& name, const wxColour& colour);
    static wxColour get_current_text_fg_color();
    static wxColour get_current_text_outline_color();
    static wxColour get_current_text_bg_color();
    static void set_current_text_fg_color(const wxColour& colour);
    static void set_current_text_outline_color(const wxColour& colour);
    static void set_current_text_bg_color(const wxColour& colour);

    // ---- the shared texture, made by the first text media of a pool
    static inline GLuint base_texture = 0;
    static inline wxSize rendersize{0, 0};
    // Forgets the shared texture and its clearing buffer; the media cache calls
    // it when its pool (which holds the texture) goes.
    static void drop_shared_state();

private:
    static void make_shared_state();

    wxRect text_rect{0, 0, 0, 0};
    wxString text;
    unsigned char* pixels = nullptr; // malloc'd RGBA, bottom row first
    GLuint display_list = 0;

    static inline GLuint clearing_pbo = 0;
    static inline uint32_t text_name_counter = 0;
};
