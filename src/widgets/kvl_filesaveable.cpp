// Documents with a file of their own: last file per kind, the file dialog, and
// path-based saving and opening.
#include "widgets/kvl_filesaveable.h"

#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_wholefile.h"

#include <tinyxml.h>
#include <wx/filedlg.h>
#include <wx/translation.h>

#include <algorithm>
#include <stdexcept>

namespace {

t_filedialog_result show_file_dialog(wxFileDialog& dlg)
{
    t_filedialog_result r;
    if (dlg.ShowModal() != wxID_OK)
        return r;
    r.ok = true;
    r.position = dlg.GetPosition();
    // wx reads a multiple selection through GetPaths and a single one through GetPath. Both end up
    // in r.paths, so callers need only one form.
    if (dlg.HasFlag(wxFD_MULTIPLE))
        dlg.GetPaths(r.paths);
    else
        r.paths.Add(dlg.GetPath());
    return r;
}

kvl_filesaveable::t_filedialog_runner& filedialog_runner()
{
    // Built on first use and shared by all documents; set_filedialog_runner assigns through the
    // returned reference.
    static kvl_filesaveable::t_filedialog_runner runner = show_file_dialog;
    return runner;
}

const char* const dialog_section = "filedialogproperties";

std::string to_bytes(const wxString& s)
{
    const wxScopedCharBuffer b = s.utf8_str();
    return std::string(b.data(), b.length());
}

} // namespace

// The last file of this kind is restored, yet is_new is 1: the first save2file still asks and
// merely proposes that file.
kvl_filesaveable::kvl_filesaveable(const wxString& kind_, const wxString& wildcard_, const wxString& title_)
    : title(title_), wildcard(wildcard_), kind(kind_), is_new(1)
{
    kvl_singleton_ref<kvl_config> conf;
    const std::string section = lastfile_section();
    const wxString dir = conf->getString(section, "lastdirname", "");
    const wxString name = conf->getString(section, "lastfilename", "");
    // Plain joining works because the destructor stores the folder with its closing separator:
    // "/shows/" and "b.xml" give "/shows/b.xml".
    current_file = wxFileName(dir + name);
}

kvl_filesaveable::~kvl_filesaveable()
{
    try {
        kvl_singleton_ref<kvl_config> conf;
        const wxString section = wxString::FromUTF8(lastfile_section());
        conf->setString(section, "lastfilename", current_file.GetFullName());
        conf->setString(section, "lastdirname",
                        current_file.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR));
    } catch (...) {
        // Forgetting the last file is better than ending the program here.
    }
}

bool kvl_filesaveable::saveToFile(wxFileName)
{
    return true;
}

// The base answers true without reading anything, so it never blocks the other half of
// open_current.
bool kvl_filesaveable::openFromFile(wxFileName)
{
    return true;
}

bool kvl_filesaveable::openFromFiles(wxArrayString)
{
    return true;
}

std::string kvl_filesaveable::lastfile_section() const
{
    return "/filesaving/lastfile/" + to_bytes(kind);
}

wxString kvl_filesaveable::default_extension() const
{
    // Searches from the end, so the pattern counts and not a star in the description: "Shows
    // (*.xml)|*.xml" gives ".xml". Without a star the result is empty and save2file(path) adds
    // nothing.
    const int star = wildcard.Find('*', true);
    if (star == wxNOT_FOUND)
        return wxString();
    return wildcard.Mid(static_cast<size_t>(star) + 1);
}

void kvl_filesaveable::set_filedialog_runner(t_filedialog_runner runner)
{
    // An empty runner brings the real dialog back.
    filedialog_runner() = runner ? std::move(runner) : t_filedialog_runner(show_file_dialog);
}

