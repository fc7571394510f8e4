/*
 * Packs the documents and the configuration into one zip archive and opens such an archive again.
 * Saving lets each document write its own file into a private temporary folder, collects the bytes
 * in memory and writes the target last. Opening runs in two stages: the known entries are read and
 * parsed in memory first, and only then are the documents opened one after another from temporary
 * files. The tree parsed in the first stage reaches its document through handed_entry, which
 * take_parsed_entry empties, so a loader that asks for it need not parse the file again.
 */
#include "documents/kvl_showfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <tinyxml.h>
#include <wx/datetime.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "utils/kvl_config.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_xml_document.h"
#include "widgets/kvl_filesaveable.h"
#include "widgets/kvl_undo.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* config_root = "KorvalithConfiguration20";

std::string utf8(const wxString& s)
{
    return std::string(s.utf8_str().data());
}

void report(const char* code_and_verb, const wxFileName& file, const wxString& why)
{
    KVL_ERROR(wxString::Format("%s %s: %s", code_and_verb, file.GetFullPath(), why).utf8_str());
}

// A folder of the caller's own (0700) below the temporary directory, removed
// with everything in it when the scope ends: no other user can place or
// swap files where the documents are written and read.
class private_folder {
public:
    private_folder()
    {
        // mkdtemp writes the final name over the six X in place, so the pattern has to be a
        // writable string. When it fails, m_path stays empty, ok() is false and the destructor
        // removes nothing.
        std::string pattern = utf8(wxFileName::GetTempDir()) + "/kvl_show_XXXXXX";
        if (char* made = mkdtemp(pattern.data()))
            m_path = made;
    }
    ~private_folder()
    {
        if (m_path.empty())
            return;
        // The error_code overload reports a failed removal without throwing, as a destructor must
        // not let an exception out.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    // A copy would remove the folder while the other object still uses it.
    private_folder(const private_folder&) = delete;
    private_folder& operator=(const private_folder&) = delete;

    bool ok() const { return !m_path.empty(); }
    std::string file(const wxString& name) const { return m_path + "/" + utf8(name); }

private:
    std::string m_path;
};

// False means the file could not be opened or a read failed; after a failed read, out may already
// hold the first part of the file. An empty file succeeds with empty bytes.
bool read_bytes(const std::string& path, std::string& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof(buf))) > 0)
        out.append(buf, size_t(n));
    ::close(fd);
    return n == 0;
}

// A new file only: nothing that stands at the path is followed or reused.
bool write_new_file(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // write may take fewer bytes than offered, so the loop goes on from the count done so far; a
    // call interrupted by a signal is repeated.
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += size_t(n);
    }
    // close can still report a write error that was held back, so its result decides as well.
    return ::close(fd) == 0;
}

// The entry a document is opening, as the open parsed it (main thread only).
struct t_handed_entry {
    std::string path;
    std::shared_ptr<TiXmlDocument> doc;
};
t_handed_entry handed_entry;

// Hands the entry to the document for the scope of its open.
class hand_entry_scope {
public:
    hand_entry_scope(const std::string& path, std::shared_ptr<TiXmlDocument> doc)
    {
        handed_entry = {path, std::move(doc)};
    }
    // Drops an entry the document did not take, so that a later load cannot receive a stale tree.
    ~hand_entry_scope() { handed_entry = {}; }
    hand_entry_scope(const hand_entry_scope&) = delete;
    hand_entry_scope& operator=(const hand_entry_scope&) = delete;
};

