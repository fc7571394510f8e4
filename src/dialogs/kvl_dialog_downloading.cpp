#include "dialogs/kvl_dialog_downloading.h"

#include <wx/app.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "dialogs/kvl_fxpack_download.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_question.h"

namespace {

constexpr int border = 5;
constexpr int width = 410;
constexpr int height = 320;

namespace dl = kvl_fxpack_download;

void report_failed(const wxString& host, const wxString& why)
{
    KVL_ERROR(wxString::Format("Downloading shaders from %s failed: %s", host, why).utf8_string().c_str());
}

void report_refused_index(const wxString& host, const std::string& why)
{
    KVL_ERROR(("FX013: Effect pack index from " + host.utf8_string() + " refused: " + why).c_str());
}

void report_refused_pack(const std::string& name, const std::string& why)
{
    KVL_ERROR(("FX010: Effect pack " + name + " refused: " + why).c_str());
}

} // namespace

wxBEGIN_EVENT_TABLE(kvl_dialog_downloading, wxDialog)
    EVT_BUTTON(kvl_dialog_downloading::id_cancel, kvl_dialog_downloading::OnCancelDownload)
        EVT_CLOSE(kvl_dialog_downloading::OnClose) wxEND_EVENT_TABLE()

            std::recursive_mutex& kvl_dialog_downloading::download_lock()
{
    static std::recursive_mutex lock;
    return lock;
}

kvl_dialog_downloading::kvl_dialog_downloading(wxWindow* parent, int id, const wxString& title,
                                               const wxString& server_text, const wxPoint& pos,
                                               const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    sizer_download = new wxStaticBoxSizer(wxVERTICAL, this, "Downloading from " + server_text);
    list_packs = new wxListCtrl(sizer_download->GetStaticBox(), id_pack_list, wxDefaultPosition,
                                wxDefaultSize, wxLC_REPORT | wxBORDER_SUNKEN);
    label_status = new wxStaticText(sizer_download->GetStaticBox(), wxID_ANY, wxEmptyString);
    button_cancel = new wxButton(sizer_download->GetStaticBox(), id_cancel, wxGetTranslation("Cancel"));
    set_properties();
    do_layout();
    // Escape is Cancel while running and Close after.
    SetEscapeId(id_cancel);
}

void kvl_dialog_downloading::set_properties()
{
    SetTitle("Updating shaders ... ");
    SetSize(wxSize(width, height));
}

void kvl_dialog_downloading::do_layout()
{
    sizer_download->Add(list_packs, 1, wxALL | wxEXPAND, border);
    sizer_download->Add(label_status, 0, wxLEFT | wxRIGHT | wxEXPAND, border);
    sizer_download->Add(button_cancel, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, border);
    SetSizer(sizer_download);
    Layout();
}

void kvl_dialog_downloading::close_finished()
{
    if (IsModal())
        EndModal(wxID_CLOSE);
    else
        Destroy();
}

kvl_dialog_downloading::t_outcome kvl_dialog_downloading::run(const t_source& source)
{
    if (modal_runner)
        return modal_runner(*this, source);
    t_outcome outcome;
    CallAfter([this, source, &outcome] { outcome = download(source); });
    ShowModal();
    Destroy();
    return outcome;
}

void kvl_dialog_downloading::OnCancelDownload(wxCommandEvent& event)
{
    std::lock_guard<std::recursive_mutex> lock(download_lock());
    if (m_finished) {
        close_finished();
        return;
    }
    m_running = false;
    button_cancel->Disable();
    event.Skip();
}

void kvl_dialog_downloading::OnClose(wxCloseEvent& event)
{
    if (m_finished || !event.CanVeto()) {
        close_finished();
        return;
    }
    // The close box while running cancels; the results stay to be read.
    event.Veto();
    std::lock_guard<std::recursive_mutex> lock(download_lock());
    m_running = false;
    button_cancel->Disable();
}

void kvl_dialog_downloading::pass_events()
{
    if (wxTheApp)
        wxTheApp->Yield(true);
}

void kvl_dialog_downloading::fit_columns()
{
    // Packs often share a long prefix: a cut name cannot be told from its
    // neighbours. Each column takes the wider of its header and its entries.
    for (int column = 0; column < list_packs->GetColumnCount(); ++column) {
        list_packs->SetColumnWidth(column, wxLIST_AUTOSIZE);
        const int entries = list_packs->GetColumnWidth(column);
        list_packs->SetColumnWidth(column, wxLIST_AUTOSIZE_USEHEADER);
        if (list_packs->GetColumnWidth(column) < entries)
            list_packs->SetColumnWidth(column, entries);
    }
}

