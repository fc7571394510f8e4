/*
 * Lays out, edits and stores a square grid of pivots and chooses the texture shown on it.
 * initPivots turns the two boxes, or the current grid, into a table of plain values and makes new
 * pivots from it; the rotate and scale operations then move those pivots. A class-wide set owns
 * the pivots while the element's list holds only handles, so replacing a grid goes through
 * clearPivots to keep the two in step. Changes to the geometry set mesh_dirty, which has the
 * buffers rebuilt later. Child widgets and pivots report back through callback, and get_state and
 * put_state carry the grid through undo.
 */
#include "mapping/kvl_keystone2element.h"

#include <algorithm>
#include <cmath>

#include <wx/intl.h>

#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2elementcontrol.h"
#include "mapping/kvl_keystone2pivot.h"
#include "mapping/kvl_no_notification_scope.h"
#include "media/kvl_globalmediacache.h"
#include "render/kvl_render.h"
#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_rendersize.h"
#include "widgets/kvl_oscreply.h"
#include "widgets/kvl_skin.h"

namespace {

// The smallest turn, in radians, that rotate_pivots acts on.
constexpr double double_epsilon = 2.220446049250313e-16;
constexpr float name_button_lift = 0.11f;
const BBOX pivot_hit_box(-0.013f, -0.02f, 0.013f, 0.02f);

// The values of one grid point, held apart from any pivot so that initPivots can drop the old
// pivots before it makes the new ones. The default colour is white, which a regular layout leaves
// as it is.
struct t_grid_entry {
    double x = 0, y = 0, u = 0, v = 0;
    glcolor color{1, 1, 1, 1};
};

// Blends every value linearly: f = 0 gives a, f = 1 gives b, and an x going from 2 to 6 gives 3 at
// f = 0.25. f is not clamped, so callers must keep it within 0 to 1.
t_grid_entry lerp(const t_grid_entry& a, const t_grid_entry& b, double f)
{
    t_grid_entry r;
    r.x = a.x + (b.x - a.x) * f;
    r.y = a.y + (b.y - a.y) * f;
    r.u = a.u + (b.u - a.u) * f;
    r.v = a.v + (b.v - a.v) * f;
    r.color.r = float(a.color.r + (b.color.r - a.color.r) * f);
    r.color.g = float(a.color.g + (b.color.g - a.color.g) * f);
    r.color.b = float(a.color.b + (b.color.b - a.color.b) * f);
    r.color.a = float(a.color.a + (b.color.a - a.color.a) * f);
    return r;
}

// A key that finds a pivot's owner in the set without owning anything.
std::shared_ptr<kvl_keystone2pivot> owner_key(kvl_keystone2pivot* p)
{
    // The aliasing constructor with an empty owner yields a pointer that compares by address like
    // the set's entries but has no share in the pivot, so destroying the key never deletes it.
    return std::shared_ptr<kvl_keystone2pivot>(std::shared_ptr<void>(), p);
}

} // namespace

kvl_keystone2element* kvl_keystone2element::create(BBOX position_box, BBOX uv_box, int numpivots,
                                                   int precision, t_keystoneelement kind)
{
    return adopt<kvl_keystone2element>(position_box, uv_box, numpivots, precision, kind);
}

void kvl_keystone2element::own(std::shared_ptr<kvl_keystone2element> e)
{
    kvl_keystone2::created_keystone_elements.insert(std::move(e));
}

int kvl_keystone2element::clamp_count(int v, int lo, int hi, const char* what)
{
    if (v >= lo && v <= hi)
        return v;
    const int c = std::clamp(v, lo, hi);
    KVL_INFO("keystone element: %s %d out of range, using %d", what, v, c);
    return c;
}

