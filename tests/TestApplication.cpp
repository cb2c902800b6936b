#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace
{
// The tests as a JUCE application, like the Standalone: the main thread runs
// JUCE's message loop, as a host's main thread does, and the tests run on a
// thread of their own, as a host's other threads do. A test hands what belongs
// to the message thread (opening the editor, a user's click, a look at the
// window) to the loop with onMessageThread; meanwhile the loop delivers what
// the plug-in posts (timers, attachments catching up), so a test can wait for
// its effect.
class TestApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "VesperTests"; }
    const juce::String getApplicationVersion() override { return "1"; }

    void initialise (const juce::String&) override
    {
        tests = std::thread ([this]
        {
            const auto failed = RUN_ALL_TESTS();
            testsEnded = true;
            juce::MessageManager::callAsync ([this, failed]
            {
                setApplicationReturnValue (failed);
                quit();
            });
        });
    }

    void shutdown() override
    {
        // The loop ended before the tests did (Ctrl-C): a test may be waiting
        // for the loop, so stop at once, as a plain test program would.
        if (! testsEnded)
            std::_Exit (128 + SIGINT);
        tests.join();
    }

private:
    std::thread tests;
    std::atomic<bool> testsEnded { false };
};
} // namespace

// What START_JUCE_APPLICATION writes, which JUCE refuses in code built with a
// plug-in's settings, as the tests are; GoogleTest takes its options first.
int main (int argc, char* argv[])
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return new TestApplication(); };
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
