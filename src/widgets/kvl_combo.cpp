/*
 * Draws a drop-down list and turns pointer, wheel, key, remote and file input into a selected
 * index. Most inputs end in setSelection, which refuses bad indexes and tells nobody; the paths
 * that count as a choice call trigger_callback afterwards, so the owner already finds the new
 * selection. first_visible and the scrollbar hold the same scroll position: updateDisplayPosition
 * writes it to the scrollbar, and render reads it back while the list is open. Row buttons are
 * built by setPositions and report through callback by id. The search text and current_master are
 * shared by all combos.
 */
#include "widgets/kvl_combo.h"

#include <GL/glew.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_xml.h"
#include "utils/kvl_zorderhelper.h"
#include "widgets/kvl_event.h"
#include "widgets/kvl_oscreply.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

using mouse_receiver = kvl_mutual_exclusive_eventreceiver<wxMouseEvent>;
using key_receiver = kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>;

// An outside number as a list index: only finite numbers whose truncation lies
// in 0 .. count-1, checked before anything is converted.
bool index_from_real(double d, int count, int& out)
{
    // Converting a NaN or a number too large for int is undefined behaviour, so the range is
    // settled while the value is still a double.
    if (!std::isfinite(d))
        return false;
    // Truncation goes towards zero, so with 5 items 4.9 gives 4 and -0.5 gives 0, while -1 and 5
    // are refused.
    const double t = std::trunc(d);
    if (t < 0 || t >= double(count))
        return false;
    out = int(t);
    return true;
}

} // namespace

kvl_combo::kvl_combo()
{
    kvl_combo_set.insert(this);
    clear();
    kvl_widget::set_w(8);
    selection_button.set_w(7);
    setPositions(0);
    kvl_widget::set_h(1);
    selection_button.set_callback(kvl_wptr<kvl_widget>(this), selection_button_id);
    selection_button.edge_flags = 1;
}

kvl_combo::~kvl_combo()
{
    // Going away folds too: the shared search text must not outlive an open list.
    if (unfolded)
        go_unfolded(0);
    // Hands the row buttons back to the registry for deletion; they carry this combo as their
    // callback target.
    setPositions(0);
    kvl_combo_set.erase(this);
}

// ------------------------------------------------------------ list and rows

void kvl_combo::setItemArray(const wxArrayString* a)
{
    // Only the pointer is kept. A list with items starts again at its first one; with an empty
    // list the old selection index and the shown text stay. Rows are neither added nor removed for
    // a new list, and needs_scrollbar is not worked out again: setPositions does both.
    items = a;
    if (!a) {
        setPositions(0);
        return;
    }
    if (!a->IsEmpty()) {
        first_visible = 0;
        selection = 0;
    }
    updateSelectedButton();
    updateDisplayPosition();
    scrollbar.setValue(1);
    scrollbar.set_percentage_of_visible_area(int(std::min<int64_t>(positions, INT32_MAX)), item_count());
}

// Without a list this also folds the combo and drops the selection; with one, both the selection
// and the open state survive the rebuild.
void kvl_combo::setPositions(int rows)
{
    rows = std::max(rows, 0);
    if (!items)
        fold_and_reset();
    while (!entries.empty()) {
        if (mr && entries.back())
            mr->delete_orphaned_widget(kvl_wptr<kvl_widget>(entries.back()));
        entries.pop_back();
    }
    // Provisional: with a list it is replaced below. It and positions are set after
    // fold_and_reset, which would zero them.
    needs_scrollbar = 1;
    positions = rows;
    if (items) {
        if (rows == 0) {
            needs_scrollbar = 0;
            updateDisplayPosition();
            return;
        }
        // With 20 items, 5 rows need a scrollbar and 20 rows do not.
        needs_scrollbar = rows < item_count() ? 1 : 0;
    } else if (rows == 0) {
        return;
    }

    entries.reserve(size_t(rows));
    for (int i = 0; i < rows; ++i) {
        auto* b = new kvl_textbutton();
        // Row i gets id 44 + i, from which callback works out the index into entries again. Ids
        // and entries must therefore stay in the same order.
        b->set_callback(kvl_wptr<kvl_widget>(this), first_row_id + i);
        b->set_w(box.x2 - 1);
        entries.emplace_back(b);
    }

    if (needs_scrollbar) {
        if (!items)
            return;
        scrollbar.set_percentage_of_visible_area(rows, item_count());
    }
    if (items)
        updateDisplayPosition();
}

