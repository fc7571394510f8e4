// Cue comments: their default names and callback ids, renumbering, the
// lookups at and past the ends, the header column's width, and the menu in a
// real ImGui frame with the pointer on its entries.
#include "playlist/playlist_fixture.h"

#include <cfloat>
#include <clocale>

#include <imgui.h>
#include <imgui_internal.h>
#include <wx/translation.h>

#include "support/kvl_test_catalogue.h"
#include "support/kvl_test_imgui.h"
#include "support/kvl_test_log.h"
#include "widgets/kvl_imgui_impl.h"

namespace {

// A message catalogue in memory that translates each original into its pair,
// installed for one scope.
class catalogue_scope {
public:
    // The pairs have to come sorted by their original text, the order in which an MO catalogue
    // stores them.
    explicit catalogue_scope(const std::vector<std::pair<std::string, std::string>>& sorted_pairs)
    {
        // Replaces (and deletes) any translations the process had: each test
        // runs in a process of its own.
        auto* t = new wxTranslations;
        t->SetLoader(new kvl_test::memory_catalogue_loader(kvl_test::mo_catalogue(sorted_pairs)));
        t->SetLanguage("de");
        t->AddCatalog("korvalith");
        // wxTranslations takes over the object here, as it took over the loader above. That is why
        // neither is deleted by this class; setting null in the destructor frees them.
        wxTranslations::Set(t);
    }
    ~catalogue_scope() { wxTranslations::Set(nullptr); }
    catalogue_scope(const catalogue_scope&) = delete;
    catalogue_scope& operator=(const catalogue_scope&) = delete;
};

using namespace kvl_playlist_test;
using CueComments = PlaylistFixture;

TEST_F(CueComments, ANewCommentIsNamedByItsCueCountedFromOne)
{
    kvl_playlistcontainer& l = make(1, 12);
    EXPECT_EQ(l.cuecomments[0]->getText(), "1");
    EXPECT_EQ(l.cuecomments[9]->getText(), "10");
    // The index counts from 0: 41 gives the name "42" and the callback id 100 + 41. The list has
    // twelve rows, so making a comment doesn't depend on its row being there.
    const auto c = l.make_cuecomment(41);
    EXPECT_EQ(c->getText(), "42");
    EXPECT_EQ(c->callback_id, 141);
    EXPECT_EQ(c->callback_target.get(), static_cast<kvl_widget*>(&l));
    EXPECT_EQ(c->row_color.r, 0.5f);
}

TEST_F(CueComments, ReindexingRenumbersTheNumericNamesOnly)
{
    struct reindex_case {
        std::vector<const char*> before;
        const char* after;
    };
    // A name counts as numeric if it reads as a number up to its end or its first point, so
    // "1.2.3" and "4.1" are renumbered. A leading space or a minus sign is accepted, but a
    // trailing space is not: "5 " stays, and together with the empty name it makes the three
    // spaces in the result. A number too large to be read counts as text.
    const reindex_case cases[] = {
        {{"1", "2", "2", "3"}, "1 2 3 4"},
        {{"1", "2", "Finale", "3"}, "1 2 Finale 4"},
        {{"1.2.3", "5 ", "", "4.1"}, "1 5   4"},
        {{" 7", "-2", "99999999999999999999", "x1"}, "1 2 99999999999999999999 x1"},
    };
    for (const reindex_case& c : cases) {
        kvl_playlistcontainer& l = make(1, long(c.before.size()));
        for (size_t i = 0; i < c.before.size(); ++i)
            l.cuecomments[i]->setText(wxString::FromUTF8(c.before[i]));
        l.reindex_cuecomments();
        EXPECT_EQ(comments(l), c.after);
    }
}

TEST_F(CueComments, LookupsAtAndPastTheEndsGiveNothing)
{
    kvl_playlistcontainer& l = make(2, 3);
    // The literal is split because a hex escape takes in every hex digit that follows, and the "e"
    // would become part of it.
    l.cuecomments[1]->setText(wxString::FromUTF8("Entr\xc3\xa9" "e"));
    EXPECT_EQ(l.get_cue_text(-1), "");
    EXPECT_EQ(l.get_cue_text(3), "");
    EXPECT_EQ(l.get_cue_text(1), wxString::FromUTF8("Entr\xc3\xa9" "e"));
    EXPECT_FALSE(l.get_cuecomment_at(3));
    EXPECT_EQ(l.get_cuecomment_at(2)->getText(), "3");
    const wxArrayString texts = l.get_cuecomment_array();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1], wxString::FromUTF8("Entr\xc3\xa9" "e"));
    // A list without rows answers every index with nothing, harmlessly.
    kvl_playlistcontainer& empty = make(0, 5);
    EXPECT_EQ(empty.cuecomments.size(), 0u);
    EXPECT_FALSE(empty.get_cuecomment_at(0));
    EXPECT_EQ(empty.get_cue_text(0), "");
}