void kvl_dialog_downloading::set_result(long row, bool success)
{
    list_packs->SetItem(row, 1, success ? "success" : "fail");
}

kvl_dialog_downloading::t_outcome kvl_dialog_downloading::download(const t_source& source)
{
    t_outcome outcome;
    list_packs->ClearAll();
    list_packs->InsertColumn(0, "Shader name", wxLIST_FORMAT_LEFT);
    list_packs->InsertColumn(1, "Success", wxLIST_FORMAT_LEFT);
    fit_columns();
    {
        wxBusyCursor busy;
        if (!IsShown())
            Show();
        // Nothing else may start a download, end the form or reload the
        // effects while packs are written.
        wxWindowDisabler others(this);
        const wxString& host = source.host;
        const std::string folder = source.effects_folder.utf8_string();
        const std::string index_path = std::string(dl::version_folder) + dl::index_name;
        const auto run = [&]() {
            if (folder.empty() || !dl::prepare_staging(folder)) {
                report_failed(host,
                              "Cannot prepare the folder " + source.effects_folder + dl::staging_folder);
                return;
            }
            const dl::t_fetch index = dl::fetch(http, host, source.port, index_path, dl::index_limit);
            if (!index.answered) {
                report_failed(host, dl::protocol_error_text(index.error));
                return;
            }
            if (!index.problem.empty()) {
                report_refused_index(host, "the index is " + index.problem);
                return;
            }
            if (!source.public_key.empty()) {
                dl::t_public_key key{};
                if (!dl::parse_public_key(source.public_key.utf8_string(), key)) {
                    report_refused_index(host, "the configured public key is not 64 hex digits");
                    return;
                }
                wxHTTP sig_client;
                const dl::t_fetch sig = dl::fetch(sig_client, host, source.port,
                                                  index_path + dl::signature_suffix, dl::signature_size);
                std::string why;
                if (!sig.answered)
                    why = std::string("no signature: ") + dl::protocol_error_text(sig.error);
                else if (!sig.problem.empty())
                    why = "the signature is " + sig.problem;
                if (!why.empty() || !dl::verify_index(index.body, sig.body, key, why)) {
                    report_refused_index(host, why);
                    return;
                }
            } else {
                const wxString unsigned_text = "FX014: Effect packs from " + host + " are unsigned";
                label_status->SetLabel(unsigned_text);
                KVL_INFO(unsigned_text);
                const int answer = kvl_ask_question_modal(
                    unsigned_text +
                        ".\nAnyone on the way to the server could have changed them.\nInstall them anyway?",
                    "Unsigned effect packs", wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
                if (answer != wxID_YES)
                    return;
            }
            outcome.index_taken = true;
            long row = 0;
            for (const dl::t_index_entry& entry : dl::parse_index(index.body)) {
                if (!m_running) {
                    outcome.aborted = true;
                    break;
                }
                list_packs->InsertItem(row, wxString::FromUTF8(entry.name));
                std::string why = entry.refusal;
                if (why.empty()) {
                    wxHTTP client;
                    const dl::t_fetch pack =
                        dl::fetch(client, host, source.port, dl::version_folder + entry.name, dl::pack_limit);
                    if (!pack.answered) {
                        why = dl::protocol_error_text(pack.error);
                    } else if (!pack.problem.empty()) {
                        why = pack.problem;
                    } else {
                        std::lock_guard<std::recursive_mutex> lock(download_lock());
                        why = dl::install_pack(folder, entry, pack.body);
                    }
                }
                set_result(row, why.empty());
                fit_columns();
                if (why.empty()) {
                    ++outcome.installed;
                } else {
                    ++outcome.failed;
                    report_refused_pack(entry.name, why);
                }
                pass_events();
                list_packs->EnsureVisible(row);
                ++row;
            }
            if (!m_running)
                outcome.aborted = true;
            KVL_INFO(wxString::Format("FX011: %d effect packs installed, %d failed", outcome.installed,
                                      outcome.failed));
        };
        run();
        if (outcome.aborted)
            KVL_ERROR("Download aborted");
        m_finished = true;
        m_running = false;
    }
    button_cancel->SetLabel(wxGetTranslation("Close"));
    button_cancel->Enable();
    return outcome;
}
