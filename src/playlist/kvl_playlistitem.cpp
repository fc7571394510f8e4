/*
 * Gives a grid cell the behaviour its kinds build on: common attributes to and from XML, an
 * explanation of the selection, dropping of pending actions, and conversion of its box into list
 * coordinates. The container pointer is borrowed and may be null, so methods here test it before
 * use. What runs is held in the conditional callbacks, the pause flag and time_action_issued,
 * which are reset together. Cell text passes through one pair of UTF-8 converters on its way in
 * and out of files.
 */
#include "playlist/kvl_playlistitem.h"

#include <imgui.h>

#include <string>

#include <wx/intl.h>

#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "utils/kvl_config.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"

namespace {
// The base explanation asks the first selected cell for its own; a kind that
// keeps the base one must not send the question round in a circle.
bool explaining = false;

// Leaves v alone when the attribute is missing or not a number, so a field keeps the value it had
// before the load.
bool read_int(const TiXmlElement& e, const char* name, int& v)
{
    int n = 0;
    if (e.QueryIntAttribute(name, &n) != TIXML_SUCCESS)
        return false;
    v = n;
    return true;
}
} // namespace

kvl_playlistitem::kvl_playlistitem(kvl_playlistcontainer* c, wxPoint p) : container(c), pos(p)
{
    // Only the width can be dragged; resize_update_bbox makes it the column's.
    resizing_enable(kvl_resize_right);
    resizing_set_minmax_box(resize_min, resize_max);
    edge_flags = top_edge;
    signal_do_render_during_drag(1);
}

kvl_playlistitem::~kvl_playlistitem() = default;

// Fills the favourites in index order, stored_color_0 up to stored_color_11. A key missing from
// the configuration falls back to the text form of the default grey. on_last_instance writes them
// under the same numbers, so the array's order must be kept.
void kvl_playlistitem::on_first_instance()
{
    if (!plitem_color_favourites_array.empty())
        return; // read once per run
    const std::string grey = default_cell_color.to_string().utf8_string();
    for (int i = 0; i < favourite_count; ++i) {
        wxString text;
        {
            kvl_singleton_ref<kvl_config> conf;
            text = conf->getString(kvl_plitem_color_section, favourite_key_prefix + std::to_string(i), grey);
        }
        glcolor c = default_cell_color;
        c.from_string(text);
        plitem_color_favourites_array.push_back(c);
    }
}

void kvl_playlistitem::on_last_instance()
{
    for (size_t i = 0; i < plitem_color_favourites_array.size(); ++i) {
        kvl_singleton_ref<kvl_config> conf;
        conf->setString(kvl_plitem_color_section, wxString(favourite_key_prefix) + wxString::Format("%lu", (unsigned long)i),
                        plitem_color_favourites_array[i].to_string());
    }
}

// ------------------------------------------------------------- slots

void kvl_playlistitem::render_explain()
{
    // The selection's explanation, whichever cell draws it.
    const std::string text = kvl_playlistitem::get_playlist_item_explain().utf8_string();
    ImGui::Text("%s", text.c_str());
}

void kvl_playlistitem::save(TiXmlElement& e)
{
    e.SetAttribute("PreviousPosCol", pos.x);
    e.SetAttribute("PreviousPosCue", pos.y);
    e.SetAttribute("Type", item_type);
    write_text_attribute(e, "Comment", getText());
    // Filled before it is inserted: TinyXML's InsertEndChild stores a copy, so later changes to
    // this local element would not reach e.
    TiXmlElement colour("CellColor");
    cell_color.save(colour);
    e.InsertEndChild(colour);
    write_text_attribute(e, "CellText", cell_text);
}

void kvl_playlistitem::load(TiXmlElement& e, long)
{
    try {
        wxString text;
        if (read_text_attribute(e, "Comment", text))
            setStringValue(text);
        read_text_attribute(e, "CellText", cell_text);
        read_int(e, "Type", item_type);
        // The stored place goes to previous_pos and pos stays untouched: an element saved at
        // column 3, cue 7 does not move this cell there.
        read_int(e, "PreviousPosCol", previous_pos.x);
        read_int(e, "PreviousPosCue", previous_pos.y);
        if (const TiXmlElement* holder = e.FirstChildElement("CellColor"))
            if (const TiXmlElement* colour = holder->FirstChildElement())
                cell_color.load(*colour);
    } catch (...) {
        KVL_ERROR(load_error_text);
        throw; // the kind decides how its element's fault is reported
    }
}

void kvl_playlistitem::on_navigate(int, std::set<wxString>&)
{
    clear_conditional_callbacks();
    paused_during_action = false;
    time_action_issued = 0;
}

