/*
 * Gives tests read access, and for some fields write access, to the processor's private
 * signal-path fields, and groups them into flat lists. onePoles and followers pair each filter or
 * follower with the corner frequency or the attack and release times expected of it, which
 * PreparationTests uses to recompute coefficients. bloomNetworkState and runningState flatten
 * states into a float vector so that two processors can be compared element by element.
 */
#pragma once

#include "PluginProcessor.h"

#include <vector>

/** The tests' window into the processor's private signal-path state. */
struct ProcessorInspector
{
    using P = OrvaluneAudioProcessor;

    static double currentSampleRate (const P& p) { return p.currentSampleRate; }
    /* Returning a reference lets a test overwrite the value as well as read it. */
    static float& widthTarget (P& p) { return p.widthTarget; }
    static float& rainbowTarget (P& p) { return p.rainbowTarget; }
    static float& widthSmoothed (P& p) { return p.widthSmoothed; }
    static float& rainbowSmoothed (P& p) { return p.rainbowSmoothed; }
    static float& guardGain (P& p) { return p.guardGain; }
    static float& correlation (P& p) { return p.correlation; }
    static float& swirlPhase (P& p) { return p.swirlPhase; }
    static float& driftPhase (P& p) { return p.driftPhase; }
    /* Write positions are 64-bit; runningState casts them to float, which is exact only below
       2^24. */
    static std::uint64_t delayAWrite (const P& p) { return p.delayAWrite; }
    static std::uint64_t delayBWrite (const P& p) { return p.delayBWrite; }

    static float corrCoef (const P& p) { return p.corrCoef; }
    static float widthSmoothCoef (const P& p) { return p.widthSmoothCoef; }
    static float rainbowSmoothCoef (const P& p) { return p.rainbowSmoothCoef; }
    static float guardFallCoef (const P& p) { return p.guardFallCoef; }
    static float guardRiseCoef (const P& p) { return p.guardRiseCoef; }

    /** Every one-pole in declaration order, with its corner frequency. */
    static std::vector<std::pair<const OnePole*, float>> onePoles (const P& p)
    {
        /* The frequencies are the tests' expectations, not values read from the processor.
           PreparationTests reads index 1 as sideLow350, so the order must stay fixed. */
        return { { &p.sideLow120, 120.0f }, { &p.sideLow350, 350.0f }, { &p.sideLow2k, 2000.0f },
                 { &p.sideLow8k, 8000.0f }, { &p.bassCutA, 120.0f }, { &p.bassCutB, 120.0f },
                 { &p.midCutA, 180.0f }, { &p.midCutB, 180.0f }, { &p.midLow750, 750.0f },
                 { &p.midLow3200, 3200.0f }, { &p.midLow9000, 9000.0f } };
    }

    struct FollowerTimes { const Follower* follower; float attackMs, releaseMs; };

    static std::vector<FollowerTimes> followers (const P& p)
    {
        /* PreparationTests reads index 0 as levelFollower and index 6 as fastMidFollower. */
        return { { &p.levelFollower, 45.0f, 420.0f }, { &p.outPeakFollower, 28.0f, 190.0f },
                 { &p.midPowerFollower, 70.0f, 850.0f }, { &p.sidePowerFollower, 70.0f, 850.0f },
                 { &p.midHighPowerFollower, 70.0f, 850.0f }, { &p.bloomPowerFollower, 18.0f, 420.0f },
                 { &p.fastMidFollower, 1.5f, 65.0f }, { &p.slowMidFollower, 32.0f, 310.0f } };
    }

    static const DcBlocker& colourDcBlock (const P& p) { return p.colourDcBlock; }

    /** Everything that runs whether or not the bloom is heard. */
    static std::vector<float> bloomNetworkState (const P& p)
    {
        /* Layout: the bloom allpass states, five mid filter states, six follower envelopes, then
           the swirl phase. */
        std::vector<float> s (p.bloomAllpass.begin(), p.bloomAllpass.end());

        for (auto* f : { &p.midCutA, &p.midCutB, &p.midLow750, &p.midLow3200, &p.midLow9000 })
            s.push_back (f->state);

        for (auto* f : { &p.midPowerFollower, &p.sidePowerFollower, &p.fastMidFollower, &p.slowMidFollower,
                         &p.bloomPowerFollower, &p.midHighPowerFollower })
            s.push_back (f->env);

        s.push_back (p.swirlPhase);
        return s;
    }

    /** Every running state that preparation clears, flattened. */
    static std::vector<float> runningState (const P& p)
    {
        /* Targets, smoothed values, correlation and guard gain are not included here, so tests
           check them separately. */
        std::vector<float> s;

        for (auto& [filter, frequency] : onePoles (p))
            s.push_back (filter->state);

        for (auto& f : followers (p))
            s.push_back (f.follower->env);

        s.insert (s.end(), p.delayA.begin(), p.delayA.end());
        s.insert (s.end(), p.delayB.begin(), p.delayB.end());
        s.insert (s.end(), p.bloomAllpass.begin(), p.bloomAllpass.end());
        s.push_back (p.colourDcBlock.x1);
        s.push_back (p.colourDcBlock.y1);
        s.push_back (p.sideAllpass);
        s.push_back (p.driftPhase);
        s.push_back (p.swirlPhase);
        /* Test runs of a few thousand samples stay far below the 2^24 limit of exact float
           conversion. */
        s.push_back (static_cast<float> (p.delayAWrite));
        s.push_back (static_cast<float> (p.delayBWrite));
        return s;
    }
};