// The order matters: element_type comes first because getElementTypeString reads it,
// build_static_lists must run before tex_sizes is read, and the boxes must be in place before
// initPivots(0), which finds no pivots yet and therefore lays out the regular grid.
kvl_keystone2element::kvl_keystone2element(BBOX position, BBOX uv, int numpivots, int precision,
                                           t_keystoneelement kind)
    : element_type(kind)
{
    position_box = position;
    uv_box = uv;
    inumpivots = clamp_count(numpivots, min_pivots, max_pivots, "pivots");
    iprecision = clamp_count(precision, min_precision, max_precision, "precision");
    // The qualified call uses this class's own names rather than an override's, so a kind other
    // than the element and the soft edge starts out with the translation of "Unknown".
    keystone_element_name = wxGetTranslation(kvl_keystone2element::getElementTypeString());
    base_pivot_name.set_callback(kvl_wptr<kvl_widget>(this), name_pivot_id);
    if (kind != kind_element)
        bshow_in_uv = false;
    base_pivot_uv.set_callback(kvl_wptr<kvl_widget>(this), uv_pivot_id);
    kvl_keystone2elementcontrol::build_static_lists();
    // No size folders: no helper picture rather than entry 0 of an empty list.
    helper_texture_size = kvl_keystone2elementcontrol::tex_sizes.IsEmpty()
                              ? wxString()
                              : kvl_keystone2elementcontrol::tex_sizes[0];
    track_receiver.set_callback(kvl_wptr<kvl_widget>(this), track_receiver_id);
    layer_receiver.set_callback(kvl_wptr<kvl_widget>(this), layer_receiver_id);
    addChild("video_track_number", track_receiver);
    addChild("video_layer_number", layer_receiver);
    set_tooltip(_("Mapping Element"));
    initPivots(0);
    mesh_dirty = true;
    ++live_count;
}

kvl_keystone2element::~kvl_keystone2element()
{
    clearPivots();
    // The grid's pivots go with the element; those its states hold go with them.
    auto& all = created_keystone_element_pivots;
    // Picks up pivots that belong to this element but are no longer in its list. erase returns the
    // next entry, so the walk stays valid across removals.
    for (auto it = all.begin(); it != all.end();) {
        if ((*it)->element == this)
            it = all.erase(it);
        else
            ++it;
    }
    // Stored states share ownership of the pivots they list, so a pivot already taken off the set
    // lives until these states are dropped.
    history.clear();
    // GL objects can only be deleted while a context is current; a name of 0 means that the object
    // was not created.
    if (kvl_gl_context_current()) {
        if (mesh_vao)
            glDeleteVertexArrays(1, &mesh_vao);
        if (mesh_vbo)
            glDeleteBuffers(1, &mesh_vbo);
        if (mesh_ibo)
            glDeleteBuffers(1, &mesh_ibo);
    }
    ensure_be_deselected();
    moveset.erase(this);
    --live_count;
}

// ---------------------------------------------------------------- grid

kvl_wptr<kvl_keystone2pivot> kvl_keystone2element::pivot_at(int c, int r) const
{
    const int n = inumpivots;
    if (c < 0 || r < 0 || c >= n || r >= n)
        return {};
    // The grid is stored column by column: with 3 pivots a side, column 2, row 1 is index 7.
    const size_t i = size_t(c) * size_t(n) + size_t(r);
    // inumpivots can be ahead of the list, because a new count is set before initPivots resamples.
    // With a count of 4 and 9 pivots still listed, column 3, row 0 gives 12 and must be refused.
    if (i >= pivots.size())
        return {};
    return pivots[i];
}

// Drops the set's share of each listed pivot, found by address, and skips handles that are empty.
// This may destroy the pivots, so whatever is still needed from them has to be read first.
void kvl_keystone2element::clearPivots()
{
    // Taken off the owner set: from now on only stored states keep them.
    for (auto& h : pivots)
        if (kvl_keystone2pivot* p = h.get())
            created_keystone_element_pivots.erase(owner_key(p));
    pivots.clear();
}

