/*
 * Builds the long settings form for windows, start-up, layers and playlists from top to bottom,
 * one builder call per row or pair, and stores each control in a public member. No value is loaded
 * or saved here; the ranges given to the spin controls and sliders are the only limits this code
 * puts on input. After the controls exist, two handlers are bound that enable or disable the size
 * fields depending on a radio button and a check box.
 */
#include "ui/wx/kvl_dialogwindows.h"

#include <tuple>

#include <wx/intl.h>

#include "ui/wx/kvl_form_builder.h"

namespace {

// Limits shared by the spin controls below. The times span one day: 24 * 3600 * 1000 gives
// 86400000 ms, which still fits a 32-bit int, and 24 * 60 gives 1440 minutes.
constexpr int most_pixels = 32768, most_ms = 24 * 3600 * 1000, most_minutes = 24 * 60, most_count = 1000;

} // namespace

kvl_dialogwindows::kvl_dialogwindows(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                                     const wxSize& size, long)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    kvl_form_builder form(*this);
    form.heading(wxGetTranslation("Main Window"));
    // The pair is unpacked in label order, so the first label belongs to radio_remember. Swapping
    // the labels or the members would turn the meaning of OnChooseMainwinType around.
    std::tie(radio_remember, radio_specify) = form.radio_pair(
        wxGetTranslation("Remember Last Position And Size"), wxGetTranslation("Specify Size and Position"));
    checkbox_lock_window = form.check(wxGetTranslation("Lock"));
    // Positions may be negative because a monitor can lie left of or above the primary one. Widths
    // and heights start at 1, so an empty window cannot be entered.
    spin_main_x = form.spin("X", -most_pixels, most_pixels);
    spin_main_y = form.spin("Y", -most_pixels, most_pixels);
    spin_main_w = form.spin(wxGetTranslation("Width"), 1, most_pixels);
    spin_main_h = form.spin(wxGetTranslation("Height"), 1, most_pixels);
    form.heading(wxGetTranslation("Output Window"));
    checkbox_showoutwin = form.check(wxGetTranslation("Open Output Window"));
    checkbox_removedecoration = form.check(wxGetTranslation("Remove Window Decoration(r)"));
    spin_out_x = form.spin("X", -most_pixels, most_pixels);
    spin_out_y = form.spin("Y", -most_pixels, most_pixels);
    spin_out_w = form.spin(wxGetTranslation("Width"), 1, most_pixels);
    spin_out_h = form.spin(wxGetTranslation("Height"), 1, most_pixels);
    // This box governs the two render-size fields further down, through OnDifferentRenderingSize;
    // the output window's own width and height stay editable either way.
    checkbox_different_rendersize = form.check(wxGetTranslation("Different Rendering Size"));
    checkbox_amd_fullscreen_fix = form.check(wxGetTranslation("Fullscreen fix for AMD"));
    spin_render_w = form.spin(wxGetTranslation("Render width"), 1, most_pixels);
    spin_render_h = form.spin(wxGetTranslation("Render height"), 1, most_pixels);
    checkbox_tiny_cursor = form.check(wxGetTranslation("Show tiny cursor in output window(r)"));
    form.heading(wxGetTranslation("Start-up"));
    text_start_io_command = form.text(wxGetTranslation("Command on start-up"));
    text_defaultclip = form.text(wxGetTranslation("Default clip"));
    text_defaultshowfile = form.text(wxGetTranslation("Show file loaded at start"));
    checkbox_showsplash = form.check(wxGetTranslation("Show Splash"));
    checkbox_kiosk_mode = form.check(wxGetTranslation("Go into show mode at start"));
    checkbox_alternative_path =
        form.check(wxGetTranslation("Prompt for replacement path when files are not found"));
    checkbox_usetranslation = form.check(wxGetTranslation("Use translation(r)"));
    checkbox_reverse_mousewheel = form.check(wxGetTranslation("Reverse Mousewheel ( e.g. for Tablets )"));
    text_latitude = form.text(wxGetTranslation("Latitude"));
    text_longitude = form.text(wxGetTranslation("Longitude"));
    // The offset is signed: -30 and 30 are both accepted, up to a full day in either direction.
    spin_suntimes_offset =
        form.spin(wxGetTranslation("Sunrise and sunset delay (min)"), -most_minutes, most_minutes);
    text_timer_daily = form.text(wxGetTranslation("Daily timer event"));
    form.heading(wxGetTranslation("Layers, Set and Tracks"));
    checkbox_clip_affect_preload = form.check(wxGetTranslation("Clip changes affect preload"));
    checkbox_layer_affect_preload = form.check(wxGetTranslation("Layer moves affect preload(r)"));
    checkbox_layer_affect_preload_no_opacity = form.check(wxGetTranslation("Excluding opacity"));
    checkbox_crossfadeonstart = form.check(wxGetTranslation("Activate crossfade on start"));
    // A radio box reports its selection as a position, here Fill 0, Aspect 1, 1:1 2 and Pixelwise
    // 3. Reordering the entries changes what a stored or compared index means; the same goes for
    // the repeat modes below.
    radiobox_scalemode =
        form.radiobox(wxGetTranslation("Layer Scale Mode"), {"Fill", "Aspect", "1:1", "Pixelwise"});
    radiobox_repeatmode =
        form.radiobox(wxGetTranslation("Layer Repeat Mode"), {"No rep", "X rep", "Y rep", "XY rep"});
    choice_blitmode = form.choice(wxGetTranslation("Default blend mode"));
    text_layer_positions = form.text(wxGetTranslation("Predefined layer positions"), true);
    // Zero is a valid fade time, whereas the track, layer, preload and playlist counts below start
    // at 1, so no grid can be given zero rows or columns.
    spin_layer_fadein = form.spin(wxGetTranslation("Layer fade-in (ms)"), 0, most_ms);
    slider_layer_opacity = form.slider(wxGetTranslation("Default layer opacity"), 0, 100);
    spin_track_fadein = form.spin(wxGetTranslation("Patch fade-in (ms)"), 0, most_ms);
    spin_track_count = form.spin(wxGetTranslation("Tracks"), 1, most_count);
    spin_layer_count = form.spin(wxGetTranslation("Layers per track"), 1, most_count);
    spin_layer_visible_count = form.spin(wxGetTranslation("Visible layers"), 1, most_count);
    form.heading(wxGetTranslation("Preload and Playlist"));
    spin_preload_cols = form.spin(wxGetTranslation("Preload columns"), 1, most_count);
    spin_preload_rows = form.spin(wxGetTranslation("Preload rows"), 1, most_count);
    spin_playlist_cols = form.spin(wxGetTranslation("Playlist columns"), 1, most_count);
    spin_playlist_cues = form.spin(wxGetTranslation("Playlist cues"), 1, most_count);
    checkbox_playlist_autoscroll = form.check(wxGetTranslation("Auto Scroll"));
    checkbox_playlist_autofollow = form.check(wxGetTranslation("Auto Follow"));
    checkbox_dome_correction = form.check(wxGetTranslation("Activate dome correction"));

    // These events come from the user's clicks only: SetValue on a radio button or check box sends
    // none. Code that fills the form must therefore bring the enabled state in line itself, for
    // example by calling the two handlers.
    radio_remember->Bind(wxEVT_RADIOBUTTON, &kvl_dialogwindows::OnChooseMainwinType, this);
    radio_specify->Bind(wxEVT_RADIOBUTTON, &kvl_dialogwindows::OnChooseMainwinType, this);
    checkbox_different_rendersize->Bind(wxEVT_CHECKBOX, &kvl_dialogwindows::OnDifferentRenderingSize, this);
}

// Serves both radio buttons. It reads the state of radio_specify and ignores the event, so the
// result is the same whichever button sent it.
void kvl_dialogwindows::OnChooseMainwinType(wxCommandEvent&)
{
    const bool specify = radio_specify->GetValue();
    for (wxSpinCtrl* field : {spin_main_x, spin_main_y, spin_main_w, spin_main_h})
        field->Enable(specify);
}

void kvl_dialogwindows::OnDifferentRenderingSize(wxCommandEvent&)
{
    // Disabling a field keeps its number, so unchecking and checking the box again brings back the
    // same render size.
    const bool own = checkbox_different_rendersize->GetValue();
    spin_render_w->Enable(own);
    spin_render_h->Enable(own);
}
