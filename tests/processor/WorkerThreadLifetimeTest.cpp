// A processor built and destroyed on a worker thread while the message thread runs its timers:
// a timer call that was already picked when the processor went away must not reach it.

#include "ProcessorFixtures.h"

#include <atomic>
#include <thread>

using namespace processortest;

TEST (WorkerThreadLifetime, ProcessorsComeAndGoOnAWorkerWhileTheMessageThreadTicks)
{
    std::atomic<bool> done { false };

    std::thread worker ([&]
    {
        for (int i = 0; i < 40; ++i)
        {
            auto processor = makeVst3Processor();
            std::this_thread::sleep_for (std::chrono::milliseconds (i % 20));
            processor.reset();
        }

        done = true;
    });

    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    worker.join();
    pumpMessages();   // the timers handed back to the message thread are deleted here
    SUCCEED();
}

TEST (WorkerThreadLifetime, AStoppedTickerIsNeverCalledAgain)
{
    std::atomic<int> calls { 0 };
    qel::MessageThreadTicker ticker;
    ticker.start (1, [&] { ++calls; });
    pumpMessages (50);
    EXPECT_GT (calls.load(), 0);
    EXPECT_TRUE (ticker.isRunning());

    std::thread ([&] { ticker.stop(); }).join();
    const int stoppedAt = calls.load();
    pumpMessages (50);
    EXPECT_EQ (calls.load(), stoppedAt);
    EXPECT_FALSE (ticker.isRunning());
}
