// The IO dialog's window: its six pages, the fixed lists, the script editor's
// set-up, the event table, construction and destruction.
#include "dialogs/kvl_IOdialog.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>

#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stc/stc.h>

#include "dialogs/kvl_spin.h"
#include "io/kvl_iobase.h"
#include "io/kvl_iodmx.h"
#include "io/kvl_iokeyboard.h"
#include "io/kvl_iomidi.h"
#include "io/kvl_iotimer.h"
#include "io/kvl_iotuio.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

constexpr int border = 5;
constexpr int thin_border = 2;
// The most addresses network_card_addresses puts in its list.
constexpr int most_interfaces = 32;
constexpr int script_margin_numbers = 0;
constexpr int script_margin_folds = 1;
constexpr int line_number_width = 30;
constexpr int fold_margin_width = 15;
constexpr int caret_blink_ms = 500;
// The wxSTC_C_ styles coloured in setup_script_editor belong to this lexer; with another number
// they would no longer fit the text.
constexpr int c_lexer = 3;
// Section of the source and the row that the constructor selects at opening.
const char* const dialog_settings = "/io/dialogsettings/";
const char* const artnet = "/io/dmx/artnet/";

wxArrayString from_list(std::initializer_list<const char*> texts)
{
    wxArrayString out;
    for (const char* t : texts)
        out.Add(wxString::FromUTF8(t));
    return out;
}

// An ordinary list entry, not a drawn line: the combo box lets it be picked like an address.
const char* const separator = "--------";

// A framed group with its sizer.
wxStaticBoxSizer* group(wxWindow* parent, const wxString& label, int orient)
{
    return new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, label), orient);
}

// The label arrives translated, while the tip is given as plain source text and is looked up in
// the catalogue here. Null means no tooltip.
wxCheckBox* check(wxWindow* parent, const wxString& label, const char* tip = nullptr, int id = wxID_ANY)
{
    auto* c = new wxCheckBox(parent, id, label);
    // Translating here lets a caller pass a bare literal; one already run through the underscore
    // macro would be looked up twice.
    if (tip)
        c->SetToolTip(wxGetTranslation(wxString::FromUTF8(tip)));
    return c;
}

wxComboBox* host_combo(wxWindow* parent, std::initializer_list<const char*> items)
{
    wxArrayString list = from_list(items);
    // The first item becomes the starting text, so the list must hold at least one. Without
    // wxCB_READONLY the box also takes a host that is typed in.
    auto* c = new wxComboBox(parent, wxID_ANY, list[0], wxDefaultPosition, wxDefaultSize, list, wxCB_DROPDOWN);
    c->SetSelection(0);
    c->SetToolTip(_("Choose a range or type in your own. '255' defines subnets."));
    return c;
}

wxStaticText* label(wxWindow* parent, const wxString& text, const char* tip = nullptr)
{
    auto* l = new wxStaticText(parent, wxID_ANY, text);
    if (tip)
        l->SetToolTip(wxGetTranslation(wxString::FromUTF8(tip)));
    return l;
}

} // namespace

// ---- fixed lists

const wxArrayString& kvl_IOdialog::receiversuggestions()
{
    // Built once, at the first call, and kept until the program ends, so the returned reference
    // stays valid. The lambda allows a list assembled in steps to be const.
    static const wxArrayString list = [] {
        // Kept apart because two groups below use it: one as it stands, one with a further address
        // at the end.
        const std::initializer_list<const char*> effect_params = {
            "/kvl/track/active/layer/active/clip/effect/1/param/1",
            "/kvl/track/active/layer/active/clip/effect/1/param/2",
            "/kvl/track/active/layer/active/clip/effect/2/param/1",
            "/kvl/track/active/layer/active/clip/effect/1/color/1/red",
            "/kvl/track/active/layer/active/clip/effect/1/color/1/green",
            "/kvl/track/active/layer/active/clip/effect/1/color/1/blue",
            "/kvl/track/active/layer/active/clip/effect/1/color/1/hue",
            "/kvl/track/active/layer/active/clip/effect/1/color/1/saturation",
            "/kvl/track/active/layer/active/clip/effect/1/color/1/value"};
        const std::vector<std::vector<const char*>> groups = {
            {"/kvl/keystone_io_animator", "/kvl/editor", "/kvl/trackmanager", "/kvl/layermanager", "/kvl/beatbutton",
             "/kvl/javascript"},
            {"/kvl/playlist/gotostart", "/kvl/playlist/gotoprev", "/kvl/playlist/play", "/kvl/playlist/pause",
             "/kvl/playlist/gotonext", "/kvl/playlist/gotocue", "/kvl/playlist/gotocueandplay",
             "/kvl/playlist/container/active/column/0/row/1", "/kvl/playlist/container/active/column/1/row/1"},
            {"/kvl/set", "/kvl/set/first", "/kvl/set/prev", "/kvl/set/play", "/kvl/set/next",
             "/kvl/set/play_patch_indexed", "/kvl/set/stop_patch_indexed", "/kvl/set/pause_patch_indexed",
             "/kvl/set/active_patch_indexed", "/kvl/set/active_patch_action_indexed"},
            {"/kvl/render", "/kvl/render/runtime", "/kvl/render/opacity", "/kvl/render/scale", "/kvl/render/scalexy",
             "/kvl/render/translationx", "/kvl/render/translationy", "/kvl/render/rotation", "/kvl/render/reset",
             "/kvl/render/effect", "/kvl/render/effect/1/param/1"},
            {"/kvl/track/1", "/kvl/track/active", "/kvl/track/active/fader", "/kvl/track/1/mode",
             "/kvl/track/1/crossfade"},
            {"/kvl/preload/1/add", "/kvl/preload/1/once", "/kvl/preload/1/trigger", "/kvl/preload/1/flipflop",
             "/kvl/preload/1/folder", "/kvl/preload/1/file", "/kvl/preload/2/add", "/kvl/preload/2/once",
             "/kvl/preload/2/trigger", "/kvl/preload/2/flipflop", "/kvl/preload/2/folder", "/kvl/preload/2/file"},
            {"/kvl/preload/trigger/1", "/kvl/preload/flipflop/1"},
            {"/kvl/fixture/1/folder", "/kvl/fixture/1/file", "/kvl/fixture/1/add", "/kvl/fixture/1/once",
             "/kvl/fixture/1/trigger", "/kvl/fixture/1/flipflop", "/kvl/fixture/1/tracknumber",
             "/kvl/fixture/1/layernumber", "/kvl/fixture/1/layer/reset", "/kvl/fixture/1/layer/opacity",
             "/kvl/fixture/1/layer/scale", "/kvl/fixture/1/layer/scalexy", "/kvl/fixture/1/layer/translationx",
             "/kvl/fixture/1/layer/translationy", "/kvl/fixture/1/layer/rotation", "/kvl/fixture/1/layer/mode",
             "/kvl/fixture/1/layer/tiling", "/kvl/fixture/1/layer/aspectmode", "/kvl/fixture/1/layer/clip/red",
             "/kvl/fixture/1/layer/clip/green", "/kvl/fixture/1/layer/clip/blue", "/kvl/fixture/1/layer/clip/keyin",
             "/kvl/fixture/1/layer/clip/keyout", "/kvl/fixture/1/layer/clip/speed",
             "/kvl/fixture/1/layer/clip/position", "/kvl/fixture/1/layer/clip/mode",
             "/kvl/fixture/1/layer/clip/play", "/kvl/fixture/1/layer/clip/effectfolder",
             "/kvl/fixture/1/layer/clip/effect", "/kvl/fixture/1/layer/clip/effectbank",
             "/kvl/fixture/1/layer/clip/effect/1/param/1", "/kvl/fixture/1/layer/clip/effect/1/param/2",
             "/kvl/fixture/1/layer/clip/effect/1/param/3", "/kvl/fixture/1/layer/clip/effect/1/param/4",
             "/kvl/fixture/1/layer/clip/effect/1/color/1/red", "/kvl/fixture/1/layer/clip/effect/1/color/1/green",
             "/kvl/fixture/1/layer/clip/effect/1/color/1/blue"},
            std::vector<const char*>(effect_params),
            {"/kvl/track/active/layer/active/opacity", "/kvl/track/active/layer/active/scale",
             "/kvl/track/active/layer/active/scalexy", "/kvl/track/active/layer/active/translationx",
             "/kvl/track/active/layer/active/translationy", "/kvl/track/active/layer/active/rotation",
             "/kvl/track/active/layer/active/mode", "/kvl/track/active/layer/active/aspectmode",
             "/kvl/track/active/layer/active/reset"},
            {"/kvl/track/active/layer/active/clip/file", "/kvl/track/active/layer/active/clip/folder",
             "/kvl/track/active/layer/active/clip/keyin", "/kvl/track/active/layer/active/clip/keyout",
             "/kvl/track/active/layer/active/clip/speed", "/kvl/track/active/layer/active/clip/position",
             "/kvl/track/active/layer/active/clip/mode", "/kvl/track/active/layer/active/clip/play",
             "/kvl/track/active/layer/active/clip/effect", "/kvl/track/active/layer/active/clip/effectbank",
             "/kvl/track/active/layer/active/clip/red", "/kvl/track/active/layer/active/clip/green",
             "/kvl/track/active/layer/active/clip/blue"},
            [&] {
                // A copy, so that the address added here does not show up in the earlier group.
                std::vector<const char*> again(effect_params);
                again.push_back("/kvl/track/1/layer/1/clip/effect/3/param/2");
                return again;
            }(),
            {"/kvl/keystone/select_elements_indexed", "/kvl/keystone/select_grabbers_indexed",
             "/kvl/keystone/select_softedges_indexed", "/kvl/keystone/element/active/video_track_number",
             "/kvl/keystone/element/active/video_layer_number",
             "/kvl/keystone/element/1/pivot/col/1/row/1/xposition",
             "/kvl/keystone/element/1/pivot/col/1/row/1/yposition",
             "/kvl/keystone/element/active/pivot/col/1/row/1/xposition",
             "/kvl/keystone/element/active/pivot/col/1/row/1/yposition"},
        };
        wxArrayString out;
        for (size_t g = 0; g < groups.size(); ++g) {
            // Separators stand only between groups: three groups would give two, with none at the
            // top or the bottom of the list.
            if (g > 0)
                out.Add(separator);
            for (const char* a : groups[g])
                out.Add(a);
        }
        return out;
    }();
    return list;
}

