#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <thread>

// The main thread runs JUCE's message loop, as a host's main thread does, and
// the tests run on a thread of their own, as the host's other threads do. A
// test hands what belongs to the message thread (opening the editor, a user's
// click, a look at the window) to the loop with onMessageThread; meanwhile the
// loop delivers what the plug-in posts (timers, attachments catching up), so a
// test can wait for its effect.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    auto& messageLoop = *juce::MessageManager::getInstance();

    int result = 1;
    std::thread tests ([&]
    {
        result = RUN_ALL_TESTS();
        messageLoop.stopDispatchLoop();
    });
    messageLoop.runDispatchLoop();
    tests.join();
    return result;
}
