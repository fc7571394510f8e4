// The Art-Net grabber: its byte arrays, its patch file and its node.
#include "mapping/kvl_keystone2grabber_artnet.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "io/kvl_iodmx.h"
#include "io/kvl_rgbw.h"
#include "utils/kvl_log.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_wholefile.h"
#include "utils/kvl_xml_document.h"

namespace {

constexpr int default_grab = 16;
constexpr float panel_item_width = 80;
constexpr int colormatrix_window_id = 3001;
constexpr int type_combo_id = 3002;

// Stores the count only when the caller passed somewhere to put it, so a null output_size is
// allowed in the pixel functions.
int set_output(int* output_size, int n)
{
    if (output_size)
        *output_size = n;
    return n;
}

// Returns the UTF-8 text by value. The panel's label(...).c_str() arguments point into a temporary
// that lasts until the end of the full call, so such a pointer must not be kept in a variable.
std::string label(const char* caption)
{
    return wxGetTranslation(caption).utf8_string();
}

// The mean of the three colour bytes, with alpha left out and the fraction cut off: 10, 20 and 31
// add up to 61 and give 20. Dividing by 3 keeps the result within a byte.
uint8_t grey_sum(const unsigned char* p)
{
    return uint8_t((float(p[0]) + float(p[1]) + float(p[2])) / 3.0f);
}

} // namespace

// The first bad value refuses the whole patch, while a pixel that lacks an attribute is only
// reported and skipped. The section's formats choose one pixel function for all its pixels. x and
// y serve only to form the map key; which bytes are read and written comes from the two offsets
// alone.
std::string kvl_artnet_patch_compile(const TiXmlElement* root, wxSize grab, std::map<int64_t, t_patch_pixel>& map,
                                     int64_t& output_size)
{
    if (!root)
        return "no patch_as_xml_element pointer";
    const TiXmlElement* section = root->FirstChildElement("Section");
    if (!section)
        return "no section found";
    // An absent or unreadable size stays 0 and so fails the comparison with any grab that has an
    // area.
    int size_x = 0, size_y = 0;
    section->QueryIntAttribute("SizeX", &size_x);
    section->QueryIntAttribute("SizeY", &size_y);
    if (size_y != grab.y)
        return "Pixel height must be " + std::to_string(size_y) + " / Current grabber size is " + std::to_string(grab.y);
    if (size_x != grab.x)
        return "Pixel width must be " + std::to_string(size_x) + " / Current grabber size is " + std::to_string(grab.x);
    const char* in_format = section->Attribute("InFormat");
    const char* out_format = section->Attribute("OutFormat");
    const std::string in = in_format ? in_format : "";
    const std::string out = out_format ? out_format : "";
    if (in != "RGBA")
        return "input format must be RGBA";
    if (out != "RGBW" && out != "RGB")
        return "output format must be RGBW";
    const std::string function_name = in + "2" + out;
    t_pixelfunction fn = nullptr;
    int out_bytes = 0;
    if (function_name == "RGBA2RGBW") {
        fn = kvl_rgba2rgbw;
        out_bytes = 4;
    } else if (function_name == "RGBA2RGB") {
        fn = kvl_rgba2rgb;
        out_bytes = 3;
    } else {
        return "No matching pixelfunction found for " + function_name;
    }
    int64_t largest_end = 0;
    int64_t taken = 0;
    for (const TiXmlElement* p = section->FirstChildElement("Pixel"); p; p = p->NextSiblingElement()) {
        const char* names[] = {"x", "y", "InputOffset", "OutputOffset"};
        const char* missing[] = {"missing x value", "missing y value", "missing InputOffset value",
                                 "missing OutputOffset value"};
        double v[4] = {};
        bool complete = true;
        for (int k = 0; k < 4 && complete; ++k)
            if (p->QueryDoubleAttribute(names[k], &v[k]) != TIXML_SUCCESS) {
                KVL_INFO(wxString::Format("pixel %lld%s", (long long)(taken + 1), missing[k]));
                complete = false;
            }
        if (!complete)
            continue;
        int64_t ints[4] = {};
        for (int k = 0; k < 4; ++k) {
            // NaN would pass both the negative and the upper test, and converting it, or a double
            // too large for the type, to int64_t is undefined. Both checks therefore have to come
            // before the conversion below, which drops any fraction: 12.7 becomes 12.
            if (!std::isfinite(v[k]) || v[k] < 0)
                return "negative " + std::string(names[k]) + " in pixel " + std::to_string(taken + 1);
            // Offsets past the largest array, or places no grab has, go no further.
            const double most = k < 2 ? double(INT32_MAX) : double(kvl_keystone2grabber_artnet::max_patch_bytes);
            if (v[k] > most)
                return "pixel " + std::to_string(taken + 1) + " ends past " +
                       std::to_string(kvl_keystone2grabber_artnet::max_patch_bytes) + " bytes";
            ints[k] = int64_t(v[k]);
        }
        t_patch_pixel px;
        px.input_offset = ints[2];
        px.output_offset = ints[3];
        px.input_size = 4;
        px.output_size = out_bytes;
        px.pixelfunction = fn;
        // The offset alone may equal the limit, so the end is tested as well. With the limit at
        // 256 * 512 = 131072, an RGB pixel may start at 131069 at the latest and an RGBW pixel at
        // 131068.
        const int64_t end = px.output_offset + px.output_size;
        if (end > kvl_keystone2grabber_artnet::max_patch_bytes)
            return "pixel " + std::to_string(taken + 1) + " ends past " +
                   std::to_string(kvl_keystone2grabber_artnet::max_patch_bytes) + " bytes";
        // The key numbers the places row by row: in a grab 16 wide, x 3 and y 2 give 2 * 16 + 3 =
        // 35. A later pixel with the same key replaces the earlier one, though the earlier one's
        // end still counts towards the array length. The bounds on x, y and the width keep this
        // sum inside int64_t.
        map[ints[1] * int64_t(size_x) + ints[0]] = px;
        ++taken;
        largest_end = std::max(largest_end, end);
    }
    // The length is the furthest end, not the sum of the pixels: RGB pixels at offsets 0 and 9
    // give 12 bytes, of which 3 to 8 stay zero. A section without a usable pixel succeeds with an
    // empty map, and build_array then goes by the output type.
    output_size = largest_end;
    return std::string();
}

