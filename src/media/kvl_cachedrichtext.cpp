/*
 * Lays out a rich-text XML document in a helper window, draws it into a bitmap and holds the RGB
 * bytes until the next texture upload. New content comes in through the editor's Apply,
 * setMediaText, an OSC message or load, and each of these routes goes on to render_text. That
 * method settles the render size, makes a texture to match and fills pixels. loadFrameIntoTexture
 * then uploads the bytes once and empties the vector, so non-empty pixels mean that the texture is
 * behind the document. Size, texture and pixels belong together and have to change in that order.
 */
#include "media/kvl_cachedrichtext.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <tinyxml.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/richtext/richtextxml.h>
#include <wx/sstream.h>

#include "media/kvl_dialog_richtexteditor.h"
#include "media/kvl_dialog_richtextrenderer.h"
#include "media/kvl_globalmediacache.h"
#include "media/kvl_settext_message.h"
#include "media/kvl_textmedia_name.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_texturepool.h"
#include "utils/kvl_xml_document.h"
#include "widgets/kvl_question.h"
#include "widgets/kvl_widget.h"

namespace {

const char* const richtext_section = "/media/richtext/";
const char* const xml_element = "MediaRichText";
constexpr float frame_ms = 1000.0f;
constexpr int mouse_state_edit = 2;
constexpr int kind_close = 31;
constexpr int kind_apply = 32;
const wxSize editor_size(800, 600);
const wxSize renderer_size(700, 600);
constexpr int renderer_y = 100;
constexpr int draw_flags = wxRICHTEXT_DRAW_IGNORE_CACHE | wxRICHTEXT_DRAW_PRINT;

// Gives a colour name where the library knows one, such as "white" for 255,255,255, and the CSS
// rgb form otherwise. parse_colour reads both, so the result can go into the settings or the
// clip's XML.
wxString stored_colour(const wxColour& c)
{
    return c.GetAsString(wxC2S_NAME | wxC2S_CSS_SYNTAX);
}

// Writes to the target only after the whole string has parsed, so a caller can pass its current
// colour and keep it when the stored string is bad.
bool parse_colour(const wxString& s, wxColour& into)
{
    wxColour c;
    if (!wxFromString(s, &c) || !c.IsOk())
        return false;
    into = c;
    return true;
}

// The control's buffer gets the document, or is emptied for none. An empty
// control keeps one empty paragraph with the caret before it: a buffer left
// without a paragraph puts the first typed letter after the ones typed next.
void fill(wxRichTextCtrl& ctrl, const wxString& document)
{
    if (!document.empty()) {
        // A document that is no XML loads as what the library leaves; its
        // parser's complaint must not reach the operator as an error box.
        wxLogNull quiet;
        wxStringInputStream in(document);
        ctrl.GetBuffer().LoadFile(in, wxRICHTEXT_TYPE_XML);
    }
    if (document.empty() || ctrl.GetBuffer().GetChildCount() == 0)
        ctrl.Clear();
}

} // namespace

kvl_cachedrichtext::kvl_cachedrichtext()
{
    // The library's handler lists are shared by the whole process. Looking first keeps a second
    // media from adding the same handler again; without the XML handler neither fill nor Apply
    // could read or write a document.
    if (!wxRichTextBuffer::FindHandler(wxRICHTEXT_TYPE_XML))
        wxRichTextBuffer::AddHandler(new wxRichTextXMLHandler("XML", "xml", wxRICHTEXT_TYPE_XML));
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    // Gives the media a texture of the initial 400 by 300, so there is one to answer before the
    // first render.
    create_texture();
}

kvl_cachedrichtext::~kvl_cachedrichtext()
{
    // The editor goes later (deferred): nothing it still handles may reach this media.
    if (dialog_ptr_editor) {
        dialog_ptr_editor->m_owner = nullptr;
        dialog_ptr_editor->Destroy();
    }
    dialog_ptr_editor = nullptr;
    if (dialog_ptr_renderer)
        dialog_ptr_renderer->Destroy();
    dialog_ptr_renderer = nullptr;
    kvl_texturepool::release(&texture);
}

// The pointer is taken as a wxString and may be null. A name that already has the prefix is kept;
// otherwise the made-up name is written back, so the caller sees what the media is really called.
bool kvl_cachedrichtext::openVerifyInit(void* name)
{
    wxString* path = static_cast<wxString*>(name);
    wxString made = path ? *path : wxString();
    if (!made.StartsWith(name_prefix)) {
        made = kvl_unregistered_media_name(wxString(name_prefix) + made, richtext_name_counter, this);
        if (path)
            *path = made;
    }
    wxFileName file;
    // Set as a bare name and not parsed as a path, so a slash in it makes no folder.
    file.SetName(made);
    setFileName(file);
    setDimensionsInternal();
    return true;
}

