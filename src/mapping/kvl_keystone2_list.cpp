// The element list operations of the keystone manager: duplicating the
// selection, moving it in the drawing order and moving one element to
// another's place.
#include <algorithm>
#include <exception>

#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "mapping/kvl_keystone2.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_question.h"
#include "widgets/kvl_undo.h"

namespace {

using element_list = foreach_vector<kvl_wptr<kvl_keystone2element>>;

// Builds a separate list, so the later set_selected_vector() call in duplicate_active_elements()
// cannot change it under a running loop.
element_list selected_elements()
{
    element_list out;
    for (const auto& h : kvl_selectablepivot<kvl_keystone2element>::get_selected_vector())
        out.push_back(h);
    return out;
}

} // namespace

void kvl_keystone2::duplicate_active_elements()
{
    active_elements = selected_elements();
    if (active_elements.empty()) {
        kvl_ask_question_modal(no_element_selected_text, wxMessageBoxCaptionStr, wxOK);
        return;
    }
    // A selection headed by the bitmask is refused as a whole, before any copy is made.
    if (active_elements.front()->getElementTypeString() == "Bitmask") {
        kvl_ask_question_modal(cannot_duplicate_bitmask_text, wxMessageBoxCaptionStr, wxOK);
        return;
    }
    element_list copies;
    for (const auto& e : active_elements) {
        kvl_wptr<kvl_keystone2element> copy;
        try {
            // The lock lives only inside the try block, so nothing is stored while the copy is
            // being built and the copy's own trigger below runs unlocked. An element that throws
            // is logged and left out; the others are still copied.
            kvl_undo_store_lock lock;
            copy = e->duplicate();
        } catch (const std::exception& x) {
            KVL_ERROR(x.what());
            continue;
        }
        if (!copy)
            continue;
        copy->trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
        copies.push_back(copy);
    }
    // The copies become the selection, so the next action works on them and not on the originals.
    // If no copy succeeded, the selection ends up empty.
    active_elements = copies;
    kvl_selectablepivot<kvl_keystone2element>::set_selected_vector(copies);
    // Appended at the end of the list, the copies are drawn on top, in the order of the selection.
    for (const auto& c : copies)
        elements.push_back(c);
    store_undo_checkpoint(kvl_undo_store_unless_locked);
}

// Builds the new order in a separate list and assigns it only at the end, so each early return
// leaves the drawing order untouched and stores no checkpoint.
void kvl_keystone2::raise_element(int mode)
{
    active_elements = selected_elements();
    if (elements.size() < 2 || active_elements.empty())
        return;
    const auto is_selected = [this](const kvl_wptr<kvl_keystone2element>& e) {
        return std::any_of(active_elements.begin(), active_elements.end(),
                           [&](const kvl_wptr<kvl_keystone2element>& a) { return a.get() == e.get(); });
    };
    // Splitting in list order keeps the relative order within both groups, whatever order the
    // elements were selected in.
    element_list chosen, others;
    int first = -1, last = -1;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (is_selected(elements[i])) {
            if (first < 0)
                first = int(i);
            last = int(i);
            chosen.push_back(elements[i]);
        } else {
            others.push_back(elements[i]);
        }
    }
    if (first < 0)
        return; // the selection holds no listed element
    element_list order;
    switch (mode) {
    case raise_to_top:
        order = others;
        order.insert(order.end(), chosen.begin(), chosen.end());
        break;
    case raise_one_up:
        if (size_t(last) + 1 >= elements.size())
            return;
        order = elements;
        {
            // Instead of moving the chosen ones, the neighbour above them jumps below the first.
            // With B and C chosen in A B C D, D goes to index 1 and the result is A D B C.
            const kvl_wptr<kvl_keystone2element> after = order[size_t(last) + 1];
            order.erase(order.begin() + last + 1);
            order.insert(order.begin() + first, after);
        }
        break;
    case lower_one_down:
        if (first == 0)
            return;
        order = elements;
        {
            // The mirror case: with B and C chosen in A B C D, A is taken out, which shifts the
            // rest down by one, so index last (2) now lies just behind C. The result is B C A D.
            const kvl_wptr<kvl_keystone2element> before = order[size_t(first) - 1];
            order.erase(order.begin() + first - 1);
            order.insert(order.begin() + last, before);
        }
        break;
    case lower_to_bottom:
        order = chosen;
        order.insert(order.end(), others.begin(), others.end());
        break;
    default:
        KVL_ERROR(cannot_swap_text);
        return;
    }
    if (order.size() != elements.size()) {
        KVL_ERROR(cannot_swap_text);
        return;
    }
    elements = order;
    store_undo_checkpoint(kvl_undo_store_unless_locked);
}

// Handles are matched by the element they point to; if either is not listed, or both are the same,
// nothing happens. In A B C D, moving A to C gives B C A D, and moving D to B gives A D B C. No
// checkpoint is stored here.
void kvl_keystone2::shift_elements(kvl_wptr<kvl_keystone2element> moved,
                                   kvl_wptr<kvl_keystone2element> target)
{
    const auto find = [this](const kvl_wptr<kvl_keystone2element>& e) {
        return std::find_if(elements.begin(), elements.end(),
                            [&](const kvl_wptr<kvl_keystone2element>& x) { return x.get() == e.get(); });
    };
    const auto from = find(moved);
    const auto to = find(target);
    if (from == elements.end() || to == elements.end() || from == to)
        return;
    // The elements between move one place towards where the moved one was.
    if (from < to)
        std::rotate(from, from + 1, to + 1);
    else
        std::rotate(to, from, from + 1);
}
