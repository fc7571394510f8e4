/*
 * Ties the controls of the settings dialogs to configuration values and opens each dialog through
 * kvl_settings_launcher::launch. Every launch gets two callbacks: the first ties a section and
 * key, with a default, to a control, and the second, for OK, names the keys to write back. A key
 * handed to store carries no control or value of its own, so it must have been tied under the same
 * section in the first callback. Values that do not map straight onto one control use a custom
 * reader and writer pair. Engine hooks that an OK callback calls are tested for being set and run
 * after the form's changes are written.
 */
#include "app/kvl_settings_launchers.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "app/kvl_password_protector.h"
#include "app/kvl_settings_launcher.h"
#include "app/kvl_update_check.h"
#include "dialogs/kvl_IOdialog.h"
#include "dialogs/kvl_dialog_shaders.h"
#include "dialogs/kvl_dialogmedia.h"
#include "dialogs/kvl_dialogperfstab.h"
#include "dialogs/kvl_dialogwindows.h"
#include "dialogs/kvl_fxpack_download.h"
#include "io/kvl_iodmx.h"
#include "io/kvl_iomidi.h"
#include "media/kvl_dialogfilecache.h"
#include "media/kvl_globalmediacache.h"
#include "show/kvl_layer.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_log.h"
#include "utils/kvl_window_defaults.h"

namespace {

// These paths are part of the stored format: a value is found again only under the same section
// and key. Renaming a section here makes its existing settings read as their defaults.
const char* const stability_section = "/stability/";
const char* const performance = "/performance/";
const char* const ffmpeg = "/media/ffmpeg/";
const char* const swf = "/media/swf/";
const char* const live = "/media/live/";
const char* const virtual_out = "/media/virtual/";
const char* const text_section = "/media/text/";
const char* const pdf = "/media/pdf/";
const char* const main_win = "/windows/main/";
const char* const out_win = "/windows/out/";
const char* const misc = "/windows/misc/";
const char* const general = "/media/general/";
const char* const preload = "/windows/misc/preload";
const char* const playlist = "/windows/misc/playlistgrid";
const char* const dome = "/windows/vaultmapping/";
const char* const osc_root = "/osc/";
const char* const broadcast = "/osc/broadcast/";
const char* const receiving = "/osc/receiving/";
const char* const sending = "/osc/sending/";
const char* const reply = "/osc/sendingreply/";
const char* const rs232 = "/osc/rs232/";
const char* const dmx = "/io/dmx/";
const char* const artnet = "/io/dmx/artnet/";
const char* const io_section = "/io/";
const char* const citp_library = "/windows/misc/preload/";
const char* const generators = "/generators/";
const char* const audio_out = "/audiomanager/out/";
const char* const audio_clips = "/audiomanager/clips/";
const char* const midi = "/io/midi/";
const char* const midi_devices_section = "/io/midi/devices/";
const char* const wii = "/io/wii";

constexpr int autosize = wxLIST_AUTOSIZE;
constexpr int autosize_header = wxLIST_AUTOSIZE_USEHEADER;
// Layer and track positions are stored from 0 and shown from 1.
constexpr int one_based = 1;
// Kept as a double so that dividing an integer slider position by it keeps the fraction: 60 /
// 100.0 gives 0.6, where an integer division would give 0.
constexpr double slider_percent = 100.0;

// A stored index outside the choices selects the first.
void radio_choice(kvl_form_fields& f, const char* section, const char* key, int64_t def, wxRadioBox* box)
{
    // The lambdas copy the section and key pointers, not the text, and run after this function has
    // returned. Callers must therefore pass strings that live as long as the form's fields, such
    // as literals or the section constants above.
    f.custom(
        section, key,
        [=](kvl_config& c) {
            // The index is checked as a 64-bit number before it is narrowed to int, so a huge
            // stored value cannot wrap into the valid range. With three buttons, a stored 2
            // selects the third, while 3 or -1 selects the first.
            const int64_t index = c.getLong(section, key, def);
            box->SetSelection(index >= 0 && index < int64_t(box->GetCount()) ? int(index) : 0);
        },
        [=](kvl_config& c) { c.setLong(section, key, box->GetSelection()); });
}

// The nearest percent, within the slider's range; no number shows as 0.
int opacity_percent(double opacity)
{
    // Must come before the clamp: comparisons with NaN are false, so std::clamp would hand NaN on
    // to lround, whose result is then unspecified. Infinity ends here too and gives 0, not 100.
    if (!std::isfinite(opacity))
        return 0;
    // Rounds because a product can land just under the whole number: 0.29 * 100.0 is slightly less
    // than 29, and a plain cast would show 28. Out-of-range values go to the ends, so 1.7 gives
    // 100 and -0.2 gives 0.
    return int(std::lround(std::clamp(opacity, 0.0, 1.0) * slider_percent));
}

const char* const pack_pattern = "*.fxpack";
// Has neither the "sys" prefix nor the "_" prefix, so shader_state compares against this exact
// name to class it as a system pack.
const char* const no_effect_pack = "0-No-Effect.fxpack";

// Effect-pack download: the server the form offers, its port, and the key
// its index must be signed with, which only the system configuration holds
// (a show's configuration must not choose whom the system trusts).
const char* const shaders_section = "/shaders/";
// Port 0 is left out of the valid range, so a stored 0 falls back to the default port like a
// negative or too large one.
constexpr int64_t lowest_port = 1;
constexpr int64_t highest_port = 65535;

void fill_download_source(kvl_dialog_shaders& form, kvl_config& conf, const wxString& folder)
{
    // The host used for update checks serves as the default, so effect packs are offered from the
    // same server unless the configuration names another.
    const std::string update_host = kvl_update_check::configured_server().host.utf8_string();
    form.set_download_server(conf.getString(shaders_section, "download_server", update_host));
    const int64_t port = conf.getLong(shaders_section, "download_port", kvl_fxpack_download::default_port);
    // The range is tested on the 64-bit value, before the cast. Cast first, 70000 would wrap to
    // 4464 and pass as a valid port.
    form.download_source.port = (port >= lowest_port && port <= highest_port)
                                    ? static_cast<unsigned short>(port)
                                    : kvl_fxpack_download::default_port;
    {
        // Switching the root and reading the key must happen as one step, or another thread
        // holding to this mutex could change the root in between. The mutex is recursive, so a
        // configuration call that locks it again on this thread does not deadlock. The server and
        // port are read before the switch, so they are not tied to root 0 as the key is.
        std::lock_guard<std::recursive_mutex> lock(conf.get_mutex());
        conf.set_current_root(0);
        form.download_source.public_key = conf.getString(shaders_section, "download_public_key", "");
    }
    // Trim() strips white space from the right end and Trim(false) from the left, so blanks pasted
    // around the key do not become part of it. A value of blanks alone ends up empty.
    form.download_source.public_key.Trim().Trim(false);
    form.download_source.effects_folder = folder;
}

} // namespace