// Works in three steps: read the old grid into values, compute the new table from them or from the
// boxes, then replace the pivots. Stored states keep the old pivot objects, which is why new ones
// are made instead of reusing them.
void kvl_keystone2element::initPivots(unsigned char reset)
{
    inumpivots = clamp_count(inumpivots, min_pivots, max_pivots, "pivots");
    iprecision = clamp_count(iprecision, min_precision, max_precision, "precision");
    const int n = inumpivots;
    std::vector<t_grid_entry> table(static_cast<size_t>(n * n));
    const int old_count = int(pivots.size());
    // The old side length comes from the list, since inumpivots already holds the new one. A count
    // that is not a perfect square, such as 7 (m = 2, m * m = 4), cannot be resampled and gets the
    // regular layout.
    const int m = int(std::sqrt(double(old_count)));
    if (!reset && old_count > 0 && m >= 1 && m * m == old_count) {
        std::vector<t_grid_entry> old(static_cast<size_t>(old_count));
        for (int i = 0; i < old_count; ++i) {
            const kvl_keystone2pivot& p = *pivots[size_t(i)];
            old[size_t(i)] = {p.translation_x, p.translation_y, p.get_uv_u(), p.get_uv_v(), p.get_color()};
        }
        // Converts new grid steps into old ones so that the outer corners coincide. n is at least
        // 2 after clamping, so n - 1 is never zero; a single old pivot gives 0 and is copied to
        // every place.
        const double q = m > 1 ? double(m - 1) / double(n - 1) : 0;
        for (int c = 0; c < n; ++c)
            for (int r = 0; r < n; ++r) {
                // Splits the position into an old cell and a fraction within it. Going from 2 to 3
                // a side, q is 0.5: c = 1 gives a = 0 and fa = 0.5, the midpoint, while c = 2
                // gives a = 1 and fa = 0, the last old column.
                const int a = int(c * q), b = int(r * q);
                const double fa = c * q - a, fb = r * q - b;
                // At the last column or row there is no further neighbour; the limit keeps the
                // index inside the old grid, and blending a point with itself leaves it unchanged.
                const int a2 = std::min(a + 1, m - 1), b2 = std::min(b + 1, m - 1);
                // Old entries are addressed with the old side m, while the table being filled uses
                // the new side n.
                auto at = [&](int i, int j) -> const t_grid_entry& { return old[size_t(i * m + j)]; };
                const t_grid_entry lo = lerp(at(a, b), at(a2, b), fa);
                const t_grid_entry hi = lerp(at(a, b2), at(a2, b2), fa);
                table[size_t(c * n + r)] = lerp(lo, hi, fb);
            }
    } else {
        for (int c = 0; c < n; ++c)
            for (int r = 0; r < n; ++r) {
                t_grid_entry& e = table[size_t(c * n + r)];
                // Dividing by n - 1 puts the first and last pivots exactly on the box edges: 3 a
                // side gives the fractions 0, 0.5 and 1.
                const double fc = double(c) / double(n - 1), fr = double(r) / double(n - 1);
                e.x = position_box.x1 + (position_box.x2 - position_box.x1) * fc;
                e.y = position_box.y1 + (position_box.y2 - position_box.y1) * fr;
                e.u = uv_box.x1 + (uv_box.x2 - uv_box.x1) * fc;
                e.v = uv_box.y1 + (uv_box.y2 - uv_box.y1) * fr;
            }
    }
    // Only now may the old pivots go, as the table holds everything taken from them.
    clearPivots();
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r) {
            const t_grid_entry& e = table[size_t(c * n + r)];
            kvl_keystone2pivot* p = kvl_keystone2pivot::create(this, c * n + r + 1);
            p->set_box(pivot_hit_box);
            p->setParent(kvl_wptr<kvl_widget>(this));
            // The callback id is the sum of the one-based column and row, so it runs from 2 to 2N.
            // With N at least 2 that never exceeds N * N, the upper bound callback tests for pivot
            // reports.
            p->set_callback(kvl_wptr<kvl_widget>(this), (c + 1) + (r + 1));
            {
                no_notification_scope quiet;
                p->set_color(e.color);
            }
            p->set_initial_uv(wxRealPoint(e.u, e.v));
            p->set_initial_translation_xy(float(e.x), float(e.y));
            // The even spacing is kept whatever uvs were resampled; read_and_map_vertices uses it
            // for a helper texture when use_element_uv is off.
            p->set_uv_normalized(wxRealPoint(double(c) / double(n - 1), double(r) / double(n - 1)));
            pivots.push_back(kvl_wptr<kvl_keystone2pivot>(p));
        }
    const kvl_keystone2pivot& last = *pivots.back();
    // The name button is placed just above the pivot of the last column and last row.
    base_pivot_name.set_translation_xy(last.translation_x, last.translation_y + name_button_lift);
    mesh_dirty = true;
}

