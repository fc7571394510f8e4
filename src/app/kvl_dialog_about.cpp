/*
 * Builds a modal box of three text pages from fixed texts, product constants and one configured
 * address. The constructor makes the controls first, then set_properties and do_layout title,
 * arrange and size them, so both may rely on the member pointers being set. The texts are put
 * together anew for each dialog, through the same product_line and support_address that other code
 * can call. The windows belong to their wx parents and the sizers to the windows they are set on,
 * so nothing is deleted here.
 */
#include "app/kvl_dialog_about.h"

#include "app/kvl_product.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// A raw string, so its line breaks and blank lines appear in the field exactly as typed here, and
// a closing parenthesis followed by a double quote would end it early. Keep it valid UTF-8:
// wxString::FromUTF8 answers an empty string for a malformed sequence, which would leave the whole
// page blank. The text refers to the Hints and About pages and to the (s) marker, so a change to
// those belongs here too.
const char* const license_text = R"(End user license agreement

for the Korvalith media server and show-control software

Please read this agreement carefully before you use the software. By installing, copying or
otherwise using the software you agree to be bound by the terms of this agreement. If you do not
agree to them, do not install or use the software.

1. Definitions

"Software" means the Korvalith program in machine-readable form, its effect packs, shaders,
pictures and other resources, the documentation delivered with it, and any updates or additions
to it that the owner makes available to you.

"Owner" means the holder of the rights in the software, the Korvalith developers.

"You" means the person or the organisation that installs or uses the software.

"Show" means any production, installation, presentation or event for which you use the software
to play, mix or output media.

2. Grant of licence

The owner grants you a non-exclusive, non-transferable right to install and use the software on
the computers you operate, for your own productions and for productions you run for others. You
may make copies of the software for backup and for preparing shows on further computers, provided
every copy carries this agreement and the owner's notices unchanged.

3. Restrictions

You may not rent, lease or sell the software as such, nor remove or alter the owner's notices.
You may not reverse engineer, decompile or disassemble the software except where the law you are
subject to expressly allows it despite this restriction. Libraries delivered with the software
are licensed to you under their own licences, which take precedence over this agreement for
those libraries; their authors are named on the About page.

4. Your material

Media, show files, mappings, playlists, scripts and other material you make or load with the
software remain yours. The software stores them in the files and folders you choose and in its
own configuration folder; it sends nothing to the owner. When you enable network functions
(remote control, time synchronisation, media-server protocols, output streams), the software
exchanges data with the peers you configure; you are responsible for the networks you connect it
to and for the settings you choose, in particular those marked (s) in the settings dialogs.

5. Updates

The owner may offer updates. The update check asks the configured update server which version is
current and shows the answer; it installs nothing. Updates are subject to this agreement unless
they come with an agreement of their own.

6. Show operation

The software is made for live use, but no software is free of faults. You are responsible for
testing your shows on the equipment they run on, for keeping backups of your show files and
media, and for having a fallback for every show where a failure would cause harm or loss. Do not
use the software to control equipment whose malfunction could endanger persons (for example
rigging, pyrotechnics or machinery) unless a separate safety system that does not depend on the
software protects them.

7. Warranty

The software is provided "as is". To the extent the law allows, the owner gives no warranty of
any kind, express or implied, including warranties of merchantability, fitness for a particular
purpose and non-infringement. The whole risk as to the quality and performance of the software is
with you.

8. Limitation of liability

To the extent the law allows, the owner is not liable for any damages arising from the use of or
the inability to use the software, including lost profits, lost data, interrupted shows and
damage to equipment, even if the owner has been advised of the possibility of such damages. Where
liability cannot be excluded, it is limited to the amount you paid for the software.

9. Term

This agreement is in force until it is ended. It ends automatically when you fail to comply with
any of its terms. When it ends you must stop using the software and delete your copies of it.
Sections 4, 7, 8 and 10 stay in force after it has ended.

10. General

If a provision of this agreement is found invalid, the remaining provisions stay in force and the
invalid provision is replaced by a valid one that comes closest to its purpose. This agreement is
the complete agreement between you and the owner about the software and supersedes earlier
agreements about it. Changes to it must be made in writing.

Questions about this agreement go to the support address named on the Hints page.
)";

// A function and not a constant because the address comes from the configuration, which is read
// when a dialog is built. A changed address therefore shows in the next dialog, not in one already
// open.
wxString hints_text()
{
    // Neighbouring literals are joined by the compiler before any plus is applied, so each plus
    // has the wxString on one side. A plus between two bare literals would not compile.
    return "Welcome to the settings area of Korvalith\n"
           "\n"
           "\n"
           "- Please mail to " +
           kvl_dialog_about::support_address() +
           " if you have questions.\n"
           "\n"
           "- Some settings need an application restart, marked (r)\n"
           "- Some settings have a performance impact, marked (p)\n"
           "- Some settings need a lot of system RAM marked (m)\n"
           "- Some settings may imply a security risk because they open network ports etc, marked (s)\n"
           "- Some settings are at EOL ('end of life' e.g. SWF) and will be removed. Do not use for new "
           "productions, marked (e)\n"
           "\n"
           "- Have fun!";
}

