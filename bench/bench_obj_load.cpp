// Loading a 100 000-triangle OBJ object (50 000 quads with texture
// coordinates and normals, as exporters write them): the whole load as the
// 3D mapping does it (read, parse, one vertex per distinct triple, fans,
// distinct-vertex list, upload of the mesh and of the vertex list, finished
// on the GPU), against tinyobjloader's LoadObj alone on the same bytes, in
// the same iteration. Goal: within 1.5 times LoadObj. Also timed in each
// iteration, the floor of any such load: LoadObj, a bare upload of the
// finished arrays into fresh buffers and the vertex-id sort, which the ids
// require ("floor_ratio", against the same baseline). Needs a display (run
// under xvfb-run).
#include <GL/glew.h>

#include <benchmark/benchmark.h>
#include <tiny_obj_loader.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <istream>
#include <streambuf>
#include <string>

#include "bench_gl_pool.h"
#include "bench_goal.h"
#include "bench_work.h"
#include "mapping/kvl_obj_object.h"
#include "support/kvl_test_support.h"

namespace {

constexpr double goal_against_loadobj = 1.5;
// 250 x 200 quads, two triangles each.
constexpr int grid_x = 250, grid_y = 200;

class bytes_streambuf : public std::streambuf {
public:
    explicit bytes_streambuf(const std::string& bytes)
    {
        char* p = const_cast<char*>(bytes.data());
        setg(p, p, p + bytes.size());
    }
};

std::string wavy_grid_obj()
{
    std::string s;
    s.reserve(size_t(8) << 20);
    char line[128];
    for (int j = 0; j <= grid_y; ++j)
        for (int i = 0; i <= grid_x; ++i) {
            const float x = float(i) / grid_x, y = float(j) / grid_y;
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", x, y, 0.05f * float(((i * 7 + j * 13) % 17)) / 17);
            s += line;
            std::snprintf(line, sizeof line, "vt %.6f %.6f\n", x, y);
            s += line;
        }
    for (int k = 0; k < 64; ++k) {
        std::snprintf(line, sizeof line, "vn %.6f %.6f 1.000000\n", float(k % 8) / 16, float(k / 8) / 16);
        s += line;
    }
    for (int j = 0; j < grid_y; ++j)
        for (int i = 0; i < grid_x; ++i) {
            const int a = j * (grid_x + 1) + i + 1, b = a + 1, c = a + grid_x + 2, d = a + grid_x + 1;
            const int n = (i + j) % 64 + 1;
            std::snprintf(line, sizeof line, "f %d/%d/%d %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, n, b, b, n, c, c, n, d,
                          d, n);
            s += line;
        }
    return s;
}

void BM_ObjLoadAgainstLoadObj(benchmark::State& state)
{
    if (!kvl_bench::gl_with_pool()) {
        state.SkipWithError("no GL context");
        return;
    }
    kvl_test::temp_dir dir;
    const std::string bytes = wavy_grid_obj();
    const std::string path = (dir.path() / "grid.obj").string();
    std::ofstream(path, std::ios::binary) << bytes;

    kvl_obj_mesh finished;
    kvl_obj_report report;
    if (!kvl_parse_obj_mesh(bytes, finished, report)) {
        state.SkipWithError("the grid does not parse");
        return;
    }
    size_t loaded_faces = 0;
    auto load_obj = [&] {
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warn, err;
        // The same bytes as a stream without a copy, as the object reads them.
        bytes_streambuf view(bytes);
        std::istream in(&view);
        tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &in, nullptr, false, false);
        benchmark::DoNotOptimize(shapes.data());
        loaded_faces = shapes.empty() ? 0 : shapes.front().mesh.num_face_vertices.size();
    };
    auto upload = [](GLenum target, const auto& v) {
        GLuint b = 0;
        glGenBuffers(1, &b);
        glBindBuffer(target, b);
        glBufferData(target, GLsizeiptr(v.size() * sizeof(v[0])), v.data(), GL_STATIC_DRAW);
        glBindBuffer(target, 0);
        return b;
    };

    kvl_bench::paired_timer timer(state);
    double floor_seconds = 0;
    size_t triangles = 0;
    for (auto _ : state) {
        kvl_3D_selectable_group_member_obj object(nullptr, "");
        timer.measured([&] {
            object.load_object(wxString::FromUTF8(path));
            object.create_unique_vertices_vector();
            glFinish();
        });
        triangles = object.triangle_count();
        timer.baseline(load_obj);
        GLuint buffers[5] = {0, 0, 0, 0, 0};
        const auto f0 = std::chrono::steady_clock::now();
        load_obj();
        buffers[0] = upload(GL_ARRAY_BUFFER, finished.positions);
        buffers[1] = upload(GL_ARRAY_BUFFER, finished.normals);
        buffers[2] = upload(GL_ARRAY_BUFFER, finished.texcoords);
        buffers[3] = upload(GL_ELEMENT_ARRAY_BUFFER, finished.indices);
        const std::vector<kvl_vertex3D> ids = kvl_unique_vertices(finished.distinct_positions);
        buffers[4] = upload(GL_ARRAY_BUFFER, ids);
        glFinish();
        floor_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - f0).count();
        glDeleteBuffers(5, buffers);
    }
    // Both read the whole grid: its quads as two triangles each, or as faces.
    if (!kvl_bench::work_done(state, triangles == size_t(2 * grid_x * grid_y), "the object lost triangles") ||
        !kvl_bench::work_done(state, loaded_faces == size_t(grid_x * grid_y), "LoadObj lost faces"))
        return;
    state.counters["triangles"] = double(triangles);
    const double floor_ratio = timer.baseline_seconds() > 0 ? floor_seconds / timer.baseline_seconds() : 0;
    kvl_bench::report_goal(state, timer.ratio(), goal_against_loadobj, kvl_bench::goal_kind::at_most, floor_ratio);
}
BENCHMARK(BM_ObjLoadAgainstLoadObj)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace
