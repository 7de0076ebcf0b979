// Standard input a line at a time, for the commands that read text or Morse
// code from it. A line ends at "\n" or "\r\n"; the last one needs neither.
//
// A line longer than one conversion takes is not kept whole: only what is
// needed to refuse it with its true size, so that no input, however long
// its lines, fills the memory.
#pragma once

#include <cstddef>
#include <optional>
#include <streambuf>
#include <string>

namespace keytalk {

class LineReader {
public:
    explicit LineReader(std::streambuf& input) : input_(input) {}

    // The next line of text, or nothing at the end of the input. Throws
    // ConversionOverflow for a line that TextToMorse would refuse.
    [[nodiscard]] std::optional<std::u16string> nextText();
    // The next line of Morse text, cut down where that changes nothing that
    // MorseToText makes of it. Throws ConversionOverflow for a line that
    // MorseToText would refuse.
    [[nodiscard]] std::optional<std::u16string> nextMorse();
    // The next line as it is, for the sound, which has no limit.
    [[nodiscard]] std::optional<std::u16string> nextWhole();

    // Lines read so far, the one being read included.
    [[nodiscard]] std::size_t lineNumber() const noexcept { return lineNumber_; }
    // Whether the next line has to wait for more input: the moment for a
    // filter to flush what it has written.
    [[nodiscard]] bool wouldWait() const { return input_.in_avail() <= 0; }

private:
    // Hands each byte of the line to `keep`, without the line break; false
    // at the end of the input.
    template <typename Keep>
    bool readLine(Keep& keep);

    std::streambuf& input_;
    std::size_t lineNumber_ = 0;
};

}  // namespace keytalk
