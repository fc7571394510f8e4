#pragma once
// The HAP frame functions: they read one HAP video frame (as a HAP stream's
// packet carries it) and unpack its textures into GPU-ready compressed texture
// data. Written from the public frame format: sections with a 4-byte header
// (24-bit little-endian length and a type byte) or, when that length is 0, an
// 8-byte one (a 32-bit length follows); a texture section is stored plain,
// Snappy-compressed, or as chunks described by a decode-instructions container
// (per-chunk compressor, size and optional offset tables); a multiple-image
// section holds the two textures of HAP Q Alpha.
//
// Outside-input code: nothing is read outside [input, input + input_bytes)
// and nothing written outside [output, output + output_bytes). Stateless; any
// thread. No exception leaves these functions.
#include <cstddef>

// Results. 0 is success; each failure has its own code.
enum kvl_hap_result : unsigned int {
    kvl_hap_ok = 0,
    kvl_hap_bad_arguments = 1,    // null pointers, empty input, texture index not in the frame
    kvl_hap_buffer_too_small = 2, // the unpacked texture does not fit the output
    kvl_hap_bad_frame = 3,        // the bytes are not a well-formed HAP frame
    kvl_hap_internal_error = 4,   // out of memory, or the chunk callback left chunks undone
};

// Texture formats as the functions report them: GL enum values, except the
// scaled YCoCg DXT5 of HAP Q, which has none.
enum kvl_hap_texture_format : unsigned int {
    kvl_hap_texture_rgb_dxt1 = 0x83F0,  // GL_COMPRESSED_RGB_S3TC_DXT1_EXT
    kvl_hap_texture_rgba_dxt5 = 0x83F3, // GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
    kvl_hap_texture_ycocg_dxt5 = 0x01,  // scaled YCoCg in DXT5 blocks
    kvl_hap_texture_a_rgtc1 = 0x8DBB,   // GL_COMPRESSED_RED_RGTC1 (the alpha plane of HAP Q Alpha)
    kvl_hap_texture_rgba_bptc = 0x8E8C, // GL_COMPRESSED_RGBA_BPTC_UNORM
};

// The chunk callback: runs work(argument, i) once for every i in [0, count)
// (in any order, on any threads) and returns when all have run. `info` is the
// pointer handed to HapDecode. The work function does not throw.
typedef void (*HapDecodeWorkFunction)(void* argument, unsigned int index);
typedef void (*HapDecodeCallback)(HapDecodeWorkFunction work, void* argument, unsigned int count, void* info);

// Number of textures in the frame (1, or 2 for HAP Q Alpha) into *count.
unsigned int HapGetFrameTextureCount(const void* input, std::size_t input_bytes, unsigned int* count);

// Format of texture `index` (a kvl_hap_texture_format) into *format.
unsigned int HapGetFrameTextureFormat(const void* input, std::size_t input_bytes, unsigned int index,
                                      unsigned int* format);

// Unpacks texture `index` into output. Chunked textures are unpacked through
// `callback` (null: one chunk after the other on the calling thread). On
// success *bytes_used holds the texture's byte size and *format (when not
// null) its format; on failure the output's content is unspecified.
unsigned int HapDecode(const void* input, std::size_t input_bytes, unsigned int index,
                       HapDecodeCallback callback, void* info, void* output, std::size_t output_bytes,
                       std::size_t* bytes_used, unsigned int* format);
