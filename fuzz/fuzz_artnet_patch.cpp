// Fuzz target of the Art-Net grabber's patch file reader: the input is the
// text of a patch file, compiled for the grab size its section names (held
// small) as the grabber compiles it. A compiled patch gives an array of at
// most 256 universes whose walk over a buffer of that grab stays inside both
// buffers; a pixel outside one drops the patch.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "kvl_fuzz_support.h"
#include "mapping/kvl_keystone2grabber_artnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::environment();
    bool parsed = false;
    const std::unique_ptr<TiXmlElement> root = kvl_artnet_patch_parse(kvl_fuzz::text_of(data, size), parsed);
    if (!parsed)
        return 0;
    // The grab the patch is made for, when it is one a grabber can have here.
    wxSize grab(2, 1);
    if (const TiXmlElement* section = root ? root->FirstChildElement("Section") : nullptr) {
        int x = 0, y = 0;
        section->QueryIntAttribute("SizeX", &x);
        section->QueryIntAttribute("SizeY", &y);
        if (x >= 0 && x <= 64 && y >= 0 && y <= 64)
            grab = wxSize(x, y);
    }
    std::map<int64_t, t_patch_pixel> map;
    int64_t output_size = -1;
    const std::string why = kvl_artnet_patch_compile(root.get(), grab, map, output_size);
    if (!why.empty())
        return 0;
    kvl_fuzz::expect(output_size >= 0 && output_size <= kvl_keystone2grabber_artnet::max_patch_bytes,
                     "a compiled patch's array is out of bounds");
    for (const auto& [key, px] : map)
        kvl_fuzz::expect(px.input_offset >= 0 && px.output_offset >= 0 &&
                             px.output_offset + px.output_size <= output_size && px.pixelfunction,
                         "a compiled pixel lies outside the array");
    const std::vector<unsigned char> rgba(size_t(grab.x) * size_t(grab.y) * 4, 77);
    const std::vector<unsigned char> array = kvl_artnet_patch_array(map, output_size, rgba.data(), rgba.size());
    kvl_fuzz::expect(int64_t(array.size()) == output_size, "the patched array is not the patch's length");
    return 0;
}
