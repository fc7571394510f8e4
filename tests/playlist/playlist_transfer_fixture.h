#pragma once
// A playlist of real cells (the empty cell in row 0, the clip trigger in row
// 1) for the tests of what crosses the grid's border: the clipboard, drops,
// CSV, print, insert and the wizard. Clip triggers carry a text, so a test
// reads the grid as a table of texts. The file dialogs answer from a queue of
// paths (cancel when it is empty) and remember what they were asked; the
// system's message box answers from the test and remembers the messages.
// Main thread only.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include <wx/filedlg.h>

#include "playlist/kvl_playlistitem_none.h"
#include "playlist_fixture.h"
#include "widgets/kvl_filesaveable.h"
#include "widgets/kvl_question.h"

namespace kvl_playlist_test {

class PlaylistTransfer : public PlaylistFixture {
protected:
    struct asked {
        wxString title, name, wildcard;
        long style = 0;
    };

    void SetUp() override
    {
        PlaylistFixture::SetUp();
        const auto runner = [this](wxFileDialog& d) {
            dialogs.push_back({d.GetMessage(), d.GetFilename(), d.GetWildcard(), d.GetWindowStyle()});
            t_filedialog_result r;
            if (answers.empty())
                return r;
            r.ok = true;
            r.paths.Add(wxString::FromUTF8(answers.front().string()));
            answers.pop_front();
            return r;
        };
        kvl_filesaveable::set_filedialog_runner(runner);
        kvl_playlist::run_file_dialog = runner;
        kvl_messagebox_hook = [this](const wxString& message, const wxString&, long) {
            messages.push_back(message.utf8_string());
            return message_answer;
        };
    }
    void TearDown() override
    {
        kvl_messagebox_hook = nullptr;
        kvl_filesaveable::set_filedialog_runner({});
        kvl_playlist::run_file_dialog = nullptr;
        kvl_playlistitem::shift_held = nullptr;
        kvl_playlistitem::ctrl_held = nullptr;
        PlaylistFixture::TearDown();
    }

    // A clip trigger showing `text` at (x, y).
    static kvl_playlistitem_trigger& put(kvl_playlistcontainer& l, int x, int y, const std::string& text)
    {
        auto* t = dynamic_cast<kvl_playlistitem_trigger*>(l.grid_create_item_at({x, y}, kvl_plitem_trigger).get());
        if (!t)
            throw std::runtime_error("no trigger made");
        t->PreloadTriggerTextOrMedia = "text";
        t->PreloadTitleTextString = wxString::FromUTF8(text);
        return *t;
    }
    // The text of the trigger at (x, y); "." for an empty cell, "?" otherwise.
    static std::string text_at(kvl_playlistcontainer& l, int x, int y)
    {
        kvl_playlistitem* c = l.get_item_at(x, y).get();
        if (auto* t = dynamic_cast<kvl_playlistitem_trigger*>(c))
            return t->PreloadTitleTextString.utf8_string();
        return c && c->item_type == kvl_plitem_none ? "." : "?";
    }
    // The grid's texts row by row: "a . . / . b .".
    static std::string texts(kvl_playlistcontainer& l)
    {
        std::string s;
        const wxPoint size = l.get_elementgrid_size();
        for (int y = 0; y < size.y; ++y) {
            if (y)
                s += " / ";
            for (int x = 0; x < size.x; ++x)
                s += (x ? " " : "") + text_at(l, x, y);
        }
        return s;
    }

    kvl_playlistitem_kind_scope none_kind{kvl_plitem_none, [](kvl_playlistcontainer* c, wxPoint p) {
                                              return std::make_shared<kvl_playlistitem_none>(c, p);
                                          }};
    kvl_test::temp_dir dir;
    std::deque<std::filesystem::path> answers;
    std::vector<asked> dialogs;
    std::vector<std::string> messages;
    int message_answer = wxID_YES;
};

} // namespace kvl_playlist_test
