// The DMX grabber: its frame step on the large-buffer heap, its fixture
// dialog and its node.
#include "mapping/kvl_keystone2grabber_dmx.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "io/kvl_dialogdmxgrabber.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_heapmanager.h"
#include "utils/kvl_log.h"

namespace {

constexpr int colormatrix_window_id = 3101;

// The frame's pixel buffer: whole-page blocks of the large-buffer heap, or
// malloc for requests too small for them; zeroed either way.
std::shared_ptr<unsigned char> frame_buffer(size_t n)
{
    // A zero-byte request gives an empty pointer, the same answer as a failed allocation, so
    // callers test the pointer and not the size.
    if (n == 0)
        return {};
    // Each branch attaches the deleter that matches its allocator; a block handed to the other
    // one's free would corrupt a heap. calloc clears the memory by itself, the heap branch needs
    // its own memset.
    if (kvl_heapmanager::is_inefficient_heapmanager_malloc(n)) {
        auto* p = static_cast<unsigned char*>(std::calloc(n, 1));
        return p ? std::shared_ptr<unsigned char>(p, [](unsigned char* q) { std::free(q); }) : nullptr;
    }
    auto* p = static_cast<unsigned char*>(heapmanager_static_malloc(n));
    if (!p)
        return {};
    std::memset(p, 0, n);
    return std::shared_ptr<unsigned char>(p, [](unsigned char* q) { heapmanager_static_free(q); });
}

} // namespace

kvl_keystone2grabber_dmx::kvl_keystone2grabber_dmx() : kvl_keystone2grabber(kind_grabber_dmx)
{
    colormatrix_control.set_w(colormatrix_width);
    colormatrix_control.set_h(colormatrix_height);
    keystone_element_name = wxGetTranslation(getElementTypeString());
    start_channel = 0;
    fixture.matrix_x = 1;
    fixture.matrix_y = 1;
    init_with_size(wxSize(1, 1));
}

kvl_keystone2grabber_dmx::~kvl_keystone2grabber_dmx()
{
    colormatrix_control.init(wxSize(0, 0));
    release_reader();
}

void kvl_keystone2grabber_dmx::init_with_size(wxSize size)
{
    // A negative side becomes 0, so the matrix control and the base class receive the same size:
    // (-3, 5) turns into (0, 5).
    const wxSize s(std::max(size.x, 0), std::max(size.y, 0));
    colormatrix_control.init(s);
    kvl_keystone2grabber::init_with_size(s);
}

void kvl_keystone2grabber_dmx::before_draw_and_render()
{
    try {
        const size_t n = grab_bytes();
        const std::shared_ptr<unsigned char> buffer = frame_buffer(n);
        // When the allocation failed, the length passed is 0 as well, so a null pointer never
        // travels with a non-zero size.
        if (!frame_step(buffer.get(), buffer ? n : 0))
            return;
        fixture.do_rgba(buffer.get(), (unsigned long)n, (unsigned long)std::max(start_channel, 0));
    } catch (const std::exception& e) {
        KVL_INFO_ONCE(wxString::FromUTF8(e.what()));
    }
}

void kvl_keystone2grabber_dmx::show_fixture_dialog()
{
    kvl_dialogdmxgrabber dialog(kvl_get_main_frame_as_window_ptr(), -1, wxGetTranslation("DMX Grabber"));
    dialog.fixture = &fixture;
    // start_channel is public and may lie outside the spin range: 600 is shown as 511, and the
    // member changes only on OK.
    dialog.spin_start->SetValue(std::clamp(start_channel, 0, max_start));
    dialog.fixture2dialog();
    if (dialog.run_modal() == wxID_OK) {
        start_channel = dialog.spin_start->GetValue();
        // The fixture must take the dialog's values before the resize, which reads its matrix;
        // swapped, the grab area would keep the size of the previous matrix.
        dialog.dialog2fixture();
        init_with_size(wxSize(fixture.matrix_x, fixture.matrix_y));
    }
}

void kvl_keystone2grabber_dmx::save(TiXmlElement& parent)
{
    TiXmlElement node(tag);
    node.SetAttribute("dmx_start_value", start_channel);
    fixture.save(node);
    colormatrix_control.save(node);
    append_element_node(node);
    // TinyXML's InsertEndChild stores a copy of the node, so everything has to be in it before
    // this call.
    parent.InsertEndChild(node);
}

void kvl_keystone2grabber_dmx::load_node(TiXmlElement& node, long offset)
{
    guarded_load(
        [&] {
            // Values out of range are skipped one by one and loading goes on; the flag tells
            // guarded_load at the end that something was refused. A start of 511 is taken, 512
            // leaves start_channel as it was.
            bool all_in_range = true;
            int start = 0;
            if (node.QueryIntAttribute("dmx_start_value", &start) == TIXML_SUCCESS) {
                if (in_range(start, 0, max_start))
                    start_channel = start;
                else
                    all_in_range = false;
            }
            load_base_of_kind_node(node, offset, old_file_notice);
            if (TiXmlElement* f = node.FirstChildElement(kvl_dmxfixture::tag)) {
                // Read into a copy, so that a refused matrix leaves the whole current fixture
                // untouched: 100 x 1 is taken, 101 x 1 is not.
                kvl_dmxfixture read = fixture;
                read.load(*f, offset);
                // A matrix the dialog cannot show is a file from elsewhere: not taken.
                if (in_range(read.matrix_x, 0, max_matrix) && in_range(read.matrix_y, 0, max_matrix))
                    fixture = std::move(read);
                else
                    all_in_range = false;
            }
            if (TiXmlElement* cm = node.FirstChildElement("ColorMatrixControl"))
                colormatrix_control.load(*cm, long(load_offset));
            // Runs whether or not the file's fixture was taken, so the grab area matches the
            // matrix now in force.
            init_with_size(wxSize(fixture.matrix_x, fixture.matrix_y));
            return all_in_range;
        },
        load_fault);
}

void kvl_keystone2grabber_dmx::element_menu_worker()
{
    kvl_keystone2grabber::element_menu_worker();
    if (ImGui::Button(wxGetTranslation("Define Fixture").utf8_string().c_str()))
        show_fixture_dialog();
    colormatrix_section(show_colormatrix, "DMX Color Matrix Control", colormatrix_window_id,
                        render_colormatrix_control_dmx_static);
    element_menu_show_construction();
    element_menu_delete();
}
