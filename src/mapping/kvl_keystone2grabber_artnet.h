#pragma once
// The Art-Net pixel grabber (kind 5): sends the corrected pixels of its grab
// area as one DMX byte array per frame through the DMX handler's Art-Net
// queue, from a start universe and channel on; in buffer order as RGB, RGBW
// or a grey sum, or placed pixel by pixel by a patch file
// ("*.kvlartnetpatch", kept inside the grabber's keystone node). Owned like
// every element; main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/string.h>

#include "mapping/kvl_keystone2grabber.h"
#include "widgets/kvl_colormatrix_control.h"

class TiXmlElement;

// One RGBA pixel into its output bytes; stores its output byte count through
// output_size first, then answers it (0 for null bytes or an input size not 4).
using t_pixelfunction = int (*)(const unsigned char* in, unsigned char* out, const int* input_size, int* output_size);
int kvl_rgba2rgbw(const unsigned char* in, unsigned char* out, const int* input_size, int* output_size);
int kvl_rgba2rgb(const unsigned char* in, unsigned char* out, const int* input_size, int* output_size);
int kvl_rgba2rgbsum(const unsigned char* in, unsigned char* out, const int* input_size, int* output_size);

struct t_patch_pixel {
    int64_t input_offset = 0;
    int64_t output_offset = 0;
    int input_size = 4;
    int output_size = 0;
    t_pixelfunction pixelfunction = nullptr;
};

// The patch's pixels compiled for a grab of that size into `map` and the
// array length; empty on success, else the error words that follow
// "patch_readfile:" (the map and length are then unspecified).
std::string kvl_artnet_patch_compile(const TiXmlElement* root, wxSize grab, std::map<int64_t, t_patch_pixel>& map,
                                     int64_t& output_size);
// The patch file's text parsed; a copy of its top-level patch element (null
// without one). `parsed` is false when the text is no XML.
std::unique_ptr<TiXmlElement> kvl_artnet_patch_parse(const std::string& text, bool& parsed);
// The patched array of `output_size` bytes (zeros where no pixel writes)
// from RGBA bytes; a pixel outside either buffer, without a function or
// whose function fails empties the map and ends the walk.
std::vector<unsigned char> kvl_artnet_patch_array(std::map<int64_t, t_patch_pixel>& map, int64_t output_size,
                                                  const unsigned char* rgba, size_t size);

class kvl_keystone2grabber_artnet : public kvl_keystone2grabber {
public:
    static constexpr const char* tag = "Keystone2Grabber_ARTNET";
    static constexpr const char* patch_tag = "Korvalith_ARTNETPatch";
    static constexpr const char* old_file_notice =
        "M013: Warning: keystone file was stored with a lower software version(V5 and lower), import Art-Net Grabber";
    static constexpr const char* load_fault = "LS002: Cannot load keystone element. Possibly corrupted file.";
    static constexpr const char* patch_prefix = "patch_readfile:";
    static constexpr const char* pixelfunction_fault =
        "kvl_keystone2grabber_dmx::before_draw_and_render::px.pixelfunction produced an error";
    enum t_output_type : int { output_rgb = 0, output_rgbw = 1, output_rgb_sum = 2 };
    static constexpr int output_type_count = 3;
    static inline const wxString artnet_grabber_typenames[output_type_count] = {"RGB", "RGBW", "RGB SUM"};
    // The panel's ranges, which loaded numbers keep to.
    static constexpr int max_offset = 512;
    static constexpr int max_universe = 256;
    // No patch pixel may end past the universes the panel reaches.
    static constexpr int64_t max_patch_bytes = int64_t(max_universe) * 512;
    // Patch files larger than this are not read.
    static constexpr size_t max_patch_file_bytes = size_t(64) << 20;

    kvl_keystone2grabber_artnet();
    ~kvl_keystone2grabber_artnet() override;

    void before_draw_and_render() override;
    void save(TiXmlElement& parent) override;
    void load_node(TiXmlElement& node, long offset) override;
    wxString getElementTypeString() const override { return "Grabber Art-Net"; }
    const char* xml_tag() const override { return tag; }
    void element_menu_worker() override;
    bool bind_texture() override { return bind_preview_texture(); }
    bool init() override;
    void init_with_size(wxSize size) override;
    kvl_colormatrix_control& colormatrix() override { return colormatrix_control; }

    static wxString create_element_name();
    // Builds the array of `size` bytes of RGBA and queues it.
    void handle_send_artnet(int size, const unsigned char* rgba);
    // The array the grabber would send for this RGBA buffer (the patch, else
    // the output type); a bad patch pixel drops the patch.
    std::vector<unsigned char> build_array(size_t size, const unsigned char* rgba);
    void patch_readfile(const wxString& path);
    // Compiles patch_as_xml_element into a fresh pixel map, taken only when
    // the whole patch compiled; false with the "patch_readfile:" report else.
    bool patch_compile_from_xml();
    bool has_patch() const { return !pixel_map.empty(); }

    kvl_colormatrix_control colormatrix_control;
    bool show_colormatrix = false;
    std::map<int64_t, t_patch_pixel> pixel_map;
    int64_t patch_output_size = 0;
    std::unique_ptr<TiXmlElement> patch_as_xml_element;

private:
    bool load_numbers(TiXmlElement& node);
};
