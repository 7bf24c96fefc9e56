// libFuzzer target: any bytes handed to setStateInformation, checked by the state oracle.
#include "StateOracle.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The parameter state runs a timer, which needs JUCE's message machinery.
    static juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (const auto problem = StateOracle::check (data, size); ! problem.empty())
    {
        std::fprintf (stderr, "state oracle: %s\n", problem.c_str());
        std::abort();
    }

    return 0;
}
