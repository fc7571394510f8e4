#pragma once
// Recurring primitives of the interface and the mapping views, drawn with the
// fixed-function pipeline at the current matrices through client vertex arrays
// (the vertex array state is on for the whole run). Corners of a box always go
// (x1,y1) (x1,y2) (x2,y2) (x2,y1), for positions and texture coordinates alike.
// Main thread only.
#include <GL/glew.h>

#include <functional>

#include <wx/gdicmn.h>

#include "utils/kvl_geometry.h"
#include "utils/kvl_glstate.h"

// ---- textured rectangles ----
// Texture 0 draws whatever the caller bound to GL_TEXTURE_2D and leaves it
// bound; another texture is bound for the draw and 0 is bound afterwards.
// Leaves GL_TEXTURE_2D off and the current colour at fill (at line with an
// outline, which lies 0.0001 in front of the quad).
void draw_textured_outlined_rect(const BBOX& rect, const BBOX& tex, GLuint texture, uchar outline,
                                 glcolor fill, glcolor line);
// Texture box (0, 0, extent.x, extent.y).
void draw_textured_outlined_rect(const BBOX& rect, const wxRealPoint& extent, GLuint texture, uchar outline,
                                 glcolor fill, glcolor line);
// White, no outline.
void draw_textured_rect(const BBOX& rect, const BBOX& tex, GLuint texture);
void draw_textured_rect(const BBOX& rect, const wxRealPoint& extent, GLuint texture);

// rect with the texture box tex on texture units 0 .. units-1 (0: every unit
// that has texture coordinates). Leaves client texture unit 0 active.
void draw_multitexturednormalquad(unsigned units, BBOX& rect, BBOX& tex);

// Pick marker at the origin: a point with a black centre and a circle of the
// current colour, 3 pixels wide. Leaves the point size at 3.
void draw_circle_with_center_point(float radius, int segments);

// The texture of size pixels, as large as fits into extents (window pixels)
// with its aspect kept, centred. callback (when set) runs at the texture's unit
// box just before the texture is drawn.
void draw_aspect_corrected_result_inside_extents(GLuint texture, wxSize size, BBOX extents, uchar outline,
                                                 std::function<void()> callback);

// ---- 3D views ----
// Grid on the plane y = 0, size (even) units wide, with the z axis green and
// the x axis dark red.
void draw_3D_base_grid(int size, glcolor color);
// The media cache's chessboard over the floor, one cell per unit.
void draw_3D_base_grid_checkertexture(wxRealPoint size);
// Unit rulers along four directions; only size.x counts.
void draw_3D_base_grid_rulers(wxRealPoint size);
// The viewing volume of a camera at the origin looking along -z.
void draw_frustum(float fovy_deg, float aspect, float znear, float zfar, glcolor line, glcolor fill,
                  uchar fill_far, uchar fill_near);
// Reads a perspective matrix (16 floats, column-major) back into its
// parameters; fovy in radians.
void gl_get_camera_parameter_from_perspective_matrix(float& fovy, float& aspect, float& znear, float& zfar,
                                                     float* m);

// The process-wide handler that resets the current 3D view (the active 3D
// mapping element sets it).
void reset_current_3D_view_set_handler(std::function<void()> handler);
void reset_current_3D_view_unset_handler();
void reset_current_3D_view();
void view_unset_handler_callback();
