// The transform against its own identities and against numpy's FFT of the
// same samples, its refusals and the index helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "audio/kvl_fft.h"
#include "support/kvl_test_support.h"

namespace {

constexpr double pi = std::numbers::pi;
// The twiddle recurrence in floats drifts with the block length: about 1 % of
// the spectrum's size at 4096.
constexpr double float_drift = 2e-2;

// The generator is seeded, so a failing run can be repeated with the same samples. The comparisons
// below use tolerances or another transform of the same data, so no expected number depends on
// which values come out.
std::vector<double> noise(unsigned n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v)
        x = d(gen);
    return v;
}

// Bin 0 is the plain sum of the samples, 1024 * 0.75 = 768, so the forward transform carries no
// scaling. In the other bins the equal samples cancel over whole turns.
TEST(Fft, AConstantHasOnlyTheZeroBin)
{
    const unsigned n = 1024;
    const std::vector<double> in(n, 0.75);
    // The outputs start at -1, so a bin the transform fails to write shows up as an error instead
    // of passing as 0.
    std::vector<double> re(n, -1), im(n, -1);
    fft_double(n, false, in.data(), nullptr, re.data(), im.data());
    EXPECT_NEAR(re[0], n * 0.75, 1e-9);
    EXPECT_NEAR(im[0], 0.0, 1e-9);
    for (unsigned k = 1; k < n; ++k) {
        ASSERT_NEAR(re[k], 0.0, 1e-9) << k;
        ASSERT_NEAR(im[k], 0.0, 1e-9) << k;
    }
}

// A sine on a bin centre puts N.A/2 into bins k and N - k and next to nothing
// elsewhere, in both precisions.
TEST(Fft, ABinCentreSinePeaksAtKAndItsMirror)
{
    // Bin 37 means 37 whole periods in 1024 samples, so nothing leaks into neighbouring bins. With
    // A = 0.6 the two peaks are 1024 * 0.6 / 2 = 307.2, at 37 and at 1024 - 37 = 987.
    const unsigned n = 1024, k = 37;
    const double a = 0.6;
    std::vector<double> in(n);
    std::vector<float> inf(n);
    for (unsigned i = 0; i < n; ++i) {
        // The product starts with a double, so k * i is not multiplied as unsigned and the
        // division by n keeps its fraction.
        in[i] = a * std::sin(2 * pi * k * i / n);
        inf[i] = float(in[i]);
    }
    std::vector<double> re(n), im(n);
    std::vector<float> ref(n), imf(n);
    fft_double(n, false, in.data(), nullptr, re.data(), im.data());
    ASSERT_TRUE(fft_float(n, 0, inf.data(), nullptr, ref.data(), imf.data()));
    for (unsigned b = 0; b < n; ++b) {
        // Magnitudes are compared here, which leaves the phase open; the check after the loop
        // settles it for bin k.
        const double m = std::hypot(re[b], im[b]);
        const double mf = std::hypot(double(ref[b]), double(imf[b]));
        const double want = (b == k || b == n - k) ? n * a / 2 : 0.0;
        ASSERT_NEAR(m, want, 1e-8) << b;
        // The recurrence in floats drifts with the block length.
        ASSERT_NEAR(mf, want, 1e-3 * n * a / 2) << b;
    }
    // A sine: the peaks lie on the imaginary axis, -i at k.
    EXPECT_NEAR(im[k], -double(n) * a / 2, 1e-8);
}

