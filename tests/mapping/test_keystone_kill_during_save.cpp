// A keystone file is written whole: killed at any moment, its writer leaves
// the mapping saved last or the one it was saving, and a later start opens
// exactly that one.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_bitmask.h"
#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2element_3D.h"
#include "support/kvl_test_kill_during_save.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widgetregistry.h"

// After the wx headers.
#include <FreeImage.h>

namespace {

// Even versions hold one element, odd ones forty, so a file of one version
// with parts of another cannot pass.
int elements_of(int version)
{
    // Version 3 gives 40 and version 4 gives 1. The saver appends one 3D element after these, so
    // the stored lists hold 41 and 2 entries.
    return version % 2 ? 40 : 1;
}

// The version sits between the first and the second space, as in "version 7 element 3". The loader
// below cuts it out there, so the wording and the parsing must change together.
wxString name_of(int version, int i)
{
    return wxString::Format("version %d element %d", version, i);
}

} // namespace

TEST(KeystoneKilledWhileSaving, EveryKillLeavesTheOldOrTheNewMapping)
{
    // Declared first and so destroyed last: the folder outlives the config, the registry and the
    // manager made below.
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    // The checking copy runs without a display: no keyboard to ask.
    auto* const key_query = kvl_key_state_query;
    // The hook is a global, so the old value is kept in key_query and put back at the end of the
    // test. The checks use EXPECT, which does not return early, so that line is reached even after
    // a failure.
    kvl_key_state_query = [](wxKeyCode) { return false; };
    kvl_widgetregistry reg;
    kvl_test::services services;
    services.set(kvl_widget::mr, &reg).set(kvl_widget::tr, nullptr).set(kvl_widget::rm, nullptr);
    // Held by pointer so that it can be destroyed by hand before the registry is cleared.
    auto ks = std::make_unique<kvl_keystone2>();
    const std::filesystem::path file = home.path() / "mapping.kvlkeystone2";
    const wxString path = wxString::FromUTF8(file.string());
    const kvl_test::saved_document doc = kvl_test::single_file_document(
        file,
        [&ks, &path](int version) {
            // Starting from an empty list makes the file depend on the version number alone, not
            // on what was saved or opened before.
            ks->clear_elements();
            for (int i = 0; i < elements_of(version); ++i) {
                kvl_keystone2element* e = ks->create_standard_element().get();
                e->keystone_element_name = name_of(version, i);
                ks->elements.push_back(kvl_wptr<kvl_keystone2element>(e));
            }
            // A 3D element whose facet sets carry the version as well.
            auto* solid = kvl_keystone2element::adopt<kvl_keystone2element_3D>();
            // For version 2 the sets are 1 -> {2} and 3 -> {9, 90000}. Two keys and a set with two
            // members show whether the nested lists come back complete.
            solid->facet_assignments = {{1, {unsigned(version)}}, {3, {unsigned(version) + 7, 90000}}};
            ks->elements.push_back(kvl_wptr<kvl_keystone2element>(solid));
            return ks->save_to_filename(path);
        },
        [&ks, &path]() -> std::optional<int> {
            // The empty check must come before elements[0] and elements.back() are read below.
            if (!ks->open_from_filename(path) || ks->elements.empty())
                return std::nullopt;
            long version = -1;
            // For "version 7 element 0" AfterFirst leaves "7 element 0" and BeforeFirst leaves
            // "7". Version 7 is odd, so the list must then have 40 + 1 entries. A name without a
            // number there counts as no valid document.
            if (!ks->elements[0]->keystone_element_name.AfterFirst(' ').BeforeFirst(' ').ToLong(&version) ||
                int(ks->elements.size()) != elements_of(int(version)) + 1)
                return std::nullopt;
            // The cast gives null when the last entry is of another type, so the pointer is tested
            // before its sets are compared.
            const auto* solid = dynamic_cast<const kvl_keystone2element_3D*>(ks->elements.back().get());
            const std::map<unsigned, std::set<unsigned>> sets{{1, {unsigned(version)}},
                                                              {3, {unsigned(version) + 7, 90000}}};
            if (!solid || solid->facet_assignments != sets)
                return std::nullopt;
            // Stops before the last entry, which is the 3D element and has no such name. Writing i
            // + 1 < size also avoids subtracting from an unsigned size.
            for (size_t i = 0; i + 1 < ks->elements.size(); ++i)
                if (ks->elements[i]->keystone_element_name != name_of(int(version), int(i)))
                    return std::nullopt;
            return int(version);
        });
    const kvl_test::kill_summary run = kvl_test::kill_during_save(doc);
    EXPECT_TRUE(run.completed);
    // Without at least one kill that left the older version, the run would say nothing about
    // interrupted saves.
    EXPECT_GT(run.kept_old, 0) << "no kill cut a save short";
    // The manager goes while the registry and the services still exist. What it leaves behind is
    // then cleared from the registry and from the global undo list, in that order.
    ks.reset();
    reg.clear_widgets_marked_for_deletion();
    undomanager_global_clear();
    kvl_key_state_query = key_query;
}