// ---- shader management

wxString kvl_settings_launchers::shader_state(const wxString& name)
{
    // The state is carried by the file name alone. The underscore is tested first, so
    // "_sysBlur.fxpack" counts as inactive although "sysBlur.fxpack" counts as system. Both prefix
    // tests are case-sensitive, so "SysBlur.fxpack" is merely active.
    if (name.StartsWith("_"))
        return "inactive";
    if (name.StartsWith("sys") || name == no_effect_pack)
        return "system";
    return "active";
}

// Returns bare file names without the folder, so callers must put the folder in front again. An
// empty, missing or unreadable folder gives an empty list, which a caller cannot tell from a
// folder without packs.
wxArrayString kvl_settings_launchers::list_packs(const wxString& folder)
{
    wxArrayString names;
    if (folder.empty() || !wxDir::Exists(folder))
        return names;
    wxDir dir(folder);
    if (!dir.IsOpened())
        return names;
    wxString name;
    // wxDIR_FILES alone leaves out subfolders and hidden files, and the scan does not descend. The
    // order in which wxDir delivers names is not defined, hence the sort that follows.
    for (bool more = dir.GetFirst(&name, pack_pattern, wxDIR_FILES); more; more = dir.GetNext(&name))
        names.Add(name);
    std::vector<wxString> sorted(names.begin(), names.end());
    // Compares by character code, not by language rules, so the order is the same on every system
    // language. Digits come before capitals, capitals before "_", and "_" before small letters:
    // "0-No-Effect.fxpack", "Zoom.fxpack", "_Blur.fxpack", "blur.fxpack".
    std::sort(sorted.begin(), sorted.end(),
              [](const wxString& a, const wxString& b) { return a.compare(b) < 0; });
    names.clear();
    for (const wxString& n : sorted)
        names.Add(n);
    return names;
}

