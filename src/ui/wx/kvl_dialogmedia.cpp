/*
 * Builds the media settings form and answers which virtual video sinks are configured. The form
 * keeps its own copy of the sender table, loaded by the constructor and written back by
 * store_virtual_senders. The static queries read the stored table instead, so they do not see
 * edits in the form until it has been stored. The NDI queries both rest on one worker that filters
 * and parses the entries.
 */
#include "ui/wx/kvl_dialogmedia.h"

#include <regex>

#include <wx/intl.h>

#include "ui/wx/kvl_form_builder.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace {

// Upper ends of the spin ranges. The anchors use most_pixels in both directions, and most_ms is a
// day, 86400000, which still fits an int.
constexpr int most_decoders = 64, most_pixels = 100000, most_percent = 1000;
constexpr int most_layers = 256, most_ms = 24 * 3600 * 1000, most_dpi = 2400, most_outline = 100;

} // namespace

kvl_dialogmedia::kvl_dialogmedia(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                                 const wxSize& size, long)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    {
        kvl_form_builder form(*this);
        form.heading(wxGetTranslation("Decoding"));
        checkbox_prefer_external = form.check(wxGetTranslation("Prefer external codecs(e)"));
        spin_preloaded_decoders = form.spin(wxGetTranslation("Preloaded decoders (max)"), 0, most_decoders);
        checkbox_hardware_acceleration =
            form.check(wxGetTranslation("Use hardware acceleration for decoding(e)"));
        slider_aslimit = form.slider(wxGetTranslation("Flash: ActionScript below frame count"), 0, 1000);
        form.heading(wxGetTranslation("Live"));
        checkbox_ndi_receive = form.check(wxGetTranslation("Check for NDI streams(r)"));
        checkbox_spout_receive = form.check(wxGetTranslation("Check for Spout streams(r)"));
        checkbox_visionrgb_dma = form.check(wxGetTranslation("Use DirectGMA"));
        checkbox_quick_redraw = form.check(wxGetTranslation("Fast live redraw(r)"));
        // add_live_device relies on these two columns and their order.
        list_live_devices = form.report(wxGetTranslation("Live devices"), {"Device", "State"});
        form.heading(wxGetTranslation("Virtual output"));
        checkbox_virtual_open = form.check(wxGetTranslation("Virtual output"));
        checkbox_pure_internal = form.check(wxGetTranslation("Do not register a virtual camera device"));
        checkbox_syphon_server = form.check(wxGetTranslation("Start Syphon Server(r)"));
        text_syphon_name = form.text(wxGetTranslation("Syphon server name"));
        form.heading(wxGetTranslation("Text"));
        // Both alignments are read as positions, 0 to 2, so the order of the labels matters.
        radiobox_halignment =
            form.radiobox(wxGetTranslation("Alignment Horizontal"), {"Left", "Center", "Right"});
        radiobox_valignment =
            form.radiobox(wxGetTranslation("Alignment Vertical"), {"Top", "Center", "Bottom"});
        slider_text_bg_alpha = form.slider(wxGetTranslation("Background alpha"), 0, 255);
        spin_anchor_h = form.spin(wxGetTranslation("Anchor horizontal (px)"), -most_pixels, most_pixels);
        spin_anchor_v = form.spin(wxGetTranslation("Anchor vertical (px)"), -most_pixels, most_pixels);
        spin_line_spacing = form.spin(wxGetTranslation("Line spacing (%)"), 0, most_percent);
        checkbox_outline = form.check(wxGetTranslation("Draw Outline"));
        checkbox_outline_fast = form.check(wxGetTranslation("Fast Mode"));
        spin_outline_width = form.spin(wxGetTranslation("Outline width"), 0, most_outline);
        spin_layer_pos = form.spin(wxGetTranslation("Layer"), 1, most_layers);
        spin_track_pos = form.spin(wxGetTranslation("Track"), 1, most_layers);
        spin_standard_time = form.spin(wxGetTranslation("Standard display time (ms)"), 0, most_ms);
        form.heading(wxGetTranslation("PDF"));
        spin_pdf_dpi = form.spin(wxGetTranslation("Rendering resolution (dpi)"), 1, most_dpi);
    }
    kvl_singleton_ref<kvl_config> conf;
    checkbox_virtual_open->SetValue(conf->getBool(virtual_section, virtual_open_key, true));
    // A copy: changing it does not change the configuration.
    virtual_senders = conf->getStringArray(senders_section, senders_key, wxArrayString());
    checkbox_virtual_open->Bind(wxEVT_CHECKBOX, &kvl_dialogmedia::OnStartAndRegisterVirtualDevice, this);
}

// The stored value is written before the dependent controls are updated, and without waiting for
// the dialog to be closed with OK.
void kvl_dialogmedia::OnStartAndRegisterVirtualDevice(wxCommandEvent&)
{
    const bool open = checkbox_virtual_open->GetValue();
    kvl_singleton_ref<kvl_config>()->setBool(virtual_section, virtual_open_key, open);
    checkbox_pure_internal->Enable(open);
    checkbox_syphon_server->Enable(open);
    text_syphon_name->Enable(open);
}

// Replaces the whole stored list with the form's copy, so entries stored by others since the form
// was opened are lost.
void kvl_dialogmedia::store_virtual_senders()
{
    kvl_singleton_ref<kvl_config>()->setStringArray(senders_section, senders_key, virtual_senders);
}

void kvl_dialogmedia::add_live_device(const wxString& name, const wxString& state)
{
    // Inserting at the item count appends. The state goes to the row index that InsertItem
    // returns, which is where the item really landed.
    const long row = list_live_devices->InsertItem(list_live_devices->GetItemCount(), name);
    list_live_devices->SetItem(row, 1, state);
}

// Trace for the kind "ndi": "wall/1;ndi;;" is valid, contains the kind and yields "wall/1";
// "wall/2;;;" is valid but lacks it; "wall/3;ndi" has too few semicolons and is skipped. An empty
// kind is found in any text, so it selects all valid entries.
std::set<std::string> kvl_dialogmedia::get_virtual_sinks_worker(const wxString& kind)
{
    // Compiled once, on the first call. Initialising a local static is thread-safe and searching
    // does not modify the regex, so calls from several threads can share it.
    static const std::regex valid("(.+);(.*);(.*);", std::regex::extended);
    wxArrayString entries;
    {
        kvl_singleton_ref<kvl_config> conf;
        entries = conf->getStringArray(senders_section, senders_key, wxArrayString());
    }
    const std::string wanted = kind.utf8_string();
    std::set<std::string> sinks;
    for (const wxString& entry : entries) {
        const std::string text = entry.utf8_string();
        if (!std::regex_search(text, valid) || text.find(wanted) == std::string::npos)
            continue;
        // The set drops duplicates: two entries with the same address count as one sink.
        sinks.insert(text.substr(0, text.find(';')));
    }
    return sinks;
}

std::set<std::string> kvl_dialogmedia::get_ndi_sinks()
{
    return get_virtual_sinks_worker("ndi");
}

// Reads and parses the stored list on each call, so the answer follows a change at once but is not
// free; keep the result when it is needed repeatedly.
bool kvl_dialogmedia::use_ndi_sender()
{
    return !get_ndi_sinks().empty();
}
