// Editable and file-name text buttons on a real canvas: a double click through
// kvl_widget::mouse asks through the buttons' question providers, which the
// tests answer, so no dialog waits for a click.
#include <wx/defs.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "widgets/kvl_editabletextbutton.h"
#include "widgets/scene_fixture.h"

using kvl_scenetest::probe;

namespace {

// Tests that replace the buttons' static question providers with recording ones. Those providers
// outlive a test, so the fixture saves them when it is built and puts them back at the end.
class TextEdit : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        if (!scene_ready())
            return;
    }
    void TearDown() override
    {
        // The installed lambdas capture this fixture, so the providers must be restored before it
        // is destroyed, or a later question would call into a dead object.
        kvl_editabletextbutton::ask_text = saved_text;
        kvl_filenamebutton::ask_file = saved_file;
        kvl_filenamebutton::ask_question = saved_question;
        scene::TearDown();
    }

    void double_click(int x, int y)
    {
        // Moves the pointer first, so that the double click is delivered at this position.
        point(x, y);
        kvl_widget::mouse(0, kvl_zs::double_click);
    }

    // Every question is recorded; the answers are the test's.
    struct asked {
        // One record for three kinds of question: `text` is the offered text for a text entry but
        // the wildcard for a file question, and `style` is filled only by the yes or no question.
        wxString message, caption, text;
        long style = 0;
    };
    std::vector<asked> questions;
    // No value means that the dialog was cancelled. An empty string is a real answer and empties
    // the button.
    std::optional<wxString> text_answer;
    // Here an empty string is the cancel, unlike in `text_answer`.
    wxString file_answer;
    int question_answer = wxID_NO;

    void answer_here()
    {
        kvl_editabletextbutton::ask_text = [this](const wxString& m, const wxString& c, const wxString& t) {
            questions.push_back({m, c, t});
            return text_answer;
        };
        kvl_filenamebutton::ask_file = [this](const wxString& title, const wxString& d, const wxString& f,
                                              const wxString& w) {
            // Directory and file name share the caption field, joined by a bar, as in
            // "/show|old.xml".
            questions.push_back({title, d + "|" + f, w});
            return file_answer;
        };
        kvl_filenamebutton::ask_question = [this](const wxString& m, const wxString& c, long style) {
            questions.push_back({m, c, {}, style});
            return question_answer;
        };
    }

    // Member initialisers run before `SetUp`, so the original providers are captured before a test
    // can replace them, and `TearDown` has them even when the scene was not ready.
    kvl_textentry_provider saved_text = kvl_editabletextbutton::ask_text;
    kvl_fileselector_provider saved_file = kvl_filenamebutton::ask_file;
    kvl_question_provider saved_question = kvl_filenamebutton::ask_question;
};

} // namespace

TEST_F(TextEdit, EditableButtonDoubleClickAsksAndReportsStartAndEnd)
{
    probe& owner = add(kvl_wt::panel, BBOX(380, 280, 390, 290));
    kvl_editabletextbutton b;
    b.box = BBOX(50, 50, 200, 100);
    b.setText("Layer 1");
    b.set_message_and_caption("Name of the layer", "Rename");
    b.set_callback(kvl_wptr<kvl_widget>(&owner), 21);
    answer_here();

    // The rows run in order on one button and build on each other: the first two need "Layer 1"
    // still in place, the third changes it to "Front" and the last empties it.
    const struct {
        std::optional<wxString> answer;
        const char* text_after;
        std::vector<int> kinds;
    } rows[] = {
        {std::nullopt, "Layer 1", {kvl_cb::text_edit_opened}}, // cancelled: the start is still told
        // Unchanged text still ends an edit.
        {wxString("Layer 1"), "Layer 1", {kvl_cb::text_edit_opened, kvl_cb::text_replaced}},
        {wxString("Front"), "Front", {kvl_cb::text_edit_opened, kvl_cb::text_replaced}},
        {wxString(), "", {kvl_cb::text_edit_opened, kvl_cb::text_replaced}}, // an empty entry is taken
    };
    for (const auto& r : rows) {
        owner.calls.clear();
        questions.clear();
        text_answer = r.answer;
        show(b);
        double_click(100, 75);
        EXPECT_EQ(b.getText(), wxString(r.text_after));
        EXPECT_EQ(owner.kinds(), r.kinds) << r.text_after;
        // Fatal, because the lines below index `questions[0]`.
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].message, "Name of the layer");
        EXPECT_EQ(questions[0].caption, "Rename");
        for (const auto& c : owner.calls) {
            EXPECT_EQ(c.id, 21.0f);
            EXPECT_EQ(c.value, 0.0f);
        }
    }
    EXPECT_EQ(b.hovered + b.pressed, 0) << "the double click leaves the flags alone";

    // The dialog offers the current text.
    b.setText("Back");
    text_answer = std::nullopt;
    questions.clear();
    // The area is shown again after the text was changed, then a cancelled dialog is enough to see
    // which text it offered.
    show(b);
    double_click(100, 75);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text, "Back");
}

TEST_F(TextEdit, EditableButtonPassesOtherStatesToTheTextButton)
{
    probe& owner = add(kvl_wt::panel, BBOX(380, 280, 390, 290));
    kvl_editabletextbutton b;
    b.box = BBOX(50, 50, 200, 100);
    b.set_callback(kvl_wptr<kvl_widget>(&owner), 1);
    answer_here();
    show(b);
    // A single click must reach the owner as press and release, with no question asked and no edit
    // reported.
    click(100, 75);
    EXPECT_EQ(owner.kinds(), (std::vector<int>{kvl_zs::press, kvl_zs::release}));
    EXPECT_TRUE(questions.empty());
}

