// The output windows form on its own: its pages and ids, the event table's
// routing, the monitor boxes made from the desktop's monitors and what
// marking them puts into the manual output fields, and the two file choosers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dialogs/kvl_dialogwindows.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace {

// The scale goes to both axes. Geometry is in desktop pixels and stays unscaled here: a 1920x1080
// monitor at scale 2 keeps that rectangle and is only labelled 3840x2160.
t_mon monitor(int x, int y, int w, int h, uint32_t index, float scale = 1.0f)
{
    t_mon m;
    m.geometry = wxRect(x, y, w, h);
    m.index = index;
    m.scale_x = m.scale_y = scale;
    return m;
}

class WindowsForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        // The lambda reads the fixture's list at each call, so a test can change the monitors
        // after build() and the form sees the new ones at its next query. The list for the boxes
        // themselves has to be set before build().
        kvl_dialogwindows::monitor_source = [this] { return monitors; };
    }
    void TearDown() override
    {
        // The hooks belong to the class, not to one form, and hold lambdas that refer to this
        // fixture or to a test's locals. Left set, they would be called with dangling references
        // by the next form.
        kvl_dialogwindows::monitor_source = nullptr;
        kvl_dialogwindows::run_file_dialog = nullptr;
        form.reset();
    }
    kvl_dialogwindows& build()
    {
        // The new form is constructed before the assignment deletes the previous one, so a
        // reference from an earlier build() dangles after this line.
        form = std::make_unique<kvl_dialogwindows>(nullptr, wxID_ANY, "Output Windows");
        return *form;
    }
    // Box ids follow the monitor's own index, not its place in the list: index 0 has id 7999,
    // index 1 has 8000. Gives null when the form has no such box, since the cast passes a null
    // pointer through.
    wxCheckBox* box(int index) { return dynamic_cast<wxCheckBox*>(form->FindWindow(7999 + index)); }
    // Sets a check box as a click does and sends its event through the form's table.
    static void click(wxCheckBox* b, bool value)
    {
        // SetValue() sends no event by itself. The state is set first so that a handler sees the
        // new value whether it asks the box or the event.
        b->SetValue(value);
        wxCommandEvent event(wxEVT_CHECKBOX, b->GetId());
        event.SetEventObject(b);
        event.SetInt(value ? 1 : 0);
        // The event starts at the box and, being a command event, climbs through the parents until
        // the form's table takes it.
        b->GetEventHandler()->ProcessEvent(event);
    }
    std::vector<int> output_fields() const
    {
        return {form->spin_out_x->GetValue(), form->spin_out_y->GetValue(), form->spin_out_w->GetValue(),
                form->spin_out_h->GetValue()};
    }

    kvl_test::temp_home home;
    std::vector<t_mon> monitors;
    std::unique_ptr<kvl_dialogwindows> form;
};

TEST_F(WindowsForm, NinePagesInOrderUnderItsOwnTitleWithTheGivenIds)
{
    kvl_dialogwindows& f = build();
    // The form replaces the title that build() hands to it.
    EXPECT_EQ(f.GetTitle(), "Windows Startup Misc");
    const char* const pages[] = {"Window UI", "Window Output", "Startup Action",   "Misc",        "Layers",
                                 "Set",       "Track",         "Preload/Playlist", "vaultmapping"};
    // Stops the test on a wrong count, because the loop below would otherwise ask for pages that
    // do not exist.
    ASSERT_EQ(f.notebook->GetPageCount(), 9u);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(f.notebook->GetPageText(i), pages[i]);
    // FindWindow() searches the form's descendants by id, so each match shows both that the
    // control has this id and that it sits inside the form.
    EXPECT_EQ(f.FindWindow(6999), f.notebook);
    EXPECT_EQ(f.FindWindow(7000), f.radio_remember);
    EXPECT_EQ(f.FindWindow(7001), f.radio_specify);
    EXPECT_EQ(f.FindWindow(7002), f.button_do_resize);
    EXPECT_EQ(f.FindWindow(7003), f.checkbox_different_rendersize);
    EXPECT_EQ(f.FindWindow(7015), f.button_choose_showfile);
    EXPECT_EQ(f.FindWindow(7016), f.button_choose_clip);
    EXPECT_EQ(f.FindWindow(7017), f.radiobox_scalemode);
    EXPECT_EQ(f.FindWindow(7018), f.radiobox_repeatmode);
    EXPECT_EQ(f.FindWindow(7019), f.button_vaultmap_wizard);
    EXPECT_FALSE(f.restart_needed);
    // Built empty: the launcher puts the track manager's names in.
    EXPECT_EQ(f.choice_blitmode->GetCount(), 0u);
    EXPECT_TRUE(f.text_layer_positions->HasFlag(wxWANTS_CHARS));
    EXPECT_TRUE(f.checkbox_showoutwin->GetValue());
    EXPECT_EQ(f.spin_main_w->GetMin(), 1280);
    EXPECT_EQ(f.spin_main_h->GetMin(), 800);
}