std::unique_ptr<TiXmlElement> kvl_artnet_patch_parse(const std::string& text, bool& parsed)
{
    TiXmlDocument doc;
    parsed = kvl_xml_parse_checked(doc, text);
    if (!parsed)
        return nullptr;
    // The element found belongs to doc, which ends with this function, so the caller gets a deep
    // copy. XML without the patch element returns null with parsed still true; patch_readfile then
    // learns of it from the compile step.
    const TiXmlElement* root = doc.FirstChildElement(kvl_keystone2grabber_artnet::patch_tag);
    return std::unique_ptr<TiXmlElement>(root ? new TiXmlElement(*root) : nullptr);
}

std::vector<unsigned char> kvl_artnet_patch_array(std::map<int64_t, t_patch_pixel>& map, int64_t output_size,
                                                  const unsigned char* rgba, size_t size)
{
    // Bytes no patch pixel writes stay 0.
    std::vector<unsigned char> out(size_t(std::max<int64_t>(output_size, 0)), 0);
    // Pixels are written in key order, so where two output ranges overlap the one with the greater
    // key wins.
    for (const auto& [key, px] : map) {
        (void)key;
        // The input range can only be checked here, against the buffer actually passed in, because
        // compiling doesn't compare input offsets with the grab and the grab can be resized
        // afterwards.
        if (!px.pixelfunction || px.input_offset < 0 || px.output_offset < 0 || !rgba ||
            px.input_offset + px.input_size > int64_t(size) || px.output_offset + px.output_size > output_size) {
            // Clearing destroys the entry px refers to, so the loop has to be left at once. The
            // bytes written so far are still returned; on the next call build_array finds no patch
            // and uses the output type.
            map.clear();
            break;
        }
        int produced_size = 0;
        const int r =
            px.pixelfunction(rgba + px.input_offset, out.data() + px.output_offset, &px.input_size, &produced_size);
        // The function's return value decides, not produced_size: it answers 0 on a refused input
        // even though it has already stored its nominal count.
        if (r != px.output_size) {
            KVL_ERROR(kvl_keystone2grabber_artnet::pixelfunction_fault);
            map.clear();
            break;
        }
    }
    return out;
}

