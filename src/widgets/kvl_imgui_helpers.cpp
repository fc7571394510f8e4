/*
 * Adapts ImGui to this program's types and adds larger widgets built from its primitives. The
 * typed overloads copy a value into the type ImGui edits and write it back only after an edit; the
 * text fields do the same through UTF-8 buffers. DragTime splits milliseconds into fields and
 * joins them again, while the colour menu and the dynamic list do a whole frame's work in their
 * constructors and report through changed. What must outlive a frame, such as the state of a drag
 * or the texts handed to combo boxes, sits in file-level variables, so all of it belongs to the
 * one thread that draws.
 */
#include "widgets/kvl_imgui_helpers.h"

#include <imgui_internal.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>

#include <wx/intl.h>

#include "utils/kvl_config.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"

namespace {

// Clamps instead of cutting off high bits: where long has 64 bits, 3000000000 becomes 2147483647
// and not a negative number.
int to_int(long v)
{
    return int(std::clamp<long>(v, INT_MIN, INT_MAX));
}

// Copies by length, so zero characters inside the text survive; a failed conversion gives an empty
// string.
std::string to_utf8(const wxString& s)
{
    const wxScopedCharBuffer b = s.utf8_str();
    return b.data() ? std::string(b.data(), b.length()) : std::string();
}

ImGuiSliderFlags power_flags(float power)
{
    // The old power curve is gone from ImGui: any curve means a logarithmic scale.
    return power != 1.0f ? ImGuiSliderFlags_Logarithmic : ImGuiSliderFlags_None;
}

// Untranslated names, translated when drawn. The map's order is also the order of the entries in
// the unit popup.
const std::map<t_time_units, const char*>& time_unit_names()
{
    static const std::map<t_time_units, const char*> names = {
        {kvl_time_units_ms, "ms"},
        {kvl_time_units_hhmmssff, "hh:mm:ss:ff"},
    };
    return names;
}

// Item texts for the combo getters, by the text they came from. Node-based:
// the pointers handed to ImGui stay valid for the whole run.
std::map<wxString, std::string>& combo_text_cache()
{
    static std::map<wxString, std::string> cache;
    return cache;
}

// Equal texts share one pointer. Entries are not removed, so the cache grows by one for each
// different text shown.
const char* cached_combo_text(const wxString& s)
{
    auto& cache = combo_text_cache();
    auto it = cache.find(s);
    if (it == cache.end())
        it = cache.emplace(s, to_utf8(s)).first;
    return it->second.c_str();
}

// One label-colour menu at a time drags a colour.
bool g_colour_editing = false;

// Drag state of the dynamic lists (only one is dragged at a time).
struct t_dynamic_list_state {
    // Measured by draw_entry_group from the entry drawn last and applied to all rows, so the
    // entries are expected to be equally high. It is 0 until a first entry has been drawn.
    int item_height = 0;
    int item_width = 0;
    bool dragging = false;
    // Any negative value means none; drop_zone tests for that before it records a hover.
    int dragged = -33;
    int hover = -33;
    // Whether a zone was under the drag in the previous frame; the zones of the current frame are
    // sized by it.
    bool hover_seen = false;
    // The current, animated height of each entry's drop zone, by entry index.
    std::vector<int> zone_heights;
};
// Outlives the DynamicList objects, which are built anew for each frame and could not carry a drag
// or an animation along.
t_dynamic_list_state g_dl;

void cursor_y_add(float d)
{
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + d);
}

void cursor_x_add(float d)
{
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + d);
}

} // namespace

std::string translated_utf8(const char* text)
{
    return to_utf8(wxGetTranslation(wxString::FromUTF8(text)));
}

// ---- typed overloads ----

bool ImGui::InputInt(const char* label, long* value, int step, int step_fast, int flags)
{
    // A value beyond the int range is only shown clamped. The caller's long stays as it is until
    // the user really edits it.
    int v = to_int(*value);
    const bool r = ImGui::InputInt(label, &v, step, step_fast, ImGuiInputTextFlags(flags));
    if (r)
        *value = v;
    return r;
}

