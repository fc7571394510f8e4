#pragma once
// The discrete Fourier transform of power-of-two blocks (radix-2, decimation
// in time) in double and single precision, and the index helpers around it.
// Free functions without state: any thread. The outputs must not overlap the
// inputs. The forward transform is X[k] = sum of x[n] e^(-2 pi i k n / N); the
// inverse one divides by N.

// Nothing happens (the outputs stay as they are) for a null RealIn, RealOut or
// ImagOut, or for a size below 2 or not a power of two. ImagIn may be null
// (all zero).
void fft_double(unsigned NumSamples, bool InverseTransform, const double* RealIn, const double* ImagIn,
                double* RealOut, double* ImagOut);

// As fft_double in floats; a refused call says why on standard error and
// returns false.
bool fft_float(unsigned NumSamples, int InverseTransform, const float* RealIn, const float* ImagIn,
               float* RealOut, float* ImagOut);

// False below 2, else whether exactly one bit is set.
bool IsPowerOfTwo(unsigned x);
// 0 below 2, else the position of the lowest set bit (log2 of a power of two).
unsigned NumberOfBitsNeeded(unsigned PowerOfTwo);
// The lowest NumBits bits of index in reverse order.
unsigned ReverseBits(unsigned index, unsigned NumBits);
// The frequency in Hz of bin index of a NumSamples transform at that rate:
// negative above the middle, 0 for an index past the end.
double Index_to_frequency(unsigned BaseFreq, unsigned NumSamples, unsigned Index);