int kvl_settings_launchers::shaders(const t_engine& engine)
{
    // DirName treats the whole text as a folder, and GetPathWithSep ends it with a separator, so
    // folder + name is a complete path below. An empty setting stays empty: it gives an empty
    // list, and the rename loop does not run.
    const wxString folder = engine.effects_folder.empty()
                                ? wxString()
                                : wxFileName::DirName(engine.effects_folder).GetPathWithSep();
    return kvl_settings_launcher::launch<kvl_dialog_shaders>(
        {wxGetTranslation("Shaders"), "Shader"},
        [&](kvl_dialog_shaders& form, kvl_form_fields& f) {
            wxListCtrl* list = form.list_shaders;
            list->ClearAll();
            list->InsertColumn(0, wxGetTranslation("Shader name"), wxLIST_FORMAT_LEFT);
            list->InsertColumn(1, wxGetTranslation("active/inactive/system"), wxLIST_FORMAT_LEFT);
            for (const wxString& name : list_packs(folder)) {
                const long row = list->InsertItem(list->GetItemCount(), name);
                list->SetItem(row, 1, shader_state(name));
            }
            // wxLIST_AUTOSIZE measures the rows present at the time of the call, so the widths are
            // set only after the list is filled. The state column is fitted to its header instead.
            list->SetColumnWidth(1, autosize_header);
            list->SetColumnWidth(0, autosize);
            fill_download_source(form, f.conf(), folder);
        },
        [&](kvl_dialog_shaders& form, kvl_form_fields&) {
            wxListCtrl* list = form.list_shaders;
            // The rows hold the names the operator wants, while the disk still has the old ones.
            // Nothing is renamed until this loop runs, and it looks only at column 0; the state
            // text in column 1 plays no part.
            for (long row = 0; !folder.empty() && row < list->GetItemCount(); ++row) {
                const wxString name = list->GetItemText(row, 0);
                // A file that already has the wanted name was not switched, so the row is done.
                if (wxFileExists(folder + name))
                    continue;
                // Only the leading underscore can differ, so the old name follows from the new
                // one. A row "_Blur.fxpack" with no such file means "Blur.fxpack" is to be
                // renamed, and a row "Blur.fxpack" means "_Blur.fxpack" is.
                const wxString before = name.StartsWith("_") ? name.Mid(1) : "_" + name;
                // The operator must know a pack did not change; the reload still
                // runs. The toolkit's own message would pop up a second report.
                bool renamed = false;
                {
                    // Mutes wxWidgets logging only until this inner block ends, so the error
                    // report after it is outside the muted stretch.
                    wxLogNull quiet;
                    renamed = wxRenameFile(folder + before, folder + name, true);
                }
                if (!renamed)
                    KVL_ERROR(("FX012: Cannot rename " + (folder + before).utf8_string() + " to " +
                               (folder + name).utf8_string())
                                  .c_str());
            }
            // Runs once, after all renames, so that the reload meets the final names. It also runs
            // when no pack was switched.
            if (engine.reload_effects)
                engine.reload_effects();
        });
}

// ---- stability and performance

int kvl_settings_launchers::stability(const t_engine& engine)
{
    return kvl_settings_launcher::launch<kvl_dialogperfstab>(
        {"Stability and Performance", "Stability"},
        [](kvl_dialogperfstab& form, kvl_form_fields& f) {
            // Runs when the form calls it, apart from the form's own fields: a password change
            // does not wait for OK and is not among the keys stored below. The gate is a local
            // object, so set_password must be finished when it returns.
            form.change_password = [] {
                kvl_password_protector gate(nullptr, wxID_ANY);
                gate.set_password();
            };
            f.check(stability_section, "power_management", true, form.checkbox_power_management);
            f.selection(stability_section, "loglevel", 1, form.choice_loglevel);
            f.number(performance, "framerate", 30, form.slider_framerate);
            f.check(performance, "vsync", false, form.checkbox_vsync);
            f.number(performance, "keystone_multisampling_size", 0, form.slider_multisampling);
            f.number(performance, "video_disk_seconds_loadahead", 8, form.slider_loadahead);
            f.check(performance, "checkbox_optimize_ssd", false, form.checkbox_optimize_ssd);
        },
        [&](kvl_dialogperfstab&, kvl_form_fields& f) {
            f.store_all(stability_section, {"power_management", "loglevel"});
            f.store_all(performance, {"framerate", "keystone_multisampling_size", "vsync",
                                      "video_disk_seconds_loadahead", "checkbox_optimize_ssd"});
            // Called after the stores and on every OK, whether or not the vsync box was changed.
            if (engine.update_vsync)
                engine.update_vsync();
        });
}

// ---- file cache

int kvl_settings_launchers::filecache()
{
    return kvl_settings_launcher::launch<kvl_dialogfilecache>(
        {wxGetTranslation("File Cache Settings"), "Filecache"},
        [](kvl_dialogfilecache& form, kvl_form_fields& f) {
            f.selection("/filecache/", "usecache", kvl_dialogfilecache::scheme_relative,
                        form.radiobox_scheme);
            wxCommandEvent none;
            // Selecting a radio button from code sends no wxWidgets event, so the handler is
            // called by hand once the stored scheme has been tied. The event passed is blank, so
            // the handler cannot take the choice from it.
            form.OnCacheschemeChosen(none);
        },
        [](kvl_dialogfilecache&, kvl_form_fields& f) { f.store("/filecache/", "usecache"); });
}

// ---- media

