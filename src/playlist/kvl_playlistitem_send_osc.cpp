/*
 * Builds one OSC bundle holding one message from the cell's address pattern and value string, and
 * passes it to the OSC server with the host and port. The value string is a flat list of type and
 * value pairs, such as "f,0.5"; sending turns it into typed arguments, while the panel cuts it
 * into entries and joins them again after an edit. Edits made in the panel also go to the
 * configuration, where the next new cell finds its starting values.
 */
#include "playlist/kvl_playlistitem_send_osc.h"

#include <algorithm>
#include <climits>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <imgui.h>
#include <oscpack/osc/OscException.h>
#include <oscpack/osc/OscOutboundPacketStream.h>

#include "io/kvl_osc.h"
#include "playlist/kvl_osc_value_string.h"
#include "utils/kvl_config.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_xml.h"
#include "widgets/kvl_imgui_helpers.h"

namespace {

constexpr const char* defaults_section = "/windows/misc/playlistgrid/plitemdefault";
constexpr const char* host_key = "osc_udphostname";
constexpr const char* address_key = "osc_udpadresspattern";
constexpr const char* values_key = "osc_valuestring";
constexpr const char* port_key = "osc_udpport";

// The width of an entry's fields and of its type button, in pixels.
constexpr float entry_width = 100;
constexpr float type_button_width = 45;
// The list's grips after each entry, and the dragged entry kept in place.
constexpr int list_flags = 3;

// Keeps the latest edited text as the default for cells created later; existing cells hold their
// own copies and do not change.
void store_default(const char* key, const wxString& value)
{
    kvl_singleton_ref<kvl_config> conf;
    conf->setString(defaults_section, key, value);
}

} // namespace

t_playlistitem_send_osc_state_data::t_playlistitem_send_osc_state_data()
{
    kvl_singleton_ref<kvl_config> conf;
    UdpHostname = conf->getString(defaults_section, host_key, "127.0.0.1");
    UdpAdresspattern = conf->getString(defaults_section, address_key, "/kvl/render");
    ValueString = conf->getString(defaults_section, values_key, "f,0.5");
    // The stored number is held within the range of int before the cast, so an oversized entry
    // ends at INT_MAX instead of turning into some other number.
    UdpPort = int(std::clamp<int64_t>(conf->getLong(defaults_section, port_key, 7000), INT_MIN, INT_MAX));
}

const kvl_playlistitem_shape kvl_playlistitem_send_osc::shape_row{kvl_plitem_send_osc,
                                                                  "OSC Command",
                                                                  "This Item will Issue an OSC Command",
                                                                  true,
                                                                  load_error_text,
                                                                  true,
                                                                  true};

