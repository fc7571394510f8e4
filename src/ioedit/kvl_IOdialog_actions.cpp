// What the IO dialog does at once: Art-Net and CITP, the CITP library folder,
// the IO map, the audio devices and channels, the Kastovel switch; and the
// re-index question and the HTML export of the event map.
#include "dialogs/kvl_IOdialog.h"

#include <cmath>
#include <fstream>

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/statbox.h>

#include "audio/kvl_audiomanager.h"
#include "dialogs/kvl_dialog_getreindex_values.h"
#include "io/kvl_iobase.h"
#include "io/kvl_iodmx.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_question.h"
#include "widgets/kvl_widget.h"

namespace {

// Section shared by OnArtnetOpenIP and OnNewCITPLibraryPath; the key is passed to the config as a
// separate argument.
const char* const artnet = "/io/dmx/artnet/";
const char* const citp_library = "/windows/misc/preload/";
const char* const audio_out = "/audiomanager/out/";
constexpr int64_t default_visible_channels = 8;
constexpr int latency_step = 5;
constexpr double ms_per_s = 1000.0;

// The characters with a meaning in HTML, as entities.
wxString html_escaped(const wxString& text)
{
    // One pass over the source text: the ampersand that begins an entity already written is not
    // looked at again, whereas replacing one character after another in the whole string could
    // escape it twice.
    wxString out;
    out.reserve(text.length());
    for (const wxUniChar c : text) {
        switch (c.GetValue()) {
        case '&': out << "&amp;"; break;
        case '<': out << "&lt;"; break;
        case '>': out << "&gt;"; break;
        case '"': out << "&quot;"; break;
        case '\'': out << "&#39;"; break;
        default: out << c;
        }
    }
    return out;
}

} // namespace

// Runs a file or folder chooser and returns its answer. A run_chooser that is set takes over
// completely: nothing is shown here, and filling the path is its job.
int kvl_IOdialog::run_chooser_of(wxDialog& chooser, wxString& path)
{
    if (run_chooser)
        return run_chooser(chooser, path);
    const int answer = chooser.ShowModal();
    // The path is read whatever the answer was, so callers must test for wxID_OK as well as for an
    // empty path. A dialog of another kind leaves the path as it was passed in.
    if (auto* file = dynamic_cast<wxFileDialog*>(&chooser))
        path = file->GetPath();
    else if (auto* dir = dynamic_cast<wxDirDialog*>(&chooser))
        path = dir->GetPath();
    return answer;
}

// ---- network interface choice

void kvl_IOdialog::show_network_interface(const wxString& stored)
{
    wxChoice* cards = choice_network_interface;
    // Forgotten first, so that a name kept by an earlier call cannot be returned once the stored
    // card is found in the list again.
    absent_interface.clear();
    // Compared without regard to case; the entry keeps the spelling of the list.
    for (unsigned i = 0; i < cards->GetCount(); ++i)
        if (cards->GetString(i).CmpNoCase(stored) == 0) {
            cards->SetSelection(int(i));
            return;
        }
    cards->SetSelection(wxNOT_FOUND);
    if (stored.empty())
        return;
    // A card unplugged now stays configured: OK without a change keeps it.
    absent_interface = stored;
    // The absent card must be the last entry, because chosen_network_interface recognises it by
    // that position. The marker is only for the eye; the plain name stays in absent_interface.
    cards->SetSelection(cards->Append(stored + wxGetTranslation(absent_marker)));
}

// The name to store for the selected card, empty when nothing is selected.
wxString kvl_IOdialog::chosen_network_interface() const
{
    const int chosen = choice_network_interface->GetSelection();
    if (chosen == wxNOT_FOUND)
        return {};
    // With two real cards and an absent one appended, the count is 3 and the absent card sits at
    // position 2. Choosing it returns the plain name, so the marker text never reaches the
    // configuration.
    if (!absent_interface.empty() && unsigned(chosen) == choice_network_interface->GetCount() - 1)
        return absent_interface;
    return choice_network_interface->GetString(unsigned(chosen));
}

// ---- Art-Net and CITP

