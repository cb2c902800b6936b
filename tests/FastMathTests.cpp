#include "dsp/FastMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>

namespace
{
// Distance in units in the last place between two finite floats.
std::int64_t ulpDistance (float a, float b)
{
    const auto ordered = [] (float x)
    {
        const auto bits = (std::int64_t) std::bit_cast<std::int32_t> (x);
        return bits < 0 ? std::int64_t (INT32_MIN) - bits : bits;
    };
    return std::abs (ordered (a) - ordered (b));
}

struct Sweep
{
    const char* name;
    std::function<float (float)> fast;
    std::function<double (double)> exact;
    float low, high;
    bool logarithmic;
    std::int64_t boundUlp;
};

// Each approximation against the C library's double-precision result, the
// exact value to float precision, over the inputs the chain gives it: levels
// from the 1e-9 floor to the input limit, gain changes from -100 to +3 dB
// (over 20), saturation arguments up to and past its limit.
TEST (FastMath, WithinTheirBoundOfTheExactValue)
{
    const auto log10 = [] (double x) { return std::log10 (x); };
    const auto exp10 = [] (double x) { return std::pow (10.0, x); };
    const auto tanh = [] (double x) { return std::tanh (x); };
    const Sweep sweeps[] = {
        { "log10", vesper::fastmath::log10, log10, 1.0e-9f, 1.0e30f, true, 4 },
        { "log10 near 1", vesper::fastmath::log10, log10, 0.5f, 2.0f, false, 4 },
        { "exp10", vesper::fastmath::exp10, exp10, -5.0f, 0.15f, false, 1 },
        { "exp10 wide", vesper::fastmath::exp10, exp10, -30.0f, 30.0f, false, 1 },
        { "tanh", vesper::fastmath::tanh, tanh, -12.0f, 12.0f, false, 4 },
        { "tanh small", vesper::fastmath::tanh, tanh, -0.01f, 0.01f, false, 4 },
        { "tanh tiny", vesper::fastmath::tanh, tanh, 1.0e-30f, 0.01f, true, 4 },
    };

    std::mt19937 random (5);
    for (const auto& sweep : sweeps)
    {
        SCOPED_TRACE (sweep.name);
        std::uniform_real_distribution<double> position (0.0, 1.0);
        std::int64_t worst = 0;
        float worstInput = 0.0f;

        for (int i = 0; i < 200000; ++i)
        {
            const auto p = i < 1000 ? i / 999.0 : position (random);
            const auto x = sweep.logarithmic
                               ? (float) std::exp (std::log (sweep.low) + p * (std::log (sweep.high) - std::log (sweep.low)))
                               : (float) (sweep.low + p * (sweep.high - sweep.low));
            const auto distance = ulpDistance (sweep.fast (x), (float) sweep.exact ((double) x));
            if (distance > worst)
            {
                worst = distance;
                worstInput = x;
            }
        }
        EXPECT_LE (worst, sweep.boundUlp) << "at " << worstInput;
    }

    EXPECT_EQ (vesper::fastmath::exp10 (0.0f), 1.0f);
    EXPECT_EQ (vesper::fastmath::log10 (1.0f), 0.0f);
    // -0 == +0, so the zeros' signs are checked on their own.
    EXPECT_EQ (vesper::fastmath::tanh (0.0f), 0.0f);
    EXPECT_FALSE (std::signbit (vesper::fastmath::tanh (0.0f)));
    EXPECT_EQ (vesper::fastmath::tanh (-0.0f), 0.0f);
    EXPECT_TRUE (std::signbit (vesper::fastmath::tanh (-0.0f)));
    EXPECT_EQ (vesper::fastmath::tanh (50.0f), 1.0f);
}
} // namespace
