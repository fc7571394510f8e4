// The main window's project-versus-system configuration check and its restart prompt.
#include "app/kvl_frame.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <wx/filename.h>
#include <wx/font.h>
#include <wx/radiobut.h>
#include <wx/settings.h>

#include "app/kvl_frame_services.h"
#include "dialogs/kvl_dialog_config_mismatch.h"
#include "utils/kvl_config.h"
#include "utils/kvl_log.h"
#include "utils/kvl_paths.h"
#include "utils/kvl_singleton.h"

namespace {

// Used twice: as the first line of the logged report and, translated, as the dialog's title. The
// report keeps the untranslated text.
const char* const mismatch_text = "C003: Mismatch between project and system property detected";
const char* const unreadable_entry_text = "C004: Cannot read project and system property database file";
// The fifth field must equal this mark exactly to ask for a restart; any other text means none is
// needed.
const char* const restart_mark = "x";

// One entry of the compare list, plus what the comparison found. A null project_choice marks an
// entry that was equal or unreadable, and the adoption step relies on that. The button belongs to
// the dialog, so the pointer may be used only while the dialog lives.
struct t_config_compare_entry {
    std::string section;
    std::string key;
    std::string default_text;
    std::string type;
    std::string restart;
    wxString project_value_text;
    wxRadioButton* project_choice = nullptr;
    // The project's own value, adopted as it is.
    int64_t project_long = 0;
    // Kept beside the display text so that adopting a value does not mean parsing formatted text
    // back, which could lose digits.
    double project_double = 0;
};

// The standard string-to-number rules (leading blanks, sign, the rest of the
// field ignored), but a field without a number or out of range is refused.
bool parse_long(const std::string& text, int64_t& value)
{
    // strtoll leaves errno alone on success, so an older ERANGE would refuse a good number if it
    // were not cleared here.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // An end pointer still at the start means no digits were read. "12px" gives 12, "px" is
    // refused, and so is a 20-digit number of nines, which exceeds 64 bits.
    if (end == text.c_str() || errno == ERANGE)
        return false;
    value = v;
    return true;
}

bool parse_double(const std::string& text, double& value)
{
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The same two tests as for whole numbers: "2x" gives 2, "x" is refused, and "1e999" is
    // refused as out of range.
    if (end == text.c_str() || errno == ERANGE)
        return false;
    value = v;
    return true;
}

// The list ships read-only with the program: whoever starts it from another
// folder does not choose which settings a show may change.
wxString compare_list_path()
{
    if (!kvlFrame::config_compare_list.empty())
        return kvlFrame::config_compare_list;
    return getResourceFilePath(wxString("config") + wxFileName::GetPathSeparator() +
                               "config_vs_system_compare.txt");
}

void add_report_block(wxString& report, const t_config_compare_entry& e, const wxString& project,
                      const wxString& system)
{
    // Section and key are joined without a separator, so the section has to bring its closing
    // slash: "/stability/" and "loglevel" read as "/stability/loglevel".
    report << "\n"
           << "Setting: " << wxString::FromUTF8(e.section) << wxString::FromUTF8(e.key) << "\n"
           << "Project: " << project << "\n"
           << "System: " << system << "\n";
}

} // namespace

