// The message box: which buttons a style shows and which one is the default,
// the answers each button and the silent box give, and the position the next
// box reopens at.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/defs.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <functional>
#include <optional>

#include "app/kvl_messagebox.h"
#include "support/kvl_test_displaylock.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace {

// Which button is shown and which one is the default, by style.
struct shown_row {
    long style;
    bool no_shown;
    bool cancel_shown;
    const char* first_label;
    int default_id;
};

// Of these styles, bare wxOK alone gives the single Ok button; adding even wxCENTRE brings Yes and
// No. wxCANCEL makes Cancel the default and wins over wxNO_DEFAULT, and a style of 0 acts like
// plain Yes and No.
const shown_row shown_rows[] = {
    {wxOK, false, false, "Ok", kvl_messagebox::id_yes},
    {wxOK | wxCENTRE, true, false, "Yes", kvl_messagebox::id_yes},
    {wxOK | wxICON_INFORMATION | wxSTAY_ON_TOP, true, false, "Yes", kvl_messagebox::id_yes},
    {wxOK | wxICON_ERROR, true, false, "Yes", kvl_messagebox::id_yes},
    {wxYES_NO, true, false, "Yes", kvl_messagebox::id_yes},
    {wxYES_NO | wxNO_DEFAULT, true, false, "Yes", kvl_messagebox::id_no},
    {wxYES_NO | wxCANCEL, true, true, "Yes", wxID_CANCEL},
    {wxYES_NO | wxCANCEL | wxNO_DEFAULT, true, true, "Yes", wxID_CANCEL},
    {0, true, false, "Yes", kvl_messagebox::id_yes},
};

} // namespace

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        // Taken here and not at construction, so the configuration is not opened when there is no
        // display.
        m_conf.emplace();
    }
    void TearDown() override { m_conf.reset(); }
    kvl_config* conf() { return m_conf->get(); }

    // Shows the box modally and, once its loop runs, does what the operator does.
    int answer_while_shown(kvl_messagebox& box, const std::function<void()>& press)
    {
        // ShowModal blocks, so the press has to come from inside its loop. The timer fires every
        // 50 ms and does nothing until the box is modal.
        wxTimer step;
        step.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (!box.IsModal())
                return;
            // Stopped before the press, so that the press happens once even if it runs for longer
            // than one interval.
            step.Stop();
            press();
        });
        step.Start(50);
        return box.ShowModal();
    }

    // Sends the button event straight to the button's handler, with no mouse involved. Id and
    // event object are both set, as in a real click, so a handler may look at either.
    static void click(wxButton* button)
    {
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }

    kvl_test::temp_home m_home;
    // Declared after m_home and reset in TearDown, so the configuration is released while the
    // temporary home still exists.
    std::optional<kvl_singleton_ref<kvl_config>> m_conf;
};

TEST_F(MessageBoxTest, StyleChoosesTheButtonsAndTheDefault)
{
    for (const shown_row& r : shown_rows) {
        kvl_messagebox box(nullptr, "Clear filename?", "Question", r.style, wxDefaultPosition);
        SCOPED_TRACE(testing::Message() << "style " << r.style);
        EXPECT_EQ(box.yes_button()->GetLabel(), r.first_label);
        EXPECT_TRUE(box.yes_button()->IsShown());
        EXPECT_EQ(box.no_button()->IsShown(), r.no_shown);
        EXPECT_EQ(box.cancel_button()->IsShown(), r.cancel_shown);
        // ASSERT, because the pointer is dereferenced in the next check.
        ASSERT_NE(box.GetDefaultItem(), nullptr);
        EXPECT_EQ(box.GetDefaultItem()->GetId(), r.default_id);
        // The box puts a prefix before the passed title, while the message is shown unchanged.
        EXPECT_EQ(box.GetTitle(), "Korvalith: Question");
        EXPECT_EQ(box.message_label()->GetLabel(), "Clear filename?");
    }
}

