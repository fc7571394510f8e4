/*
 * Draws a plain text into RGBA pixels and places them in a texture that the text media share.
 * setMediaText, the entry dialog, OSC and load store the text and call render_text, which drops
 * the old display list and leaves new pixels pending. The next loadFrameIntoTexture clears the
 * shared texture, records the upload in a list and frees the pixels; later calls clear and replay.
 * A media therefore has either pixels waiting or a list to replay, and render_text has to run to
 * get from the second state back to the first. Style and placement come from the settings.
 */
#include "media/kvl_cachedtext.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <tinyxml.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/textdlg.h>

#include "media/kvl_settext_message.h"
#include "media/kvl_textdrawing.h"
#include "media/kvl_textmedia_name.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_heapmanager.h"
#include "utils/kvl_log.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_splineinterpolator.h"
#include "utils/kvl_texturepool.h"

namespace {

const char* const text_section = "/media/text/";
const char* const xml_element = "MediaText";
const char* const xml_text = "Text";
constexpr int entry_dialog_width = 400;
constexpr int entry_dialog_height = 200;
constexpr int mouse_state_edit = 2;

// The numbers are the stored setting values. The two sets differ in order: 1 is centre for
// horizontal alignment but bottom for vertical.
enum t_halign : int64_t { halign_left = 0, halign_centre = 1, halign_right = 2 };
enum t_valign : int64_t { valign_top = 0, valign_bottom = 1, valign_centre = 2 };

int64_t text_setting(const char* key, int64_t def)
{
    kvl_singleton_ref<kvl_config> conf;
    return conf->getLong(text_section, key, def);
}

uint8_t bg_alpha()
{
    // Clamped before the narrowing cast, which would otherwise turn a stored 300 into 44 in place
    // of 255.
    return uint8_t(std::clamp<int64_t>(text_setting("text_bg_alpha", 255), 0, 255));
}

wxString colour_section(const wxString& name)
{
    return wxString(text_section) + name;
}

} // namespace

// ================================================================ style store

wxFont kvl_cachedtext::get_current_font()
{
    const wxFont system = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    wxString desc;
    {
        kvl_singleton_ref<kvl_config> conf;
        desc = conf->getString(text_section, "font_string", system.GetNativeFontInfoDesc().utf8_string());
    }
    wxFont font(system);
    // The stored description is in the platform's own format. One that cannot be read here gives
    // the system font, so callers get a usable font.
    if (!font.SetNativeFontInfo(desc) || !font.IsOk())
        return system;
    return font;
}

void kvl_cachedtext::set_current_font(const wxFont& font)
{
    kvl_singleton_ref<kvl_config> conf;
    conf->setString(text_section, "font_string", font.GetNativeFontInfoDesc());
}

// Each channel is read on its own, so a missing one comes from the fallback. The mask keeps the
// low byte, which turns a stored 256 into 0. Alpha is not stored for these colours; the
// background's opacity is a separate setting.
wxColour kvl_cachedtext::get_current_text_color(const wxString& name, const wxColour& fallback)
{
    const std::string section = colour_section(name).utf8_string();
    kvl_singleton_ref<kvl_config> conf;
    const auto r = conf->getLong(section, "col_r", fallback.Red());
    const auto g = conf->getLong(section, "col_g", fallback.Green());
    const auto b = conf->getLong(section, "col_b", fallback.Blue());
    return wxColour(uint8_t(r & 0xFF), uint8_t(g & 0xFF), uint8_t(b & 0xFF), wxALPHA_OPAQUE);
}

void kvl_cachedtext::set_current_text_color(const wxString& name, const wxColour& colour)
{
    const wxString section = colour_section(name);
    kvl_singleton_ref<kvl_config> conf;
    conf->setLong(section, "col_r", colour.Red());
    conf->setLong(section, "col_g", colour.Green());
    conf->setLong(section, "col_b", colour.Blue());
}

