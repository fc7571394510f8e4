// The media form's query of the virtual sink list: which stored entries give
// an NDI sender, in what order, and which are ignored.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/kvl_test_support.h"
#include "ui/wx/kvl_dialogmedia.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

TEST(DialogMediaSinks, NdiSinksAreTheValidEntriesMarkedNdiOnceEachInByteOrder)
{
    // The home is declared before the config reference, so it is in place first and, as locals end
    // in reverse order, outlives that reference.
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    struct row {
        const char* what;
        std::vector<const char*> entries;
        // A std::set holds each address once in byte order, so neither repeats nor the list's
        // order can show in the comparison.
        std::set<std::string> ndi;
    };
    // "/kvl/render;ndi;;" has three semicolons and gives "/kvl/render"; with two it gives nothing.
    // "/kvl/indicator;;;" counts because "indicator" itself contains "ndi".
    const row rows[] = {
        {"no list", {}, {}},
        {"the form's two example entries", {"/kvl/render;ndi;;", "/kvl/track/1;;;"}, {"/kvl/render"}},
        {"the same address twice", {"/kvl/render;ndi;;", "/kvl/render;ndi;;"}, {"/kvl/render"}},
        {"sorted by bytes, not list order",
         {"/kvl/track/2;ndi;;", "/kvl/render;ndi;;", "/kvl/layer/1;ndi;;"},
         {"/kvl/layer/1", "/kvl/render", "/kvl/track/2"}},
        {"an address holding the letters counts whatever field 2 says",
         {"/kvl/indicator;;;"},
         {"/kvl/indicator"}},
        {"just added: two semicolons only", {"/kvl/render;ndi;", "/kvl/track/1;;"}, {}},
        {"nothing before the semicolons", {";ndi;;"}, {}},
        {"an empty address before the first of four semicolons", {";;ndi;;"}, {""}},
        {"not UTF-8 mangled", {"/kvl/b\xC3\xBChne;ndi;;"}, {"/kvl/b\xC3\xBChne"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        wxArrayString list;
        for (const char* e : r.entries)
            list.Add(wxString::FromUTF8(e));
        // Each row overwrites the list of the row before.
        cfg->setStringArray(kvl_dialogmedia::senders_section, kvl_dialogmedia::senders_key, list);
        EXPECT_EQ(kvl_dialogmedia::get_ndi_sinks(), r.ndi);
        EXPECT_EQ(kvl_dialogmedia::use_ndi_sender(), !r.ndi.empty());
        // No row names Spout, so these stay empty and false whatever the NDI answers are.
        EXPECT_TRUE(kvl_dialogmedia::get_spout_sinks().empty());
        EXPECT_FALSE(kvl_dialogmedia::use_spout_sender());
    }
}
