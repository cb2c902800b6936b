#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// The test thread doubles as JUCE's message thread, as the host's main thread
// does in a DAW.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
