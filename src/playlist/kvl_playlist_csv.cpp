// The playlist's CSV export and import of the clip triggers' texts, and the
// file question that export, import and print share.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <wx/ffile.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include "playlist/kvl_minicsv.h"
#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem_trigger.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_question.h"

namespace {

// A CSV file beyond this is no subtitle list: it is not read.
constexpr wxFileOffset max_csv_bytes = 64 * 1024 * 1024;

void csv_settings(mini::csv::ofstream& out)
{
    out.set_delimiter(",", "");
    out.enable_surround_quote_on_str(true, '"', "&quot;");
}

void csv_settings(mini::csv::ifstream& in)
{
    in.set_delimiter(',', "");
    in.enable_surround_quote_on_str(true, '"', "&quot;");
}

// The file's bytes; empty when it cannot be read or is too large.
std::string read_bytes(const wxString& path)
{
    if (!wxFileName::FileExists(path))
        return {};
    wxFFile in;
    {
        wxLogNull quiet; // a file that cannot be read gives no rows; the import says what it wrote
        if (!in.Open(path, "rb"))
            return {};
    }
    const wxFileOffset n = in.Length();
    // Length() is negative when the size cannot be had, so one test covers that failure and an
    // empty file. A file of exactly 67108864 bytes is still read; one byte more is refused with a
    // message.
    if (n <= 0 || n > max_csv_bytes) {
        if (n > max_csv_bytes)
            KVL_ERROR("LS004: Cannot import from.csv: the file is too large");
        return {};
    }
    std::string bytes(size_t(n), '\0');
    if (in.Read(bytes.data(), size_t(n)) != size_t(n))
        return {};
    return bytes;
}

} // namespace

std::optional<wxString> kvl_playlist::ask_transfer_file(const wxString& title, const wxString& name,
                                                        const wxString& wildcard, bool save)
{
    wxFileDialog dialog(kvl_get_main_frame_as_window_ptr(), title, wxEmptyString, name, wildcard,
                        save ? wxFD_SAVE : wxFD_OPEN);
    t_filedialog_result r;
    if (run_file_dialog) {
        r = run_file_dialog(dialog);
    } else if (dialog.ShowModal() == wxID_OK) {
        r.ok = true;
        r.paths.Add(dialog.GetPath());
    }
    if (!r.ok || r.paths.IsEmpty())
        return std::nullopt;
    const wxString path = r.paths[0];
    // wxFD_SAVE is passed without wxFD_OVERWRITE_PROMPT, so the question is put here, which also
    // covers a path that came from run_file_dialog. Any answer but Yes ends the request; the
    // dialog is not opened again.
    if (save && wxFileName::FileExists(path)) {
        const int answer = kvl_ask_question_modal(
            wxString::Format(wxGetTranslation("The file %s exists already. Do you want to replace it?"), path),
            title, wxYES_NO | wxICON_QUESTION);
        if (answer != wxID_YES)
            return std::nullopt;
    }
    return path;
}

void kvl_playlist::export_selected_to_csv()
{
    const std::optional<wxString> path = ask_transfer_file(_("Export File"), "CSV_Export.csv", "*.csv", true);
    if (path)
        export_selected_to_csv(*path);
}

bool kvl_playlist::export_selected_to_csv(const wxString& path)
{
    mini::csv::ofstream out;
    csv_settings(out);
    kvl_playlistcontainer& list = get_active_list();
    // Both corners are inclusive. Columns 2 to 3 of cues 5 to 6 give the header 2, 5, 3, 6 and
    // then two lines of two fields; the import places the texts by that header, not by the
    // selection.
    const auto [first, last] = list.get_selected_or_full_boundary();
    out << first.x << first.y << last.x << last.y << mini::csv::endl;
    for (int cue = first.y; cue <= last.y; ++cue) {
        for (int col = first.x; col <= last.x; ++col) {
            // A cell that is empty or holds another kind of item still writes an empty field;
            // leaving it out would shift the later texts of the row to the left.
            auto* t = dynamic_cast<kvl_playlistitem_trigger*>(list.get_item_at(col, cue).get());
            out << (t ? kvl_playlistitem::text_to_utf8(t->PreloadTitleTextString) : std::string());
        }
        out << mini::csv::endl;
    }
    if (write_whole_file(wxFileName(path), out.bytes()))
        return true;
    KVL_ERROR(csv_store_error);
    return false;
}