const wxArrayString& kvl_IOdialog::behaviournames()
{
    // Translated when built, before any catalogue is loaded: they show as
    // listed in every language, as the mapping files store the numbers.
    static const wxArrayString list = [] {
        wxArrayString out;
        // The position is the number stored in a row's type: 'do nothing' is 0 and 'trigger a
        // button on release' is 13. The two reserved entries hold 4 and 5. Removing or inserting a
        // name would shift the meaning of mappings already saved, so new ones can only go at the
        // end. rows_as_html looks the names up by the same number.
        for (const char* n : {"do nothing", "pass value", "pass opposite value", "go to", "(reserved)", "(reserved)",
                              "go for and stop", "go for and loop", "go for and bounce", "go to jittering",
                              "randomly move", "pass double precision(eg. DMX 16 Bit)", "trigger a button on press",
                              "trigger a button on release"})
            out.Add(n);
        return out;
    }();
    return list;
}

const wxArrayString& kvl_IOdialog::timesuggestions()
{
    // Suggestions only: the combo box that shows them can be typed into, so other numbers can be
    // entered as well.
    static const wxArrayString list = from_list({"0", "10", "100", "200", "500", "1000", "2000", "10000"});
    return list;
}

const wxArrayString& kvl_IOdialog::deltasuggestions()
{
    static const wxArrayString list = from_list({"10.0", "2.0", "1.0", "0.5", "0.1", "0.0", "-0.1"});
    return list;
}

// The IPv4 addresses of this machine as text, in the order the system lists them. Loopback
// addresses are not filtered out.
wxArrayString kvl_IOdialog::network_card_addresses()
{
    wxArrayString out;
    ifaddrs* list = nullptr;
    // On failure there is nothing to free, and the caller gets an empty list.
    if (getifaddrs(&list) != 0)
        return out;
    // The limit counts the addresses taken, not the entries looked at, so skipped interfaces do
    // not use it up.
    for (const ifaddrs* a = list; a && int(out.size()) < most_interfaces; a = a->ifa_next) {
        // getifaddrs may list an interface without an address, so the pointer is tested before the
        // family is read. The cast below is valid only for AF_INET entries.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            continue;
        // An address reported twice is listed once. This also keeps the positions in the choice
        // unambiguous, since show_network_interface stops at the first match.
        if (out.Index(text) == wxNOT_FOUND)
            out.Add(text);
    }
    // Reached whichever way the loop ends, since its body only continues and does not return.
    freeifaddrs(list);
    return out;
}

// Shows a dialog opened from this one, or hands it to run_inner_modal when that is set. In that
// case the returned number must still be a dialog answer, as callers such as On_IO_ReIndex compare
// it with wxID_OK.
int kvl_IOdialog::run_modal_of(wxDialog& d)
{
    return run_inner_modal ? run_inner_modal(d) : d.ShowModal();
}

// ---- event table

wxBEGIN_EVENT_TABLE(kvl_IOdialog, wxDialog)
    EVT_NOTEBOOK_PAGE_CHANGED(kvl_IOdialog::id_notebook, kvl_IOdialog::pagechanged)
    EVT_NOTEBOOK_PAGE_CHANGING(kvl_IOdialog::id_notebook, kvl_IOdialog::pagechanging)
    EVT_CHOICE(kvl_IOdialog::id_source, kvl_IOdialog::On_IO_TypeChosen)
    EVT_LIST_BEGIN_LABEL_EDIT(kvl_IOdialog::id_eventlist, kvl_IOdialog::On_IO_ListedEventBeginEdit)
    EVT_LIST_END_LABEL_EDIT(kvl_IOdialog::id_eventlist, kvl_IOdialog::On_IO_ListedEventEndEdit)
    EVT_LIST_ITEM_DESELECTED(kvl_IOdialog::id_eventlist, kvl_IOdialog::On_IO_ListedEventDeselected)
    EVT_LIST_ITEM_FOCUSED(kvl_IOdialog::id_eventlist, kvl_IOdialog::On_IO_ListedEventFocused)
    EVT_LIST_ITEM_SELECTED(kvl_IOdialog::id_eventlist, kvl_IOdialog::On_IO_ListedEventSelected)
    EVT_BUTTON(kvl_IOdialog::id_up, kvl_IOdialog::On_IO_EventUp)
    EVT_BUTTON(kvl_IOdialog::id_down, kvl_IOdialog::On_IO_EventDown)
    EVT_BUTTON(kvl_IOdialog::id_add, kvl_IOdialog::On_IO_MoreEvents)
    EVT_BUTTON(kvl_IOdialog::id_delete, kvl_IOdialog::On_IO_DelEvent)
    EVT_BUTTON(kvl_IOdialog::id_copy, kvl_IOdialog::On_IO_CopyEvent)
    EVT_BUTTON(kvl_IOdialog::id_reindex, kvl_IOdialog::On_IO_ReIndex)
    EVT_BUTTON(kvl_IOdialog::id_clear_all, kvl_IOdialog::On_IO_ClearAll)
    EVT_BUTTON(kvl_IOdialog::id_load, kvl_IOdialog::On_IO_LoadEvents)
    EVT_BUTTON(kvl_IOdialog::id_insert, kvl_IOdialog::On_IO_InsertEvents)
    EVT_BUTTON(kvl_IOdialog::id_save, kvl_IOdialog::On_IO_SaveEvents)
    EVT_BUTTON(kvl_IOdialog::id_save_html, kvl_IOdialog::On_IO_SaveAsHTML)
    EVT_BUTTON(kvl_IOdialog::id_learn, kvl_IOdialog::On_IO_EventButton)
    EVT_CHOICE(kvl_IOdialog::id_suggestion, kvl_IOdialog::On_IO_SuggestionChosen)
    EVT_CHOICE(kvl_IOdialog::id_iomap, kvl_IOdialog::OnIOMapChanged)
    EVT_COMBOBOX(kvl_IOdialog::id_type, kvl_IOdialog::On_IO_EventTypeChanged)
    EVT_BUTTON(kvl_IOdialog::id_apply, kvl_IOdialog::On_IO_EventTraitsChanged)
    EVT_CHECKBOX(kvl_IOdialog::id_show_console, kvl_IOdialog::On_IO_ShowJSConsole)
    EVT_BUTTON(kvl_IOdialog::id_connect, kvl_IOdialog::OnArtnetOpenIP)
    EVT_CHECKBOX(kvl_IOdialog::id_open_citp, kvl_IOdialog::OnOpenCITP)
    EVT_BUTTON(kvl_IOdialog::id_citp_library, kvl_IOdialog::OnNewCITPLibraryPath)
    EVT_CHECKBOX(kvl_IOdialog::id_kastovel, kvl_IOdialog::OnActivateKastovelShowcontrol)
    EVT_CHOICE(kvl_IOdialog::id_audio_out, kvl_IOdialog::OnAudiodeviceChosen)
    EVT_CHOICE(kvl_IOdialog::id_audio_in, kvl_IOdialog::OnAudiodeviceChosen)
    EVT_BUTTON(kvl_IOdialog::id_reopen, kvl_IOdialog::OnReopenAudioOut)
    EVT_SPINCTRL(kvl_IOdialog::id_visible_channels, kvl_IOdialog::OnChangeVisibleAudioChannels)
    EVT_KEY_DOWN(kvl_IOdialog::OnKeyDown)
    EVT_KEY_UP(kvl_IOdialog::OnKeyUp)
    EVT_CLOSE(kvl_IOdialog::OnClose)
