#pragma once
// Frame compression routines: four DXT5 image compressors sharing one team
// scheme, the team taking runs of the image's 4x4 blocks from one counter (the
// built-in fast SSE2 compressor, libsquish cluster fit and iterative cluster
// fit, stb_dxt), the quality table
// that picks one, the sliced lossless pair mt_compress / mt_decompress that packs
// frame-cache payloads, and in-place red/blue swaps. C linkage.
//
// Threads: any. The DXT5 compressors share the image with a team of the size
// OpenMP gives the calling thread's regions (set_num_threads): the caller and
// the workers of a process-wide pool of that size (astp::ThreadPool), which
// callers on several threads share at once; mt_decompress calls run one at a
// time (one process-wide lock).
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Image: width x height pixels, 4 bytes each (red, green, blue, alpha), rows
// without gaps. Output: one 16-byte DXT5 block per 4x4 block in row-major block
// order, mt_dxt5_size(width, height) bytes. Sizes that are not multiples of 4 are
// padded by repeating the last column and row; nothing is read outside the
// image. Width or height 0 or less writes nothing.
typedef void (*mt_dxt5_compressor)(const unsigned char* src, unsigned char* dst, int width, int height);

void mt_compress_dxt5_fastdxtc(const unsigned char* src, unsigned char* dst, int width, int height);
void mt_compress_dxt5_squish_fast(const unsigned char* src, unsigned char* dst, int width, int height);
void mt_compress_dxt5_squish_slow(const unsigned char* src, unsigned char* dst, int width, int height);
void mt_compress_dxt5_stb(const unsigned char* src, unsigned char* dst, int width, int height);

// Bytes of the DXT5 data of a width x height image: ceil(w/4) x ceil(h/4) x 16;
// 0 for a size of 0 or less.
size_t mt_dxt5_size(int width, int height);

// The compressor "/compression/" "quality" selects: 0 the fast one, 2 libsquish
// cluster fit, any other value stb_dxt.
enum mt_quality {
    mt_quality_very_fast = 0,
    mt_quality_fast = 1,
    mt_quality_excellent = 2,
    mt_quality_lossless = 3
};
mt_dxt5_compressor mt_dxt5_compressor_for_quality(int quality);

// One DXT5 block of 16 RGBA pixels (64 bytes, row-major) into 16 bytes.
void CompressBlockDXT5(const unsigned char* block, unsigned char* dst);

// Sliced lossless encoding. mt_compress packs srclen bytes into dst (capacity
// dstcap) and returns the bytes written, 0 when the result would not fit or an
// argument is missing; a capacity of mt_compress_bound(srclen) always fits.
// Modes 0 (calling thread only) and 1 (OpenMP team) give the same bytes.
uint32_t mt_compress(const void* src, uint32_t srclen, void* dst, uint32_t dstcap, int mode);
uint32_t mt_compress_bound(uint32_t srclen);
// Expands a sliced buffer into exactly dstlen bytes; returns dstlen, or 0 when
// an argument is missing, a length is 0, the mode is above 1, or the source is
// not a valid encoding of dstlen bytes. Never writes outside dst[0, dstlen).
uint32_t mt_decompress(const void* src, uint32_t srclen, void* dst, uint32_t dstlen, int mode);

// In place, per 4-byte group: swaps bytes 0 and 2 (BGRA <-> RGBA).
void mt_flip_it_bgra(unsigned char* buffer, size_t bytes);
// In place, per 3-byte group: swaps bytes 0 and 2.
void mt_flip_it(unsigned char* buffer, size_t bytes);

void mt_hello(void);
void mt_test_threading(int threads);
void mt_set_threadpool_size(int count);
// Sets the OpenMP team size of later regions opened by the calling thread.
void set_num_threads(int count);
int get_num_threads(void);
int get_thread_num(void);

#ifdef __cplusplus
}
#endif