void kvl_IOdialog::OnArtnetOpenIP(wxCommandEvent&)
{
    {
        // The config reference ends with this block, before the network is reopened and the
        // message box waits. The settings are stored first, as the open calls below are given none
        // of them.
        kvl_singleton_ref<kvl_config> conf;
        conf->setString(artnet, "networkinterface", chosen_network_interface());
        conf->setString(artnet, "shortname", text_artnet_shortname->GetValue());
        conf->setString(artnet, "longname", text_artnet_longname->GetValue());
        conf->setLong(artnet, "firstuniverse", spin_first_universe->GetValue());
        conf->setLong(artnet, "subnet", spin_subnet->GetValue());
        conf->setLong(artnet, "universe_count", spin_universe_count->GetValue());
        conf->setBool(artnet, "receive_local", checkbox_receive_local->GetValue());
        conf->setBool(artnet, "open_artnet", checkbox_open_artnet->GetValue());
    }
    // The pointer is loaded once, so the test and the calls use the same handler. Without a
    // handler the settings stay stored and no answer is shown.
    kvl_iodmx* dmx = kvl_widget::io_dmx.load();
    if (!dmx)
        return;
    bool ok = false;
    {
        // No frame draws against half-reopened network objects; but the
        // output goes on while the operator reads the answer.
        kvl_frameclock::runlock = 1;
        try {
            // CITP is started only after Art-Net has opened: the second call is not made when the
            // first returns false, and either failure gives the same message.
            ok = dmx->artnet_network_interface_open() && dmx->citp_init_network();
        } catch (...) {
            // The flag is no scoped guard, so it must be cleared on the way out of an exception
            // too; otherwise it would stay at 1 after the rethrow.
            kvl_frameclock::runlock = 0;
            throw;
        }
        kvl_frameclock::runlock = 0;
    }
    kvl_ask_question_modal(ok ? "Success" : "Error: check log window", _("Change Art-Net IP Address"), wxOK);
}

void kvl_IOdialog::OnOpenCITP(wxCommandEvent&)
{
    if (!checkbox_open_citp->GetValue())
        return;
    const wxString ask = _("Activate Fixture Mode, too? ( recommended )");
    // A yes only ticks the box; a no leaves it as it was, ticked or not. SetValue sends no
    // checkbox event, so no further handler runs.
    if (kvl_ask_question_modal(ask, ask, wxYES_NO) == wxID_YES)
        checkbox_fixture_mode->SetValue(true);
}

void kvl_IOdialog::OnNewCITPLibraryPath(wxCommandEvent&)
{
    wxString folder;
    {
        kvl_singleton_ref<kvl_config> conf;
        folder = conf->getString(citp_library, "media_base_lib_path", "");
        // The preload key wins; the Art-Net key is only the fallback that gives the chooser its
        // starting folder.
        if (folder.empty())
            folder = conf->getString(artnet, "citp_footage_library_base_dir", "");
    }
    wxDirDialog chooser(kvl_get_main_frame_as_window_ptr(), _("CITP Footage Library Base Path"), folder);
    wxString chosen;
    if (run_chooser_of(chooser, chosen) != wxID_OK || chosen.empty())
        return;
    {
        kvl_singleton_ref<kvl_config> conf;
        // The crawler reads the preload key: written before the rebuild.
        conf->setString(citp_library, "media_base_lib_path", chosen);
        conf->setString(artnet, "citp_footage_library_base_dir", chosen);
    }
    // ChangeValue sets the field without sending a text event, unlike SetValue.
    text_media_base_lib_path->ChangeValue(chosen);
    if (kvl_iodmx* dmx = kvl_widget::io_dmx.load())
        dmx->citp_rebuild_citp_medialib();
}

// ---- IO map

void kvl_IOdialog::OnIOMapChanged(wxCommandEvent&)
{
    if (!current_io)
        return;
    const wxString section = "/io/" + current_io->getName();
    const wxString chosen = choice_iomap->GetStringSelection();
    {
        kvl_singleton_ref<kvl_config> conf;
        // Compared with the map in force, which is the handler's default name while none is
        // stored. Picking the default again therefore writes nothing and asks for no restart.
        const wxString active = conf->getString(section.utf8_string(), "io_map",
                                                current_io->get_mapname_default().utf8_string());
        if (chosen.empty() || chosen == active)
            return;
        conf->setString(section, "io_map", chosen);
    }
    kvl_ask_question_modal(_("Please Restart"), _("Please Restart"), wxOK);
}

// ---- audio

