// How well and how fast the decoder reads Morse code off the air: the
// character error rate under each condition of the channel model against
// the signal-to-noise ratio, how soon and how late text comes out, what it
// makes of pure noise, and decoding speed against real time. Every sound is
// made from known text with fixed seeds, so runs compare.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "channel_model.h"
#include "decoder/morse_decoder.h"
#include "kit/synthetic_morse.h"
#include "morse/morse_codec.h"
#include "mp3_round_trip.h"

namespace {

using keytalk::bench::Channel;
using keytalk::bench::ChannelSound;
using keytalk::bench::makeChannelSound;

// The clock is steady, so a change of the system's date or time can't bend a measurement. Only the
// difference between two calls has a meaning, and it is elapsed time, not processor time.
double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Levenshtein distance kept in a single row: after round i, row[j] is the least number of
// insertions, deletions and substitutions that turn the first i characters of a into the first j
// of b. For "ET" against "EAT" the row goes 0 1 2 3, then 1 0 1 2, then 2 1 1 1, so the distance
// is 1. An empty a or b gives the other's length.
std::size_t editDistance(std::u16string_view a, std::u16string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // The value up and to the left of the next cell. It has to be read before row[0] is
        // overwritten with i, the cost of deleting i characters.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before the next line replaces it, because it is the diagonal for j + 1.
            const std::size_t above = row[j];
            // The cheapest of three ways here: drop a character of a, insert one of b, or step
            // along the diagonal, which costs nothing when the two characters match.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// A decoder told which tone to follow, where this build's decoder can be
// told; nothing otherwise. A template, so that the branch not taken is
// never compiled against a constructor that is not there.
template <typename Decoder = keytalk::MorseDecoder>
std::optional<Decoder> decoderListeningAt(int sampleRate, double toneHz) {
    // Decided at compile time from the constructors the decoder offers, so a caller must be ready
    // for an empty result whatever tone it passes.
    if constexpr (std::is_constructible_v<Decoder, int, std::optional<double>>) {
        return Decoder(sampleRate, std::optional<double>(toneHz));
    } else {
        (void)sampleRate;
        (void)toneHz;
        return std::nullopt;
    }
}

// The groups of dots and dashes in `morse`, whole ones only: those a space
// has closed, or all when `closedOnly` is false.
std::vector<std::u16string> groupsOf(std::u16string_view morse, bool closedOnly) {
    std::vector<std::u16string> groups;
    std::u16string group;
    for (const char16_t symbol : morse) {
        if (symbol == u' ') {
            // A run of several spaces closes one group and adds no empty ones. ". -  .-" gives "."
            // and "-" when closedOnly is true, and ".-" as well when it is false.
            if (!group.empty()) {
                groups.push_back(group);
            }
            group.clear();
        } else {
            group += symbol;
        }
    }
    if (!closedOnly && !group.empty()) {
        groups.push_back(group);
    }
    return groups;
}

struct Heard {
    // Only ever appended to while listening, which lets groupTimes[k] belong to the k-th group
    // that groupsOf finds here with closedOnly false.
    std::u16string morse;
    std::vector<double> groupTimes;  // seconds of sound fed when each group came out
    double decodingSeconds = 0;
};

// Feeds the sound in buffers of `bufferSeconds`, taking the text after each.
std::optional<Heard> listen(const ChannelSound& sound, double bufferSeconds, std::optional<double> listenAtHz) {
    // Taken before the decoder is built, so decodingSeconds covers its construction, the feeding
    // and the small cost of counting groups.
    const double start = nowSeconds();
    std::optional<keytalk::MorseDecoder> decoder;
    if (listenAtHz) {
        decoder = decoderListeningAt(sound.sampleRate, *listenAtHz);
        // The tone was asked for but this build's decoder can't be told one. This is the only way
        // listen returns nothing, so callers that pass no tone may dereference the result
        // directly.
        if (!decoder) {
            return std::nullopt;
        }
    } else {
        decoder.emplace(sound.sampleRate);
    }
    // At least one sample, or the feeding loop would not advance. 0.1 s at 8000 Hz gives 800
    // samples.
    const auto buffer = static_cast<std::size_t>(std::max(1.0, bufferSeconds * sound.sampleRate));
    Heard heard;
    std::size_t groupsSeen = 0;
    // Counts the groups in the whole text so far and stamps the new ones with `when`. Several
    // groups that came out of one buffer share the same time.
    const auto note = [&](double when, bool closedOnly) {
        const std::size_t groups = groupsOf(heard.morse, closedOnly).size();
        for (; groupsSeen < groups; ++groupsSeen) {
            heard.groupTimes.push_back(when);
        }
    };
    const std::span<const float> samples(sound.samples);
    for (std::size_t at = 0; at < samples.size(); at += buffer) {
        // The last buffer is cut to what is left of the sound.
        const std::size_t count = std::min(buffer, samples.size() - at);
        decoder->feed(samples.subspan(at, count));
        const std::u16string text = decoder->takeText();
        if (!text.empty()) {
            heard.morse += text;
            // The time is the end of the buffer just fed, the earliest moment a listener could
            // have had this text, so times are no finer than one buffer. A group still open is
            // left out, as later text may add to it.
            note(static_cast<double>(at + count) / sound.sampleRate, true);
        }
    }
    // Must come before the last takeText, which collects what the decoder still held. No space
    // need follow the final group, so the count below includes an open one and stamps it with the
    // sound's full length.
    decoder->finish();
    heard.morse += decoder->takeText();
    note(static_cast<double>(samples.size()) / sound.sampleRate, false);
    heard.decodingSeconds = nowSeconds() - start;
    return heard;
}

struct Row {
    std::string name;
    Channel channel;
    bool toneChosen = false;  // decoded with the wanted station's tone given
    bool throughMp3 = false;  // the noisy sound saved as MP3 at 32 kbps and read back
};

// Shared by tableRows, which puts this row first, and printTable, which recognises it by name
// before judging the goals.
constexpr const char* kHeadline = "white noise, 20 WPM";

// The conditions in printing order. The headline row has to stay first, since printTable takes the
// goal figures from index 0.
std::vector<Row> tableRows() {
    std::vector<Row> rows;
    const auto add = [&rows](std::string name, Channel channel, bool toneChosen = false, bool throughMp3 = false) {
        rows.push_back({std::move(name), std::move(channel), toneChosen, throughMp3});
    };
    // The plain channel with one thing changed.
    const auto with = [](auto change) {
        Channel c;
        change(c);
        return c;
    };
    add(kHeadline, Channel{});
    // The first pair is spelled out because the list's element type is deduced from it; the braces
    // after it rely on that. The louder half sets the scale: a 30 dB step raises it 31.6 times, so
    // the quieter half, to which the SNR refers, is sent at an amplitude of 0.5 / 31.6, about
    // 0.016.
    for (const auto& [name, step] : {std::pair{"level step -30 dB halfway", -30.0},
                                     {"level step -10 dB halfway", -10.0},
                                     {"level step +10 dB halfway", 10.0},
                                     {"level step +30 dB halfway", 30.0}}) {
        Channel c;
        c.levelStepDb = step;
        add(name, c);
    }
    for (const auto& [name, hz, depth] :
         {std::tuple{"fading 0.05 Hz 20 dB", 0.05, 20.0}, std::tuple{"fading 0.1 Hz 20 dB", 0.1, 20.0},
          std::tuple{"fading 0.3 Hz 10 dB", 0.3, 10.0}, std::tuple{"fading 0.5 Hz 20 dB", 0.5, 20.0}}) {
        Channel c;
        c.fadeHz = hz;
        c.fadeDepthDb = depth;
        add(name, c);
    }
    add("Rayleigh fading, 0.5 Hz Doppler", with([](Channel& c) { c.rayleighDopplerHz = 0.5; }));
    for (const bool later : {false, true}) {
        for (const double offset : {100.0, 300.0}) {
            for (const double db : {-6.0, 0.0, 6.0}) {
                // The longest name made here has 45 characters, which fits both this buffer and
                // the table's first column of 46.
                char name[64];
                std::snprintf(name, sizeof name, "2nd station %+.0f dB %.0f Hz away, %s", db, offset,
                              later ? "starts at 20 s" : "already on");
                Channel c;
                // A start at -20 s means the other station is in mid-text when the sound begins;
                // at +20 s it breaks in on a decoder already following the wanted one. When it is
                // 6 dB stronger, the wanted amplitude drops from 0.5 to about 0.25 so that the
                // stronger one stays at 0.5.
                c.second = keytalk::bench::SecondStation{offset, db, 24, later ? 20.0 : -20.0};
                add(name, c);
            }
        }
    }
    // The same channel as the "+6 dB 100 Hz away, already on" row, but with the decoder told to
    // follow 700 Hz while the stronger station sounds at 800 Hz. Comparing the two rows shows what
    // choosing the tone is worth.
    add("2nd station +6 dB 100 Hz away, tone chosen", with([](Channel& c) {
            c.second = keytalk::bench::SecondStation{100, 6, 24, -20};
        }),
        true);
    add("speed change 15 -> 30 WPM", with([](Channel& c) { c.speeds = {15, 30}; }));
    // Four speeds cut the text into four parts of about equal length in characters, so the slow
    // parts take up most of the time.
    add("speed steps 5 -> 50 -> 5 -> 50 WPM", with([](Channel& c) { c.speeds = {5, 50, 5, 50}; }));
    add("speed step 50 -> 5 WPM", with([](Channel& c) { c.speeds = {50, 5}; }));
    add("chirp 30 Hz at each mark's start", with([](Channel& c) { c.chirpHz = 30; }));
    add("static crashes, 5 per second", with([](Channel& c) { c.crashesPerSecond = 5; }));
    for (const auto& [name, hz, edge] : {std::tuple{"phase restarts, soft edges, 300 Hz", 300.0, 0.005},
                                         std::tuple{"phase restarts, soft edges, 700 Hz", 700.0, 0.005},
                                         std::tuple{"phase restarts, soft edges, 1200 Hz", 1200.0, 0.005},
                                         std::tuple{"phase restarts, hard edges, 300 Hz", 300.0, 0.0},
                                         std::tuple{"phase restarts, hard edges, 700 Hz", 700.0, 0.0},
                                         std::tuple{"phase restarts, hard edges, 1200 Hz", 1200.0, 0.0}}) {
        Channel c;
        c.phaseRestarts = true;
        c.toneHz = hz;
        c.edgeSeconds = edge;
        add(name, c);
    }
    add("drift 50 Hz", with([](Channel& c) { c.driftHz = 50; }));
    add("hard keying", with([](Channel& c) { c.edgeSeconds = 0; }));
    add("hum 50 Hz and harmonics", with([](Channel& c) { c.hum = true; }));
    add("hand-sent timing +-20%", with([](Channel& c) { c.jitter = 0.2; }));
    add("Farnsworth 20 at 10 WPM", with([](Channel& c) { c.effectiveWpm = 10; }));
    add("5 WPM", with([](Channel& c) { c.speeds = {5}; }));
    add("40 WPM", with([](Channel& c) { c.speeds = {40}; }));
    // In the column without noise these 30 s are plain silence.
    add("30 s of noise first", with([](Channel& c) { c.leadingSeconds = 30; }));
    add("white noise, then MP3 at 32 kbps", Channel{}, false, true);
    return rows;
}

// The order of both lists counts: printTable reads the goals at rate index 0 (8 kHz) and SNR
// indexes 2 (0 dB) and 4 (-10 dB), and runJob builds its seed from the SNR's index. An empty SNR
// means no noise is added.
constexpr std::array kRates{8000, 48000};
const std::array<std::optional<double>, 5> kSnrs{std::nullopt, 10.0, 0.0, -6.0, -10.0};

struct Point {
    std::vector<double> cers;       // per seed, in %
    // Points to a string literal, so nothing owns or frees it. When set, printTable prints it in
    // place of the figures.
    const char* missing = nullptr;  // why there is no figure, if there is none
};

struct Job {
    // This and the next two are indexes into the rows, kRates and kSnrs, not the values
    // themselves.
    std::size_t row;
    std::size_t rate;
    std::size_t snr;
    std::uint32_t seed;
};

// Decoding time and sound time, summed over the table.
struct Timing {
    // Added up over the worker threads, so with several of them it can exceed the time that passed
    // on the clock.
    double decoding = 0;
    double sound = 0;
};

// hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
// worker and stops at four on larger machines.
unsigned workerCount() { return std::clamp(std::thread::hardware_concurrency(), 1U, 4U); }

// One seed at one point of the table.
struct Outcome {
    std::optional<double> cer;      // in %
    const char* missing = nullptr;  // why there is no figure, if there is none
    double decodingSeconds = 0;
    double soundSeconds = 0;
};

Outcome runJob(const Row& row, const Job& job) {
    // The index wraps round the four texts: seeds 1 to 5 read texts 1, 2, 3, 0 and 1.
    const std::u16string_view text = keytalk::bench::benchText(job.seed);
    // The noise differs from point to point, the keying from seed to seed.
    ChannelSound sound = makeChannelSound(row.channel, text, kRates[job.rate], kSnrs[job.snr],
                                          job.seed + static_cast<std::uint32_t>(job.snr) * 1000);
    if (row.throughMp3) {
        // The coder gets the sound with its noise already added, as a recording off the air would
        // be. The decoder then hears only what came back.
        std::optional<std::vector<float>> coded = keytalk::bench::mp3RoundTrip(sound.samples, sound.sampleRate, 32);
        if (!coded) {
            return {std::nullopt, "no MP3 encoder in this build"};
        }
        sound.samples = std::move(*coded);
    }
    // Buffers of 4096 samples last 0.512 s at 8 kHz but only about 0.085 s at 48 kHz.
    const std::optional<Heard> heard = listen(
        sound, 4096.0 / sound.sampleRate, row.toneChosen ? std::optional<double>(row.channel.toneHz) : std::nullopt);
    if (!heard) {
        return {std::nullopt, "needs a chosen tone"};
    }
    // The sent Morse is turned back into text by the same function as the decoded Morse, so both
    // sides are spelled alike and the error rate counts only differences in the code itself.
    const std::u16string truth = keytalk::MorseToText(sound.morse);
    const std::u16string read = keytalk::MorseToText(heard->morse);
    // Invented characters count as errors too, so the rate can pass 100 %. Three errors in a true
    // text of 320 characters make 0.94 %.
    return {100.0 * static_cast<double>(editDistance(read, truth)) / static_cast<double>(truth.size()), nullptr,
            heard->decodingSeconds, static_cast<double>(sound.samples.size()) / sound.sampleRate};
}

// Spreads the jobs over worker threads. The result is indexed by row, rate and SNR and has its
// full size before the threads start, so they only fill in points and never resize the outer
// vectors.
std::vector<std::vector<std::vector<Point>>> runTable(const std::vector<Row>& rows, int seeds, Timing& timing) {
    std::vector<Job> jobs;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (std::size_t rate = 0; rate < kRates.size(); ++rate) {
            for (std::size_t snr = 0; snr < kSnrs.size(); ++snr) {
                for (int seed = 1; seed <= seeds; ++seed) {
                    jobs.push_back({row, rate, snr, static_cast<std::uint32_t>(seed)});
                }
            }
        }
    }
    std::vector<std::vector<std::vector<Point>>> points(
        rows.size(), std::vector<std::vector<Point>>(kRates.size(), std::vector<Point>(kSnrs.size())));
    std::atomic<std::size_t> next = 0;
    std::mutex results;
    const auto work = [&] {
        // The atomic increment gives each index to exactly one worker. A worker stops when it
        // draws an index past the end, so idle threads pick up whatever is left, however long
        // single jobs take.
        for (std::size_t index = next++; index < jobs.size(); index = next++) {
            const Job& job = jobs[index];
            const Outcome outcome = runJob(rows[job.row], job);
            // Locked only after runJob, so the decoding itself runs in parallel; the lock guards
            // the points and the timing sums. Seeds arrive in whatever order they finish, which a
            // mean and a maximum don't mind.
            const std::lock_guard lock(results);
            Point& point = points[job.row][job.rate][job.snr];
            point.missing = outcome.missing;
            if (outcome.cer) {
                point.cers.push_back(*outcome.cer);
            }
            timing.decoding += outcome.decodingSeconds;
            timing.sound += outcome.soundSeconds;
        }
    };
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < workerCount(); ++w) {
        workers.emplace_back(work);
    }
    // The workers use this function's locals by reference, so they must have ended before it
    // returns.
    for (std::thread& worker : workers) {
        worker.join();
    }
    return points;
}

