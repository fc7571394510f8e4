#include "playlist/kvl_playlistitem_shutdown.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include <wx/app.h>
#include <wx/window.h>

#include "utils/kvl_desktop.h"
#include "utils/kvl_frame_events.h"
#include "utils/kvl_poweroff.h"
#include "utils/kvl_xml.h"
#include "widgets/kvl_imgui_helpers.h"
#include "widgets/kvl_question.h"

// Its defaults are a first undo step (the fifth field), so that the first
// edit can be taken back.
const kvl_playlistitem_shape kvl_playlistitem_shutdown::shape_row{kvl_plitem_shutdown,
                                                                  "Shutdown Command",
                                                                  "This Item will Issue System Shutdown and "
                                                                  "Software Shutdown Commands",
                                                                  true,
                                                                  load_error_text,
                                                                  true,
                                                                  true};

kvl_playlistitem_shutdown::kvl_playlistitem_shutdown(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem_shaped(c, cell, shape_row)
{
}

kvl_playlistitem_shutdown::~kvl_playlistitem_shutdown() = default;

int32_t kvl_playlistitem_shutdown::poweroff_seconds() const
{
    return std::max<int32_t>(SystemShutdown, 0) / 1000;
}

wxString kvl_playlistitem_shutdown::system_dry_run_text() const
{
    return wxString(system_text) + "\n" +
           wxString::Format("after %d s: %s -P now", int(poweroff_seconds()),
                            wxString::FromUTF8(kvl_poweroff::program()));
}

void kvl_playlistitem_shutdown::action()
{
    int64_t due = millis;
    if (DoSoftware)
        due += std::max<int32_t>(SoftwareShutdown, 0);
    else if (!DoSystem)
        return;
    set_conditional_callback("millis > " + std::to_string(due), kvl_wptr<kvl_widget>(this),
                             shutdown_callback_id, 1);
}

void kvl_playlistitem_shutdown::callback(KVL_CALLBACK cb)
{
    if (int(cb.id) != shutdown_callback_id)
        return;
    if (OnlyDryRun) {
        std::vector<wxString> notices;
        if (DoSystem)
            notices.push_back(system_dry_run_text());
        if (DoSoftware)
            notices.push_back(software_text);
        simulated_actions(std::move(notices));
        return;
    }
    if (!DoSoftware) {
        if (DoSystem)
            kvl_poweroff::start_after(poweroff_seconds());
        return;
    }
    // With the quit, the power-off waits for the exit: it must not start when
    // the gate refuses, nor before the configuration is saved.
    wxWindow* frame = kvl_get_main_frame_as_window_ptr();
    if (!frame)
        return;
    wxCommandEvent quit(wxEVT_KVL_SOFTWARESHUTDOWN, wxID_ANY);
    if (DoSystem) {
        quit.SetInt(kvl_softwareshutdown_then_poweroff);
        quit.SetExtraLong(poweroff_seconds());
    }
    wxPostEvent(frame, quit);
}

void kvl_playlistitem_shutdown::simulated_actions(std::vector<wxString> texts)
{
    if (texts.empty())
        return;
    // A modal box inside the frame's per-frame walk would run a nested event
    // loop while the registry walks its lists. The boxes go in one call: a
    // box's modal loop runs the calls queued after it, so a second call would
    // open the next box over the first instead of after it.
    auto show = [texts = std::move(texts)] {
        for (const wxString& text : texts)
            kvl_ask_question_modal(text, wxGetTranslation(dry_run_caption), wxOK);
    };
    if (wxTheApp)
        wxTheApp->CallAfter(show);
    else
        show();
}

void kvl_playlistitem_shutdown::write_attributes(TiXmlElement& e)
{
    txml(e) << tf("SoftwareShutdown", SoftwareShutdown) << tf("SystemShutdown", SystemShutdown)
            << tf("DoSoftware", DoSoftware) << tf("DoSystem", DoSystem) << tf("OnlyDryRun", OnlyDryRun);
}

void kvl_playlistitem_shutdown::read_attributes(const TiXmlElement& e)
{
    kvl_playlistitem_shape_read(e, "SoftwareShutdown", SoftwareShutdown);
    kvl_playlistitem_shape_read(e, "SystemShutdown", SystemShutdown);
    kvl_playlistitem_shape_read(e, "DoSoftware", DoSoftware);
    kvl_playlistitem_shape_read(e, "DoSystem", DoSystem);
    kvl_playlistitem_shape_read(e, "OnlyDryRun", OnlyDryRun);
}

void kvl_playlistitem_shutdown::render_fields(imgui_panel_scope& scope)
{
    using data = t_playlistitem_shutdown_data;
    auto label = [](const char* text, const char* id) { return wxGetTranslation(text).utf8_string() + id; };
    ImGui::PushItemWidth(scope.two_column_width());

    if (ImGui::Checkbox("##Software", &DoSoftware))
        scope.update_values(&data::DoSoftware, DoSoftware);
    ImGui::SameLine();
    if (DoSoftware) {
        if (ImGui::DragInt(label("Software Shutdown (ms)", "##1").c_str(), &SoftwareShutdown, 1000.0f, 0,
                           max_delay, "%d"))
            scope.update_values(&data::SoftwareShutdown, SoftwareShutdown);
    } else {
        ImGui::TextUnformatted(wxGetTranslation(software_text).utf8_string().c_str());
    }

    if (ImGui::Checkbox("##System", &DoSystem))
        scope.update_values(&data::DoSystem, DoSystem);
    ImGui::SameLine();
    if (DoSystem) {
        if (ImGui::DragInt(label("System Shutdown (ms)", "##2").c_str(), &SystemShutdown, 1000.0f,
                           std::clamp<int32_t>(SoftwareShutdown, 0, max_delay), max_delay, "%d"))
            scope.update_values(&data::SystemShutdown, SystemShutdown);
        ImGui::SameLine();
        ImGui_ImplKVL_ShowHelpMarker(wxGetTranslation(delay_help).utf8_string().c_str());
    } else {
        ImGui::TextUnformatted(wxGetTranslation(system_text).utf8_string().c_str());
    }
    ImGui::PopItemWidth();

    if (ImGui::Checkbox(label("dry-run (only dialog, no real action)", "").c_str(), &OnlyDryRun))
        scope.update_values(&data::OnlyDryRun, OnlyDryRun);
}