TEST_F(WindowsForm, TheRadioPairAndTheRenderSizeBoxEnableTheirFieldsThroughTheEventTable)
{
    kvl_dialogwindows& f = build();
    f.radio_remember->SetValue(true);
    // The table routes by event type and id, so the id given here has to be the button's own. The
    // x and h fields stand for the group of position and size fields.
    wxCommandEvent remember(wxEVT_RADIOBUTTON, 7000);
    remember.SetEventObject(f.radio_remember);
    f.radio_remember->GetEventHandler()->ProcessEvent(remember);
    EXPECT_FALSE(f.spin_main_x->IsEnabled());
    EXPECT_FALSE(f.spin_main_h->IsEnabled());
    f.radio_specify->SetValue(true);
    wxCommandEvent specify(wxEVT_RADIOBUTTON, 7001);
    specify.SetEventObject(f.radio_specify);
    f.radio_specify->GetEventHandler()->ProcessEvent(specify);
    EXPECT_TRUE(f.spin_main_x->IsEnabled());
    EXPECT_TRUE(f.spin_main_h->IsEnabled());

    click(f.checkbox_different_rendersize, true);
    EXPECT_TRUE(f.spin_render_w->IsEnabled());
    click(f.checkbox_different_rendersize, false);
    EXPECT_FALSE(f.spin_render_h->IsEnabled());
}

