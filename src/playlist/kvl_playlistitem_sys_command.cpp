#include "playlist/kvl_playlistitem_sys_command.h"

#include <imgui.h>

#include <cstring>
#include <string>

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "playlist/kvl_playlistitem_sys_command_runner.h"
#include "utils/kvl_log.h"
#include "utils/kvl_xml.h"
#include "widgets/kvl_imgui_helpers.h"
#include "widgets/kvl_question.h"

namespace {

using data = t_playlistitem_sys_command_data;
using runner = kvl_playlistitem_sys_command_runner;

// Characters the shell takes literally anywhere in a word.
constexpr const char* plain_punctuation = "@%+:,./-_";

bool plain_for_shell(wxUniChar c)
{
    if (!c.IsAscii())
        return false;
    const char a = char(c.GetValue());
    return (a >= 'a' && a <= 'z') || (a >= 'A' && a <= 'Z') || (a >= '0' && a <= '9') ||
           std::strchr(plain_punctuation, a) != nullptr;
}

} // namespace

const kvl_playlistitem_shape kvl_playlistitem_sys_command::shape_row{
    kvl_plitem_sys_command,
    "System Command",
    "This Item will Execute a System Executable Command",
    true,
    load_error_text,
    true,
    true};

kvl_playlistitem_sys_command::kvl_playlistitem_sys_command(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem_shaped(c, cell, shape_row)
{
}

kvl_playlistitem_sys_command::~kvl_playlistitem_sys_command() = default;

void kvl_playlistitem_sys_command::action()
{
    if (SystemCommandExecutable.empty())
        return;
    if (OnlyDoDryRun) {
        simulated_action(SystemCommandExecutable);
        return;
    }
    const std::string who = wxString::Format("the cell at column %d, cue %d", shown_column(), shown_cue()).utf8_string();
    switch (runner::start(text_to_utf8(SystemCommandExecutable), text_to_utf8(SystemCommandWorkingDirectory),
                          who)) {
    case runner::t_start::no_directory:
        KVL_INFO("%s", no_directory_text);
        break;
    case runner::t_start::not_started:
        KVL_INFO("%s", not_started_text);
        break;
    case runner::t_start::started:
        break;
    }
}

void kvl_playlistitem_sys_command::simulated_action(const wxString& text)
{
    kvl_ask_question_modal(text, wxGetTranslation(caption), wxOK);
}

wxString kvl_playlistitem_sys_command::quoted_for_shell(const wxString& path)
{
    bool plain = !path.empty();
    for (const wxUniChar c : path)
        plain = plain && plain_for_shell(c);
    if (plain)
        return path;
    wxString out = "'";
    for (const wxUniChar c : path) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

void kvl_playlistitem_sys_command::on_choose_file(imgui_panel_scope& scope)
{
    const wxString chosen = ask_file(wxGetTranslation(choose_file_message), SystemCommandExecutable,
                                     wxString(), wxGetTranslation(file_wildcard));
    if (chosen.empty())
        return;
    scope.update_values(&data::SystemCommandExecutable, quoted_for_shell(chosen));
    // The folder of the file, for this cell alone.
    if (SystemCommandWorkingDirectory.empty())
        SystemCommandWorkingDirectory = wxFileName(chosen).GetPath(wxPATH_GET_VOLUME, wxPATH_NATIVE);
}

void kvl_playlistitem_sys_command::on_choose_folder(imgui_panel_scope& scope)
{
    const wxString chosen =
        ask_folder(wxGetTranslation(choose_folder_message), SystemCommandWorkingDirectory);
    if (!chosen.empty())
        scope.update_values(&data::SystemCommandWorkingDirectory, chosen);
}

void kvl_playlistitem_sys_command::on_clear(imgui_panel_scope& scope, wxString data::*field)
{
    if ((static_cast<data&>(*this).*field).empty())
        return;
    const wxString ask = wxGetTranslation(clear_entry_text);
    if (kvl_ask_question_modal(ask, ask, wxYES_NO | wxNO_DEFAULT) == wxID_YES)
        scope.update_values(field, wxString());
}

void kvl_playlistitem_sys_command::write_attributes(TiXmlElement& e)
{
    write_text_attribute(e, "SystemCommandExecutable", SystemCommandExecutable);
    write_text_attribute(e, "SystemCommandWorkingDirectory", SystemCommandWorkingDirectory);
    txml(e) << tf("OnlyDoDryRun", OnlyDoDryRun);
}

void kvl_playlistitem_sys_command::read_attributes(const TiXmlElement& e)
{
    read_text_attribute(e, "SystemCommandExecutable", SystemCommandExecutable);
    read_text_attribute(e, "SystemCommandWorkingDirectory", SystemCommandWorkingDirectory);
    kvl_playlistitem_shape_read(e, "OnlyDoDryRun", OnlyDoDryRun);
}

void kvl_playlistitem_sys_command::render_fields(imgui_panel_scope& scope)
{
    // One row per field: its chooser, "X" and the help marker.
    const auto row = [&](wxString data::*field, const char* id, const char* help,
                         void (kvl_playlistitem_sys_command::*choose)(imgui_panel_scope&)) {
        const wxString& text = static_cast<data&>(*this).*field;
        const std::string label = (text.empty() ? translated_utf8("...") : text.utf8_string()) + "##" + id;
        if (ImGui::Button(label.c_str(), ImVec2(scope.one_column_width(), 0)))
            (this->*choose)(scope);
        ImGui::SameLine();
        if (ImGui::Button((std::string("X##") + id).c_str()))
            on_clear(scope, field);
        ImGui::SameLine();
        ImGui_ImplKVL_ShowHelpMarker(translated_utf8(help).c_str());
    };
    row(&data::SystemCommandExecutable, "1", "Enter e.g. ~/test.sh",
        &kvl_playlistitem_sys_command::on_choose_file);
    row(&data::SystemCommandWorkingDirectory, "2", "Enter Working Directory, e.g. C:/Windows/",
        &kvl_playlistitem_sys_command::on_choose_folder);
    if (ImGui::Checkbox(translated_utf8("dry-run (only dialog, no real action)").c_str(), &OnlyDoDryRun))
        scope.update_values(&data::OnlyDoDryRun, OnlyDoDryRun);
}