kvl_playlistitem_send_osc::kvl_playlistitem_send_osc(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem_shaped(c, cell, shape_row)
{
    // Names and codes are parallel lists: the same index must mean the same type in both, since
    // type_name_of and the menus go from one to the other by position. A new type has to be added
    // to both loops at the same place.
    for (const char* name : {"Int", "Float", "String"})
        type_names.Add(name);
    for (const char code : {kvl_osc_value_string::int_code, kvl_osc_value_string::float_code,
                            kvl_osc_value_string::string_code})
        type_codes.Add(wxString(code));
}

kvl_playlistitem_send_osc::~kvl_playlistitem_send_osc() = default;

// Returns false when the bundle cannot be built, for instance because it does not fit the buffer.
// True means that building succeeded; without a server the result is still true, though nothing is
// sent.
bool kvl_playlistitem_send_osc::send_osc()
{
    const int size = kvl_osc::getIPMTUSIZE();
    try {
        osc::OutboundPacketStream p(kvl_osc::getIPMTU_SIZED_BUFFER(), size_t(size));
        p << osc::BeginBundle(kvl_osc::getKVLOSCTime())
          << osc::BeginMessage(UdpAdresspattern.utf8_string().c_str());
        for (const kvl_osc_value_string::t_argument& a : kvl_osc_value_string::arguments(ValueString))
            std::visit(
                [&p](const auto& v) {
                    if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
                        p << v.c_str();
                    else
                        p << v;
                },
                a);
        p << osc::EndMessage << osc::EndBundle;
        // The pointer is loaded once, so the test and the call use the same server.
        if (kvl_osc* server = kvl_widget::osc.load())
            server->trigger_sendCore(UdpHostname, UdpPort, p);
        return true;
    } catch (const osc::Exception&) {
        // Raised only while the bundle is built, so nothing has gone out; the
        // rest of the row and the cue flow must not stop for one cell.
        KVL_ERROR(wxString::Format(too_large_format, shown_column(), shown_cue(), size).utf8_str());
        return false;
    }
}

void kvl_playlistitem_send_osc::write_attributes(TiXmlElement& e)
{
    write_text_attribute(e, "UdpHostname", UdpHostname);
    txml(e) << tf("UdpPort", UdpPort);
    write_text_attribute(e, "UdpAdresspattern", UdpAdresspattern);
    write_text_attribute(e, "ValueString", ValueString);
}

void kvl_playlistitem_send_osc::read_attributes(const TiXmlElement& e)
{
    read_text_attribute(e, "UdpHostname", UdpHostname);
    kvl_playlistitem_shape_read(e, "UdpPort", UdpPort);
    read_text_attribute(e, "UdpAdresspattern", UdpAdresspattern);
    read_text_attribute(e, "ValueString", ValueString);
}

// An unknown code gives an empty text, which build_cell_content uses as its test for a type it can
// edit.
wxString kvl_playlistitem_send_osc::type_name_of(const wxString& code) const
{
    const int k = type_codes.Index(code);
    return k == wxNOT_FOUND ? wxString() : wxGetTranslation(type_names[size_t(k)]);
}

bool kvl_playlistitem_send_osc::type_button(wxString& type, wxString& value)
{
    const std::string label = (type_name_of(type) + "##il").utf8_string();
    if (ImGui::Button(label.c_str(), ImVec2(type_button_width, 0)))
        ImGui::OpenPopup("popupLabel");
    bool changed = false;
    if (ImGui::BeginPopup("popupLabel")) {
        for (size_t k = 0; k < type_names.size(); ++k)
            if (ImGui::Selectable(wxGetTranslation(type_names[k]).utf8_string().c_str()) &&
                type_codes[k] != type) {
                type = type_codes[k];
                value.clear();
                changed = true;
            }
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    return changed;
}

// Draws one entry and rewrites it only when something was changed, returning true in that frame.
// An entry with an unknown type gets no type button and no value field, only the remove button,
// and otherwise stays as it is.
bool kvl_playlistitem_send_osc::build_cell_content(wxString& entry)
{
    namespace values = kvl_osc_value_string;
    ImGui::PushItemWidth(entry_width);
    const std::vector<wxString> t = values::tokens(entry);
    wxString type, value;
    if (!t.empty()) {
        // Integer division finds the start of the last pair: 2 tokens give index 0, while 3 or 4
        // give index 2. With 3 tokens the last type has no value, and the value is taken as empty.
        const size_t last = (t.size() - 1) / 2 * 2;
        type = t[last];
        value = last + 1 < t.size() ? t[last + 1] : wxString();
    }
    const bool ours = !type_name_of(type).empty();
    bool changed = ours && type_button(type, value);
    // After a type change the new type's field shows from the next frame on.
    if (ours && !changed) {
        if (type.IsSameAs(values::int_code)) {
            int v = values::read_int(value);
            // Equal limits of 0 and 0 mean no limits to ImGui, so the number can be dragged both
            // ways.
            if (ImGui::DragInt("##In", &v, 1.0f, 0, 0, "%d")) {
                value = values::int_text(v);
                changed = true;
            }
        } else if (type.IsSameAs(values::float_code)) {
            double v = values::read_float(value);
            if (ImGui::DragFloat("##Fl", &v, 0.005f, 0.0f, 0.0f, "%.3f", 1.0f)) {
                value = values::float_text(v);
                changed = true;
            }
        } else {
            wxString text = value;
            // The edit works on a copy and reaches the entry only on Enter.
            if (ImGui::InputTextResizable("##St", text, ImGuiInputTextFlags_EnterReturnsTrue)) {
                // A comma would split the value string there.
                text.Replace(",", "");
                value = text;
                changed = true;
            }
        }
    }
    if (!type.empty()) {
        ImGui::SameLine();
        if (ImGui::Button("X##ff")) {
            // Only the type is cleared, so removing "f,0.5" leaves the entry as ",0.5", and that
            // is the form the caller passes to array2string.
            type.clear();
            changed = true;
        }
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", translated_utf8("Remove this variable").c_str());
    }
    ImGui::PopItemWidth();
    if (changed)
        entry = type + "," + value;
    return changed;
}

void kvl_playlistitem_send_osc::render_fields(imgui_panel_scope& scope)
{
    namespace values = kvl_osc_value_string;
    using data = t_playlistitem_send_osc_state_data;
    ImGui::PushItemWidth(scope.one_column_width());
    struct text_field {
        const char* label;
        const char* key;
        wxString data::*member;
    };
    static constexpr text_field text_fields[] = {
        {"Address pattern", address_key, &data::UdpAdresspattern},
        {"Hostname", host_key, &data::UdpHostname},
    };
    // Each accepted edit goes to three places: the cell, the stored default and the panel scope.
    // Until Enter is pressed none of them changes.
    for (const text_field& f : text_fields) {
        wxString text = this->*f.member;
        if (ImGui::InputTextResizable(translated_utf8(f.label).c_str(), text,
                                      ImGuiInputTextFlags_EnterReturnsTrue)) {
            this->*f.member = text;
            store_default(f.key, text);
            scope.update_values(f.member, text);
        }
    }
    int port = UdpPort;
    if (ImGui::DragInt(translated_utf8("Port").c_str(), &port, 1.0f, 0, 0, "%d")) {
        UdpPort = port;
        {
            // The inner block ends the configuration reference before update_values runs.
            kvl_singleton_ref<kvl_config> conf;
            conf->setLong(defaults_section, port_key, port);
        }
        scope.update_values(&data::UdpPort, port);
    }
    ImGui::PopItemWidth();

    ImGui::TextUnformatted(translated_utf8("Values:").c_str());
    // List edits and added values share this path, so the cell, the default and the scope receive
    // the same string.
    const auto set_values = [&](const wxString& v) {
        ValueString = v;
        store_default(values_key, v);
        scope.update_values(&data::ValueString, v);
    };
    // The entries are cut afresh from ValueString in every frame; an edit lasts only because it is
    // joined and written back below.
    wxArrayString entries = values::string2array(ValueString);
    const ImGui::DynamicList list(
        entries, [this](wxString& e) { return build_cell_content(e); }, list_flags);
    if (list.changed)
        set_values(values::array2string(entries));

    // Translated once, at the first drawing; the same text is the button's label and the popup's
    // id, so opening and beginning the popup must both use it.
    static const std::string add_label = translated_utf8("Add value");
    if (ImGui::Button(add_label.c_str()))
        ImGui::OpenPopup(add_label.c_str());
    if (ImGui::BeginPopup(add_label.c_str())) {
        // Appends a pair with an empty value: with code f, "f,0.5" becomes "f,0.5,f," and an empty
        // string becomes "f,". ValueString already holds any list edit of this frame, so the
        // addition does not undo it.
        for (size_t k = 0; k < type_names.size(); ++k)
            if (ImGui::Selectable(wxGetTranslation(type_names[k]).utf8_string().c_str()))
                set_values(ValueString + (ValueString.empty() ? "" : ",") + type_codes[k] + ",");
        ImGui::EndPopup();
    }
}