bool ImGui::DragInt(const char* label, long* value, float speed, int min, int max, const char* format)
{
    int v = to_int(*value);
    const bool r = ImGui::DragInt(label, &v, speed, min, max, format, ImGuiSliderFlags_None);
    if (r)
        *value = v;
    return r;
}

bool ImGui::SliderFloat(const char* label, double* value, float min, float max, const char* format,
                        float power)
{
    // The double is narrowed for ImGui and written back only on a change, so merely drawing the
    // slider does not cost it precision.
    float v = float(*value);
    const bool r = ImGui::SliderFloat(label, &v, min, max, format, power_flags(power));
    if (r)
        *value = v;
    return r;
}

bool ImGui::DragFloat(const char* label, double* value, float speed, float min, float max, const char* format,
                      float power)
{
    float v = float(*value);
    const bool r = ImGui::DragFloat(label, &v, speed, min, max, format, power_flags(power));
    if (r)
        *value = v;
    return r;
}

bool ImGui::Checkbox(const char* label, unsigned char* value)
{
    // Any value but 0 shows as checked; a click then stores exactly 0 or 1.
    bool v = *value != 0;
    const bool r = ImGui::Checkbox(label, &v);
    if (r)
        *value = v ? 1 : 0;
    return r;
}

// ---- time field ----