void kvlFrame::check_current_vs_project_config()
{
    kvl_singleton_ref<kvl_config> conf;
    if (!conf->has_project_config())
        return;
    wxString report = mismatch_text;
    // Built before the list is read because each difference adds its row at once. If none is
    // found, the dialog goes away without having been shown.
    kvl_dialog_config_mismatch dialog(this, -1, wxGetTranslation(mismatch_text), wxDefaultPosition,
                                      wxSize(-1, 200));
    // Every way out below this line needs its own Thaw.
    dialog.Freeze();
    const wxFont normal = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    const wxFont bold(normal.GetPointSize(), wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD,
                      false);

    std::vector<t_config_compare_entry> entries;
    bool differs = false;
    std::ifstream list(compare_list_path().fn_str());
    t_config_compare_entry e;
    // Five fields separated by white space make an entry, for example "/stability/ loglevel 1 long
    // x". Line ends count as blanks, so no field may be empty or contain a blank, and one left out
    // shifts all that follow. An incomplete last entry is dropped, and a list that cannot be
    // opened gives no entries.
    while (list >> e.section >> e.key >> e.default_text >> e.type >> e.restart) {
        entries.push_back(e);
        // The reference holds only until the next push_back, which may move the vector's contents.
        // Results go into this copy, so the reused e keeps its null choice for the next entry.
        t_config_compare_entry& entry = entries.back();
        const wxString section = wxString::FromUTF8(entry.section);
        const wxString key = wxString::FromUTF8(entry.key);
        const wxString default_text = wxString::FromUTF8(entry.default_text);
        const wxString restart = wxString::FromUTF8(entry.restart);
        if (entry.type == "long") {
            int64_t def = 0, system = 0, project = 0;
            if (!parse_long(entry.default_text, def)) {
                KVL_ERROR(unreadable_entry_text);
                continue;
            }
            conf->read_config_value_system_vs_project<int64_t>(entry.section, entry.key, def, system,
                                                               project);
            // Equal values get no row and keep a null choice, so they are never written back.
            if (system == project)
                continue;
            entry.project_long = project;
            entry.project_value_text = wxString::Format("%lld", static_cast<long long>(project));
            add_report_block(report, entry, entry.project_value_text,
                             wxString::Format("%lld", static_cast<long long>(system)));
            entry.project_choice = dialog.add_mismatch_row(section, key, default_text, system,
                                                           entry.project_value_text, restart, bold);
            differs = true;
        } else if (entry.type == "double") {
            double def = 0, system = 0, project = 0;
            if (!parse_double(entry.default_text, def)) {
                KVL_ERROR(unreadable_entry_text);
                continue;
            }
            conf->read_config_value_system_vs_project<double>(entry.section, entry.key, def, system, project);
            // An exact comparison: the smallest difference gets a row, even if both values look
            // alike once formatted.
            if (system == project)
                continue;
            entry.project_double = project;
            entry.project_value_text = kvl_dialog_config_mismatch::format_g(project);
            add_report_block(report, entry, entry.project_value_text,
                             kvl_dialog_config_mismatch::format_g(system));
            entry.project_choice = dialog.add_mismatch_row(section, key, default_text, system,
                                                           entry.project_value_text, restart, bold);
            differs = true;
        } else if (entry.type == "string") {
            // Text needs no parsing, so the default is used as it stands and this branch refuses
            // nothing.
            wxString system, project;
            conf->read_config_value_system_vs_project<wxString>(entry.section, entry.key, default_text,
                                                                system, project);
            if (system == project)
                continue;
            entry.project_value_text = project;
            add_report_block(report, entry, project, system);
            entry.project_choice =
                dialog.add_mismatch_row(section, key, default_text, system, project, restart, bold);
            differs = true;
        } else {
            KVL_ERROR(unreadable_entry_text);
        }
    }

    if (!differs) {
        dialog.Thaw();
        return;
    }
    // Logged before anyone is asked, so the differences are on record at an unattended start too.
    KVL_INFO(report);
    // Nobody is there to answer at an unattended or kiosk start: the system keeps its own values.
    const bool unattended = conf->getLong("/stability/", "loglevel", 1) == 0 ||
                            (services && services->is_kiosk()) ||
                            conf->getBool("/windows/misc/", "kiosk_mode", false);
    if (unattended) {
        dialog.Thaw();
        return;
    }
    dialog.fit_rows();
    dialog.Thaw();
    // The result is not looked at; the radio buttons alone decide below.
    dialog.run();

    bool restart_needed = false;
    for (const t_config_compare_entry& entry : entries) {
        if (!entry.project_choice || !entry.project_choice->GetValue())
            continue;
        // Only adopted entries count: a marked setting left at the system's value asks for no
        // restart.
        if (entry.restart == restart_mark)
            restart_needed = true;
        const wxString section = wxString::FromUTF8(entry.section);
        const wxString key = wxString::FromUTF8(entry.key);
        // Only the three known types ever get a choice button, so the last branch can only be a
        // string.
        if (entry.type == "long")
            conf->setLong(section, key, entry.project_long);
        else if (entry.type == "double")
            conf->setDouble(section, key, entry.project_double);
        else
            conf->setString(section, key, entry.project_value_text);
    }
    // Comes after the loop, so all chosen values are set before the prompt, which appears once
    // however many settings need it.
    if (restart_needed)
        present_restart_dialog();
}

void kvlFrame::present_restart_dialog()
{
    const wxString text = wxGetTranslation("Please restart");
    if (ask(text, text, wxOK | wxCENTRE) != wxID_YES)
        return;
    try {
        DoExit(1);
    } catch (...) {
        // The exit sequence reports its own failures; the prompt has nothing to add.
    }
}