void kvl_IOdialog::update_audio_dialogitems()
{
    // Emptied before the test, so that without PortAudio no old device names remain and Reopen is
    // disabled along with them.
    choice_audio_out->Clear();
    choice_audio_in->Clear();
    kvl_audiomanager* aud = kvl_widget::aud;
    if (!aud || !aud->portaudio_up()) {
        button_reopen->Disable();
        return;
    }
    // The devices are listed while PortAudio is up, also after a failed
    // open, so that another one can be chosen.
    button_reopen->Enable();
    choice_audio_out->Append(aud->getDeviceNames(kvl_audiomanager::direction_output));
    choice_audio_in->Append(aud->getDeviceNames(kvl_audiomanager::direction_input));
    // The device numbers serve as positions in the name lists just filled. A negative number means
    // that nothing is open on that side, and one beyond the list leaves the choice unselected.
    const int out = aud->getSelectedDevice(kvl_audiomanager::direction_output);
    const int in = aud->getSelectedDevice(kvl_audiomanager::direction_input);
    if (out >= 0 && out < int(choice_audio_out->GetCount()))
        choice_audio_out->SetSelection(out);
    if (in >= 0 && in < int(choice_audio_in->GetCount()))
        choice_audio_in->SetSelection(in);
    // One side supplies the rates and the latency: the output when it is open, otherwise the
    // input.
    int side = out >= 0 ? kvl_audiomanager::direction_output : kvl_audiomanager::direction_input;
    int position = side == kvl_audiomanager::direction_output ? out : in;
    // Nothing open: the first output device's rates, so that Reopen can try again.
    if (position < 0 && !choice_audio_out->IsEmpty()) {
        side = kvl_audiomanager::direction_output;
        position = 0;
    }
    choice_samplerate->Clear();
    if (position >= 0)
        choice_samplerate->Append(aud->getSamplerates(side, unsigned(position)));
    // Tries the current rate, then the default rate, then the first entry, and stops at the first
    // that works. The match is by text: %g turns 44100.0 into 44100, so the listed rates must be
    // written the same way.
    if (!choice_samplerate->SetStringSelection(wxString::Format("%g", aud->getSamplerate(side))) &&
        !choice_samplerate->SetStringSelection(wxString::Format("%g", kvl_audiomanager::default_samplerate)) &&
        !choice_samplerate->IsEmpty())
        choice_samplerate->SetSelection(0);
    // Seconds become whole milliseconds, cut off: 0.0125 s shows as 12.
    slider_latency->SetValue(int(aud->getLatency(side) * ms_per_s));
    kvl_singleton_ref<kvl_config> conf;
    spin_visible_channels->SetValue(int(conf->getLong(audio_out, "visible_audio_channel_count", default_visible_channels)));
}

// A choice alone changes nothing; OnReopenAudioOut reads both selections when the stream is
// opened.
void kvl_IOdialog::OnAudiodeviceChosen(wxCommandEvent&) {}

void kvl_IOdialog::OnScrollLatency(wxScrollEvent& event)
{
    // Integer division rounds down to a multiple of the step: 37 becomes 35.
    slider_latency->SetValue(slider_latency->GetValue() / latency_step * latency_step);
    event.Skip();
}

void kvl_IOdialog::OnReopenAudioOut(wxCommandEvent& event)
{
    kvl_audiomanager* aud = kvl_widget::aud;
    double rate = 0;
    // ToCDouble reads a decimal point whatever the locale and fails on an empty selection, so
    // without a usable rate the stream is left alone.
    if (!aud || !choice_samplerate->GetStringSelection().ToCDouble(&rate) || !std::isfinite(rate) || rate <= 0)
        return;
    const double latency = slider_latency->GetValue() / ms_per_s;
    const int error = aud->openStream(unsigned(choice_audio_out->GetSelection()),
                                      unsigned(choice_audio_in->GetSelection()), rate, latency);
    // Refreshed after a failure too, so that the dialog shows what the audio manager now reports
    // and not what was asked for.
    update_audio_dialogitems();
    const wxString text = error == 0 ? wxString("Success")
                                     : wxString("Open Audio Device Failed") + ": " + aud->getErrorText(error);
    kvl_ask_question_modal(text, text, wxOK);
    event.Skip();
}

void kvl_IOdialog::OnChangeVisibleAudioChannels(wxSpinEvent&)
{
    kvl_audiomanager* aud = kvl_widget::aud;
    // The stored count is capped at the open output's channels: 8 asked for with 2 outputs stores
    // 2. Without an audio manager the cap is 0.
    const int64_t most = aud ? int64_t(aud->getOutputChannelCount()) : 0;
    kvl_singleton_ref<kvl_config> conf;
    conf->setLong(audio_out, "visible_audio_channel_count", std::min<int64_t>(spin_visible_channels->GetValue(), most));
}

// ---- the Kastovel switch

void kvl_IOdialog::OnActivateKastovelShowcontrol(wxCommandEvent&)
{
    const bool show = !checkbox_kastovel->GetValue();
    // Group 4 is left out because it holds the Kastovel checkbox itself; hidden, it could not be
    // switched off again. The numbers are the slots filled in build_osc_page.
    for (int g : {0, 1, 2, 3, 5})
        osc_groups[g]->ShowItems(show);
    // The frames show with their groups.
    for (int g : {0, 1, 2, 3, 5})
        osc_groups[g]->GetStaticBox()->Show(show);
    page_osc->Layout();
    Layout();
}

