/*
 * Decides whether a guarded command may run by comparing the text in the dialog's entry field with
 * the first line of the password file. pass_gate asks is_authorized with the field still empty,
 * shows the dialog if refused, and asks once more. The file is read anew on each check, so a
 * changed password counts at once. set_password and the rewrite of a plain-text line both go
 * through store_password, which writes the hash.
 */
#include "app/kvl_password_protector.h"

#include "app/kvl_password_hash.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_log.h"
#include "utils/kvl_paths.h"
#include "utils/kvl_wholefile.h"
#include "widgets/kvl_question.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

namespace {

// A password line longer than this is no password line: refused unread.
constexpr size_t max_line_bytes = 4096;

enum class t_file_state { absent, unreadable, read };

struct t_first_line {
    // Starts as unreadable, so an early return from read_first_line locks the gate unless it has
    // set another state.
    t_file_state state = t_file_state::unreadable;
    std::string line;
};

// Only a path where nothing exists means "no password"; anything else there
// that cannot be read as a file (a folder, no permission, a read error) locks.
t_first_line read_first_line(const std::string& path)
{
    t_first_line out;
    struct stat st {};
    // lstat looks at the path itself: a symbolic link to nowhere counts as present, then fails to
    // open, and so locks instead of meaning "no password".
    if (::lstat(path.c_str(), &st) != 0) {
        out.state = errno == ENOENT ? t_file_state::absent : t_file_state::unreadable;
        return out;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    std::string bytes;
    char buf[512];
    bool failed = false;
    // Reads in pieces of 512 bytes until a newline, the end of the file or more than
    // max_line_bytes, so a huge file is not taken into memory.
    while (bytes.size() <= max_line_bytes && bytes.find('\n') == std::string::npos) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal may interrupt the read before any data came; that is no read error and the
            // read is tried again.
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        if (n == 0)
            break;
        bytes.append(buf, size_t(n));
    }
    ::close(fd);
    if (failed)
        return out;
    // The newline is optional: a short file that ends without one still gives its line. An empty
    // file gives the state read with an empty line, which is_authorized refuses.
    const size_t nl = bytes.find('\n');
    if (nl != std::string::npos)
        bytes.resize(nl);
    else if (bytes.size() > max_line_bytes)
        return out;
    // A file saved with CR LF line ends would otherwise carry the CR into the comparison.
    if (!bytes.empty() && bytes.back() == '\r')
        bytes.pop_back();
    out.state = t_file_state::read;
    out.line = std::move(bytes);
    return out;
}

std::string utf8(const wxString& s)
{
    const wxScopedCharBuffer b = s.utf8_str();
    return std::string(b.data(), b.length());
}

} // namespace

wxBEGIN_EVENT_TABLE(kvl_password_protector, wxDialog)
    EVT_TEXT_ENTER(wxID_ANY, kvl_password_protector::OnEnterPressed) wxEND_EVENT_TABLE()

        kvl_password_protector::kvl_password_protector(wxWindow* parent, int id, const wxString& title,
                                                       const wxPoint& pos, const wxSize& size, long)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    label_prompt = new wxStaticText(this, wxID_ANY, _("Please enter a password"), wxDefaultPosition,
                                    wxDefaultSize, wxALIGN_RIGHT);
    // Without wxTE_PROCESS_ENTER the field sends no text-enter event and OnEnterPressed would not
    // be called.
    text_ctrl_password = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                        wxTE_PASSWORD | wxTE_PROCESS_ENTER);
    // The stock ids bring their own labels, and wxDialog itself ends the modal loop for OK and
    // Cancel, so the event table has no entry for the buttons.
    button_ok = new wxButton(this, wxID_OK, wxEmptyString);
    button_cancel = new wxButton(this, wxID_CANCEL, wxEmptyString);
    set_properties();
    do_layout();
}

kvl_password_protector::~kvl_password_protector() = default;

void kvl_password_protector::set_properties()
{
    SetTitle(_("Password needed"));
}

