// The grabbers' shared frame step, rectangle editing, editor drawing and
// colour-correction window.
#include "mapping/kvl_keystone2grabber.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "mapping/kvl_keystone2pivot.h"
#include "render/kvl_render.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_texturepool.h"
#include "utils/kvl_zorderhelper.h"
#include "widgets/kvl_colormatrix_control.h"
#include "widgets/kvl_imgui_impl.h"

namespace {

constexpr float pivot_layer_lift = 0.05f;
constexpr float panel_item_width = 80;
constexpr float colormatrix_window_width = 320;
constexpr float colormatrix_window_height = 140;
constexpr float colormatrix_top_margin = 30;
constexpr float colormatrix_right_margin = 20;

// ImGui runs this when the draw list is rendered, after the menu code has returned. The grabber in
// UserCallbackData must still exist at that point.
void render_colormatrix_of(const ImDrawCmd* cmd)
{
    t_kvl_imgui_callback_rendering_scope scope(cmd);
    auto* g = static_cast<kvl_keystone2grabber*>(cmd->UserCallbackData);
    if (!g)
        return;
    const BBOX& b = scope.box;
    kvl_colormatrix_control& c = g->colormatrix();
    // The control starts 30 below the top edge and leaves 20 free on the right. A box of 320 by
    // 140 gives it 300 by 110.
    c.translate_pixelsize(wxRealPoint(b.x1, b.y2 - colormatrix_top_margin));
    c.scale_to_pixelsize(
        wxRealPoint(b.x2 - b.x1 - colormatrix_right_margin, b.y2 - b.y1 - colormatrix_top_margin));
    kvl_keystone2grabber::colormatrix_colour.set_color();
    c.render();
}

} // namespace

// Two pivots per side make four in all: 0 is lower left, 1 upper left, 2 lower right and 3 upper
// right. Corners 0 and 3 define the rectangle, and the rest of the class relies on this numbering.
kvl_keystone2grabber::kvl_keystone2grabber(t_keystoneelement kind)
    : kvl_keystone2element(BBOX(-0.05f, -0.05f, 0.05f, 0.05f), BBOX(0, 0, 1, 1), 2, 3, kind)
{
    fopacity = 0.8f;
}

kvl_keystone2grabber::~kvl_keystone2grabber()
{
    release_reader();
}

void kvl_keystone2grabber::release_reader()
{
    // The reader is set to an empty size before it is dropped. A later before_draw_and_render with
    // a current context creates a new one.
    if (reader)
        reader->init(wxSize(0, 0));
    reader.reset();
}

bool kvl_keystone2grabber::in_range(long v, long lo, long hi)
{
    return v >= lo && v <= hi;
}

kvl_keystone2pivot& kvl_keystone2grabber::pivot_checked(size_t index) const
{
    // at() throws for an index beyond the grid and the test below throws for an empty entry, so
    // callers get a valid pivot or an exception.
    kvl_keystone2pivot* p = pivots.at(index).get();
    if (!p)
        throw std::runtime_error(null_pivot_fault);
    return *p;
}

std::pair<wxRealPoint, wxRealPoint> kvl_keystone2grabber::get_lowerleft_upperright_absolute_position() const
{
    const wxRealPoint t = get_translation_xy();
    const wxRealPoint p0 = pivot_checked(0).get_translation_xy();
    const wxRealPoint p3 = pivot_checked(3).get_translation_xy();
    // Pivots are stored relative to the element, so its translation is added: an element at 0.2
    // with pivot 0 at -0.05 gives 0.15. The two points are not sorted; the first is pivot 0
    // wherever it lies.
    return {wxRealPoint(t.x + p0.x, t.y + p0.y), wxRealPoint(t.x + p3.x, t.y + p3.y)};
}