// The entries named in `known`, each into memory, the first of a name only.
// Names are compared, never used as paths.
bool read_known_entries(const wxFileName& file, const std::set<std::string>& known, size_t cap,
                        std::map<std::string, std::string>& out, wxString& why)
{
    // Silences the library's own messages while this lives; the caller reports the reason in why
    // instead.
    wxLogNull quiet;
    wxFFileInputStream in(file.GetFullPath());
    if (!in.IsOk()) {
        why = "the file cannot be opened";
        return false;
    }
    wxZipInputStream zip(in);
    std::unique_ptr<wxZipEntry> entry;
    size_t entries = 0;
    // The comma expression fetches the next entry and then tests it. A null entry means the end of
    // the archive or an error, which the check behind the loop tells apart.
    while (entry.reset(zip.GetNextEntry()), entry) {
        ++entries;
        const std::string name = utf8(entry->GetInternalName());
        if (entry->IsDir() || !known.count(name) || out.count(name))
            continue;
        std::string bytes;
        char buf[65536];
        for (;;) {
            zip.Read(buf, sizeof(buf));
            const size_t n = zip.LastRead();
            if (n == 0)
                break;
            // The cap holds for each entry separately and counts unpacked bytes as they arrive.
            // With a cap of 100000 and 65536 bytes held, a block of 34464 still fits and one of
            // 34465 is refused.
            if (bytes.size() + n > cap) {
                why =
                    wxString::Format("the entry %s is larger than %zu bytes", wxString::FromUTF8(name), cap);
                return false;
            }
            bytes.append(buf, n);
        }
        // A read of 0 bytes ends the loop both at the end of the entry and on damage, so the
        // stream's error has to be asked before the bytes are accepted.
        const wxStreamError err = zip.GetLastError();
        if (err != wxSTREAM_NO_ERROR && err != wxSTREAM_EOF) {
            why = wxString::Format("the entry %s is cut short or damaged", wxString::FromUTF8(name));
            return false;
        }
        out[name] = std::move(bytes);
    }
    // entries also counts the skipped ones, so the message can tell an archive that broke off
    // later from a file without a single readable entry.
    const wxStreamError err = zip.GetLastError();
    if (err != wxSTREAM_NO_ERROR && err != wxSTREAM_EOF) {
        why = entries ? "the archive is cut short or damaged" : "the file is no zip archive or is cut short";
        return false;
    }
    if (out.empty()) {
        why = entries ? "the archive holds none of the show's entries" : "the file is no zip archive";
        return false;
    }
    return true;
}

} // namespace

// Gives the tree away once: the move leaves handed_entry.doc null, and a second call returns null.
// The path must equal the handed one byte for byte; on null kvl_set::loadFromfile reads the file
// itself.
std::shared_ptr<TiXmlDocument> kvl_showfile::take_parsed_entry(const wxString& path)
{
    if (!handed_entry.doc || handed_entry.path != utf8(path))
        return nullptr;
    return std::move(handed_entry.doc);
}

// The extension alone tells the entries apart, so documents of one show need different ones. open
// cuts the prefix off again to find the expected root.
wxString kvl_showfile::entry_name(const kvl_filesaveable& document)
{
    return entry_prefix + document.default_extension();
}

// Null for an extension outside the table. The root for ".kvt" has to stay equal to
// kvl_set::set_root_name, which the set looks up in the tree handed to it.
const char* kvl_showfile::expected_root(const wxString& extension)
{
    static const struct {
        const char* extension;
        const char* root;
    } roots[] = {
        {".kvt", "KorvalithSet_V2_0"},
        {".kvlpreload", "korvalith_preload_file"},
        {".kvlplaylist", "korvalith_playlist_file"},
        {".kvlkeystone2", "KorvalithKeystone2File"},
    };
    for (const auto& r : roots)
        if (extension == r.extension)
            return r.root;
    return nullptr;
}