namespace kvl_imgui_helpers_detail {

// Milliseconds per frame: a rate of 25 gives 40, the default of 30 about 33.3. The configuration
// is read on every call, so a changed rate takes effect at the next drawing.
float frame_duration_ms()
{
    int64_t rate = 30;
    {
        kvl_singleton_ref<kvl_config> conf;
        rate = conf->getLong("/performance/", "framerate", 30);
    }
    // A rate of 0 (or less) in the file would divide by zero.
    if (rate <= 0)
        rate = 30;
    return 1000.0f / float(rate);
}

// Each field takes what the larger ones leave over, and the frames are rounded to the nearest.
// With 40 ms frames, 3661520 ms gives 1 hour, 61 - 60 = 1 minute, 3661 - 3660 = 1 second and 520 /
// 40 = 13 frames.
t_time_fields split_time(long v, float f)
{
    t_time_fields t;
    t.hours = to_int(v / 3600000);
    t.minutes = to_int(v / 60000 - 60 * (v / 3600000));
    t.seconds = to_int(v / 1000 - 60 * (v / 60000));
    t.frames = to_int(std::lround(float(v % 1000) / f));
    return t;
}

// The fields need not be in their usual ranges, because they are simply summed: 1 minute and 90
// seconds make 150000 ms, which split_time shows as 2 minutes 30 at the next drawing. A max of 0
// or less means the caller sets no limit.
long join_time(const t_time_fields& t, float f, int max)
{
    const float total = float(t.hours) * 3600000.0f + float(t.minutes) * 60000.0f +
                        float(t.seconds) * 1000.0f + float(t.frames) * f;
    long v = long(total);
    // Negative sums, as from a field dragged below 0, end at 0 here.
    if (v <= 1)
        v = 0;
    if (max > 0)
        v = std::min<long>(v, max);
    else if (v > 5184000000L)
        v = long(4971598848.0f + 59.0f * f + 1.0f);
    return v;
}

size_t utf8_prefix_length(const char* text, size_t length, size_t max_bytes)
{
    if (length <= max_bytes)
        return length;
    // text[n] can be read because length is larger than max_bytes here. For the bytes 61 C3 A9 and
    // a maximum of 2, n starts on A9, a continuation byte, and steps back to 1, so the two-byte
    // character is dropped whole.
    size_t n = max_bytes;
    // Back over continuation bytes to the start of the character cut in two.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

} // namespace kvl_imgui_helpers_detail

// Returns true only for an edited time. Choosing another unit changes units without being
// reported, so a caller that stores the unit has to compare it itself. With a unit that has no
// name no field is drawn, but the button still opens the popup to choose one.
bool ImGui::DragTime(t_time_units& units, const char* label, long* value_ms, float speed, int min, int max,
                     const char* format)
{
    using namespace kvl_imgui_helpers_detail;
    const std::string id = std::string("##") + (label ? label : "");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));

    bool result = false;
    long value = *value_ms;
    float button_width = 38;

    if (units == kvl_time_units_ms) {
        int v = to_int(*value_ms);
        if (ImGui::DragInt(id.c_str(), &v, speed, min, max, format, ImGuiSliderFlags_None)) {
            value = v;
            result = true;
        }
        ImGui::SameLine(0, -1);
    } else if (units == kvl_time_units_hhmmssff) {
        // The width beyond the fixed parts is shared out in sixths: one for each of the four
        // fields, two for the unit button. At an item width of 300, rest is 154 and o is 25, so
        // fields are 47 wide and the button 122; the remaining 4 pixels go in front of the first
        // field.
        const float rest = ImGui::CalcItemWidth() - 106 - 34 - 6;
        const int o = int(rest / 6);
        button_width = float(72 + 2 * o);
        cursor_x_add(rest - float(6 * o));
        ImGui::PushItemWidth(float(22 + o));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(1, 0));

        const float f = frame_duration_ms();
        const t_time_fields t = split_time(*value_ms, f);
        int fields[4] = {t.hours, t.minutes, t.seconds, t.frames};
        bool any = false, deactivated = false;
        for (int k = 0; k < 4; ++k) {
            const std::string fid = id + std::to_string(k);
            // Equal limits of 0 mean no limits to ImGui, so a field may leave its range: 1 minute
            // with the seconds dragged to -1 joins to 59000 ms.
            if (ImGui::DragInt(fid.c_str(), &fields[k], 1.0f, 0, 0, "%02d", ImGuiSliderFlags_None))
                any = true;
            if (ImGui::IsItemDeactivatedAfterEdit())
                deactivated = true;
            ImGui::SameLine(0, -1);
        }
        // A change counts while the left button is held, as in a drag, or in the frame in which a
        // field ends its edit. Other changes, such as half-typed numbers, are dropped, and the
        // fields are split afresh from the old value next frame.
        if (any && (deactivated || ImGui::IsMouseDown(ImGuiMouseButton_Left))) {
            value = join_time({fields[0], fields[1], fields[2], fields[3]}, f, max);
            result = true;
        }

        ImGui::PopStyleVar();
        ImGui::PopItemWidth();
        ImGui::SameLine(0, -1);
        cursor_x_add(6);
    }

    const std::string popup = id + "timeunit_select_popup";
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    auto unit_name = time_unit_names().find(units);
    // ImGui hides what follows the two hash signs but uses it for the id, so the button has a
    // usable id even when no name is found.
    const std::string shown =
        (unit_name != time_unit_names().end() ? translated_utf8(unit_name->second) : std::string()) + "##899";
    if (ImGui::Button(shown.c_str(), ImVec2(button_width, 0)))
        ImGui::OpenPopup(popup.c_str());
    // Pops the frame padding and also the item spacing pushed at the top; the inner spacing was
    // popped in its own branch.
    ImGui::PopStyleVar(2);

    if (ImGui::BeginPopup(popup.c_str())) {
        for (const auto& [u, name] : time_unit_names()) {
            const std::string item = translated_utf8(name) + "##911";
            if (ImGui::Selectable(item.c_str(), false, 0, ImVec2(button_width, 0)))
                units = u;
        }
        ImGui::EndPopup();
    }

    if (result)
        *value_ms = value;
    return result;
}

// ---- text buffer ----

ImGui::InputTextHelper::InputTextHelper(const wxString& text)
{
    // Each character takes at least one byte, so this many characters always suffice to fill the
    // buffer and a very long text is not converted in full.
    const wxString head = text.Left(size);
    const wxScopedCharBuffer b = head.utf8_str();
    if (!b.data())
        return;
    // One byte is kept back for the terminating zero.
    const size_t n = kvl_imgui_helpers_detail::utf8_prefix_length(b.data(), b.length(), size - 1);
    std::memcpy(buf, b.data(), n);
    buf[n] = '\0';
}

