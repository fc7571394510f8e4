// A number field together with its real settings dialog: the dialog filled
// from the field and read back into it without the modal loop, and the dialog
// the application installs for the field's double click.
#include <wx/defs.h>
#include <wx/radiobox.h>

#include <algorithm>
#include <vector>

#include "dialogs/kvl_dialog_intcontrol.h"
#include "widgets/kvl_intcontrol.h"
#include "widgets/kvl_intcontrol_settings.h"
#include "widgets/scene_fixture.h"

using kvl_scenetest::probe;

namespace {

class IntControlDialog : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        if (!scene_ready())
            return;
    }
    void TearDown() override
    {
        kvl_dialog_intcontrol::run_modal = nullptr;
        kvl_intcontrol::run_settings_dialog = nullptr;
        scene::TearDown();
    }

    // The field's steps around a dialog that is never shown: its settings
    // into the dialog, and the dialog's back into the field.
    static void fill(kvl_intcontrol& f, kvl_dialog_intcontrol& dlg)
    {
        t_intcontrol_settings s;
        f.fill_settings_dialog(s);
        dlg.fill_settings(s);
    }
    static void read(kvl_intcontrol& f, kvl_dialog_intcontrol& dlg)
    {
        t_intcontrol_settings s;
        f.fill_settings_dialog(s);
        dlg.read_settings(s);
        f.read_settings_dialog(s);
    }
};

} // namespace

TEST_F(IntControlDialog, SettingsDialogIsFilledFromTheFieldAndReadBack)
{
    probe& owner = add(kvl_wt::panel, BBOX(300, 250, 310, 260));

    // A plain field: only the number field, limited to the range.
    {
        kvl_intcontrol f;
        f.setRange(-5, 200, 1);
        f.setIntValue(17);
        kvl_dialog_intcontrol dlg(nullptr, -1, "Number Settings");
        fill(f, dlg);
        EXPECT_EQ(dlg.number_spin->GetValue(), 17);
        EXPECT_EQ(dlg.number_spin->GetMin(), -5);
        EXPECT_EQ(dlg.number_spin->GetMax(), 200);
        EXPECT_TRUE(dlg.number_spin->IsEnabled());
        EXPECT_FALSE(dlg.type_selector->IsShown());
        EXPECT_FALSE(dlg.pool_text->IsShown());
        EXPECT_FALSE(dlg.time_text->IsShown());
        EXPECT_FALSE(dlg.format_selector->IsShown());
        dlg.number_spin->SetValue(42);
        f.set_callback(kvl_wptr<kvl_widget>(&owner), 1);
        owner.calls.clear();
        read(f, dlg);
        EXPECT_EQ(f.getIntValue(), 42);
        EXPECT_EQ(f.number_pool, wxString("42"));
        const std::vector<int> kinds = owner.kinds();
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), kvl_cb::number_set), 2) << "set, then once more";
    }

    // A pool field holding a pool opens on the pool with its text.
    {
        kvl_intcontrol f(intctrl_pool);
        f.setIntValue(9);
        wxString pool = "1-3,4";
        f.setNumberPool(pool);
        kvl_dialog_intcontrol dlg(nullptr, -1, "Number Settings");
        fill(f, dlg);
        EXPECT_TRUE(dlg.type_selector->IsShown());
        EXPECT_TRUE(dlg.is_number_pool());
        EXPECT_EQ(dlg.pool_text->GetValue(), wxString("1-3,4"));
        EXPECT_TRUE(dlg.pool_text->IsEnabled());
        EXPECT_FALSE(dlg.number_spin->IsEnabled());
        EXPECT_EQ(dlg.number_spin->GetValue(), 9) << "the number field keeps the value";

        dlg.pool_text->SetValue("2x5-6");
        read(f, dlg);
        EXPECT_TRUE(f.getIntValue() == 5 || f.getIntValue() == 6) << f.getIntValue();
        EXPECT_EQ(f.number_pool, wxString("2x5-6"));
        EXPECT_EQ(f.get_caption(), wxString::Format("%d (2x5-6)", f.getIntValue()));
    }

    // Choosing a number again drops the pool.
    {
        kvl_intcontrol f(intctrl_pool);
        wxString pool = "1-3";
        f.setNumberPool(pool);
        kvl_dialog_intcontrol dlg(nullptr, -1, "Number Settings");
        fill(f, dlg);
        dlg.type_selector->SetSelection(0);
        dlg.number_spin->SetValue(12);
        read(f, dlg);
        EXPECT_EQ(f.getIntValue(), 12);
        EXPECT_FALSE(f.is_number_pool_complex());
        EXPECT_EQ(f.number_pool, wxString("12"));
    }

    // A time field: the time text in its format, read back with the format chosen.
    {
        kvl_intcontrol f(intctrl_time);
        f.setRange(0, 100000000, 1);
        f.setIntValue(90000);
        kvl_dialog_intcontrol dlg(nullptr, -1, "Number Settings");
        fill(f, dlg);
        EXPECT_TRUE(dlg.time_text->IsShown());
        EXPECT_TRUE(dlg.time_text->IsEnabled());
        EXPECT_FALSE(dlg.number_spin->IsShown());
        EXPECT_FALSE(dlg.type_selector->IsShown());
        EXPECT_EQ(dlg.time_text->GetValue(), wxString("90000"));
        dlg.format_selector->SetSelection(1);
        wxCommandEvent ev(wxEVT_RADIOBOX, kvl_dialog_intcontrol::id_format_selector);
        dlg.OnFormatSelected(ev);
        EXPECT_EQ(dlg.time_text->GetValue(), wxString("1m 30s"));
        dlg.time_text->SetValue("2m");
        read(f, dlg);
        EXPECT_EQ(f.getIntValue(), 120000);
        EXPECT_EQ(f.time_format, KVL_TIMEFORMAT_STANDARD);
        EXPECT_EQ(f.getStringValue(), wxString("2m"));
    }
}

