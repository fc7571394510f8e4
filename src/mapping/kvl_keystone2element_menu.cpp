// The element's section of the keystone side panel: an ImGui tree node named
// after the element, which is dragged onto another entry to move the element
// to that place in the drawing order, with the construction modes, the helper
// picture, the content track and layer, the geometry fields, the UV view flag
// and the duplicate and delete buttons. Called inside the manager's panel
// window during an ImGui frame; main thread only.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <imgui.h>
#include <wx/intl.h>

#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2elementcontrol.h"
#include "utils/kvl_glstate.h"

namespace {

const ImVec4 hovered_text_colour(1.0f, 0.63f, 0.0f, 1.0f);
constexpr float geometry_item_width = 75;
constexpr float list_item_width = 100;
constexpr float rotation_limit = 9000; // hundredths of a degree
constexpr int input_step = 1;
constexpr int input_step_fast = 100;

// The translated word and its fixed id suffix, as ImGui takes it.
std::string label(const char* word, int id)
{
    return (wxGetTranslation(word) + "##" + wxString::Format("%d", id)).utf8_string();
}

// The position of `text` in `items` (case-sensitive), or -1 when missing.
int list_position(const wxArrayString& items, const wxString& text)
{
    const int i = items.Index(text, true);
    return i == wxNOT_FOUND ? -1 : i;
}

// A combo over `items`. A position outside the list shows no entry and stays
// as it is until an entry is chosen; true when one was chosen.
bool list_combo(const std::string& name, int& position, const wxArrayString& items)
{
    const int count = int(items.GetCount());
    std::vector<std::string> texts;
    texts.reserve(size_t(count));
    for (const wxString& s : items)
        texts.push_back(s.utf8_string());
    const bool valid = position >= 0 && position < count;
    bool chosen = false;
    if (ImGui::BeginCombo(name.c_str(), valid ? texts[size_t(position)].c_str() : "")) {
        for (int i = 0; i < count; ++i) {
            ImGui::PushID(i);
            const bool current = i == position;
            if (ImGui::Selectable(texts[size_t(i)].c_str(), current)) {
                position = i;
                chosen = true;
            }
            if (current)
                ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return chosen;
}

} // namespace

bool kvl_keystone2element::element_menu_fn(int index)
{
    kvl_keystone2* ks = kvl_keystone2::instance;
    const kvl_wptr<kvl_keystone2element> self(this);
    bool coloured = false;
    if (ks && ks->is_hovered_element(self)) {
        ImGui::PushStyleColor(ImGuiCol_Text, hovered_text_colour);
        coloured = true;
    }
    const std::string name = keystone_element_name.utf8_string();
    const std::string node = name + "##" + std::to_string(index);
    const bool open = ImGui::TreeNode(node.c_str());

    // The node itself (not its last child) is the drop target and the drag source.
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(list_payload_type)) {
            kvl_keystone2element* moved = nullptr;
            if (p->DataSize == int(sizeof moved))
                std::memcpy(&moved, p->Data, sizeof moved);
            // Only an address that is still a listed element is taken at its word.
            if (ks && moved && moved != this) {
                const auto it = std::find_if(ks->elements.begin(), ks->elements.end(),
                                             [moved](const auto& h) { return h.get() == moved; });
                if (it != ks->elements.end()) {
                    const kvl_wptr<kvl_keystone2element> dropped = *it;
                    ks->shift_elements(dropped, self);
                }
            }
        }
        ImGui::EndDragDropTarget();
    }
    if (ImGui::BeginDragDropSource()) {
        kvl_keystone2element* me = this;
        ImGui::SetDragDropPayload(list_payload_type, &me, sizeof me);
        ImGui::TextUnformatted(name.c_str());
        ImGui::EndDragDropSource();
    }

    if (open) {
        if (coloured) {
            ImGui::PopStyleColor();
            coloured = false;
        }
        element_menu_name();
        element_menu_show_construction();
        element_menu_worker();
        ImGui::NewLine();
        ImGui::TreePop();
    }
    if (coloured)
        ImGui::PopStyleColor();
    return true;
}

void kvl_keystone2element::element_menu_show_construction()
{
    int mode = std::clamp(int(construction_mode), 0, 2);
    for (int m = 0; m < 3; ++m)
        ImGui::RadioButton(construction_mode_names[m].utf8_string().c_str(), &mode, m);
    set_construction_mode(keystone2element_construction_mode_t(mode));
}