namespace {
// Sets the string to the text's new length and hands ImGui its storage again, since resize may
// have moved it. UserData must be the same string whose data was passed as the buffer.
int resize_string(ImGuiInputTextCallbackData* data)
{
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* s = static_cast<std::string*>(data->UserData);
        s->resize(size_t(data->BufTextLen));
        data->Buf = s->data();
    }
    return 0;
}

// Edits a UTF-8 copy, and only a draw that returns true is converted back; otherwise text stays
// untouched. The copy lives for this one call, so draw must not keep a pointer to it.
template <class Draw> bool edit_resizable(wxString& text, Draw draw)
{
    const wxScopedCharBuffer b = text.utf8_str();
    std::string buf(b.data() ? b.data() : "", b.data() ? b.length() : 0);
    if (!draw(buf))
        return false;
    text = wxString::FromUTF8(buf.data(), buf.size());
    return true;
}
} // namespace

bool ImGui::InputTextResizable(const char* label, wxString& text, ImGuiInputTextFlags flags)
{
    return edit_resizable(text, [&](std::string& buf) {
        // The size given is the capacity plus the terminating zero, which a std::string has room
        // for. Without the callback the string's length would not follow the edited text.
        return ImGui::InputText(label, buf.data(), buf.capacity() + 1, flags | ImGuiInputTextFlags_CallbackResize,
                                resize_string, &buf);
    });
}

bool ImGui::InputTextMultilineResizable(const char* label, wxString& text, const ImVec2& size,
                                        ImGuiInputTextFlags flags)
{
    return edit_resizable(text, [&](std::string& buf) {
        return ImGui::InputTextMultiline(label, buf.data(), buf.capacity() + 1, size,
                                         flags | ImGuiInputTextFlags_CallbackResize, resize_string, &buf);
    });
}

// ---- label and colour ----

ImGui::LabelColorMenu::LabelColorMenu(wxString& label, glcolor& colour, std::vector<glcolor>& palette)
{
    // changed reports finished edits: a label confirmed with Enter, a picked colour once the mouse
    // is released, or a click on a swatch.
    changed = false;
    ImGui::PushItemWidth(150 * gcs());

    ImGui::InputTextHelper text(label);
    if (ImGui::InputText(translated_utf8("Item Label").c_str(), text.buf, ImGui::InputTextHelper::size,
                         ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll)) {
        label = wxString::FromUTF8(text.buf);
        changed = true;
        ImGui::CloseCurrentPopup();
    }

    float rgba[4] = {colour.r, colour.g, colour.b, colour.a};
    const std::string picker = translated_utf8("Color") + "##1282";
    // The picker writes the colour while it is dragged, so the caller sees it live, but only notes
    // that an edit is running. The release below then sets changed once for the whole drag.
    if (ImGui::ColorPicker4(picker.c_str(), rgba,
                            ImGuiColorEditFlags_PickerHueBar | ImGuiColorEditFlags_NoAlpha, nullptr)) {
        colour = glcolor(rgba[0], rgba[1], rgba[2], rgba[3]);
        g_colour_editing = true;
    }
    if (g_colour_editing && !ImGui::IsAnyMouseDown()) {
        g_colour_editing = false;
        changed = true;
    }

    // Moves back up and to the right, so that the swatches stand beside the picker, two in a row.
    cursor_y_add(-132);
    cursor_x_add(162);
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    for (size_t i = 0; i < palette.size(); ++i) {
        const glcolor& p = palette[i];
        const ImVec4 c(p.r, p.g, p.b, p.a);
        // The same colour for all three states keeps a swatch from changing under the pointer.
        ImGui::PushStyleColor(ImGuiCol_Button, c);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, c);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, c);
        ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
        const std::string id = "##col_" + std::to_string(i);
        if (ImGui::Button(id.c_str(), ImVec2(20, 0))) {
            colour = palette[i];
            changed = true;
            ImGui::CloseCurrentPopup();
        }
        // A colour dropped on a swatch replaces that palette entry in place; neither colour nor
        // changed is touched.
        if (ImGui::BeginDragDropTarget()) {
            const ImGuiPayload* pl = ImGui::AcceptDragDropPayload(IMGUI_PAYLOAD_TYPE_COLOR_4F);
            if (pl && pl->Data && pl->DataSize >= int(4 * sizeof(float))) {
                float d[4];
                std::memcpy(d, pl->Data, sizeof d);
                palette[i] = glcolor(d[0], d[1], d[2], d[3]);
            }
            ImGui::EndDragDropTarget();
        }
        ImGui::PopStyleColor(4);
        ImGui::SameLine(0, -1);
        // After two swatches the cursor stands 40 + 1.5 spacings to the right: two widths of 20,
        // two spacings from SameLine, less the half taken back after the first. Going back by that
        // amount starts the next row in the same column.
        if (i % 2 == 1) {
            cursor_y_add(20 + 0.5f * spacing.y);
            cursor_x_add(-(40 + 1.5f * spacing.x));
        } else {
            cursor_x_add(-0.5f * spacing.x);
        }
    }

    ImGui::PopItemWidth();
}