void kvl_password_protector::do_layout()
{
    auto* box =
        new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Please enter a password")), wxVERTICAL);
    box->Add(label_prompt, 0, wxALL, 5);
    box->Add(text_ctrl_password, 0, wxALL | wxEXPAND, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(button_ok, 0, wxALL, 5);
    row->Add(button_cancel, 0, wxALL, 5);
    box->Add(row, 1, wxEXPAND, 0);
    SetSizer(box);
    box->Fit(this);
    Layout();
    Centre();
    // pass_gate builds the dialog without a parent, so it is centred first on its own and again
    // once the main frame, if there is one, has become its parent.
    if (wxWindow* main = kvl_get_main_frame_as_window_ptr()) {
        SetParent(main);
        Centre();
    }
}

wxString kvl_password_protector::get_password_filepath()
{
    return kvl_user_data_dir() + wxFILE_SEP_PATH + "password.txt";
}

void kvl_password_protector::enter_password(const wxString& text)
{
    text_ctrl_password->SetValue(text);
}

bool kvl_password_protector::is_authorized()
{
    const std::string path = utf8(get_password_filepath());
    const t_first_line file = read_first_line(path);
    // The one state that opens the gate without a password.
    if (file.state == t_file_state::absent)
        return true;
    if (file.state != t_file_state::read || file.line.empty())
        return false;
    if (!kvl_password_hash::is_hashed(file.line) && !kvl_password_hash::is_typeable(file.line)) {
        // Nothing typed into the field can ever match such a line.
        KVL_INFO(wxString("S024: The password file holds a line no password can match (control characters "
                          "or no UTF-8 text); every guarded command is refused until it is replaced: ") +
                 get_password_filepath());
        return false;
    }
    const wxString typed = text_ctrl_password->GetValue();
    // Also the answer to the first question of pass_gate, where nothing has been typed yet; no key
    // is derived for it.
    if (typed.empty())
        return false;
    const std::string typed_utf8 = utf8(typed);
    // A line with the hash prefix but a malformed rest fails in verify; it is never compared as
    // plain text.
    if (kvl_password_hash::is_hashed(file.line))
        return kvl_password_hash::verify(file.line, typed_utf8);
    if (!kvl_password_hash::equal_plain(file.line, typed_utf8))
        return false;
    // A clear-text password is taken this once and replaced by its hash.
    if (store_password(typed))
        KVL_INFO(wxString("S024: The interface password was stored in plain text; it is stored hashed now"));
    else
        KVL_INFO(wxString("S024: The interface password is stored in plain text and could not be rewritten "
                          "hashed: ") +
                 get_password_filepath());
    // The match has already decided: a rewrite that failed does not refuse the operator.
    return true;
}

bool kvl_password_protector::set_password()
{
    const wxString message = _("Enter password\n( Empty line removes password protection )");
    // Shows one entry dialog and hands out its text, read before the dialog is destroyed. True
    // only for OK, so an empty answer can be told from Cancel.
    auto ask = [&](const wxString& text, int round, wxString& answer) {
        wxPasswordEntryDialog entry(nullptr, text, wxEmptyString, wxEmptyString, wxOK | wxCANCEL | wxCENTRE);
        entry.Centre();
        const int id = run_entry ? run_entry(entry, round) : entry.ShowModal();
        answer = entry.GetValue();
        return id == wxID_OK;
    };
    wxString first;
    if (!ask(message, 0, first))
        return false;
    const wxString path = get_password_filepath();
    if (first.empty()) {
        const std::string p = utf8(path);
        // A file that was not there is as good as removed, so ENOENT is not logged.
        if (::unlink(p.c_str()) != 0 && errno != ENOENT)
            KVL_INFO(wxString("S024: The password file could not be removed: ") + path);
        return false;
    }
    wxString second;
    if (!ask(_("Enter the same password again"), 1, second))
        return false;
    // Compared before anything is written, so the old file stays as it was.
    if (second != first) {
        kvl_ask_question_modal(_("The two passwords differ; the password was not changed."), wxEmptyString,
                               wxOK);
        return false;
    }
    return store_password(first);
}

bool kvl_password_protector::store_password(const wxString& password, unsigned iterations)
{
    if (!kvl_password_hash::is_typeable(utf8(password)))
        return false;
    // The folder must exist before the file can be written into it; if it cannot be made, no key
    // is derived.
    if (!kvl_paths_detail::make_private_dirs(kvl_user_data_dir()))
        return false;
    const std::optional<std::string> line = kvl_password_hash::make_line(utf8(password), iterations);
    // When no line could be made, the write is skipped and the present file stays untouched.
    return line && kvl_write_whole_file(utf8(get_password_filepath()), *line, kvl_file_access::owner_only);
}

void kvl_password_protector::OnEnterPressed(wxCommandEvent&)
{
    // EndModal is valid only inside a modal loop, and the event may also reach a dialog that is
    // not shown modally.
    if (IsModal())
        EndModal(wxID_OK);
}

bool kvl_password_protector::pass_gate()
{
    kvl_password_protector gate(nullptr, wxID_ANY, wxEmptyString);
    if (gate.is_authorized())
        return true;
    // The answer is not looked at: only what was typed counts.
    if (run_modal)
        run_modal(gate);
    else
        gate.ShowModal();
    // Cancel with the right password in the field therefore passes, and OK with a wrong one does
    // not.
    return gate.is_authorized();
}
