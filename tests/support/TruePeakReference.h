#pragma once

// An independent true-peak measurement for tests: band-limited reconstruction of the sampled
// signal by a long Kaiser-windowed sinc (cut off at half the sample rate, ±128 input samples),
// evaluated at 16 points per sample period. Slow and exact enough to judge a limiter by.

#include <cmath>
#include <vector>

namespace testsupport
{

class TruePeakReference
{
public:
    explicit TruePeakReference (int oversampling = 16, int halfLength = 128, double beta = 12.0)
        : factor (oversampling), half (halfLength)
    {
        // kernel[k][j]: the weight of input sample n + 1 - half + j for the point n + k / factor.
        kernel.assign ((size_t) factor, std::vector<double> ((size_t) (2 * half), 0.0));
        const double pi = 3.14159265358979323846;
        for (int k = 0; k < factor; ++k)
            for (int j = 0; j < 2 * half; ++j)
            {
                const double t = (double) k / factor - (double) (j + 1 - half);   // distance to that input sample
                const double x = t / (double) half;
                if (std::abs (x) >= 1.0)
                    continue;
                const double sinc = std::abs (t) < 1.0e-12 ? 1.0 : std::sin (pi * t) / (pi * t);
                kernel[(size_t) k][(size_t) j] = sinc * besselI0 (beta * std::sqrt (1.0 - x * x)) / besselI0 (beta);
            }
    }

    /** The largest absolute value of the reconstructed signal, as a factor (the signal is taken
        as silent outside the given samples). */
    template <typename T>
    double peak (const T* x, int count) const
    {
        double m = 0.0;
        for (int n = -1; n < count; ++n)
            for (int k = 0; k < factor; ++k)
            {
                double acc = 0.0;
                const auto& h = kernel[(size_t) k];
                for (int j = 0; j < 2 * half; ++j)
                {
                    const int i = n + 1 - half + j;
                    if (i >= 0 && i < count)
                        acc += h[(size_t) j] * (double) x[i];
                }
                m = std::max (m, std::abs (acc));
            }
        return m;
    }

    template <typename T>
    double peakDb (const T* x, int count) const
    {
        const double p = peak (x, count);
        return p > 0.0 ? 20.0 * std::log10 (p) : -HUGE_VAL;
    }

private:
    static double besselI0 (double x)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 60; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
            if (term < sum * 1.0e-17)
                break;
        }
        return sum;
    }

    int factor, half;
    std::vector<std::vector<double>> kernel;
};

} // namespace testsupport
