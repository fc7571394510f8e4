// The playlist file outlives a program killed while it saves real lists of
// two sizes (clip triggers, clip stops and timelines beside flow and output
// cells):
// after every kill it opens as the version saved last or the one being
// saved, whole.
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistcuecomment.h"
#include "playlist/kvl_playlistitem.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "playlist/kvl_playlistitem_fade.h"
#include "playlist/kvl_playlistitem_frame_step.h"
#include "playlist/kvl_playlistitem_sys_command.h"
#include "playlist/kvl_playlistitem_timeline.h"
#include "playlist/kvl_playlistitem_trigger.h"
#include "support/kvl_test_kill_during_save.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace fs = std::filesystem;

namespace {

wxFileName name_of(const fs::path& p)
{
    return wxFileName(wxString::FromUTF8(p.string()));
}

} // namespace

TEST(PlaylistKilledWhileSaving, EveryKillLeavesTheOldOrTheNewPlaylist)
{
    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    // Holds the configuration for the whole test, since every playlist built below takes its grid
    // size from it.
    kvl_singleton_ref<kvl_config> conf;
    auto registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    services.set(kvl_widget::mr, registry.get());
    kvl_register_playlistitem_kinds();
    fs::create_directory(dir.path() / "show");
    const fs::path file = dir.path() / "show" / "cues.kvlplaylist";

    // Even versions are a small list, odd ones a list of the default size
    // with clip triggers and, beside them, the flow and the output cells; the
    // first comment names the version.
    const int flow_kinds[] = {kvl_plitem_advance,    kvl_plitem_cond_time,  kvl_plitem_cond_date,
                              kvl_plitem_goto_start, kvl_plitem_io,         kvl_plitem_send_dmx,
                              kvl_plitem_send_midi,  kvl_plitem_send_osc,   kvl_plitem_reset_counter,
                              kvl_plitem_javascript, kvl_plitem_sys_command, kvl_plitem_shutdown};
    // The twelve kinds repeat down the rows: row 11 is a shutdown cell and row 12 starts again
    // with advance. Saving and checking both use this function, so they cannot drift apart.
    const auto flow_kind_at = [&](int r) { return flow_kinds[r % int(std::size(flow_kinds))]; };
    // Neighbouring versions differ in size, 6 cells against 1000, so the old and the new file
    // cannot be mistaken for each other, and a cut can fall into a short or a long save.
    const auto size_of = [](int version) { return version % 2 ? wxPoint(10, 100) : wxPoint(2, 3); };
    // The size has to be in the configuration before the constructor runs, because the new
    // playlist reads it from there.
    const auto make = [&](wxPoint size) {
        conf->setLong("/windows/misc/playlistgrid", "cols", size.x);
        conf->setLong("/windows/misc/playlistgrid", "cues", size.y);
        return std::make_unique<kvl_playlist>();
    };
    // The document consists of two functions: one writes a given version and reports success, the
    // other opens the file and returns the version found, or nothing if any part of it does not
    // fit.
    const kvl_test::saved_document doc = kvl_test::single_file_document(
        file,
        [&](int version) {
            auto playlist = make(size_of(version));
            kvl_playlistcontainer& l = playlist->get_active_list();
            l.cuecomments[0]->setText(wxString::Format("v%d", version));
            // Columns come in pairs, media in the even one and flow in the odd one. Both widths
            // are even, so c + 1 always exists.
            for (int c = 0; c < size_of(version).x; c += 2)
                for (int r = 0; r < size_of(version).y; ++r) {
                    // The media columns cycle through clip stop, timeline,
                    // clip fade, frame step and three clip triggers.
                    if (r % 7 == 6) {
                        l.grid_create_item_at({c, r}, kvl_plitem_clear);
                    } else if (r % 7 == 4) {
                        if (auto* f = dynamic_cast<kvl_playlistitem_fade*>(
                                l.grid_create_item_at({c, r}, kvl_plitem_fade).get()))
                            f->FadeTargetTime = version;
                    } else if (r % 7 == 3) {
                        if (auto* f = dynamic_cast<kvl_playlistitem_frame_step*>(
                                l.grid_create_item_at({c, r}, kvl_plitem_frame_step).get()))
                            f->Frames = version;
                    } else if (r % 7 == 5) {
                        // The reference cast throws if the factory returns another kind, whereas
                        // the pointer casts beside it would just leave the cell's values unset.
                        auto& t = dynamic_cast<kvl_playlistitem_timeline&>(
                            *l.grid_create_item_at({c, r}, kvl_plitem_timeline));
                        t.TimelineDuration = 1000 + version;
                        t.receivers.push_back(kvl_playlistitem_timeline::timeline_create_receiver("/kvl/track/1"));
                        // A single key at 0.5 with the value 0.25 gives the check one point of the
                        // curve to read back.
                        t.receivers[0].spline->KeyFrame(0.5f, 0.25f);
                    } else if (auto* t = dynamic_cast<kvl_playlistitem_trigger*>(
                                   l.grid_create_item_at({c, r}, kvl_plitem_trigger).get())) {
                        t->FadeInTime = version;
                        t->ClipTriggerMode = "auto";
                        t->PreloadTitleTextString = wxString::Format("line %d;second", r);
                    }
                    auto other = l.grid_create_item_at({c + 1, r}, t_playlist_item_type(flow_kind_at(r)));
                    if (auto* s = dynamic_cast<kvl_playlistitem_sys_command*>(other.get()))
                        s->SystemCommandExecutable = wxString::Format("echo '%d' > \"a & b\"", version);
                }
            return playlist->saveToFile(name_of(file));
        },
        [&]() -> std::optional<int> {
            if (!fs::exists(file))
                return std::nullopt;
            // Starts with one single cell, a size that no version has. The size compared below can
            // therefore only come from the file.
            auto next_start = make(wxPoint(1, 1));
            if (!next_start->openFromFile(name_of(file)))
                return std::nullopt;
            kvl_playlistcontainer& l = next_start->get_active_list();
            long version = -1;
            // Mid(1) drops the leading v, so "v12" becomes 12. A comment without a number is
            // rejected.
            if (!l.cuecomments[0]->getText().Mid(1).ToLong(&version) || version < 0)
                return std::nullopt;
            // An odd version must come with 10 by 100 cells and an even one with 2 by 3, which
            // catches a file whose comment and grid do not belong together.
            if (l.get_elementgrid_size() != size_of(int(version)))
                return std::nullopt;
            for (int r = 0; r < size_of(int(version)).y; ++r) {
                // Columns 0 and 1 are compared for every row. The other pairs of a large list are
                // written by the same loop.
                const auto cell = l.get_item_at(1, r);
                if (!cell || cell->item_type != flow_kind_at(r))
                    return std::nullopt;
                // The expected command is built from the version just read. It is a long here,
                // hence %ld where the writer used %d, but the text is the same.
                if (const auto* s = dynamic_cast<const kvl_playlistitem_sys_command*>(cell.get()))
                    if (s->SystemCommandExecutable != wxString::Format("echo '%ld' > \"a & b\"", version))
                        return std::nullopt;
                const auto media = l.get_item_at(0, r);
                // Mirrors the writer's choice by row: remainders 0 to 2 are triggers, 3 to 6 the
                // other kinds. A change there has to be repeated here.
                const int media_kind = r % 7 == 6   ? kvl_plitem_clear
                                       : r % 7 == 5 ? kvl_plitem_timeline
                                       : r % 7 == 4 ? kvl_plitem_fade
                                       : r % 7 == 3 ? kvl_plitem_frame_step
                                                    : kvl_plitem_trigger;
                if (!media || media->item_type != media_kind)
                    return std::nullopt;
                if (const auto* f = dynamic_cast<const kvl_playlistitem_fade*>(media.get()))
                    if (f->FadeTargetTime != version)
                        return std::nullopt;
                if (const auto* f = dynamic_cast<const kvl_playlistitem_frame_step*>(media.get()))
                    if (f->Frames != version)
                        return std::nullopt;
                // For version 7 the duration must be 1007, with exactly one receiver. The curve
                // value is compared with a small tolerance because it is computed.
                if (auto* t = dynamic_cast<kvl_playlistitem_timeline*>(media.get()))
                    if (t->TimelineDuration != 1000 + version || t->receivers.size() != 1 ||
                        std::abs(t->receivers[0].spline->getCurveValue(0.5).y - 0.25) > 1e-4)
                        return std::nullopt;
                if (const auto* t = dynamic_cast<const kvl_playlistitem_trigger*>(media.get()))
                    if (t->FadeInTime != version || t->ClipTriggerMode != "auto")
                        return std::nullopt;
            }
            return int(version);
        });
    const kvl_test::kill_summary run = kvl_test::kill_during_save(doc);
    EXPECT_TRUE(run.completed);
    // At least one kill must have left the previous version in place. Otherwise every save had
    // finished first and the test would have shown nothing.
    EXPECT_GT(run.kept_old, 0) << "no kill cut a save short";
    registry.reset();
    services.restore();
}
