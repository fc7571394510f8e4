/*
 * Two text buttons turn a double click into a question put through a replaceable static provider,
 * and the answer becomes button_text. An unset provider counts as a cancel. Both tell the target
 * only after the new text is in place, so its handler can read it from the button. They differ in
 * the base class's share: the editable button keeps the double click to itself, the file-name
 * button passes it on last.
 */
#include "widgets/kvl_editabletextbutton.h"

#include <wx/defs.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/textdlg.h>
#include <wx/translation.h>

std::optional<wxString> kvl_ask_text_modal(const wxString& message, const wxString& caption,
                                           const wxString& text)
{
    wxTextEntryDialog dlg(nullptr, message, caption, text, wxOK | wxCANCEL | wxCENTRE, wxDefaultPosition);
    if (dlg.ShowModal() != wxID_OK)
        return std::nullopt;
    return dlg.GetValue();
}

wxString kvl_ask_file_modal(const wxString& title, const wxString& dir, const wxString& file,
                            const wxString& wildcard)
{
    return wxFileSelector(title, dir, file, wxEmptyString, wildcard, wxFD_OPEN, nullptr);
}

wxString kvl_ask_dir_modal(const wxString& message, const wxString& dir)
{
    return wxDirSelector(message, dir, wxDD_DEFAULT_STYLE, wxDefaultPosition, nullptr);
}

// ------------------------------------------------------ editable text button

kvl_editabletextbutton::kvl_editabletextbutton()
    : dialog_message(wxGetTranslation("Change Text")), dialog_caption(wxGetTranslation("Enter text"))
{
}

kvl_editabletextbutton::~kvl_editabletextbutton() = default;

void kvl_editabletextbutton::set_message_and_caption(wxString message, wxString caption)
{
    dialog_message = std::move(message);
    dialog_caption = std::move(caption);
}

void kvl_editabletextbutton::pointer_callback(ZEIGERSTATUS& zs)
{
    if (zs.state != kvl_zs::double_click) {
        kvl_textbutton::pointer_callback(zs);
        return;
    }
    // Sent before the question, while button_text is still the old one. After a cancel no second
    // notice follows.
    tell_target(0, kvl_cb::text_edit_opened);
    std::optional<wxString> entered =
        ask_text ? ask_text(dialog_message, dialog_caption, button_text) : std::nullopt;
    // Only a cancel ends here. OK on an empty field yields an empty string, which clears the text
    // and is reported like any other.
    if (!entered)
        return;
    button_text = *entered;
    tell_target(0, kvl_cb::text_replaced);
}

// ---------------------------------------------------------- file-name button

kvl_filenamebutton::kvl_filenamebutton(wxString ext)
{
    setExtension(std::move(ext));
}

kvl_filenamebutton::~kvl_filenamebutton() = default;

void kvl_filenamebutton::setExtension(wxString ext)
{
    extension = std::move(ext);
    // The whole wildcard goes into the title: "*.xml" gives "Choose a file of type *.xml".
    select_message = wxGetTranslation("Choose a file of type") + " " + extension;
    start_dir.clear();
    start_file.clear();
}

void kvl_filenamebutton::pointer_callback(ZEIGERSTATUS& zs)
{
    if (zs.state == kvl_zs::double_click) {
        const wxString chosen =
            ask_file ? ask_file(select_message, start_dir, start_file, extension) : wxString();
        bool replace = !chosen.empty();
        if (!replace) {
            // Only a cancel asks, and No is the default: a box that answers by
            // itself keeps the name, so an unattended show never loses it.
            const wxString q = wxGetTranslation("Clear filename?");
            replace = ask_question && ask_question(q, q, wxYES_NO | wxNO_DEFAULT) == wxID_YES;
        }
        if (replace) {
            // After a Yes to the question chosen is still empty, so this same assignment clears
            // the name.
            button_text = chosen;
            tell_target(0, kvl_cb::text_replaced);
        }
    }
    // The base sees the double click after the text has changed and the target has been told.
    kvl_textbutton::pointer_callback(zs);
}