wxString about_text()
{
    // The line breaks are part of the text: the label is not told to wrap, so each credit must fit
    // the page's width on its own line.
    return "\n\nYou are using\n" + kvl_dialog_about::product_line() +
           "\n\n"
           "This Software uses\n"
           " -  the wxWindows library\n"
           " -  the ffmpeg library\n"
           " -  the FreeImage open source image library (FIPL)\n"
           " -  the fast Compression library from Marc Alexander Lehmann (LibLZF)\n"
           " -  the fast function evaluator from Ingo Berg (muParser)\n"
           " -  the TinyXML library from Lee Thomason\n"
           " -  the OSC library from Ross Bencina (oscpack)\n"
           " -  the FBO library from the Korvalith developers\n"
           " -  the Smartpointer library from the Korvalith developers\n"
           " -  the glm library from G-Truc Creation\n"
           " -  the imgui library from Omar Cornut and the Dear ImGui contributors\n"
           "\n"
           "Korvalith is (c) the Korvalith developers. All rights reserved.\n";
}

} // namespace

// The unnamed size and style parameters have no effect: the base class gets the class constants
// and the default dialog style. The title and position given are used at first, then replaced by
// set_properties and by the centring in do_layout.
kvl_dialog_about::kvl_dialog_about(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                                   const wxSize&, long)
    : wxDialog(parent, id, title, pos, wxSize(width, height), wxDEFAULT_DIALOG_STYLE)
{
    // The notebook comes first because it is the parent of the three panels. Being its children
    // does not yet make them pages; do_layout adds them once they have their contents.
    m_notebook = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0);
    page_hints = new wxPanel(m_notebook, wxID_ANY);
    page_license = new wxPanel(m_notebook, wxID_ANY);
    page_about = new wxPanel(m_notebook, wxID_ANY);
    m_license = wxString::FromUTF8(license_text);
    // wxTE_MULTILINE is needed for the line breaks to show. Typing changes the control's own text
    // only; m_license keeps the agreement as loaded.
    text_ctrl_license =
        new wxTextCtrl(page_license, wxID_ANY, m_license, wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
    label_hints = new wxStaticText(page_hints, wxID_ANY, hints_text());
    label_about = new wxStaticText(page_about, wxID_ANY, about_text());
    // The stock id does two jobs: with an empty label wx supplies its standard OK text, and
    // wxDialog itself ends the modal loop with wxID_OK when the button is pressed, so no handler
    // is bound here.
    button_ok = new wxButton(this, wxID_OK, wxEmptyString);
    set_properties();
    do_layout();
}

wxString kvl_dialog_about::product_line()
{
    // __DATE__ and __TIME__ are fixed when this source file is compiled. A build that recompiles
    // only other sources keeps the earlier stamp, so it dates this file's object and not the link.
    return kvl_product::name + " " + kvl_product::line_name + " " + kvl_product::version + " BUILD " +
           kvl_product::build + " ( no special rev tag ) " + __DATE__ + "/" + __TIME__;
}

wxString kvl_dialog_about::support_address()
{
    // Looked up on each call; the last argument is the address to fall back on when none is
    // configured.
    return kvl_singleton_ref<kvl_config>()->getString("/about/", "support_mail", "support@korvalith.org");
}

void kvl_dialog_about::set_properties()
{
    SetTitle("About");
    SetSize(wxSize(width, height));
}

// Works from the inside out: each page gets its sizer and minimum size, then the pages join the
// notebook, and last the notebook and button row are laid out in the dialog.
void kvl_dialog_about::do_layout()
{
    auto* hints_sizer = new wxBoxSizer(wxHORIZONTAL);
    hints_sizer->Add(label_hints, 0, 0, 0);
    page_hints->SetSizer(hints_sizer);
    hints_sizer->Fit(page_hints);
    // Makes the fitted size the panel's minimum as well, so it counts when the notebook works out
    // how much room it needs.
    hints_sizer->SetSizeHints(page_hints);

    auto* license_sizer = new wxBoxSizer(wxHORIZONTAL);
    // Proportion 1 stretches the field along the row and wxEXPAND across it, so it fills the page
    // and scrolls its long text. The labels on the other pages have proportion 0 and keep their
    // natural size.
    license_sizer->Add(text_ctrl_license, 1, wxEXPAND, 0);
    page_license->SetSizer(license_sizer);
    license_sizer->Fit(page_license);
    license_sizer->SetSizeHints(page_license);

    auto* about_sizer = new wxBoxSizer(wxVERTICAL);
    about_sizer->Add(label_about, 0, 0, 0);
    page_about->SetSizer(about_sizer);
    about_sizer->Fit(page_about);
    about_sizer->SetSizeHints(page_about);

    // The order of these calls is the order of the tabs, indexes 0 to 2, and the page added first
    // is the one shown when the box opens.
    m_notebook->AddPage(page_hints, "Hints");
    m_notebook->AddPage(page_license, "License");
    m_notebook->AddPage(page_about, "About");

    auto* main_sizer = new wxBoxSizer(wxVERTICAL);
    // The notebook takes all height the button row leaves. With a client height of 560 and a
    // button 30 high, the row needs 30 plus a border of 5 above and below, 40 in all, and the
    // notebook gets 520.
    main_sizer->Add(m_notebook, 1, wxEXPAND, 0);
    auto* button_row = new wxBoxSizer(wxHORIZONTAL);
    button_row->Add(button_ok, 0, 0, 0);
    main_sizer->Add(button_row, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    SetSizer(main_sizer);
    Layout();
    // Sets the fixed size again after the layout, so the box ends at 900 x 600 whatever the pages
    // asked for.
    SetSize(wxSize(width, height));
    // Comes after the last SetSize because the centred position is worked out from the current
    // size; a later resize would leave the box off centre.
    Centre();
}
