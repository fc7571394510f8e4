/*
 * Shows the compressor's schedule as rows of three buttons and passes presses on a row's toggle
 * back to the compressor. update_cacheset rebuilds the rows from a schedule copy, and
 * frame_compressed_callback then stores new counts and sets a flag. The next render turns flagged
 * counts into text before it draws. The tasks list owns the rows, while the two maps find the same
 * rows by media and by button id, so all three are filled and emptied together under mutex.
 */
#include "media/kvl_compressionprogress.h"

#include <algorithm>
#include <cmath>

#include <wx/intl.h>
#include <wx/thread.h>

#include "media/kvl_cached_media.h"
#include "utils/kvl_glstate.h"

kvl_compressionprogress::compressiontask::compressiontask()
{
    togglebutton.set_w(4);
    pathbutton.set_w(12);
    countbutton.set_w(6);
}

void kvl_compressionprogress::compressiontask::render()
{
    // Left to right from the row's origin; the caller's matrix is kept.
    glmodelmatrixpusher row;
    toggle_colour.set_color();
    togglebutton.render();
    // Each shift is relative to the button before it: with a toggle ending at 8, the path button
    // starts at 8.05.
    kvl_glTranslated(row_gap + togglebutton.box.x2, 0, 0);
    grey_colour.set_color();
    pathbutton.render();
    kvl_glTranslated(row_gap + pathbutton.box.x2, 0, 0);
    grey_colour.set_color();
    countbutton.render();
}

kvl_compressionprogress::kvl_compressionprogress()
{
    set_box(BBOX{0, 0, 30, 30});
    scrollbar.setValue(1);
    scrollbar.set_box(BBOX{0, 0, 30, 30});
}

kvl_compressionprogress::~kvl_compressionprogress()
{
    clear_tasklist();
}

void kvl_compressionprogress::clear_tasklist()
{
    std::lock_guard lock(mutex);
    // Rows are deleted through tasks alone; the maps hold the same pointers and must be emptied
    // under the same lock, or a lookup could return a deleted row.
    for (compressiontask* row : tasks)
        delete row;
    tasks.clear();
    rowsbymedia.clear();
    rowsbyid.clear();
}

void kvl_compressionprogress::set_toggle_text(compressiontask& row)
{
    // A new row stands at 0 of 0, which must not read as finished, hence the test for requested
    // above 0.
    if (row.requested > 0 && row.compressed == row.requested)
        row.togglebutton.setText("Done");
    else if (row.suspended)
        row.togglebutton.setText("(" + wxGetTranslation("Suspended") + ")");
    else
        row.togglebutton.setText(wxGetTranslation("Suspend"));
}

void kvl_compressionprogress::update_cacheset(const t_cacheschedule& schedule)
{
    if (!wxThread::IsMain())
        return;
    // The copy is taken first and the rows are built from it, since the argument belongs to the
    // caller.
    cacheset = schedule;
    clear_tasklist();
    for (const auto& [media, task] : cacheset) {
        std::lock_guard lock(mutex);
        auto* row = new compressiontask;
        tasks.push_back(row);
        row->media = media;
        row->pathbutton.setText(media ? media->sourcefile.GetFullPath() : wxString());
        // The row shows the schedule's real state, so a press always does what it reads.
        row->suspended = task.suspended ? 1 : 0;
        set_toggle_text(*row);
        // Ids run 100, 101, 102 in row order and start again at 100 with each rebuild, so an id is
        // valid only for the current rows.
        const int id = first_row_id + int(rowsbyid.size());
        row->togglebutton.set_callback(kvl_wptr<kvl_widget>(this), id);
        rowsbymedia[media] = row;
        rowsbyid[id] = row;
    }
}

void kvl_compressionprogress::frame_compressed_callback(kvl_cached_media* media, long requested,
                                                        long compressed)
{
    std::lock_guard lock(mutex);
    // find is used because indexing would add a null row for a media that is not listed.
    auto it = rowsbymedia.find(media);
    if (it == rowsbymedia.end())
        return;
    it->second->requested = requested;
    it->second->compressed = compressed;
    it->second->counts_changed = 1;
}