TEST_F(CueComments, TheJumpTargetsAreTheNamesAsWrittenUnderATranslatedInterface)
{
    kvl_playlistcontainer& l = make(1, 3);
    l.cuecomments[1]->setText("Intro");
    // The catalogue has a translation for the very word that is used as a comment. If the array
    // gave translated texts, looking one up again with get_cue_index would not find its row.
    catalogue_scope german({{"-", "keine"}, {"Intro", "Einleitung"}});
    ASSERT_EQ(wxGetTranslation("Intro"), "Einleitung") << "the catalogue is not in use";
    const wxArrayString texts = l.get_cuecomment_array();
    EXPECT_EQ(texts[1], "Intro");
    EXPECT_EQ(l.get_cue_index(texts[1]), 1);
    EXPECT_EQ(l.get_playlistelementtitle(7), "keine"); // the system's own text is translated
}

TEST_F(CueComments, TextsCrossElementsAsUtf8WhateverTheLocaleAndAreNeverEmptied)
{
    kvl_playlistcontainer& l = make(1, 2);
    kvl_playlistcuecomment& c = *l.cuecomments[0];
    const wxString name = wxString::FromUTF8("Entr\xc3\xa9" "e \xe2\x99\xaa 2");
    // Copied into a string, because the next call to setlocale may overwrite the text that the
    // pointer refers to.
    const std::string saved_locale = std::setlocale(LC_ALL, nullptr);
    // The "C" locale has no accented letters, so a conversion that went through the locale would
    // lose some of the name.
    std::setlocale(LC_ALL, "C");
    kvl_test::log_capture log;
    kvl_test::log_capture::scope on(log);

    c.setText(name);
    TiXmlElement e("PlaylistContainerRowComment");
    c.write_text(e, "RowComment");
    EXPECT_STREQ(e.Attribute("RowComment"), "Entr\xc3\xa9" "e \xe2\x99\xaa 2");
    kvl_playlistcuecomment& other = *l.cuecomments[1];
    ASSERT_TRUE(other.read_text(e, "RowComment"));
    EXPECT_EQ(other.getText(), name);

    // Bytes from elsewhere that are no UTF-8: kept, and reported.
    TiXmlElement latin("PlaylistContainerRowComment");
    // A lone E9 byte is é in Latin-1, but in UTF-8 it would begin a sequence of three bytes, which
    // the "e" after it doesn't continue. The text is then read as Latin-1.
    latin.SetAttribute("RowComment", "Entr\xe9" "e");
    ASSERT_TRUE(other.read_text(latin, "RowComment"));
    EXPECT_EQ(other.getText(), wxString::FromUTF8("Entr\xc3\xa9" "e"));
    // A text with no UTF-8 form: written with a replacement, and reported.
    c.setText(wxString("A") + wxUniChar(0xD800) + "B");
    TiXmlElement odd("PlaylistContainerRowComment");
    c.write_text(odd, "RowComment");
    EXPECT_STREQ(odd.Attribute("RowComment"), "A\xef\xbf\xbd" "B");
    std::setlocale(LC_ALL, saved_locale.c_str());

    int reports = 0;
    for (const wxString& t : log.take_texts())
        reports += t.Contains("LS007") || t.Contains("LS008");
    // One report for the text read as Latin-1 and one for the replaced character. The valid round
    // trip before them must add none.
    EXPECT_EQ(reports, 2);
    EXPECT_FALSE(other.read_text(TiXmlElement("PlaylistContainerRowComment"), "RowComment"));
}