wxEND_EVENT_TABLE()

// ---- construction

kvl_IOdialog::kvl_IOdialog(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                           const wxSize& size, long)
    : wxDialog()
{
    // The window is created here and not in the base constructor. The style passed by the caller
    // is ignored in favour of this fixed one, and wxWANTS_CHARS asks for keys that the dialog's
    // navigation would otherwise use up, such as Tab.
    Create(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE | wxWANTS_CHARS);
    // Replaces the title given to Create just before, so the caller's title does not show.
    SetTitle(_("Midi,Keyboard,DMX"));

    auto* main = new wxBoxSizer(wxVERTICAL);
    notebook = new wxNotebook(this, id_notebook, wxDefaultPosition, wxDefaultSize, wxNB_TOP);
    main->Add(notebook, 1, wxEXPAND);

    page_events = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    page_dmx = new wxPanel(notebook, id_page_dmx, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    // The one page that scrolls.
    page_osc = new wxScrolledWindow(notebook, id_page_osc, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL);
    // A scrolled window does not scroll until it has a rate; this is 10 pixels a step in both
    // directions.
    page_osc->SetScrollRate(10, 10);
    page_midi = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    page_audio = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    page_wii = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    // The builders set the member pointers that the rest of the constructor uses. They also run
    // before the pages are added, because a page change calls pagechanged, which reaches into the
    // OSC groups and the Kastovel checkbox.
    build_events_page();
    build_dmx_page();
    build_osc_page();
    build_midi_page();
    build_audio_page();
    build_wii_page();
    // The order of these calls is the order of the tabs.
    notebook->AddPage(page_events, _("DMX/MIDI/Keyboard Events"), false);
    notebook->AddPage(page_dmx, _("DMX/Art-Net"), false);
    notebook->AddPage(page_osc, _("OSC"), false);
    notebook->AddPage(page_midi, _("MIDI/Generators"), false);
    notebook->AddPage(page_audio, _("Audio Devices"), false);
    notebook->AddPage(page_wii, _("Wii"), false);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // With the standard ids wxWidgets ends the dialog itself; the destructor later reads the
    // return code to tell OK from the other ways out.
    button_ok = new wxButton(this, wxID_OK, _("OK"));
    button_cancel = new wxButton(this, wxID_CANCEL, _("Cancel"));
    buttons->Add(button_ok, 0, wxALL, border);
    buttons->Add(button_cancel, 0, wxALL, border);
    main->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);

    SetSizer(main);
    // Measured while the choices still hold their wide placeholder texts. The real device names
    // and addresses are filled in further down, so a short or empty list does not make the window
    // too narrow.
    main->Fit(this);
    Layout();
    Centre(wxBOTH);

    update_audio_dialogitems();
    // Lets the editor receive keys such as Tab and Enter, which would otherwise move the focus or
    // press a button.
    script_editor->SetWindowStyleFlag(script_editor->GetWindowStyleFlag() | wxWANTS_CHARS);
    // The combo boxes were created with one empty placeholder entry; it is dropped before the real
    // lists go in.
    combo_receiver->Clear();
    combo_receiver->Append(receiversuggestions());
    combo_type->Clear();
    combo_type->Append(behaviournames());
    combo_time->Clear();
    combo_time->Append(timesuggestions());
    combo_value->Clear();
    combo_value->Append(deltasuggestions());
    // Only the text is emptied, the lists stay. ChangeValue does it without text events, so no
    // handler takes it for an edit.
    for (wxComboBox* c : {combo_receiver, combo_type, combo_time, combo_value})
        c->ChangeValue(wxEmptyString);
    // Removes the made-up address used for the layout. Filling the list selects no card;
    // show_network_interface looks for the stored one among these entries.
    choice_network_interface->Clear();
    choice_network_interface->Append(network_card_addresses());
    {
        kvl_singleton_ref<kvl_config> conf;
        // OnNewCITPLibraryPath writes this key together with the preload key, so the field shows
        // the folder picked last.
        text_media_base_lib_path->ChangeValue(conf->getString(artnet, "citp_footage_library_base_dir", ""));
    }
    checkbox_osc_rs232->Disable();
    spin_comport_number->Disable();
    checkbox_open_wii->Disable();
    // Undone by the matching call at the end of the destructor.
    mutual_receiver_register_for_receiving();
    setup_script_editor();
    // Must come before a source is opened below: the copies have to hold the tables as they were
    // before any edit, since they are what a cancelled dialog goes back to.
    keep_tables_at_opening();

    int64_t lastopen = 0, lastselected = 0;
    {
        // Both numbers are copied out, so the config reference is gone before On_IO_TypeChosen
        // runs.
        kvl_singleton_ref<kvl_config> conf;
        lastopen = conf->getLong(dialog_settings, "lastopen", 0);
        lastselected = conf->getLong(dialog_settings, "lastselected", 0);
    }
    // The dialog writes only 0..5; anything else opens on the first source.
    choice_source->SetSelection(lastopen >= 0 && lastopen < source_count ? int(lastopen) : 0);
    // SetSelection sends no choice event, so the handler is called by hand to open the source.
    wxCommandEvent none;
    On_IO_TypeChosen(none);
    // Tested only now, because the row number refers to the list of the source just opened. If the
    // last visit ended on row 7 and only 5 rows are left, no row is selected.
    if (lastselected >= 0 && lastselected < int64_t(io_event_list.size()))
        select_row(long(lastselected));
}