wxColour kvl_cachedtext::get_current_text_fg_color()
{
    return get_current_text_color("textFG", wxColour(255, 255, 255));
}
wxColour kvl_cachedtext::get_current_text_outline_color()
{
    // This colour does more than style the text: render_text treats pixels that match it exactly
    // as ink.
    return get_current_text_color("textOutline", wxColour(192, 192, 192));
}
wxColour kvl_cachedtext::get_current_text_bg_color()
{
    return get_current_text_color("textBG", wxColour(0, 0, 0));
}
void kvl_cachedtext::set_current_text_fg_color(const wxColour& colour)
{
    set_current_text_color("textFG", colour);
}
void kvl_cachedtext::set_current_text_outline_color(const wxColour& colour)
{
    set_current_text_color("textOutline", colour);
}
void kvl_cachedtext::set_current_text_bg_color(const wxColour& colour)
{
    set_current_text_color("textBG", colour);
}

// ================================================================ shared texture

void kvl_cachedtext::make_shared_state()
{
    int w = 1, h = 1;
    kvl_get_render_size(&w, &h);
    // Kept as the texture's real size. Clearing and placing use this value and not the current
    // render size, which may change later.
    rendersize = wxSize(std::max(w, 1), std::max(h, 1));
    base_texture = kvl_texturepool::give(uint32_t(rendersize.x), uint32_t(rendersize.y),
                                         kvl_texturepool::texlifetime_release,
                                         kvl_texturepool::compression_raw, GL_RGBA8);
    // No pool, no texture: the next text media tries again.
    if (!base_texture)
        return;
    // Background colour and alpha are read once here and stay in the clearing buffer until the
    // shared state is dropped and made again.
    const wxColour bg = get_current_text_bg_color();
    // Packs alpha, red, green and blue from the top byte down: opaque black is 0xFF000000. On a
    // little-endian machine the bytes lie in memory as blue, green, red, alpha, which is the
    // GL_BGRA order used for the upload.
    const uint32_t clear = (uint32_t(bg_alpha()) << 24) | (uint32_t(bg.Red()) << 16) |
                           (uint32_t(bg.Green()) << 8) | uint32_t(bg.Blue());

    glcontextfence fence;
    const size_t count = size_t(pot(uint32_t(rendersize.x))) * size_t(pot(uint32_t(rendersize.y)));
    std::vector<uint32_t> image(count, clear);
    glGenBuffers(1, &clearing_pbo);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, clearing_pbo);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(count * 4), image.data(), GL_STATIC_DRAW);
    glBindTexture(GL_TEXTURE_2D, base_texture);
    // While a pixel buffer is bound, the last argument is an offset into it, so null means its
    // start.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, rendersize.x, rendersize.y, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // Must be unbound, or a later upload from ordinary memory would have its pointer taken as an
    // offset into this buffer.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void kvl_cachedtext::drop_shared_state()
{
    // The clearing buffer is not the pool's, so it is deleted here.
    if (clearing_pbo)
        glDeleteBuffers(1, &clearing_pbo);
    clearing_pbo = 0;
    // The texture belongs to the pool, which goes with its textures.
    base_texture = 0;
    rendersize = wxSize(0, 0);
}

// ================================================================ media

kvl_cachedtext::kvl_cachedtext()
{
    // Zero means that no shared texture exists, either because this is the first text media or
    // because the state was dropped.
    if (base_texture == 0)
        make_shared_state();
}

kvl_cachedtext::~kvl_cachedtext()
{
    // The list and the pixels belong to this media. The shared texture is left alone, as other
    // texts may still use it.
    reset_display_list();
    std::free(pixels);
}

bool kvl_cachedtext::openVerifyInit(void* name)
{
    wxString* path = static_cast<wxString*>(name);
    wxString made = path ? *path : wxString();
    if (!made.StartsWith(name_prefix)) {
        // Never a name a registered media holds, such as a text of a loaded show.
        made = kvl_unregistered_media_name(wxString(name_prefix) + made, text_name_counter, this);
        if (path)
            *path = made;
    }
    // The name is the file name itself: a "/" in a text names no folder.
    wxFileName file;
    file.SetName(made);
    setFileName(file);
    int w = 1, h = 1;
    kvl_get_render_size(&w, &h);
    // The size is that of the render area and not of the text, because the text is placed inside a
    // texture of that size.
    return setDimensions(unsigned(std::max(w, 1)), unsigned(std::max(h, 1)), 1,
                         float(text_setting("text_standard_time", 10000)), 0);
}

