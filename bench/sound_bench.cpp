// How fast Morse sound is computed, as a multiple of the time it takes to
// play, and how much memory rendering takes beyond the sound's copy of its
// text, at the longest text a conversion accepts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#ifdef __linux__
#include <fstream>
#include <sstream>
#endif

#include "morse/morse_codec.h"
#include "sound/morse_sound.h"

namespace {

constexpr int kRate = 48000;
constexpr std::size_t kBufferSamples = 4096;
// Each iteration renders this much sound, starting over when a text ends.
constexpr double kSoundSeconds = 60;

// Ordinary text: letters, digits, punctuation and word breaks.
const std::u16string& plainMorse() {
    static const std::u16string morse =
        keytalk::TextToMorse(u"The quick brown fox jumps over the lazy dog, 1234567890 times? Yes: 73 (cheers).");
    return morse;
}

const std::u16string& longestMorse() {
    static const std::u16string morse = keytalk::TextToMorse(std::u16string(keytalk::kMaxTextLength, u'0'));
    return morse;
}

// Arguments: character speed, effective speed.
void BM_Render(benchmark::State& state) {
    const keytalk::SoundSettings settings{static_cast<double>(state.range(0)), static_cast<double>(state.range(1)), 700,
                                          0.8};
    // This is 2,880,000 samples. Whole buffers are asked for, so an iteration may run over: 704
    // full ones make 2,883,584, about 0.1% more than the printed ratio counts.
    const auto samples = static_cast<std::uint64_t>(kSoundSeconds * kRate);
    std::vector<float> buffer(kBufferSamples);
    // Made once outside the timed loop, so an iteration goes on where the last one stopped and
    // this first construction is not timed.
    keytalk::MorseSound sound(plainMorse(), settings, kRate);
    std::vector<keytalk::GroupMark> marks;
    for ([[maybe_unused]] auto _ : state) {
        for (std::uint64_t done = 0; done < samples;) {
            marks.clear();
            const std::size_t written = sound.render(buffer, &marks);
            done += written;
            // A short buffer, or an empty one when the text ended exactly at a buffer's edge,
            // means the end of the text. The restart is timed along with the rendering.
            if (written < buffer.size()) {
                sound = keytalk::MorseSound(plainMorse(), settings, kRate);
            }
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
}

// The pairs come back as text keys such as "18/5" in printRatios, so a pair changed here must
// change there too.
BENCHMARK(BM_Render)
    ->Args({20, 20})
    ->Args({5, 5})
    ->Args({60, 60})
    ->Args({18, 5})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);

#ifdef __linux__
// A "VmRSS:" or "VmHWM:" line of /proc/self/status, in kB.
long statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Matches only at the start of a line. With "VmHWM:    5120 kB" the extraction skips the
        // blanks and stops before the unit, giving 5120.
        if (line.rfind(field, 0) == 0) {
            std::istringstream value(line.substr(field.size()));
            long kilobytes = 0;
            value >> kilobytes;
            return kilobytes;
        }
    }
    // Reached when the file cannot be opened or has no such line.
    return -1;
}
#endif

