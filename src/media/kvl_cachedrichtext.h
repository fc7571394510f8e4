#pragma once
// A formatted text document shown as a still (media type 8). The document is
// rich-text XML; it is edited in the rich-text editor window, laid out at the
// media's render width in the off-screen renderer window, drawn over the
// background colour into a bitmap of the render width and the laid-out
// height, and uploaded as RGB into one pool texture of the media. The
// document, its size and background travel in the clip's XML
// ("MediaRichText"); OSC "settext" replaces the document.
//
// Owned by the media cache; it owns its editor and renderer windows. Main
// thread only, with the GL context current for loadFrameIntoTexture.
#include <GL/glew.h>

#include <set>
#include <vector>

#include <wx/colour.h>
#include <wx/string.h>

#include "media/kvl_cached_media.h"
#include "utils/kvl_instancecounted.h"

class TiXmlElement;
class kvl_dialog_richtexteditor;
class kvl_dialog_richtextrenderer;
struct KVL_CALLBACK;

class kvl_cachedrichtext : public kvl_cached_media, public kvl_instancecounted<kvl_cachedrichtext> {
public:
    static constexpr const char* name_prefix = "(kvl_richtext)";
    static constexpr const char* no_richtext = "(kvl_no_richtext)";
    static constexpr int initial_render_width = 400;
    static constexpr int initial_render_height = 300;

    kvl_cachedrichtext();
    ~kvl_cachedrichtext() override;

    static void on_first_instance() {}
    static void on_last_instance() {}

    mediatype getType() override { return mediatype_richtext; }
    bool openVerifyInit(void* name) override;
    void loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget> widget, long offset) override;
    void save(TiXmlElement& parent) override;
    void load(TiXmlElement& parent, long offset) override;
    kvl_cached_media* clone() override;
    int osccallback(const osc::ReceivedMessage& message, wxString idstring) override;
    wxRealPoint getMediaTranslationFactorXY(float fx, float fy) override;
    bool is_editable() override { return true; }
    void notify_mouse_state(float x, float y, int state) override;
    wxString getDisplayName() override { return "Rich Text"; }

    // Opens (or refreshes) the editor for "New Richtext", "Edit Richtext" and
    // "New Richtext Do Not Show Dialog" (translated; the last one leaves it
    // hidden); answers the media's name in every case, or no_richtext when
    // no editor could be made.
    wxString getMediaText(const wxString& request);
    void setMediaText(const wxString& document);
    // The editor's notifications: kind 31 closing, 32 Apply.
    void callback(KVL_CALLBACK cb);
    void render_text();
    void check_fonts();
    static void get_used_fonts(const TiXmlElement& element, std::set<wxString>& faces);
    void create_texture();
    void dismiss_dialog_ptr_renderer();
    void setDimensionsInternal();

    const wxString& document() const { return text; }
    int get_render_width() const { return render_width; }
    int get_render_height() const { return render_height; }
    const wxColour& get_background() const { return background; }
    GLuint get_texture() const { return texture; }
    bool has_pending_pixels() const { return !pixels.empty(); }
    kvl_dialog_richtexteditor* editor() const { return dialog_ptr_editor; }

private:
    kvl_dialog_richtexteditor* dialog_ptr_editor = nullptr;
    kvl_dialog_richtextrenderer* dialog_ptr_renderer = nullptr;
    wxString text;
    int render_width = initial_render_width;
    int render_height = initial_render_height;
    wxColour background{255, 255, 255, 255};
    wxString media_name;
    std::vector<unsigned char> pixels; // RGB, bottom row first; empty when nothing is pending
    int pixels_width = 0;
    int pixels_height = 0;
    GLuint texture = 0;

    static inline uint32_t richtext_name_counter = 0;
};