// Together with textinput_decode this turns "a\nb" into "a;b" and back. A semicolon typed by the
// operator is stored the same way, so it comes back as a line break.
void kvl_cachedtext::textinput_encode(wxString& s)
{
    s.Replace("\n", ";");
}

void kvl_cachedtext::textinput_decode(wxString& s)
{
    s.Replace(";", "\n");
}

wxString kvl_cachedtext::getMediaText(const wxString& request)
{
    if (request == _("New text")) {
        wxString value = text;
        // Only the copy is decoded, so the dialog shows real lines while the member keeps its
        // stored form.
        textinput_decode(value);
        bool ok = false;
        if (entry_dialog_hook) {
            ok = entry_dialog_hook(value);
        } else {
            wxTextEntryDialog dialog(kvl_get_main_frame_as_window_ptr(), _("New Text"), _("New Text"), value,
                                     wxOK | wxCANCEL | wxCENTRE | wxTE_MULTILINE | wxTE_PROCESS_TAB);
            dialog.SetSize(entry_dialog_width, entry_dialog_height);
            ok = dialog.ShowModal() == wxID_OK;
            if (ok)
                value = dialog.GetValue();
        }
        text = ok ? value : wxString(no_text);
        // The refusal text holds no line break and passes through unchanged.
        textinput_encode(text);
        render_text();
    }
    return text;
}

void kvl_cachedtext::setMediaText(const wxString& value)
{
    text = value;
    textinput_encode(text);
    render_text();
}

void kvl_cachedtext::reset_display_list()
{
    if (display_list)
        glDeleteLists(display_list, 1);
    display_list = 0;
}

void kvl_cachedtext::render_text()
{
    // The list goes first. If it stayed, loadFrameIntoTexture would replay the old text and not
    // look at the new pixels.
    reset_display_list();
    wxMemoryDC dc;
    // Drawing gets a copy, so the stored text keeps its form.
    wxString drawn = text;
    unsigned long count = 0;
    wxSize size;
    wxBitmap bitmap = render_into_wxdc(dc, drawn, count, size);
    dc.SelectObject(wxNullBitmap);
    if (!bitmap.IsOk())
        return;
    // Flipped top to bottom, since OpenGL expects the lowest row first.
    const wxImage image = bitmap.ConvertToImage().Mirror(false);
    const wxColour fg = get_current_text_fg_color();
    const wxColour outline = get_current_text_outline_color();
    const uint8_t alpha = bg_alpha();
    // Pixels from an earlier render may still be waiting when the text changes twice between two
    // frames.
    std::free(pixels);
    pixels = nullptr;
    const size_t n = size_t(image.GetWidth()) * size_t(image.GetHeight());
    pixels = static_cast<unsigned char*>(std::malloc(n * 4));
    if (!pixels) {
        KVL_INFO("ME007: No memory left for text creation ");
        return;
    }
    const unsigned char* rgb = image.GetData();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
        // Ink is an exact match with the text or outline colour and becomes opaque; everything
        // else gets the background alpha. With white text and an alpha of 0, a pixel of
        // 255,255,255 stays visible while a blended edge of 128,128,128 turns transparent. A
        // background in one of the two ink colours counts as ink as well.
        const bool ink = (r == fg.Red() && g == fg.Green() && b == fg.Blue()) ||
                         (r == outline.Red() && g == outline.Green() && b == outline.Blue());
        pixels[i * 4] = r;
        pixels[i * 4 + 1] = g;
        pixels[i * 4 + 2] = b;
        pixels[i * 4 + 3] = ink ? 255 : alpha;
    }
    // Just the size is set here; the position is worked out when the upload is recorded.
    text_rect.width = image.GetWidth();
    text_rect.height = image.GetHeight();
}

