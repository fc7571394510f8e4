/*
 * Builds the form for the external IO settings and, independently of any dialog object, keeps the
 * script console. The constructor only creates the controls and sets their ranges, and puts no
 * stored settings into them. The console has two parts shared by the static methods: a text buffer
 * that lives as long as the program, and a window behind a weak reference that may vanish at any
 * time. A window is created on demand and starts with the buffered text, so losing one does not
 * lose what was written.
 */
#include "ui/wx/kvl_IOdialog.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/weakref.h>

#include "ui/wx/kvl_form_builder.h"
#include "utils/kvl_desktop.h"

namespace {

// Upper ends for the spin controls below. Each range starts at 0, so 0 can be entered in every one
// of them, ports included.
constexpr int most_port = 65535, most_mtu = 65507, most_comport = 256, most_universe = 32767;
constexpr int most_subnet = 15, most_layers = 256, most_channels = 512, most_controls = 256;

} // namespace

kvl_IOdialog::kvl_IOdialog(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                           const wxSize& size, long)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    // The order of the calls matters to keyboard users: wxWidgets takes the default tab order from
    // the order in which controls are created.
    kvl_form_builder form(*this);
    form.heading("OSC");
    checkbox_osc_timesync = form.check(wxGetTranslation("Broadcast And Receive Time Over OSC(r)(s)"));
    combo_broadcast_address = form.combo(wxGetTranslation("Broadcast host or subnet"));
    checkbox_distribute_io_events = form.check(wxGetTranslation("Forward IO Events"));
    checkbox_synchronize_clips = form.check(wxGetTranslation("Synchronize clips"));
    checkbox_osc_receive = form.check(wxGetTranslation("Receive OSC(r)(s)(p)"));
    checkbox_dump_received = form.check(wxGetTranslation("Log received data"));
    checkbox_silent_resolver_error = form.check(wxGetTranslation("Silent OSC resolve errors"));
    spin_receive_port = form.spin(wxGetTranslation("Receiving port"), 0, most_port);
    spin_mtu_size = form.spin(wxGetTranslation("Largest packet size"), 0, most_mtu);
    checkbox_osc_send = form.check(wxGetTranslation("Send OSC"));
    combo_send_address = form.combo(wxGetTranslation("Sending address"));
    spin_send_port = form.spin(wxGetTranslation("Sending port"), 0, most_port);
    text_filter_out = form.text(wxGetTranslation("Output filter"));
    checkbox_sending_reply = form.check(wxGetTranslation("Send OSC command replies"));
    checkbox_send_livesign = form.check(wxGetTranslation("Send periodical livesign"));
    combo_reply_address = form.combo(wxGetTranslation("Reply address"));
    spin_reply_port = form.spin(wxGetTranslation("Reply port"), 0, most_port);
    checkbox_osc_rs232 = form.check(wxGetTranslation("Receive OSC over a serial port"));
    spin_comport_number = form.spin(wxGetTranslation("Serial port number"), 0, most_comport);
    checkbox_translate_int =
        form.check(wxGetTranslation("Translate Integer Range ( 0..65535, Creston etc )"));
    form.heading("DMX, Art-Net, CITP");
    checkbox_log_dmx_input = form.check(wxGetTranslation("Log DMX Input"));
    checkbox_enttec_connect = form.check(wxGetTranslation("Enttec DMX USB Pro(r)"));
    choice_network_interface = form.choice(wxGetTranslation("Network card"));
    // Read once, while the form is built: an interface that comes up later is not listed until a
    // new dialog is made. The entries are bare addresses without the interface's name, and there
    // are none if the system query fails.
    choice_network_interface->Append(network_card_addresses());
    text_artnet_shortname = form.text(wxGetTranslation("Art-Net short name"));
    text_artnet_longname = form.text(wxGetTranslation("Art-Net long name"));
    spin_first_universe = form.spin(wxGetTranslation("First universe"), 0, most_universe);
    spin_subnet = form.spin(wxGetTranslation("Subnet"), 0, most_subnet);
    spin_universe_count = form.spin(wxGetTranslation("Universes"), 0, most_universe);
    checkbox_open_artnet = form.check(wxGetTranslation("Open Art-Net"));
    checkbox_receive_local = form.check(wxGetTranslation("Receive local"));
    checkbox_open_citp = form.check(wxGetTranslation("Open CITP(r)(p)(s)"));
    checkbox_fixture_mode = form.check(wxGetTranslation("Fixture Mode(r)"));
    text_media_base_lib_path = form.text(wxGetTranslation("CITP media library folder"));
    text_citp_name = form.text(wxGetTranslation("CITP name"));
    spin_citp_tcp_port = form.spin(wxGetTranslation("CITP TCP port"), 0, most_port);
    spin_citp_layercount = form.spin(wxGetTranslation("CITP layers"), 0, most_layers);
    spin_citp_channels_per_layer = form.spin(wxGetTranslation("DMX channels per layer"), 0, most_channels);
    checkbox_citp_ultra = form.check(wxGetTranslation("Ultra-Mode(e)"));
    form.heading(wxGetTranslation("Generators, Audio, MIDI, Wii"));
    checkbox_open_audio_analyzer = form.check(wxGetTranslation("Open Audio Analyzer(r)(p)"));
    spin_audio_controls = form.spin(wxGetTranslation("Audio controls"), 0, most_controls);
    checkbox_show_timeloop = form.check(wxGetTranslation("Show beat loop(r)"));
    checkbox_show_bpm = form.check(wxGetTranslation("Show bpm in status line"));
    // A wxRadioBox counts its selection from 0, so "Manual" is 0 and "Midi Sync" is 1. Reordering
    // the texts would change what an index means.
    radiobox_beat_detection =
        form.radiobox(wxGetTranslation("Beat Detection Type(r)"), {"Manual", "Midi Sync"});
    checkbox_open_audio = form.check(wxGetTranslation("Open Audio (r)"));
    checkbox_silent_if_no_layer = form.check(wxGetTranslation("Clips without Layers are silent"));
    checkbox_cascading_fade = form.check(wxGetTranslation("Use Cascading Fade"));
    checkbox_translate_note_on_off = form.check(wxGetTranslation("Translate NoteOn/NoteOff"));
    checkbox_sync_to_mtc = form.check(wxGetTranslation("Sync Time to MTC(r)"));
    checkbox_timecode_to_playlist = form.check(wxGetTranslation("Send Timecode to Playlist(r)"));
    checkbox_send_to_motorfader = form.check(wxGetTranslation("Send Midi to Motor Fader"));
    list_midi_devices = form.multi_list(wxGetTranslation("MIDI devices"));
    checkbox_open_wii = form.check(wxGetTranslation("Open Wii Controller(r)"));
}