namespace {

// Even versions of the exported mask are small, odd ones large; every pixel
// holds the version in its blue and green bytes.
wxSize mask_size_of(int version)
{
    // At four bytes a pixel this is 921600 bytes for an odd version and 512 for an even one, so
    // neighbouring versions differ greatly in length.
    return version % 2 ? wxSize(640, 360) : wxSize(16, 8);
}

// Version 300 gives 44 in channel 0 and 1 in channel 1. Two bytes hold versions up to 65535; above
// that the loader could not read the number back.
uint8_t byte_of(int version, int channel)
{
    switch (channel) {
    case 0:
        return uint8_t(version & 255);
    case 1:
        return uint8_t((version >> 8) & 255);
    case 2:
        return 0x5a;
    default:
        return 255;
    }
}

} // namespace

TEST(KeystoneKilledWhileSaving, AnExportedMaskIsTheOldOrTheNewPicture)
{
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    auto* const key_query = kvl_key_state_query;
    kvl_key_state_query = [](wxKeyCode) { return false; };
    kvl_widgetregistry reg;
    kvl_test::services services;
    services.set(kvl_widget::mr, &reg).set(kvl_widget::tr, nullptr).set(kvl_widget::rm, nullptr);
    auto ks = std::make_unique<kvl_keystone2>();
    const std::filesystem::path file = home.path() / "mask.png";
    const kvl_test::saved_document doc = kvl_test::single_file_document(
        file,
        [&ks, &file](int version) {
            kvl_bitmask& m = ks->bitmask;
            if (!m.initSize(mask_size_of(version)))
                return false;
            // The index modulo 4 picks the channel, which takes the mask as four bytes a pixel
            // with no padding between rows.
            for (size_t i = 0; i < m.mask_data.size(); ++i)
                m.mask_data[i] = byte_of(version, int(i % 4));
            return m.saveToFile(wxFileName(wxString::FromUTF8(file.string())));
        },
        [&file]() -> std::optional<int> {
            FIBITMAP* loaded = FreeImage_Load(FIF_PNG, file.string().c_str(), 0);
            if (!loaded)
                return std::nullopt;
            // The conversion returns a new bitmap, so the loaded one is released at once, before
            // the null check, and neither path keeps it.
            FIBITMAP* b = FreeImage_ConvertTo32Bits(loaded);
            FreeImage_Unload(loaded);
            if (!b)
                return std::nullopt;
            std::optional<int> version;
            const int w = int(FreeImage_GetWidth(b)), h = int(FreeImage_GetHeight(b));
            // Depth and size are checked before the first pixel is read.
            if (FreeImage_GetBPP(b) == 32 && w > 0 && h > 0) {
                const BYTE* first = FreeImage_GetScanLine(b, 0);
                // Reverses byte_of: 44 | (1 << 8) is 300.
                const int v = first[0] | (first[1] << 8);
                // A size that does not fit the version starts this as false, and the row loop
                // below is then never entered.
                bool whole = mask_size_of(v) == wxSize(w, h);
                // FreeImage counts scan lines from the bottom. That does not matter here, since
                // the rows all have the same content.
                for (int y = 0; y < h && whole; ++y) {
                    const BYTE* row = FreeImage_GetScanLine(b, y);
                    for (int x = 0; x < w * 4; ++x)
                        if (row[x] != byte_of(v, x % 4)) {
                            // The break leaves the inner loop; the outer one ends through its own
                            // condition.
                            whole = false;
                            break;
                        }
                }
                if (whole)
                    version = v;
            }
            FreeImage_Unload(b);
            return version;
        });
    const kvl_test::kill_summary run = kvl_test::kill_during_save(doc);
    EXPECT_TRUE(run.completed);
    EXPECT_GT(run.kept_old, 0) << "no kill cut a save short";
    // Same order as in the test above: manager, registry, undo list, then the key hook.
    ks.reset();
    reg.clear_widgets_marked_for_deletion();
    undomanager_global_clear();
    kvl_key_state_query = key_query;
}
