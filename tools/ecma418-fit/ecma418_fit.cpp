// Offline generator of the ECMA-418 weighting cascades for the standard sample rates.
//
// The 48000 Hz cascade (reference-48000.txt: 22 sections b0 b1 b2 a1 a2) is the reference
// design. For every other standard rate this program starts from the reference sections
// moved to the new rate (matched-z: every pole and zero keeps its analog frequency and
// damping), then refines all sections together with a damped Gauss-Newton
// (Levenberg-Marquardt) fit of the magnitude in dB to the reference response on a dense
// logarithmic grid. The structure is kept: section 0 and section 21 are free second-order
// sections, sections 1..20 are peaking sections (b1 == a1). Unstable steps are rejected.
//
// Usage: ecma418_fit reference-48000.txt output.cpp
// The output is the table source file of the weighting filters (Ecma418Tables.cpp).

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int numSections = 22;
const double standardRates[] { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

struct Section { double b0, b1, b2, a1, a2; };
using Cascade = std::vector<Section>;
using cd = std::complex<double>;

double sectionMag2 (const Section& s, double w)
{
    const cd e1 = std::polar (1.0, -w), e2 = std::polar (1.0, -2.0 * w);
    const cd n = s.b0 + s.b1 * e1 + s.b2 * e2;
    const cd d = 1.0 + s.a1 * e1 + s.a2 * e2;
    return std::norm (n) / std::norm (d);
}

double cascadeDb (const Cascade& c, double f, double fs)
{
    const double w = 2.0 * pi * f / fs;
    double m2 = 1.0;
    for (const auto& s : c)
        m2 *= sectionMag2 (s, w);
    return 10.0 * std::log10 (m2);
}

bool stable (const Section& s)
{
    return std::abs (s.a2) < 0.99995 && std::abs (s.a1) < 1.0 + s.a2 - 1.0e-9;
}

// Roots of z^2 + p z + q (as a polynomial in z after multiplying by z^2).
std::pair<cd, cd> roots (double p, double q)
{
    const cd disc = std::sqrt (cd (p * p - 4.0 * q, 0.0));
    return { (-p + disc) / 2.0, (-p - disc) / 2.0 };
}

cd matchedZ (cd z, double fromRate, double toRate)
{
    if (std::abs (z) < 1.0e-12)
        return z;
    cd s = std::log (z) * fromRate;   // analog root (real part: damping, imag: rad/s)

    // Roots at or next to the old Nyquist frequency (negative real ones included) only
    // shape the top of the old band: they are kept where they are, so that they stay
    // real or conjugate; the fit below takes care of the rest.
    if (std::abs (std::arg (z)) > 0.9 * pi)
        return z;

    double im = s.imag() / toRate;
    // Roots above the new Nyquist frequency are parked just below it.
    const double limit = 0.985 * pi;
    if (std::abs (im) > limit)
        im = std::copysign (limit, im);
    return std::exp (cd (s.real() / toRate, im));
}

Section mapSection (const Section& s, double fromRate, double toRate, bool peaking)
{
    // Poles: matched-z. Numerator: the real coefficients whose response relative to
    // the original section is closest to 1 (a linear least-squares fit) in the band both
    // rates share, so that a section's level away from its poles is kept.
    auto [p1, p2] = roots (s.a1, s.a2);
    p1 = matchedZ (p1, fromRate, toRate);
    p2 = matchedZ (p2, fromRate, toRate);

    Section r {};
    r.a1 = -(p1 + p2).real();
    r.a2 = (p1 * p2).real();

    // Basis responses: free numerator b0 + b1 z^-1 + b2 z^-2, or for peaking sections
    // (b1 == a1) the form 1 + k (1 - z^-2) + e z^-2 over the denominator.
    const int numBasis = peaking ? 2 : 3;
    double A[3][3] {}, y[3] {};
    const double fTop = std::min (0.42 * std::min (fromRate, toRate), 20000.0);

    for (double f = 20.0; f <= fTop; f *= 1.02)
    {
        const cd eOld1 = std::polar (1.0, -2.0 * pi * f / fromRate);
        const cd hOld = (s.b0 + s.b1 * eOld1 + s.b2 * eOld1 * eOld1) / (1.0 + s.a1 * eOld1 + s.a2 * eOld1 * eOld1);
        const cd e1 = std::polar (1.0, -2.0 * pi * f / toRate);
        const cd e2 = e1 * e1;
        const cd d = 1.0 + r.a1 * e1 + r.a2 * e2;

        cd basis[3];
        cd offset = 0.0;
        if (peaking)
        {
            offset = 1.0;
            basis[0] = (1.0 - e2) / d;
            basis[1] = e2 / d;
        }
        else
        {
            basis[0] = 1.0 / d;
            basis[1] = e1 / d;
            basis[2] = e2 / d;
        }

        // Minimise |(offset + sum c_k basis_k) / hOld - 1|^2
        const cd target = 1.0 - offset / hOld;
        for (int i = 0; i < numBasis; ++i)
        {
            const cd bi = basis[i] / hOld;
            y[i] += (std::conj (bi) * target).real();
            for (int j = 0; j < numBasis; ++j)
                A[i][j] += (std::conj (bi) * (basis[j] / hOld)).real();
        }
    }

    // Gaussian elimination (the systems are tiny and well posed)
    double c[3] {};
    for (int i = 0; i < numBasis; ++i)
        for (int k = i + 1; k < numBasis; ++k)
        {
            const double m = A[k][i] / A[i][i];
            for (int j = i; j < numBasis; ++j)
                A[k][j] -= m * A[i][j];
            y[k] -= m * y[i];
        }
    for (int i = numBasis; i-- > 0;)
    {
        double sum = y[i];
        for (int j = i + 1; j < numBasis; ++j)
            sum -= A[i][j] * c[j];
        c[i] = sum / A[i][i];
    }

    if (peaking)
    {
        r.b0 = 1.0 + c[0];
        r.b1 = r.a1;
        r.b2 = r.a2 - c[0] + c[1];
    }
    else
    {
        r.b0 = c[0];
        r.b1 = c[1];
        r.b2 = c[2];
    }
    return r;
}

//==============================================================================
// Parameter vector: section 0 (5), sections 1..20 (b0, b2, a1, a2), section 21 (5).
std::vector<double> pack (const Cascade& c)
{
    std::vector<double> p;
    for (int i = 0; i < numSections; ++i)
    {
        const auto& s = c[(size_t) i];
        if (i == 0 || i == numSections - 1)
            p.insert (p.end(), { s.b0, s.b1, s.b2, s.a1, s.a2 });
        else
            p.insert (p.end(), { s.b0, s.b2, s.a1, s.a2 });
    }
    return p;
}

Cascade unpack (const std::vector<double>& p)
{
    Cascade c;
    size_t k = 0;
    for (int i = 0; i < numSections; ++i)
    {
        if (i == 0 || i == numSections - 1)
        {
            c.push_back ({ p[k], p[k + 1], p[k + 2], p[k + 3], p[k + 4] });
            k += 5;
        }
        else
        {
            c.push_back ({ p[k], p[k + 2], p[k + 1], p[k + 2], p[k + 3] });
            k += 4;
        }
    }
    return c;
}

struct Grid
{
    std::vector<double> f, target, weight;
};

Grid makeGrid (const Cascade& reference, double fs)
{
    Grid g;
    // Up to 0.46 fs, or close to the Nyquist frequency where it lies inside the audio band.
    const double top = fs < 44100.0 ? 0.495 * fs : 0.46 * fs;
    const double fEnd = std::max (top, 20000.0);
    const int n = 600;
    const double fLow = 10.0;

    for (int i = 0; i < n; ++i)
    {
        const double f = fLow * std::pow (fEnd / fLow, i / (double) (n - 1));
        if (f > top)
            break;

        double t, w;
        if (f <= 20000.0)
        {
            t = cascadeDb (reference, f, 48000.0);
            w = (f < 20.0) ? 0.3 : 1.0;
            if (f > 16000.0)
                w = 0.5;
        }
        else
        {
            // Beyond the reference's range: continue its roll-off at 12 dB per octave.
            t = cascadeDb (reference, 20000.0, 48000.0) - 40.0 * std::log10 (f / 20000.0);
            w = 0.05;
        }

        g.f.push_back (f);
        g.target.push_back (t);
        g.weight.push_back (w);
    }

    // Make sure the tabulated frequencies themselves are on the grid with extra weight.
    const double table[] { 20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000,
                           1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000 };
    for (double f : table)
    {
        if (f > fs / 2.0)
            continue;
        g.f.push_back (f);
        g.target.push_back (cascadeDb (reference, f, 48000.0));
        g.weight.push_back (3.0);
    }

    return g;
}

bool allStable (const Cascade& c)
{
    return std::all_of (c.begin(), c.end(), stable);
}

std::vector<double> residuals (const std::vector<double>& p, const Grid& g, double fs)
{
    const auto c = unpack (p);
    std::vector<double> r (g.f.size());
    for (size_t i = 0; i < g.f.size(); ++i)
        r[i] = g.weight[i] * (cascadeDb (c, g.f[i], fs) - g.target[i]);
    return r;
}

double sumSquares (const std::vector<double>& r)
{
    double s = 0.0;
    for (double x : r)
        s += x * x;
    return s;
}

// Solves A x = b (A symmetric positive definite) by Cholesky; false when it fails.
bool solve (std::vector<double> A, std::vector<double> b, size_t n, std::vector<double>& x)
{
    for (size_t j = 0; j < n; ++j)
    {
        double d = A[j * n + j];
        for (size_t k = 0; k < j; ++k)
            d -= A[j * n + k] * A[j * n + k];
        if (d <= 0.0)
            return false;
        d = std::sqrt (d);
        A[j * n + j] = d;
        for (size_t i = j + 1; i < n; ++i)
        {
            double s = A[i * n + j];
            for (size_t k = 0; k < j; ++k)
                s -= A[i * n + k] * A[j * n + k];
            A[i * n + j] = s / d;
        }
    }
    for (size_t i = 0; i < n; ++i)
    {
        double s = b[i];
        for (size_t k = 0; k < i; ++k)
            s -= A[i * n + k] * b[k];
        b[i] = s / A[i * n + i];
    }
    for (size_t i = n; i-- > 0;)
    {
        double s = b[i];
        for (size_t k = i + 1; k < n; ++k)
            s -= A[k * n + i] * b[k];
        b[i] = s / A[i * n + i];
    }
    x = b;
    return true;
}

Cascade fit (const Cascade& start, const Grid& g, double fs, int iterations)
{
    auto p = pack (start);
    const size_t n = p.size(), m = g.f.size();
    auto r = residuals (p, g, fs);
    double cost = sumSquares (r);
    double lambda = 1.0e-3;

    for (int it = 0; it < iterations; ++it)
    {
        // Jacobian by central differences
        std::vector<double> J (m * n);
        for (size_t k = 0; k < n; ++k)
        {
            const double h = 1.0e-8 * std::max (1.0, std::abs (p[k]));
            auto pp = p, pm = p;
            pp[k] += h;
            pm[k] -= h;
            const auto rp = residuals (pp, g, fs), rm = residuals (pm, g, fs);
            for (size_t i = 0; i < m; ++i)
                J[i * n + k] = (rp[i] - rm[i]) / (2.0 * h);
        }

        std::vector<double> JtJ (n * n, 0.0), Jtr (n, 0.0);
        for (size_t i = 0; i < m; ++i)
            for (size_t a = 0; a < n; ++a)
            {
                const double ja = J[i * n + a];
                if (ja == 0.0)
                    continue;
                Jtr[a] += ja * r[i];
                for (size_t b = 0; b <= a; ++b)
                    JtJ[a * n + b] += ja * J[i * n + b];
            }
        for (size_t a = 0; a < n; ++a)
            for (size_t b = 0; b < a; ++b)
                JtJ[b * n + a] = JtJ[a * n + b];

        bool improved = false;
        for (int tries = 0; tries < 12 && ! improved; ++tries)
        {
            auto A = JtJ;
            for (size_t a = 0; a < n; ++a)
                A[a * n + a] += lambda * (JtJ[a * n + a] + 1.0e-12);
            std::vector<double> neg (n), step;
            for (size_t a = 0; a < n; ++a)
                neg[a] = -Jtr[a];
            if (solve (A, neg, n, step))
            {
                auto q = p;
                for (size_t a = 0; a < n; ++a)
                    q[a] += step[a];
                if (allStable (unpack (q)))
                {
                    const auto rq = residuals (q, g, fs);
                    const double cq = sumSquares (rq);
                    if (cq < cost)
                    {
                        p = q;
                        r = rq;
                        const double gain = cost - cq;
                        cost = cq;
                        lambda = std::max (lambda * 0.3, 1.0e-12);
                        improved = true;
                        if (gain < 1.0e-12 * cost)
                            it = iterations;
                        break;
                    }
                }
            }
            lambda *= 10.0;
        }

        if (! improved)
            break;
    }

    return unpack (p);
}

double maxError (const Cascade& c, const Cascade& reference, double fs, double fLow, double fHigh)
{
    double e = 0.0;
    for (double f = fLow; f <= fHigh && f <= fs / 2.0; f = (f * 1.01 > fHigh && f < fHigh) ? fHigh : f * 1.01)
        e = std::max (e, std::abs (cascadeDb (c, f, fs) - cascadeDb (reference, f, 48000.0)));
    return e;
}

std::string formatDouble (double v)
{
    char buf[64];
    std::snprintf (buf, sizeof buf, "%.17g", v);
    std::string s (buf);
    if (s.find_first_of (".eE") == std::string::npos)
        s += ".0";
    return s;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "Usage: ecma418_fit reference-48000.txt output.cpp\n";
        return 2;
    }

    Cascade reference;
    {
        std::ifstream in (argv[1]);
        Section s {};
        while (in >> s.b0 >> s.b1 >> s.b2 >> s.a1 >> s.a2)
            reference.push_back (s);
    }

    if (reference.size() != (size_t) numSections || ! allStable (reference))
    {
        std::cerr << "The reference file must hold 22 stable sections (b0 b1 b2 a1 a2 per line)\n";
        return 1;
    }

    std::vector<Cascade> sets;

    for (double fs : standardRates)
    {
        if (fs == 48000.0)
        {
            sets.push_back (reference);
            continue;
        }

        Cascade start;
        for (int i = 0; i < numSections; ++i)
            start.push_back (mapSection (reference[(size_t) i], 48000.0, fs, i != 0 && i != numSections - 1));

        for (auto& s : start)
            if (! stable (s))
            {
                std::cerr << "Mapped section unstable at " << fs << " Hz\n";
                return 1;
            }

        const auto grid = makeGrid (reference, fs);
        const auto fitted = fit (start, grid, fs, 2000);

        std::cerr << fs << " Hz: start error " << maxError (start, reference, fs, 25.0, 10000.0)
                  << " dB, fitted error 25 Hz-10 kHz " << maxError (fitted, reference, fs, 25.0, 10000.0)
                  << " dB, 10-16 kHz " << maxError (fitted, reference, fs, 10000.0, 16000.0) << " dB\n";
        sets.push_back (fitted);
    }

    std::ofstream out (argv[2]);
    out << "// ECMA-418 weighting: one 22-section cascade per standard sample rate\n"
           "// (22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000 Hz).\n"
           "// Generated by tools/ecma418-fit from its reference-48000.txt: do not edit by hand.\n"
           "// The 48000 Hz set is the reference design; the others are fitted to its response.\n\n"
           "namespace qel\n{\n\nnamespace\n{\n"
           "    const std::vector<BiquadSection> ecma418Sets[8] {\n";

    for (size_t k = 0; k < sets.size(); ++k)
    {
        out << "        { // " << (int) standardRates[k] << " Hz\n";
        for (const auto& s : sets[k])
            out << "            { " << formatDouble (s.b0) << ", " << formatDouble (s.b1) << ", " << formatDouble (s.b2)
                << ", " << formatDouble (s.a1) << ", " << formatDouble (s.a2) << " },\n";
        out << "        },\n";
    }

    out << "    };\n}\n\n"
           "const std::vector<BiquadSection>& LoudnessWeightingFilter::getEcma418Sections (int rateIndex)\n"
           "{\n"
           "    return ecma418Sets[juce::jlimit (0, 7, rateIndex)];\n"
           "}\n\n"
           "} // namespace qel\n";

    return 0;
}
