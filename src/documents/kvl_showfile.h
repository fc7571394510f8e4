#pragma once
// The packed show file "*.kvl": a zip archive holding every document of the
// show, each as a complete file of its own format under the name "kvl_saved"
// + its extension, in the order the editor lists them, and the configuration
// as "config.xml" last.
//
// A save builds the archive in memory and writes it whole, so a failed or
// killed save leaves the previous show. An open first reads only the entries
// it knows, into memory under a size cap, and checks each one's XML and root;
// only when all of that passed does it change anything. Documents pass their
// bytes through a private folder made for the one call and removed after it;
// the readers of this folder's documents take the entry already parsed.
//
// The editor drives it with its document list and its base folder. Main
// thread only (documents, configuration).
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include <wx/filename.h>
#include <wx/string.h>

class TiXmlDocument;
class kvl_filesaveable;

class kvl_showfile {
public:
    // What an open does beyond the documents, each at its step; empty ones are
    // skipped.
    struct t_open_steps {
        // The checks passed: the show's folder becomes the file browser's
        // folder (once per run), the current set is emptied and the script
        // engine made anew.
        std::function<void(const wxFileName& show)> before_documents;
    };

    // The application's last opened file name; set after a good save or open.
    static inline std::function<void(const wxString& path)> last_opened_hook;

    // Writes the documents (empty entries skipped) and the configuration to
    // `file`. `base_path` becomes the file's folder, and goes back when the
    // save fails. False after an error naming the path: '#' in it (V004), a
    // document that could not save itself or a file that could not be written
    // (LS005); the old file is then kept.
    static bool save(const wxFileName& file, const std::vector<kvl_filesaveable*>& documents,
                     wxString& base_path);

    // Reads the show at `file` (opened by its path as it is: '#' is harmless).
    // Refused with LS002, the path and the reason, everything left as it was:
    // a file that is no zip archive or is cut short, an entry larger than
    // `max_entry_bytes`, an archive without any entry of the show, or an entry
    // that is no XML of its document's kind. Then `base_path` becomes the
    // file's folder, the show's configuration the project configuration, and
    // every document with an entry opens it; one that can't: "Could not load
    // file, please restart", false, the documents after it untouched.
    // Documents without an entry keep what they hold. A good open clears the
    // undo history.
    static bool open(const wxFileName& file, const std::vector<kvl_filesaveable*>& documents,
                     wxString& base_path, const t_open_steps& steps,
                     size_t max_entry_bytes = default_max_entry_bytes);

    // While an open hands a document its entry: the entry's document as the
    // open's check parsed it, when `path` is the file the document was given;
    // null otherwise. Taken once: a document's reader takes it instead of
    // reading and parsing the file again.
    static std::shared_ptr<TiXmlDocument> take_parsed_entry(const wxString& path);

    // "kvl_saved" + the document's extension.
    static wxString entry_name(const kvl_filesaveable& document);
    // The root element a document's file has, by its extension; nullptr: any
    // (the input handlers' mapping tables).
    static const char* expected_root(const wxString& extension);

    static constexpr const char* config_entry = "config.xml";
    static constexpr const char* entry_prefix = "kvl_saved";
    static constexpr size_t default_max_entry_bytes = size_t(64) << 20;
    static constexpr const char* hash_in_path_text =
        "V004: Filename / filepath contains '#', cannot store to this location.";
};