void kvl_combo::set_w(float w)
{
    kvl_widget::set_w(w);
    selection_button.set_w(w - 1);
    // Rows take their width when they are created, so a new width means new rows. The row count is
    // passed by value, so it survives the reset that setPositions does without a list.
    setPositions(int(positions));
}

void kvl_combo::setSelection(int index)
{
    if (!valid_index(index))
        return;
    selection = index;
    // Asks for the selected item in the first row. Near the end render pulls this back: with 10
    // items, 4 rows and index 8, the list starts at item 6 and the selection shows in the third
    // row.
    first_visible = float(index);
    updateDisplayPosition();
    updateSelectedButton();
}

void kvl_combo::setSelection(wxString text)
{
    if (!items)
        return;
    const int i = items->Index(text, true);
    if (i != wxNOT_FOUND)
        setSelection(i);
}

wxString kvl_combo::getStringSelection() const
{
    return selection_button.getText();
}

float kvl_combo::getValue() const
{
    const int n = item_count();
    // The last of 4 items gives 3/4 = 0.75, not 1.
    return n > 0 ? float(selection) / float(n) : 0.0f;
}

void kvl_combo::setValue(const t_event& e)
{
    int i = 0;
    if (index_from_real(double(e.raw), item_count(), i))
        setSelection(i);
    kvl_widget::setValue(e.value);
    trigger_callback(kvl_cb::chosen);
}

void kvl_combo::updateSelectedButton()
{
    // The cast turns a negative index into a huge one, so one comparison covers both ends. Out of
    // range, the button keeps its old text.
    if (items && uint32_t(selection) < items->GetCount())
        selection_button.setText(items->Item(size_t(selection)));
}

void kvl_combo::updateDisplayPosition()
{
    const int n = item_count();
    // Row i shows the item at the truncated sum of i and first_visible: at 2.6 the rows show items
    // 2, 3, 4 and so on. Rows past the end get an empty text, which callback and render take as
    // the sign of an unused row.
    for (size_t i = 0; i < entries.size(); ++i) {
        const kvl_wptr<kvl_textbutton> b = entries[i];
        const float at = float(i) + first_visible;
        int k = 0;
        b->setText(index_from_real(double(at), n, k) ? items->Item(size_t(k)) : wxString());
    }
    // The scrollbar runs from 1 at the top downwards: 10 items with item 3 in the first row give
    // 0.7. render does the reverse, 10 * (1 - 0.7) = 3.
    if (items)
        scrollbar.setValue(n > 0 ? 1.0f - first_visible / float(n) : 0.0f);
}

void kvl_combo::updateChoices()
{
    // A copy: a refresh may not add or remove combos, but stays safe if it does.
    const std::vector<kvl_combo*> all(kvl_combo_set.begin(), kvl_combo_set.end());
    for (kvl_combo* c : all)
        if (kvl_combo_set.count(c))
            c->updateDisplayPosition();
}

void kvl_combo::go_unfolded(unsigned char u)
{
    unfolded = u;
    kvl_receive_mouse_and_keys(*this, *this, u != 0);
    if (!u)
        search_string.clear();
}

void kvl_combo::trigger_callback(int kind)
{
    tell_target(0, float(kind));
}

void kvl_combo::clear()
{
    items = nullptr;
    fold_and_reset();
}

// Leaves the row buttons and the selection button's text alone. opens_upwards is cleared too, so
// an owner that wants it must set it again after each reset.
void kvl_combo::fold_and_reset()
{
    go_unfolded(0);
    opens_upwards = 0;
    needs_scrollbar = 0;
    positions = 0;
    first_visible = 0;
    selection = 0;
}

// ------------------------------------------------------------------ pointer

void kvl_combo::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_widget::pointer_callback(zs);
    if (zs.state == kvl_zs::release) {
        // The selection button covers the rest: this is the arrow cell.
        list_extents.zero();
        if (!enabled)
            return;
        if (!unfolded) {
            chosen_in_list = 0;
            // Remembers the scroll position, so that closing with the arrow can undo any scrolling
            // done in between.
            offset_at_open = int32_t(first_visible);
            go_unfolded(1);
        } else {
            if (!chosen_in_list) {
                first_visible = float(offset_at_open);
                // Needed for more than the texts: it also puts the restored position into the
                // scrollbar, from which render would otherwise bring the scrolled one back.
                updateDisplayPosition();
            }
            go_unfolded(0);
        }
    } else if (zs.state == kvl_zs::pressed_elsewhere) {
        // A press on a row must not fold the list, because the row is chosen only on release. The
        // test uses the area that render measured in the last frame.
        if (unfolded && !list_extents.has_inside(getMousePositionInGLPixels()))
            go_unfolded(0);
    }
}

