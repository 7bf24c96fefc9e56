// libFuzzer target: any bytes handed to setStateInformation, checked by the state oracle.
#include "StateOracle.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The parameter state runs a timer, which needs JUCE's message machinery. It stays alive until the
    // process ends: libFuzzer exits from wherever it stops, and JUCE must not shut down under live objects.
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInitialiser);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static auto* checker = new StateOracle::Checker();

    if (const auto problem = checker->check (data, size); ! problem.empty())
    {
        std::fprintf (stderr, "state oracle: %s\n", problem.c_str());
        std::abort();
    }

    return 0;
}