void kvl_IOdialog::pagechanged(wxBookCtrlEvent& event)
{
    // The handler ignores its event and reads only the checkbox, so an empty event is enough to
    // bring the groups in line with it on a page change.
    wxCommandEvent none;
    OnActivateKastovelShowcontrol(none);
    event.Skip();
}

// ---- re-index

void kvl_IOdialog::On_IO_ReIndex(wxCommandEvent&)
{
    if (!need_handler())
        return;
    if (selected_rows.empty()) {
        kvl_ask_question_modal(_("Please select some events"), _("No events selected"), wxOK);
        return;
    }
    kvl_dialog_getreindex_values ask(nullptr, wxID_ANY, wxEmptyString);
    wxString label_a, label_b;
    wxRect a, b;
    // The handler packs four numbers into each rectangle: x and y are the lowest and highest value
    // of the spin, width its starting value, and height an offset added to the answer. With 1,
    // 512, 1 and -1 the user sees 1 to 512 and the rows get 0 to 511.
    if (!current_io->can_reindex_and_serve_dialog_traits(label_a, label_b, a, b)) {
        kvl_ask_question_modal(_("This IO does not support Re-Indexing"), _("Not supported"), wxOK);
        return;
    }
    ask.label_a->SetLabel(label_a);
    ask.label_b->SetLabel(label_b);
    ask.spin_a->SetRange(a.x, a.y);
    ask.spin_a->SetValue(a.width);
    ask.spin_b->SetRange(b.x, b.y);
    ask.spin_b->SetValue(b.width);
    ask.Layout();
    if (run_modal_of(ask) != wxID_OK)
        return;
    const int key_a = ask.spin_a->GetValue() + a.height;
    // The running second key. Starting at 10, a plain row, a line_set_coarse row and another plain
    // row get 10, 11 and 13, while the first key is the same for them all.
    int channel = ask.spin_b->GetValue() + b.height;
    for (const int n : selected_rows) {
        // A row that row_index rejects is passed over and uses up no channel.
        if (!row_index(n))
            continue;
        t_eventmap& r = *io_event_list[size_t(n)];
        r.keyA = key_a;
        r.keyB = channel;
        // A 16-bit value takes two channels.
        channel += r.type == kvl_iobase::line_set_coarse ? 2 : 1;
    }
    refill_io_listbox_from_io_event_list();
    changes_pending = true;
}

// ---- HTML

wxString kvl_IOdialog::rows_as_html() const
{
    wxString out = "<table border=\"1\" width=\"100%\" style=\"border-collapse: collapse; border: solid;\">"
                   "<colgroup><col width=\"1*\"><col width=\"1*\"><col width=\"1*\"><col width=\"4*\"></colgroup>";
    out << "\n";
    out << "<tr> <th>Action</th> <th>Receiver</th> <th>Type</th> <th>Comment</th></tr>";
    const wxArrayString& types = behaviournames();
    for (const auto& r : io_event_list) {
        // The type is used as an index into the names, so a number outside the list gives an empty
        // cell instead of a read past the end.
        const wxString type = r->type >= 0 && r->type < int(types.size()) ? types[size_t(r->type)] : wxString();
        out << "<tr>\n";
        // Texts from the handler and the receiver field go through html_escaped, so that an angle
        // bracket in them cannot break the table.
        out << "<td>" << html_escaped(current_io ? current_io->eventToString(r->keyA, r->keyB) : wxString())
            << "</td>";
        out << "<td>" << html_escaped(r->receiver) << "</td>";
        out << "<td>" << html_escaped(type) << "</td>";
        out << "<td>  </td>";
        out << "</tr>\n";
    }
    out << "</table>\n";
    return out;
}

void kvl_IOdialog::On_IO_SaveAsHTML(wxCommandEvent&)
{
    if (!need_handler())
        return;
    const wxString html = rows_as_html();
    wxFileDialog chooser(kvl_get_main_frame_as_window_ptr(), _("HTML File"), wxEmptyString, "KorvalithEvents.htm",
                         "*.htm", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    wxString path;
    if (run_chooser_of(chooser, path) != wxID_OK || path.empty())
        return;
    // Binary mode keeps the line ends as written; an existing file is emptied at opening.
    std::ofstream out(path.fn_str(), std::ios::binary | std::ios::trunc);
    if (out)
        out << html.utf8_string();
    // One test for two failures: a stream that did not open has its fail bit set, just as after a
    // failed write.
    if (!out.good())
        KVL_ERROR(html_not_written_text + path);
}
