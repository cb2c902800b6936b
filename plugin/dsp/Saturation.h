#pragma once

#include "Decibels.h"
#include "FastMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesper
{
// Drive of the saturation stage for a "lumizer" amount of 0 to 4: 1.0 to 1.69.
inline float saturationDriveFor (float lumizer) noexcept
{
    return 1.0f + 0.69f * (lumizer * 0.25f);
}

// The saturation curve: a blend of a cubic and tanh, mixed into the dry
// signal in proportion to the drive k.
inline float saturationCurve (float m, float k) noexcept
{
    const float shaped = 0.5f * ((m - 0.3f * m * m * m) + fastmath::tanh (k * m));
    return m + (k * (shaped - m)) * 0.25f;
}

// Magnitude at which the curve stops rising: the root of its slope
//   1 - k/8 - 0.1125 k m^2 + (k^2 / 8) sech^2 (k m),
// which falls steadily with |m| and crosses zero once. Newton's method in
// double precision, from a cubic through the roots at four drives across
// "lumizer"'s range 1 to 1.69 (within 0.0006 of the root there), reaches the
// float nearest the root in two steps. A host automating "lumizer" asks for
// a new one every block, so it has to be cheap: two exponentials.
inline float saturationTurningPoint (float drive) noexcept
{
    const double k = drive, t = k - 1.345;
    double m = 2.3466166371799226 + t * (-1.049085378780702 + t * (0.5730852690293367 + t * -0.35422442626826084));

    for (int step = 0; step < 2; ++step)
    {
        // sech^2 and tanh of k m from one exponential.
        const double e = std::exp (-2.0 * k * m);
        const double sech2 = 4.0 * e / ((1.0 + e) * (1.0 + e));
        const double tanh = (1.0 - e) / (1.0 + e);
        const double slope = 1.0 - k / 8.0 - 0.1125 * k * m * m + k * k / 8.0 * sech2;
        const double slopeDerivative = -0.225 * k * m - k * k * k / 4.0 * sech2 * tanh;
        m -= slope / slopeDerivative;
    }
    return (float) m;
}

// Just under the smallest turning point of any drive "lumizer" gives: 2.0387,
// at drive 1.69.
inline constexpr float lowestTurningPoint = 2.03f;

// Past its turning point the curve would fall again, change sign and grow
// with m^3, so a hot input would come out inverted and far above full scale.
// The stage holds the turning-point value there instead: its output is
// bounded and never falls as the input rises.
class Saturation
{
public:
    // The drive for the coming samples. The turning point follows the drive
    // when a sample may reach it: for a drive that has just changed,
    // `largestInput()` is asked for the largest magnitude the coming samples
    // can have. A limit that no sample reaches clamps nothing: while every
    // sample stays below the lowest turning point of any drive, the one worked
    // out for an earlier drive serves as well, and a host automating "lumizer"
    // over material that is not driven that hot pays for no turning point at
    // all. A drive that holds gets its turning point once it has held for
    // `callsHeldBeforeSettling` calls after the one that set it, without
    // asking: worked out once, it stays in force for as long as the drive
    // holds. Until then a held drive asks again, which costs less than the
    // turning point: a host that moves "lumizer" every block of a few calls
    // pays for questions only.
    template <typename LargestInput>
    void setDrive (float newDrive, LargestInput&& largestInput) noexcept
    {
        if (turningPointIsCurrent && isSameValue (newDrive, drive))
            return;

        callsHeld = isSameValue (newDrive, drive) ? callsHeld + 1 : 0;
        drive = newDrive;
        turningPointIsCurrent = false;

        if (callsHeld >= callsHeldBeforeSettling || ! (largestInput() < lowestTurningPoint))
        {
            turningPoint = saturationTurningPoint (drive);
            turningPointIsCurrent = true;
        }
    }

    static constexpr int callsHeldBeforeSettling = 2;

    // The drive for samples of any magnitude.
    void setDrive (float newDrive) noexcept
    {
        setDrive (newDrive, [] { return std::numeric_limits<float>::infinity(); });
    }

    // The limit in force: the drive's turning point, or one that no sample reaches.
    float limit() const noexcept { return turningPoint; }

    float process (float m) const noexcept
    {
        return saturationCurve (std::min (std::max (m, -turningPoint), turningPoint), drive);
    }

private:
    float drive = 1.0f;
    float turningPoint = saturationTurningPoint (1.0f);
    bool turningPointIsCurrent = true;
    int callsHeld = 0;
};
} // namespace vesper
