#pragma once
// The system's own ImGui controls and adapters, shared by every ImGui panel:
// overloads for the value types our objects store, a time field with a unit
// chooser, a label-and-colour menu, a list reordered by drag and drop, combo
// adapters for wx string arrays, a text buffer for ImGui text fields and a help
// marker. Immediate mode: each call draws into the current ImGui window of the
// running frame and tells whether the user changed something. Main thread only.
#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "utils/kvl_geometry.h"

// Units of the time field.
enum t_time_units : int {
    kvl_time_units_ms = 0,       // shown as "ms"
    kvl_time_units_hhmmssff = 1, // shown as "hh:mm:ss:ff" (frames at the engine frame rate)
};

namespace ImGui {

// Each copies the value into the type ImGui's control takes (long through a
// 32-bit int, limited to its range; double through a float; a flag through a
// bool), and writes it back only when the control reports a change.
bool InputInt(const char* label, long* value, int step = 1, int step_fast = 100, int flags = 0);
bool DragInt(const char* label, long* value, float speed = 1.0f, int min = 0, int max = 0,
             const char* format = "%d");
// power other than 1 asks for a logarithmic scale.
bool SliderFloat(const char* label, double* value, float min, float max, const char* format = "%.3f",
                 float power = 1.0f);
bool DragFloat(const char* label, double* value, float speed = 1.0f, float min = 0.0f, float max = 0.0f,
               const char* format = "%.3f", float power = 1.0f);
// Written back as 0 or 1.
bool Checkbox(const char* label, unsigned char* value);

// A millisecond value shown in the chosen units, with a button that chooses
// them; true when the value was changed. label is used only for ids.
bool DragTime(t_time_units& units, const char* label, long* value_ms, float speed = 1.0f, int min = 0,
              int max = 0, const char* format = "%d");

// A UTF-8 copy of a text for ImGui's text input, which edits buf in place.
struct InputTextHelper {
    static constexpr size_t size = 2048;
    // At most size - 1 bytes of the text, cut at a character boundary, and
    // always terminated.
    explicit InputTextHelper(const wxString& text);
    char buf[size] = {};
};

// Text fields on a UTF-8 copy of the text that grow with it (ImGui's resize
// callback): nothing is cut. True when the text was changed (with
// ImGuiInputTextFlags_EnterReturnsTrue: when Enter committed it); only then is
// `text` written.
bool InputTextResizable(const char* label, wxString& text, ImGuiInputTextFlags flags = 0);
bool InputTextMultilineResizable(const char* label, wxString& text, const ImVec2& size = ImVec2(0, 0),
                                 ImGuiInputTextFlags flags = 0);

// The content of a popup or menu that edits a label and a colour; read
// `changed` afterwards. Swatches of the palette set the colour when clicked and
// take colours dropped on them.
class LabelColorMenu {
public:
    LabelColorMenu(wxString& label, glcolor& colour, std::vector<glcolor>& palette);
    bool changed = false;
};

// Draws the entries in order through draw_entry (which returns true when it
// changed the entry) and lets the user reorder them by drag and drop; read
// `changed` afterwards. Flag bit 0: a grip image after each entry; bit 1: the
// dragged entry stays drawn at its place during the drag.
class DynamicList {
public:
    DynamicList(wxArrayString& entries, const std::function<bool(wxString&)>& draw_entry, int flags = 0);
    int animation_step = 5;
    bool changed = false;

private:
    void drag_handle(wxArrayString& entries, const std::function<bool(wxString&)>& draw_entry, int i);
    void drop_zone(wxArrayString& entries, int i);
    void draw_entry_group(wxString& entry, const std::function<bool(wxString&)>& draw_entry);

    int m_flags = 0;
    float m_sp = 0; // item spacing y on entry
    int m_go = 0;   // extra handle width for the grip
    int m_gh = 0;   // grip height
    bool m_hovered_now = false;
};

} // namespace ImGui

// Item getters for ImGui's combo box: data is an array of wxString (first) or
// a wxArrayString (second). The UTF-8 text stays valid for the whole run.
bool ImGui_ImplKVL_wxStringArrayComboTranslator(void* data, int index, const char** out);
bool ImGui_ImplKVL_wxArrayComboTranslator(void* data, int index, const char** out);

// The zero-separated item list of ImGui's combo box, fixed at construction.
class ImGui_ImplKVL_wxArrayComboTranslator2 {
public:
    explicit ImGui_ImplKVL_wxArrayComboTranslator2(const wxArrayString& entries);
    operator const char*() const { return items.c_str(); }
    std::string items;
};

// "(?)" in the disabled text colour, with text in a tooltip while hovered.
void ImGui_ImplKVL_ShowHelpMarker(const char* text);

// A label's text (UTF-8) in the user's language, as ImGui takes it.
std::string translated_utf8(const char* text);

namespace kvl_imgui_helpers_detail {
// The longest prefix of text (UTF-8) of at most max_bytes bytes that ends on a
// character boundary.
size_t utf8_prefix_length(const char* text, size_t length, size_t max_bytes);
// The hh:mm:ss:ff fields of a millisecond value at the frame duration.
struct t_time_fields {
    int hours, minutes, seconds, frames;
};
t_time_fields split_time(long value_ms, float frame_ms);
// The value of edited fields, with the limits of the time field.
long join_time(const t_time_fields& f, float frame_ms, int max);
// The frame duration in milliseconds at the configured frame rate.
float frame_duration_ms();
} // namespace kvl_imgui_helpers_detail
