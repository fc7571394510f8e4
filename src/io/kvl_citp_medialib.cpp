/*
 * Numbers the content of a media folder for lookup by library and element. A crawl walks the base
 * folder with a traverser that gives its direct subfolders library numbers from 0 and fills
 * citp_foldernames and citp_medialib under them; element 0 is the empty entry and files count from
 * 1. Folders whose name contains "live" also take the live devices as elements and get a text file
 * listing them. The stop flag is looked at for each entry visited, so a crawl can end early with
 * the maps partly filled.
 */
#include "io/kvl_citp_medialib.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "io/kvl_iobase.h"
#include "widgets/kvl_filesaveable.h"

namespace {

constexpr char separator = '/';

// The folder as wxDir names it: trailing separators dropped (the root stays).
wxString without_trailing_separator(wxString path)
{
    // The traverser compares parent paths as text, so "/media/clips//" has to become
    // "/media/clips" or no subfolder would match the base.
    while (path.length() > 1 && path.Last() == separator)
        path.RemoveLast();
    return path;
}

wxString parent_of(const wxString& path)
{
    // Searches from the end: "/a/b" gives "/a", "/a" gives "/", and a name without a separator
    // gives an empty string.
    const int at = path.Find(separator, true);
    if (at == wxNOT_FOUND)
        return wxString();
    return at == 0 ? wxString(separator) : path.Left(size_t(at));
}

// A file the library may number: a readable regular file whose status (and
// so its modification time) can be read.
bool usable_file(const wxString& path)
{
    // stat follows symbolic links, so a link to a regular file counts as one.
    struct stat st;
    const wxCharBuffer name = path.fn_str();
    if (::stat(name.data(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::access(name.data(), R_OK) == 0;
}

bool ignored_filetype(const wxString& path)
{
    // With no service installed nothing is ignored.
    const auto& ignored = kvl_iobase::services.browser_is_ignored;
    return ignored && ignored(path);
}

// Keeps only a reference to the stop flag, which must outlive the walk. The library counter starts
// at -1 so that the first folder becomes 0.
class lib_traverser : public wxDirTraverser {
public:
    lib_traverser(const wxString& base, const std::atomic<bool>& stop) : m_base(base), m_stop(stop) {}

    wxDirTraverseResult OnDir(const wxString& dirname) override
    {
        if (m_stop.load())
            return wxDIR_STOP;
        if (parent_of(dirname) != m_base)
            return wxDIR_IGNORE; // deeper folders take no numbers
        m_element = 0;
        const long library = ++m_library;
        citp_foldernames[library] = dirname;
        // The maps outlive a crawl, so whatever an earlier one left under this number is dropped
        // before the new elements go in.
        std::map<long, wxString>& elements = citp_medialib[library];
        elements.clear();
        elements[0] = wxString();
        if (is_live_media_dummy_folder(dirname)) {
            const auto& live = kvl_iobase::services.live_media_list;
            const std::vector<wxString> devices = live ? live() : std::vector<wxString>();
            citp_write_livedevices_file(dirname, devices);
            // Device k goes to element k + 1, the same number its line in the text file shows,
            // because 0 stands for clearing the clip.
            for (size_t k = 0; k < devices.size(); ++k)
                elements[long(k) + 1] = devices[k];
        }
        return wxDIR_CONTINUE;
    }

    wxDirTraverseResult OnFile(const wxString& filename) override
    {
        if (m_stop.load())
            return wxDIR_STOP;
        if (!usable_file(filename) || ignored_filetype(filename))
            return wxDIR_CONTINUE;
        // Only to queue the file for the browser's worker, so that the
        // answers find its information and thumbnail later.
        if (const auto& info = kvl_iobase::services.browser_fileinfo)
            info(filename);
        citp_medialib[m_library][++m_element] = filename;
        return wxDIR_CONTINUE;
    }

private:
    wxString m_base;
    const std::atomic<bool>& m_stop;
    long m_library = -1;
    long m_element = -1;
};

} // namespace

bool is_live_media_dummy_folder(const wxString& path)
{
    // Case-sensitive, and only the last path component counts: "/media/live_1" matches,
    // "/live/clips" does not.
    return path.AfterLast(separator).Contains("live");
}

bool is_live_media_dummy_folder(int library)
{
    // find rather than the index operator, so asking for an unknown number adds no entry.
    const auto it = citp_foldernames.find(library);
    return it != citp_foldernames.end() && is_live_media_dummy_folder(it->second);
}

std::string citp_livedevices_text(const std::vector<wxString>& devices)
{
    std::string text = "(DMX Value 0)  - Clear Clip\n";
    for (size_t k = 0; k < devices.size(); ++k)
        text += "(DMX Value " + std::to_string(k + 1) + ") " + std::string(devices[k].utf8_str()) + "\n";
    text += citp_livedevices_last_line;
    text += "\n";
    return text;
}

bool citp_write_livedevices_file(const wxString& folder, const std::vector<wxString>& devices)
{
    const wxFileName file(folder, citp_livedevices_file);
    const std::string text = citp_livedevices_text(devices);
    if (file.Exists()) {
        std::ifstream in(file.GetFullPath().fn_str(), std::ios::binary);
        if (!in.is_open())
            return false;
        const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // An unchanged list is a success without a write.
        if (old == text)
            return true;
        // The size is tested before the subtraction, which would wrap around for a file shorter
        // than the closing line.
        const std::string ending = std::string(citp_livedevices_last_line) + "\n";
        // Someone else's file of that name is theirs: it is never replaced.
        if (old.size() < ending.size() || old.compare(old.size() - ending.size(), ending.size(), ending) != 0)
            return false;
    }
    return kvl_filesaveable::write_whole_file(file, text);
}

void citp_crawl_library(const wxString& base_setting, const std::atomic<bool>& stop)
{
    if (base_setting.empty())
        return;
    const wxString base = without_trailing_separator(base_setting);
    // Unreadable subfolders are skipped; the toolkit's messages about them
    // would repeat every crawl.
    wxLogNull quiet;
    wxDir dir;
    if (!wxDir::Exists(base) || !dir.Open(base))
        return;
    lib_traverser traverser(base, stop);
    dir.Traverse(traverser, wxEmptyString, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
}