int kvl_settings_launchers::media(const t_engine& engine)
{
    kvl_launch_plan plan{wxGetTranslation("Media Settings"), "Media"};
    // These options belong to the launch as a whole, so they are set on the plan before it is
    // handed over.
    plan.stop_drawing = true;
    plan.numeric_locale = true;
    return kvl_settings_launcher::launch<kvl_dialogmedia>(
        plan,
        [&](kvl_dialogmedia& form, kvl_form_fields& f) {
            form.open_live_device = engine.open_live_device;
            form.fill_live_devices(engine.live_devices);
            f.check(ffmpeg, "prefer_external", true, form.checkbox_prefer_external);
            f.number(ffmpeg, "preloaded_decoders", 1, form.spin_preloaded_decoders);
            f.number(swf, "ASlimit", 10, form.slider_aslimit);
            f.check(live, "ndi_try_receive", false, form.checkbox_ndi_receive);
            f.check(live, "spout_try_receive", false, form.checkbox_spout_receive);
            f.check(live, "try_visionrgb_dma", false, form.checkbox_visionrgb_dma);
            f.check(live, "liveframe_quick_redraw", false, form.checkbox_quick_redraw);
            f.check(ffmpeg, "use_hardware_acceleration", true, form.checkbox_hardware_acceleration);
            f.check(virtual_out, "pure_internal", true, form.checkbox_pure_internal);
            f.selection_or_first(text_section, "text_Halignment", 1, form.radiobox_halignment);
            f.selection_or_first(text_section, "text_Valignment", 1, form.radiobox_valignment);
            f.number(text_section, "text_bg_alpha", 255, form.slider_text_bg_alpha);
            f.number(text_section, "text_anchorH", 0, form.spin_anchor_h);
            f.number(text_section, "text_anchorV", 0, form.spin_anchor_v);
            f.number(text_section, "line_spacing", 110, form.spin_line_spacing);
            f.check(text_section, "create_outline", false, form.checkbox_outline);
            f.check(text_section, "create_outline_fast", false, form.checkbox_outline_fast);
            // Stored by its own handler at every change, never by OK.
            f.number(text_section, "outline_width", 3, form.spin_outline_width);
            // The defaults are given as stored positions, counted from 0: without stored values
            // the layer box shows 8 and the track box shows 1. The offset must be passed for both,
            // or a position would shift by one against what the operator sees.
            f.number(text_section, "text_layer_pos", 7, form.spin_layer_pos, one_based);
            f.number(text_section, "text_track_pos", 0, form.spin_track_pos, one_based);
            f.number(text_section, "text_standard_time", 10000, form.spin_standard_time);
            f.number(pdf, "pdf_render_resolution_dpi", 96, form.spin_pdf_dpi);
            // Not filled: the Syphon switch and name start as the form has them.
            f.custom(
                virtual_out, "start_syphon_server", [](kvl_config&) {},
                [&form](kvl_config& c) {
                    c.setBool(virtual_out, "start_syphon_server", form.checkbox_syphon_server->GetValue());
                });
            f.custom(
                virtual_out, "syphon_server_name", [](kvl_config&) {},
                [&form](kvl_config& c) {
                    c.setString(virtual_out, "syphon_server_name", form.text_syphon_name->GetValue());
                });
            wxCommandEvent none;
            form.OnStartAndRegisterVirtualDevice(none);
        },
        [](kvl_dialogmedia& form, kvl_form_fields& f) {
            // A field tied above is saved only if it is listed here too, so a new setting needs an
            // entry in both callbacks.
            f.store_all(ffmpeg, {"prefer_external", "preloaded_decoders", "use_hardware_acceleration"});
            f.store(swf, "ASlimit");
            f.store_all(live, {"ndi_try_receive", "spout_try_receive"});
            // The form writes the whole sender list itself, so the configuration handed to the
            // lambda goes unused. The write still goes through the field object, under the
            // senders' own section and key.
            f.write(kvl_dialogmedia::senders_section, kvl_dialogmedia::senders_key,
                    [&](kvl_config&) { form.store_virtual_senders(); });
            f.store_all(live, {"try_visionrgb_dma", "liveframe_quick_redraw"});
            wxListCtrl* devices = form.list_live_devices;
            // Live devices are known only at run time, so they have no tied fields and are written
            // row by row. Each device has its own section, derived from its name, so two rows that
            // lead to the same section would share one value and the later row would win.
            for (long row = 0; row < devices->GetItemCount(); ++row) {
                const wxString section =
                    kvl_dialogmedia::live_device_section(devices->GetItemText(row, kvl_dialogmedia::col_name));
                // Only the two fixed words reach the configuration: any cell text other than
                // "known" is stored as "unknown". The comparison is with the plain English word,
                // so this column must not be translated.
                const wxString state =
                    devices->GetItemText(row, kvl_dialogmedia::col_state) == "known" ? "known" : "unknown";
                const std::string path = section.utf8_string();
                // The lambda refers to section and state, which end with this loop pass, and path
                // owns the characters behind path.c_str(). The write therefore has to be carried
                // out before the call returns.
                f.write(path.c_str(), "opening_state",
                        [&](kvl_config& c) { c.setString(section, "opening_state", state); });
            }
            f.store_all(virtual_out, {"pure_internal", "start_syphon_server", "syphon_server_name"});
            f.store_all(text_section,
                        {"text_Halignment", "text_Valignment", "text_bg_alpha", "text_anchorH", "text_anchorV",
                         "line_spacing", "create_outline", "create_outline_fast", "text_layer_pos",
                         "text_track_pos", "text_standard_time"});
            f.store(pdf, "pdf_render_resolution_dpi");
        });
}

// ---- output windows and start-up