// The width is the right edge minus the left: 4 - 1 = 3, while 2.5 - 2 = 0.5 is raised to 1. The
// comments of both rows set the same shared column, and cell column 0 keeps its 9.
TEST_F(CueComments, DraggingTheHeaderSetsTheCommentColumnsWidthAtLeastOne)
{
    kvl_playlistcontainer& l = make(2, 2);
    BBOX b(1, 0, 4, 1);
    l.cuecomments[0]->resize_update_bbox(b);
    EXPECT_EQ(l.get_column_width(-1), 3);
    BBOX narrow(2, 0, 2.5f, 1);
    l.cuecomments[1]->resize_update_bbox(narrow);
    EXPECT_EQ(l.get_column_width(-1), 1);
    EXPECT_EQ(l.get_column_width(0), 9);
}

// ---- the menu, in ImGui frames with a scripted pointer

class CueCommentMenu : public PlaylistFixture {
protected:
    void SetUp() override
    {
        PlaylistFixture::SetUp();
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs the toolkit as a GUI application");
        ASSERT_TRUE(imgui.start_without_gl());
    }
    void TearDown() override
    {
        imgui.stop();
        PlaylistFixture::TearDown();
    }
    void frame(const std::function<void()>& body)
    {
        // The pointer's state has to be fed before NewFrame, which is where ImGui takes in the
        // input for the frame.
        kvl_test::feed_pointer(mouse, down);
        ImGui::NewFrame();
        body();
        ImGui::Render();
    }
    // The open popup's window; null when none is open.
    static ImGuiWindow* popup()
    {
        // Reads ImGui's internal stack of open popups. Its last entry is the innermost popup, and
        // that entry's window can still be null in the frame that opens it.
        ImGuiContext& g = *ImGui::GetCurrentContext();
        return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
    }
    void click(ImVec2 p, const std::function<void()>& body)
    {
        kvl_test::click_in_frames(p, mouse, down, [&] { frame(body); });
    }
    // ImGui takes this position to mean that there is no mouse, so nothing is hovered until a
    // click moves the pointer.
    ImVec2 mouse{-FLT_MAX, -FLT_MAX};
    bool down = false;
    kvl_test::imgui_scope imgui;
};

TEST_F(CueCommentMenu, ReIndexCuesRenumbersAndStoresOneCheckpoint)
{
    kvl_playlistcontainer& l = make(1, 4);
    l.cuecomments[1]->setText("2");
    l.cuecomments[2]->setText("2.1");
    l.cuecomments[3]->setText("Finale");
    kvl_playlistcuecomment& c = *l.cuecomments[2];
    bool open = true;
    // Draws the menus of the four comments but asks just the third to open, and that in the first
    // frame alone. If the request were repeated, the menu would open again after the click
    // outside.
    const auto draw = [&] {
        for (auto& h : l.cuecomments)
            h->show_menu(open && h.get() == &c, 300, 200);
        open = false;
    };
    frame(draw);
    // The second frame gives the new popup time to settle, so that its position can be read and
    // clicked.
    frame(draw);
    ImGuiWindow* w = popup();
    ASSERT_NE(w, nullptr) << "the menu did not open";
    EXPECT_TRUE(c.menu_open());
    EXPECT_FALSE(l.cuecomments[0]->menu_open());
    // At the pointer (ImGui may round by a pixel).
    EXPECT_NEAR(w->Pos.x, 300, 2);
    EXPECT_NEAR(w->Pos.y, 200, 2);

    const int requests = int(playlist->history.size());
    // A point six pixels inside the window's padding, which falls on the first entry of the menu.
    const ImVec2 button(w->Pos.x + w->WindowPadding.x + 6, w->Pos.y + w->WindowPadding.y + 6);
    click(button, draw);
    // "2.1" becomes "3" from its row, and "Finale" is kept because it isn't a number. The whole
    // change is a single history entry.
    EXPECT_EQ(comments(l), "1 2 3 Finale");
    EXPECT_EQ(int(playlist->history.size()), requests + 1);
    EXPECT_FALSE(undomanager_global_store_lock_active());

    // A click outside closes it; no comment's menu is open afterwards.
    click(ImVec2(700, 550), draw);
    frame(draw);
    EXPECT_EQ(popup(), nullptr);
    EXPECT_FALSE(c.menu_open());
}

} // namespace
