/*
 * Draws a file button and an "X", and reports what the operator decided without storing it. An
 * empty optional means no change, while an optional holding an empty string means the name was
 * cleared, so callers must test the optional and not the text.
 */
#include "playlist/kvl_playlistitem_file_row.h"

#include <imgui.h>

#include <wx/intl.h>
#include <wx/msgdlg.h>

std::optional<wxString> kvl_playlistitem_file_row::choose(const wxString& old) const
{
    const wxString chosen = ask_file(choose_message, wxString(), wxString(), wildcard);
    if (!chosen.empty())
        return chosen;
    // A cancelled selection with no name set leaves nothing to clear, so no question is asked.
    if (old.empty())
        return std::nullopt;
    const wxString ask = wxGetTranslation(clear_filename_text);
    if (kvl_ask_question_modal(ask, ask, wxYES_NO) != wxID_YES)
        return std::nullopt;
    return wxString();
}

std::optional<wxString> kvl_playlistitem_file_row::clear(const wxString& old)
{
    if (old.empty())
        return std::nullopt;
    const wxString ask = wxGetTranslation(clear_entry_text);
    if (kvl_ask_question_modal(ask, ask, wxYES_NO) != wxID_YES)
        return std::nullopt;
    return wxString();
}

std::optional<wxString> kvl_playlistitem_file_row::render(const wxString& name, float width) const
{
    const wxString old = name;
    const std::string label = old.empty() ? (wxGetTranslation("...") + empty_id).utf8_string() : old.utf8_string();
    std::optional<wxString> changed;
    if (ImGui::Button(label.c_str(), ImVec2(width, 0)))
        changed = choose(old);
    if (tooltip && !old.empty() && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", old.utf8_string().c_str());
    ImGui::SameLine();
    // The button call stands first so that "X" is drawn even in a frame where the file button
    // already produced a change.
    if (ImGui::Button("X") && !changed)
        changed = clear(old);
    return changed;
}