// ---- dynamic list ----

void ImGui::DynamicList::draw_entry_group(wxString& entry, const std::function<bool(wxString&)>& draw_entry)
{
    // The group makes the entry one item whose size can be measured. With a spacing of 4 and a
    // group 19 high, item_height is 27, which is also how far the cursor moves down; the callers
    // rely on that when they step back to draw over the entry.
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    cursor_y_add(m_sp);
    cursor_x_add(spacing.x);
    ImGui::BeginGroup();
    if (draw_entry && draw_entry(entry))
        changed = true;
    ImGui::EndGroup();
    const ImVec2 size = ImGui::GetItemRectSize();
    g_dl.item_height = int(2 * m_sp + size.y);
    g_dl.item_width = int(2 * spacing.x + size.x);
    cursor_y_add(m_sp);
}

// Draws the area that accepts a drop at index i and moves its height one step towards its target.
// The hovered zone opens to twice the row height, the others close again.
void ImGui::DynamicList::drop_zone(wxArrayString& entries, int i)
{
    const bool keep_dragged = (m_flags & 2) != 0;
    const int h = g_dl.item_height;
    int d = h;
    int c = -animation_step;
    if (i == g_dl.hover && g_dl.hover_seen) {
        d = 2 * h;
        c = animation_step;
    }
    if (i == g_dl.dragged)
        d = keep_dragged ? h : h / 2;

    // With a height of 27 and a step of 5, an opening zone goes 32, 37, 42, 47, 52 and then
    // straight to 54, so it never overshoots the target.
    int& e = g_dl.zone_heights[size_t(i)];
    if (c > 0)
        e = e < d - c ? e + c : d;
    else
        e = e > d - c ? e + c : d;

    // ImGui refuses invisible buttons of no size.
    const ImVec2 size(std::max(1.0f, float(g_dl.item_width + m_go)), std::max(1.0f, float(e)));
    // When the dragged entry stays in the list, a mostly opaque button in the window's background
    // colour dims it.
    if (i == g_dl.dragged && keep_dragged) {
        const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(bg.x, bg.y, bg.z, 0.7f));
        ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
        ImGui::Button("##dummy", size);
        ImGui::PopStyleColor(2);
    } else {
        ImGui::InvisibleButton("##dummy", size);
    }
    if (i == g_dl.dragged && !keep_dragged)
        cursor_y_add(-float(h / 2));

    if (ImGui::BeginDragDropTarget()) {
        if (g_dl.dragged >= 0) {
            g_dl.hover = i;
            if (i == g_dl.dragged && !keep_dragged)
                cursor_y_add(float(h / 2));
        }
        m_hovered_now = true;
        // Gives a payload only when the mouse is released over the zone; until then just the hover
        // is recorded.
        const ImGuiPayload* pl = ImGui::AcceptDragDropPayload("DynamicListPayload");
        if (pl && pl->Data && pl->DataSize == int(sizeof(int))) {
            int p = 0;
            std::memcpy(&p, pl->Data, sizeof p);
            // The index came through ImGui: only an entry of this list moves.
            if (p >= 0 && size_t(p) < entries.size() && size_t(i) < entries.size()) {
                // A copy, because RemoveAt destroys the element. The entry ends up at index i in
                // either direction: in A, B, C, moving 0 to 2 gives B, C, A, and moving 2 to 0
                // gives C, A, B.
                const wxString moved = entries[size_t(p)];
                entries.RemoveAt(size_t(p));
                entries.Insert(moved, size_t(i));
                changed = true;
            }
        }
        ImGui::EndDragDropTarget();
    }
}

