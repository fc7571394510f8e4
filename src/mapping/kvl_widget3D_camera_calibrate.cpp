// The projector camera's 2D-3D calibration: placed vertices in, the solve of
// kvl_calibration_2D3D.h, the result written into the camera only when it
// holds a projector.
#include "mapping/kvl_widget3D_camera.h"

#include <wx/translation.h>

#include <set>
#include <vector>

#include "mapping/kvl_calibration_2D3D.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_question.h"

namespace {

// The largest z at which points of one z count as lying at z = 0.
constexpr float planar_z_limit = 0.1f;

// The text follows needed: the calibrate call passes least_on_plane and gets the four-vertex text,
// while the solver may ask for more through its result and gets the six-vertex one. The selected
// count takes in vertices that are not positioned yet.
void show_not_enough(size_t selected, unsigned positioned, unsigned needed)
{
    const wxString need = needed > kvl_calibration_2D3D::least_on_plane
                              ? wxGetTranslation("For calibration you need to select and position at least six "
                                                 "vertices when they do not lie on one plane\n\n")
                              : wxGetTranslation("For calibration you need to select and position at least four "
                                                 "vertices\n\n");
    const wxString text = need + wxGetTranslation("Selected") + ": " + wxString::Format("%lu", (unsigned long)selected) +
                          "\n" + wxGetTranslation("Positioned (green)") + ": " +
                          wxString::Format("%lu", (unsigned long)positioned) + "\n";
    kvl_ask_question_modal(text, wxGetTranslation("Not enough vertices selected"), wxOK);
}

} // namespace

// Counts the entries whose is_positioned is set; an empty map gives 0.
unsigned kvl_widget3D_camera::calibration_current_positioned_vertice_count(
    const std::map<unsigned, t_selected_vertex>& v)
{
    unsigned n = 0;
    for (const auto& entry : v)
        n += entry.second.is_positioned ? 1 : 0;
    return n;
}

// Tests only the smaller limit, the one for points on one plane. Points off a plane can pass here
// and still be turned down by the solver as too few.
bool kvl_widget3D_camera::can_calibrate_2D3D_openCV(const std::map<unsigned, t_selected_vertex>& v)
{
    return calibration_current_positioned_vertice_count(v) >= kvl_calibration_2D3D::least_on_plane;
}

void kvl_widget3D_camera::calibrate_2D3D_openCV(const std::map<unsigned, t_selected_vertex>& v,
                                                const wxRect& render_rect)
{
    const int w = render_rect.GetWidth(), h = render_rect.GetHeight();
    std::vector<glm::dvec3> world;
    std::vector<glm::dvec2> image;
    std::set<float> zs;
    for (const auto& [id, sv] : v) {
        if (!sv.is_positioned)
            continue;
        world.emplace_back(sv.position3D.x, sv.position3D.y, sv.position3D.z);
        // The solver gets pixels with y counted downwards, while p2D_y is a share counted upwards,
        // so y is flipped. On a 1920 by 1080 output, p2D (0.25, 0.25) becomes (480, 810).
        image.emplace_back(sv.p2D_x * double(w), (1.0 - sv.p2D_y) * double(h));
        // The set keeps distinct z values by exact comparison, so 0 and 0.0001 count as two
        // heights.
        zs.insert(sv.position3D.z);
    }
    const unsigned positioned = unsigned(world.size());
    if (positioned < kvl_calibration_2D3D::least_on_plane) {
        show_not_enough(v.size(), positioned, kvl_calibration_2D3D::least_on_plane);
        return;
    }
    // This is only a hint in the log; the solve goes ahead with the same points.
    if (!(zs.size() == 1 && *zs.begin() <= planar_z_limit))
        KVL_INFO("M005: Positioned vertices are not planar. Use planar points at '0' in the z-axis for a better "
                 "calibration result.");

    const kvl_calibration_2D3D_result r = kvl_calibration_2D3D::solve(world, image, w, h);
    switch (r.status) {
    case kvl_calibration_2D3D_result::solved:
        apply_calibration(r);
        KVL_INFO(wxString::Format("M023: Projector calibrated from %u vertices, RMS reprojection error %.3f px",
                                  positioned, r.rms_pixels));
        break;
    case kvl_calibration_2D3D_result::too_few:
        show_not_enough(v.size(), positioned, r.needed);
        break;
    // Every other status ends here without touching the camera, so a failed solve keeps the old
    // placement.
    default:
        KVL_ERROR(("M022: Projector calibration failed: " + wxString::FromUTF8(r.why) +
                   ". The projector is unchanged.")
                      .utf8_str());
        break;
    }
}

// Position, target and up go through their setters, while aspect and fov are written straight to
// the fields. reset_aspect and reset_fov keep their values.
void kvl_widget3D_camera::apply_calibration(const kvl_calibration_2D3D_result& r)
{
    set_camera_translation(r.position);
    set_target_translation(r.target);
    set_camera_upvector(r.up);
    aspect = r.aspect;
    fov = r.fov_degrees;
    needs_redraw = true;
}