void kvl_cachedrichtext::setDimensionsInternal()
{
    setDimensions(unsigned(std::max(render_width, 1)), unsigned(std::max(render_height, 1)), 1, frame_ms, 0);
}

// Gives the old texture back before asking for one of the present size. The new one does not hold
// the document yet, so pixels must be filled after this and uploaded.
void kvl_cachedrichtext::create_texture()
{
    kvl_texturepool::release(&texture);
    texture = kvl_texturepool::give(uint32_t(std::max(render_width, 1)), uint32_t(std::max(render_height, 1)),
                                    kvl_texturepool::texlifetime_release, kvl_texturepool::compression_raw,
                                    GL_RGBA8);
}

void kvl_cachedrichtext::dismiss_dialog_ptr_renderer()
{
    if (!dialog_ptr_renderer)
        return;
    // Closing destroys the window.
    kvl_dialog_richtextrenderer* r = dialog_ptr_renderer;
    // The member is cleared before closing, so code that runs during the close finds no renderer,
    // and the next render_text makes a fresh one.
    dialog_ptr_renderer = nullptr;
    r->Close(false);
}

wxString kvl_cachedrichtext::getMediaText(const wxString& request)
{
    const bool hidden = request == _("New Richtext Do Not Show Dialog");
    // A request other than the three known ones changes nothing and just gets the current name.
    if (!(hidden || request == _("New Richtext") || request == _("Edit Richtext")))
        return media_name;
    if (!dialog_ptr_editor) {
        // The non-throwing form answers null when memory is short, which is what makes the check
        // below work.
        dialog_ptr_editor = new (std::nothrow)
            kvl_dialog_richtexteditor(kvl_get_main_frame_as_window_ptr(), _("Text Editor"), wxID_ANY,
                                      wxDefaultPosition, editor_size, wxDEFAULT_FRAME_STYLE);
        if (!dialog_ptr_editor) {
            KVL_ERROR("ME002: Cannot create rich text editor");
            return no_richtext;
        }
    }
    // Set on every request, because the editor's notifications must reach the media that is using
    // it.
    dialog_ptr_editor->m_owner = this;
    // An editor that is already open is reloaded from the stored document, so edits not yet
    // applied in it are replaced.
    fill(*dialog_ptr_editor->m_richText, text);
    dialog_ptr_editor->Update();
    dialog_ptr_editor->SetRenderWidth(render_width);
    {
        kvl_singleton_ref<kvl_config> conf;
        // The present background is the fallback for a missing setting, and it also stays when the
        // stored string does not parse.
        parse_colour(conf->getString(richtext_section, "default_background_of_richtext",
                                     stored_colour(background).utf8_string()),
                     background);
        conf->getString(richtext_section, "default_richtext_dialog_style", "");
    }
    dialog_ptr_editor->SetBackground(background);
    render_text();
    if (!hidden) {
        dialog_ptr_editor->Show();
        dialog_ptr_editor->m_richText->SetFocus();
    }
    // Numbered by the constructed count, but never a name that another media
    // (one of a loaded show) is registered under.
    long n = long(constructed_counter);
    // With a count of 3 and "(kvl_richtext)3" taken by another media, the loop goes on and settles
    // on "(kvl_richtext)4".
    do {
        media_name = wxString(name_prefix) + wxString::Format("%ld", n++);
    } while (kvl_media_name_taken(media_name, this));
    return media_name;
}

void kvl_cachedrichtext::setMediaText(const wxString& document)
{
    text = document;
    render_text();
}

void kvl_cachedrichtext::callback(KVL_CALLBACK cb)
{
    switch (cb.kind_number()) {
    case kind_close:
        if (dialog_ptr_editor) {
            // The owner is cleared first because Destroy may delete the window later, and events
            // until then must not come back here.
            dialog_ptr_editor->m_owner = nullptr;
            dialog_ptr_editor->Destroy();
        }
        dialog_ptr_editor = nullptr;
        break;
    case kind_apply: {
        if (!dialog_ptr_editor)
            break;
        wxString saved;
        // The document is written as UTF-8 bytes and decoded with the same conversion, so
        // characters outside ASCII survive the round trip.
        wxStringOutputStream out(&saved, wxConvUTF8);
        dialog_ptr_editor->m_richText->GetBuffer().SaveFile(out, wxRICHTEXT_TYPE_XML);
        text = saved;
        // Taken before render_text, which paints the bitmap's background with it.
        background = dialog_ptr_editor->GetBackground();
        render_text();
        break;
    }
    default:
        break;
    }
}