int kvl_rgba2rgbw(const unsigned char* in, unsigned char* out, const int* input_size, int* output_size)
{
    set_output(output_size, 4);
    if (!in || !out || !input_size || *input_size != 4)
        return 0;
    // Only the white part of the conversion is used; red, green and blue go out unreduced and
    // alpha is ignored. White is capped before the cast, since 256 would otherwise wrap to 0.
    const colorRgbw c = rgbToRgbw(in[0], in[1], in[2]);
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    out[3] = uint8_t(std::min<uint32_t>(c.white, 255));
    return 4;
}

int kvl_rgba2rgb(const unsigned char* in, unsigned char* out, const int* input_size, int* output_size)
{
    set_output(output_size, 3);
    if (!in || !out || !input_size || *input_size != 4)
        return 0;
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    return 3;
}

int kvl_rgba2rgbsum(const unsigned char* in, unsigned char* out, const int* input_size, int* output_size)
{
    set_output(output_size, 1);
    if (!in || !out || !input_size || *input_size != 4)
        return 0;
    out[0] = grey_sum(in);
    return 1;
}

kvl_keystone2grabber_artnet::kvl_keystone2grabber_artnet() : kvl_keystone2grabber(kind_grabber_artnet)
{
    // Only the control's width and height are set here. The grab size stays 0 x 0 until init or
    // load_node sets one.
    colormatrix_control.set_w(colormatrix_width);
    colormatrix_control.set_h(colormatrix_height);
    keystone_element_name = create_element_name();
}

kvl_keystone2grabber_artnet::~kvl_keystone2grabber_artnet()
{
    // The reader is let go here, before the members and the base are destroyed, so a grabber that
    // has read pixels needs its GL context current when it is deleted.
    patch_as_xml_element.reset();
    colormatrix_control.init(wxSize(0, 0));
    release_reader();
    pixel_map.clear();
}

wxString kvl_keystone2grabber_artnet::create_element_name()
{
    return wxGetTranslation("Art-Net Grabber");
}

bool kvl_keystone2grabber_artnet::init()
{
    start_channel = 0;
    universe = 0;
    output_type = output_rgb;
    init_with_size(wxSize(default_grab, default_grab));
    keystone_element_name = create_element_name();
    return true;
}

void kvl_keystone2grabber_artnet::init_with_size(wxSize size)
{
    // Negative sizes become 0, and the correction and the base get the same size because both work
    // on the same grab buffer.
    const wxSize s(std::max(size.x, 0), std::max(size.y, 0));
    colormatrix_control.init(s);
    kvl_keystone2grabber::init_with_size(s);
}

void kvl_keystone2grabber_artnet::before_draw_and_render()
{
    // An exception from the allocation, the read-back or the sending ends only this grabber's step
    // and doesn't reach the frame loop.
    try {
        std::vector<unsigned char> buffer(grab_bytes(), 0);
        frame_step(buffer.data(), buffer.size());
        handle_send_artnet(int(buffer.size()), buffer.data());
    } catch (const std::exception& e) {
        KVL_INFO_ONCE(wxString::FromUTF8(e.what()));
    }
}

// A compiled patch takes precedence over the output type. Otherwise the length follows from the
// grab size alone: 16 x 16 gives 768 bytes for RGB, 1024 for RGBW and 256 for the grey sum.
std::vector<unsigned char> kvl_keystone2grabber_artnet::build_array(size_t size, const unsigned char* rgba)
{
    std::vector<unsigned char> out;
    if (!pixel_map.empty())
        return kvl_artnet_patch_array(pixel_map, patch_output_size, rgba, size);
    const wxSize g = get_grabsize();
    const size_t pixels = (g.x > 0 && g.y > 0) ? size_t(g.x) * size_t(g.y) : 0;
    // Only whole pixels present in the buffer are converted. A short buffer leaves the rest of the
    // array zero, and a null one leaves it all zero, without changing its length.
    const size_t n = rgba ? std::min(pixels, size / 4) : 0;
    switch (output_type) {
    case output_rgb:
        out.assign(pixels * 3, 0);
        for (size_t i = 0; i < n; ++i) {
            out[3 * i] = rgba[4 * i];
            out[3 * i + 1] = rgba[4 * i + 1];
            out[3 * i + 2] = rgba[4 * i + 2];
        }
        break;
    case output_rgbw:
        out.assign(pixels * 4, 0);
        for (size_t i = 0; i < n; ++i) {
            int in_size = 4, out_size = 0;
            kvl_rgba2rgbw(rgba + 4 * i, out.data() + 4 * i, &in_size, &out_size);
        }
        break;
    case output_rgb_sum:
        out.assign(pixels, 0);
        for (size_t i = 0; i < n; ++i)
            out[i] = grey_sum(rgba + 4 * i);
        break;
    // Any other type value yields an empty array.
    default:
        break;
    }
    return out;
}