void kvl_combo::choose_row(int row)
{
    // The chosen item moves to the first row. From first_visible 5, row 2 gives 7; from 5.6 it
    // gives 7.6, cut to 7, which is the item that row was showing.
    first_visible += float(row);
    selection = int32_t(first_visible);
    updateSelectedButton();
    updateDisplayPosition();
    chosen_in_list = 1;
    go_unfolded(0);
}

void kvl_combo::callback(KVL_CALLBACK cb)
{
    // Only our own buttons call here; anything else is ignored.
    if (!std::isfinite(cb.id) || !std::isfinite(cb.kind) || std::fabs(cb.id) > 1e9f ||
        std::fabs(cb.kind) > 1e9f)
        return;
    // Within the limit of 1e9 checked above, both numbers fit a 32-bit int.
    const int id = cb.id_number();
    const int kind = cb.kind_number();

    size_t row = 0;
    if (id == selection_button_id) {
        // With the list open, a release on the selection button only folds it, and the owner hears
        // nothing. In other cases the button stands in for row 0.
        if (kind == kvl_zs::release && unfolded) {
            go_unfolded(0);
            return;
        }
        if (entries.empty())
            return;
    } else if (id >= first_row_id && size_t(id - first_row_id) < entries.size()) {
        row = size_t(id - first_row_id);
    } else {
        return;
    }

    const kvl_wptr<kvl_textbutton> b = entries[row];
    if (b->getText().empty())
        return;
    if (kind == kvl_zs::release)
        choose_row(int(row));
    // The kind is passed on unchanged, so the owner also hears the buttons' other pointer states.
    // On release the selection has been updated first.
    trigger_callback(kind);
}

// ------------------------------------------------------------ wheel and keys

t_eventreceiver_event_result kvl_combo::event_happened(wxMouseEvent event)
{
    // Set before the early returns, so even a plain pointer movement turns hover highlighting back
    // on after keyboard use.
    current_master = 0;
    if (event.GetWheelRotation() == 0)
        return consumed;
    bool inside = pointer_inside() != 0 || selection_button.pointer_inside() != 0;
    for (size_t i = 0; i < entries.size() && !inside; ++i) {
        const kvl_wptr<kvl_textbutton> b = entries[i];
        if (b && b->pointer_inside())
            inside = true;
    }
    if (!inside)
        return consumed;

    int step = event.GetWheelRotation() > 0 ? 1 : -1;
    if (mousewheel_reversed())
        step = -step;
    const int n = item_count();
    if (n <= 0)
        return consumed;
    // With a scrollbar the wheel moves the view and not the selection: with 20 items one step is
    // 0.05, exactly one item, and the next render turns it into first_visible. Without one it
    // moves the selection, wheel up to the previous item.
    if (needs_scrollbar)
        scrollbar.setValue(scrollbar.getValue() + float(step) / float(n));
    else if (valid_index(int64_t(selection) - step))
        setSelection(selection - step);
    return consumed;
}

// fallback is the selection before the key press, so a text without a match leaves the choice
// where it was.
void kvl_combo::search_and_select(int fallback)
{
    if (search_string.empty() || !items) {
        setSelection(fallback);
        return;
    }
    std::vector<size_t> matches;
    for (size_t i = 0; i < items->GetCount(); ++i)
        if (items->Item(i).Lower().Contains(search_string))
            matches.push_back(i);
    if (matches.empty()) {
        setSelection(fallback);
        return;
    }
    // Tab steps through the matches and wraps: with items 2, 5 and 9 matching, a count of 1
    // selects item 5 and a count of 3 starts again at item 2. A shorter list of matches can also
    // leave the count too high.
    if (match_cycle < 0 || size_t(match_cycle) >= matches.size())
        match_cycle = 0;
    // By text: the first equal item, as a repeated string is found by it.
    setSelection(items->Item(matches[size_t(match_cycle)]));
}

