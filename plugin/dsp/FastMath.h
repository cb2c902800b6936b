#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

// Single-precision log10, 10^x and tanh for the per-sample path, within
// 2 ulp of the C library's results over the ranges the chain uses (a test
// holds them to that). Each works in double precision internally, where the
// extra bits cost nothing and keep the float result correctly rounded or
// nearly so, and none of them branches on data, so the compiler can run
// two channels side by side.
namespace vesper::fastmath
{
// 2^x for |x| < 1000: 2^round(x) from the exponent bits, 2^f for the rest
// from a degree-8 Taylor series in f ln 2 (relative error below 3e-10).
inline double exp2 (double x) noexcept
{
    // Adding this constant leaves round(x) in the low mantissa bits.
    constexpr double roundingShift = 0x1.8p52;
    const double shifted = x + roundingShift;
    const double n = shifted - roundingShift;
    const double u = (x - n) * 0.69314718055994530942;

    double p = 1.0 / 40320.0;
    p = p * u + 1.0 / 5040.0;
    p = p * u + 1.0 / 720.0;
    p = p * u + 1.0 / 120.0;
    p = p * u + 1.0 / 24.0;
    p = p * u + 1.0 / 6.0;
    p = p * u + 0.5;
    p = p * u + 1.0;
    p = p * u + 1.0;

    const auto exponent = std::bit_cast<std::int64_t> (shifted) - std::bit_cast<std::int64_t> (roundingShift);
    return std::bit_cast<double> (std::bit_cast<std::int64_t> (p) + exponent * (std::int64_t (1) << 52));
}

// 10^x for |x| < 300.
inline float exp10 (float x) noexcept
{
    return (float) exp2 ((double) x * 3.32192809488736234787);
}

// log10 of a positive, normal, finite x. With x = 2^e m, m in [sqrt 0.5, sqrt 2),
// ln m = 2 atanh s for s = (m - 1) / (m + 1), |s| < 0.172; six terms of the
// series leave a relative error below 1e-10.
inline float log10 (float x) noexcept
{
    const auto bits = std::bit_cast<std::uint32_t> (x);
    // Moving the mantissa's split point to sqrt 2 (0x3504f3) keeps m near 1.
    const auto shifted = bits + (0x3f800000u - 0x3f3504f3u);
    const auto e = (int) (shifted >> 23) - 127;
    const auto m = (double) std::bit_cast<float> ((shifted & 0x007fffffu) + 0x3f3504f3u);

    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double series = 1.0 / 11.0;
    series = series * s2 + 1.0 / 9.0;
    series = series * s2 + 1.0 / 7.0;
    series = series * s2 + 1.0 / 5.0;
    series = series * s2 + 1.0 / 3.0;
    series = series * s2 + 1.0;

    const double lnM = 2.0 * s * series;
    return (float) ((double) e * 0.30102999566398119521 + lnM * 0.43429448190325182765);
}

// tanh (x) = t / (t + 2) with t = e^(2|x|) - 1, signed. Beyond |x| = 9.5 the
// float result is 1 anyway; below 2^-12 tanh x rounds to x.
inline float tanh (float x) noexcept
{
    const double a = std::fabs ((double) x);
    const double t = exp2 ((a < 9.5 ? a : 9.5) * 2.88539008177792681472) - 1.0; // 2 / ln 2
    const double magnitude = a < 0x1p-12 ? a : t / (t + 2.0);
    return (float) std::copysign (magnitude, (double) x);
}
} // namespace vesper::fastmath
