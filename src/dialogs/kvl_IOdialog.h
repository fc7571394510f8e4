#pragma once
// The IO settings dialog: the event-map editor (the mapping lines of one input
// handler at a time, with their scripts), the Art-Net, CITP, OSC, MIDI,
// generator, audio and Wii settings the launcher fills and reads back, and the
// few controls that act at once ("Connect", the CITP library folder, the IO
// map, "Reopen", the visible audio channels). While it exists it is the front
// receiver of canvas keys, passed on to the keyboard handler (learn).
//
// The class stands in two libraries: the script console and the js_* statics
// belong to the editing dialogs (the script engine and the JavaScript cue
// print from below), the dialog itself (src/ioedit) to the IO settings editor
// above the input mapping and the audio engine; hence only forward
// declarations of their types here. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <wx/arrstr.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "widgets/kvl_eventreceiver.h"

class kvl_iobase;
class kvl_jsconsole;
class wxStyledTextCtrl;
class wxStyledTextEvent;
class TiXmlElement;
struct t_eventmap;

class kvl_IOdialog : public wxDialog, public kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent> {
public:
    // Ids of the controls that have a handler or that callers look up.
    enum {
        id_notebook = 6999,
        id_source = 7000,
        id_eventlist,
        id_up,
        id_down,
        id_add,
        id_delete,
        id_copy,
        id_reindex,
        id_clear_all,
        id_load,
        id_insert,
        id_save,
        id_save_html,
        id_learn,
        id_suggestion,
        id_iomap,
        id_receiver,
        id_type,
        id_time,
        id_value,
        id_script,
        id_apply,
        id_show_console,
        id_open_artnet,
        id_connect,
        id_open_citp,
        id_citp_library,
        id_kastovel,
        id_audio_out,
        id_audio_in,
        id_reopen,
        id_visible_channels,
        id_console_clear,
        id_reindex_spin,
        id_page_osc = 20004,
        id_page_dmx = 20005,
    };
    // The sources of the source choice, in its order.
    enum t_source { source_dmx, source_midi, source_keyboard, source_wii, source_timer, source_tuio };
    static constexpr int source_count = 6;
    static constexpr long no_row = -33;
    static constexpr int most_type = 13;
    // The newest lines the console keeps.
    static constexpr size_t max_console_lines = 10000;
    // The console window may hold this many lines more before it drops its
    // oldest: each cut at the front of a shown text field costs a relayout,
    // whatever it cuts, so it cuts in blocks.
    static constexpr size_t console_drop_block = max_console_lines / 100;

    static constexpr const char* select_io_first_text = "Select IO first";
    static constexpr const char* editor_fault_text = "S022: Severe fault in wxstc";
    static constexpr const char* html_not_written_text = "IO090: Event map HTML file could not be written: ";
    static constexpr const char* absent_marker = " (not present)";