TEST_F(IntControlDialog, InstalledDialogRunsOnTheMainFrameAndOnlyOkChangesTheField)
{
    kvl_intcontrol::run_settings_dialog = &kvl_dialog_intcontrol::run_for_field;
    struct row {
        int answer;
        int typed;
        int value_after;
    };
    for (const row r : {row{wxID_CANCEL, 33, 5}, row{wxID_OK, 33, 33}, row{wxID_OK, 500, 100}}) {
        kvl_intcontrol f;
        f.setIntValue(5);
        wxWindow* parent = nullptr;
        int shown = -1;
        kvl_dialog_intcontrol::run_modal = [&](kvl_dialog_intcontrol& dlg) {
            parent = dlg.GetParent();
            shown = dlg.number_spin->GetValue();
            dlg.number_spin->SetValue(r.typed); // the field keeps to its range
            return r.answer;
        };
        f.open_settings_dialog();
        EXPECT_EQ(parent, frame_window) << "built on the main frame";
        EXPECT_EQ(shown, 5);
        EXPECT_EQ(f.getIntValue(), r.value_after) << r.answer << " " << r.typed;
    }
}

// The dialog has no Cancel button: the toolkit would answer the close box and
// Escape by pressing OK, which would set the field to what was typed.
TEST_F(IntControlDialog, TheCloseBoxAndEscapeEndTheDialogWithoutOk)
{
    kvl_intcontrol::run_settings_dialog = &kvl_dialog_intcontrol::run_for_field;
    enum way { close_box, escape };
    for (const way w : {close_box, escape}) {
        kvl_intcontrol f;
        f.setIntValue(5);
        int ok_clicks = 0;
        kvl_dialog_intcontrol::run_modal = [&](kvl_dialog_intcontrol& dlg) {
            dlg.Bind(
                wxEVT_BUTTON,
                [&](wxCommandEvent& e) {
                    ++ok_clicks;
                    e.Skip();
                },
                wxID_OK);
            dlg.number_spin->SetValue(33);
            if (w == close_box) {
                dlg.Close();
            } else {
                wxKeyEvent key(wxEVT_CHAR_HOOK);
                key.m_keyCode = WXK_ESCAPE;
                key.SetEventObject(&dlg);
                dlg.GetEventHandler()->ProcessEvent(key);
            }
            return dlg.GetReturnCode();
        };
        f.open_settings_dialog();
        EXPECT_EQ(ok_clicks, 0) << (w == close_box ? "close box" : "Escape");
        EXPECT_EQ(f.getIntValue(), 5) << (w == close_box ? "close box" : "Escape");
    }
}