namespace {

// The console's text, kept here too, so that it is the same with or without
// a window (a run without a display has none).
wxString& console_buffer()
{
    // A function-local static is built at the first call, so it is ready even for a caller that
    // runs during static initialization.
    static wxString text;
    return text;
}

// The console window; a weak reference, as the window may go with its parent.
wxWeakRef<wxFrame>& console_frame()
{
    // Becomes null by itself when the frame is deleted, so callers ask for the pointer each time
    // and test it instead of keeping it.
    static wxWeakRef<wxFrame> frame;
    return frame;
}

wxTextCtrl* console_text()
{
    wxFrame* f = console_frame().get();
    // The control is looked up by its window name, which must stay the same as the one given in
    // make_console. Otherwise each call would take the console for missing and build another
    // frame.
    return f ? dynamic_cast<wxTextCtrl*>(f->FindWindow("javascript_console_text")) : nullptr;
}

// The window, made hidden when there is none; null without a GUI.
wxTextCtrl* make_console()
{
    if (wxTextCtrl* t = console_text())
        return t;
    wxAppConsole* app = wxAppConsole::GetInstance();
    // Without a GUI application no window can be created; the text then lives in the buffer alone.
    if (!app || !app->IsGUI())
        return nullptr;
    // A child of the main frame when there is one, so that it goes with it.
    auto* frame = new wxFrame(kvl_get_main_frame_as_window_ptr(), wxID_ANY, "Javascript Console", wxDefaultPosition,
                              wxSize(640, 360), wxDEFAULT_FRAME_STYLE | wxFRAME_TOOL_WINDOW);
    auto* text = new wxTextCtrl(frame, wxID_ANY, console_buffer(), wxDefaultPosition, wxDefaultSize,
                                wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP, wxDefaultValidator,
                                "javascript_console_text");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(text, 1, wxEXPAND);
    // The frame now owns the sizer, and the text control is its child, so both go with the frame
    // and nothing is deleted by hand.
    frame->SetSizer(sizer);
    // Closing it only hides it: the engine writes on.
    frame->Bind(wxEVT_CLOSE_WINDOW, [frame](wxCloseEvent& e) {
        // An ordinary close, such as the user's, can be vetoed and leaves the text control in
        // place. A forced one, as from Close(true), cannot: the frame is destroyed, the weak
        // reference turns null, and the next call that needs a console makes a new one.
        if (e.CanVeto()) {
            e.Veto();
            frame->Hide();
        } else {
            frame->Destroy();
        }
    });
    // Until this is set, console_text finds nothing, so a frame left unregistered would be made
    // again at the next call.
    console_frame() = frame;
    return text;
}

} // namespace