// Lays a nearly transparent button over the entry just drawn and makes it the drag source, so the
// whole row can be grabbed.
void ImGui::DynamicList::drag_handle(wxArrayString& entries, const std::function<bool(wxString&)>& draw_entry,
                                     int i)
{
    const bool keep_dragged = (m_flags & 2) != 0;
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(0, 0.4f, 1.0f, 0.01f));

    const std::string id = "##SourceAt" + std::to_string(i);
    bool hovered = false;
    if (!(i == g_dl.dragged && !keep_dragged)) {
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0.4f, 1, 0));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.8f, 0.9f, 1, 0.1f));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(1, 1, 0.5f, 0.1f));
        ImGui::Button(id.c_str(), ImVec2(float(g_dl.item_width + m_go), float(g_dl.item_height)));
        hovered = ImGui::IsItemHovered();
        ImGui::PopStyleColor(3);
        ImGui::PopStyleVar();
    } else {
        // The dragged entry is not drawn in place here, but a button with its id must still be
        // submitted, since the running drag hangs on that active item.
        ImGui::InvisibleButton(id.c_str(), ImVec2(1, 1));
        cursor_y_add(-1);
    }

    if (ImGui::BeginDragDropSource()) {
        g_dl.dragging = true;
        g_dl.dragged = i;
        if (g_dl.hover < 0)
            g_dl.hover = i;
        // ImGui copies the payload, so handing it the address of a parameter is enough.
        ImGui::SetDragDropPayload("DynamicListPayload", &i, sizeof i);
        // Drawn into the drag's tooltip, where it follows the pointer.
        draw_entry_group(entries[size_t(i)], draw_entry);
        ImGui::EndDragDropSource();
    }

    // Bit 1 of the flags adds a grip image right of the entry, brighter while hovered. The cursor
    // steps cancel out: for a row of 27 and a grip of 19 they are -27 + 4, the image's 19 and
    // another 4.
    if ((m_flags & 1) && i != g_dl.dragged) {
        const float h = float(g_dl.item_height);
        cursor_x_add(float(g_dl.item_width));
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() - h + (h - float(m_gh)) / 2);
        const float a = hovered ? 208.0f / 255.0f : 30.0f / 255.0f;
        ImGui::Image(ImGui::GetIO().Fonts->TexID, ImVec2(float(m_gh) / 2, float(m_gh)), ImVec2(0.04f, 0.0f),
                     ImVec2(0.06f, 0.18f), ImVec4(1, 1, 1, a), ImVec4(1, 1, 1, 0));
        cursor_y_add((h - float(m_gh)) / 2);
    }

    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}