void kvl_keystone2grabber_artnet::handle_send_artnet(int size, const unsigned char* rgba)
{
    std::vector<unsigned char> out;
    try {
        out = build_array(size_t(std::max(size, 0)), rgba);
    } catch (const std::bad_alloc&) {
        // Without memory for the array this frame is not sent; the next frame tries again.
        return;
    }
    // The handler pointer is loaded once, so the null test and the call use the same value.
    if (kvl_iodmx* dmx = kvl_widget::io_dmx.load())
        dmx->send_dmx_array_via_artnet(universe, start_channel, long(out.size()), out.data());
}

bool kvl_keystone2grabber_artnet::patch_compile_from_xml()
{
    // Compiling works on locals because a failed compile leaves its outputs half filled. The map
    // and its length are replaced together, since kvl_artnet_patch_array checks the pixels against
    // that length.
    std::map<int64_t, t_patch_pixel> map;
    int64_t size = 0;
    const std::string why = kvl_artnet_patch_compile(patch_as_xml_element.get(), get_grabsize(), map, size);
    if (!why.empty()) {
        KVL_ERROR((std::string(patch_prefix) + why).c_str());
        return false;
    }
    pixel_map.swap(map);
    patch_output_size = size;
    return true;
}

void kvl_keystone2grabber_artnet::patch_readfile(const wxString& path)
{
    if (path.empty())
        return;
    std::string text, why;
    bool parsed = false;
    std::unique_ptr<TiXmlElement> candidate;
    // A failed read leaves parsed false, so an unreadable file, one over the size limit and one
    // that is no XML all end in the same report.
    if (kvl_read_whole_file(path.utf8_string(), text, why, max_patch_file_bytes))
        candidate = kvl_artnet_patch_parse(text, parsed);
    if (!parsed) {
        KVL_ERROR("patch_readfile: cannot read file");
        return;
    }
    // The grabber keeps its patch, stored copy and all, unless the new one compiles.
    std::swap(candidate, patch_as_xml_element);
    // Compiling reads the member, which is why the new element is swapped in first. After that
    // swap candidate holds the former element, so swapping again restores it; the pixel map was
    // not touched by the failed compile.
    if (!patch_compile_from_xml())
        std::swap(candidate, patch_as_xml_element);
}

void kvl_keystone2grabber_artnet::save(TiXmlElement& parent)
{
    TiXmlElement node(tag);
    const wxSize g = get_grabsize();
    node.SetAttribute("dmx_offset", start_channel);
    node.SetAttribute("artnet_universe_start_value", universe);
    node.SetAttribute("artnet_output_type", output_type);
    node.SetAttribute("size_x", g.x);
    node.SetAttribute("size_y", g.y);
    colormatrix_control.save(node);
    append_element_node(node);
    // The patch is stored whole, so loading needs no patch file. InsertEndChild adds a copy, and
    // the grabber keeps its own element.
    if (patch_as_xml_element)
        node.InsertEndChild(*patch_as_xml_element);
    parent.InsertEndChild(node);
}

bool kvl_keystone2grabber_artnet::load_numbers(TiXmlElement& node)
{
    bool all_in_range = true;
    // A missing or unreadable attribute leaves the field as it was and is no fault. A number out
    // of range also leaves the field alone, but turns the result false so that guarded_load
    // reports it.
    const auto take = [&](const char* name, int& field, long lo, long hi) {
        int v = 0;
        if (node.QueryIntAttribute(name, &v) != TIXML_SUCCESS)
            return;
        if (in_range(v, lo, hi))
            field = v;
        else
            all_in_range = false;
    };
    take("dmx_offset", start_channel, 0, max_offset);
    take("artnet_universe_start_value", universe, 0, max_universe);
    int type = output_type;
    if (node.QueryIntAttribute("artnet_output_type", &type) == TIXML_SUCCESS)
        output_type = type;
    return all_in_range;
}

