#pragma once
// Writes HAP frames byte by byte in the public frame format, and muxes frames
// into a .mov with libavformat: the fixtures the ffmpeg command cannot make
// (HAP Q Alpha "HapM", HAP R "Hap7") and hand-made frames, intact or damaged,
// for the frame functions' tests and the fuzz corpus. Test code; any thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kvl_test {

using hap_bytes = std::vector<std::uint8_t>;

// Section type bytes of the frame format.
namespace hap_section {
constexpr std::uint8_t store_plain = 0xA0;   // high nibble: texture stored as is
constexpr std::uint8_t store_snappy = 0xB0;  // one Snappy stream
constexpr std::uint8_t store_chunked = 0xC0; // decode instructions, then the chunks
constexpr std::uint8_t format_dxt1 = 0x0B;   // low nibble: texture format
constexpr std::uint8_t format_dxt5 = 0x0E;
constexpr std::uint8_t format_ycocg_dxt5 = 0x0F;
constexpr std::uint8_t format_rgtc1 = 0x01;
constexpr std::uint8_t format_bptc = 0x0C;
constexpr std::uint8_t multiple_images = 0x0D;
constexpr std::uint8_t decode_instructions = 0x01;
constexpr std::uint8_t chunk_compressors = 0x02;
constexpr std::uint8_t chunk_sizes = 0x03;
constexpr std::uint8_t chunk_offsets = 0x04;
constexpr std::uint8_t chunk_plain = 0x0A; // entries of the compressor table
constexpr std::uint8_t chunk_snappy = 0x0B;
} // namespace hap_section

// Appends a section header: the short form for lengths below 2^24 unless
// `long_form`, else the long one.
void hap_put_header(hap_bytes& out, std::size_t length, std::uint8_t type, bool long_form = false);

enum class hap_store { plain, snappy };

struct hap_texture_options {
    hap_store store = hap_store::snappy;
    int chunks = 1;            // above 1: a chunked section, the texture split in equal parts
    bool offset_table = false; // chunked: also write the offset table (chunks stored in reverse order)
    bool long_headers = false;
};

// One texture section: `format` is a low-nibble format byte of hap_section.
hap_bytes hap_texture_section(std::uint8_t format, const hap_bytes& texture,
                              const hap_texture_options& options);

// A multiple-image frame around whole texture sections (HAP Q Alpha: the
// YCoCg section first, the alpha section second).
hap_bytes hap_multiple_image_frame(const std::vector<hap_bytes>& sections, bool long_header = false);

// Texture data of test pictures, one value per 4x4 block, changing with
// `frame`: BPTC (mode 6 blocks of one colour each) and RGTC1 (one value each).
hap_bytes bptc_test_texture(int width, int height, int frame);
hap_bytes rgtc1_test_texture(int width, int height, int frame);

// The video packets of a movie file, in file order, with the picture size.
bool read_video_packets(const std::filesystem::path& file, std::vector<hap_bytes>& packets, int* width,
                        int* height, std::string* why = nullptr);

// Muxes whole frames into a .mov: one video stream of the HAP codec tagged
// `fourcc` (four characters), `fps` frames per second, every frame a key frame.
bool write_hap_mov(const std::filesystem::path& file, const char* fourcc, int width, int height, int fps,
                   const std::vector<hap_bytes>& frames, std::string* why = nullptr);

} // namespace kvl_test