TEST(Fft, KeepsTheEnergyAndComesBackThroughTheInverse)
{
    // 2 is the smallest length the transform accepts, and 4096 is the length float_drift is stated
    // for.
    for (unsigned n : {2u, 8u, 1024u, 4096u}) {
        // Seeds n and n + 1 give the two parts different samples, so swapping real and imaginary
        // input or output cannot go unnoticed.
        const std::vector<double> in = noise(n, n);
        const std::vector<double> in_im = noise(n, n + 1);
        std::vector<double> re(n), im(n), back_re(n), back_im(n);
        fft_double(n, false, in.data(), in_im.data(), re.data(), im.data());
        double time_energy = 0, freq_energy = 0;
        for (unsigned i = 0; i < n; ++i) {
            time_energy += in[i] * in[i] + in_im[i] * in_im[i];
            freq_energy += re[i] * re[i] + im[i] * im[i];
        }
        // Parseval's identity for an unscaled forward transform: the spectrum holds n times the
        // energy of the samples, hence the division by n. The tolerance is relative because the
        // energy grows with the length.
        EXPECT_NEAR(freq_energy / n, time_energy, 1e-6 * time_energy) << n;
        // The result is compared with the input without a scale factor, so the inverse has to
        // carry the 1/n itself.
        fft_double(n, true, re.data(), im.data(), back_re.data(), back_im.data());
        for (unsigned i = 0; i < n; ++i) {
            ASSERT_NEAR(back_re[i], in[i], 1e-10) << n << " " << i;
            ASSERT_NEAR(back_im[i], in_im[i], 1e-10) << n << " " << i;
        }
        // The float round trip starts from the real part alone. Its imaginary input is null and
        // counts as zero, so whatever comes back in fbim is pure error and is added whole below.
        std::vector<float> inf(in.begin(), in.end()), fre(n), fim(n), fbre(n), fbim(n);
        ASSERT_TRUE(fft_float(n, 0, inf.data(), nullptr, fre.data(), fim.data()));
        ASSERT_TRUE(fft_float(n, 1, fre.data(), fim.data(), fbre.data(), fbim.data()));
        double err = 0, norm = 0;
        for (unsigned i = 0; i < n; ++i) {
            err += std::pow(double(fbre[i]) - in[i], 2) + std::pow(double(fbim[i]), 2);
            norm += in[i] * in[i];
        }
        // The float error is judged as a root mean square relative to the signal, since a fixed
        // limit per sample would have to change with the length.
        EXPECT_LT(std::sqrt(err / norm), float_drift) << n;
    }
}

// numpy's FFT of the same samples, read back from a file the script writes.
TEST(Fft, MatchesNumpy)
{
    const char* python = "/usr/bin/python3";
    // The status is non-zero both when the interpreter is missing and when the import fails, so
    // one check covers the two cases.
    if (std::system((std::string(python) + " -c 'import numpy' 2>/dev/null").c_str()) != 0)
        KVL_SKIP_OR_FAIL("numpy for /usr/bin/python3 (python3-numpy)");
    kvl_test::temp_dir dir;
    for (unsigned n : {1024u, 4096u}) {
        const std::vector<double> in = noise(n, 7 * n);
        const auto samples = dir.path() / "samples.txt";
        const auto spectrum = dir.path() / "spectrum.txt";
        {
            // The inner block closes the stream, which flushes it before the script reads the
            // file. Seventeen significant digits bring a double back exactly, so numpy sees the
            // same samples.
            std::ofstream f(samples);
            f.precision(17);
            for (double x : in)
                f << x << "\n";
        }
        // The script writes one line per bin, real part then imaginary part, which is the order
        // the read loop expects.
        const std::string cmd = std::string(python) +
                                " -c 'import numpy,sys; x=numpy.loadtxt(sys.argv[1]); X=numpy.fft.fft(x);"
                                " numpy.savetxt(sys.argv[2], numpy.column_stack([X.real, X.imag]), "
                                "fmt=\"%.17g\")' " +
                                samples.string() + " " + spectrum.string();
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream f(spectrum);
        std::vector<double> want_re(n), want_im(n);
        // A short or unreadable file stops the test at the first missing bin, before zeros could
        // be compared as if numpy had produced them.
        for (unsigned i = 0; i < n; ++i)
            ASSERT_TRUE(f >> want_re[i] >> want_im[i]) << i;
        std::vector<double> re(n), im(n);
        fft_double(n, false, in.data(), nullptr, re.data(), im.data());
        std::vector<float> inf(in.begin(), in.end()), fre(n), fim(n);
        ASSERT_TRUE(fft_float(n, 0, inf.data(), nullptr, fre.data(), fim.data()));
        double err = 0, norm = 0;
        for (unsigned i = 0; i < n; ++i) {
            ASSERT_NEAR(re[i], want_re[i], 1e-7) << n << " " << i;
            ASSERT_NEAR(im[i], want_im[i], 1e-7) << n << " " << i;
            err += std::pow(fre[i] - want_re[i], 2) + std::pow(fim[i] - want_im[i], 2);
            norm += want_re[i] * want_re[i] + want_im[i] * want_im[i];
        }
        EXPECT_LT(std::sqrt(err / norm), float_drift) << n;
    }
}

