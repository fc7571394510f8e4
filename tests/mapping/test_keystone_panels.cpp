// The keystone's side sections: the kind filters of the editor list and of
// the output pass, the list walked newest first, and the pivot panel kept up
// to date by the pivots' change reports and by selection stepping.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <wx/math.h>

#include "keystone_fixture.h"
#include "keystone_imgui_strip.h"
#include "mapping/kvl_keystone2pivotcontrol.h"
#include "mapping/kvl_no_notification_scope.h"

namespace {

using kvl_keystone_test::imgui_strip;
using kvl_keystone_test::keystone_fixture;
using pivot_selection = kvl_selectablepivot<kvl_keystone2pivot>;

// An element of any kind showing a fixed texture.
class kind_element : public kvl_keystone2element {
public:
    // The source box is fixed to the whole 0..1 range, so a test chooses only the position, the
    // kind and the texture.
    kind_element(BBOX position, t_keystoneelement kind, GLuint texture_)
        : kvl_keystone2element(position, BBOX(0, 0, 1, 1), 2, 8, kind), texture(texture_)
    {
    }
    GLuint get_current_texture() override { return texture; }
    GLuint texture = 0;
};

// ImGui takes the part from ## on into the widget's id but does not display it, so the header has
// to be addressed by the whole string.
const std::string elements_header = "Elements##1853";

class KeystonePanels : public keystone_fixture {
protected:
    void SetUp() override
    {
        keystone_fixture::SetUp();
        // A skip or fatal assertion in the base SetUp leaves only that function, so this one has
        // to stop itself before it touches ks.
        if (IsSkipped() || HasFatalFailure())
            return;
        ks->clear_elements();
        pivot_selection::clear(1);
        // Stands in for the drawing of a list entry. The visit is recorded before the return value
        // is formed, so the entry that ends the walk is in the record too. With stop_at at -1 no
        // list place matches and the walk runs to the end.
        ks->element_entry = [this](kvl_keystone2element& e, int n) {
            walked.push_back({&e, n});
            return n != stop_at;
        };
    }
    void TearDown() override
    {
        // The table is reached through a static call and outlives the fixture; a switch left off
        // here would hide that kind in later tests.
        for (auto& row : kvl_keystone2::kind_filter_table())
            row.editor = row.output = true;
        // TearDown also runs after a skipped SetUp, when gl may be unset.
        if (gl)
            pivot_selection::clear(1);
        keystone_fixture::TearDown();
    }

    // Appends to the list, so the newest element has the highest place. The translation moves a
    // box given around zero into the 0..1 output: x from -0.5 to 0 ends up at 0 to 0.5, the left
    // half.
    kind_element* add(kvl_keystone2element::t_keystoneelement kind, GLuint texture, BBOX position)
    {
        auto* e = kvl_keystone2element::adopt<kind_element>(position, kind, texture);
        e->set_translation_xy(0.5f, 0.5f);
        ks->elements.push_back(kvl_wptr<kvl_keystone2element>(e));
        return e;
    }
    // Returns a reference into the shared table, so assigning to editor or output changes the real
    // filter. An unknown kind throws, which fails the test rather than changing some other row.
    static kvl_keystone2::t_kind_filter_row& row_of(int kind)
    {
        for (auto& r : kvl_keystone2::kind_filter_table())
            if (r.kind == kind)
                return r;
        throw std::runtime_error("no row");
    }
    // Draws one frame with the section open. Besides walking the list, this is what carries the
    // table's switches into editor_kinds and output_kinds, so a test has to call it after changing
    // a row and before looking at the sets or the pass.
    void run_elements_section()
    {
        walked.clear();
        strip.set_header(elements_header, true);
        strip.frame([this] { ks->element_menu_fn(); });
    }

