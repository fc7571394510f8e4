#pragma once
// Base of every object that lives in a file of its own (sets, playlists,
// preload banks, keystone files, fixtures, mappings). It keeps the document's
// current file, asks the user for names with the file dialog (remembering the
// dialog's position and the last file per document kind in the configuration)
// and drives saving and opening through three virtual operations that the
// document class implements. Its only file output is write_whole_file, which
// the document classes use to write their bytes whole or not at all.
//
// Main thread only (dialogs and configuration).
#include <functional>
#include <string>

#include <wx/arrstr.h>
#include <wx/filename.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

class TiXmlDocument;
class wxFileDialog;

// What one run of the file dialog gave back.
struct t_filedialog_result {
    bool ok = false;        // false: cancelled
    wxArrayString paths;    // the chosen full paths; the first one is the file
    wxPoint position{0, 0}; // where the dialog stood when it was closed
};

class kvl_filesaveable {
public:
    // kind names the configuration places ("set", "playlist", ...); wildcard
    // is the dialog's filter and gives the default extension; title is the
    // dialog's message.
    kvl_filesaveable(const wxString& kind, const wxString& wildcard, const wxString& title);
    kvl_filesaveable(const kvl_filesaveable&) = delete;
    kvl_filesaveable& operator=(const kvl_filesaveable&) = delete;

    // Remembers the current file as the last file of this kind.
    virtual ~kvl_filesaveable();
    // What the document class does with a file; true on success.
    virtual bool saveToFile(wxFileName file);
    virtual bool openFromFile(wxFileName file);
    virtual bool openFromFiles(wxArrayString files);

    // Shows the open or save dialog; true and the choice taken on OK.
    bool getFileNameFromUser(unsigned char open, unsigned char overwrite_prompt);
    // Saves to the current file, first asking for a name when the document is
    // new or its file is gone. Success makes the document no longer new.
    bool save2file(unsigned char overwrite_prompt);
    // Asks for a name (with the overwrite question) and saves there.
    bool save2file_as();
    // Saves to the path plus the default extension (when the path does not hold
    // it yet) without making it the document's file.
    bool save2file(const wxString& path);
    // Asks for a file and opens it; with only_choose set just takes the choice.
    // A file that does not open leaves the current file as it was.
    bool openfile(unsigned char only_choose);
    // Opens the file at the path, asking the user when it does not exist. A
    // part unpacked from a show ("kvl_saved" in its path) leaves the document
    // without a file of its own; one that does not open, the file it had.
    bool openfile(const wxString& path);

    // The wildcard after its last '*' (".kvt" for "*.kvt"); empty without one.
    wxString default_extension() const;

    // Writes the bytes to the file whole or not at all: a temporary file in
    // the same folder, flushed to disk, renamed over the target; the file
    // keeps the mode of the one it replaces, a new one gets the umask's.
    // False, the old file untouched, on any failure.
    static bool write_whole_file(const wxFileName& file, const std::string& bytes);
    // The document printed and written as write_whole_file does.
    static bool write_whole_xml_file(const wxFileName& file, const TiXmlDocument& doc);

    // Runs the dialog and reads its answer. The default shows it modally;
    // tests put in their own to fill and read it without showing it. An empty
    // function gives the default back.
    using t_filedialog_runner = std::function<t_filedialog_result(wxFileDialog&)>;
    static void set_filedialog_runner(t_filedialog_runner runner);

    wxFileName current_file;
    wxArrayString chosen_paths;
    wxString title;
    wxString wildcard;
    wxString kind;
    unsigned char is_new = 1;

private:
    bool open_current();
    std::string lastfile_section() const;
};
