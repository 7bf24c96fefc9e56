// Replays every blob the state fuzzer keeps (its seeds and every finding) through the same oracle the
// fuzzer uses, each under a time limit, so a finding stays fixed in ordinary and sanitizer builds.
#include "StateOracle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace
{
    /** Ends the test binary when a blob uses more processor time than its limit, or hangs: a slow or stuck
        blob fails instead of stalling the run. The limit counts the processor time the process spends
        (std::clock), not time on the wall clock, so a machine busy with other work does not make a blob
        look slow; only a blob that has not finished after a long wall-clock time is taken as stuck.
    */
    class Watchdog
    {
    public:
        Watchdog (juce::String blobName, std::chrono::seconds processorTimeLimit)
            : name (std::move (blobName)),
              thread ([this, processorTimeLimit]
              {
                  using namespace std::chrono;
                  const auto processorTimeAtStart = std::clock();
                  const auto stuckAfter = steady_clock::now() + minutes (5);
                  std::unique_lock lock (mutex);

                  while (! finishedInTime.wait_for (lock, milliseconds (100), [this] { return finished; }))
                  {
                      const auto processorSeconds = (double) (std::clock() - processorTimeAtStart) / CLOCKS_PER_SEC;

                      if (processorSeconds > (double) processorTimeLimit.count())
                          fail ("used more processor time than its limit of", processorTimeLimit);

                      if (steady_clock::now() > stuckAfter)
                          fail ("has not finished within", duration_cast<seconds> (minutes (5)));
                  }
              })
        {
        }

        ~Watchdog()
        {
            {
                const std::lock_guard lock (mutex);
                finished = true;
            }

            finishedInTime.notify_one();
            thread.join();
        }

    private:
        [[noreturn]] void fail (const char* what, std::chrono::seconds limit) const
        {
            std::fprintf (stderr, "state blob %s %s %d s\n", name.toRawUTF8(), what, (int) limit.count());
            std::_Exit (1);
        }

        juce::String name;
        std::mutex mutex;
        std::condition_variable finishedInTime;
        bool finished = false;
        std::thread thread;
    };

    juce::Array<juce::File> blobsIn (const char* directory)
    {
        auto files = juce::File (directory).findChildFiles (juce::File::findFiles, false, "*");
        files.sort();
        return files;
    }
}

TEST (StateFuzzFindings, EveryKeptBlobChangesNothingOrRestoresSaneValues)
{
    StateOracle::Checker checker;

    for (const auto* directory : { ZUNORA_STATE_REGRESSIONS_DIR, ZUNORA_STATE_CORPUS_DIR })
    {
        const auto files = blobsIn (directory);
        ASSERT_FALSE (files.isEmpty()) << "no blobs in " << directory;

        for (const auto& file : files)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();

            const Watchdog watchdog (file.getFileName(), std::chrono::seconds (20));
            EXPECT_EQ (checker.check (bytes.getData(), bytes.getSize()), "") << file.getFileName();
        }
    }
}