// A refused call leaves the outputs as they were; the float form says why.
TEST(Fft, RefusesBadSizesAndMissingArrays)
{
    // The outputs hold 5.0, a value no transform of these inputs is expected to leave throughout,
    // so a refusal that wrote anything shows in the comparison.
    std::vector<double> in(1024, 1.0), re(1024, 5.0), im(1024, 5.0);
    fft_double(1000, false, in.data(), nullptr, re.data(), im.data());
    fft_double(1, false, in.data(), nullptr, re.data(), im.data());
    fft_double(1024, false, nullptr, nullptr, re.data(), im.data());
    fft_double(1024, false, in.data(), nullptr, nullptr, im.data());
    fft_double(1024, false, in.data(), nullptr, re.data(), nullptr);
    EXPECT_EQ(re, std::vector<double>(1024, 5.0));
    EXPECT_EQ(im, std::vector<double>(1024, 5.0));

    std::vector<float> fin(1024, 1.0f), fre(1024, 5.0f), fim(1024, 5.0f);
    struct row {
        unsigned n;
        const float* in;
        float* re;
        float* im;
        const char* message;
    };
    // Where several pointers are null, the message names the one checked first: size, then RealIn,
    // then RealOut, then ImagOut. The row with RealIn and RealOut both null reports RealIn.
    const row rows[] = {
        {1000, fin.data(), fre.data(), fim.data(), "Error in fft():  NumSamples=1000 is not power of two\n"},
        {1, fin.data(), fre.data(), fim.data(), "Error in fft():  NumSamples=1 is not power of two\n"},
        // The size is looked at first.
        {1000, nullptr, nullptr, nullptr, "Error in fft():  NumSamples=1000 is not power of two\n"},
        {1024, nullptr, nullptr, fim.data(), "Error in fft_float():  RealIn == NULL\n"},
        {1024, fin.data(), nullptr, nullptr, "Error in fft_float():  RealOut == NULL\n"},
        {1024, fin.data(), fre.data(), nullptr, "Error in fft_float():  ImagOut == NULL\n"},
    };
    for (const row& r : rows) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(fft_float(r.n, 0, r.in, nullptr, r.re, r.im));
        // The whole captured text is compared, so a second message or a missing newline fails too.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
    }
    EXPECT_EQ(fre, std::vector<float>(1024, 5.0f));
    EXPECT_EQ(fim, std::vector<float>(1024, 5.0f));
}

TEST(Fft, IndexHelpers)
{
    struct pow2 {
        unsigned x;
        bool power;
        unsigned bits;
    };
    // The bit count is the position of the lowest set bit: 12 is 0b1100 and gives 2, while odd
    // numbers and 0 give 0. 1 does not count as a power of two here, in line with the refusal of a
    // one-sample transform.
    for (const pow2& r : {pow2{0, false, 0}, pow2{1, false, 0}, pow2{2, true, 1}, pow2{3, false, 0},
                          pow2{12, false, 2}, pow2{1024, true, 10}, pow2{0x80000000u, true, 31}}) {
        EXPECT_EQ(IsPowerOfTwo(r.x), r.power) << r.x;
        EXPECT_EQ(NumberOfBitsNeeded(r.x), r.bits) << r.x;
    }
    // Bits are mirrored within the given width: bit 0 of 10 lands on bit 9, which is 512. The same
    // 0b1101 gives 0b1011 in four bits but 0b101100 in six, as 001101 is read backwards.
    EXPECT_EQ(ReverseBits(1, 10), 512u);
    EXPECT_EQ(ReverseBits(0b1101, 4), 0b1011u);
    EXPECT_EQ(ReverseBits(0b1101, 6), 0b101100u);
    EXPECT_EQ(ReverseBits(7, 0), 0u);
    struct freq {
        unsigned index;
        double hz;
    };
    // One bin is 48000 / 1024 = 46.875 Hz wide. Bin 512 is still positive at 24000; above it the
    // index counts back from the end, so 513 gives -(1024 - 513) * 46.875 = -23953.125. From 1024
    // on the answer is 0.
    for (const freq& r : {freq{0, 0.0}, freq{1, 46.875}, freq{512, 24000.0}, freq{513, -23953.125},
                          freq{1023, -46.875}, freq{1024, 0.0}, freq{5000, 0.0}})
        EXPECT_DOUBLE_EQ(Index_to_frequency(48000, 1024, r.index), r.hz) << r.index;
}

} // namespace