    kvl_IOdialog(wxWindow* parent, int id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    // Writes pending edits back, puts every table back as it was at opening
    // unless the dialog ended with OK, and gives the keys back.
    ~kvl_IOdialog() override;
    kvl_IOdialog(const kvl_IOdialog&) = delete;
    kvl_IOdialog& operator=(const kvl_IOdialog&) = delete;

    // ---- the one script console of the process (kvl_jsconsole.cpp)
    // Appends the text as it is; makes the console, hidden, when missing.
    static void js_addconsole(const wxString& text);
    // Makes the console when missing, shows or hides it; after showing, the
    // main frame takes the keyboard back.
    static void js_showconsole(bool show);
    // true: makes the console when missing; false: destroys it.
    static void js_checkconsole(bool create);
    // Moves the console to the point and raises it when shown.
    static void js_collectconsole(const wxPoint& where);
    static kvl_jsconsole* javascript_output_console();
    // What the console holds (also without a display), and whether it is shown.
    static wxString js_console_text();
    static bool js_console_shown();

    // ---- seams the application (and tests) install
    // The main canvas's key handlers: keys reaching the dialog itself are
    // treated as on the canvas.
    static inline std::function<void(wxKeyEvent&)> canvas_key_down;
    static inline std::function<void(wxKeyEvent&)> canvas_key_up;
    // The handler of a source; empty: the engine's handlers.
    static inline std::function<kvl_iobase*(int source)> handler_of_source;
    static kvl_iobase* handler_for(int source);
    // Runs the re-index dialog; empty: ShowModal.
    static inline std::function<int(wxDialog&)> run_inner_modal;
    static int run_modal_of(wxDialog& d);
    // Runs a file or folder chooser and gives its path; empty: ShowModal.
    static inline std::function<int(wxDialog& chooser, wxString& path)> run_chooser;
    static int run_chooser_of(wxDialog& chooser, wxString& path);
    // Called before every access to the script editor's text; tests make it
    // throw to stand for a fault of the editor.
    static inline std::function<void()> editor_access_probe;

    // The fixed lists of the detail boxes.
    static const wxArrayString& receiversuggestions();
    static const wxArrayString& behaviournames();
    static const wxArrayString& timesuggestions();
    static const wxArrayString& deltasuggestions();
    // The text the script editor completes a word with.
    static wxString completion_text(const wxString& word);
    // The IPv4 addresses of this machine's interfaces, at most 32.
    static wxArrayString network_card_addresses();

    // The network card choice shows the stored interface; one that is not
    // among the listed ones stays as an extra, marked choice.
    void show_network_interface(const wxString& stored);
    // The interface the choice stands for (the stored text for the marked one).
    wxString chosen_network_interface() const;

    // ---- key receiver
    t_eventreceiver_event_result event_happened(kvl_wxkeyevent event) override;

    // ---- handlers (the event table routes to them; tests call them too)
    virtual void pagechanged(wxBookCtrlEvent& event);
    virtual void pagechanging(wxBookCtrlEvent& event);
    virtual void OnNewCITPLibraryPath(wxCommandEvent& event);
    virtual void OnOpenCITP(wxCommandEvent& event);
    virtual void On_IO_CopyEvent(wxCommandEvent& event);
    virtual void On_IO_ClearAll(wxCommandEvent& event);
    virtual void On_IO_TypeChosen(wxCommandEvent& event);
    virtual void On_IO_EventUp(wxCommandEvent& event);
    virtual void On_IO_EventDown(wxCommandEvent& event);
    virtual void On_IO_MoreEvents(wxCommandEvent& event);
    virtual void On_IO_DelEvent(wxCommandEvent& event);
    virtual void On_IO_LoadEvents(wxCommandEvent& event);
    virtual void On_IO_SaveEvents(wxCommandEvent& event);
    virtual void On_IO_SaveAsHTML(wxCommandEvent& event);
    virtual void On_IO_EventButton(wxCommandEvent& event);
    virtual void On_IO_EventTypeChanged(wxCommandEvent& event);
    virtual void On_IO_ShowJSConsole(wxCommandEvent& event);
    virtual void On_IO_EventTraitsChanged(wxCommandEvent& event);
    virtual void On_IO_SuggestionChosen(wxCommandEvent& event);
    virtual void On_IO_ReIndex(wxCommandEvent& event);
    virtual void On_IO_InsertEvents(wxCommandEvent& event);
    virtual void On_IO_ListedEventEndEdit(wxListEvent& event);
    virtual void On_IO_ListedEventBeginEdit(wxListEvent& event);
    virtual void On_IO_ListedEventSelected(wxListEvent& event);
    virtual void On_IO_ListedEventDeselected(wxListEvent& event);
    virtual void On_IO_ListedEventFocused(wxListEvent& event);
    virtual void OnAudiodeviceChosen(wxCommandEvent& event);
    virtual void OnScrollLatency(wxScrollEvent& event);
    virtual void OnReopenAudioOut(wxCommandEvent& event);
    virtual void OnArtnetOpenIP(wxCommandEvent& event);
    virtual void OnIOMapChanged(wxCommandEvent& event);
    void OnActivateKastovelShowcontrol(wxCommandEvent& event);
    void OnChangeVisibleAudioChannels(wxSpinEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnMarginClick(wxStyledTextEvent& event);
    void OnCharAdded(wxStyledTextEvent& event);
    void OnJSTextCtrlSetFocus(wxFocusEvent& event);
    void OnJSTextCtrlKillFocus(wxFocusEvent& event);
    // The one-shot char hook of learn mode.
    void OnChar(wxKeyEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);

    // ---- editing
    int read_io_event_list_from_map(int at);
    void refill_io_listbox_from_io_event_list();
    void check_changes_and_update_iobase();
    void erase_io_event_list();
    void move_elements(int step);
    void learnbutton_goinlearnmode(bool on);
    void update_audio_dialogitems();
    // The rows as the "unused_vehicle" element handed to the handler.
    TiXmlElement rows_as_element() const;
    // The rows as the HTML table "Save HTML" writes.
    wxString rows_as_html() const;
    // Selects and focuses a row of the list as the operator would.
    void select_row(long row, bool focus = true);

    // The rows of the chosen source, in display order.
    std::vector<std::unique_ptr<t_eventmap>> io_event_list;
    long current_selected = no_row;
    kvl_iobase* current_io = nullptr;
    bool changes_pending = false;
    std::set<int> selected_rows;

    // ---- controls
    wxNotebook* notebook = nullptr;
    wxPanel* page_events = nullptr;
    wxPanel* page_dmx = nullptr;
    wxScrolledWindow* page_osc = nullptr;
    wxPanel* page_midi = nullptr;
    wxPanel* page_audio = nullptr;
    wxPanel* page_wii = nullptr;

    // Page 1, events.
    wxChoice* choice_source = nullptr;
    wxListCtrl* list_events = nullptr;
    wxButton* button_up = nullptr;
    wxButton* button_down = nullptr;
    wxButton* button_add = nullptr;
    wxButton* button_delete = nullptr;
    wxButton* button_copy = nullptr;
    wxButton* button_reindex = nullptr;
    wxButton* button_clear_all = nullptr;
    wxButton* button_load = nullptr;
    wxButton* button_insert = nullptr;
    wxButton* button_save = nullptr;
    wxButton* button_save_html = nullptr;
    wxButton* button_learn = nullptr;
    wxTextCtrl* text_learn = nullptr;
    wxChoice* choice_suggestions = nullptr;
    wxStaticText* label_iomap = nullptr;
    wxChoice* choice_iomap = nullptr;
    wxComboBox* combo_receiver = nullptr;
    wxComboBox* combo_type = nullptr;
    wxComboBox* combo_time = nullptr;
    wxComboBox* combo_value = nullptr;
    wxBoxSizer* sizer_do_script = nullptr;
    wxStyledTextCtrl* script_editor = nullptr;
    wxButton* button_apply = nullptr;
    wxCheckBox* checkbox_show_console = nullptr;
    wxButton* button_ok = nullptr;
    wxButton* button_cancel = nullptr;

    // Page 2, DMX, Art-Net and CITP.
    wxCheckBox* checkbox_log_dmx_input = nullptr;
    wxCheckBox* checkbox_enttec_connect = nullptr;
    wxCheckBox* checkbox_open_artnet = nullptr;
    wxCheckBox* checkbox_receive_local = nullptr;
    wxChoice* choice_network_interface = nullptr;
    wxButton* button_connect = nullptr;
    wxSpinCtrl* spin_subnet = nullptr;
    wxSpinCtrl* spin_first_universe = nullptr;
    wxSpinCtrl* spin_universe_count = nullptr;
    wxTextCtrl* text_artnet_shortname = nullptr;
    wxTextCtrl* text_artnet_longname = nullptr;
    wxCheckBox* checkbox_open_citp = nullptr;
    wxCheckBox* checkbox_fixture_mode = nullptr;
    wxCheckBox* checkbox_citp_ultra = nullptr;
    wxSpinCtrl* spin_citp_tcp_port = nullptr;
    wxSpinCtrl* spin_citp_layercount = nullptr;
    wxSpinCtrl* spin_citp_channels_per_layer = nullptr;
    wxTextCtrl* text_citp_name = nullptr;
    wxButton* button_citp_library = nullptr;
    wxTextCtrl* text_media_base_lib_path = nullptr;

    // Page 3, OSC; its six groups in order (receive, time broadcast, reply
    // channel, RS232, Kastovel, send).
    wxStaticBoxSizer* osc_groups[6] = {};
    wxCheckBox* checkbox_osc_receive = nullptr;
    wxSpinCtrl* spin_receive_port = nullptr;
    wxCheckBox* checkbox_dump_received = nullptr;
    wxCheckBox* checkbox_silent_resolver_error = nullptr;
    wxSpinCtrl* spin_mtu_size = nullptr;
    wxCheckBox* checkbox_osc_timesync = nullptr;
    wxComboBox* combo_broadcast_address = nullptr;
    wxCheckBox* checkbox_distribute_io_events = nullptr;
    wxCheckBox* checkbox_synchronize_clips = nullptr;
    wxCheckBox* checkbox_sending_reply = nullptr;
    wxComboBox* combo_reply_address = nullptr;
    wxSpinCtrl* spin_reply_port = nullptr;
    wxCheckBox* checkbox_send_livesign = nullptr;
    wxCheckBox* checkbox_osc_rs232 = nullptr;
    wxSpinCtrl* spin_comport_number = nullptr;
    wxCheckBox* checkbox_translate_int = nullptr;
    wxCheckBox* checkbox_kastovel = nullptr;
    wxCheckBox* checkbox_osc_send = nullptr;
    wxComboBox* combo_send_address = nullptr;
    wxSpinCtrl* spin_send_port = nullptr;
    wxTextCtrl* text_filter_out = nullptr;

    // Page 4, MIDI and generators.
    wxListBox* list_midi_devices = nullptr; // several may be selected
    wxCheckBox* checkbox_translate_note_on_off = nullptr;
    wxCheckBox* checkbox_send_to_motorfader = nullptr;
    wxCheckBox* checkbox_sync_to_mtc = nullptr;
    wxCheckBox* checkbox_timecode_to_playlist = nullptr;
    wxCheckBox* checkbox_show_timeloop = nullptr;
    wxCheckBox* checkbox_show_bpm = nullptr;
    wxRadioBox* radiobox_beat_detection = nullptr; // "Automatic", "Manual", "Midi Sync"

    // Page 5, audio.
    wxCheckBox* checkbox_open_audio = nullptr;
    wxChoice* choice_audio_out = nullptr;
    wxChoice* choice_audio_in = nullptr;
    wxChoice* choice_samplerate = nullptr;
    wxSlider* slider_latency = nullptr;
    wxButton* button_reopen = nullptr;
    wxSpinCtrl* spin_visible_channels = nullptr;
    wxCheckBox* checkbox_open_audio_analyzer = nullptr;
    wxSpinCtrl* spin_audio_controls = nullptr;
    wxCheckBox* checkbox_cascading_fade = nullptr;
    wxCheckBox* checkbox_silent_if_no_layer = nullptr;

    // Page 6, Wii.
    wxCheckBox* checkbox_open_wii = nullptr;

private:
    void build_events_page();
    void build_dmx_page();
    void build_osc_page();
    void build_midi_page();
    void build_audio_page();
    void build_wii_page();
    void setup_script_editor();
    // The row the list item stands for; null past the rows.
    t_eventmap* row_of_item(long item) const;
    bool row_index(long i) const { return i >= 0 && i < long(io_event_list.size()); }
    // Reports "Select IO first" and gives false without a chosen handler.
    bool need_handler();
    void put_script(const wxString& script);
    bool take_script(wxString& script);
    void keep_tables_at_opening();
    void put_tables_back();
    // The network interface stored when it is not among the listed ones.
    wxString absent_interface;
    // Every handler's table as it was at opening.
    std::vector<std::pair<kvl_iobase*, std::shared_ptr<TiXmlElement>>> tables_at_opening;
    // The ids the dialog registered for learning.
    std::vector<int> learn_ids;

    wxDECLARE_EVENT_TABLE();
};
