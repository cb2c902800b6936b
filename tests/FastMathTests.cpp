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
    std::function<float (float)> fast, reference;
    float low, high;
    bool logarithmic;
};

// Each approximation against the C library over the inputs the chain gives
// it: levels from the 1e-9 floor to the input limit, gain changes from -100
// to +3 dB (over 20), saturation arguments up to and past its limit.
TEST (FastMath, WithinTwoUlpOfTheCLibrary)
{
    const Sweep sweeps[] = {
        { "log10", vesper::fastmath::log10, [] (float x) { return std::log10 (x); }, 1.0e-9f, 1.0e30f, true },
        { "log10 near 1", vesper::fastmath::log10, [] (float x) { return std::log10 (x); }, 0.5f, 2.0f, false },
        { "exp10", vesper::fastmath::exp10, [] (float x) { return std::pow (10.0f, x); }, -5.0f, 0.15f, false },
        { "exp10 wide", vesper::fastmath::exp10, [] (float x) { return std::pow (10.0f, x); }, -30.0f, 30.0f, false },
        { "tanh", vesper::fastmath::tanh, [] (float x) { return std::tanh (x); }, -12.0f, 12.0f, false },
        { "tanh small", vesper::fastmath::tanh, [] (float x) { return std::tanh (x); }, -0.01f, 0.01f, false },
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
            const auto distance = ulpDistance (sweep.fast (x), sweep.reference (x));
            if (distance > worst)
            {
                worst = distance;
                worstInput = x;
            }
        }
        EXPECT_LE (worst, 2) << "at " << worstInput;
    }

    EXPECT_EQ (vesper::fastmath::exp10 (0.0f), 1.0f);
    EXPECT_EQ (vesper::fastmath::log10 (1.0f), 0.0f);
    EXPECT_EQ (vesper::fastmath::tanh (0.0f), 0.0f);
    EXPECT_EQ (vesper::fastmath::tanh (-0.0f), -0.0f);
    EXPECT_EQ (vesper::fastmath::tanh (50.0f), 1.0f);
}
} // namespace