double mean(const std::vector<double>& values) {
    double sum = 0;
    for (const double v : values) {
        sum += v;
    }
    // An empty list gives 0 rather than a division by zero.
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

void printTable(const std::vector<Row>& rows, const std::vector<std::vector<std::vector<Point>>>& points, int seeds) {
    std::printf("\nCER %% as mean/worst over %d seed%s (texts of 309-340 characters), buffers of 4096 samples\n", seeds,
                seeds == 1 ? "" : "s");
    std::printf("%-46s %6s", "condition", "rate");
    for (const std::optional<double>& snr : kSnrs) {
        char label[16];
        if (snr) {
            std::snprintf(label, sizeof label, "%+.0f dB", *snr);
        } else {
            std::snprintf(label, sizeof label, "no noise");
        }
        std::printf(" %13s", label);
    }
    std::printf("\n");
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (std::size_t rate = 0; rate < kRates.size(); ++rate) {
            // The name stands only on the first of a condition's lines, one line per rate.
            std::printf("%-46s %6d", rate == 0 ? rows[row].name.c_str() : "", kRates[rate]);
            for (std::size_t snr = 0; snr < kSnrs.size(); ++snr) {
                const Point& point = points[row][rate][snr];
                char cell[32];
                if (point.missing != nullptr) {
                    // The reason takes the place of the remaining SNR columns, and the break goes
                    // on to the next rate.
                    std::printf(" %s", point.missing);
                    break;
                }
                std::snprintf(cell, sizeof cell, "%.2f/%.2f", mean(point.cers),
                              *std::max_element(point.cers.begin(), point.cers.end()));
                std::printf(" %13s", cell);
            }
            std::printf("\n");
        }
    }
    // The goals set for white noise at 20 WPM, 8 kHz: the first row.
    if (rows.empty() || rows[0].name != kHeadline) {
        // A run with --only may have filtered the headline row out, and then there is nothing to
        // hold against the goals.
        return;
    }
    const double at0 = mean(points[0][0][2].cers);
    const double atMinus10 = mean(points[0][0][4].cers);
    std::printf("\nWhite noise, 20 WPM, 8 kHz: %.2f %% at 0 dB (goal 0.1 %%: %s), %.2f %% at -10 dB (goal 1 %%: %s)\n",
                at0, at0 <= 0.1 ? "held" : "NOT held", atMinus10, atMinus10 <= 1 ? "held" : "NOT held");
}