    imgui_strip strip;
    struct visit {
        kvl_keystone2element* element;
        int n;
    };
    std::vector<visit> walked;
    int stop_at = -1;
};

TEST_F(KeystonePanels, TheKindTableHasEveryListableKindButTheMask)
{
    std::vector<int> kinds;
    std::vector<wxString> labels;
    for (const auto& r : kvl_keystone2::kind_filter_table()) {
        kinds.push_back(r.kind);
        labels.push_back(r.label);
    }
    // Compared as vectors, so the order of the rows and a repeated kind count as well; the value
    // left out of the run is 1.
    EXPECT_EQ(kinds, (std::vector<int>{0, 2, 3, 4, 5}));
    EXPECT_EQ(labels, (std::vector<wxString>{"Video", "Softedge", "Black", "DMX", "Art-Net"}));
}

TEST_F(KeystonePanels, TheListIsWalkedNewestFirstAndStopsWhereAnEntryChangedIt)
{
    auto* a = add(kvl_keystone2element::kind_element, 0, BBOX(-0.5f, -0.5f, 0, 0.5f));
    auto* b = add(kvl_keystone2element::kind_softedge, 0, BBOX(0, -0.5f, 0.5f, 0.5f));
    auto* c = add(kvl_keystone2element::kind_grabber_dmx, 0, BBOX(0, -0.5f, 0.5f, 0.5f));
    struct row {
        int stop_at;
        std::vector<kvl_keystone2element*> want;
    };
    // a, b and c have the places 0, 1 and 2. With stop_at 1 the walk visits c at 2, then b at 1,
    // whose entry returns false, so a is not reached; with 2 it ends at c.
    for (const row& r : std::vector<row>{{-1, {c, b, a}}, {1, {c, b}}, {2, {c}}}) {
        SCOPED_TRACE(r.stop_at);
        stop_at = r.stop_at;
        run_elements_section();
        std::vector<kvl_keystone2element*> got;
        for (const auto& v : walked)
            got.push_back(v.element);
        EXPECT_EQ(got, r.want);
    }
    // Relies on the last row above, which leaves c as the only visit.
    ASSERT_EQ(walked.size(), 1u);
    EXPECT_EQ(walked[0].n, 2) << "the entry gets the element's place in the list";

    // A closed section walks nothing and leaves the kinds as they are.
    const std::set<int> kinds_before = ks->editor_kinds;
    // With every editor switch off, a section that did update the kinds would leave an empty set,
    // which differs from kinds_before.
    for (auto& r : kvl_keystone2::kind_filter_table())
        r.editor = false;
    walked.clear();
    // Set by hand because run_elements_section would open the header again.
    strip.set_header(elements_header, false);
    strip.frame([this] { ks->element_menu_fn(); });
    EXPECT_TRUE(walked.empty());
    EXPECT_EQ(ks->editor_kinds, kinds_before);
}

TEST_F(KeystonePanels, TheEditorFilterHidesAKindFromTheListOnly)
{
    const float red[3] = {1, 0, 0};
    add(kvl_keystone2element::kind_element, solid(red), BBOX(-0.5f, -0.5f, 0.5f, 0.5f));
    auto* soft = add(kvl_keystone2element::kind_softedge, solid(red), BBOX(-0.5f, -0.5f, 0.5f, 0.5f));

    // The first run, with all switches on, shows that both elements are listed before one is
    // filtered out.
    run_elements_section();
    EXPECT_EQ(ks->editor_kinds, (std::set<int>{0, 2, 3, 4, 5})) << "the mask host is in neither set";
    EXPECT_EQ(ks->output_kinds, (std::set<int>{0, 2, 3, 4, 5}));
    ASSERT_EQ(walked.size(), 2u);

    row_of(kvl_keystone2element::kind_softedge).editor = false;
    run_elements_section();
    EXPECT_EQ(ks->editor_kinds.count(kvl_keystone2element::kind_softedge), 0u);
    EXPECT_EQ(ks->output_kinds.count(kvl_keystone2element::kind_softedge), 1u);
    ASSERT_EQ(walked.size(), 1u);
    EXPECT_NE(walked[0].element, soft);
}

TEST_F(KeystonePanels, AKindLeftOutOfTheOutputIsMissingFromThePass)
{
    const float green[3] = {0, 1, 0};
    const float red[3] = {1, 0, 0};
    add(kvl_keystone2element::kind_element, solid(green), BBOX(-0.5f, -0.5f, 0, 0.5f));
    add(kvl_keystone2element::kind_softedge, solid(red), BBOX(0, -0.5f, 0.5f, 0.5f));
    // The sample points are the centres of the two halves, well away from the edge where the
    // elements meet.
    const int left = w / 4, right = 3 * w / 4, mid = h / 2;

    struct row {
        bool softedge_out;
        kvl_test::rgba right_half;
    };
    // The row with the kind switched back on shows that the black in the first row comes from the
    // filter and not from an element that fails to draw.
    for (const row& r : std::vector<row>{{false, {0, 0, 0, 255}}, {true, {255, 0, 0, 255}}}) {
        SCOPED_TRACE(r.softedge_out);
        row_of(kvl_keystone2element::kind_softedge).output = r.softedge_out;
        run_elements_section();
        EXPECT_EQ(ks->output_kinds.count(kvl_keystone2element::kind_softedge), r.softedge_out ? 1u : 0u);
        EXPECT_EQ(ks->editor_kinds.count(kvl_keystone2element::kind_softedge), 1u);
        // Has to follow run_elements_section, which brings output_kinds up to date for this pass.
        const auto px = pass();
        EXPECT_EQ(at(px, left, mid).g, 255) << "the standard element stays";
        const kvl_test::rgba got = at(px, right, mid);
        EXPECT_EQ(got.r, r.right_half.r);
        EXPECT_EQ(got.g, r.right_half.g);
        EXPECT_EQ(got.b, r.right_half.b);
    }
}

// The numeric editor of a pivot set, typed into as the operator does: the
// keyboard focus on one of its fields, then the characters.
class PivotSetEditor : public keystone_fixture {
protected:
    void SetUp() override
    {
        keystone_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Fixes the scale between typed pixels and stored 0..1 values: 270 of 1080 is 0.25 and 960
        // of 1920 is 0.5.
        set_result_size(1920, 1080);
        element = add_element(0, BBOX(-0.25f, -0.25f, 0.25f, 0.25f), 3);
    }
    // Moves the first at.size() pivots of the element and gives them all the same uv. The set is
    // ordered by its pointers and not by the positions passed in, so the tests find a pivot's
    // expected value through element->pivots. The element must have at least at.size() pivots.
    std::set<kvl_wptr<kvl_keystone2pivot>> place(const std::vector<wxRealPoint>& at, wxRealPoint uv)
    {
        std::set<kvl_wptr<kvl_keystone2pivot>> set;
        for (size_t i = 0; i < at.size(); ++i) {
            kvl_keystone2pivot& p = *element->pivots[i];
            p.set_absolute_position(at[i]);
            p.set_uv(uv);
            set.insert(element->pivots[i]);
        }
        return set;
    }
    // Types text into the worker's focusable field number `field` (in the
    // order the worker draws them).
    void type_into(int field, const std::string& text, const std::function<void()>& worker)
    {
        // A context of its own: what earlier edits left in ImGui's state
        // plays no part.
        imgui_strip strip;
        // The focus request counts from the next widget drawn, starting at 0, so it has to come
        // before the worker.
        strip.frame([&] {
            ImGui::SetKeyboardFocusHere(field);
            worker();
        });
        // ImGui carries out the focus request a frame later, so the field needs this frame before
        // it can receive characters.
        strip.frame(worker);
        for (char c : text)
            ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
        // The queued characters are taken up by this frame. The expected values count on them
        // replacing the field's old content, not being added to it.
        strip.frame(worker);
        // The field lets go, as when the operator clicks elsewhere.
        strip.frame([&] {
            worker();
            ImGui::ClearActiveID();
        });
    }