void kvl_compressionprogress::refresh_texts()
{
    std::lock_guard lock(mutex);
    for (compressiontask* row : tasks) {
        if (!row->counts_changed)
            continue;
        // The flag is cleared under the lock that guards the counts, so counts stored later set it
        // again and are shown at the next call. 50 of 120 reads " 50/120".
        row->counts_changed = 0;
        row->countbutton.setText(wxString::Format(" %ld/%ld", row->compressed, row->requested));
        if (row->compressed == row->requested)
            row->togglebutton.setText("Done");
    }
}

void kvl_compressionprogress::callback(KVL_CALLBACK cb)
{
    if (cb.kind_number() != kvl_cb::chosen)
        return;
    kvl_cached_media* media = nullptr;
    {
        std::lock_guard lock(mutex);
        auto it = rowsbyid.find(cb.id_number());
        if (it == rowsbyid.end())
            return;
        compressiontask& row = *it->second;
        const bool was_suspended = row.suspended;
        // The row and the schedule are each flipped, not set, so they agree only if they started
        // equal; update_cacheset ensures that by copying the schedule's state into the row.
        row.suspended = was_suspended ? 0 : 1;
        if (was_suspended)
            row.togglebutton.setText(wxGetTranslation("Running"));
        else
            row.togglebutton.setText("(" + wxGetTranslation("Suspended") + ")");
        // Copied out because the row may be gone once the lock is released.
        media = row.media;
    }
    // Outside mutex: the compressor's lock always comes first.
    if (suspend)
        suspend(media);
}

float kvl_compressionprogress::visible_share(size_t rows)
{
    if (rows == 0)
        return 1;
    // 10 rows give 1, 60 give 0.5, and 600 would give 0.05 but are raised to 0.1.
    return std::max(0.1f, float(std::min(rows, visible_rows)) / float(rows));
}

float kvl_compressionprogress::scrollbar_width() const
{
    // Box width divided by drawn pixels is the size of one pixel in widget units: a box 30 wide
    // drawn over 510 pixels at scale 1 makes the bar 17 * 30 / 510 = 1. The negated test below
    // also catches a NaN.
    const float px = std::fabs(extents.x2 - extents.x1);
    if (!(px > 0))
        return 0;
    const float s = scrollbar_width_px * gcs() * (box.x2 - box.x1) / px;
    return std::isfinite(s) ? s : 0;
}

void kvl_compressionprogress::render()
{
    refresh_texts();
    background_colour.set_color();
    kvl_widget::render();
    kvl_glTranslated(0, 0, depth_step);
    const float s = scrollbar_width();
    const float width = box.x2 - box.x1;
    size_t rows = 0;
    {
        std::lock_guard lock(mutex);
        glmodelmatrixpusher keep;
        // Starts at the top edge and moves down by a row's height before each row is drawn.
        kvl_glTranslated(0, box.y2, 0);
        for (compressiontask* row : tasks) {
            kvl_glTranslated(0, -row->togglebutton.get_h(), 0);
            row->togglebutton.set_w(button_right_edge);
            row->countbutton.set_w(button_right_edge);
            // The path button gets what the others leave: with a width of 30, a bar of 1 and left
            // edges at 0, 30 - 1 - 8 - 8 = 13.
            row->pathbutton.set_w(width - s - (button_right_edge - row->togglebutton.box.x1) -
                                  (button_right_edge - row->countbutton.box.x1));
            row->render();
        }
        rows = tasks.size();
    }
    if (rows)
        scrollbar.set_percentage_of_visible_area(visible_share(rows));
    {
        glmodelmatrixpusher keep;
        kvl_glTranslated(box.x2, 0, 0);
        grey_colour.set_color();
        scrollbar.render();
    }
    // Takes back the depth step made before the rows, which keeps them in front of the background.
    kvl_glTranslated(0, 0, -depth_step);
}

// The list itself does not react to the pointer; toggle presses arrive through callback.
void kvl_compressionprogress::pointer_callback(ZEIGERSTATUS&) {}