void kvl_playlist::import_selected_from_csv()
{
    const std::optional<wxString> path = ask_transfer_file(_("Import File"), "CSV_Export.csv", "*.csv", false);
    if (path)
        import_selected_from_csv(*path);
}

void kvl_playlist::import_selected_from_csv(const wxString& path)
{
    // Without readable bytes there are no lines and the block stays 0, 0, 0, 0, which counts as
    // one stored value, so the import ends by reporting 0 of 1 written.
    mini::csv::ifstream in(read_bytes(path), path.utf8_string());
    csv_settings(in);

    // The header: first column, first cue, last column, last cue.
    int block[4] = {0, 0, 0, 0};
    bool have_header = false;
    std::vector<std::vector<std::string>> rows;
    while (in.read_line()) {
        if (have_header) {
            rows.push_back(in.read_fields());
            continue;
        }
        try {
            // The scratch array keeps a line that fails halfway from changing the block. Such a
            // line is logged, and the next one is tried as the header.
            int v[4] = {0, 0, 0, 0};
            in >> v[0] >> v[1] >> v[2] >> v[3];
            std::copy(v, v + 4, block);
            have_header = true;
        } catch (const std::runtime_error& e) {
            KVL_ERROR(("LS004: import_selected_from_csv " + std::string(e.what())).c_str());
        }
    }

    kvl_playlistcontainer& list = get_active_list();
    const wxPoint size = list.get_elementgrid_size();
    const long long first_col = block[0], first_cue = block[1], last_col = block[2], last_cue = block[3];
    const long long stored =
        last_col >= first_col && last_cue >= first_cue ? (last_col - first_col + 1) * (last_cue - first_cue + 1) : 0;
    // Only the part of the block that lies on the grid and on rows read is
    // walked: a header may name any block.
    const long long cue_from = std::max(first_cue, 0LL);
    // rows[0] belongs to first_cue. Header cues 2 to 9 with three rows on a grid of 100 cues give
    // min(9, 4, 99) = 4, so cues 2 to 4 are walked and the row index below stays in range.
    const long long cue_to = std::min({last_cue, first_cue + (long long)rows.size() - 1, (long long)size.y - 1});
    const long long col_from = std::max(first_col, 0LL);
    const long long col_to = std::min(last_col, (long long)size.x - 1);
    long long written = 0;
    for (long long cue = cue_from; cue <= cue_to; ++cue) {
        const std::vector<std::string>& fields = rows[size_t(cue - first_cue)];
        for (long long col = col_from; col <= col_to; ++col) {
            const size_t field = size_t(col - first_col);
            if (field >= fields.size())
                continue;
            const wxString text = kvl_playlistitem::text_from_utf8(fields[field]);
            // An empty text neither creates a cell nor clears an existing one, yet it counts as
            // written. A field missing from a short row does not count and so shows up in the
            // final message.
            if (!text.empty()) {
                const auto cell = list.grid_create_item_at(wxPoint(int(col), int(cue)), kvl_plitem_trigger);
                if (auto* t = dynamic_cast<kvl_playlistitem_trigger*>(cell.get())) {
                    t->PreloadTriggerTextOrMedia = "text";
                    t->PreloadTitleTextString = text;
                }
            }
            ++written;
        }
    }
    if (written < stored)
        KVL_ERROR(wxString::Format("%s\n%lld of %lld stored CSV values were written.", csv_incomplete_text, written,
                                   stored)
                      .utf8_str());
}