wxString kvl_playlistitem::get_playlist_item_explain()
{
    if (!container)
        return wxGetTranslation("Select Playlist Item");
    const int common = container->get_selected_items_common_type();
    if (common == kvl_plitem_nothing_selected)
        return wxGetTranslation("Select Playlist Item");
    if (common == kvl_plitem_no_common_kind)
        return wxGetTranslation("Multi-edit not possible for this selection set");
    for (const kvl_wptr<kvl_playlistitem>& h : container->selected_items) {
        kvl_playlistitem* first = h.get();
        if (!first)
            continue;
        // Reached when the first cell's kind has no explanation of its own: the virtual call below
        // came back here, and the empty text ends the recursion.
        if (explaining)
            return wxString();
        explaining = true;
        wxString text;
        try {
            text = first->get_playlist_item_explain();
        } catch (...) {
            // Without this reset one failed call would leave the flag set, and later explanations
            // would come out empty.
            explaining = false;
            throw;
        }
        explaining = false;
        return text;
    }
    return wxGetTranslation("Select Playlist Item");
}

int kvl_playlistitem::check_item_color()
{
    if (item_type == kvl_plitem_none)
        cell_color = default_cell_color;
    return item_type;
}

void kvl_playlistitem::set_playlist_item_text()
{
    setText(cell_text);
}

bool kvl_playlistitem::shall_render_in_grid_blinking()
{
    return has_conditional_callbacks();
}

// With no action issued this is the whole clock reading, so test time_action_issued > 0 first, as
// progress_fraction does.
double kvl_playlistitem::time_passed_since_action_issued_millis() const
{
    return double(int64_t(millis) - time_action_issued);
}

void kvl_playlistitem::resize_update_bbox(BBOX& new_box)
{
    double w = double(new_box.x2) - double(new_box.x1);
    if (!(w > 1)) // also a reversed box or NaN
        w = 1;
    if (container)
        container->set_column_width(pos.x, w);
}

void kvl_playlistitem::before_render_frame()
{
    kvl_widget::before_render_frame();
}

// ---------------------------------------------------- other operations

void kvl_playlistitem::clear_running_stuff()
{
    // Virtual, so the kind drops its layer first; then the pending conditions go, and with them a
    // waiting Auto Step's jump.
    remove_layer_and_restore_values();
    clear_conditional_callbacks();
    paused_during_action = false;
    time_action_issued = 0;
}

bool kvl_playlistitem::is_on_active_cue()
{
    // active_cue is one past the cell's row: 5 matches pos.y 4. Widening first keeps the
    // subtraction from overflowing in a narrower type.
    return container && int64_t(container->active_cue) - 1 == pos.y;
}

// Each row lowers y by 1, and the columns to the left add their own widths to x. A cell at column
// 2, cue 3, behind columns 1 and 1.5 wide, moves by +2.5 in x and -3 in y.
BBOX kvl_playlistitem::get_absolute_bbox_in_container()
{
    BBOX b = box;
    b.y1 -= float(pos.y);
    b.y2 -= float(pos.y);
    double x = 0;
    if (container)
        for (int c = 0; c < pos.x; ++c)
            x += container->get_column_width(c);
    b.x1 += float(x);
    b.x2 += float(x);
    return b;
}

double kvl_playlistitem::get_marker_width() const
{
    const double pixels = double(extents.y2) - double(extents.y1);
    if (!(pixels > 0))
        return 0; // not drawn yet
    // Height 1 drawn over 20 pixels is 0.05 units a pixel, so the marker is 0.25 wide.
    return (double(box.y2) - double(box.y1)) / pixels * 5;
}

bool kvl_playlistitem::create_from_patch(const TiXmlElement& snapshot, int fade_in_ms)
{
    if (!container)
        return false;
    return container->create_from_patch(snapshot, fade_in_ms, *this);
}

// ------------------------------------------------------- text in files

wxString kvl_playlistitem::text_from_utf8(const std::string& bytes)
{
    wxString s = wxString::FromUTF8(bytes.data(), bytes.size());
    // FromUTF8 answers an empty string for malformed input, so empty output from non-empty bytes
    // means failure. Latin-1 then gives each byte the character of the same number: byte E9
    // becomes U+00E9.
    if (s.empty() && !bytes.empty()) {
        KVL_ERROR(text_not_utf8_text);
        s = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
    }
    return s;
}

std::string kvl_playlistitem::text_to_utf8(const wxString& text)
{
    // A character that is no Unicode scalar value (a lone surrogate) has no
    // UTF-8 form, and wx would write bytes no reader takes: it becomes U+FFFD
    // and the rest is kept.
    const auto unwritable = [](wxUniChar c) {
        const wxUint32 v = c.GetValue();
        return (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF;
    };
    bool clean = true;
    for (wxUniChar c : text)
        if (unwritable(c))
            clean = false;
    wxString kept;
    if (!clean) {
        KVL_ERROR(text_not_unicode_text);
        for (wxUniChar c : text)
            kept += unwritable(c) ? wxUniChar(0xFFFD) : c;
    }
    const wxScopedCharBuffer b = (clean ? text : kept).utf8_str();
    return std::string(b.data(), b.length());
}

// A missing attribute leaves text as it was and answers false; an empty one empties it and answers
// true.
bool kvl_playlistitem::read_text_attribute(const TiXmlElement& e, const char* name, wxString& text)
{
    const char* bytes = e.Attribute(name);
    if (!bytes)
        return false;
    text = text_from_utf8(bytes);
    return true;
}

void kvl_playlistitem::write_text_attribute(TiXmlElement& e, const char* name, const wxString& text)
{
    e.SetAttribute(name, text_to_utf8(text).c_str());
}
