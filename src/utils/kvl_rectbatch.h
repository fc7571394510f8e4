#pragma once
// Collects the filled boxes drawn through BBOX::do_gl_rect while it lives and
// draws them together in one call, each at the matrix and in the colour that
// were current when it was drawn, in the order they came. For many small
// boxes that do not overlap what is drawn between them (a grid's cells),
// where one draw per box costs more than the boxes themselves. Outlines and
// every other drawing go straight to GL, and the boxes are drawn under the GL
// state (depth test, blending, scissor) of the flush: while the batch is
// open, draw nothing that must land under or over the collected boxes and
// change no state they are drawn with. An inner batch first draws what the
// outer one holds. Owned by the drawing code that opens it; main thread (GL
// context) only.
#include <GL/glew.h>

#include <vector>

struct BBOX;

class kvl_rectbatch {
public:
    kvl_rectbatch();
    ~kvl_rectbatch(); // draws what is left
    kvl_rectbatch(const kvl_rectbatch&) = delete;
    kvl_rectbatch& operator=(const kvl_rectbatch&) = delete;

    // Draws the boxes collected so far (none: no call) and starts afresh.
    void flush();
    size_t size() const { return m_vertices.size() / vertices_per_box; }

    // Called by BBOX::do_gl_rect: true when an open batch took the box.
    static bool collect(const BBOX& b);

private:
    struct vertex {
        GLfloat x, y, z;
        GLfloat r, g, b, a;
    };
    static constexpr size_t vertices_per_box = 6;
    void add(const BBOX& b);

    std::vector<vertex> m_vertices;
    kvl_rectbatch* m_outer = nullptr;
    static kvl_rectbatch* open_batch;
};