// ---------------------------------------------------------------- identity

wxString kvl_keystone2element::getElementTypeString() const
{
    switch (element_type) {
    case kind_element:
        return "Element";
    case kind_softedge:
        return "Softedge";
    default:
        return "Unknown";
    }
}

wxString kvl_keystone2element::get_tooltip() const
{
    return keystone_element_name;
}

void kvl_keystone2element::set_construction_mode(keystone2element_construction_mode_t m)
{
    construction_mode = m;
}

// ---------------------------------------------------------------- content

bool kvl_keystone2element::get_uses_helper_texture() const
{
    // Asked for every element each frame: compared in place, no string made.
    return !helper_texture.IsEmpty() && helper_texture.compare(L"Video") != 0 && !helper_texture_size.IsEmpty();
}

namespace {

GLuint black_texture()
{
    return kvl_globalmediacache::blacktex;
}

GLuint helper_picture(const wxString& size, const wxString& name)
{
    if (!kvl_widget::sk)
        return black_texture();
    const t_skinmedia m =
        kvl_widget::sk->get_skin_media("keystone", size.utf8_str().data(), name.utf8_str().data());
    return m.texture ? m.texture : black_texture();
}

// Track t (from 1) or its layer m (from 1; 0 the whole track); null when missing.
kvl_previewable* content_source(int track, int layer)
{
    // Rejecting tracks below 1 also keeps track - 1 from wrapping to a huge unsigned index.
    if (!kvl_widget::tr || track < 1)
        return nullptr;
    kvl_track* t = kvl_widget::tr->getTrack(unsigned(track - 1)).get();
    if (!t)
        return nullptr;
    if (layer <= 0)
        return t;
    return t->getLayer(unsigned(layer - 1)).get();
}

} // namespace

// For the kinds that show tracks, a helper picture wins over everything, track 0 means the
// renderer's result before correction, and other numbers select a track or layer preview. A source
// that cannot be found falls back to black. The soft edge shows its own element_texture unless a
// helper picture is chosen.
GLuint kvl_keystone2element::get_current_texture()
{
    switch (element_type) {
    case kind_element:
    case kind_grabber_dmx:
    case kind_grabber_artnet: {
        if (get_uses_helper_texture())
            return helper_picture(helper_texture_size, helper_texture);
        if (video_track_number == 0)
            return rm ? rm->getResultTextureBeforeCorrection(0) : black_texture();
        kvl_previewable* src = content_source(video_track_number, video_layer_number);
        return src ? src->get_preview_texture() : black_texture();
    }
    case kind_softedge:
        return get_uses_helper_texture() ? helper_picture(helper_texture_size, helper_texture)
                                         : element_texture;
    default:
        return black_texture();
    }
}

GLuint kvl_keystone2element::helper_texture_or_white() const
{
    if (get_uses_helper_texture() && kvl_widget::sk) {
        const t_skinmedia m = kvl_widget::sk->get_skin_media("keystone", helper_texture_size.utf8_str().data(),
                                                             helper_texture.utf8_str().data());
        if (m.texture)
            return m.texture;
    }
    return kvl_globalmediacache::whitetex;
}

