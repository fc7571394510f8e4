#pragma once
// A synthetic video projector for the 2D-3D calibration tests and benchmark:
// a known pose and vertical field of view on a 1920 x 1080 output with the
// principal point at the centre. Pixels chosen on the output are cast as rays
// onto object surfaces (one tilted plane, or two faces of a box), so every
// world point is seen exactly where the projector puts its pixel; seeded
// Gaussian noise may be added to the pixels.
#include <cmath>
#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace kvl_calibtest {

struct projector {
    glm::dvec3 position{1.5, 2.0, 9.0};
    glm::dvec3 target{0.0, 0.5, 0.0};
    glm::dvec3 up{0.0, 1.0, 0.0};
    double fov_degrees = 30;
    int width = 1920;
    int height = 1080;

    double focal() const { return height / 2.0 / std::tan(glm::radians(fov_degrees) / 2.0); }
    glm::dvec3 axis() const { return glm::normalize(target - position); }
    double distance() const { return glm::length(target - position); }

    // The world ray of an output pixel (y downwards), from the position.
    glm::dvec3 ray(glm::dvec2 px) const
    {
        const glm::dvec3 f = axis();
        const glm::dvec3 s = glm::normalize(glm::cross(f, up));
        const glm::dvec3 u = glm::cross(s, f);
        const double k = 1.0 / focal();
        return glm::normalize(f + s * ((px.x - width / 2.0) * k) - u * ((px.y - height / 2.0) * k));
    }
};

// A plane through `through` with normal `normal`.
struct plane {
    glm::dvec3 through;
    glm::dvec3 normal;
};

// The plane through the projector's target turned `degrees` about the
// projector's horizontal axis away from facing it.
inline plane tilted_plane(const projector& p, double degrees, double about_vertical = 0)
{
    const glm::dvec3 f = p.axis();
    const glm::dvec3 s = glm::normalize(glm::cross(f, p.up));
    glm::dmat4 turn = glm::rotate(glm::dmat4(1.0), glm::radians(degrees), s);
    turn = glm::rotate(turn, glm::radians(about_vertical), glm::cross(s, f));
    return {p.target, glm::normalize(glm::dvec3(turn * glm::dvec4(-f, 0)))};
}

struct point_set {
    std::vector<glm::dvec3> world;
    std::vector<glm::dvec2> image;
};

// Pixels on a grid of `columns` x `rows` over the middle `span` of the
// output, each cast onto the surface that `surface_of` names for it.
template <class F>
point_set cast(const projector& p, int columns, int rows, double span, F surface_of)
{
    point_set out;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const double fx = columns > 1 ? double(c) / (columns - 1) : 0.5;
            const double fy = rows > 1 ? double(r) / (rows - 1) : 0.5;
            const glm::dvec2 px(p.width * (0.5 + span * (fx - 0.5)), p.height * (0.5 + span * (fy - 0.5)));
            const plane pl = surface_of(int(out.world.size()), px);
            const glm::dvec3 d = p.ray(px);
            const double t = glm::dot(pl.through - p.position, pl.normal) / glm::dot(d, pl.normal);
            out.world.push_back(p.position + d * t);
            out.image.push_back(px);
        }
    return out;
}

// Eight points over half the output on one plane tilted `degrees`.
inline point_set on_tilted_plane(const projector& p, double degrees, int columns = 4, int rows = 2, double span = 0.5)
{
    const plane pl = tilted_plane(p, degrees, 20);
    return cast(p, columns, rows, span, [&](int, glm::dvec2) { return pl; });
}

// Eight points over half the output on two faces of a box meeting at the
// target: the left half of the pixels on one face, the right half on the other.
inline point_set on_box(const projector& p, int columns = 4, int rows = 2, double span = 0.5)
{
    const plane left = tilted_plane(p, 10, 45), right = tilted_plane(p, 10, -45);
    return cast(p, columns, rows, span,
                [&](int, glm::dvec2 px) { return px.x < p.width / 2.0 ? left : right; });
}

inline void add_noise(point_set& s, double sigma, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> n(0.0, sigma);
    for (glm::dvec2& px : s.image)
        px += glm::dvec2(n(gen), n(gen));
}

} // namespace kvl_calibtest
