#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// The test thread doubles as JUCE's message thread, as the host's main thread
// does in a DAW, and no loop runs: for tests that call the plug-in from the
// message thread and need no message delivered. Tests of the editor run with
// a loop (TestApplication.cpp).
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
