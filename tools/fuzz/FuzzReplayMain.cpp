// The drivers' main without libFuzzer: runs every file given (or every file in every folder
// given) once, then, for -max_total_time=N seconds (0 by default), inputs made by mutating them:
// byte changes, insertions, deletions, repeated slices and cuts, from a fixed random seed. A
// driver that crashes, aborts or trips a sanitizer fails the run. Options it does not know
// (libFuzzer's) are ignored, so one command line serves both builds.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
using Bytes = std::vector<uint8_t>;

// A file that cannot be opened yields an empty vector, which then runs as an empty input.
Bytes readFile (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return Bytes (std::istreambuf_iterator<char> (in), {});
}

// Applies one randomly chosen change in place. An empty input passes through the cases that need
// bytes unchanged, and the result never exceeds maxLength.
void mutate (Bytes& b, std::mt19937& rng, size_t maxLength)
{
    // Gives an index in [0, n), and 0 for n == 0 to avoid a modulo by zero.
    auto pick = [&rng] (size_t n) { return n == 0 ? (size_t) 0 : (size_t) (rng() % n); };
    static const uint32_t interesting[] = { 0, 1, 0x7f, 0x80, 0xff, 0x7fff, 0xffff, 0x7fffffff, 0x80000000u, 0xffffffffu };

    switch (rng() % 7)
    {
        case 0: if (! b.empty()) b[pick (b.size())] ^= (uint8_t) (1u << (rng() % 8)); break;
        case 1: if (! b.empty()) b[pick (b.size())] = (uint8_t) rng(); break;
        // The extra position allows an insertion after the last byte, and into an empty input.
        case 2: b.insert (b.begin() + (std::ptrdiff_t) pick (b.size() + 1), (uint8_t) rng()); break;
        case 3: if (! b.empty()) b.erase (b.begin() + (std::ptrdiff_t) pick (b.size())); break;
        case 4:
            if (b.size() >= 4)
            {
                const auto v = interesting[rng() % std::size (interesting)];
                // The start leaves room for four bytes: with 6 bytes it is 0 to 2, so the last
                // possible write covers bytes 2 to 5.
                std::memcpy (b.data() + pick (b.size() - 3), &v, 4);
            }
            break;
        case 5:
            if (! b.empty())
            {
                const auto from = pick (b.size());
                // The slice has 1 to 64 bytes and ends within the input: from 90 in 100 bytes, it
                // has at most 10.
                const auto length = 1 + pick (std::min<size_t> (64, b.size() - from));
                // A copy is needed, since inserting may move the vector's storage and a vector
                // cannot insert a range of its own elements.
                const Bytes slice (b.begin() + (std::ptrdiff_t) from, b.begin() + (std::ptrdiff_t) (from + length));
                const auto times = 1 + rng() % 64;
                // The size is tested before each insertion, so the last one can overshoot; the
                // resize at the end trims that.
                for (uint32_t i = 0; i < times && b.size() < maxLength; ++i)
                    b.insert (b.begin() + (std::ptrdiff_t) from, slice.begin(), slice.end());
            }
            break;
        default: if (! b.empty()) b.resize (pick (b.size())); break;
    }

    if (b.size() > maxLength)
        b.resize (maxLength);
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = 0.0;
    size_t maxLength = 65536;
    std::vector<Bytes> seeds;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];

        // The known options come before the general test for a dash, which would otherwise skip
        // them. 16 and 9 are the lengths of the two prefixes.
        if (arg.rfind ("-max_total_time=", 0) == 0)
            seconds = std::atof (arg.c_str() + 16);
        else if (arg.rfind ("-max_len=", 0) == 0)
            maxLength = (size_t) std::atol (arg.c_str() + 9);
        else if (arg.rfind ("-", 0) == 0)
            continue;
        else if (std::filesystem::is_directory (arg))
        {
            for (const auto& entry : std::filesystem::directory_iterator (arg))
                if (entry.is_regular_file())
                    seeds.push_back (readFile (entry.path()));
        }
        else
            seeds.push_back (readFile (arg));
    }

    // One empty input keeps the modulo by the seed count below valid when nothing was read.
    if (seeds.empty())
        seeds.emplace_back();

    // Seeds run unchanged and in full, whatever the time limit or maximum length.
    for (const auto& s : seeds)
        LLVMFuzzerTestOneInput (s.data(), s.size());

    std::mt19937 rng (20240601u);
    long runs = (long) seeds.size();
    // With 0 seconds this moment has passed by the first test, so no mutated input runs.
    const auto stop = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);

    while (std::chrono::steady_clock::now() < stop)
    {
        // Works on a copy, so the seeds stay as read; 1 to 8 changes are stacked on it.
        auto input = seeds[rng() % seeds.size()];
        for (int n = 1 + (int) (rng() % 8); --n >= 0;)
            mutate (input, rng, maxLength);
        LLVMFuzzerTestOneInput (input.data(), input.size());
        ++runs;
    }

    std::printf ("Done %ld runs\n", runs);
    return 0;
}