void kvl_cachedtext::loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget>, long)
{
    if (io)
        *io = int(base_texture);
    if (!base_texture)
        return;
    // The whole texture is cleared on each call because another text may have been drawn into it
    // since.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, clearing_pbo);
    glBindTexture(GL_TEXTURE_2D, base_texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, rendersize.x, rendersize.y, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    if (display_list) {
        glCallList(display_list);
        return;
    }
    if (!pixels)
        return;
    display_list = glGenLists(1);
    // Compiles and runs at once, so the text appears in this frame too. The list keeps its own
    // copy of the uploaded pixels, which is why they can be freed below.
    glNewList(display_list, GL_COMPILE_AND_EXECUTE);

    const int W = rendersize.x, H = rendersize.y;
    const int w = text_rect.width, h = text_rect.height;
    const int anchor_h = int(text_setting("text_anchorH", 0));
    const int anchor_v = int(text_setting("text_anchorV", 0));
    // An alignment value outside the known three keeps the position of the last recording, which
    // is 0 at first.
    int x = text_rect.x, y = text_rect.y;
    switch (text_setting("text_Halignment", halign_centre)) {
    case halign_left:
        x = anchor_h;
        break;
    case halign_centre:
        // With W 1920, w 400 and an anchor of 10 this gives 10 + 960 - 200 = 770.
        x = anchor_h + W / 2 - w / 2;
        break;
    case halign_right:
        x = anchor_h + W - w;
        break;
    default:
        break;
    }
    // The shared texture's own height, as the clipping below: the render size
    // may have changed since the texture was made.
    switch (text_setting("text_Valignment", valign_bottom)) {
    case valign_top:
        // y counts from the bottom, so the anchor moves a top-aligned text down but a
        // bottom-aligned one up. With H 1080, h 100 and an anchor of 20, y is 960.
        y = H - h - anchor_v;
        break;
    case valign_bottom:
        y = anchor_v;
        break;
    case valign_centre:
        y = anchor_v + H / 2 - h / 2;
        break;
    default:
        break;
    }
    // Cuts the text to the texture, as an upload reaching outside it is an OpenGL error. With x
    // -50 and w 400, x0 is 0, visible_w is 350 and the first 50 pixels of each row are skipped.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int visible_w = std::min(x + w, W) - x0;
    const int visible_h = std::min(y + h, H) - y0;
    text_rect.x = x0;
    text_rect.y = y0;
    if (visible_w > 0 && visible_h > 0) {
        // Rows in memory stay w pixels long even when fewer are uploaded. These settings take
        // effect at once and are not recorded; they tell how the pixels are read while the list is
        // compiled.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, x0 - x);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, y0 - y);
        glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, visible_w, visible_h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // Back to the defaults, so other uploads are not read with this text's row length and skips.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glEndList();
    std::free(pixels);
    pixels = nullptr;
}

int kvl_cachedtext::osccallback(const osc::ReceivedMessage& message, wxString idstring)
{
    if (!kvl_read_settext(message, idstring, text))
        return 0;
    // The message may bring real line breaks, so the text is put into its stored form before
    // drawing.
    textinput_encode(text);
    render_text();
    return 1;
}

void kvl_cachedtext::notify_mouse_state(float, float, int state)
{
    if (state == mouse_state_edit)
        getMediaText(_("New text"));
}

void kvl_cachedtext::save(TiXmlElement& parent)
{
    TiXmlElement e(xml_element);
    e.SetAttribute(xml_text, text.utf8_str().data());
    parent.InsertEndChild(e);
}

// Without the element or its attribute the present text and picture stay. The saved value already
// has its line breaks encoded, so it is taken as it is.
void kvl_cachedtext::load(TiXmlElement& parent, long)
{
    const TiXmlElement* e = parent.FirstChildElement(xml_element);
    const char* value = e ? e->Attribute(xml_text) : nullptr;
    if (!value)
        return;
    text = wxString::FromUTF8(value);
    render_text();
}
