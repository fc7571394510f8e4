// Large mappings swapped in and out of the running program while a movie
// plays on the output: a small mapping opened after a run of 32 x 32 grids
// of standard elements gives the output its pace back, though every replaced
// element stays kept for undo. The pictures are counted as the output window
// shows them.
#include "program/program_mapping_fixture.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <oscpack/osc/OscReceivedElements.h>

#include "support/kvl_test_movies.h"

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

std::string element_name(int tag, int index)
{
    return "L" + std::to_string(tag) + "E" + std::to_string(index + 1);
}

// A grid of cols x rows standard elements over the output, each showing its
// own part of the output's picture, as a panorama of the editor makes them.
// The names carry `tag`, so that each load is told from the one before.
std::string grid_mapping(int cols, int rows, int tag)
{
    std::ostringstream s;
    s << "<?xml version=\"1.0\" ?><KorvalithKeystone2File Version=\"4010\">";
    const double step_u = 1.0 / cols, step_v = 1.0 / rows, hu = step_u / 2, hv = step_v / 2;
    for (int i = 0; i < cols; ++i)
        for (int j = 0; j < rows; ++j) {
            const double u0 = i * step_u, v0 = j * step_v;
            s << "<Keystone2Element frotation=\"0\" fopacity=\"1\" iprecision=\"10\" inumpivots=\"2\" "
                 "iscale=\"100\" video_track_number=\"0\" video_layer_number=\"0\" keystone_element_name=\""
              << element_name(tag, i * rows + j)
              << "\" helper_texture=\"Video\" helper_texture_size=\"\" bshow_in_uv=\"1\" "
                 "construction_mode=\"0\" "
                 "type=\"0\"><Pivot scale=\"1\" transX=\""
              << u0 + hu << "\" transY=\"" << v0 + hv << "\" transZ=\"0\" />";
            for (int c = 0; c < 2; ++c)
                for (int r = 0; r < 2; ++r)
                    s << "<Keystone2Pivot u_coord=\"" << (c ? u0 + step_u : u0) << "\" v_coord=\""
                      << (r ? v0 + step_v : v0) << "\"><Pivot transX=\"" << (c ? hu : -hu) << "\" transY=\""
                      << (r ? hv : -hv) << "\" /></Keystone2Pivot>";
            s << "<BasePivotUV><Pivot scale=\"1\" transX=\"0\" transY=\"0\" transZ=\"0\" /></BasePivotUV>"
                 "<BasePivotName><Pivot scale=\"1\" transX=\"0\" transY=\"0.1\" transZ=\"0\" "
                 "/></BasePivotName>"
                 "</Keystone2Element>";
        }
    s << "<AnimationController /></KorvalithKeystone2File>";
    return s.str();
}

class ProgramKeystoneSwap : public ProgramMappingFile {
protected:
    static constexpr auto count_window = 3s;

