#pragma once

#include <cmath>

/** The small value types the widening path is built from. All state is single precision and lives by
    value inside the processor, so nothing here allocates.
*/

/** Limits x to 0..1 with comparisons that let a NaN through unchanged. */
inline float clamp01 (float x) noexcept
{
    if (x < 0.0f)
        return 0.0f;

    if (x > 1.0f)
        return 1.0f;

    return x;
}

/** Cubic ease, 0 at 0, 0.5 at 0.5, 1 at 1, flat at both ends. */
inline float smoothStep (float x) noexcept
{
    x = clamp01 (x);
    return x * x * (3.0f - 2.0f * x);
}

/** One-pole low-pass; a coefficient of 0 passes the input through. */
struct OnePole
{
    float coef = 0.0f;
    float state = 0.0f;

    float process (float x) noexcept
    {
        state = coef * state + (1.0f - coef) * x;
        return state;
    }
};

/** Envelope follower: attack while the input is strictly above the envelope, release otherwise (a NaN
    input takes the release branch).
*/
struct Follower
{
    float sampleRate = 44100.0f;
    float attack = 0.0f;
    float release = 0.0f;
    float env = 0.0f;

    float process (float x) noexcept
    {
        const float k = x > env ? attack : release;
        env = k * env + (1.0f - k) * x;
        return env;
    }
};

/** First-order DC blocker. */
struct DcBlocker
{
    float coef = 0.999f;
    float x1 = 0.0f;
    float y1 = 0.0f;

    float process (float x) noexcept
    {
        const float y = x - x1 + coef * y1;
        x1 = x;
        y1 = y;
        return y;
    }
};

/** First-order allpass (z^-1 - g) / (1 - g z^-1) with its one state value held outside. */
inline float processAllpassStage (float& state, float g, float x) noexcept
{
    const float y = state - g * x;
    state = x + g * y;
    return y;
}

/** Hyperbolic tangent of a float, evaluated in double precision and rounded once, so it is as accurate as
    the C library's single-precision tanh (within its last bit) at a fraction of the cost.
*/
inline float singleTanh (float x) noexcept
{
    const double xd = x;

    if (xd > 10.0 || xd < -10.0)            // tanh has rounded to +-1 long before; keeps exp finite
        return xd > 0.0 ? 1.0f : -1.0f;

    if (xd < 0x1p-12 && xd > -0x1p-12)      // the cubic term is below half a float step here
        return x;

    const double e = std::exp (2.0 * xd);
    return static_cast<float> ((e - 1.0) / (e + 1.0));
}

/** Base-10 logarithm of a float, evaluated in double precision and rounded once. */
inline float singleLog10 (float x) noexcept
{
    return static_cast<float> (std::log (static_cast<double> (x)) * 0.43429448190325182765);
}

/** Ten to the power x in single precision. */
inline float tenToThePower (float x) noexcept
{
   #if defined (__APPLE__)
    return __exp10f (x);
   #elif defined (__GLIBC__)
    return exp10f (x);
   #else
    return std::pow (10.0f, x);
   #endif
}