    kvl_keystone2element* element = nullptr;
};

TEST_F(PivotSetEditor, APositionFieldIsShownOnlyForAValueAllPivotsShare)
{
    struct row {
        const char* what;
        std::vector<wxRealPoint> at;
        const char* typed;
        std::vector<wxRealPoint> want;
    };
    const std::vector<row> rows = {
        // x differs: the first field is "Y Position".
        {"x apart", {{0.25, 0.5}, {0.75, 0.5}}, "270", {{0.25, 0.25}, {0.75, 0.25}}},
        // x aligned: "X Position" is back in front, y keeps each pivot's own.
        {"x aligned", {{0.25, 0.5}, {0.25, 0.75}}, "960", {{0.5, 0.5}, {0.5, 0.75}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto pivots = place(r.at, {0.5, 0.5});
        // Set beforehand so that a colour written by the position editor would show up in the
        // check below.
        const glcolor own(0.1f, 0.2f, 0.3f, 1);
        for (const auto& p : pivots)
            p->set_color(own);
        // Field 0 is whichever position field comes first: with x apart 270 goes to y as 270/1080
        // = 0.25, with x aligned 960 goes to x as 960/1920 = 0.5.
        type_into(0, r.typed, [&] { ks->pivot_menu_fn_worker(pivots, false, true, false); });
        for (size_t i = 0; i < r.at.size(); ++i) {
            SCOPED_TRACE(i);
            const kvl_keystone2pivot& p = *element->pivots[i];
            EXPECT_NEAR(p.get_absolute_position_x(), r.want[i].x, 1e-6);
            EXPECT_NEAR(p.get_absolute_position_y(), r.want[i].y, 1e-6);
            EXPECT_NEAR(p.get_color().g, own.g, 1e-6) << "the colour is left alone";
        }
    }
}

TEST_F(PivotSetEditor, TheTextureFieldsWorkInRenderPixelsAndKeepTheOtherCoordinate)
{
    // The fields in order: the u drag, the u pixel field (a text field and its
    // two step buttons), the v drag, the v pixel field.
    struct row {
        const char* what;
        int field;
        const char* typed;
        double u, v;
    };
    // The step buttons take focus numbers 2 and 3, which puts the v drag at 4 and its pixel field
    // at 5. The drags take the 0..1 value itself, so 270 is held to 1.0, while the pixel field
    // turns the same 270 into 0.25.
    const std::vector<row> rows = {
        {"u in px: 480 of 1920", 1, "480", 0.25, 0.625},
        {"v in px: 270 of 1080", 5, "270", 0.5, 0.25},
        {"u held to 0..1", 0, "270", 1.0, 0.625},
        {"v held to 0..1", 4, "270", 0.5, 1.0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // u and v start at different values, so a write to the wrong coordinate is noticed.
        const auto pivots = place({{0.25, 0.5}, {0.75, 0.5}}, {0.5, 0.625});
        type_into(r.field, r.typed, [&] { ks->pivot_menu_fn_worker(pivots, true, false, false); });
        for (const auto& p : pivots) {
            EXPECT_NEAR(p->get_uv_u(), r.u, 1e-6);
            EXPECT_NEAR(p->get_uv_v(), r.v, 1e-6);
            // The set's order says nothing about which pivot this is, so it is identified by
            // address before its x is compared.
            EXPECT_NEAR(p->get_absolute_position_x(), &*p == &*element->pivots[0] ? 0.25 : 0.75, 1e-6);
        }
    }
}

// The manager's own pivot panel follows what the pivots report.
class PivotPanelRefresh : public keystone_fixture {
protected:
    void SetUp() override
    {
        keystone_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        pivot_selection::clear(1);
        element = add_element(0, BBOX(-0.25f, -0.25f, 0.25f, 0.25f), 3);
    }
    void TearDown() override
    {
        if (gl)
            pivot_selection::clear(1);
        keystone_fixture::TearDown();
    }
    kvl_keystone2pivotcontrol& panel() { return ks->pivot_control; }
    kvl_keystone2element* element = nullptr;
};

TEST_F(PivotPanelRefresh, AMovedPivotsReportAndSteppingRefreshThePanel)
{
    set_result_size(1920, 1080);
    kvl_keystone2pivot& first = *element->pivot_at(0, 0);
    first.ensure_be_selected(1);
    // Called by hand to load the newly selected pivot into the panel; the moves below rely on the
    // pivot's own report instead.
    ks->handle_pivot_change();
    const int shown = panel().pixel_x.getIntValue();
    EXPECT_EQ(shown, wxRound(first.get_absolute_position_x() * 1920));

    // The pivot's change report (kind 48) reaches the manager through its element.
    first.set_absolute_position(wxRealPoint(0.5, 0.5));
    EXPECT_EQ(panel().pixel_x.getIntValue(), 960);
    EXPECT_EQ(panel().pixel_y.getIntValue(), 540);

    // Reports held back by an update in progress refresh nothing.
    {
        no_notification_scope quiet;
        // A refresh would change the x field to 0.25 * 1920 = 480, so the 960 expected after the
        // scope shows that none took place.
        first.set_absolute_position(wxRealPoint(0.25, 0.5));
    }
    EXPECT_EQ(panel().pixel_x.getIntValue(), 960);

    // Stepping moves the selection one row up; the panel then shows the new pivot.
    element->rotate_selected_pivot(WXK_UP, 0);
    ks->handle_pivot_change();
    kvl_keystone2pivot& next = *element->pivot_at(0, 1);
    ASSERT_TRUE(next.is_selected());
    // A size of one also shows that the pivot selected before has left the panel, and it guards
    // the index below.
    ASSERT_EQ(panel().y_pivots.size(), 1u);
    EXPECT_EQ(&*panel().y_pivots[0], &next);
    EXPECT_EQ(panel().pixel_y.getIntValue(), wxRound(1080 * next.get_absolute_position_y()));
}

} // namespace