// The quantile q of `values`, which it sorts.
double quantile(std::vector<double>& values, double q) {
    // Nearest rank, without interpolation: of 10 values, q = 0.5 gives lround(4.5) = 5, the sixth
    // smallest. `values` must not be empty, as size() - 1 would wrap round.
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::lround(q * static_cast<double>(values.size() - 1)));
    return values[at];
}

// Measures delay, not accuracy, at two speeds with and without noise. The short buffers keep the
// waiting for a full buffer to at most 0.1 s of a lag.
void printTimingOfText(int seeds) {
    std::printf("\nWhen text comes out, feeding 100 ms buffers, 8 kHz (seconds into the sound):\n");
    for (const std::optional<double>& snr : {std::optional<double>(), std::optional<double>(0.0)}) {
        for (const double wpm : {20.0, 5.0}) {
            Channel channel;
            channel.speeds = {wpm};
            std::vector<double> firstText;
            std::vector<double> firstGroupEnd;
            std::vector<double> lags;
            std::size_t paired = 0;
            std::size_t groups = 0;
            for (int seed = 1; seed <= seeds; ++seed) {
                const auto s = static_cast<std::uint32_t>(seed);
                const ChannelSound sound = makeChannelSound(channel, keytalk::bench::benchText(s), 8000, snr, s);
                const Heard heard = *listen(sound, 0.1, std::nullopt);
                firstGroupEnd.push_back(sound.groupEnds.front());
                // -1 marks a seed for which no text came out at all.
                firstText.push_back(heard.groupTimes.empty() ? -1 : heard.groupTimes.front());
                // Each group read right is paired with the group sent, up to
                // the first one read wrong: past it the order is unsure.
                const std::vector<std::u16string> sent = groupsOf(sound.morse, false);
                const std::vector<std::u16string> read = groupsOf(heard.morse, false);
                // Counts the groups sent, read right or not, so the printed "paired of groups"
                // tells how much of the text the lags stand for.
                groups += sent.size();
                for (std::size_t k = 0; k < std::min(sent.size(), read.size()) && sent[k] == read[k]; ++k) {
                    // The final group can wait until finish is called, but the sound ends about
                    // 0.5 s after its last mark, so its lag stays near that at most.
                    lags.push_back(heard.groupTimes[k] - sound.groupEnds[k]);
                    ++paired;
                }
            }
            std::printf("  %2.0f WPM, %-8s first text at %5.2f s (mean; worst %5.2f), first group ends at %4.2f s;",
                        wpm, snr ? "0 dB:" : "no noise:", mean(firstText),
                        *std::max_element(firstText.begin(), firstText.end()), mean(firstGroupEnd));
            // Has to come before quantile, which needs at least one value.
            if (lags.empty()) {
                std::printf(" no group read right\n");
                continue;
            }
            // Also sorts lags, and the worst lag below is read from its end.
            const double median = quantile(lags, 0.5);
            std::printf(" lag after a group's end: median %.2f s, worst %.2f s (%zu of %zu groups paired)\n", median,
                        lags.back(), paired, groups);
        }
    }
}