TEST_F(TextEdit, FileButtonChosenPathReplacesTextWithoutAskingToClear)
{
    probe& owner = add(kvl_wt::panel, BBOX(380, 280, 390, 290));
    kvl_filenamebutton b("Patch files (*.xml)|*.xml");
    b.box = BBOX(50, 50, 200, 100);
    b.setText("/show/old.xml");
    b.start_dir = "/show";
    b.start_file = "old.xml";
    b.set_callback(kvl_wptr<kvl_widget>(&owner), 3);
    answer_here();
    file_answer = "/show/patches/new.xml";
    show(b);
    double_click(100, 75);
    EXPECT_EQ(b.getText(), "/show/patches/new.xml");
    // The order matters to the owner: when the double click arrives, the button already holds the
    // new path.
    EXPECT_EQ(owner.kinds(), (std::vector<int>{kvl_cb::text_replaced, kvl_zs::double_click}))
        << "the change, then the double click itself";
    ASSERT_EQ(questions.size(), 1u) << "no clear question after a choice";
    // Only the end of the title is checked, so the wording before the wildcard is free to differ.
    EXPECT_TRUE(questions[0].message.EndsWith(" Patch files (*.xml)|*.xml")) << questions[0].message;
    EXPECT_EQ(questions[0].caption, "/show|old.xml");
    EXPECT_EQ(questions[0].text, "Patch files (*.xml)|*.xml");
}

TEST_F(TextEdit, FileButtonCancelAsksWithNoAsDefaultAndOnlyYesClears)
{
    probe& owner = add(kvl_wt::panel, BBOX(380, 280, 390, 290));
    kvl_filenamebutton b("*.xml|*.xml");
    b.box = BBOX(50, 50, 200, 100);
    b.set_callback(kvl_wptr<kvl_widget>(&owner), 3);
    answer_here();
    file_answer.clear();
    for (int answer : {wxID_NO, wxID_YES}) {
        // The text is set again for each answer, since the pass with Yes clears it.
        b.setText("/show/patch.xml");
        owner.calls.clear();
        questions.clear();
        question_answer = answer;
        show(b);
        double_click(100, 75);
        // A cancelled file choice leads to a second question, so index 0 is the file question and
        // index 1 the one about clearing.
        ASSERT_EQ(questions.size(), 2u);
        EXPECT_EQ(questions[1].message, "Clear filename?");
        EXPECT_EQ(questions[1].caption, "Clear filename?");
        // The flags are tested bit by bit, so further style bits do not matter.
        EXPECT_TRUE(questions[1].style & wxYES_NO);
        EXPECT_TRUE(questions[1].style & wxNO_DEFAULT);
        if (answer == wxID_NO) {
            EXPECT_EQ(b.getText(), "/show/patch.xml");
            // With No the text stays and only the double click is reported; `text_replaced` comes
            // only when the text was cleared.
            EXPECT_EQ(owner.kinds(), (std::vector<int>{kvl_zs::double_click}));
        } else {
            EXPECT_EQ(b.getText(), "");
            EXPECT_EQ(owner.kinds(), (std::vector<int>{kvl_cb::text_replaced, kvl_zs::double_click}));
        }
    }
}

TEST(Question, WithoutAMessageBoxTheUnattendedAnswerComes)
{
    // The answers below hold only while no hook is installed. With one, `kvl_ask_question_modal`
    // would return what the hook says.
    ASSERT_FALSE(kvl_messagebox_hook) << "no test program installs the message box";
    const struct {
        long style;
        int answer;
    } rows[] = {
        {wxOK, wxID_OK},
        {wxOK | wxICON_ERROR, wxID_YES}, // not the bare wxOK: the box shows Yes and No
        {wxYES_NO | wxICON_QUESTION, wxID_YES},
        {wxYES_NO | wxCANCEL | wxNO_DEFAULT, wxID_NO},
        {wxCANCEL, wxID_YES}, // an unattended show never cancels
        {0, wxID_YES},
    };
    for (const auto& r : rows) {
        // The answer is checked twice, from the function that derives it from the style and
        // through the question itself, so the two cannot drift apart.
        EXPECT_EQ(kvl_unattended_answer(r.style), r.answer) << "style " << r.style;
        EXPECT_EQ(kvl_ask_question_modal("Clear filename?", "Question", r.style), r.answer)
            << "style " << r.style;
    }
}

TEST(Question, AnInstalledMessageBoxIsAskedWithEverything)
{
    std::vector<std::string> asked;
    kvl_messagebox_hook = [&](const wxString& m, const wxString& c, long style) {
        asked.push_back(m.utf8_string() + "|" + c.utf8_string() + "|" + std::to_string(style));
        // The conversion makes the lambda return a plain `int` instead of the type of the wx
        // constant.
        return int(wxID_CANCEL);
    };
    EXPECT_EQ(kvl_ask_question_modal("Clear filename?", "Question", wxYES_NO | wxNO_DEFAULT), wxID_CANCEL);
    // The hook refers to the local `asked` and is process-wide, so it is removed before the test
    // ends. The check before it is not fatal, so this line is reached even if that one fails.
    kvl_messagebox_hook = nullptr;
    EXPECT_EQ(asked, std::vector<std::string>{"Clear filename?|Question|" +
                                              std::to_string(wxYES_NO | wxNO_DEFAULT)});
}