void kvl_keystone2grabber_artnet::load_node(TiXmlElement& node, long offset)
{
    guarded_load(
        [&] {
            // A number out of range doesn't stop the loading: the flag is carried to the end, and
            // the remaining parts of the node are still read.
            bool all_in_range = load_numbers(node);
            load_base_of_kind_node(node, offset, old_file_notice);
            if (TiXmlElement* cm = node.FirstChildElement("ColorMatrixControl"))
                colormatrix_control.load(*cm, long(load_offset));
            int sx = 0, sy = 0;
            node.QueryIntAttribute("size_x", &sx);
            node.QueryIntAttribute("size_y", &sy);
            const wxSize render = kvl_render_size();
            // The size has to be set before the patch is compiled below, because compiling
            // compares SizeX and SizeY with the current grab. A 32 x 32 patch would be refused
            // while the grab was still 16 x 16.
            if (in_range(sx, 0, render.x) && in_range(sy, 0, render.y))
                init_with_size(wxSize(sx, sy));
            else
                all_in_range = false;
            if (TiXmlElement* patch = node.FirstChildElement(patch_tag)) {
                // Unlike in patch_readfile, the element is kept even if it doesn't compile, so
                // save writes it out again. The compile step reports its own failure, which
                // doesn't count as a number out of range.
                patch_as_xml_element = std::make_unique<TiXmlElement>(*patch);
                patch_compile_from_xml();
            }
            return all_in_range;
        },
        load_fault);
}

void kvl_keystone2grabber_artnet::element_menu_worker()
{
    kvl_keystone2grabber::element_menu_worker();
    const wxSize render = kvl_render_size();
    const wxSize g = get_grabsize();
    int gx = g.x, gy = g.y;
    ImGui::PushItemWidth(panel_item_width * gcs());
    bool resized = ImGui::DragInt(label("Grab Size X").c_str(), &gx, 1.0f, 1, std::max(render.x, 1), "%d");
    // The |= makes sure this field is drawn even when the first one has just changed; a
    // short-circuiting || would leave it out for that frame.
    resized |= ImGui::DragInt(label("Grab Size Y").c_str(), &gy, 1.0f, 1, std::max(render.y, 1), "%d");
    // A value typed into a DragInt can lie outside its range, so it is clamped again. The upper
    // bound is kept at 1 or more because std::clamp needs its low bound not to exceed the high
    // one.
    if (resized)
        init_with_size(wxSize(std::clamp(gx, 1, std::max(render.x, 1)), std::clamp(gy, 1, std::max(render.y, 1))));
    // The strings must outlive the Combo call, as items only points into them. Their order has to
    // match t_output_type, because Combo writes the chosen index straight into output_type.
    const std::string names[output_type_count] = {artnet_grabber_typenames[0].utf8_string(),
                                                  artnet_grabber_typenames[1].utf8_string(),
                                                  artnet_grabber_typenames[2].utf8_string()};
    const char* items[output_type_count] = {names[0].c_str(), names[1].c_str(), names[2].c_str()};
    // ImGui hides what follows ## but counts it in the widget's ID, which keeps the ID distinct
    // from other fields with the same caption.
    const std::string type_label = label("Type") + "##" + std::to_string(type_combo_id);
    ImGui::Combo(type_label.c_str(), &output_type, items, output_type_count);
    // At a speed of 0.01 it takes about 100 pixels of dragging to move by one universe.
    ImGui::DragInt(label("Universe").c_str(), &universe, 0.01f, 0, max_universe, "%d");
    ImGui::DragInt(label("DMX Offset").c_str(), &start_channel, 1.0f, 0, max_offset, "%d");
    // Typed numbers are brought back into range here, before the next frame sends with them.
    universe = std::clamp(universe, 0, max_universe);
    start_channel = std::clamp(start_channel, 0, max_offset);
    colormatrix_section(show_colormatrix, "Art-Net Color Matrix Control", colormatrix_window_id,
                        render_colormatrix_control_static);
    ImGui::PopItemWidth();
    element_menu_delete();
}