void kvl_keystone2grabber::sync_to_square()
{
    // All four pivots are fetched before the first write, so a missing one throws while the grid
    // is still unchanged.
    kvl_keystone2pivot& p0 = pivot_checked(0);
    kvl_keystone2pivot& p1 = pivot_checked(1);
    kvl_keystone2pivot& p2 = pivot_checked(2);
    kvl_keystone2pivot& p3 = pivot_checked(3);
    const wxRealPoint a = p0.get_translation_xy();
    const wxRealPoint b = p3.get_translation_xy();
    // Corners 1 and 2 are put together from 0 and 3: with pivot 0 at (0.1, 0.2) and pivot 3 at
    // (0.5, 0.6), pivot 1 becomes (0.1, 0.6) and pivot 2 becomes (0.5, 0.2).
    p1.set_translation_x(float(a.x));
    p2.set_translation_y(float(a.y));
    p2.set_translation_x(float(b.x));
    p1.set_translation_y(float(b.y));
}

void kvl_keystone2grabber::append_element_node(TiXmlElement& node)
{
    // The element base writes the kind's node around its own: only the inner one is taken.
    TiXmlElement holder("holder");
    kvl_keystone2element::save(holder);
    const TiXmlElement* outer = holder.FirstChildElement(xml_tag());
    const TiXmlElement* base = outer ? outer->FirstChildElement(xml_base_tag) : nullptr;
    if (!base)
        throw std::runtime_error(std::string(xml_tag()) + ": no element node written");
    // This inserts a copy, so the node outlives the local holder.
    node.InsertEndChild(*base);
}

// A read that returns false logs the given fault and a standard exception logs its own text.
// Neither reaches the caller, so loading continues with whatever was read so far.
void kvl_keystone2grabber::guarded_load(const std::function<bool()>& read, const char* fault)
{
    try {
        if (!read())
            KVL_ERROR(fault);
    } catch (const std::exception& e) {
        KVL_ERROR(e.what());
    } catch (...) {
        KVL_ERROR(fault);
    }
}

void kvl_keystone2grabber::callback(KVL_CALLBACK cb)
{
    if (cb.kind_number() == pivot_released_kind) {
        // While a pivot is dragged the grid follows it freely; on release
        // pivots 1 and 2 snap back to the rectangle.
        if (pivots.size() != 4)
            return;
        // Squaring comes before the base class's handling, which therefore sees the final
        // rectangle.
        sync_to_square();
    }
    kvl_keystone2element::callback(cb);
}

void kvl_keystone2grabber::draw()
{
    if (mesh_dirty)
        update_mesh_vbo();
}

kvl_wptr<kvl_keystone2element> kvl_keystone2grabber::duplicate()
{
    throw std::runtime_error(duplicate_fault);
}

size_t kvl_keystone2grabber::grab_bytes() const
{
    const wxSize s = grab_size;
    if (s.x <= 0 || s.y <= 0)
        return 0;
    // The factors are widened before they are multiplied, so that large sizes do not overflow int.
    // 1920 by 1080 at four bytes a pixel gives 8294400.
    return size_t(s.x) * size_t(s.y) * 4;
}

void kvl_keystone2grabber::get_data(unsigned char* buffer)
{
    // The buffer must hold grab_bytes() bytes. If the last read has another size, or there is
    // none, the buffer is left untouched.
    if (buffer && !last_read.empty() && last_read.size() == grab_bytes())
        std::memcpy(buffer, last_read.data(), last_read.size());
}

void kvl_keystone2grabber::init_with_size(wxSize size)
{
    grab_size = wxSize(std::max(size.x, 0), std::max(size.y, 0));
    // Without a reader the size is just remembered; before_draw_and_render passes it on when it
    // creates one.
    if (reader)
        reader->init(grab_size);
    // No read of the new size exists yet: zeros until one completes.
    last_read.assign(grab_bytes(), 0);
}

void kvl_keystone2grabber::before_draw_and_render()
{
    const auto [a, b] = get_lowerleft_upperright_absolute_position();
    // The reader is created on first use because it needs a current GL context, which may not
    // exist when the element is constructed or loaded.
    if (!reader && kvl_gl_context_current()) {
        reader = std::make_unique<kvl_framebuffer_grabber>();
        reader->rgba_output = 1;
        reader->init(grab_size);
    }
    if (reader)
        reader->grab_1(a, b);
}

