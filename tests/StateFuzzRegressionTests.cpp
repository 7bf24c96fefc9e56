// Replays every blob the state fuzzer keeps (its seeds and every finding) through the same oracle the
// fuzzer uses, each under a time limit, so a finding stays fixed in ordinary and sanitizer builds.
#include "StateOracle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace
{
    /** Ends the test binary when a blob takes longer than its time limit: a hang fails instead of
        stalling the run.
    */
    class Watchdog
    {
    public:
        Watchdog (juce::String blobName, std::chrono::seconds limit)
            : name (std::move (blobName)),
              thread ([this, limit]
              {
                  std::unique_lock lock (mutex);

                  if (! finishedInTime.wait_for (lock, limit, [this] { return finished; }))
                  {
                      std::fprintf (stderr, "state blob %s took longer than its time limit\n", name.toRawUTF8());
                      std::_Exit (1);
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
