/*
 * Test double for the frame services interface. The command overrides add their own name to
 * `calls` and then return a canned answer, while `show_path`, `set_path` and `is_kiosk` give back
 * a field and leave no trace. A test sets the public fields, triggers a command, then compares
 * `calls` with the sequence it expects. Two macros generate most of the overrides and are
 * undefined again after the class.
 */
#pragma once
// A stand-in for the show documents and input handlers the main window's
// commands reach: every call is written to a journal, in order, by its name.
// Saves answer `save_answer`; the CSV operations throw while `csv_throws`.
#include <stdexcept>
#include <string>
#include <vector>

#include "app/kvl_frame_services.h"

namespace kvl_test {

class frame_services_journal : public kvl_frame_services {
public:
    // Grows for the life of the object; a test that checks one step at a time clears it in
    // between.
    std::vector<std::string> calls;
    // Shared by the show, set, preload and playlist saves, so one flag makes them all succeed or
    // all fail.
    bool save_answer = true;
    bool kiosk = false;
    bool csv_throws = false;
    wxString show_file = "/shows/current.kvl";
    wxString set_file = "/sets/current.kvt";

// `#name` turns the method name into the journal text, so `KVL_JOURNAL_VOID(set_clear)` records
// "set_clear" and the two cannot drift apart.
#define KVL_JOURNAL_VOID(name)                                                                               \
    void name() override                                                                                     \
    {                                                                                                        \
        calls.push_back(#name);                                                                              \
    }
// `answer` is pasted into the body and evaluated at each call: changing `save_answer` between two
// calls changes the second result.
#define KVL_JOURNAL_BOOL(name, answer)                                                                       \
    bool name() override                                                                                     \
    {                                                                                                        \
        calls.push_back(#name);                                                                              \
        return answer;                                                                                       \
    }
    KVL_JOURNAL_BOOL(show_open, true)
    KVL_JOURNAL_BOOL(show_save, save_answer)
    KVL_JOURNAL_BOOL(show_save_as, save_answer)
    wxString show_path() override
    {
        return show_file;
    }
    KVL_JOURNAL_VOID(goto_editor)
    KVL_JOURNAL_VOID(go_kiosk)
    bool is_kiosk() override
    {
        return kiosk;
    }
    KVL_JOURNAL_BOOL(set_open, true)
    wxString set_path() override
    {
        return set_file;
    }
    KVL_JOURNAL_BOOL(set_save, save_answer)
    KVL_JOURNAL_BOOL(set_save_as, save_answer)
    KVL_JOURNAL_VOID(set_clear)
    KVL_JOURNAL_VOID(set_import)
    KVL_JOURNAL_BOOL(preload_open, true)
    KVL_JOURNAL_BOOL(preload_save, save_answer)
    KVL_JOURNAL_BOOL(preload_save_as, save_answer)
    KVL_JOURNAL_VOID(preload_clear)
    KVL_JOURNAL_VOID(preload_import_many)
    KVL_JOURNAL_VOID(preload_add_places)
    KVL_JOURNAL_BOOL(playlist_open, false)
    KVL_JOURNAL_VOID(playlist_undo_checkpoint)
    KVL_JOURNAL_BOOL(playlist_save, save_answer)
    KVL_JOURNAL_BOOL(playlist_save_as, save_answer)
    KVL_JOURNAL_VOID(playlist_insert)
    KVL_JOURNAL_VOID(playlist_clear)
    KVL_JOURNAL_VOID(playlist_wizard)
    KVL_JOURNAL_VOID(playlist_print)
    void playlist_export_csv() override
    {
        // Recorded before the throw, so a failed export still shows up in the journal.
        calls.push_back("playlist_export_csv");
        if (csv_throws)
            throw std::runtime_error("disk full");
    }
    void playlist_import_csv() override
    {
        calls.push_back("playlist_import_csv");
        if (csv_throws)
            throw std::runtime_error("no such file");
    }
    KVL_JOURNAL_VOID(correction_reset)
    KVL_JOURNAL_VOID(correction_open)
    KVL_JOURNAL_VOID(correction_save)
    KVL_JOURNAL_VOID(correction_save_as)
    KVL_JOURNAL_VOID(time_warp_setup)
    KVL_JOURNAL_VOID(time_warp_run)
    KVL_JOURNAL_VOID(time_warp_stop)
#undef KVL_JOURNAL_VOID
#undef KVL_JOURNAL_BOOL
};

} // namespace kvl_test
