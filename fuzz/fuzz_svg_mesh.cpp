// Fuzz target of the SVG reader and mesher (kvl_svg_mesh): the input is the
// text of an SVG file. A drawing that parses gives finite bounds, and its
// mesh whole triangles of finite corners within the configured edge.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include <wx/string.h>

#include "kvl_fuzz_support.h"
#include "mapping/kvl_svg_mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::environment();
    const std::string text = kvl_fuzz::text_of(data, size);
    kvl_svg_image image;
    wxString why;
    if (!kvl_parse_svg_image(text, image, why)) {
        kvl_fuzz::expect(!why.empty(), "a refused drawing gave no reason");
        return 0;
    }
    for (const kvl_svg_shape& s : image.shapes) {
        for (float b : s.bounds)
            kvl_fuzz::expect(std::isfinite(b), "a shape's bounds are not finite");
        for (const kvl_svg_path& p : s.paths)
            kvl_fuzz::expect(p.points.size() >= 4 && (p.points.size() - 1) % 3 == 0,
                             "a path is not a start point and whole cubic segments");
    }
    constexpr double edge = 4;
    kvl_svg_mesh_report report;
    const auto lists = kvl_mesh_svg_image(image, edge, report);
    size_t triangles = 0;
    for (const auto& l : lists) {
        kvl_fuzz::expect(l.size() % 3 == 0, "a triangle list holds no whole triangles");
        triangles += l.size() / 3;
        for (const Vector2d& p : l)
            kvl_fuzz::expect(std::isfinite(p.x) && std::isfinite(p.y), "a corner is not finite");
    }
    kvl_fuzz::expect(triangles <= kvl_svg_max_triangles, "more triangles than a pick can name");
    return 0;
}