void kvl_keystone2element::bind_current_texture()
{
    glBindTexture(GL_TEXTURE_2D, get_current_texture());
}

void kvl_keystone2element::bind_current_draw_texture()
{
    bind_current_texture();
}

void kvl_keystone2element::bind_current_render_texture()
{
    bind_current_texture();
}

bool kvl_keystone2element::has_frame_work() const
{
    // Every kind that shows a track's picture keeps its preview fresh.
    const bool shows_tracks = element_type == kind_element || element_type == kind_grabber_dmx ||
                              element_type == kind_grabber_artnet;
    // Track 0 and helper pictures do not use a track preview, so there is nothing to refresh for
    // them.
    return shows_tracks && video_track_number != 0 && !get_uses_helper_texture();
}

void kvl_keystone2element::before_draw_and_render()
{
    // The qualified call applies this class's own rule. An override may answer true for additional
    // work of its own, and that alone must not trigger a preview here.
    if (!kvl_keystone2element::has_frame_work())
        return;
    kvl_previewable* src = content_source(video_track_number, video_layer_number);
    if (!src)
        return;
    int w = 0, h = 0;
    kvl_get_render_size(&w, &h);
    src->make_preview(wxSize(w, h), 1);
}

// ---------------------------------------------------------------- pivot operations

void kvl_keystone2element::rotate_pivots()
{
    // frotation is in hundredths of a degree and absolute, while the pivots already carry
    // applied_rotation, so only the difference is turned: going from 4500 to 9000 rotates by 45
    // degrees.
    const double delta = (double(frotation) - double(applied_rotation)) / 100.0 * M_PI / 180.0;
    if (std::fabs(delta) < double_epsilon)
        return;
    applied_rotation = frotation;
    int w = 1, h = 1;
    kvl_get_result_size(&w, &h);
    const float k = float(h) / float(std::max(w, 1));
    for (auto& h_ : pivots) {
        kvl_keystone2pivot& p = *h_;
        // x is stretched by the output's aspect ratio before turning and squeezed back afterwards,
        // so shapes do not shear. At 1920 x 1080, k is 0.5625, and turning (0, 1) by 90 degrees
        // gives (0.5625, 0).
        const double x = p.translation_x / k, y = p.translation_y;
        const double radius = std::sqrt(x * x + y * y);
        // With x as the first argument the angle is measured from the y axis, which is why sine
        // gives x and cosine gives y below.
        const double angle = std::atan2(x, y);
        p.set_translation_xy(float(k * radius * std::sin(angle + delta)),
                             float(radius * std::cos(angle + delta)));
    }
    mesh_dirty = true;
}

// Scales by the ratio of the new percentage to the one already applied: 150 after 100 multiplies
// by 1.5, and 100 after that by 2/3. The lower limit of 1 keeps the factor above zero, since a
// grid collapsed to one point could not be scaled back.
void kvl_keystone2element::scale_pivots()
{
    iscale = clamp_count(iscale, min_scale, max_scale, "scale");
    if (applied_scale < min_scale)
        applied_scale = iscale; // nothing sane was applied: take the scale as it stands
    const float f = float(iscale) / float(applied_scale);
    applied_scale = iscale;
    for (auto& h : pivots) {
        kvl_keystone2pivot& p = *h;
        p.set_translation_xy(p.translation_x * f, p.translation_y * f);
    }
    mesh_dirty = true;
}