// Rebuilds the picture from text, background and render_width. The width is an input, while the
// height is a result: it is measured from the layout and replaces whatever was stored.
void kvl_cachedrichtext::render_text()
{
    if (!dialog_ptr_renderer) {
        dialog_ptr_renderer =
            new kvl_dialog_richtextrenderer(kvl_get_main_frame_as_window_ptr(), wxID_ANY, "Rich Text",
                                            wxPoint(0, 0), renderer_size, wxDEFAULT_FRAME_STYLE);
        const wxSize size = dialog_ptr_renderer->GetSize();
        // A window 700 wide goes to x = -699, which leaves a single column of it at the left edge
        // of the screen.
        dialog_ptr_renderer->Move(1 - size.x, renderer_y);
        dialog_ptr_renderer->Show();
        // Showing the renderer can take the keyboard focus, so it is handed back to an open
        // editor.
        if (dialog_ptr_editor)
            dialog_ptr_editor->SetFocus();
    }
    // A stored width of 0 or less would make no control, bitmap or texture.
    render_width = std::max(render_width, 1);
    wxRichTextCtrl& ctrl = *dialog_ptr_renderer->richtext_ctrl;
    // The width has to be set before the height is measured, since it decides where lines wrap and
    // so how tall the document gets.
    dialog_ptr_renderer->SetRenderWidth(render_width);
    fill(ctrl, text);
    ctrl.WriteText(wxEmptyString);
    dialog_ptr_renderer->Update();
    render_height = std::max(ctrl.GetVirtualSize().y, 1);

    const int limit = get_gl_max_texture_size();
    // A limit of 0 or less counts as unknown and clamps nothing. With a limit of 4096, a document
    // 5000 high becomes 4096 high and its lower part is cut off. The layout is not repeated after
    // the clamp.
    if (limit > 0 && (render_width > limit || render_height > limit)) {
        KVL_INFO(
            "ME003: Richtext: the resulting rendered text is too large for this system. Clamping size to "
            "system limit.");
        render_width = std::min(render_width, limit);
        render_height = std::min(render_height, limit);
    }
    // Runs after the clamp, so the media size and the texture both match the bitmap drawn below.
    setDimensionsInternal();
    create_texture();

    wxBitmap bitmap(render_width, render_height, 32);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(background, wxBRUSHSTYLE_SOLID));
        dc.Clear();
        dialog_ptr_renderer->Update();
        wxRichTextBuffer& buffer = ctrl.GetBuffer();
        wxRichTextDrawingContext context(&buffer);
        // An empty selection is passed so that no highlight is painted into the picture.
        buffer.Draw(dc, context, buffer.GetOwnRange(), wxRichTextSelection(wxRICHTEXT_NO_SELECTION, &buffer),
                    wxRect(0, 0, render_width, render_height), 0, draw_flags);
        // The bitmap must be out of the device context before its contents are converted.
        dc.SelectObject(wxNullBitmap);
    }
    // Mirror(false) flips top to bottom, because OpenGL takes the first row of an upload as the
    // lowest one.
    const wxImage image = bitmap.ConvertToImage().Mirror(false);
    // The image holds three bytes per pixel without row padding: 400 by 300 gives 360000 bytes.
    const size_t bytes = size_t(image.GetWidth()) * size_t(image.GetHeight()) * 3;
    try {
        pixels.resize(bytes);
    } catch (const std::bad_alloc&) {
        // Leaves nothing pending, so loadFrameIntoTexture will not upload a block that does not
        // fit the new texture.
        pixels.clear();
        KVL_INFO("ME007: No memory left for text creation ");
        return;
    }
    std::memcpy(pixels.data(), image.GetData(), bytes);
    // The size is kept beside the bytes because the upload happens later, in loadFrameIntoTexture.
    pixels_width = image.GetWidth();
    pixels_height = image.GetHeight();
    dismiss_dialog_ptr_renderer();
}

void kvl_cachedrichtext::loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget>, long)
{
    // The texture is answered even when no upload is due; after the first upload this is the whole
    // work of a call.
    if (io)
        *io = int(texture);
    if (pixels.empty() || !texture)
        return;
    glBindTexture(GL_TEXTURE_2D, texture);
    // Rows are packed tightly. A row 401 pixels wide has 1203 bytes, which the default alignment
    // of 4 would read as 1204, slanting the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pixels_width, pixels_height, GL_RGB, GL_UNSIGNED_BYTE,
                    pixels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Empties the vector to mark the upload as done, and then gives its memory back.
    pixels.clear();
    pixels.shrink_to_fit();
}