void kvl_keystone2element::element_menu_worker()
{
    element_menu_helpertexture();
    if (element_type == kind_element)
        element_menu_track_layer_number();

    ImGui::PushItemWidth(geometry_item_width * gcs());
    if (ImGui::TreeNode("Geometry")) {
        if (ImGui::DragFloat(label("Rotation", 1118).c_str(), &frotation, 1.0f, -rotation_limit,
                             rotation_limit, "%.0f")) {
            // A typed "nan" or "inf" must not reach the grid.
            frotation = std::isfinite(frotation) ? std::clamp(frotation, -rotation_limit, rotation_limit)
                                                 : applied_rotation;
            rotate_pivots();
        }
        // While a field is active ImGui hands back its typed text every frame;
        // only a value that differs from the element's after clamping counts.
        int scale = iscale;
        if (ImGui::InputInt(label("Scale", 1123).c_str(), &scale, input_step, input_step_fast)) {
            scale = std::clamp(scale, min_scale, max_scale);
            if (scale != iscale) {
                iscale = scale;
                scale_pivots();
            }
        }
        int count = inumpivots;
        if (ImGui::InputInt(label("Pivots", 1129).c_str(), &count, input_step, input_step_fast)) {
            count = std::clamp(count, min_pivots, max_pivots);
            if (count != inumpivots) {
                set_construction_mode(mode_pivot);
                inumpivots = count;
                initPivots(0);
            }
        }
        int grade = iprecision;
        if (ImGui::InputInt(label("Grade", 1136).c_str(), &grade, input_step, input_step_fast)) {
            grade = std::clamp(grade, min_precision, max_precision);
            if (grade != iprecision) {
                iprecision = grade;
                initPivots(0);
            }
        }
        ImGui::TreePop();
    }
    ImGui::PopItemWidth();

    if (element_type == kind_element)
        element_menu_show_in_uv();
    if (!element_menu_duplicate()) {
        ImGui::SameLine();
        element_menu_delete();
    }
}

void kvl_keystone2element::element_menu_helpertexture()
{
    const wxArrayString& names = kvl_keystone2elementcontrol::tex_types;
    const wxArrayString& sizes = kvl_keystone2elementcontrol::tex_sizes;
    ImGui::PushItemWidth(list_item_width * gcs());
    if (ImGui::TreeNode(label("Helpers", 1202).c_str())) {
        // A stored name or size the lists do not hold shows no entry and is
        // kept until an entry of its own list is chosen.
        int name_pos = list_position(names, helper_texture);
        int size_pos = list_position(sizes, helper_texture_size);
        bool changed = list_combo(label("Content", 1211), name_pos, names);
        const bool helper_chosen = !helper_texture.empty() && helper_texture != "Video";
        if (helper_chosen)
            changed = list_combo(label("Resolution", 1216), size_pos, sizes) || changed;
        if (changed) {
            if (name_pos >= 0)
                helper_texture = names[size_t(name_pos)];
            if (size_pos >= 0)
                helper_texture_size = sizes[size_t(size_pos)];
            mesh_dirty = true;
        }
        if (helper_chosen && ImGui::Checkbox(label("Use Element UV", 1232).c_str(), &use_element_uv))
            mesh_dirty = true;
        ImGui::TreePop();
    }
    ImGui::PopItemWidth();
}

void kvl_keystone2element::element_menu_track_layer_number()
{
    ImGui::PushItemWidth(list_item_width * gcs());
    if (ImGui::TreeNode(label("Content", 1184).c_str())) {
        list_combo(label("Track", 1188), video_track_number, kvl_keystone2elementcontrol::video_tracks);
        if (video_track_number > 0)
            list_combo(label("Layer", 1191), video_layer_number, kvl_keystone2elementcontrol::video_layers);
        ImGui::TreePop();
    }
    ImGui::PopItemWidth();
}

bool kvl_keystone2element::element_menu_duplicate()
{
    const bool pressed = ImGui::Button(label("Duplicate", 1246).c_str());
    if (pressed) {
        ensure_be_selected(1);
        if (kvl_keystone2::instance)
            kvl_keystone2::instance->duplicate_active_elements();
    }
    return pressed;
}

bool kvl_keystone2element::element_menu_delete()
{
    const bool pressed = ImGui::Button(label("Delete", 1258).c_str());
    if (pressed && can_delete())
        delete_through_editor();
    return pressed;
}

void kvl_keystone2element::element_menu_show_in_uv()
{
    ImGui::Checkbox(label("Show in UV View", 1270).c_str(), &bshow_in_uv);
}