int kvl_settings_launchers::windows(const t_engine& engine)
{
    namespace d = kvl_window_defaults;
    kvl_launch_plan plan{wxGetTranslation("Output Windows"), "Windows"};
    plan.stop_drawing = true;
    // Both callbacks test this one copy, so the blend-mode field is stored exactly when it was
    // tied.
    const wxArrayString blend_modes = engine.blend_modes;
    // The opacity the slider showed when filled; -1 when it could not show the stored value.
    int shown = -1;
    // The callbacks refer to blend_modes and shown in this function's frame, so they may run only
    // while launch has not yet returned.
    return kvl_settings_launcher::launch<kvl_dialogwindows>(
        plan,
        [&](kvl_dialogwindows& form, kvl_form_fields& f) {
            wxCommandEvent none;
            form.move_output_window = engine.move_output_window;
            form.run_vaultmap_wizard = engine.vaultmap_wizard;
            f.radio(main_win, "rememberorspecify", true, form.radio_specify, form.radio_remember);
            f.check(main_win, "lock_window", false, form.checkbox_lock_window);
            f.number(main_win, "posX", d::main_pos_x, form.spin_main_x);
            f.number(main_win, "posY", d::main_pos_y, form.spin_main_y);
            f.number(main_win, "sizeX", d::main_width, form.spin_main_w);
            f.number(main_win, "sizeY", d::main_height, form.spin_main_h);
            // Called once the main window's fields are tied, since setting controls from code does
            // not stand in for the operator's click that normally triggers it.
            // OnDifferentRenderingSize below follows its fields for the same reason.
            form.OnChooseMainwinType(none);

            f.check(out_win, "showoutwin", true, form.checkbox_showoutwin);
            f.check(out_win, "removedecoration", false, form.checkbox_removedecoration);
            f.number(out_win, "posX", d::out_pos_x, form.spin_out_x);
            f.number(out_win, "posY", d::out_pos_y, form.spin_out_y);
            f.number(out_win, "sizeX", d::out_width, form.spin_out_w);
            f.number(out_win, "sizeY", d::out_height, form.spin_out_h);
            f.check(out_win, "use_different_rendersize", false, form.checkbox_different_rendersize);
            f.check(out_win, "amd_fullscreen_fix", true, form.checkbox_amd_fullscreen_fix);
            f.number(out_win, "rendersizeX", d::render_width, form.spin_render_w);
            f.number(out_win, "rendersizeY", d::render_height, form.spin_render_h);
            form.OnDifferentRenderingSize(none);

            f.text(misc, "default_start_io_command", "", form.text_start_io_command);
            f.text(misc, "defaultclip", kvl_globalmediacache::default_clip_path, form.text_defaultclip);
            f.text(misc, "defaultshowfile", "", form.text_defaultshowfile);
            f.check(misc, "showsplash", true, form.checkbox_showsplash);
            f.check(misc, "kiosk_mode", false, form.checkbox_kiosk_mode);
            f.check(general, "check_and_ask_for_alternative_path", false, form.checkbox_alternative_path);
            f.check(misc, "usetranslation", true, form.checkbox_usetranslation);
            f.check(misc, "reverse_mousewheel", false, form.checkbox_reverse_mousewheel);
            f.check(misc, "clip_affect_preload", true, form.checkbox_clip_affect_preload);
            f.check(misc, "layer_affect_preload", true, form.checkbox_layer_affect_preload);
            f.check(misc, "layer_affect_preload_no_opacity", true,
                    form.checkbox_layer_affect_preload_no_opacity);
            f.check(misc, "crossfadeonstart", true, form.checkbox_crossfadeonstart);
            radio_choice(f, misc, "scalemode", kvl_layer::get_default_layerscale_mode(),
                         form.radiobox_scalemode);
            radio_choice(f, misc, "repeatmode", kvl_layer::repeat_none, form.radiobox_repeatmode);
            // Without modes there is nothing to choose and blend_modes[0] would not exist, so the
            // field is left out altogether and the stored mode stays untouched.
            if (!blend_modes.empty()) {
                form.choice_blitmode->Set(blend_modes);
                f.custom(
                    misc, "layer_blitmode",
                    [&](kvl_config& c) {
                        form.choice_blitmode->SetStringSelection(
                            c.getString(misc, "layer_blitmode", blend_modes[0].utf8_string()));
                    },
                    [&form](kvl_config& c) {
                        // Stored by name, not by position, so a changed order of the engine's list
                        // does not turn the choice into another mode.
                        c.setString(misc, "layer_blitmode", form.choice_blitmode->GetStringSelection());
                    });
            }

            f.text(misc, "latitude", "52.5", form.text_latitude);
            f.text(misc, "longitude", "13.5", form.text_longitude);
            f.number(misc, "suntimes_trigger_offset", 0, form.spin_suntimes_offset);
            f.text(misc, "timer_daily_triggertime", "12:00", form.text_timer_daily);
            f.text(misc, "layer_default_layerpos", kvl_layer::get_default_layer_predefined_positions(),
                   form.text_layer_positions);
            f.check(out_win, "hideorusetinyoutwincursor", true, form.checkbox_tiny_cursor);
            f.number(misc, "layer_default_fadein", kvl_layer::default_fade_ms, form.spin_layer_fadein);
            f.custom(
                misc, "layer_default_fadein_value",
                [&form, &shown](kvl_config& c) {
                    // The reader leaves in shown what the writer needs later. A stored 0.333 shows
                    // as 33 and sets shown to 33. A stored 1.4 shows as 100, but shown becomes -1,
                    // which no percentage equals, so OK replaces it with 1.0.
                    const double opacity = c.getDouble(misc, "layer_default_fadein_value", 1.0);
                    shown = opacity_percent(opacity);
                    form.slider_layer_opacity->SetValue(shown);
                    // A value the slider cannot show is written back as shown.
                    if (!std::isfinite(opacity) || opacity < 0.0 || opacity > 1.0)
                        shown = -1;
                },
                [&form, &shown](kvl_config& c) {
                    // Untouched, the stored value stays as it was: hundredths would cut it.
                    const int at = form.slider_layer_opacity->GetValue();
                    // With 0.333 stored and the slider still at 33, nothing is written and the
                    // third decimal survives. Moved to 60, it writes 0.6. Moved away and back to
                    // 33, it counts as untouched.
                    if (at != shown)
                        c.setDouble(misc, "layer_default_fadein_value", at / slider_percent);
                });
            f.number(misc, "track_default_fadein", 2000, form.spin_track_fadein);
            f.number(misc, "track_count", kvl_trackmanager::getDefaultTrackCount(), form.spin_track_count);
            f.number(misc, "layer_count", kvl_layermanager::getDefaultLayerCount(), form.spin_layer_count);
            // Uses the same default as the layer count, so without stored values the two numbers
            // agree.
            f.number(misc, "layer_visible_count", kvl_layermanager::getDefaultLayerCount(),
                     form.spin_layer_visible_count);
            f.number(preload, "cols", 3, form.spin_preload_cols);
            f.number(preload, "rows", 5, form.spin_preload_rows);
            f.number(playlist, "cols", 3, form.spin_playlist_cols);
            f.number(playlist, "cues", 20, form.spin_playlist_cues);
            f.check(playlist, "checkbox_playlist_autoscroll", true, form.checkbox_playlist_autoscroll);
            f.check(playlist, "checkbox_playlist_autofollow", true, form.checkbox_playlist_autofollow);
            f.check(dome, "open_on_start", false, form.checkbox_dome_correction);
        },
        [&](kvl_dialogwindows& form, kvl_form_fields& f) {
            f.store_all(main_win, {"rememberorspecify", "lock_window", "posX", "posY", "sizeX", "sizeY"});
            // Position and size keys have the same names for the main and the output window, and
            // "cols" serves two grids further down. Only the section tells them apart, so a key
            // put in the wrong list would address another field.
            f.store_all(out_win,
                        {"showoutwin", "removedecoration", "posX", "posY", "sizeX", "sizeY",
                         "use_different_rendersize", "amd_fullscreen_fix", "rendersizeX", "rendersizeY"});
            f.store_all(misc, {"default_start_io_command", "defaultclip", "defaultshowfile", "showsplash",
                               "kiosk_mode", "crossfadeonstart"});
            f.store(general, "check_and_ask_for_alternative_path");
            f.store_all(misc, {"usetranslation", "reverse_mousewheel", "clip_affect_preload",
                               "layer_affect_preload", "layer_affect_preload_no_opacity", "scalemode",
                               "repeatmode"});
            // Must mirror the condition in the fill callback: with no blend modes this key was
            // never tied to a control.
            if (!blend_modes.empty())
                f.store(misc, "layer_blitmode");
            f.store_all(misc, {"layer_default_layerpos", "latitude", "longitude", "suntimes_trigger_offset",
                               "timer_daily_triggertime"});
            f.store(out_win, "hideorusetinyoutwincursor");
            f.store_all(misc, {"layer_default_fadein", "layer_default_fadein_value", "track_default_fadein",
                               "track_count", "layer_count", "layer_visible_count"});
            f.store_all(preload, {"cols", "rows"});
            f.store_all(playlist,
                        {"cols", "cues", "checkbox_playlist_autoscroll", "checkbox_playlist_autofollow"});
            f.store(dome, "open_on_start");
            // Comes last, so that a restart is offered only after every setting has been handed
            // over for storing. Both the form's flag and the hook are required; without a hook the
            // settings wait for the next start in silence.
            if (form.restart_needed && engine.present_restart)
                engine.present_restart();
        });
}

