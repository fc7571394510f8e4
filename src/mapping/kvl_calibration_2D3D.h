#pragma once
// The projector solve of the 2D-3D calibration, free of GL and of the camera:
// world points and the output pixels that land on them give a projector pose
// and lens. The model is the one the projector camera draws: a pinhole
// without distortion, square pixels and the principal point at the image
// centre, so only the focal length and the pose are found. Refuses point sets
// that cannot fix that model and results that no projector could have. Any
// thread; it keeps no state.
#include <string>
#include <vector>

#include <glm/glm.hpp>

struct kvl_calibration_2D3D_result {
    enum t_status : int {
        solved = 0,
        too_few,   // fewer points than `needed`
        refused,   // the points cannot fix a projector (see `why`)
        failed,    // the solver threw or gave what no projector could have
    };
    t_status status = refused;
    // Least number of points for this set: 4 on one plane, 6 off one plane.
    unsigned needed = 4;
    // The points lie on one plane (any plane, not only z = 0).
    bool on_one_plane = false;
    // What went wrong, for the operator.
    std::string why;

    // The projector in GL's axes, set when solved.
    glm::vec3 position{0.0f};
    glm::vec3 target{0.0f}; // `target_distance` ahead on the optical axis
    glm::vec3 up{0.0f, 1.0f, 0.0f};
    float fov_degrees = 0; // vertical
    float aspect = 0;
    double focal_pixels = 0;
    double rms_pixels = 0; // reprojection error
};

struct kvl_calibration_2D3D {
    static constexpr unsigned least_on_plane = 4;
    static constexpr unsigned least_off_plane = 6;
    static constexpr float target_distance = 3.0f;
    // What the projector camera accepts.
    static constexpr float fov_min = 1.0f;
    static constexpr float fov_max = 120.0f;
    static constexpr float aspect_min = 0.1f;
    static constexpr float aspect_max = 10.0f;
    static constexpr int iterations = 30;

    // `world` and `image` pair up by index; image points in pixels of a
    // `width` x `height` image, y counted downwards from the top edge.
    static kvl_calibration_2D3D_result solve(const std::vector<glm::dvec3>& world,
                                             const std::vector<glm::dvec2>& image, int width, int height);
};
