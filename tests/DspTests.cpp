#include "dsp/Decibels.h"
#include "dsp/GainCurve.h"
#include "dsp/GainSmoother.h"
#include "dsp/InputDrive.h"
#include "dsp/PeakDetector.h"
#include "dsp/Saturation.h"
#include "dsp/ToneShelf.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstring>

namespace
{
TEST (Decibels, MinusOneHundredStandsForSilenceBothWays)
{
    EXPECT_FLOAT_EQ (vesper::decibelsToGain (-6.0f), 0.5011872f);
    EXPECT_FLOAT_EQ (vesper::decibelsToGain (0.0f), 1.0f);
    EXPECT_EQ (vesper::decibelsToGain (-100.0f), 0.0f);
    EXPECT_EQ (vesper::decibelsToGain (-250.0f), 0.0f);
    EXPECT_FLOAT_EQ (vesper::gainToDecibels (0.5011872f), -6.0f);
    EXPECT_EQ (vesper::gainToDecibels (0.0f), -100.0f);
    EXPECT_EQ (vesper::gainToDecibels (-1.0f), -100.0f);
    EXPECT_EQ (vesper::gainToDecibels (1.0e-9f), -100.0f);

    vesper::CachedGain cached;
    EXPECT_EQ (cached (0.0f), 1.0f);
    EXPECT_FLOAT_EQ (cached (-6.0f), 0.5011872f);
    EXPECT_FLOAT_EQ (cached (12.0f), vesper::decibelsToGain (12.0f));
}

TEST (InputDrive, StepsSelectMixAndDriveAndTheFirstBoostWins)
{
    struct Row { float raw; float wet; float drive; };
    const Row rows[] = {
        { 0.0f, 0.0f, 1.0f }, { 1.0f, 0.125f, 1.5135613f }, { 2.0f, 0.25f, 1.3335214f },
        { 3.0f, 0.5f, 1.0f }, { 4.0f, 0.75f, 1.0f }, { 2.5f, 0.5f, 1.0f }, { 1.49f, 0.125f, 1.5135613f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.raw);
        const auto step = vesper::mixStepFor (row.raw);
        EXPECT_EQ (step.wetAmount, row.wet);
        EXPECT_FLOAT_EQ (step.drive, row.drive);
    }

    struct Switches { float boost1, boost2, boost3, gain; };
    const Switches switches[] = {
        { 1, 0, 0, 1.1220185f }, { 0, 1, 0, 1.2589254f }, { 0, 0, 1, 1.4125376f },
        { 1, 0, 1, 1.1220185f }, { 0, 1, 1, 1.2589254f }, { 0, 0, 0, 1.0f },
    };
    for (const auto& row : switches)
        EXPECT_FLOAT_EQ (vesper::boostGainFor (row.boost1, row.boost2, row.boost3), row.gain)
            << row.boost1 << row.boost2 << row.boost3;
}

TEST (PeakDetector, TakesTheLoudestDrivenChannel)
{
    float left[] = { 0.0f, 0.5f, -0.25f };
    float right[] = { 0.0f, -0.1f, 1.0f };
    const float* channels[] = { left, right };
    const auto level = [&channels] (int sample, float stepDrive, float boost)
    { return vesper::peakLevelDb (vesper::drivenPeak (channels, 2, sample, stepDrive, boost)); };

    EXPECT_EQ (level (0, 1.0f, 1.0f), -100.0f);
    EXPECT_NEAR (level (1, 1.0f, 1.0f), -6.0206f, 1e-4f);
    EXPECT_NEAR (level (2, 1.0f, 1.0f), 0.0f, 1e-5f);
    EXPECT_NEAR (level (2, 1.3335214f, 1.1220185f), 3.5f, 1e-4f);
    EXPECT_FLOAT_EQ (vesper::drivenPeak (channels, 1, 2, 2.0f, 1.0f), 0.5f + 1.0e-9f);
    EXPECT_EQ (vesper::drivenPeak (channels, 0, 2, 1.0f, 1.0f), 0.0f);
}

TEST (GainCurve, HardAndSoftKnee)
{
    struct Row { float level, threshold, knee, ratio, expected; };
    const Row rows[] = {
        { -6.0f, -18.0f, 0.0f, 2.0f, -6.0f },
        { -18.0f, -18.0f, 0.0f, 2.0f, 0.0f },
        { -17.9f, -18.0f, 0.0f, 2.0f, -0.05f },
        { -18.1f, -18.0f, 0.0f, 2.0f, 0.0f },
        { -30.0f, -18.0f, 0.0f, 2.0f, 0.0f },
        { -30.0f, -20.0f, 10.0f, 4.0f, 0.0f },
        { -22.5f, -20.0f, 10.0f, 4.0f, 0.46875f },
        { -20.0f, -20.0f, 10.0f, 4.0f, 0.0f },
        { -17.5f, -20.0f, 10.0f, 4.0f, -1.40625f },
        { -15.0f, -20.0f, 10.0f, 4.0f, -3.75f },
        { -10.0f, -20.0f, 10.0f, 4.0f, -7.5f },
        { -28.0f, -18.0f, 40.0f, 20.0f, 2.375f }, // the knee's largest lift
        { -100.0f, -60.0f, 40.0f, 20.0f, 0.0f },
        { 12.0f, -18.0f, 0.0f, 1.0f, 0.0f },
        { 12.0f, -18.0f, 30.0f, 1.0f, 0.0f },
        { 46.0f, -60.0f, 0.0f, 20.0f, -100.7f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (::testing::Message() << "level " << row.level << " knee " << row.knee);
        EXPECT_NEAR (vesper::gainChangeDb (row.level, row.threshold, row.knee, row.ratio), row.expected, 1e-4f);
    }

    // No level makes the lift larger than K (1 - 1/R) / 16.
    for (float level = -80.0f; level < 0.0f; level += 0.01f)
        EXPECT_LE (vesper::gainChangeDb (level, -18.0f, 40.0f, 20.0f), 2.375f + 1e-5f);
}

// The bound the saturation's limit relies on: no level, threshold, knee or
// ratio in the parameters' ranges gets more gain than largestCurveGain.
TEST (GainCurve, NeverRaisesALevelBeyondItsLargestGain)
{
    float largestDb = -1000.0f;
    for (float knee = 0.0f; knee <= 40.0f; knee += 1.0f)
        for (float ratio = 1.0f; ratio <= 20.0f; ratio += 0.5f)
            for (float over = -30.0f; over <= 30.0f; over += 0.05f)
                largestDb = std::max (largestDb, vesper::gainChangeDb (-20.0f + over, -20.0f, knee, ratio));
    EXPECT_GT (largestDb, 2.0f) << "the widest knee lifts by nearly 2.5 dB";
    EXPECT_LT (vesper::decibelsToGain (largestDb), vesper::largestCurveGain);
}

TEST (GainSmoother, CoefficientsAndDirection)
{
    struct Row { float ms; float expected; };
    const Row rows[] = { { 3.0f, 0.9930796f }, { 100.0f, 0.9997917f }, { 0.1f, 0.8119364f },
                         { 200.0f, 0.9998958f }, { 10.0f, 0.9979188f }, { 2000.0f, 0.9999896f } };
    for (const auto& row : rows)
        EXPECT_FLOAT_EQ (vesper::smoothingCoefficient (48000.0, row.ms), row.expected) << row.ms << " ms";

    const vesper::GainSmoother smoother { 0.5f, 0.9f };
    EXPECT_FLOAT_EQ (smoother.next (1.0f, 0.0f), 0.5f);    // falling: attack
    EXPECT_FLOAT_EQ (smoother.next (0.0f, 1.0f), 0.1f);    // rising: release
    EXPECT_FLOAT_EQ (smoother.next (0.5f, 0.5f), 0.5f);
    EXPECT_EQ (smoother.next (0.25f, 0.0f), 0.125f);
}

TEST (Saturation, CurveValuesAndSmallSignalGain)
{
    struct Drive { float lumizer, drive; };
    for (const auto& row : { Drive { 0.0f, 1.0f }, Drive { 3.0f, 1.5175f }, Drive { 4.0f, 1.69f } })
        EXPECT_FLOAT_EQ (vesper::saturationDriveFor (row.lumizer), row.drive) << "lumizer " << row.lumizer;

    struct Point { float m, drive, expected, tolerance; };
    const Point points[] = {
        { 1.0f, 1.0f, 0.9326993f, 1e-6f }, { 3.0f, 1.0f, 1.73688f, 1e-5f }, { -1.0f, 1.0f, -0.9326993f, 1e-6f },
        { 0.0f, 1.69f, 0.0f, 0.0f },
    };
    for (const auto& row : points)
        EXPECT_NEAR (vesper::saturationCurve (row.m, row.drive), row.expected, row.tolerance) << row.m << " at drive " << row.drive;
    EXPECT_NEAR (vesper::saturationCurve (1.0e-4f, 1.69f) / 1.0e-4f, 1.1458f, 1e-4f) << "small-signal gain";
}

// The turning point is the float nearest the root of the curve's slope, for
// every drive "lumizer" gives: the same as a 60-step bisection finds.
TEST (Saturation, TurningPointIsWhereTheSlopeCrossesZero)
{
    const auto bisection = [] (double k)
    {
        const auto slope = [k] (double m)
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
    };

    int mismatches = 0;
    for (int i = 0; i <= 8000; ++i)
    {
        const auto drive = vesper::saturationDriveFor ((float) i / 2000.0f);
        if (! vesper::isSameValue (vesper::saturationTurningPoint (drive), bisection (drive)))
            ++mismatches;
    }
    EXPECT_EQ (mismatches, 0);
}

// Told, for a new drive, that no sample reaches the lowest turning point, the
// stage keeps the limit it has (which such samples never reach); told that
// one may, it works the limit out. A drive that holds is asked about once
// more, then gets its limit on the call after without being asked, and then
// none is asked again.
TEST (Saturation, WorksOutTheTurningPointOnlyForSamplesThatMayReachIt)
{
    int questions = 0;
    const auto largestInput = [&questions] (float magnitude)
    {
        return [&questions, magnitude] { ++questions; return magnitude; };
    };

    vesper::Saturation eager, lazy;
    eager.setDrive (1.69f);
    lazy.setDrive (1.69f, largestInput (1.5f));
    EXPECT_EQ (lazy.limit(), vesper::saturationTurningPoint (1.0f));
    for (float m = -2.0f; m <= 2.0f; m += 0.01f)
        EXPECT_EQ (lazy.process (m), eager.process (m)) << m;

    lazy.setDrive (1.5f, largestInput (2.5f));
    EXPECT_EQ (lazy.limit(), vesper::saturationTurningPoint (1.5f)) << "a sample may reach it";
    lazy.setDrive (1.69f, largestInput (1.0f));
    EXPECT_EQ (lazy.limit(), vesper::saturationTurningPoint (1.5f));
    EXPECT_EQ (questions, 3);

    lazy.setDrive (1.69f, largestInput (1.0f));
    EXPECT_EQ (lazy.limit(), vesper::saturationTurningPoint (1.5f)) << "held once: asked again";
    EXPECT_EQ (questions, 4);
    lazy.setDrive (1.69f, largestInput (1.0f));
    EXPECT_EQ (lazy.limit(), eager.limit()) << "the drive held";
    lazy.setDrive (1.69f, largestInput (2.5f));
    EXPECT_EQ (questions, 4) << "asked with the drive held";
    EXPECT_LT (vesper::lowestTurningPoint, vesper::saturationTurningPoint (vesper::saturationDriveFor (4.0f)));
}

// The stage follows the curve up to its turning point and holds it beyond.
TEST (Saturation, HoldsItsTurningPointValueBeyondIt)
{
    struct Row { float drive; float turningPoint; };
    const Row rows[] = { { 1.0f, 2.79f }, { 1.5175f, 2.18f }, { 1.69f, 2.04f } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.drive);
        vesper::Saturation saturation;
        saturation.setDrive (row.drive);
        EXPECT_NEAR (saturation.limit(), row.turningPoint, 0.01f);

        const auto peak = vesper::saturationCurve (saturation.limit(), row.drive);
        EXPECT_GT (peak, vesper::saturationCurve (saturation.limit() * 0.99f, row.drive));
        EXPECT_GT (peak, vesper::saturationCurve (saturation.limit() * 1.01f, row.drive));

        EXPECT_EQ (saturation.process (1.0f), vesper::saturationCurve (1.0f, row.drive));
        float previous = 0.0f;
        for (float m = 0.0f; m < 1.0e6f; m = m * 1.05f + 0.001f)
        {
            const auto y = saturation.process (m);
            EXPECT_GE (y, previous - 1e-6f) << m;
            EXPECT_EQ (saturation.process (-m), -y);
            previous = y;
        }
        EXPECT_EQ (saturation.process (1.0e6f), peak);
    }
}

TEST (ToneShelf, CornerBoostAndResponse)
{
    struct Row { float lumizer, corner, boostDb; };
    const Row rows[] = { { 0.0f, 100.0f, 0.0f }, { 3.0f, 1150.0f, 1.5f }, { 4.0f, 1500.0f, 2.0f } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.lumizer);
        EXPECT_FLOAT_EQ (vesper::toneShelfCornerHz (row.lumizer), row.corner);
        EXPECT_FLOAT_EQ (vesper::toneShelfBoostDb (row.lumizer), row.boostDb);

        const auto c = vesper::designToneShelf (48000.0, row.lumizer);
        const auto response = [&c] (double omega)
        {
            const auto z = std::polar (1.0, -omega);
            const auto b = [&c] (size_t i) { return (double) c[i]; };
            return std::abs ((b (0) + b (1) * z + b (2) * z * z) / (b (3) + b (4) * z + b (5) * z * z));
        };
        EXPECT_NEAR (response (0.0), 1.0, 1e-5);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (response (juce::MathConstants<double>::pi)), row.boostDb, 1e-3);
    }

    // With no boost the numerator equals the denominator: the filter passes the signal.
    const auto flat = vesper::designToneShelf (44100.0, 0.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ (flat[(size_t) i], flat[(size_t) i + 3]);
}
// The shelf's own design is JUCE's high shelf to the last bit, at every
// "lumizer" a host can set (every float from 0 to 4 is reachable) and sample rate.
TEST (ToneShelf, DesignIsJucesHighShelfBitForBit)
{
    juce::Random random (7);
    for (const auto sampleRate : { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 })
    {
        int mismatches = 0;
        for (int i = 0; i <= 200000; ++i)
        {
            const auto lumizer = i % 2 == 0 ? (float) i * (4.0f / 200000.0f) : random.nextFloat() * 4.0f;
            const auto ours = vesper::designToneShelf (sampleRate, lumizer);
            const auto juces = juceToneShelf (sampleRate, lumizer);
            mismatches += std::memcmp (ours.data(), juces.data(), sizeof (ours)) != 0 ? 1 : 0;
        }
        EXPECT_EQ (mismatches, 0) << sampleRate << " Hz";
    }
}

// A tone control, not a resonance: no sample comes out of the shelf more than
// twice as large as the largest that went in, whatever the waveform. The sum
// of the impulse response's magnitudes stays below 2 at every "lumizer" and
// sample rate.
TEST (ToneShelf, AmplifiesNoSampleBeyondItsPeakGain)
{
    constexpr double peakGain = 2.0;
    for (const auto sampleRate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        for (int step = 0; step <= 16; ++step)
        {
            const auto lumizer = (float) step * 0.25f;
            vesper::ToneShelf shelf;
            shelf.design (sampleRate, lumizer);
            float sample = 1.0f;
            float* channels[] = { &sample };
            double sum = 0.0;
            for (int n = 0; n < 100000; ++n)
            {
                shelf.step<1> (channels, 0);
                sum += std::abs (sample);
                sample = 0.0f;
            }
            EXPECT_LT (sum, peakGain) << sampleRate << " Hz, lumizer " << lumizer;
        }
    }
}

} // namespace