// Walks the element and everything below it. The set keeps one entry for a face that many elements
// name.
void kvl_cachedrichtext::get_used_fonts(const TiXmlElement& element, std::set<wxString>& faces)
{
    if (const char* face = element.Attribute("fontface"))
        faces.insert(wxString::FromUTF8(face));
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
        get_used_fonts(*child, faces);
}

void kvl_cachedrichtext::check_fonts()
{
    if (text.empty())
        return;
    const wxArrayString& names = wxRichTextCtrl::GetAvailableFontNames();
    const std::set<wxString> available(names.begin(), names.end());
    std::set<wxString> used;
    // What parses of a broken text still names its fonts.
    TiXmlDocument doc;
    kvl_xml_parse_checked(doc, text.utf8_string(), true);
    if (const TiXmlElement* root = doc.FirstChildElement())
        get_used_fonts(*root, used);
    wxString message;
    // Missing faces are gathered into one message, so the operator is asked once and not per font.
    for (const wxString& face : used)
        if (!available.count(face))
            message += "\n" + face;
    if (message.empty())
        return;
    kvl_ask_question_modal("ME004 Fonts for Rich Text missing\n" + message, "Error", wxOK);
}

// Answers 1 when the message was taken and the document redrawn, and 0 when it was not for this
// media.
int kvl_cachedrichtext::osccallback(const osc::ReceivedMessage& message, wxString idstring)
{
    if (!kvl_read_settext(message, idstring, text))
        return 0;
    render_text();
    return 1;
}

wxRealPoint kvl_cachedrichtext::getMediaTranslationFactorXY(float fx, float fy)
{
    int rw = 1, rh = 1;
    kvl_get_render_size(&rw, &rh);
    rw = std::max(rw, 1);
    rh = std::max(rh, 1);
    // A factor of 0 gives 0.5, the middle of the render area. A media 960 wide in a render width
    // of 1920 gives (960 + 1920) * 0.5 / 1920 = 0.75 for a factor of 1.
    const float x = (float(width) * fx + float(rw)) * 0.5f / float(rw);
    const float y = (float(height) * fy + float(rh)) * 0.5f / float(rh);
    return wxRealPoint(x, y);
}

void kvl_cachedrichtext::notify_mouse_state(float, float, int state)
{
    if (state == mouse_state_edit)
        getMediaText(_("New Richtext"));
}

void kvl_cachedrichtext::save(TiXmlElement& parent)
{
    TiXmlElement e(xml_element);
    e.SetAttribute("RenderWidth", render_width);
    e.SetAttribute("RenderHeight", render_height);
    e.SetAttribute("Background", stored_colour(background).utf8_str().data());
    e.SetAttribute("Text", text.utf8_str().data());
    // InsertEndChild stores a copy, so the local element may go out of scope.
    parent.InsertEndChild(e);
}

// An attribute that is absent or unreadable leaves the current value in place. The loaded height
// lasts until render_text measures its own.
void kvl_cachedrichtext::load(TiXmlElement& parent, long)
{
    try {
        const TiXmlElement* e = parent.FirstChildElement(xml_element);
        if (!e)
            return;
        if (const char* t = e->Attribute("Text"))
            text = wxString::FromUTF8(t);
        int value = 0;
        if (e->QueryIntAttribute("RenderWidth", &value) == TIXML_SUCCESS)
            render_width = std::max(value, 1);
        if (e->QueryIntAttribute("RenderHeight", &value) == TIXML_SUCCESS)
            render_height = std::max(value, 1);
        if (const char* b = e->Attribute("Background"))
            parse_colour(wxString::FromUTF8(b), background);
        render_text();
        check_fonts();
        // render_text returns early when memory runs out and then leaves its window open; this
        // closes it in that case too.
        dismiss_dialog_ptr_renderer();
    } catch (const std::exception&) {
        KVL_INFO("ME010: Cannot load Rich Text");
    }
}

// Copies through the same XML as a saved show, so a value that save and load do not carry is not
// cloned. The name is one of these: the copy gets its own. The new media comes from the cache, and
// null is answered without a cache or when it opens none.
kvl_cached_media* kvl_cachedrichtext::clone()
{
    kvl_globalmediacache* cache = kvl_widget::mc;
    kvl_cached_media* copy = cache ? cache->openMedia(_("New Richtext Do Not Show Dialog"), 0, 0) : nullptr;
    if (!copy)
        return nullptr;
    TiXmlElement scratch("dummy");
    save(scratch);
    copy->load(scratch, 0);
    return copy;
}
