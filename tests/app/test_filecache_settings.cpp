// The main frame's cache settings command, run without the menu and without
// showing the dialog: it opens on the stored scheme with that scheme's folder
// shown, at the stored place, and stores the scheme and the place on OK only.
#include <gtest/gtest.h>

#include <string>

#include "app/kvl_frame.h"
#include "media/kvl_dialogfilecache.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"

namespace {

TEST(FilecacheSettings, OpensOnTheStoredSchemeAndStoresOnlyOnOK)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
    // The path field is compared as a whole string later, so the closing slash is part of the
    // expected value.
    const std::string folder = (home.path() / "cachefolder").string() + "/";
    conf->setString("/filecache/", "abspath", wxString::FromUTF8(folder));
    struct row {
        const char* name;
        // The scheme in the config before the dialog, the one picked in it, and the id it ends
        // with.
        int stored, chosen, end_id;
        int scheme_after;
        wxPoint place_after;
    };
    // The two places differ in both coordinates, so the config read afterwards tells whether the
    // dialog's place was stored.
    const wxPoint stored_place(120, 90), moved(300, 200);
    const row rows[] = {
        {"cancel keeps the scheme and the place", 2, 0, wxID_CANCEL, 2, stored_place},
        {"ok stores the scheme and the place", 2, 0, wxID_OK, 0, moved},
        {"ok with the scheme unchanged", 1, 1, wxID_OK, 1, moved},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row writes its whole starting state, because an OK row before it leaves another
        // scheme and the moved place in the config.
        conf->setLong("/filecache/", "usecache", r.stored);
        conf->setLong("/dialogFilecache/", "posx", stored_place.x);
        conf->setLong("/dialogFilecache/", "posy", stored_place.y);
        int shown = 0;
        // The runner takes the place of showing the dialog: it inspects and changes it as a user
        // would, and the id it returns is what the command returns.
        kvl_dialogfilecache::set_runner([&](kvl_dialogfilecache& d) {
            ++shown;
            EXPECT_EQ(d.radiobox_scheme->GetSelection(), r.stored);
            // The folder set above belongs to the absolute scheme, so the field is compared only
            // when that scheme is the stored one.
            if (r.stored == kvl_dialogfilecache::scheme_absolute) {
                EXPECT_EQ(d.text_path->GetValue().utf8_string(), folder);
            }
            EXPECT_EQ(d.GetPosition(), stored_place);
            d.radiobox_scheme->SetSelection(r.chosen);
            d.Move(moved);
            return r.end_id;
        });
        EXPECT_EQ(kvlFrame::OnSettingsFilecache(), r.end_id);
        // The checks inside the runner prove nothing if it is not called, so the count is checked
        // as well.
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(conf->getLong("/filecache/", "usecache", -1), r.scheme_after);
        EXPECT_EQ(conf->getLong("/dialogFilecache/", "posx", -1), r.place_after.x);
        EXPECT_EQ(conf->getLong("/dialogFilecache/", "posy", -1), r.place_after.y);
    }
    // The runner is static and refers to locals of this test, so it must be removed before they
    // go.
    kvl_dialogfilecache::set_runner({});
}

TEST(FilecacheSettings, AStoredSchemeOutOfRangeOpensOnTheNearestOne)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
    struct row {
        int64_t stored;
        int shown;
    };
    // A number below the range opens on the first scheme, -5 as 0, and one above it on the last, 7
    // as 2.
    const row rows[] = {{-5, 0}, {7, 2}};
    for (const row& r : rows) {
        conf->setLong("/filecache/", "usecache", r.stored);
        int selection = -1;
        kvl_dialogfilecache::set_runner([&](kvl_dialogfilecache& d) {
            selection = d.radiobox_scheme->GetSelection();
            return wxID_CANCEL;
        });
        kvlFrame::OnSettingsFilecache();
        EXPECT_EQ(selection, r.shown) << r.stored;
        // Only the selection is brought into range: after Cancel the config still holds -5 or 7.
        EXPECT_EQ(conf->getLong("/filecache/", "usecache", -1), r.stored) << "Cancel stores nothing";
    }
    kvl_dialogfilecache::set_runner({});
}

} // namespace
