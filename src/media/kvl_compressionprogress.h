#pragma once
// The list of the compressor thread's work, drawn in the editor's compressor
// tab: one row per scheduled media with a suspend toggle, the source path and
// a count of written frames. The editor owns it, forwards the compressor's two
// notices to it and installs the suspend seam (its own suspend_compression).
// Rows are rebuilt and their texts made on the main thread only; the
// compressor thread only stores counts (under mutex, after its schedule lock).
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>

#include "media/kvl_compressthread.h"
#include "widgets/kvl_scrollbar.h"
#include "widgets/kvl_textbutton.h"
#include "widgets/kvl_widget.h"

class kvl_cached_media;

class kvl_compressionprogress : public kvl_widget {
public:
    // One row.
    struct alignas(64) compressiontask {
        compressiontask();
        compressiontask(const compressiontask&) = delete;
        compressiontask& operator=(const compressiontask&) = delete;
        // Toggle, path and count side by side from the current origin.
        void render();

        kvl_cached_media* media = nullptr;
        long compressed = 0;
        long requested = 0;
        uint8_t suspended = 0;
        // Counts stored by the compressor thread that the texts do not show yet.
        uint8_t counts_changed = 0;
        kvl_textbutton togglebutton;
        kvl_textbutton pathbutton;
        kvl_textbutton countbutton;
    };

    // Flips the media's suspension on the compressor's schedule; the editor
    // installs it. Empty: the press only changes the row.
    using t_suspend = std::function<void(kvl_cached_media*)>;

    kvl_compressionprogress();
    ~kvl_compressionprogress() override;
    kvl_compressionprogress(const kvl_compressionprogress&) = delete;
    kvl_compressionprogress& operator=(const kvl_compressionprogress&) = delete;

    kvl_wtype getType() override { return kvl_wt::compressionprogress; }
    void render() override;
    void pointer_callback(ZEIGERSTATUS& zs) override;
    void callback(KVL_CALLBACK cb) override;

    // Rebuilds the rows from the schedule copy; a call off the main thread is
    // dropped.
    void update_cacheset(const t_cacheschedule& schedule);
    // Stores the media's counts in its row; any thread (the compressor's).
    void frame_compressed_callback(kvl_cached_media* media, long requested, long compressed);
    // Makes the count and "Done" texts of rows whose counts changed; main
    // thread, also at the start of each render.
    void refresh_texts();
    void clear_tasklist();
    void set_suspend(t_suspend s) { suspend = std::move(s); }

    // The share of rows the scrollbar shows: min(rows, 30) / rows, at least 0.1.
    static float visible_share(size_t rows);

    static constexpr int first_row_id = 100;
    static constexpr size_t visible_rows = 30;
    static constexpr float scrollbar_width_px = 17;
    // Right edges of the toggle and count buttons while drawn; the path
    // button takes the rest of the width left of the scrollbar.
    static constexpr float button_right_edge = 8;
    static constexpr float row_gap = 0.05f;
    static constexpr float depth_step = 0.0001f;
    static inline const glcolor background_colour{0.15f, 0.15f, 0.15f, 1};
    static inline const glcolor toggle_colour{0.6f, 0, 0, 1};
    static inline const glcolor grey_colour{0.45f, 0.45f, 0.45f, 1};

    kvl_scrollbar scrollbar;
    t_cacheschedule cacheset;
    std::list<compressiontask*> tasks;
    std::map<kvl_cached_media*, compressiontask*> rowsbymedia;
    std::map<int, compressiontask*> rowsbyid;
    std::recursive_mutex mutex;

    // 17 pixels (times the content scale) in the widget's units, from the
    // extents of the last render; 0 before the widget was drawn.
    float scrollbar_width() const;

private:
    void set_toggle_text(compressiontask& row);
    t_suspend suspend;
};