// Runs before the benchmarks, so that their allocations have not already
// raised the peak.
void printMemoryGrowth() {
#ifdef __linux__
    // The Morse text is built and the buffers are allocated before the first reading, so that they
    // belong to the baseline and not to the growth.
    const std::u16string& morse = longestMorse();
    const keytalk::SoundSettings settings{5, 5, 700, 0.8};
    std::vector<float> buffer(kBufferSamples);
    std::vector<keytalk::GroupMark> marks;
    marks.reserve(64);
    // Render a little first, so that the pages of code and libraries that
    // rendering touches (and printf's) do not count as growth.
    keytalk::MorseSound warmUp(u"-.-. --.-", settings, kRate);
    while (warmUp.render(buffer, &marks) > 0) {
        marks.clear();
    }
    std::printf("Longest text: %zu characters of '0', %zu units of Morse text (%zu kB)\n", keytalk::kMaxTextLength,
                morse.size(), morse.size() * sizeof(char16_t) / 1024);

    // VmHWM is the highest resident size so far and does not fall when memory is freed, so the
    // differences between readings show only new peaks.
    const long peakBefore = statusKilobytes("VmHWM:");
    keytalk::MorseSound sound(morse, settings, kRate);
    const long peakWithCopy = statusKilobytes("VmHWM:");
    std::uint64_t rendered = 0;
    long peakAfter[2] = {0, 0};
    const double spans[2] = {60, 600};
    // One sound is carried through both spans: the second pass renders only from 60 s to 600 s.
    // The inner loop ends by the sample count alone, so the sound must last longer than the
    // longest span.
    for (int i = 0; i < 2; ++i) {
        const auto until = static_cast<std::uint64_t>(spans[i] * kRate);
        while (rendered < until) {
            marks.clear();
            rendered += sound.render(buffer, &marks);
        }
        peakAfter[i] = statusKilobytes("VmHWM:");
    }

    std::printf("  lasts %.1f hours at 5 WPM: %llu samples at %d Hz\n",
                static_cast<double>(sound.totalSamples()) / kRate / 3600,
                static_cast<unsigned long long>(sound.totalSamples()), kRate);
    std::printf("  peak resident before the sound %ld kB, with its copy of the text %ld kB (+%ld kB)\n", peakBefore,
                peakWithCopy, peakWithCopy - peakBefore);
    for (int i = 0; i < 2; ++i) {
        std::printf("  after %4.0f s of sound in %zu-sample buffers: peak %ld kB, growth beyond the copy %ld kB\n",
                    spans[i], kBufferSamples, peakAfter[i], peakAfter[i] - peakWithCopy);
    }
    std::printf("  (goal: no growth with the length of the sound)\n\n");
#else
    std::printf("Memory growth is measured on Linux only.\n\n");
#endif
}

// Keeps each benchmark's fastest repetition: on a shared machine the fastest
// run is the one least disturbed by others.
class RealTimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            // Single repetitions feed the ratios; aggregates such as the mean are left out. The
            // accumulated time covers the whole run: 2 s over 40 iterations is 0.05 s each.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
                // The arguments are enough to tell runs apart while BM_Render is the only
                // benchmark here; a second one with the same pair would share its entry.
                const std::string name = run.run_name.args;
                const auto known = seconds_.find(name);
                if (known == seconds_.end() || seconds < known->second) {
                    seconds_[name] = seconds;
                }
            }
            // With repetitions only the median row is printed, though each repetition was counted
            // above.
            if (run.repetitions <= 1 || (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")) {
                shown.push_back(run);
            }
        }
        ConsoleReporter::ReportRuns(shown);
    }

    void printRatios() const {
        std::printf("\nGeneration speed at %d Hz, %zu-sample buffers, as a multiple of real time:\n", kRate,
                    kBufferSamples);
        ratio("20 WPM", "20/20", "at least 1000");
        ratio("5 WPM", "5/5", "at least 1000");
        ratio("60 WPM", "60/60", "at least 1000");
        ratio("18 WPM, Farnsworth 5 WPM", "18/5", "at least 1000");
    }

private:
    void ratio(const char* label, const char* args, const char* goal) const {
        const auto found = seconds_.find(args);
        // There is no entry when a filter on the command line left the benchmark out.
        if (found == seconds_.end() || found->second <= 0) {
            std::printf("  %-28s not measured in this run\n", label);
            return;
        }
        // Seconds of sound over seconds spent: 60 s rendered in 0.03 s prints 2000x.
        std::printf("  %-28s %10.0fx   (goal: %s)\n", label, kSoundSeconds / found->second, goal);
    }

    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    printMemoryGrowth();
    // Takes the flags it knows out of argv, so whatever is left is reported as an error. The
    // memory figures are already printed by then.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RealTimeReporter reporter;
    benchmark::AddCustomContext("ratios", "from the fastest repetition of each benchmark");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow the run, which fills the reporter's table of fastest times.
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