TEST_F(MessageBoxTest, AnswersByItselfAtLoglevelZero)
{
    // At level 0 ShowModal must return by itself; nothing in this test presses a button, so a box
    // that waited would hang it.
    conf()->setLong("/stability/", "loglevel", 0);
    // In these rows bare wxOK answers OK, wxNO_DEFAULT answers No and the others answer Yes. With
    // wxCANCEL the answer is thus not the default button, which is Cancel.
    const struct {
        long style;
        int answer;
    } rows[] = {
        {wxOK, wxID_OK},
        {wxOK | wxICON_ERROR, wxID_YES}, // shows Yes and No, so answers Yes
        {wxOK | wxCENTRE, wxID_YES},
        {wxYES_NO, wxID_YES},
        {wxYES_NO | wxICON_QUESTION, wxID_YES},
        {wxYES_NO | wxNO_DEFAULT, wxID_NO},
        {wxYES_NO | wxCANCEL, wxID_YES}, // never Cancel
        {wxYES_NO | wxCANCEL | wxNO_DEFAULT, wxID_NO},
        {wxCANCEL, wxID_YES},
    };
    for (const auto& r : rows) {
        kvl_messagebox box(nullptr, "Clear filename?", "Question", r.style, wxDefaultPosition);
        EXPECT_EQ(box.ShowModal(), r.answer) << "style " << r.style;
        EXPECT_FALSE(box.IsShown()) << "style " << r.style;
    }
}

TEST_F(MessageBoxTest, EachButtonGivesItsAnswerWhenShown)
{
    kvl_test::display_lock exclusive;
    // Any box in this test has to be really shown and wait for its press, so the level must not be
    // 0.
    conf()->setLong("/stability/", "loglevel", 1);
    enum class which { first, no, cancel };
    // The first row differs from the silent box: bare wxOK answers wxID_YES when pressed but
    // wxID_OK at level 0. A caller that tests for one of the two misses the other.
    const struct {
        long style;
        which pressed;
        int answer;
    } rows[] = {
        {wxOK, which::first, wxID_YES}, // "Ok" answers Yes, not OK
        {wxOK | wxCENTRE, which::first, wxID_YES},
        {wxYES_NO, which::no, wxID_NO},
        {wxYES_NO | wxCANCEL, which::cancel, wxID_CANCEL},
    };
    for (const auto& r : rows) {
        kvl_messagebox box(nullptr, "Clear filename?", "Question", r.style, wxDefaultPosition);
        const int answer = answer_while_shown(box, [&] {
            click(r.pressed == which::first ? box.yes_button()
                  : r.pressed == which::no  ? box.no_button()
                                            : box.cancel_button());
        });
        EXPECT_EQ(answer, r.answer) << "style " << r.style;
    }
}

TEST_F(MessageBoxTest, ReopensWhereTheLastBoxWasLeft)
{
    {
        kvl_messagebox first(nullptr, "One", "Question", wxYES_NO, wxPoint(400, 300));
        EXPECT_EQ(first.GetPosition(), wxPoint(kvl_messagebox::default_pos, kvl_messagebox::default_pos))
            << "no stored position: the passed one has no lasting effect";
        // Moved away from both the default and the passed 400, 300, so the stored value can come
        // from nowhere but this move.
        first.Move(230, 170);
    }
    // The first box no longer exists here, so its last position must have reached the
    // configuration by the end of its life. The fallback of -1 would show a key that was not
    // written.
    EXPECT_EQ(conf()->getLong("/dialog_message/", "posx", -1), 230);
    EXPECT_EQ(conf()->getLong("/dialog_message/", "posy", -1), 170);
    {
        kvl_messagebox second(nullptr, "Two", "Question", wxYES_NO, wxDefaultPosition);
        EXPECT_EQ(second.GetPosition(), wxPoint(230, 170));
    }
    // A silent box writes back where it was put, so nothing moves.
    conf()->setLong("/stability/", "loglevel", 0);
    {
        kvl_messagebox silent(nullptr, "Three", "Question", wxOK, wxDefaultPosition);
        EXPECT_EQ(silent.ShowModal(), wxID_OK);
    }
    EXPECT_EQ(conf()->getLong("/dialog_message/", "posx", -1), 230);
    EXPECT_EQ(conf()->getLong("/dialog_message/", "posy", -1), 170);
}

TEST_F(MessageBoxTest, TheFormDesignerConstructorKeepsAllThreeButtons)
{
    // This constructor takes no style, so no button is hidden, and the label and message checked
    // below are the box's built-in texts.
    kvl_messagebox box(nullptr, wxID_ANY, "Designer");
    EXPECT_TRUE(box.yes_button()->IsShown());
    EXPECT_TRUE(box.no_button()->IsShown());
    EXPECT_TRUE(box.cancel_button()->IsShown());
    EXPECT_EQ(box.yes_button()->GetLabel(), "Yes");
    EXPECT_EQ(box.message_label()->GetLabel(), "Modal Question ?");
}
