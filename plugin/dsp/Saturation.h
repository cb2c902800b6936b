#pragma once

#include "Decibels.h"
#include "FastMath.h"

#include <cmath>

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

// Magnitude at which the curve stops rising: its slope
//   1 - k/8 - 0.1125 k m^2 + (k^2 / 8) sech^2 (k m)
// falls steadily with |m| and crosses zero once.
inline float saturationTurningPoint (float k) noexcept
{
    const auto slope = [k = (double) k] (double m)
    {
        const double sech = 1.0 / std::cosh (k * m);
        return 1.0 - k / 8.0 - 0.1125 * k * m * m + k * k / 8.0 * sech * sech;
    };

    double rising = 0.0, falling = 16.0;
    for (int i = 0; i < 60; ++i)
    {
        const double middle = 0.5 * (rising + falling);
        (slope (middle) > 0.0 ? rising : falling) = middle;
    }
    return (float) rising;
}

// Past its turning point the curve would fall again, change sign and grow
// with m^3, so a hot input would come out inverted and far above full scale.
// The stage holds the turning-point value there instead: its output is
// bounded and never falls as the input rises.
class Saturation
{
public:
    void setDrive (float newDrive) noexcept
    {
        if (! isSameValue (newDrive, drive))
        {
            drive = newDrive;
            turningPoint = saturationTurningPoint (newDrive);
        }
    }

    float limit() const noexcept { return turningPoint; }

    float process (float m) const noexcept
    {
        const float limited = m < -turningPoint ? -turningPoint : (m > turningPoint ? turningPoint : m);
        return saturationCurve (limited, drive);
    }

private:
    float drive = 1.0f;
    float turningPoint = saturationTurningPoint (1.0f);
};
} // namespace vesper