TEST_F(WindowsForm, MonitorBoxesAreLabelledAndMarkingThemCoversTheirDisplays)
{
    // One desktop and what the form makes of it: labels in list order, marked as monitor indexes,
    // fields as x, y, width and height.
    struct row {
        const char* what;
        std::vector<t_mon> monitors;
        std::vector<std::string> labels;
        std::vector<int> marked;
        std::vector<int> fields;
    };
    // The fields get the smallest rectangle around all marked monitors. Two side by side: the
    // right edge is 1920 + 1280 = 3200 and the lower edge the larger of 1080 and 1024, which gives
    // 0, 0, 3200, 1080.
    const row rows[] = {
        {"one monitor",
         {monitor(0, 0, 1920, 1080, 0)},
         {"Mon.1(1920x1080) @ 0/0, Scale 100%)"},
         {0},
         {0, 0, 1920, 1080}},
        {"two side by side",
         {monitor(0, 0, 1920, 1080, 0), monitor(1920, 0, 1280, 1024, 1)},
         {"Mon.1(1920x1080) @ 0/0, Scale 100%)", "Mon.2(1280x1024) @ 1920/0, Scale 100%)"},
         {0, 1},
         {0, 0, 3200, 1080}},
        {"one left of the origin, marked alone",
         {monitor(-1920, 0, 1920, 1080, 1), monitor(0, 0, 1920, 1080, 0)},
         {"Mon.2(1920x1080) @ -1920/0, Scale 100%)", "Mon.1(1920x1080) @ 0/0, Scale 100%)"},
         {1},
         {-1920, 0, 1920, 1080}},
        {"scale 2 shows device pixels but covers desktop pixels",
         {monitor(0, 0, 1920, 1080, 0, 2.0f)},
         {"Mon.1(3840x2160) @ 0/0, Scale 200%)"},
         {0},
         {0, 0, 1920, 1080}},
        {"the second alone, away from the origin",
         {monitor(0, 0, 1920, 1080, 0), monitor(1920, 200, 1280, 1024, 1)},
         {"Mon.1(1920x1080) @ 0/0, Scale 100%)", "Mon.2(1280x1024) @ 1920/200, Scale 100%)"},
         {1},
         {1920, 200, 1280, 1024}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The boxes are made while the form is constructed, so the list must be in place before
        // build().
        monitors = r.monitors;
        kvl_dialogwindows& f = build();
        // Both boxes are cleared so that the ticks checked at the end can only come from marking a
        // monitor.
        f.checkbox_showoutwin->SetValue(false);
        f.checkbox_removedecoration->SetValue(false);
        // The boxes side by side in list order.
        std::vector<std::string> labels;
        for (wxSizerItem* item : f.sizer_monitors->GetChildren())
            labels.push_back(item->GetWindow()->GetLabel().utf8_string());
        EXPECT_EQ(labels, r.labels);
        for (int index : r.marked) {
            // click() dereferences the box, so a missing one has to end the test here.
            ASSERT_NE(box(index), nullptr) << index;
            click(box(index), true);
        }
        EXPECT_EQ(output_fields(), r.fields);
        EXPECT_TRUE(f.checkbox_showoutwin->GetValue());
        EXPECT_TRUE(f.checkbox_removedecoration->GetValue());
    }
}

TEST_F(WindowsForm, UnmarkingTheLastMonitorOnlyClosesTheOutputWindow)
{
    monitors = {monitor(0, 0, 1920, 1080, 0), monitor(1920, 0, 1280, 1024, 1)};
    kvl_dialogwindows& f = build();
    click(box(0), true);
    click(box(1), true);
    // With both marked the rectangle is 3200 wide. Taking out the first leaves only the second
    // monitor's own rectangle.
    click(box(0), false);
    EXPECT_EQ(output_fields(), (std::vector<int>{1920, 0, 1280, 1024}));
    // No monitor is left to cover, so the fields keep their last values and the decoration box
    // keeps its tick. Only the show box is cleared.
    click(box(1), false);
    EXPECT_FALSE(f.checkbox_showoutwin->GetValue());
    EXPECT_TRUE(f.checkbox_removedecoration->GetValue());
    EXPECT_EQ(output_fields(), (std::vector<int>{1920, 0, 1280, 1024}));
}

TEST_F(WindowsForm, OtherCheckBoxesLeaveTheOutputFieldsAlone)
{
    monitors = {monitor(0, 0, 1920, 1080, 0)};
    kvl_dialogwindows& f = build();
    // Marked without its event: a handler that reached it would take it.
    box(0)->SetValue(true);
    // Cleared as a tell-tale: the monitor handler would find box 0 ticked and set this again.
    f.checkbox_showoutwin->SetValue(false);
    const std::vector<int> before = output_fields();
    for (wxCheckBox* other : {f.checkbox_lock_window, f.checkbox_kiosk_mode, f.checkbox_dome_correction,
                              f.checkbox_different_rendersize}) {
        SCOPED_TRACE(other->GetLabel().utf8_string());
        click(other, true);
        EXPECT_FALSE(f.checkbox_showoutwin->GetValue());
        EXPECT_EQ(output_fields(), before);
    }
    // The render-size box still reached its own handler.
    EXPECT_TRUE(f.spin_render_w->IsEnabled());
}

TEST_F(WindowsForm, MarkingReadsTheDisplaysAsTheyAreAtTheClick)
{
    monitors = {monitor(0, 0, 1920, 1080, 0), monitor(1920, 0, 1920, 1080, 1)};
    kvl_dialogwindows& f = build();
    // The second display went away and the first changed its mode.
    monitors = {monitor(0, 0, 1024, 768, 0)};
    // This box outlives its display. It is ticked but the source no longer lists index 1, so it
    // must add nothing: the result is 1024x768, not the 3840 wide rectangle of the list at build
    // time.
    box(1)->SetValue(true);
    click(box(0), true);
    EXPECT_EQ(output_fields(), (std::vector<int>{0, 0, 1024, 768}));
    // A covering rectangle beyond the fields' ranges is clamped by them.
    monitors = {monitor(-20000, 0, 30000, 20000, 0)};
    // Each field clamps by itself: x goes from -20000 to -10000, the width from 30000 to 10000 and
    // the height from 20000 to 10000.
    click(box(0), true);
    EXPECT_EQ(output_fields(), (std::vector<int>{-10000, 0, 10000, 10000}));
    EXPECT_TRUE(f.checkbox_showoutwin->GetValue());
}

TEST_F(WindowsForm, WithoutMonitorsTheAutomaticBoxStaysEmpty)
{
    monitors.clear();
    kvl_dialogwindows& f = build();
    EXPECT_EQ(f.sizer_monitors->GetItemCount(), 0u);
    EXPECT_EQ(box(0), nullptr);
}

TEST_F(WindowsForm, TheFileChoosersFillTheirFieldsOnOkOnly)
{
    kvl_dialogwindows& f = build();
    struct row {
        wxButton* button;
        wxTextCtrl* field;
        const char* message;
        const char* file;
        wxString wildcard;
    };
    // The clip chooser's filter is compared with the toolkit's constant because its text depends
    // on the platform.
    const row rows[] = {
        {f.button_choose_showfile, f.text_defaultshowfile, "Startup Showfile", "",
         "KVL and KVLShowfile files (*.kvl;*.kvlshowfile)|*.kvl;*.kvlshowfile"},
        {f.button_choose_clip, f.text_defaultclip, "Default Clip", "*.*", wxFileSelectorDefaultWildcardStr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.message);
        // Unlike SetValue(), ChangeValue() sends no text event, so no handler runs before the
        // button is pressed.
        r.field->ChangeValue("before");
        // Cancel comes first, while the field still holds "before". After an OK that check could
        // no longer be made.
        for (const int answer : {int(wxID_CANCEL), int(wxID_OK)}) {
            // Stands in for showing the dialog. It hands back a path even on cancel, so the form
            // has to decide by the returned id. It captures the loop's variables by reference and
            // is replaced on every turn.
            kvl_dialogwindows::run_file_dialog = [&](wxFileDialog& d, wxString& chosen) {
                EXPECT_EQ(d.GetMessage(), r.message);
                EXPECT_EQ(d.GetFilename(), r.file);
                EXPECT_EQ(d.GetDirectory(), "");
                EXPECT_EQ(d.GetWildcard(), r.wildcard);
                chosen = "/shows/opening.kvl";
                return answer;
            };
            wxCommandEvent press(wxEVT_BUTTON, r.button->GetId());
            press.SetEventObject(r.button);
            r.button->GetEventHandler()->ProcessEvent(press);
            EXPECT_EQ(r.field->GetValue(), answer == wxID_OK ? "/shows/opening.kvl" : "before");
        }
    }
}

TEST_F(WindowsForm, EnterInANumberFieldGoesNoFurther)
{
    kvl_dialogwindows& f = build();
    int reached = 0;
    // Handlers added with Bind() are tried before the form's static table, so a count of 0 means
    // the event was taken before it climbed up to the form.
    f.Bind(wxEVT_TEXT_ENTER, [&](wxCommandEvent&) { ++reached; });
    f.spin_out_w->SetValue(700);
    wxCommandEvent enter(wxEVT_TEXT_ENTER, f.spin_out_w->GetId());
    enter.SetEventObject(f.spin_out_w);
    f.spin_out_w->GetEventHandler()->ProcessEvent(enter);
    EXPECT_EQ(reached, 0);
    EXPECT_EQ(f.spin_out_w->GetValue(), 700);
}

} // namespace