void kvl_keystone2element::rotate_selected_pivot(int keycode, unsigned char uv)
{
    const int n = inumpivots;
    const int count = int(pivots.size());
    if (count == 0)
        return;
    // The whole selection is gathered and cleared before anything is selected again; moving pivots
    // one by one could pick up a pivot that had just been selected and move it twice.
    std::vector<int> selected;
    for (int i = 0; i < count; ++i) {
        kvl_keystone2pivot& p = *pivots[size_t(i)];
        if (uv) {
            if (p.uv_pivot.is_selected())
                selected.push_back(i);
            p.uv_pivot.ensure_be_deselected();
        } else {
            if (p.is_selected())
                selected.push_back(i);
            p.ensure_be_deselected();
        }
    }
    int step = 0;
    // One column is n list entries and one row is a single entry. Any other key leaves the step at
    // 0, so the same pivots are selected again.
    switch (keycode) {
    case WXK_RIGHT:
        step = n;
        break;
    case WXK_LEFT:
        step = -n;
        break;
    case WXK_UP:
        step = 1;
        break;
    case WXK_DOWN:
        step = -1;
        break;
    default:
        break;
    }
    for (int i : selected) {
        // Wraps over the list, not within a row or column. With 3 a side, right from index 7 gives
        // 19 % 9 = 1, the same row in the first column, but up from index 2 gives 3, the bottom of
        // the next column.
        const int j = ((i + count + step) % count + count) % count;
        kvl_keystone2pivot& p = *pivots[size_t(j)];
        if (uv)
            p.uv_pivot.ensure_be_selected(0);
        else
            p.ensure_be_selected(0);
    }
}

void kvl_keystone2element::store_pivots(foreach_vector<kvl_wptr<kvl_keystone2pivot>>& out) const
{
    for (const auto& h : pivots)
        out.push_back(h);
}

// All four tokens are consumed even when the answer is empty. With 3 a side, "col 2 row 1" becomes
// column 1, row 0, which is index 3.
kvl_wptr<kvl_keystone2pivot> kvl_keystone2element::resolve_pivot(wxStringTokenizer& tokens) const
{
    const wxString t1 = tokens.GetNextToken();
    const wxString t2 = tokens.GetNextToken();
    const wxString t3 = tokens.GetNextToken();
    const wxString t4 = tokens.GetNextToken();
    long c = 0, r = 0;
    if (t1 != "col" || t3 != "row" || !t2.ToLong(&c, 10) || !t4.ToLong(&r, 10))
        return {};
    if (c < 1 || c > inumpivots || r < 1 || r > inumpivots)
        return {};
    return pivot_at(int(c - 1), int(r - 1));
}

// ---------------------------------------------------------------- undo

std::shared_ptr<void> kvl_keystone2element::get_state()
{
    auto s = std::make_shared<t_kvl_keystone2element_undoable>();
    // Copies only the settings part of the element, including the list of pivot handles; the
    // owning pointers are collected separately below.
    static_cast<t_kvl_keystone2element_base&>(*s) = *this;
    s->element_translation = wxRealPoint(translation_x, translation_y);
    for (const auto& h : pivots) {
        const auto it = created_keystone_element_pivots.find(owner_key(h.get()));
        if (it != created_keystone_element_pivots.end())
            s->pivot_owners.push_back(*it);
    }
    return s;
}

// The state must come from get_state, because the cast from void is unchecked. The values are set
// within a quiet scope and announced once at the end, after grid and counts agree again.
void kvl_keystone2element::put_state(std::shared_ptr<void> state)
{
    if (!state)
        return;
    const auto& s = *static_cast<const t_kvl_keystone2element_undoable*>(state.get());
    {
        no_notification_scope quiet;
        translation_x = float(s.element_translation.x);
        translation_y = float(s.element_translation.y);
        position_box = s.position_box;
        uv_box = s.uv_box;
        fopacity = s.fopacity;
        iprecision = clamp_count(s.iprecision, min_precision, max_precision, "precision");
        inumpivots = clamp_count(s.inumpivots, min_pivots, max_pivots, "pivots");
        iscale = s.iscale;
        applied_scale = s.applied_scale;
        frotation = s.frotation;
        applied_rotation = s.applied_rotation;
        // The grid becomes the stored one; its pivots are owned by the set again.
        clearPivots();
        // The state's own shares keep its pivots alive through the clear above, even when the
        // current grid consists of the same objects. Inserting one that is already in the set
        // changes nothing.
        for (const auto& owner : s.pivot_owners)
            created_keystone_element_pivots.insert(owner);
        pivots = s.pivots;
    }
    construction_mode = s.construction_mode;
    mesh_dirty = true;
    notify_changed();
    if (controller)
        controller->model_to_controls();
}

