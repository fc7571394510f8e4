/*
 * Feeds built wx mouse events to the canvas's static translation into pointer states, then checks
 * when a message box answers by itself and with which button. The event tests need no window, as
 * the translation takes the event alone. The box tests hold the configuration through a fixture
 * and set the loglevel there before a box is built.
 */
#include <gtest/gtest.h>

#include <wx/defs.h>
#include <wx/event.h>
#include <wx/msgdlg.h>

#include <optional>

#include "app/kvl_glcanvas.h"
#include "app/kvl_messagebox.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

// The event type alone cannot tell a drag from a hover: both arrive as wxEVT_MOTION, and only the
// held left button separates them.
wxMouseEvent mouse_event(wxEventType type, bool left_down = false)
{
    wxMouseEvent e(type);
    e.SetLeftDown(left_down);
    return e;
}

} // namespace

TEST(CanvasInput, MouseEventsBecomePointerStates)
{
    struct row {
        wxEventType type;
        bool left_held;
        int state;
    };
    const row rows[] = {
        {wxEVT_LEFT_DOWN, true, kvl_zs::press},
        {wxEVT_MIDDLE_DOWN, false, kvl_zs::press},
        {wxEVT_RIGHT_DOWN, false, kvl_zs::right_press},
        {wxEVT_LEFT_UP, false, kvl_zs::release},
        {wxEVT_MIDDLE_UP, false, kvl_zs::release},
        {wxEVT_RIGHT_UP, false, kvl_zs::right_release},
        {wxEVT_LEFT_DCLICK, true, kvl_zs::double_click},
        {wxEVT_RIGHT_DCLICK, false, kvl_zs::double_click},
        {wxEVT_MOTION, false, kvl_zs::hover},
        {wxEVT_MOTION, true, kvl_zs::drag},
        {wxEVT_MOUSEWHEEL, false, kvlGLCanvas::no_state},
        {wxEVT_ENTER_WINDOW, false, kvlGLCanvas::no_state},
    };
    for (const row& r : rows) {
        const wxMouseEvent e = mouse_event(r.type, r.left_held);
        EXPECT_EQ(kvlGLCanvas::pointer_state_of(e), r.state) << "event type " << r.type;
    }
}

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override { m_conf.emplace(); }
    void TearDown() override { m_conf.reset(); }
    kvl_config* conf() { return m_conf->get(); }

    // Built before the configuration reference and still there when TearDown drops it.
    kvl_test::temp_home m_home;
    std::optional<kvl_singleton_ref<kvl_config>> m_conf;
};

TEST_F(MessageBoxTest, AnswersByItselfAtLoglevelZero)
{
    conf()->setLong("/stability/", "loglevel", 0);
    struct row {
        long style;
        int answer;
    };
    // The default button decides, not the mere presence of others: with Yes, No, Cancel and
    // wxNO_DEFAULT the answer is No.
    const row rows[] = {
        {wxOK, wxID_OK},
        {wxOK | wxICON_ERROR, wxID_OK},
        {wxYES_NO, wxID_YES},
        {wxYES_NO | wxICON_QUESTION, wxID_YES},
        {wxYES_NO | wxNO_DEFAULT, wxID_NO},
        {wxYES_NO | wxCANCEL | wxNO_DEFAULT, wxID_NO},
    };
    for (const row& r : rows) {
        kvl_messagebox box(nullptr, "Clear filename?", "Question", r.style);
        EXPECT_EQ(box.ShowModal(), r.answer) << "style " << r.style;
    }
}

TEST_F(MessageBoxTest, AsksAtOtherLoglevels)
{
    conf()->setLong("/stability/", "loglevel", 1);
    kvl_messagebox box(nullptr, "Clear filename?", "Question", wxYES_NO | wxNO_DEFAULT);
    // 0 means there is no automatic answer; ShowModal is not called here, since it would wait for
    // a person.
    EXPECT_EQ(box.automatic_answer(), 0);
}