t_eventreceiver_event_result kvl_combo::event_happened(kvl_wxkeyevent event)
{
    if (event.kind != kvl_wxkeyevent::character)
        return consumed;
    // From here on render highlights the selected row instead of the one under the pointer.
    current_master = 1;
    // Keys move the selection silently; the owner is told only on Return. Arrow keys return at
    // once, while editing keys, Tab and typed characters leave the switch to run the search.
    const int a = selection;
    const int code = event.GetKeyCode();
    switch (code) {
    case WXK_BACK:
    case WXK_DELETE:
        if (!search_string.empty())
            search_string.RemoveLast();
        break;
    case WXK_TAB:
        ++match_cycle;
        break;
    case WXK_RETURN:
        trigger_callback(kvl_cb::chosen);
        go_unfolded(0);
        return consumed;
    case WXK_LEFT:
    case WXK_DOWN:
        if (valid_index(int64_t(a) + 1))
            setSelection(a + 1);
        return consumed;
    case WXK_UP:
    case WXK_RIGHT:
        if (valid_index(int64_t(a) - 1))
            setSelection(a - 1);
        return consumed;
    default: {
        // The character as typed; codes that are no character append nothing.
        int ch = int(event.GetUnicodeKey());
        if (ch == WXK_NONE)
            ch = code;
        // Surrogate values (0xD800 to 0xDFFF) and numbers above 0x10FFFF are not Unicode
        // characters.
        if (ch > 0 && ch <= 0x10FFFF && (ch < 0xD800 || ch > 0xDFFF))
            search_string += wxUniChar(unsigned(ch));
        match_cycle = 0;
        break;
    }
    }
    search_and_select(a);
    return consumed;
}

// ------------------------------------------------------------------ drawing

void kvl_combo::render()
{
    kvl_glPushMatrix();
    const float w = get_w();
    const float h = get_h();

    kvl_glTranslated(0, 0, zorderhelper::step);
    base_colour.set_color();
    kvl_widget::render();
    kvl_glTranslated(0, 0, zorderhelper::step);

    if (positions >= 2) {
        kvl_glPushMatrix();
        // Moves to the middle of the arrow cell, (7.5, 0.5) for a combo 8 wide and 1 high, so that
        // the turn below pivots there. The triangle points left when folded; a quarter turn points
        // it down, or up for a list that opens upwards.
        kvl_glTranslated(w - 0.5f * h, 0.5f * h, 0);
        if (unfolded)
            kvl_glRotated(opens_upwards ? -90.0f : 90.0f, 0, 0, 1);
        (enabled ? arrow_colour : disabled_arrow_colour).set_color();
        const float v[6] = {0.3f * h, 0.3f * h, -0.3f * h, 0, 0.3f * h, -0.3f * h};
        // The vertices are read from this local array, which needs no buffer bound to
        // GL_ARRAY_BUFFER and the array alive until the draw call.
        glVertexPointer(2, GL_FLOAT, 0, v);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        kvl_glPopMatrix();
    }

    kvl_glTranslated(0, 0, zorderhelper::step);
    base_colour.set_color();
    selection_button.set_enabled(enabled);
    selection_button.render();

    if (items && unfolded && enabled && positions != 1) {
        // While the list is open the scrollbar decides the position. With 10 items, 4 rows and a
        // value of 0.3 this gives 7, limited to 10 - 4 = 6 so that the last row shows the last
        // item.
        const double n = double(items->GetCount());
        const double rows = double(positions);
        // Fewer items than rows: only the scrollbar term counts, which keeps
        // the chosen item in the first row.
        double fv = n * (1.0 - double(scrollbar.getValue()));
        if (n >= rows)
            fv = std::min(n - rows, fv);
        // The position came back through a float scrollbar value: a whole row
        // read as 6.9999999 would show the list one row too high.
        const double whole = std::round(fv);
        if (std::fabs(fv - whole) < 1e-3)
            fv = whole;
        // updateDisplayPosition then writes the limited position back to the scrollbar, so
        // scrolling past an end does not add up.
        first_visible = float(std::max(fv, 0.0));
        updateDisplayPosition();

        glmodelmatrixpusher lifted(t_matrixpushertype::remove_z);
        kvl_glTranslated(0, 0, 0.999f);
        // Starts from the combo's own area and grows by each row drawn, so pointer_callback counts
        // a press on either as inside.
        list_extents = extents;

        kvl_glPushMatrix();
        // Rows are drawn from the top down. Opening upwards with 5 rows, the first sits at 5.1 and
        // the last at 1.1, just above the combo; opening downwards, the first row covers the combo
        // itself.
        if (opens_upwards)
            kvl_glTranslated(0, float(rows) + 0.1f, 0);
        int r = 1;
        for (size_t i = 0; i < entries.size(); ++i) {
            const kvl_wptr<kvl_textbutton> b = entries[i];
            if (b->getText().empty())
                continue;
            b->set_enabled(enabled);
            b->hover_highlight = current_master != 1 ? 1 : 0;
            ((r % 2) ? odd_row_colour : even_row_colour).set_color();
            // r counts drawn rows from 1: selection 7 with first_visible 5 gives row 3. Halfway
            // between two items the sum is not whole and no row matches, which is why the position
            // was rounded above.
            const bool at_selection = float(r) == float(selection) + 1.0f - first_visible;
            if (at_selection && (!needs_scrollbar || current_master == 1))
                b->brighten(0.2f);
            // No scrollbar column is needed, so the rows take the full width. setPositions creates
            // narrower ones again if that changes.
            if (!needs_scrollbar)
                b->set_w(w);
            b->render();
            list_extents += b->getExtents();
            ++r;
            kvl_glTranslated(0, -1, 0);
        }
        kvl_glPopMatrix();

        if (needs_scrollbar && positions > 0) {
            glautorestorer no_depth(GL_DEPTH_TEST, 0);
            // One unit shorter than the list: with 5 rows opening downwards it is 4 high and
            // starts at -4, which leaves the arrow cell free.
            scrollbar.set_box(BBOX(0, 0, 1, float(rows) - 1));
            kvl_glPushMatrix();
            if (opens_upwards)
                kvl_glTranslated(box.x2, box.y2, 0);
            else
                kvl_glTranslated(box.x2, box.y1 - float(rows) + 1, 0);
            scrollbar.render();
            kvl_glPopMatrix();
        }
    }
    kvl_glPopMatrix();
}

