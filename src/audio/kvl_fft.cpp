/*
 * Computes a radix-2 fast Fourier transform for float and double. fft_float and fft_double check
 * their arguments and run the same template, which copies the input in bit-reversed order into the
 * output arrays and then combines blocks of 2, 4, 8 up to N in place there. Input and output must
 * not overlap, since the reordering writes while it still reads.
 */
#include "audio/kvl_fft.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// The butterflies of every block size, the twiddle factors of each block made
// by the three-term recurrence cos/sin((n+1)d) = 2 cos(d) f(n d) - f((n-1) d),
// so that no sine is taken inside the loops.
template <class T>
void transform(unsigned N, bool inverse, const T* RealIn, const T* ImagIn, T* RealOut, T* ImagOut)
{
    const unsigned bits = NumberOfBitsNeeded(N);
    for (unsigned i = 0; i < N; ++i) {
        const unsigned j = ReverseBits(i, bits);
        RealOut[j] = RealIn[i];
        ImagOut[j] = ImagIn ? ImagIn[i] : T(0);
    }
    // The recurrence below runs from -2d and -d upwards, so its factors are
    // e^(+i n d): a negative angle makes the forward transform's e^(-i ...).
    const T angle = inverse ? T(2) * std::numbers::pi_v<T> : T(-2) * std::numbers::pi_v<T>;
    unsigned block_end = 1;
    for (unsigned block = 2; block <= N; block <<= 1) {
        const T delta = angle / T(block);
        const T sm2 = std::sin(T(-2) * delta);
        const T sm1 = std::sin(-delta);
        const T cm2 = std::cos(T(-2) * delta);
        const T cm1 = std::cos(-delta);
        const T w = T(2) * cm1;
        for (unsigned i = 0; i < N; i += block) {
            // Restarted for each block, so rounding errors of the recurrence do not carry over.
            // The first step gives 2 cos²(d) - cos(2d) = 1 and sine 0, the factor for n = 0.
            T ar2 = cm2, ar1 = cm1, ai2 = sm2, ai1 = sm1;
            for (unsigned j = i, n = 0; n < block_end; ++j, ++n) {
                const T ar0 = w * ar1 - ar2;
                ar2 = ar1;
                ar1 = ar0;
                const T ai0 = w * ai1 - ai2;
                ai2 = ai1;
                ai1 = ai0;
                const unsigned k = j + block_end;
                const T tr = ar0 * RealOut[k] - ai0 * ImagOut[k];
                const T ti = ar0 * ImagOut[k] + ai0 * RealOut[k];
                // The upper half is written first because it needs the old value at j, which the
                // additions below overwrite.
                RealOut[k] = RealOut[j] - tr;
                ImagOut[k] = ImagOut[j] - ti;
                RealOut[j] += tr;
                ImagOut[j] += ti;
            }
        }
        block_end = block;
    }
    // Division by N in this direction alone makes a forward and then an inverse transform return
    // the input.
    if (inverse) {
        const T n = T(N);
        for (unsigned i = 0; i < N; ++i) {
            RealOut[i] /= n;
            ImagOut[i] /= n;
        }
    }
}

} // namespace

// 1 is refused too, so a transform has at least one butterfly pass.
bool IsPowerOfTwo(unsigned x)
{
    return x >= 2 && (x & (x - 1)) == 0;
}

// Finds the lowest set bit, which is the index width for powers of two alone: 1024 gives 10, but
// 12 gives 2.
unsigned NumberOfBitsNeeded(unsigned x)
{
    if (x < 2)
        return 0;
    unsigned i = 0;
    while (!(x & (1u << i)))
        ++i;
    return i;
}

// With 3 bits, 1 (001) becomes 4 (100) and 3 (011) becomes 6 (110).
unsigned ReverseBits(unsigned index, unsigned NumBits)
{
    unsigned rev = 0;
    for (unsigned i = 0; i < NumBits; ++i) {
        rev = (rev << 1) | (index & 1);
        index >>= 1;
    }
    return rev;
}

// Bins above the middle stand for negative frequencies: with 44100 and 1024 samples, index 1 is
// about 43.07, index 512 is 22050 and index 1023 about -43.07.
double Index_to_frequency(unsigned BaseFreq, unsigned NumSamples, unsigned Index)
{
    if (Index >= NumSamples)
        return 0.0;
    if (Index <= NumSamples / 2)
        return double(Index) / double(NumSamples) * double(BaseFreq);
    return -double(NumSamples - Index) / double(NumSamples) * double(BaseFreq);
}

void fft_double(unsigned NumSamples, bool InverseTransform, const double* RealIn, const double* ImagIn,
                double* RealOut, double* ImagOut)
{
    // Bad arguments leave the outputs untouched without a message. ImagIn may be null, meaning a
    // purely real input.
    if (!RealIn || !RealOut || !ImagOut || !IsPowerOfTwo(NumSamples))
        return;
    transform(NumSamples, InverseTransform, RealIn, ImagIn, RealOut, ImagOut);
}

bool fft_float(unsigned NumSamples, int InverseTransform, const float* RealIn, const float* ImagIn,
               float* RealOut, float* ImagOut)
{
    if (!IsPowerOfTwo(NumSamples)) {
        std::fprintf(stderr, "Error in fft():  NumSamples=%u is not power of two\n", NumSamples);
        return false;
    }
    const char* missing = !RealIn ? "RealIn" : !RealOut ? "RealOut" : !ImagOut ? "ImagOut" : nullptr;
    if (missing) {
        std::fprintf(stderr, "Error in fft_float():  %s == NULL\n", missing);
        return false;
    }
    transform(NumSamples, InverseTransform != 0, RealIn, ImagIn, RealOut, ImagOut);
    return true;
}