bool kvl_filesaveable::getFileNameFromUser(unsigned char open, unsigned char overwrite_prompt)
{
    long style = wxFD_OPEN;
    if (!open)
        style = wxFD_SAVE | (overwrite_prompt ? wxFD_OVERWRITE_PROMPT : 0);

    const std::string key_x = to_bytes(kind) + "posx";
    const std::string key_y = to_bytes(kind) + "posy";
    int64_t posx = 10, posy = 10;
    {
        // The block ends the reference to the configuration before the modal dialog runs.
        kvl_singleton_ref<kvl_config> conf;
        posx = conf->getLong(dialog_section, key_x, 10);
        posy = conf->getLong(dialog_section, key_y, 10);
    }
    // A position left by a larger screen is pulled back inside this one.
    const wxSize display = wxGetDisplaySize();
    // On a display 1920 wide a stored x of 2500 becomes 1820. The minimum is taken in 64 bits,
    // before the cast narrows it.
    const wxPoint pos(static_cast<int>(std::min<int64_t>(posx, display.GetWidth() - 100)),
                      static_cast<int>(std::min<int64_t>(posy, display.GetHeight() - 100)));

    // Without a name the dialog proposes "NewFile" with the text after the wildcard's last dot as
    // its extension.
    if (current_file.GetFullName().IsEmpty()) {
        current_file.SetName(wxGetTranslation("NewFile"));
        current_file.SetExt(wildcard.AfterLast('.'));
    }

    wxFileDialog dlg(kvl_get_main_frame_as_window_ptr(), title + " ", current_file.GetPath(wxPATH_GET_VOLUME),
                     current_file.GetFullName(), wildcard, style, pos);
    const t_filedialog_result r = filedialog_runner()(dlg);
    // A cancel stores no position and leaves chosen_paths as it was.
    if (!r.ok || r.paths.IsEmpty())
        return false;

    {
        kvl_singleton_ref<kvl_config> conf;
        conf->setLong(dialog_section, wxString::FromUTF8(key_x), r.position.x);
        conf->setLong(dialog_section, wxString::FromUTF8(key_y), r.position.y);
    }
    // The first path becomes the document's file; the whole list is kept for openFromFiles.
    current_file = wxFileName(r.paths[0]);
    chosen_paths = r.paths;
    return true;
}

bool kvl_filesaveable::save2file(unsigned char overwrite_prompt)
{
    // Asks for a new document and also when the known file no longer exists on disk.
    if (is_new || !current_file.FileExists()) {
        if (!getFileNameFromUser(0, overwrite_prompt))
            return false;
    }
    if (!saveToFile(current_file))
        return false;
    // Cleared only after a successful write, so a new document whose save failed asks again.
    is_new = 0;
    return true;
}

bool kvl_filesaveable::save2file_as()
{
    if (!getFileNameFromUser(0, 1))
        return false;
    return saveToFile(current_file);
}

bool kvl_filesaveable::save2file(const wxString& path)
{
    // Writes to the given path without touching current_file or is_new here, so the document keeps
    // its own file. With the extension ".xml", "show" becomes "show.xml".
    wxString p = path;
    const wxString ext = default_extension();
    if (!p.Contains(ext))
        p += ext;
    return saveToFile(wxFileName(p));
}

bool kvl_filesaveable::open_current()
{
    // Both forms must succeed; the list is not tried when the single file was refused.
    if (!openFromFile(current_file))
        return false;
    return openFromFiles(chosen_paths);
}

bool kvl_filesaveable::openfile(unsigned char only_choose)
{
    // Copies are needed because getFileNameFromUser overwrites both members before the file has
    // been read.
    const wxFileName before = current_file;
    const wxArrayString chosen_before = chosen_paths;
    if (!getFileNameFromUser(1, 0))
        return false;
    // Only the choice is kept: nothing is loaded and is_new stays as it was.
    if (only_choose)
        return true;
    if (!open_current()) {
        // The refused file is not the document's: a save must not go there.
        current_file = before;
        chosen_paths = chosen_before;
        return false;
    }
    is_new = 0;
    return true;
}

bool kvl_filesaveable::openfile(const wxString& path)
{
    const wxFileName before = current_file;
    const wxArrayString chosen_before = chosen_paths;
    // A path that does not exist is no failure yet; the operator is asked for a file instead.
    if (wxFileName::FileExists(path)) {
        current_file = wxFileName(path);
        // The list must name the same file, since open_current hands it to openFromFiles.
        chosen_paths.Clear();
        chosen_paths.Add(current_file.GetFullPath());
    } else if (!getFileNameFromUser(1, 0)) {
        return false;
    }
    if (!open_current()) {
        current_file = before;
        chosen_paths = chosen_before;
        return false;
    }
    // A part unpacked from a show file: its temporary path is no home for it.
    if (path.Contains("kvl_saved"))
        current_file.Clear();
    // Even with is_new at 0, a cleared current_file does not exist on disk, so the next save2file
    // asks for a name.
    is_new = 0;
    return true;
}

bool kvl_filesaveable::write_whole_file(const wxFileName& file, const std::string& bytes)
{
    const wxString name = file.GetFullName();
    if (name.IsEmpty())
        return false;
    wxString dir = file.GetPath(wxPATH_GET_VOLUME);
    // A bare name would otherwise be joined to "/" and land in the root folder; "b.xml" becomes
    // "./b.xml".
    if (dir.IsEmpty())
        dir = ".";
    return kvl_write_whole_file(to_bytes(dir) + "/" + to_bytes(name), bytes, kvl_file_access::document);
}

bool kvl_filesaveable::write_whole_xml_file(const wxFileName& file, const TiXmlDocument& doc)
{
    // The document is printed to memory first, so a failed print returns before the file is
    // touched.
    TiXmlPrinter printer;
    if (!doc.Accept(&printer))
        return false;
    return write_whole_file(file, printer.Str());
}