// The element's state records which pivots form the grid but not where they stand, so each pivot
// stores a checkpoint of its own with the same lock behaviour.
void kvl_keystone2element::trigger_undo_checkpoint_creation(t_lockbehaviour lb)
{
    store_undo_checkpoint(kvl_wptr<kvl_widget>(this), lb);
    for (const auto& h : pivots) {
        kvl_keystone2pivot& p = *h;
        p.store_undo_checkpoint(kvl_wptr<kvl_widget>(&p), lb);
    }
}

// ---------------------------------------------------------------- reports

void kvl_keystone2element::callback(KVL_CALLBACK cb)
{
    // The children's ids start at 10002 and pivot ids stay within N * N, at most 64, so the ranges
    // tested below do not overlap.
    const int id = cb.id_number();
    const int kind = cb.kind_number();
    if ((id == xposition_id || id == yposition_id) && kind == kvl_cb::value_changed) {
        kvl_pivot::callback(cb);
        return;
    }
    if (id == track_receiver_id && kind == kvl_cb::value_changed) {
        // NaN or infinity cannot be converted to int, so such values are ignored. Others lose
        // their fraction and negatives become 0: 2.9 selects 2 and -3 selects 0.
        if (std::isfinite(cb.value))
            video_track_number = std::max(0, int(cb.value));
        return;
    }
    if (id == layer_receiver_id && kind == kvl_cb::value_changed) {
        if (std::isfinite(cb.value))
            video_layer_number = std::max(0, int(cb.value));
        return;
    }
    if (id == name_pivot_id && kind == kvl_zs::double_click) {
        edit_element_name();
        return;
    }
    if (id == delete_button_id && kind == kvl_zs::release) {
        if (can_delete())
            delete_through_editor();
        return;
    }
    if (id == uv_pivot_id && kind == kvl_zs::drag) {
        mesh_dirty = true;
        return;
    }
    if (id == uv_pivot_id && kind == kvl_zs::double_click) {
        // Toggles between pivot mode and lock; from element mode it goes to pivot mode.
        set_construction_mode(construction_mode == mode_pivot ? mode_lock : mode_pivot);
        return;
    }
    const int n2 = inumpivots * inumpivots;
    // A finished pivot move is also passed on to the manager; a move still in progress only marks
    // the mesh, in the last test below.
    if (id >= 0 && id <= n2 && kind == kvl_cb::pivot_moved) {
        mesh_dirty = true;
        if (kvl_keystone2::instance)
            kvl_keystone2::instance->callback(cb);
        return;
    }
    if (kind == kvl_cb::pivot_moving || kind == kvl_cb::pivot_moved)
        mesh_dirty = true;
}

// Receivers read these values by position, so their order and types form the reply's layout: two
// strings, six integers, then two floats.
void kvl_keystone2element::osc_handle_query_info(ostreampacket_ready_for_reply& reply)
{
    reply << keystone_element_name << getElementTypeString();
    reply << int32_t(video_track_number) << int32_t(video_layer_number) << int32_t(iprecision)
          << int32_t(inumpivots) << int32_t(inumpivots) << int32_t(iscale);
    reply << fopacity << frotation;
}

// ---------------------------------------------------------------- class-wide

void kvl_keystone2element::before_rebuilding_elements()
{
    if (controller)
        controller->on_load_new_file();
}

void kvl_keystone2element::shutdown()
{
    // The controller is only forgotten here, not deleted. Clearing the set frees the pivots that
    // no stored state still shares.
    controller = nullptr;
    created_keystone_element_pivots.clear();
}