    void SetUp() override
    {
        ProgramStart::SetUp();
        prepare_mapping("swap.kvlkeystone2", grid_mapping(1, 1, 0));
        ASSERT_FALSE(HasFatalFailure());
        std::string why;
        movie = home.path() / "media" / "moving.mp4";
        // Every picture differs from the one before: testsrc2 moves and counts.
        if (!kvl_test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=120", "-c:v",
                                   "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p",
                                   movie.string()},
                                  &why))
            KVL_SKIP_OR_FAIL("movie fixture: " + why);
    }

    // The movie on the output through the first place, once the output moves.
    void start_movie(program_run& run, started_program& p)
    {
        wait_for_first_frame(disp.d, run, p);
        ASSERT_FALSE(HasFatalFailure());
        p_output = p.windows.output;
        ASSERT_TRUE(drop_on_place(p, 0, {movie}));
        osc.send_float("/kvl/preload/1/Add", 1);
        osc.send_float("/kvl/preload/1/Add", 0);
        ASSERT_TRUE(kvl_test::wait_until([&] { return distinct_pictures(1s) > 3; }, 60s))
            << "the movie did not come up moving on the output";
    }

    // The output's distinct pictures read back over `window`.
    int distinct_pictures(std::chrono::milliseconds window)
    {
        kvl_test::display_lock exclusive;
        x_display own;
        if (!own.d)
            return 0;
        XRaiseWindow(own.d, p_output);
        XSync(own.d, False);
        std::set<uint64_t> seen;
        for (auto end = std::chrono::steady_clock::now() + window; std::chrono::steady_clock::now() < end;) {
            const kvl_test::screen_picture s = kvl_test::grab_window(own.d, p_output, out_w, out_h);
            if (s.w == out_w) {
                uint64_t h = 1469598103934665603ull; // FNV-1a over the colours
                for (const kvl_test::rgba& c : s.px)
                    for (uint8_t b : {c.r, c.g, c.b})
                        h = (h ^ b) * 1099511628211ull;
                seen.insert(h);
            }
            std::this_thread::sleep_for(10ms);
        }
        return int(seen.size());
    }

    // The name of the listed standard element `n` (from 1), as the
    // program's answer to its "info" gives it; empty without an answer.
    std::string element_name_shown(int n)
    {
        const std::string id = "MSGID" + std::to_string(2000 + ++requests);
        const std::string address = "/kvl/keystone/element/" + std::to_string(n);
        osc.send(osc_packet([&](auto& o) {
            o << osc::BeginMessage(address.c_str()) << id.c_str() << "info" << osc::EndMessage;
        }));
        const std::optional<std::vector<char>> d = receive_reply_data(reply_peer, id.c_str());
        if (!d)
            return {};
        try {
            const osc::ReceivedPacket packet(d->data(), osc::osc_bundle_element_size_t(d->size()));
            const osc::ReceivedMessage m(*osc::ReceivedBundle(packet).ElementsBegin());
            auto it = m.ArgumentsBegin();
            // id, address, frame clock, then the element's answer.
            for (int skip = 0; skip < 3 && it != m.ArgumentsEnd(); ++skip)
                ++it;
            if (it != m.ArgumentsEnd() && it->IsString())
                return it->AsString();
        } catch (const osc::Exception&) {
        }
        return {};
    }

    // A grid written anew into the mapping file and opened from the Keystone
    // menu, whose dialog opens on that file; once the program lists it (its
    // last element answers with its name) and the output moves again (the
    // first frame builds every element's mesh), the output's pictures over
    // the counting window. 0 when it was not read or the output stays still.
    int open_and_count(started_program& p, program_run& run, int cols, int rows)
    {
        const int tag = ++loads;
        std::filesystem::remove(mapping);
        std::ofstream(mapping) << grid_mapping(cols, rows, tag);
        if (!open_mapping(p, run)) {
            ADD_FAILURE() << "Load Keystone asked for no file";
            return 0;
        }
        const std::string last = element_name(tag, cols * rows - 1);
        if (!kvl_test::wait_until([&] { return element_name_shown(cols * rows) == last; }, 60s)) {
            ADD_FAILURE() << "the program did not list the " << cols << " x " << rows << " grid";
            return 0;
        }
        if (!kvl_test::wait_until([&] { return distinct_pictures(1s) > 1; }, 30s))
            return 0;
        return distinct_pictures(count_window);
    }

    std::filesystem::path movie;
    Window p_output = 0;
    int loads = 0, requests = 0;
};

} // namespace

TEST_F(ProgramKeystoneSwap, ASmallMappingAfterLargeGridsKeptForUndoShowsTheMovieAtItsPaceAgain)
{
    program_run run(home);
    started_program p;
    start_movie(run, p);
    ASSERT_FALSE(HasFatalFailure());
    const int plain = distinct_pictures(count_window);
    ASSERT_GE(plain, 20) << "the movie does not move on the output with the default mapping";

    // Three 32 x 32 grids one after another: each replaced one stays kept
    // for undo.
    for (int n = 0; n < 3; ++n)
        ASSERT_GT(open_and_count(p, run, 32, 32), 0) << "the output stood still with 32 x 32 grid " << n + 1;

    // A small mapping of two halves after them: about the pace of the
    // default mapping again (kept grids that cost every frame leave it at a
    // picture or two; the margin is for a sanitized build on a busy machine).
    const int after = open_and_count(p, run, 2, 1);
    EXPECT_GE(after, plain / 2) << "after the large grids a small mapping showed " << after
                                << " pictures in 3 s, " << plain << " before them";
    EXPECT_EQ(run.terminate(), 0);
}
