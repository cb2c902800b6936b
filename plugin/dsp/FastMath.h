#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

// Single-precision log10, 10^x and tanh for the per-sample path, in float
// arithmetic throughout, so that a vector unit takes eight at a time, and
// without a branch on data. Each is a short series whose truncation error is
// far below float rounding (the bound is worked out beside it); what is left
// is the rounding of a dozen float operations: within 4 units in the last
// place of the exact value (10^x within 1), as a test holds them over the
// ranges the chain uses.
namespace vesper::fastmath
{
namespace detail
{
    // Adding this constant to |x| < 2^22 leaves round(x) in the low mantissa bits.
    inline constexpr float roundingShift = 0x1.8p23f;

    // 2^n for a whole n in [-126, 127], from the exponent bits.
    inline float powerOfTwo (std::uint32_t shiftedBits) noexcept
    {
        const auto n = shiftedBits - std::bit_cast<std::uint32_t> (roundingShift);
        return std::bit_cast<float> ((n << 23) + 0x3f800000u);
    }

    // (2^f - 1) / f for |f| <= 1/2: the Taylor series sum of (ln 2)^k f^(k-1) / k!
    // for k = 1 to 7. The terms left out, from (ln 2)^8 f^7 / 8! on, add up to
    // less than 1.9e-8 times the sum (which is at least 0.58), a third of
    // float's 6e-8.
    inline float expMinusOneOverF (float f) noexcept
    {
        constexpr float c1 = 0.693147180559945f, c2 = 0.240226506959101f, c3 = 0.0555041086648216f,
                        c4 = 0.00961812910762848f, c5 = 0.00133335581464284f, c6 = 0.000154035303933816f,
                        c7 = 1.52527338040598e-05f; // (ln 2)^k / k!
        float p = c7;
        p = p * f + c6;
        p = p * f + c5;
        p = p * f + c4;
        p = p * f + c3;
        p = p * f + c2;
        p = p * f + c1;
        return p;
    }
} // namespace detail

// 10^x for |x| < 37: 2^n 2^f with n = round(x log2 10) and f = r log2 10 for
// the remainder r = x - n log10 2, worked with log10 2 split in two so that
// r is exact or nearly so, and 2^f = 1 + f ((2^f - 1) / f).
inline float exp10 (float x) noexcept
{
    constexpr float log2Of10 = 3.32192809488736234787f;
    // log10 2 as a 12-bit part, whose product with any n in range is exact, and the rest.
    constexpr float log10Of2High = 1233.0f / 4096.0f, log10Of2Low = 4.6050389811980175e-06f;

    const float shifted = x * log2Of10 + detail::roundingShift;
    const float n = shifted - detail::roundingShift;
    const float f = ((x - n * log10Of2High) - n * log10Of2Low) * log2Of10;
    const float fraction = 1.0f + f * detail::expMinusOneOverF (f);
    return detail::powerOfTwo (std::bit_cast<std::uint32_t> (shifted)) * fraction;
}

// log10 of a positive, normal, finite x. With x = 2^e m, m in [sqrt 0.5, sqrt 2),
// ln m = 2 atanh s for s = (m - 1) / (m + 1), |s| < 0.172: 2 s (1 + s^2/3 +
// s^4/5 + s^6/7 + s^8/9). The first term left out, s^10 / 11, is below 2.1e-9.
inline float log10 (float x) noexcept
{
    const auto bits = std::bit_cast<std::uint32_t> (x);
    // Moving the mantissa's split point to sqrt 2 (0x3504f3) keeps m near 1.
    const auto shifted = bits + (0x3f800000u - 0x3f3504f3u);
    const auto e = (float) ((int) (shifted >> 23) - 127);
    const auto m = std::bit_cast<float> ((shifted & 0x007fffffu) + 0x3f3504f3u);

    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    float series = 1.0f / 9.0f;
    series = series * s2 + 1.0f / 7.0f;
    series = series * s2 + 1.0f / 5.0f;
    series = series * s2 + 1.0f / 3.0f;
    series = series * s2 + 1.0f;

    // log10 (2), and 2 log10 (e) for the series in s.
    return e * 0.301029995663981f + (s * series) * 0.868588963806504f;
}

// tanh |x| = t / (t + 2) with t = e^(2|x|) - 1 = 2^y - 1, y = 2|x| / ln 2,
// worked as (2^n - 1) + 2^n f ((2^f - 1) / f), n = round(y): no cancellation
// for small |x|, where n is 0. Beyond |x| = 9.5 the float result is 1 anyway.
inline float tanh (float x) noexcept
{
    const auto signBit = std::bit_cast<std::uint32_t> (x) & 0x80000000u;
    const float a = std::bit_cast<float> (std::bit_cast<std::uint32_t> (x) ^ signBit);
    const float y = std::min (a, 9.5f) * 2.88539008177792681472f;

    const float shifted = y + detail::roundingShift;
    const float f = y - (shifted - detail::roundingShift);
    const float scale = detail::powerOfTwo (std::bit_cast<std::uint32_t> (shifted));
    const float t = (scale - 1.0f) + scale * (f * detail::expMinusOneOverF (f));

    const float magnitude = t / (t + 2.0f);
    return std::bit_cast<float> (std::bit_cast<std::uint32_t> (magnitude) | signBit);
}
} // namespace vesper::fastmath