// Two columns: on the left the source, its rows and the buttons that work on them, on the right
// the settings of a row with its action and script. Only the right column takes extra width.
void kvl_IOdialog::build_events_page()
{
    wxWindow* p = page_events;
    auto* row = new wxBoxSizer(wxHORIZONTAL);

    wxStaticBoxSizer* events = group(p, _("Events"), wxVERTICAL);
    // Controls of a framed group are made children of its static box and not of the page, here and
    // in the other builders. A nested group takes the outer box as its parent.
    wxWindow* eb = events->GetStaticBox();
    // The position in this choice is the source number that the constructor restores from
    // 'lastopen', so reordering the names would open another source than the one stored.
    choice_source = new wxChoice(eb, id_source, wxDefaultPosition, wxDefaultSize,
                                 from_list({"DMX", "Midi", "Keyboard", "Wii", "Timer", "Tuio"}));
    choice_source->SetSelection(0);
    events->Add(choice_source, 0, wxEXPAND | wxALL, thin_border);
    // wxLC_EDIT_LABELS is what allows editing in place; without it the begin and end label edit
    // handlers of the event table would not be called.
    list_events = new wxListCtrl(eb, id_eventlist, wxDefaultPosition, wxDefaultSize,
                                 wxLC_REPORT | wxLC_HRULES | wxLC_VRULES | wxLC_EDIT_LABELS);
    events->Add(list_events, 1, wxEXPAND | wxALL, thin_border);
    // Filled row by row in the order of the Add calls, four cells to a row, so the order below
    // decides where a button stands.
    auto* grid = new wxGridSizer(3, 4, 0, 0);
    auto button = [&](int bid, const wxString& text) { return new wxButton(eb, bid, text); };
    button_up = button(id_up, "^");
    button_down = button(id_down, "v");
    button_add = button(id_add, "+");
    button_delete = button(id_delete, "-");
    button_copy = button(id_copy, _("Copy"));
    button_reindex = button(id_reindex, _("Re-Index"));
    button_clear_all = button(id_clear_all, _("Clear All"));
    button_load = button(id_load, _("Load"));
    button_insert = button(id_insert, _("Insert"));
    button_save = button(id_save, _("Save"));
    button_save_html = button(id_save_html, _("Save HTML"));
    grid->Add(button_up, 0, wxALL, thin_border);
    grid->Add(button_down, 0, wxALL, thin_border);
    grid->Add(button_add, 0, wxALL, thin_border);
    grid->Add(button_delete, 0, wxALL | wxEXPAND, thin_border);
    grid->Add(button_copy, 0, wxALL, thin_border);
    grid->Add(button_reindex, 0, wxALL, thin_border);
    // An empty cell that pushes Clear All into the last column, under the delete button and away
    // from Re-Index.
    grid->Add(10, 10, 0, wxALL, thin_border);
    grid->Add(button_clear_all, 0, wxALL | wxEXPAND, thin_border);
    grid->Add(button_load, 0, wxALL, thin_border);
    grid->Add(button_insert, 0, wxALL, thin_border);
    grid->Add(button_save, 0, wxALL, thin_border);
    grid->Add(button_save_html, 0, wxALL, thin_border);
    events->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL);
    row->Add(events, 0, wxEXPAND | wxALL, border);

    wxStaticBoxSizer* settings = group(p, _("Event Settings"), wxVERTICAL);
    wxWindow* sb = settings->GetStaticBox();
    auto* learn_row = new wxBoxSizer(wxHORIZONTAL);
    button_learn = new wxButton(sb, id_learn, _("Learn"));
    button_learn->SetToolTip(_("Press Button to Learn"));
    text_learn = new wxTextCtrl(sb, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_CENTRE);
    // A single empty entry, as a choice needs no real content until a source is opened.
    choice_suggestions = new wxChoice(sb, id_suggestion, wxDefaultPosition, wxDefaultSize, from_list({""}));
    choice_suggestions->SetToolTip(_("Event suggestions"));
    label_iomap = new wxStaticText(sb, wxID_ANY, _("IO Map(r)"));
    choice_iomap = new wxChoice(sb, id_iomap, wxDefaultPosition, wxDefaultSize, from_list({""}));
    label_iomap->Disable();
    choice_iomap->Disable();
    learn_row->Add(button_learn, 0, wxALIGN_CENTER_VERTICAL | wxALL, thin_border);
    learn_row->Add(text_learn, 0, wxALIGN_CENTER_VERTICAL | wxALL, thin_border);
    learn_row->Add(choice_suggestions, 0, wxALIGN_CENTER_VERTICAL | wxALL, thin_border);
    learn_row->Add(label_iomap, 0, wxALIGN_CENTER_VERTICAL | wxALL, thin_border);
    learn_row->Add(choice_iomap, 1, wxALIGN_CENTER_VERTICAL | wxALL, thin_border);
    settings->Add(learn_row, 0, wxEXPAND);

    wxStaticBoxSizer* action = group(sb, _("Do Action"), wxHORIZONTAL);
    wxWindow* ab = action->GetStaticBox();
    auto* fields = new wxFlexGridSizer(4, 2, border, border);
    // The box id is the only difference between the four fields. They start with an empty entry,
    // which the constructor replaces by the suggestion lists.
    auto combo = [&](int cid) {
        return new wxComboBox(ab, cid, wxEmptyString, wxDefaultPosition, wxDefaultSize, from_list({""}),
                              wxCB_DROPDOWN);
    };
    combo_receiver = combo(id_receiver);
    combo_type = combo(id_type);
    combo_time = combo(id_time);
    combo_value = combo(id_value);
    fields->Add(new wxStaticText(ab, wxID_ANY, _("Receiver")), 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(combo_receiver, 1, wxEXPAND);
    fields->Add(new wxStaticText(ab, wxID_ANY, _("Type")), 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(combo_type, 1, wxEXPAND);
    fields->Add(new wxStaticText(ab, wxID_ANY, _("Time")), 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(combo_time, 1, wxEXPAND);
    fields->Add(new wxStaticText(ab, wxID_ANY, _("Value")), 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(combo_value, 1, wxEXPAND);
    // Columns count from 0: the fields grow with the window and their labels keep their width.
    fields->AddGrowableCol(1);
    action->Add(fields, 1, wxEXPAND);
    settings->Add(action, 0, wxEXPAND | wxALL, border);

    wxStaticBoxSizer* script = group(sb, _("Do Script"), wxVERTICAL);
    // Kept in a member so that the whole group can be reached after this method ends.
    sizer_do_script = script;
    script_editor = new wxStyledTextCtrl(script->GetStaticBox(), id_script);
    // Given in dialog units, so the smallest size follows the dialog font and not a fixed number
    // of pixels.
    script_editor->SetMinSize(ConvertDialogToPixels(wxSize(350, 180)));
    script->Add(script_editor, 1, wxEXPAND);
    settings->Add(script, 1, wxEXPAND | wxALL, border);

    auto* apply_row = new wxBoxSizer(wxHORIZONTAL);
    button_apply = new wxButton(sb, id_apply, _("Apply"));
    checkbox_show_console = new wxCheckBox(sb, id_show_console, _("Show Javascript Console"));
    apply_row->Add(button_apply, 0, wxALL, border);
    apply_row->Add(checkbox_show_console, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    settings->Add(apply_row, 0, wxALIGN_CENTER_HORIZONTAL);
    row->Add(settings, 1, wxEXPAND | wxALL, border);
    // The page owns the sizer from here on and deletes it, so it needs no member.
    p->SetSizer(row);
}

// Four framed groups, one below the other. The controls get only their ranges and starting values
// here; apart from the placeholder address nothing is replaced until the constructor goes on.
void kvl_IOdialog::build_dmx_page()
{
    wxWindow* p = page_dmx;
    auto* column = new wxBoxSizer(wxVERTICAL);

    wxStaticBoxSizer* log = group(p, _("Log DMX Input"), wxVERTICAL);
    checkbox_log_dmx_input = check(log->GetStaticBox(), _("Log DMX Input"));
    log->Add(checkbox_log_dmx_input, 0, wxALL, border);
    column->Add(log, 0, wxEXPAND | wxALL, border);

    wxStaticBoxSizer* devices = group(p, _("DMX IO Devices"), wxVERTICAL);
    checkbox_enttec_connect = check(devices->GetStaticBox(), _("Enttec DMX USB Pro(r)"));
    devices->Add(checkbox_enttec_connect, 0, wxALL, border);
    column->Add(devices, 0, wxEXPAND | wxALL, border);

    wxStaticBoxSizer* net = group(p, _("Art-Net"), wxVERTICAL);
    wxWindow* nb = net->GetStaticBox();
    auto* row1 = new wxBoxSizer(wxHORIZONTAL);
    checkbox_open_artnet = check(nb, _("Open Art-Net"), nullptr, id_open_artnet);
    checkbox_receive_local = check(nb, _("Receive local"),
                                   "Receive Art-Net sent locally.\nUseful when working with console software.\nDo "
                                   "not use with Art-Net grabbers");
    // Laid out wide enough for any address; replaced by the real ones.
    choice_network_interface =
        new wxChoice(nb, wxID_ANY, wxDefaultPosition, wxDefaultSize, from_list({"111.222.333.444"}));
    // Runs OnArtnetOpenIP, which stores the fields of this group and reopens the network at once,
    // without waiting for OK.
    button_connect = new wxButton(nb, id_connect, _("Connect"));
    row1->Add(checkbox_open_artnet, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    row1->Add(checkbox_receive_local, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    row1->Add(label(nb, _("Network Card")), 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    row1->Add(choice_network_interface, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    row1->Add(button_connect, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    net->Add(row1, 0, wxEXPAND);
    auto* row2 = new wxBoxSizer(wxHORIZONTAL);
    // Counted from 0, so 0 to 15 are the 16 subnets of the tooltip.
    spin_subnet = kvl_spin(nb, 0, 15, 0);
    spin_subnet->SetToolTip(_("Art-Net allows max. 16 Subnets"));
    spin_first_universe = kvl_spin(nb, 0, 15, 1);
    spin_first_universe->SetToolTip(_("Index of first universe"));
    // The count goes together with the first universe: starting at 14, a count of 2 takes 14 and
    // 15, and the sum of 16 is the limit given in the tooltip.
    spin_universe_count = kvl_spin(nb, 1, 4, 1);
    spin_universe_count->SetToolTip(
        _("Art-Net allows max. 16 universes,\n so first plus Count must not exceed 16"));
    row2->Add(label(nb, _("Subnet")), 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    row2->Add(spin_subnet, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    row2->Add(label(nb, _("First Universe")), 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    row2->Add(spin_first_universe, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    row2->Add(label(nb, _("Universe Count")), 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    row2->Add(spin_universe_count, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    net->Add(row2, 0, wxEXPAND);
    auto* row3 = new wxBoxSizer(wxHORIZONTAL);
    text_artnet_shortname = new wxTextCtrl(nb, wxID_ANY);
    text_artnet_longname = new wxTextCtrl(nb, wxID_ANY);
    row3->Add(label(nb, _("Art-Net Short Name / Art-Net Long Name")), 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    row3->Add(text_artnet_shortname, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    row3->Add(text_artnet_longname, 1, wxALIGN_CENTER_VERTICAL | wxALL, border);
    net->Add(row3, 0, wxEXPAND);
    column->Add(net, 0, wxEXPAND | wxALL, border);

    wxStaticBoxSizer* citp = group(p, _("CITP"), wxVERTICAL);
    wxWindow* cb = citp->GetStaticBox();
    // Six rows of three cells: the checkboxes, three spin rows, the name and the library path. The
    // sizer places controls by counting cells, so a row with one cell too few would shift whatever
    // follows it into the wrong column.
    auto* grid = new wxFlexGridSizer(6, 3, 0, 0);
    const char* library_tip = "Inside this library may be up to 255 Folders with\nup to 255 Media elements inside";
    checkbox_open_citp = check(cb, _("Open CITP(r)(p)(s)"), nullptr, id_open_citp);
    checkbox_fixture_mode =
        check(cb, _("Fixture Mode(r)"), "Translates 'active' in  /kvl/track/active\nRecommended for most Personalities.");
    checkbox_citp_ultra = check(cb, _("Ultra-Mode(e)"), "Include master, track, cuelist and keystone");
    grid->Add(checkbox_open_citp, 0, wxALL, border);
    grid->Add(checkbox_fixture_mode, 0, wxALL, border);
    grid->Add(checkbox_citp_ultra, 0, wxALL, border);
    const wxSize spin_least = ConvertDialogToPixels(wxSize(50, 12));
    // Adds one complete row: the label, an empty middle cell and the control at the right. The
    // spacer is needed to keep the three-cell count.
    auto spin_row = [&](const wxString& text, const char* tip, wxSpinCtrl* s) {
        s->SetMinSize(spin_least);
        grid->Add(label(cb, text, tip), 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
        grid->Add(20, 20);
        grid->Add(s, 0, wxALIGN_RIGHT | wxALL, border);
    };
    spin_citp_tcp_port = kvl_spin(cb, 0, 65535, 60000);
    spin_citp_layercount = kvl_spin(cb, 0, 64, 8);
    spin_citp_channels_per_layer = kvl_spin(cb, 0, 512, 20);
    spin_row(_("CITP TCP Port(r)"), "TCP Listening Port ( Not 4809! ). Must not interfere with other applications",
             spin_citp_tcp_port);
    spin_row(_("Layer Count(r)"), "Amount of layers. Check personality and console", spin_citp_layercount);
    spin_row(_("DMX Channels per Layer(r)"), "DMX channel count per layer. Check personality and console.",
             spin_citp_channels_per_layer);
    text_citp_name = new wxTextCtrl(cb, wxID_ANY);
    grid->Add(label(cb, _("CITP Name(r)"), library_tip), 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    grid->Add(20, 20);
    grid->Add(text_citp_name, 1, wxEXPAND | wxALL, border);
    button_citp_library = new wxButton(cb, id_citp_library, "...");
    text_media_base_lib_path = new wxTextCtrl(cb, wxID_ANY);
    // Only the width is fixed, again in dialog units; -1 leaves the height to the control.
    text_media_base_lib_path->SetMinSize(wxSize(ConvertDialogToPixels(wxSize(150, 0)).x, -1));
    grid->Add(label(cb, _("CITP Footage Library Base Path"), library_tip), 0, wxALIGN_CENTER_VERTICAL | wxALL,
              border);
    // Takes the middle cell, where the rows above have a spacer, so the path field lines up with
    // the other inputs.
    grid->Add(button_citp_library, 0, wxALL, border);
    grid->Add(text_media_base_lib_path, 1, wxEXPAND | wxALL, border);
    // The third column takes the spare width, which the name and path fields use because they
    // expand.
    grid->AddGrowableCol(2);
    citp->Add(grid, 1, wxEXPAND);
    column->Add(citp, 0, wxEXPAND | wxALL, border);
    p->SetSizer(column);
}

// Builds six groups and keeps their sizers in osc_groups, so that OnActivateKastovelShowcontrol
// can hide and show them by number.
void kvl_IOdialog::build_osc_page()
{
    wxWindow* p = page_osc;
    auto* column = new wxBoxSizer(wxVERTICAL);
    const char* send_tip = "Check this to send OSC commands. Be aware of network traffic issues.";

    // The slot numbers are fixed: the Kastovel switch hides 0, 1, 2, 3 and 5 and leaves 4. A group
    // moved to another slot would be hidden or kept wrongly.
    wxStaticBoxSizer* receive = osc_groups[0] = group(p, _("Receive OSC"), wxHORIZONTAL);
    wxWindow* rb = receive->GetStaticBox();
    checkbox_osc_receive = check(rb, _("Receive OSC(r)(s)(p)"), "Check this to listen to OSC commands");
    // The range begins at 1024 because ports below it need special rights on Unix systems by
    // default. The receive, send and reply ports start at 7000, 7001 and 7002, so the starting
    // values do not collide.
    spin_receive_port = kvl_spin(rb, 1024, 65535, 7000);
    spin_receive_port->SetToolTip(
        _("Port number to open. If you have a webserver port '80' may be in use already"));
    checkbox_dump_received = check(rb, _("Log received data"));
    checkbox_silent_resolver_error =
        check(rb, _("Silent OSC resolve errors"), "Display resolving failure only in log window (no error dialog)");
    spin_mtu_size = kvl_spin(rb, 68, 65536, 8192);
    spin_mtu_size->SetToolTip(_("The maximum packet size your network allows."));
    receive->Add(checkbox_osc_receive, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    receive->Add(label(rb, _("Listen on port")), 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    receive->Add(spin_receive_port, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    receive->Add(checkbox_dump_received, 0, wxALIGN_CENTER_VERTICAL | wxALL, thin_border);
    receive->Add(checkbox_silent_resolver_error, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    receive->Add(label(rb, _("MTU Size(r)")), 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    receive->Add(spin_mtu_size, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);

    wxStaticBoxSizer* time = osc_groups[1] = group(p, _("Broadcast And Receive Time"), wxHORIZONTAL);
    wxWindow* tb = time->GetStaticBox();
    checkbox_osc_timesync = check(tb, _("Broadcast And Receive Time Over OSC(r)(s)"),
                                  "Check this to sync a pool of Korvalith programs.\nLowest IP will be master");
    // A broadcast address as the starting text: the last part 255 reaches the hosts of that
    // subnet, as the tooltip says.
    combo_broadcast_address = host_combo(tb, {"192.168.0.255"});
    checkbox_distribute_io_events = check(tb, _("Forward IO Events"), "Enable this on the master\nbut not on the slaves");
    checkbox_synchronize_clips =
        check(tb, _("Synchronize clips"),
              "Sync clips and layers between machines. Clips must be at the same layer and track.");
    time->Add(checkbox_osc_timesync, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    time->Add(label(tb, _("To host/subnet")), 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    time->Add(combo_broadcast_address, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    time->Add(checkbox_distribute_io_events, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    time->Add(checkbox_synchronize_clips, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);

    wxStaticBoxSizer* reply = osc_groups[2] = group(p, _("OSC reply channel"), wxHORIZONTAL);
    wxWindow* yb = reply->GetStaticBox();
    checkbox_sending_reply = check(yb, _("Send OSC command replies"), send_tip);
    combo_reply_address = host_combo(yb, {"10.0.0.2", "192.168.0.10", "192.168.0.255"});
    spin_reply_port = kvl_spin(yb, 1024, 65535, 7002);
    spin_reply_port->SetToolTip(_("The port you send your replies to."));
    checkbox_send_livesign = check(yb, _("Send periodical livesign"));
    reply->Add(checkbox_sending_reply, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    reply->Add(label(yb, _("To host/subnet")), 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    reply->Add(combo_reply_address, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    reply->Add(label(yb, _("To Port")), 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    reply->Add(spin_reply_port, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    reply->Add(checkbox_send_livesign, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);

    wxStaticBoxSizer* serial = osc_groups[3] = group(p, _("OSC via RS232(e)"), wxHORIZONTAL);
    wxWindow* sb = serial->GetStaticBox();
    checkbox_osc_rs232 = check(sb, _("Connect on start (r)"));
    spin_comport_number = kvl_spin(sb, 1, 64, 1);
    checkbox_translate_int = check(sb, _("Translate Integer Range ( 0..65535, Creston etc )"));
    serial->Add(checkbox_osc_rs232, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    serial->Add(label(sb, _("Com Port")), 0, wxALIGN_CENTER_VERTICAL | wxALL, thin_border);
    serial->Add(spin_comport_number, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    serial->Add(checkbox_translate_int, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);

    // Slot 4 holds only the switch and stays visible when the other groups are hidden.
    wxStaticBoxSizer* kastovel = osc_groups[4] = group(p, _("Kastovel Show Control Connection"), wxHORIZONTAL);
    checkbox_kastovel =
        check(kastovel->GetStaticBox(), _("Listen to Kastovel Show Control (r)(s)(p)"),
              "Activate communication with Kastovel. Automatically choose ports and send live sign.", id_kastovel);
    kastovel->Add(checkbox_kastovel, 0, wxALL, border);

    wxStaticBoxSizer* send = osc_groups[5] =
        group(p, _("Send OSC ( Useful to sync a pool of Korvalith systems )"), wxVERTICAL);
    wxWindow* db = send->GetStaticBox();
    // Two rows of five cells: the first holds the checkbox, host and port, the second the filter.
    auto* grid = new wxFlexGridSizer(2, 5, 0, 0);
    checkbox_osc_send = check(db, _("Send OSC(s)(p)"), send_tip);
    combo_send_address = host_combo(db, {"10.0.0.2", "192.168.0.10", "192.168.0.255"});
    spin_send_port = kvl_spin(db, 1024, 65535, 7001);
    spin_send_port->SetToolTip(_("The port you send to. Other applications must listen to this port."));
    text_filter_out = new wxTextCtrl(db, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
    // The height is set because the filter takes several lines, one rule to a line; the width is
    // left to the sizer.
    text_filter_out->SetMinSize(wxSize(-1, ConvertDialogToPixels(wxSize(0, 100)).y));
    text_filter_out->SetToolTip(
        _("OSC sending filter: +|-,*token*,[comment(optional)]\n+,*translationX*,osc adresspatterns must contain "
          "'translationX'\n-,*speed*, osc adresspatterns must not contain 'speed'\n"));
    grid->Add(checkbox_osc_send, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    grid->Add(label(db, _("To host/subnet")), 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    grid->Add(combo_send_address, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    grid->Add(label(db, _("To Port")), 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    grid->Add(spin_send_port, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    // Three empty cells, so that the filter label stands under 'To Port' and the text under the
    // port field, in the column that grows.
    grid->Add(20, 20);
    grid->Add(20, 20);
    grid->Add(20, 20);
    grid->Add(label(db, _("Filter string")), 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    grid->Add(text_filter_out, 1, wxEXPAND | wxALL, border);
    grid->AddGrowableCol(4);
    send->Add(grid, 1, wxEXPAND);

    // Laid out in slot order, so the slot number also decides the place on the page. The six slots
    // must be filled by now, as a null entry would be handed to the sizer.
    for (wxStaticBoxSizer* g : osc_groups)
        column->Add(g, 0, wxEXPAND | wxALL, border);
    p->SetSizer(column);
}

// The device list on the left and the switches on the right, divided by a vertical line. The list
// gets three parts of the width and the switches one.
void kvl_IOdialog::build_midi_page()
{
    wxWindow* p = page_midi;
    auto* page = new wxBoxSizer(wxVERTICAL);
    wxStaticBoxSizer* midi = group(p, _("Midi Device Selection(r)"), wxHORIZONTAL);
    wxWindow* mb = midi->GetStaticBox();
    // Created without entries. wxLB_MULTIPLE lets a click toggle a device without touching the
    // others, so several can be chosen.
    list_midi_devices = new wxListBox(mb, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                      wxLB_MULTIPLE | wxLB_ALWAYS_SB);
    midi->Add(list_midi_devices, 3, wxEXPAND | wxALL, border);
    midi->Add(new wxStaticLine(mb, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL), 0,
              wxEXPAND | wxALL, border);
    auto* right = new wxBoxSizer(wxVERTICAL);
    wxStaticBoxSizer* m = group(mb, _("Midi"), wxVERTICAL);
    checkbox_translate_note_on_off = check(m->GetStaticBox(), _("Translate NoteOn/NoteOff"));
    checkbox_send_to_motorfader = check(m->GetStaticBox(), _("Send Midi to Motor Fader"));
    checkbox_sync_to_mtc = check(m->GetStaticBox(), _("Sync Time to MTC(r)"));
    checkbox_timecode_to_playlist = check(m->GetStaticBox(), _("Send Timecode to Playlist(r)"));
    for (wxCheckBox* c :
         {checkbox_translate_note_on_off, checkbox_send_to_motorfader, checkbox_sync_to_mtc, checkbox_timecode_to_playlist})
        m->Add(c, 0, wxALL, border);
    right->Add(m, 0, wxEXPAND | wxALL, border);
    right->Add(46, 50);
    wxStaticBoxSizer* loop = group(mb, _("Time Loop"), wxVERTICAL);
    checkbox_show_timeloop = check(loop->GetStaticBox(), _("Show beat loop(r)"));
    checkbox_show_bpm = check(loop->GetStaticBox(), _("Show bpm in status line"));
    // The order gives the selection number: 0 automatic, 1 manual, 2 MIDI sync.
    wxArrayString kinds;
    kinds.Add(_("Automatic"));
    kinds.Add(_("Manual"));
    kinds.Add(_("Midi Sync"));
    // One column, so the three kinds stand below each other.
    radiobox_beat_detection = new wxRadioBox(loop->GetStaticBox(), wxID_ANY, _("Beat Detection Type(r)"),
                                             wxDefaultPosition, wxDefaultSize, kinds, 1, wxRA_SPECIFY_COLS);
    loop->Add(checkbox_show_timeloop, 0, wxALL, border);
    loop->Add(checkbox_show_bpm, 0, wxALL, border);
    loop->Add(radiobox_beat_detection, 0, wxALL, border);
    right->Add(loop, 0, wxEXPAND | wxALL, border);
    midi->Add(right, 1, wxEXPAND);
    page->Add(midi, 1, wxEXPAND | wxALL, border);
    p->SetSizer(page);
}

// The upper group picks and opens the devices, the lower one holds settings of their use. The
// device, rate and latency controls are filled by update_audio_dialogitems, which therefore runs
// after this method.
void kvl_IOdialog::build_audio_page()
{
    wxWindow* p = page_audio;
    auto* page = new wxBoxSizer(wxVERTICAL);
    wxStaticBoxSizer* out = group(p, _("Audio Output"), wxVERTICAL);
    wxWindow* ob = out->GetStaticBox();
    auto* grid = new wxFlexGridSizer(6, 2, border, border);
    // Laid out wide enough for long device names; replaced by the real ones.
    const wxArrayString wide = from_list({"Longest Audio Device Name You Can Imagine"});
    // Without a text of its own, as the caption stands in the left column like those of the rows
    // below.
    checkbox_open_audio = new wxCheckBox(ob, wxID_ANY, wxEmptyString);
    choice_audio_out = new wxChoice(ob, id_audio_out, wxDefaultPosition, wxDefaultSize, wide);
    choice_audio_in = new wxChoice(ob, id_audio_in, wxDefaultPosition, wxDefaultSize, wide);
    choice_samplerate = new wxChoice(ob, wxID_ANY, wxDefaultPosition, wxDefaultSize, from_list({""}));
    choice_samplerate->SetMinSize(wxSize(200, -1));
    // The range is in milliseconds, up to one second; OnReopenAudioOut divides by 1000 before it
    // opens the stream, so 250 is passed on as 0.25.
    slider_latency = new wxSlider(ob, wxID_ANY, 0, 0, 1000, wxDefaultPosition, wxDefaultSize,
                                  wxSL_HORIZONTAL | wxSL_VALUE_LABEL | wxSL_MIN_MAX_LABELS);
    slider_latency->SetMinSize(wxSize(200, -1));
    button_reopen = new wxButton(ob, id_reopen, _("Reopen"));
    grid->Add(label(ob, _("Open Audio (r)")), 0, wxALIGN_CENTER_VERTICAL | wxALL, thin_border);
    grid->Add(checkbox_open_audio, 0, wxALL, thin_border);
    grid->Add(label(ob, _("Device")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(choice_audio_out, 1, wxEXPAND);
    grid->Add(label(ob, _("IN Device")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(choice_audio_in, 1, wxEXPAND);
    grid->Add(label(ob, _("Samplerate")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(choice_samplerate, 0);
    grid->Add(label(ob, _("Latency")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(slider_latency, 0);
    // Fills the caption cell of the last row, so that Reopen stands under the inputs.
    grid->Add(20, 20);
    grid->Add(button_reopen, 0);
    grid->AddGrowableCol(1);
    out->Add(grid, 1, wxEXPAND | wxALL, border);
    page->Add(out, 0, wxEXPAND | wxALL, border);

    wxStaticBoxSizer* settings = group(p, _("Audio Settings"), wxVERTICAL);
    wxWindow* sb = settings->GetStaticBox();
    auto* g = new wxFlexGridSizer(3, 3, 0, 0);
    // A change goes through OnChangeVisibleAudioChannels into the configuration at once. The 8 is
    // only the starting value: update_audio_dialogitems puts in the stored count when PortAudio is
    // up.
    spin_visible_channels = kvl_spin(sb, 0, 64, 8, id_visible_channels);
    checkbox_open_audio_analyzer = check(sb, _("Open Audio Analyzer(r)(p)"));
    spin_audio_controls = kvl_spin(sb, 2, 32, 16);
    checkbox_cascading_fade = check(sb, _("Use Cascading Fade"));
    checkbox_silent_if_no_layer = check(sb, _("Clips without Layers are silent"));
    g->Add(label(sb, _("Visible Audio Channel Count")), 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    g->Add(20, 20);
    g->Add(spin_visible_channels, 0, wxALL, border);
    g->Add(checkbox_open_audio_analyzer, 0, wxALL, border);
    g->Add(new wxStaticText(sb, wxID_ANY, _("Number of Channels(r)"), wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT),
           0, wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT | wxALL, border);
    g->Add(spin_audio_controls, 0, wxALL, border);
    g->Add(checkbox_cascading_fade, 0, wxALL, border);
    g->Add(checkbox_silent_if_no_layer, 0, wxALL, border);
    // The ninth cell, which completes the three rows of three.
    g->Add(20, 20);
    settings->Add(g, 1, wxEXPAND);
    page->Add(settings, 1, wxEXPAND | wxALL, border);
    p->SetSizer(page);
}

// A single checkbox, which the constructor disables after the pages are built.
void kvl_IOdialog::build_wii_page()
{
    wxWindow* p = page_wii;
    auto* page = new wxBoxSizer(wxVERTICAL);
    wxStaticBoxSizer* wii = group(p, _("Wii(e)"), wxVERTICAL);
    checkbox_open_wii = check(wii->GetStaticBox(), _("Open Wii Controller(r)"));
    wii->Add(checkbox_open_wii, 0, wxALL, thin_border);
    page->Add(wii, 0, wxEXPAND | wxALL, border);
    p->SetSizer(page);
}

// Sets up margins, folding, colours and key words of the script field. It needs the editor made in
// build_events_page and is called once, since the Bind calls would add their handlers a second
// time.
void kvl_IOdialog::setup_script_editor()
{
    wxStyledTextCtrl* e = script_editor;
    // Gives the default style to the other styles, so it has to come before any colour; called
    // later it would wipe out the settings below.
    e->StyleClearAll();
    e->SetLexer(c_lexer);
    e->SetMarginType(script_margin_numbers, wxSTC_MARGIN_NUMBER);
    e->SetMarginWidth(script_margin_numbers, line_number_width);
    e->StyleSetForeground(wxSTC_STYLE_LINENUMBER, wxColour(75, 75, 75));
    e->StyleSetBackground(wxSTC_STYLE_LINENUMBER, wxColour(220, 220, 220));
    e->SetMarginType(script_margin_folds, wxSTC_MARGIN_SYMBOL);
    e->SetMarginWidth(script_margin_folds, fold_margin_width);
    // Lets only the fold markers show in this margin; they would otherwise not be drawn in it.
    e->SetMarginMask(script_margin_folds, int(wxSTC_MASK_FOLDERS));
    // Without this a click in the fold margin sends no event, and OnMarginClick could not open or
    // close a block.
    e->SetMarginSensitive(script_margin_folds, true);
    e->StyleSetBackground(wxSTC_C_COMMENT, wxColour(200, 200, 200));
    // The lexer works out fold levels only when this property is 1. The next one adds comment
    // blocks, and fold.compact lets blank lines after a block fold away with it.
    e->SetProperty("fold", "1");
    e->SetProperty("fold.comment", "1");
    e->SetProperty("fold.compact", "1");
    const wxColour grey(100, 100, 100);
    const wxColour white("WHITE");
    // An arrow to the right marks a closed block and one pointing down an open one. Nested headers
    // use the same arrows with a white second colour, and the lines inside a block get empty
    // markers, so no connecting lines are drawn.
    e->MarkerDefine(wxSTC_MARKNUM_FOLDER, wxSTC_MARK_ARROW, grey, grey);
    e->MarkerDefine(wxSTC_MARKNUM_FOLDEROPEN, wxSTC_MARK_ARROWDOWN, grey, grey);
    e->MarkerDefine(wxSTC_MARKNUM_FOLDERSUB, wxSTC_MARK_EMPTY, grey, grey);
    e->MarkerDefine(wxSTC_MARKNUM_FOLDEREND, wxSTC_MARK_ARROW, grey, white);
    e->MarkerDefine(wxSTC_MARKNUM_FOLDEROPENMID, wxSTC_MARK_ARROWDOWN, grey, white);
    e->MarkerDefine(wxSTC_MARKNUM_FOLDERMIDTAIL, wxSTC_MARK_EMPTY, grey, grey);
    e->MarkerDefine(wxSTC_MARKNUM_FOLDERTAIL, wxSTC_MARK_EMPTY, grey, grey);
    // Bound on the editor itself. The two focus events do not travel up to parent windows, so an
    // entry in the dialog's event table would not catch them.
    e->Bind(wxEVT_STC_MARGINCLICK, &kvl_IOdialog::OnMarginClick, this);
    e->Bind(wxEVT_STC_CHARADDED, &kvl_IOdialog::OnCharAdded, this);
    e->Bind(wxEVT_SET_FOCUS, &kvl_IOdialog::OnJSTextCtrlSetFocus, this);
    e->Bind(wxEVT_KILL_FOCUS, &kvl_IOdialog::OnJSTextCtrlKillFocus, this);
    const wxColour comment(150, 150, 150);
    // Block, line and documentation comments share one grey; the background set above applies to
    // the plain block comment style only.
    for (int s : {wxSTC_C_COMMENT, wxSTC_C_COMMENTLINE, wxSTC_C_COMMENTDOC})
        e->StyleSetForeground(s, comment);
    e->StyleSetForeground(wxSTC_C_NUMBER, wxColour(0, 150, 0));
    e->StyleSetForeground(wxSTC_C_WORD, wxColour(0, 0, 150));
    e->StyleSetForeground(wxSTC_C_STRING, wxColour(150, 0, 0));
    e->StyleSetForeground(wxSTC_C_CHARACTER, wxColour(150, 0, 0));
    e->StyleSetForeground(wxSTC_C_IDENTIFIER, wxColour(40, 0, 60));
    e->StyleSetForeground(wxSTC_C_WORD2, wxColour(0, 150, 0));
    e->StyleSetForeground(wxSTC_C_COMMENTDOCKEYWORD, wxColour(0, 0, 200));
    e->StyleSetBold(wxSTC_C_COMMENTDOCKEYWORD, true);
    e->StyleSetForeground(wxSTC_C_COMMENTDOCKEYWORDERROR, wxColour(0, 0, 200));
    e->SetCaretForeground(*wxBLACK);
    e->SetCaretPeriod(caret_blink_ms);
    // Set 0 is drawn in the wxSTC_C_WORD colour and set 1 in wxSTC_C_WORD2. Both are passed as one
    // string with the words separated by blanks, so completion_text has to return that form.
    e->SetKeyWords(0, completion_text(wxEmptyString));
    // Only colours these names. A function added to the script language appears as a plain
    // identifier until it is listed here.
    e->SetKeyWords(1, "print_console print_statusline on_trigger on_repeat on_always kvl width height outwidth "
                      "outheight millis framecounter dmx midi keyboard send_dmx send_midi send_osc makescreenshot "
                      "makesectionscreenshot widget grabber isvalid getValue setValue animate getStringValue "
                      "setStringValue isvalid getGrabSizeX getGrabSizeY getData pjlink");
}

// ---- the handlers of the sources

namespace {

// The running handler of a source, or null when there is none. Callers must expect null for a
// known source too, as the pointer is returned untested.
kvl_iobase* engine_handler(int source)
{
    switch (source) {
    case kvl_IOdialog::source_dmx:
        // The only one of these read with load(); the others are returned as plain pointers.
        return kvl_widget::io_dmx.load();
    case kvl_IOdialog::source_midi:
        return kvl_widget::io_mid;
    case kvl_IOdialog::source_keyboard:
        return kvl_widget::io_key;
    case kvl_IOdialog::source_timer:
        return kvl_widget::io_timer;
    case kvl_IOdialog::source_tuio:
        return kvl_widget::io_tuio;
    // The Wii entry of the source choice ends here, as does any number outside the list.
    default:
        return nullptr;
    }
}

} // namespace

kvl_iobase* kvl_IOdialog::handler_for(int source)
{
    // A handler_of_source that is set decides alone: when it returns null, the engine's own
    // handler is not asked.
    return kvl_IOdialog::handler_of_source ? kvl_IOdialog::handler_of_source(source) : engine_handler(source);
}

void kvl_IOdialog::OnKeyDown(wxKeyEvent& event)
{
    // With the hook set, Skip is not called here, so it is up to the hook whether the key goes any
    // further. Without it the key takes its usual way.
    if (canvas_key_down)
        canvas_key_down(event);
    else
        event.Skip();
}

// Built like OnKeyDown. The two hooks belong together: with only one set, the press and the
// release of a key would end up in different places.
void kvl_IOdialog::OnKeyUp(wxKeyEvent& event)
{
    if (canvas_key_up)
        canvas_key_up(event);
    else
        event.Skip();
}

// Copies the event table of the handlers in use, so that the destructor can undo the edits made in
// the dialog. Sources without a handler are passed over.
void kvl_IOdialog::keep_tables_at_opening()
{
    for (int s = 0; s < source_count; ++s) {
        kvl_iobase* h = handler_for(s);
        if (!h)
            continue;
        // Looked up by handler and not by source, so a handler that serves two sources is kept
        // once. A copy already taken is not replaced either, so a second call would leave the
        // first state in place.
        const bool kept = std::any_of(tables_at_opening.begin(), tables_at_opening.end(),
                                      [h](const auto& t) { return t.first == h; });
        // A separate element and not a pointer to the handler's own, so later edits of the table
        // do not reach it.
        if (!kept)
            tables_at_opening.emplace_back(h, std::make_shared<TiXmlElement>(h->getMap()));
    }
}

kvl_IOdialog::~kvl_IOdialog()
{
    // Comes first because it may still pass edits on to the handler. Putting the old tables back
    // afterwards has the last word; in the opposite order a cancelled edit could return.
    check_changes_and_update_iobase();
    // Whatever is not OK counts as cancelled, including a dialog closed by its frame or destroyed
    // without being shown.
    if (GetReturnCode() != wxID_OK)
        put_tables_back();
    // The handler's next event must not find these ids: they may be another
    // window's by then.
    for (kvl_iobase* h : kvl_iobase::handlers())
        for (const int learn_id : learn_ids)
            h->remove_learn_window(learn_id);
    // The rows are given up only now, after the pending changes were dealt with at the top.
    erase_io_event_list();
    // The counterpart of the registration in the constructor, done while the dialog's members
    // still exist, so that nothing is delivered to a half-destroyed window.
    mutual_receiver_unregister_for_receiving();
}