ImGui::DynamicList::DynamicList(wxArrayString& entries, const std::function<bool(wxString&)>& draw_entry,
                                int flags)
    : m_flags(flags)
{
    animation_step = 5;
    changed = false;
    const ImGuiStyle& style = ImGui::GetStyle();
    // Read before the vertical spacing is set to 0 below; style is a reference and would show the
    // 0 afterwards.
    m_sp = style.ItemSpacing.y;
    m_gh = int(float(g_dl.item_height) - 2 * m_sp);
    m_go = (flags & 1) ? m_gh / 2 : 0;
    m_hovered_now = false;
    const bool keep_dragged = (flags & 2) != 0;

    ImGui::PushStyleColor(ImGuiCol_DragDropTarget, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 0));

    // A changed number of entries resets the animation, so the indexing in drop_zone stays within
    // the vector.
    if (g_dl.zone_heights.size() != entries.size())
        g_dl.zone_heights.assign(entries.size(), g_dl.item_height);

    // While dragging, a zone and its entry share the same place. Above the dragged entry the zone
    // comes first, so an opened gap appears over the entry; from the dragged one on it comes last
    // and the gap appears below. That matches where the drop will insert.
    for (size_t n = 0; n < entries.size(); ++n) {
        const int i = int(n);
        ImGui::PushID(i);
        if (g_dl.dragging && i < g_dl.dragged) {
            drop_zone(entries, i);
            cursor_y_add(-float(g_dl.item_height));
        }
        // Without bit 2 of the flags the dragged entry vanishes from its row and is seen only at
        // the pointer.
        if (!(i == g_dl.dragged && !keep_dragged)) {
            draw_entry_group(entries[n], draw_entry);
            cursor_y_add(-float(g_dl.item_height));
        }
        drag_handle(entries, draw_entry, i);
        if (g_dl.dragging && i >= g_dl.dragged) {
            if (!(i == g_dl.dragged && !keep_dragged))
                cursor_y_add(-float(g_dl.item_height));
            drop_zone(entries, i);
        }
        ImGui::PopID();
    }

    // ImGui wants the keyboard while an item is active, as the drag source is, so losing that ends
    // the drag, whether it was dropped or not.
    if (g_dl.dragging && !ImGui::GetIO().WantCaptureKeyboard) {
        g_dl.dragging = false;
        g_dl.dragged = -33;
        g_dl.hover = -33;
        std::fill(g_dl.zone_heights.begin(), g_dl.zone_heights.end(), g_dl.item_height);
    }

    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    g_dl.hover_seen = m_hovered_now;
    cursor_y_add(m_sp);
}

// ---- combo adapters ----

bool ImGui_ImplKVL_wxStringArrayComboTranslator(void* data, int index, const char** out)
{
    // data is a bare array of strings whose length is not known here, so the count given to ImGui
    // must not exceed it. On a null pointer or a negative index, out is left as it was.
    if (out && data && index >= 0)
        *out = cached_combo_text(static_cast<const wxString*>(data)[index]);
    return true;
}

bool ImGui_ImplKVL_wxArrayComboTranslator(void* data, int index, const char** out)
{
    if (!out || !data)
        return true;
    const wxArrayString& a = *static_cast<const wxArrayString*>(data);
    // ImGui asks only for indexes below the count it was given; a count that
    // does not match the array must not read past it.
    *out = index >= 0 && size_t(index) < a.size() ? cached_combo_text(a[size_t(index)]) : "";
    return true;
}

// Builds the single string ImGui's combo accepts: each item ends with a zero byte, and an empty
// item ends the list. An empty entry would therefore hide those after it.
ImGui_ImplKVL_wxArrayComboTranslator2::ImGui_ImplKVL_wxArrayComboTranslator2(const wxArrayString& entries)
{
    for (const wxString& e : entries) {
        items += to_utf8(e);
        items.push_back('\0');
    }
    items.push_back('\0');
    items.push_back('\0');
}

// ---- help marker ----

void ImGui_ImplKVL_ShowHelpMarker(const char* text)
{
    ImGui::TextDisabled("(?)");
    if (!ImGui::IsItemHovered())
        return;
    // Read once, at the first hover, so a later change in the configuration shows only after a
    // restart.
    static const int width = [] {
        kvl_singleton_ref<kvl_config> conf;
        const double w = conf->getDouble("/windows/imgui/", "tooltip_width_px", 300);
        // A width from the file that no screen has (or no number) keeps the default.
        return w >= 0 && w <= 65536 ? int(w) : 300;
    }();
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(float(width));
    // Unformatted, so percent signs in the help text are printed as they stand.
    ImGui::TextUnformatted(text ? text : "");
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}
