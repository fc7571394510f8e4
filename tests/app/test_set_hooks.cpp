// The hooks the application installs for the set: the replace question is the
// replace-patch dialog (built, filled with the set's count and offer, read
// back), the name question the toolkit's text entry, and the show marks reach
// only the application object (a test's wx application is none).
#include <gtest/gtest.h>

#include "app/kvl_set_hooks.h"
#include "dialogs/kvl_dialog_replacepatch.h"
#include "documents/kvl_set.h"
#include "support/kvl_test_support.h"
#include "widgets/kvl_editabletextbutton.h"

namespace {

using text_question = std::optional<wxString> (*)(const wxString&, const wxString&, const wxString&);

TEST(SetHooks, TheSetAsksThroughTheRealDialogsUntilCleared)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    kvl_install_set_hooks();
    ASSERT_TRUE(kvl_set::ask_replace);
    ASSERT_TRUE(kvl_set::ask_name);
    const text_question* name = kvl_set::ask_name.target<text_question>();
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, &kvl_ask_text_modal);

    struct row {
        int answer;
        int choice;
        std::optional<kvl_set::t_replace_answer> expect;
    };
    const row rows[] = {
        {wxID_OK, kvl_dialog_replacepatch::choice_replace, kvl_set::t_replace_answer{true, 1}},
        {wxID_OK, kvl_dialog_replacepatch::choice_new, kvl_set::t_replace_answer{false, 1}},
        {wxID_CANCEL, kvl_dialog_replacepatch::choice_replace, std::nullopt},
    };
    for (const row& r : rows) {
        int seen_max = -1;
        kvl_dialog_replacepatch::run_modal = [&](kvl_dialog_replacepatch& d) {
            seen_max = d.number_field->GetMax();
            d.choice->SetSelection(r.choice);
            return r.answer;
        };
        const std::optional<kvl_set::t_replace_answer> a = kvl_set::ask_replace(3, 1);
        EXPECT_EQ(seen_max, 2);
        ASSERT_EQ(a.has_value(), r.expect.has_value());
        if (a) {
            EXPECT_EQ(a->replace, r.expect->replace);
            EXPECT_EQ(a->number, r.expect->number);
        }
    }
    kvl_dialog_replacepatch::run_modal = nullptr;
    // Not the application object: nothing to mark, nothing breaks.
    kvl_set::show_saved_hook(false);
    kvl_set::last_opened_hook("/tmp/nowhere.kvt");

    kvl_clear_set_hooks();
    EXPECT_FALSE(kvl_set::ask_replace);
    EXPECT_FALSE(kvl_set::ask_name);
    EXPECT_FALSE(kvl_set::show_saved_hook);
    EXPECT_FALSE(kvl_set::last_opened_hook);
}

} // namespace