void kvl_IOdialog::js_showconsole(bool show)
{
    // A request to hide must not create a window just to hide it.
    if (!show && !console_frame().get())
        return;
    // Fails in a run without a GUI. Past this point console_frame holds a frame, which the calls
    // below rely on.
    if (!make_console())
        return;
    console_frame().get()->Show(show);
    if (show)
        console_frame().get()->Raise();
}

void kvl_IOdialog::js_addconsole(const wxString& text)
{
    wxString& buffer = console_buffer();
    buffer += text;
    wxTextCtrl* t = make_console();
    if (t)
        t->AppendText(text);
    if (buffer.length() > max_console_chars) {
        // Cuts down to half the limit rather than to the limit, so a full console is not trimmed
        // again at every line. With the limit of 262144, a length of 262145 drops 131073
        // characters and keeps the newest 131072. The cut counts characters, so the first line
        // left may be a partial one.
        const size_t drop = buffer.length() - max_console_chars / 2;
        buffer.erase(0, drop);
        // The control gets the whole trimmed buffer. ChangeValue, unlike SetValue, sends no text
        // event.
        if (t)
            t->ChangeValue(buffer);
    }
}

wxString kvl_IOdialog::js_console_text()
{
    // Read from the buffer and not from the control, so it works when there is no window.
    return console_buffer();
}

bool kvl_IOdialog::js_console_shown()
{
    wxFrame* f = console_frame().get();
    // A console that the user closed still exists but is hidden, and so counts as not shown.
    return f && f->IsShown();
}

wxArrayString kvl_IOdialog::network_card_addresses()
{
    wxArrayString out;
    ifaddrs* list = nullptr;
    // On failure no list was allocated, so there is nothing to free and the result is empty.
    if (getifaddrs(&list) != 0)
        return out;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface may have no address at all, so the pointer is tested before the family is
        // read. IPv6 and link-layer entries are passed over; the loopback interface is not.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        // INET_ADDRSTRLEN has room for the longest dotted address and its terminator.
        char text[INET_ADDRSTRLEN] = {};
        // The family test above is what makes this cast valid.
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            continue;
        // An address found on two interfaces keeps its first place.
        if (out.Index(text) == wxNOT_FOUND)
            out.Add(text);
    }
    // Frees the whole list at once. The loop only uses continue, never return, so this is always
    // reached after it, and out holds copies of the texts.
    freeifaddrs(list);
    return out;
}