bool kvl_keystone2grabber::frame_step(unsigned char* buffer, size_t bytes)
{
    const wxSize s = grab_size;
    // Without a context (a file loaded for checking) nothing is read or shown.
    const bool gl = kvl_gl_context_current();
    if (gl) {
        glautorestorer texturing(GL_TEXTURE_2D, 1);
        // The render result is bound first, since the grab reads from what is bound at that
        // moment.
        if (kvl_widget::rm)
            kvl_widget::rm->bindRenderResult(uncorrected_mix);
        kvl_keystone2grabber::before_draw_and_render();
    }
    // This test comes after the grab has been started, so a call without a usable buffer still
    // keeps the reads going.
    if (!buffer || bytes == 0 || bytes != grab_bytes())
        return false;
    // The read started last frame; scripts read the same copy later.
    last_read.resize(bytes, 0);
    if (reader)
        reader->grab_2(last_read.data());
    get_data(buffer);
    kvl_colormatrix_control& cm = colormatrix();
    // The correction works on the caller's buffer alone. last_read keeps the uncorrected pixels,
    // and that is what get_data returns afterwards.
    cm.put_rgba(buffer, (unsigned long)bytes);
    cm.get_rgba(buffer, (unsigned long)bytes);

    // Desktop GL takes no BGRA inside: the pool texture is RGBA8.
    if (!gl)
        return true;
    // The installed pool (the media cache in the program), as the reader's target.
    element_texture = kvl_texturepool::give(uint32_t(s.x), uint32_t(s.y), kvl_texturepool::texlifetime_frame,
                                            kvl_texturepool::compression_raw, GL_RGBA8);
    // The pool is asked again in each step, as the texture is requested for one frame. If it has
    // none to give, the buffer is still valid and the step still succeeds.
    if (element_texture) {
        glBindTexture(GL_TEXTURE_2D, element_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // The rows lie in the buffer without padding.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, s.x, s.y, GL_RGBA, GL_UNSIGNED_BYTE, buffer);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    return true;
}

bool kvl_keystone2grabber::bind_preview_texture()
{
    // On success the texture stays bound for the caller, who draws with it.
    if (!element_texture)
        return false;
    glBindTexture(GL_TEXTURE_2D, element_texture);
    return true;
}

void kvl_keystone2grabber::render()
{
    if (pivots.size() < 4)
        return;
    fit_box_to_pivots();
    glmodelmatrixpusher keep;
    zorderhelper z;
    handle_colour.set_color();
    render_base_translated(0);
    z.lift();
    {
        glautorestorer vertices(GL_MAP2_VERTEX_3, 1);
        glautorestorer normals(GL_AUTO_NORMAL, 1);
        glautorestorer texcoords(GL_MAP2_TEXTURE_COORD_2, 1);
        // The vertices have to be mapped before glEvalMesh2, which evaluates the maps set up here.
        // The restorers end with this block, so the outline is drawn without the normal and
        // texture maps.
        read_and_map_vertices(1, 0);
        z.lift();
        glautorestorer colours(GL_MAP2_COLOR_4, 1);
        if (bind_texture()) {
            glautorestorer texturing(GL_TEXTURE_2D, 1);
            // The precision is a public field that other code can set, so it is bounded again
            // before it determines the size of the mesh.
            const int p = std::clamp(iprecision, min_precision, max_precision);
            glEvalMesh2(GL_FILL, 0, p, 0, p);
        }
    }
    z.lift();
    outline_colour.set_color();
    {
        glautorestorer vertices(GL_MAP2_VERTEX_3, 1);
        render_element_outline(0);
    }
    z.lift();
    if (construction_mode == mode_pivot) {
        zorderhelper pivot_layer;
        pivot_layer.lift(pivot_layer_lift);
        // Handles are drawn for the two corners that define the rectangle; 1 and 2 are derived by
        // sync_to_square.
        for (size_t i : {size_t(0), size_t(3)})
            if (kvl_keystone2pivot* pv = pivots[i].get())
                pv->render();
    }
    z.lift();
    render_namebutton();
    z.lift(4 * zorderhelper::step);
}

void kvl_keystone2grabber::element_menu_worker()
{
    ImGui::Text("Grabber Base");
    const wxSize render = kvl_render_size();
    const int w = std::max(render.x, 1), h = std::max(render.y, 1);
    const auto [a, b] = get_lowerleft_upperright_absolute_position();
    // Positions are fractions of the render size: 0.25 of 1920 is pixel 480. Rounding matters,
    // because cutting would turn 479.99 into 479.
    int lr[2] = {int(std::lround(w * a.x)), int(std::lround(w * b.x))};
    int bt[2] = {int(std::lround(h * a.y)), int(std::lround(h * b.y))};
    ImGui::PushItemWidth(panel_item_width * gcs());
    bool changed = ImGui::DragInt2(wxGetTranslation("Left/Right").utf8_string().c_str(), lr, 1.0f, 0, w, "%d");
    // The |= evaluates both sides, so this row is drawn even when the first one has changed; ||
    // would skip it.
    changed |= ImGui::DragInt2(wxGetTranslation("Bottom/Top").utf8_string().c_str(), bt, 1.0f, 0, h, "%d");
    // Positions are written on an edit only, so an open menu does not snap them to whole pixels.
    if (changed)
        set_pixel_rectangle(lr[0], lr[1], bt[0], bt[1]);
    ImGui::PopItemWidth();
}

void kvl_keystone2grabber::set_pixel_rectangle(int left, int right, int bottom, int top)
{
    const wxSize render = kvl_render_size();
    const int w = std::max(render.x, 1), h = std::max(render.y, 1);
    // The rectangle keeps at least one pixel each way, with left and bottom taking precedence:
    // left 500 and right 300 become 500 and 501.
    right = std::max(right, left + 1);
    top = std::max(top, bottom + 1);
    // With the element's translation at zero, the pivots hold the absolute position. Otherwise it
    // would be added again when the rectangle is read back.
    set_translation_xy(0, 0);
    pivot_checked(0).set_translation_xy(float(left) / float(w), float(bottom) / float(h));
    pivot_checked(3).set_translation_xy(float(right) / float(w), float(top) / float(h));
    sync_to_square();
    trigger_mesh_vao_update();
}

void kvl_keystone2grabber::colormatrix_section(bool& shown, const char* title, int id,
                                               void (*draw_callback)(const ImDrawList*, const ImDrawCmd*))
{
    // ImGui does not show what follows "##" but includes it in the widget's identity, so sections
    // with the same title stay apart as long as their ids differ.
    const std::string check =
        (wxGetTranslation("Show Color Matrix Control") + wxString::Format("##%d", id)).utf8_string();
    ImGui::Checkbox(check.c_str(), &shown);
    if (!shown)
        return;
    ImGui::SetNextWindowSize(ImVec2(colormatrix_window_width, colormatrix_window_height), ImGuiCond_Always);
    const std::string window = (wxGetTranslation(title) + wxString::Format("##%d", id)).utf8_string();
    // The window's close button clears the same flag as the checkbox. Begin returns false for a
    // collapsed window, yet End must be called either way.
    if (ImGui::Begin(window.c_str(), &shown, ImGuiWindowFlags_NoResize))
        ImGui::GetWindowDrawList()->AddCallback(draw_callback, this);
    ImGui::End();
}

// ImGui takes a plain function pointer, so this is static and the grabber travels as the
// callback's user data.
void kvl_keystone2grabber::render_colormatrix_control_static(const ImDrawList*, const ImDrawCmd* cmd)
{
    render_colormatrix_of(cmd);
}

void kvl_keystone2grabber::render_colormatrix_control_dmx_static(const ImDrawList*, const ImDrawCmd* cmd)
{
    render_colormatrix_of(cmd);
}
