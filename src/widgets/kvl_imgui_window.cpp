/*
 * Ties ImGui windows to GL widgets in three ways that share the ImGui context. A sizer member
 * loads its floating flag when built, raises it during a title-bar drag and stores it when
 * destroyed. The vertical sizer starts from the area its callback gives and walks its members from
 * the top, taking off what the docked ones occupy. A drag is published frame by frame while it
 * lasts and resolved at the drop; both steps meet in the file-wide handle and drag number, so just
 * the latest published widget can be resolved.
 */
#include "widgets/kvl_imgui_window.h"

#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/kvl_widgetresolver.h"

namespace {

// What a "kvl_widget" payload holds: the widget's runtime id and the number of
// the drag that published it. Runtime ids are handed out again after a widget
// is deleted, so the id alone could name a newcomer: the drag's own handle to
// the widget, which empties with the widget, decides.
struct t_payload_data {
    uint32_t runtime_id;
    uint32_t drag;
};
static_assert(sizeof(t_payload_data) == 8);

kvl_wptr<kvl_widget> g_published;
uint32_t g_drag = 0;

} // namespace

// ---- sizer member ----

std::string t_kvl_imgui_sizer_member::config_section(const std::string& window_name)
{
    return "/windows/misc/" + window_name;
}

t_kvl_imgui_sizer_member::t_kvl_imgui_sizer_member(kvl_wptr<kvl_widget> o, const std::string& name)
    : owner(o), window_name(name)
{
    if (window_name.empty())
        return;
    kvl_singleton_ref<kvl_config> conf;
    floating = conf->getBool(config_section(window_name), config_key, false);
}

t_kvl_imgui_sizer_member::~t_kvl_imgui_sizer_member()
{
    if (!window_name.empty()) {
        try {
            kvl_singleton_ref<kvl_config> conf;
            conf->setBool(wxString::FromUTF8(config_section(window_name)), config_key, floating);
        } catch (...) {
            // A destructor must not throw; the state is then not kept.
        }
    }
    owner.release();
}

int t_kvl_imgui_sizer_member::sizer_member_get_imgui_standard_window_flags() const
{
    return floating ? 0 : (ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoBringToFrontOnFocus);
}

bool t_kvl_imgui_sizer_member::sizer_member_check_floating_status()
{
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g || !g->CurrentWindow)
        return floating;
    // Without the zero test, an unset MoveId would match "nothing active". Nothing here clears the
    // flag, so a window once torn off stays floating.
    if (g->ActiveId != 0 && g->ActiveId == g->CurrentWindow->MoveId &&
        ImGui::IsMouseDragging(ImGuiMouseButton_Left))
        floating = true;
    return floating;
}

void t_kvl_imgui_sizer_member::sizer_member_adapt_windowsize_to_floating_state(BBOX& box) const
{
    // Fixed at the first call for the whole process, so a later style change has no effect.
    static const float c = ImGui::GetCurrentContext() ? ImGui::GetStyle().IndentSpacing : 21.0f;
    // A box no taller than the strip is left alone, since raising y1 would turn it upside down.
    if (floating && box.y2 > box.y1 + c)
        box.y1 += c;
}

// ---- vertical stacking ----

float t_kvl_imgui_sizer_vertical::title_height()
{
    // -1 means not measured yet. The 0 returned outside a frame is not stored, so a later call can
    // still measure.
    static float height = -1;
    if (height >= 0)
        return height;
    ImGuiContext* g = ImGui::GetCurrentContext();
    // Outside a frame ImGui has no current font: nothing to measure yet.
    if (!g || g->FontSize <= 0)
        return 0;
    height = 2 * ImGui::GetStyle().FramePadding.y + ImGui::GetTextLineHeight() + 2;
    return height;
}

// With an area from y 0 to 600 and title bars of 21, an open docked member 200 high and a closed
// one above the widget leave y2 = 600 - 200 - 21 - 21 = 358. A widget that is no member gets what
// remains below all of them.
BBOX t_kvl_imgui_sizer_vertical::get_my_extents(kvl_wptr<kvl_widget> widget)
{
    if (!area_extents)
        return BBOX();
    BBOX box = area_extents(widget);
    if (box.y2 - box.y1 <= 0 && box.x2 - box.x1 <= 0)
        return box;
    const float th = title_height();
    for (t_kvl_imgui_sizer_member* m : members) {
        if (!m)
            continue;
        // Comes before the floating test, so a floating member still learns its docked place.
        if (m->owner.get() == widget.get()) {
            if (box.y2 - box.y1 < 0 || box.x2 - box.x1 < 0)
                box.zero();
            return box;
        }
        if (m->floating)
            continue;
        if (m->window_open) {
            const BBOX e = m->owner->getExtents(); // an owner gone throws "Null pointer"
            box.y2 -= std::fabs(e.y2 - e.y1);
        }
        box.y2 -= th;
    }
    return box;
}

// ---- drag payload ----

t_kvl_2_imgui_payload::t_kvl_2_imgui_payload()
{
    if (kvl_widget::mr)
        widget = kvl_widget::mr->active_widget;
    if (kvl_widget* w = widget.get())
        runtime_id = w->runtime_id;
}

bool t_kvl_2_imgui_payload::show_tooltip()
{
    kvl_wptr<kvl_widget> w = widget;
    if (!w)
        return false;
    try {
        if (w->pointer_near())
            return false;
        kvl_singleton_ref<kvl_widgetresolver> resolver;
        return !resolver->lookup(w).IsEmpty();
    } catch (const std::exception&) {
        return false; // gone meanwhile, or no address to be had
    }
}

void t_kvl_2_imgui_payload::publish(const char* tooltip_text)
{
    kvl_wptr<kvl_widget> w = widget;
    if (!w || !ImGui::GetCurrentContext())
        return;
    // Runs every frame of a drag, so the number moves on only when the widget differs from the
    // last one published. If widget 12 is deleted and its id reused, publishing the newcomer
    // raises the number, and the old payload no longer matches.
    if (g_published.get() != w.get()) {
        ++g_drag;
        g_published = w;
    }
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceExtern)) {
        const t_payload_data data{runtime_id, g_drag};
        // ImGui copies the bytes into its own buffer, so a local is enough.
        ImGui::SetDragDropPayload(payload_type, &data, sizeof data);
        if (tooltip_text)
            ImGui::TextUnformatted(tooltip_text);
        ImGui::EndDragDropSource();
    }
}

kvl_wptr<kvl_widget> t_kvl_2_imgui_payload::resolve(const ImGuiPayload* payload)
{
    if (!payload || !payload->IsDataType(payload_type) || !payload->Data ||
        payload->DataSize != int(sizeof(t_payload_data)))
        return {};
    t_payload_data data;
    std::memcpy(&data, payload->Data, sizeof data);
    if (data.drag != g_drag)
        return {};
    kvl_wptr<kvl_widget> w = g_published;
    if (!w || w->runtime_id != data.runtime_id)
        return {};
    // The registry, when there is one, must also still give this very widget for the id.
    if (kvl_widget::mr && kvl_widget::mr->getWidget(int(data.runtime_id)).get() != w.get())
        return {};
    return w;
}

kvl_wptr<kvl_widget> t_kvl_2_imgui_payload::accept(ImGuiDragDropFlags flags)
{
    return resolve(ImGui::AcceptDragDropPayload(payload_type, flags));
}