// The position applies to the outer frame and the size to the area inside it. With decorations, a
// client size of 1920 x 1080 therefore gives a somewhat larger window on screen. A null window is
// accepted and ignored.
void kvl_settings_launchers::move_output_window(wxWindow* out, const wxPoint& at, const wxSize& client)
{
    if (!out)
        return;
    out->Move(at);
    out->SetClientSize(client);
}

// ---- external IO

int kvl_settings_launchers::io()
{
    return kvl_settings_launcher::launch<kvl_IOdialog>(
        {"External IO Settings", "IO"},
        [](kvl_IOdialog& form, kvl_form_fields& f) {
            f.check(broadcast, "timesync", false, form.checkbox_osc_timesync);
            f.text(broadcast, "address", "192.168.0.255", form.combo_broadcast_address);
            f.check(broadcast, "distribute_io_events", false, form.checkbox_distribute_io_events);
            f.check(broadcast, "synchronize_clips", false, form.checkbox_synchronize_clips);
            f.check(osc_root, "receive", false, form.checkbox_osc_receive);
            f.check(osc_root, "dump_received", false, form.checkbox_dump_received);
            f.check(osc_root, "silent_resolver_error", false, form.checkbox_silent_resolver_error);
            f.number(receiving, "port", 7000, form.spin_receive_port);
            f.number(sending, "mtu_size", 8192, form.spin_mtu_size);
            f.check(osc_root, "send", false, form.checkbox_osc_send);
            f.text(sending, "address", "10.0.0.2", form.combo_send_address);
            f.number(sending, "port", 7001, form.spin_send_port);
            f.custom(
                sending, "filter_out",
                [&form](kvl_config& c) {
                    // The running filter, when the hook can supply it, serves only as the default:
                    // a value stored in the configuration takes precedence in the text box.
                    // Without the hook both reads use the same key, and the box shows the stored
                    // text or stays empty.
                    const wxString current =
                        osc_filter.get ? osc_filter.get() : c.getString(sending, "filter_out", "");
                    // ChangeValue, unlike SetValue, sends no text event, so filling the box does
                    // not look like typing to the form's handlers.
                    form.text_filter_out->ChangeValue(
                        c.getString(sending, "filter_out", current.utf8_string()));
                },
                [&form](kvl_config& c) {
                    const wxString filter = form.text_filter_out->GetValue();
                    // A set hook takes over the new filter completely: this code then writes no
                    // configuration key itself. Only without the hook does the text go straight
                    // into the configuration.
                    if (osc_filter.set)
                        osc_filter.set(filter);
                    else
                        c.setString(sending, "filter_out", filter);
                });
            f.check(osc_root, "sendingreply", false, form.checkbox_sending_reply);
            f.check(reply, "sendlivesign", true, form.checkbox_send_livesign);
            f.text(reply, "address", "10.0.0.2", form.combo_reply_address);
            f.number(reply, "port", 7002, form.spin_reply_port);
            f.check(rs232, "receive_osc_rs232", false, form.checkbox_osc_rs232);
            f.number(rs232, "comport_number", 1, form.spin_comport_number);
            f.check(rs232, "translate_int", false, form.checkbox_translate_int);
            f.check(dmx, "log_dmx_input", kvl_iodmx::default_log_dmx_input, form.checkbox_log_dmx_input);
            f.check(dmx, "connectonstart", kvl_iodmx::default_connectonstart, form.checkbox_enttec_connect);
            f.custom(
                artnet, "networkinterface",
                [&form](kvl_config& c) {
                    // The form converts between the stored interface and what its control
                    // displays, so reading and writing both go through it instead of using the
                    // control's text.
                    form.show_network_interface(
                        c.getString(artnet, "networkinterface", kvl_iodmx::default_networkinterface));
                },
                [&form](kvl_config& c) { c.setString(artnet, "networkinterface", form.chosen_network_interface()); });
            f.text(artnet, "shortname", kvl_iodmx::default_shortname, form.text_artnet_shortname);
            f.text(artnet, "longname", kvl_iodmx::default_longname, form.text_artnet_longname);
            f.number(artnet, "firstuniverse", kvl_iodmx::default_firstuniverse, form.spin_first_universe);
            f.number(artnet, "subnet", kvl_iodmx::default_subnet, form.spin_subnet);
            f.number(artnet, "universe_count", kvl_iodmx::default_universe_count, form.spin_universe_count);
            f.check(artnet, "open_artnet", kvl_iodmx::default_open_artnet, form.checkbox_open_artnet);
            f.check(artnet, "receive_local", kvl_iodmx::default_receive_local, form.checkbox_receive_local);
            f.check(artnet, "open_citp", false, form.checkbox_open_citp);
            f.check(io_section, "translate_active_to_fixture_mode", false, form.checkbox_fixture_mode);
            f.text(citp_library, "media_base_lib_path", "", form.text_media_base_lib_path);
            f.text(artnet, "citp_name", "Korvalith Mediaserver", form.text_citp_name);
            f.number(artnet, "citp_tcp_port", 60000, form.spin_citp_tcp_port);
            f.number(artnet, "citp_layercount", 8, form.spin_citp_layercount);
            f.number(artnet, "citp_dmxchannelsperlayer", 20, form.spin_citp_channels_per_layer);
            f.check(artnet, "citp_ultra", false, form.checkbox_citp_ultra);
            f.check(generators, "openaudioanalyzer", true, form.checkbox_open_audio_analyzer);
            f.number(generators, "audiocontrols", 16, form.spin_audio_controls);
            f.check(generators, "showtimeloop", true, form.checkbox_show_timeloop);
            f.check(generators, "show_bpm_in_statusline", true, form.checkbox_show_bpm);
            f.selection(generators, "beatdetectiontype", 0, form.radiobox_beat_detection);
            f.check(audio_out, "open_audio", true, form.checkbox_open_audio);
            f.check(audio_clips, "silent_if_no_layer", true, form.checkbox_silent_if_no_layer);
            f.check(audio_clips, "use_cascading_fade", true, form.checkbox_cascading_fade);
            f.check(midi, "translate_note_on_off", false, form.checkbox_translate_note_on_off);
            f.check(midi, "timesynctomtc", true, form.checkbox_sync_to_mtc);
            f.check(midi, "sendtimecodetoplaylist", true, form.checkbox_timecode_to_playlist);
            f.check(midi, "send_to_motorfader", false, form.checkbox_send_to_motorfader);
            // Devices unplugged now stay in the list, so that OK keeps them.
            auto absent = std::make_shared<wxArrayString>();
            // The reader fills absent and the writer uses it later, when the callback that created
            // it has returned. Each lambda therefore holds its own shared pointer copy, which
            // keeps the array alive.
            f.custom(
                midi_devices_section, "active_midi_devices",
                [&form, absent](kvl_config& c) {
                    wxListBox* list = form.list_midi_devices;
                    list->Clear();
                    // The hook, when set, replaces the system's device list. Either way the list
                    // is built anew at filling, so it shows the devices reported at that moment.
                    list->Append(midi_devices ? midi_devices() : kvl_iomidi::getDevices());
                    const wxArrayString active =
                        c.getStringArray(midi_devices_section, "active_midi_devices", wxArrayString());
                    for (const wxString& name : active) {
                        // Names are matched with case. A stored name that is not in the list goes
                        // into absent, once even if it is stored twice. With A, B and C stored and
                        // B and D connected, B is selected and absent holds A and C.
                        const int at = list->FindString(name, true);
                        if (at != wxNOT_FOUND)
                            list->SetSelection(at);
                        else if (absent->Index(name, true) == wxNOT_FOUND)
                            absent->Add(name);
                    }
                },
                [&form, absent](kvl_config& c) {
                    wxListBox* list = form.list_midi_devices;
                    wxArrayString chosen;
                    // Selections are collected in list order, with the absent names after them. In
                    // the example with A, B and C stored, selecting D as well saves B, D, A, C.
                    // Deselecting B drops it, but A and C cannot be dropped while they are
                    // unplugged.
                    for (unsigned i = 0; i < list->GetCount(); ++i)
                        if (list->IsSelected(int(i)))
                            chosen.Add(list->GetString(i));
                    for (const wxString& name : *absent)
                        chosen.Add(name);
                    c.setStringArray(midi_devices_section, "active_midi_devices", chosen);
                });
            f.check(wii, "open_wii", false, form.checkbox_open_wii);
        },
        [](kvl_IOdialog&, kvl_form_fields& f) {
            // Keys such as "address" and "port" occur in several OSC sections with different
            // defaults, so each one must be listed with the section it was tied under.
            f.store_all(broadcast, {"timesync", "synchronize_clips", "distribute_io_events", "address"});
            f.store_all(osc_root, {"receive", "dump_received", "silent_resolver_error"});
            f.store(receiving, "port");
            f.store(sending, "mtu_size");
            f.store(osc_root, "send");
            f.store_all(sending, {"port", "address", "filter_out"});
            f.store(osc_root, "sendingreply");
            f.store_all(reply, {"sendlivesign", "port", "address"});
            f.store_all(rs232, {"receive_osc_rs232", "comport_number", "translate_int"});
            f.store(io_section, "translate_active_to_fixture_mode");
            f.store_all(dmx, {"connectonstart", "log_dmx_input"});
            f.store_all(artnet, {"networkinterface", "shortname", "longname", "firstuniverse", "subnet",
                                 "universe_count", "open_artnet", "receive_local", "open_citp", "citp_name"});
            f.store(citp_library, "media_base_lib_path");
            f.store_all(artnet,
                        {"citp_tcp_port", "citp_layercount", "citp_dmxchannelsperlayer", "citp_ultra"});
            f.store_all(generators, {"openaudioanalyzer", "audiocontrols", "showtimeloop",
                                     "show_bpm_in_statusline", "beatdetectiontype"});
            f.store(audio_out, "open_audio");
            f.store_all(audio_clips, {"silent_if_no_layer", "use_cascading_fade"});
            f.store(midi_devices_section, "active_midi_devices");
            f.store_all(midi, {"translate_note_on_off", "send_to_motorfader", "timesynctomtc",
                               "sendtimecodetoplaylist"});
            f.store(wii, "open_wii");
        });
}