bool kvl_showfile::save(const wxFileName& file, const std::vector<kvl_filesaveable*>& documents,
                        wxString& base_path)
{
    if (file.GetFullPath().Contains("#")) {
        KVL_ERROR(hash_in_path_text);
        return false;
    }
    const wxString old_base = base_path;
    const wxString folder = file.GetPath();
    KVL_INFO(wxString("Project base path set to ") + folder);
    base_path = folder;
    // The new base path is already in force while the documents are saved. Failures from here on
    // return through this lambda, which puts the old path back.
    auto fail = [&](const wxString& why) {
        report("LS005: Cannot store show", file, why);
        base_path = old_base;
        return false;
    };

    private_folder temp;
    if (!temp.ok())
        return fail("no private temporary folder can be made");
    std::string archive;
    {
        wxMemoryOutputStream memory;
        wxZipOutputStream zip(memory);
        for (kvl_filesaveable* doc : documents) {
            if (!doc)
                continue;
            const wxString name = entry_name(*doc);
            const std::string path = temp.file(name);
            std::string bytes;
            if (!doc->save2file(wxString::FromUTF8(path)) || !read_bytes(path, bytes))
                return fail(wxString::Format("the document \"%s\" could not be saved", doc->kind));
            std::remove(path.c_str());
            if (!zip.PutNextEntry(name, wxDateTime::Now()) || !zip.WriteAll(bytes.data(), bytes.size()))
                return fail("the archive could not be built");
        }
        std::string config;
        {
            // The configuration is saved to its usual place first and read back from there, so the
            // entry holds the current settings.
            kvl_singleton_ref<kvl_config> conf;
            if (!conf->save() ||
                !read_bytes(utf8(kvl_config::get_current_config_path_system()) + config_entry, config))
                return fail("the configuration could not be saved");
        }
        // Close writes the zip's central directory, so it must succeed before the memory buffer is
        // copied.
        if (!zip.PutNextEntry(config_entry, wxDateTime::Now()) ||
            !zip.WriteAll(config.data(), config.size()) || !zip.Close())
            return fail("the archive could not be built");
        const wxStreamBuffer* buffer = memory.GetOutputStreamBuffer();
        archive.assign(static_cast<const char*>(buffer->GetBufferStart()), memory.GetSize());
    }
    // The target is first touched here, with the archive complete; a failure before this leaves an
    // existing show file as it was.
    if (!kvl_filesaveable::write_whole_file(file, archive))
        return fail("the file could not be written");
    if (last_opened_hook)
        last_opened_hook(file.GetFullPath());
    return true;
}

bool kvl_showfile::open(const wxFileName& file, const std::vector<kvl_filesaveable*>& documents,
                        wxString& base_path, const t_open_steps& steps, size_t max_entry_bytes)
{
    std::set<std::string> known{config_entry};
    for (kvl_filesaveable* doc : documents)
        if (doc)
            known.insert(utf8(entry_name(*doc)));

    // Everything is read and checked before anything changes.
    std::map<std::string, std::string> entries;
    wxString why;
    if (!read_known_entries(file, known, max_entry_bytes, entries, why)) {
        report("LS002: Cannot load show", file, why);
        return false;
    }
    std::map<std::string, std::shared_ptr<TiXmlDocument>> parsed;
    for (const auto& [name, bytes] : entries) {
        // For the prefix followed by ".kvt", substr leaves ".kvt" and the root must be
        // "KorvalithSet_V2_0".
        const char* root = name == config_entry
                               ? config_root
                               : expected_root(wxString::FromUTF8(name.substr(std::strlen(entry_prefix))));
        std::shared_ptr<TiXmlDocument> doc = kvl_parse_xml_document(bytes, root, why);
        if (!doc) {
            report("LS002: Cannot load show", file, wxString::FromUTF8(name) + ": " + why);
            return false;
        }
        // The configuration is only checked here; its tree is not kept, because no document takes
        // it.
        if (name != config_entry)
            parsed[name] = std::move(doc);
    }
    // Made before the base path changes, so that a failure here still leaves the running show
    // untouched.
    private_folder temp;
    if (!temp.ok()) {
        report("LS002: Cannot load show", file, "no private temporary folder can be made");
        return false;
    }

    const wxString folder = file.GetPath();
    KVL_INFO(wxString("Project base path set to ") + folder);
    base_path = folder;
    {
        kvl_singleton_ref<kvl_config> conf;
        conf->set_projectfile(file);
    }
    if (steps.before_documents)
        steps.before_documents(file);

    // The order of the vector decides the order of opening, not the order in the archive. A
    // document without an entry keeps its present content.
    for (kvl_filesaveable* doc : documents) {
        if (!doc)
            continue;
        const wxString name = entry_name(*doc);
        const auto found = entries.find(utf8(name));
        if (found == entries.end())
            continue;
        const std::string path = temp.file(name);
        // The bytes go to disk although they are parsed already, because openfile works on a path
        // and the tree serves only a loader that asks for it.
        bool opened = write_new_file(path, found->second);
        if (opened) {
            hand_entry_scope handed(path, std::move(parsed[found->first]));
            opened = doc->openfile(wxString::FromUTF8(path));
        }
        // Documents opened before this one keep their new content and the base path stays changed,
        // so the message asks for a restart.
        if (!opened) {
            KVL_ERROR(wxString(_("Could not load file, please restart")).utf8_str());
            return false;
        }
        std::remove(path.c_str());
    }
    undomanager_global_clear();
    if (last_opened_hook)
        last_opened_hook(file.GetFullPath());
    return true;
}