// With no station sent, whatever text the decoder returns is invented. The channel has no fading
// or level step, so its reference amplitude is 0.5, and the s printed here is the one
// makeChannelSound uses.
void printPureNoise(int seeds) {
    std::printf("\nCharacters invented from 60 s of pure white noise, per seed:\n");
    Channel channel;
    channel.noStation = true;
    for (const int rate : kRates) {
        // Loud noise, and noise near the floor of a quiet sound card: s for
        // a 0.5 tone at 0 dB, and 40 dB below that.
        for (const double snr : {0.0, 40.0}) {
            std::printf("  %5d Hz, s = %.4f:", rate, keytalk::testing::noiseSigma(snr, 0.5, rate));
            std::size_t total = 0;
            for (int seed = 1; seed <= seeds; ++seed) {
                const ChannelSound sound =
                    makeChannelSound(channel, {}, rate, snr, static_cast<std::uint32_t>(seed) + 500);
                const std::size_t invented = keytalk::MorseToText(listen(sound, 0.1, std::nullopt)->morse).size();
                total += invented;
                std::printf(" %zu", invented);
            }
            std::printf("  (total %zu)\n", total);
        }
    }
}

// Runs one decoder at a time after the table's threads have ended, so they don't compete with it.
// The best run counts because other load on the machine can only make a run slower.
void printSpeed() {
    std::printf("\nDecoding speed by sample rate, 20 WPM at -10 dB, buffers of 4096, best of three:\n");
    for (const int rate : {8000, 44100, 48000}) {
        const ChannelSound sound = makeChannelSound(Channel{}, keytalk::bench::benchText(0), rate, -10.0, 7);
        double best = 1e30;
        for (int run = 0; run < 3; ++run) {
            best = std::min(best, listen(sound, 4096.0 / rate, std::nullopt)->decodingSeconds);
        }
        const double seconds = static_cast<double>(sound.samples.size()) / rate;
        std::printf("  %5d Hz: %6.0f x real time (%.0f s of sound in %.3f s)\n", rate, seconds / best, seconds, best);
    }
}

}  // namespace