// ------------------------------------------------------------ remote control

bool kvl_combo::osccallback(const osc::ReceivedMessage& m, wxString idstring)
{
    auto it = m.ArgumentsBegin();
    const auto end = m.ArgumentsEnd();
    // With an id string given, the first argument is taken as the address and skipped.
    if (!idstring.empty() && it != end)
        ++it;

    if (it != end && it->IsString() &&
        wxString::FromUTF8(it->AsStringUnchecked()).IsSameAs("select", false)) {
        auto next = it;
        ++next;
        if (next != end && next->IsString()) {
            const char* raw = next->AsStringUnchecked();
            const wxString text = wxString::FromUTF8(raw);
            // Bytes that are no UTF-8 convert to nothing; that is no item's name.
            const bool readable = !text.empty() || *raw == '\0';
            const int i = items && readable ? items->Index(text, true) : wxNOT_FOUND;
            // An unknown text chooses nothing, so the owner hears nothing.
            if (i != wxNOT_FOUND) {
                setSelection(i);
                trigger_callback(kvl_cb::chosen);
            }
            return true;
        }
        // "select" without a text after it may still be followed by a number, which is handled
        // below.
        it = next;
    }

    if (it != end && kvl_oscreply::is_arg_numeric(it)) {
        // Remote numbers count from 1; 0, numbers past the list and anything
        // not finite choose nothing.
        int i = 0;
        // Number 3 picks index 2; 0 becomes -1 and is refused.
        if (index_from_real(kvl_oscreply::get_arg_as_double(it) - 1.0, item_count(), i)) {
            setSelection(i);
            trigger_callback(kvl_cb::chosen);
        }
        return true;
    }
    return kvl_widget::osccallback(m, idstring);
}

void kvl_combo::osc_handle_query_info(ostreampacket_ready_for_reply& reply)
{
    wxString all;
    if (items)
        for (const wxString& s : *items)
            all << s << ",";
    // The selection is reported counted from 0, although osccallback takes numbers counted from 1.
    reply << osc::int32(selection) << selection_button.getText() << osc::int32(item_count()) << all;
}

// ---------------------------------------------------------------------- XML

void kvl_combo::save(TiXmlElement& parent)
{
    TiXmlElement e("Choice2");
    e.SetAttribute("value", selection);
    kvl_widget::save(e);
    // TinyXML inserts a copy of the element, so e must be complete by now.
    parent.InsertEndChild(e);
}

void kvl_combo::load(TiXmlElement& e, long offset)
{
    // Both read as reals, so that no text in a file converts out of range.
    const double elements = std::trunc(tixml_finite_double(e, "elements").value_or(0));
    if (const std::optional<double> value = tixml_finite_double(e, "value")) {
        // An older form stored the selection as a fraction of the item count.
        const double index = elements > 0 ? elements * *value : *value;
        int i = 0;
        // The list must be set before loading: without items the stored index is dropped. The
        // owner is not told of the restored selection.
        if (index_from_real(index, item_count(), i))
            setSelection(i);
    }
    if (TiXmlElement* inner = e.FirstChildElement("InnerWidget"))
        kvl_widget::load(*inner, offset);
}
