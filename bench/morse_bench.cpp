// Speed of the conversions at their largest inputs, set beside the reference
// implementation, both measured in one run so that the ratios printed at the
// end compare like with like. What a user waits for is measured by
// window_bench: the whole command, from the click until the box is painted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "kit/reference_codec.h"
#include "morse/morse_codec.h"
#include "morse/morse_table.h"

namespace {

using keytalk::kMaxMorseGroups;
using keytalk::kMaxTextLength;

// Every table character, lower-case letters and a few unlisted characters,
// repeated up to the longest text a conversion accepts.
const std::u16string& largestText() {
    static const std::u16string text = [] {
        std::u16string cycle;
        for (const keytalk::MorseRow& row : keytalk::kMorseTable) {
            cycle += row.character;
        }
        cycle += u"the quick brown fox!\u00E9\n-";
        std::u16string result;
        while (result.size() < kMaxTextLength) {
            result += cycle;
        }
        result.resize(kMaxTextLength);
        return result;
    }();
    return text;
}

std::size_t spacesIn(std::u16string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), u' '));
}

// The Morse text of a 32,767-character text holds about three groups per
// character, far past the group limit, so MorseToText is measured on the
// largest Morse texts it accepts.
enum MorseForm { kWritten, kTyped };

// The written form of the longest prefix of the text that still converts.
std::u16string largestWrittenMorse() {
    std::size_t length = 0;
    std::size_t groups = 1;
    for (char16_t character : largestText()) {
        const std::size_t added = spacesIn(keytalk::Char2Morse(character)) + keytalk::kGroupTerminator.size();
        if (groups + added > kMaxMorseGroups) {
            break;
        }
        groups += added;
        ++length;
    }
    return keytalk::TextToMorse(std::u16string_view(largestText()).substr(0, length));
}

// The form a person types: the table characters of the text, one space
// between groups, as many groups as convert.
std::u16string largestTypedMorse() {
    std::u16string result;
    std::size_t groups = 0;
    for (std::size_t i = 0; groups < kMaxMorseGroups; ++i) {
        const std::u16string_view group = keytalk::Char2Morse(largestText()[i % largestText().size()]);
        if (group.find(u' ') != std::u16string_view::npos) {
            continue;
        }
        if (groups++ > 0) {
            result += u' ';
        }
        result += group;
    }
    return result;
}

const std::u16string& morseInput(int form) {
    static const std::u16string written = largestWrittenMorse();
    static const std::u16string typed = largestTypedMorse();
    return form == kWritten ? written : typed;
}

const std::u16string& largestTextMorse() {
    static const std::u16string morse = keytalk::TextToMorse(largestText());
    return morse;
}

void BM_TextToMorse(benchmark::State& state) {
    for ([[maybe_unused]] auto _ : state) {
        std::u16string morse = keytalk::TextToMorse(largestText());
        benchmark::DoNotOptimize(morse.data());
    }
}

void BM_ReferenceTextToMorse(benchmark::State& state) {
    for ([[maybe_unused]] auto _ : state) {
        auto morse = keytalk::reference::TextToMorse(largestText());
        benchmark::DoNotOptimize(morse);
    }
}

void BM_MorseToText(benchmark::State& state) {
    const std::u16string& morse = morseInput(static_cast<int>(state.range(0)));
    for ([[maybe_unused]] auto _ : state) {
        std::u16string text = keytalk::MorseToText(morse);
        benchmark::DoNotOptimize(text.data());
    }
}

void BM_ReferenceMorseToText(benchmark::State& state) {
    const std::u16string& morse = morseInput(static_cast<int>(state.range(0)));
    for ([[maybe_unused]] auto _ : state) {
        auto text = keytalk::reference::MorseToText(morse);
        benchmark::DoNotOptimize(text);
    }
}

BENCHMARK(BM_TextToMorse)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_ReferenceTextToMorse)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_MorseToText)->Arg(kWritten)->Arg(kTyped)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_ReferenceMorseToText)->Arg(kWritten)->Arg(kTyped)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// Keeps each benchmark's fastest repetition for the ratios: on a shared
// machine the fastest run is the one least disturbed by others.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0) {
                continue;
            }
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) {
                name += "/" + run.run_name.args;
            }
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            const auto known = seconds_.find(name);
            if (known == seconds_.end() || seconds < known->second) {
                seconds_[name] = seconds;
            }
        }
        // Print the median of repetitions, or the single run without them.
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.repetitions <= 1 || (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")) {
                shown.push_back(run);
            }
        }
        ConsoleReporter::ReportRuns(shown);
    }

    void printRatios() const {
        std::printf("\nText: %zu characters, its Morse text %zu.\n", largestText().size(), largestTextMorse().size());
        std::printf("Morse read back: written form %zu characters (%zu groups), typed form %zu (%zu groups).\n",
                    morseInput(kWritten).size(), spacesIn(morseInput(kWritten)) + 1, morseInput(kTyped).size(),
                    spacesIn(morseInput(kTyped)) + 1);
        ratio("reference / TextToMorse", "BM_ReferenceTextToMorse", "BM_TextToMorse");
        ratio("reference / MorseToText, written", "BM_ReferenceMorseToText/0", "BM_MorseToText/0");
        ratio("reference / MorseToText, typed", "BM_ReferenceMorseToText/1", "BM_MorseToText/1");
    }

private:
    void ratio(const char* label, const char* over, const char* under) const {
        const auto top = seconds_.find(over);
        const auto bottom = seconds_.find(under);
        if (top == seconds_.end() || bottom == seconds_.end() || bottom->second <= 0) {
            std::printf("%-46s   not measured in this run\n", label);
            return;
        }
        std::printf("%-46s %8.2f\n", label, top->second / bottom->second);
    }

    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    // Several repetitions unless asked otherwise, so the ratios can use the fastest.
    benchmark::AddCustomContext("ratios", "from the fastest repetition of each benchmark");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