bool checkChannel();  // channel_check.cpp

// Returns 0 after a finished run, 1 when the channel check fails and 2 for arguments it doesn't
// know.
int main(int argc, char** argv) {
    bool quick = false;
    bool timingOnly = false;
    std::string only;  // rows whose names hold this; all when empty
    for (int arg = 1; arg < argc; ++arg) {
        if (std::strcmp(argv[arg], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[arg], "--only") == 0 && arg + 1 < argc) {
            // Steps over the value as well, so it isn't read as an option. A final --only without
            // a value ends in the usage text.
            only = argv[++arg];
        } else if (std::strcmp(argv[arg], "--timing") == 0) {
            timingOnly = true;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--quick] [--only TEXT] [--timing]\n"
                         "  --quick      one seed a point instead of five\n"
                         "  --only TEXT  only the table's rows whose names hold TEXT\n"
                         "  --timing     only when text comes out\n",
                         argv[0]);
            return 2;
        }
    }
    const int seeds = quick ? 1 : 5;
    std::printf("Morse decoder under the channel model\n\n");
    std::printf("SNR = tone power while keyed (A^2/2) / noise power in a 3 kHz band; for a level step, of the\n");
    std::printf("quieter level; for fading, of the mean power. White noise of variance s^2 at rate fs holds\n");
    // Worked out: A^2/2 is 0.125, so s^2 = 0.125 * 4000 / 3000 at 8 kHz, which makes s about 0.41.
    // At 48 kHz it is 0.125 * 24000 / 3000 = 1, so s is 1.
    std::printf("s^2 * 3000 / (fs/2) in 3 kHz, so at A = 0.5, 0 dB needs s = %.4f at 8 kHz, %.4f at 48 kHz.\n",
                keytalk::testing::noiseSigma(0, 0.5, 8000), keytalk::testing::noiseSigma(0, 0.5, 48000));
    std::printf("CER = edit distance (decoded text, true text) / true length. 2nd station: 24 WPM, other text.\n");
    if (!checkChannel()) {
        return 1;
    }

    // Comes before the table is built, so --only makes no difference together with --timing.
    if (timingOnly) {
        printTimingOfText(seeds);
        return 0;
    }
    const double start = nowSeconds();
    std::vector<Row> rows = tableRows();
    // An empty string is found in any name, so without --only no row is removed. The match is a
    // plain substring and minds upper and lower case.
    std::erase_if(rows, [&only](const Row& row) { return row.name.find(only) == std::string::npos; });
    Timing timing;
    const auto points = runTable(rows, seeds, timing);
    printTable(rows, points, seeds);
    // Skips the division when no row matched or none could be decoded.
    if (timing.decoding > 0) {
        std::printf(
            "Decoding speed over the table: %.0f x real time (%.0f s of sound in %.1f s of decoding, %u threads)\n",
            timing.sound / timing.decoding, timing.sound, timing.decoding, workerCount());
    }
    // With --only, the run ends at the table; the remaining reports don't depend on its rows.
    if (!only.empty()) {
        return 0;
    }

    printTimingOfText(seeds);
    printPureNoise(seeds);
    printSpeed();
    std::printf("\nWhole run: %.0f s\n", nowSeconds() - start);
    return 0;
}
