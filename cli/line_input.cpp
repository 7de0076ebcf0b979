#include "cli/line_input.h"

#include <QString>

#include "morse/morse_codec.h"
#include "morse/morse_facts.h"

namespace keytalk {

namespace {

std::u16string fromUtf8(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdU16String();
}

// UTF-16 code units that a byte of UTF-8 adds: one for each start of a
// character, two for a character beyond the 16-bit range.
std::size_t unitsOf(char character) noexcept {
    const auto byte = static_cast<unsigned char>(character);
    constexpr unsigned char kContinuation = 0x80;
    constexpr unsigned char kContinuationMask = 0xC0;
    constexpr unsigned char kFourByteStart = 0xF0;
    if ((byte & kContinuationMask) == kContinuation) {
        return 0;
    }
    return byte >= kFourByteStart ? 2 : 1;
}

// The UTF-16 code units of `bytes`, a character that they end in the middle
// of counted whole.
std::size_t unitsIn(const std::string& bytes) {
    constexpr unsigned char kTwoByteStart = 0xC0;
    constexpr unsigned char kThreeByteStart = 0xE0;
    constexpr unsigned char kFourByteStart = 0xF0;
    constexpr std::size_t kLongestSequence = 4;
    std::size_t start = bytes.size();
    while (start > 0 && bytes.size() - start < kLongestSequence - 1 && unitsOf(bytes[start - 1]) == 0) {
        --start;
    }
    if (start > 0) {
        const auto lead = static_cast<unsigned char>(bytes[start - 1]);
        const std::size_t length = lead >= kFourByteStart    ? 4
                                   : lead >= kThreeByteStart ? 3
                                   : lead >= kTwoByteStart   ? 2
                                                             : 1;
        if (start - 1 + length > bytes.size()) {
            return fromUtf8(bytes.substr(0, start - 1)).size() + unitsOf(bytes[start - 1]);
        }
    }
    return fromUtf8(bytes).size();
}

// Keeps a line of text while it may fit TextToMorse's limit. A UTF-16 code
// unit takes at most three bytes of UTF-8 (a broken sequence too), so past
// three bytes a unit the line is surely too long, and is only counted.
class TextKeeper {
public:
    void add(char byte) {
        if (!tooLong_) {
            bytes_ += byte;
            if (bytes_.size() > kKeptBytes) {
                tooLong_ = true;
                units_ = unitsIn(bytes_);
                bytes_ = {};
            }
            return;
        }
        units_ += unitsOf(byte);
    }

    [[nodiscard]] std::u16string line() const {
        if (tooLong_) {
            throw ConversionOverflow(ConversionOverflow::Input::Text, units_, kMaxTextLength);
        }
        std::u16string text = fromUtf8(bytes_);
        if (text.size() > kMaxTextLength) {
            throw ConversionOverflow(ConversionOverflow::Input::Text, text.size(), kMaxTextLength);
        }
        return text;
    }

private:
    static constexpr std::size_t kKeptBytes = 3 * (kMaxTextLength + 1);
    std::string bytes_;
    bool tooLong_ = false;
    std::size_t units_ = 0;
};

// Keeps a line of Morse text as MorseToText reads it: a group longer than
// the longest in the table decodes to nothing, however long, so only its
// first bytes are kept; past MorseToText's limit only spaces are counted.
class MorseKeeper {
public:
    void add(char byte) {
        empty_ = false;
        if (byte == ' ') {
            ++spaces_;
            groupBytes_ = 0;
        } else {
            ++groupBytes_;
        }
        if (spaces_ >= kMaxMorseGroups) {
            bytes_ = {};
        } else if (groupBytes_ <= kMaxGroupLength + 1) {
            bytes_ += byte;
        }
    }

    [[nodiscard]] std::u16string line() const {
        const std::size_t groups = empty_ ? 0 : spaces_ + 1;
        if (groups > kMaxMorseGroups) {
            throw ConversionOverflow(ConversionOverflow::Input::Morse, groups, kMaxMorseGroups);
        }
        return fromUtf8(bytes_);
    }

private:
    std::string bytes_;
    bool empty_ = true;
    std::size_t spaces_ = 0;
    std::size_t groupBytes_ = 0;
};

class WholeKeeper {
public:
    void add(char byte) { bytes_ += byte; }
    [[nodiscard]] std::u16string line() const { return fromUtf8(bytes_); }

private:
    std::string bytes_;
};

}  // namespace

template <typename Keep>
bool LineReader::readLine(Keep& keep) {
    using Traits = std::streambuf::traits_type;
    Traits::int_type next = input_.sbumpc();
    if (Traits::eq_int_type(next, Traits::eof())) {
        return false;
    }
    ++lineNumber_;
    // A carriage return is held back until it is known not to start "\r\n".
    bool carriageReturn = false;
    for (; !Traits::eq_int_type(next, Traits::eof()); next = input_.sbumpc()) {
        const char byte = Traits::to_char_type(next);
        if (byte == '\n') {
            return true;
        }
        if (carriageReturn) {
            keep.add('\r');
        }
        carriageReturn = byte == '\r';
        if (!carriageReturn) {
            keep.add(byte);
        }
    }
    if (carriageReturn) {
        keep.add('\r');
    }
    return true;
}

std::optional<std::u16string> LineReader::nextText() {
    TextKeeper keep;
    if (!readLine(keep)) {
        return std::nullopt;
    }
    return keep.line();
}

std::optional<std::u16string> LineReader::nextMorse() {
    MorseKeeper keep;
    if (!readLine(keep)) {
        return std::nullopt;
    }
    return keep.line();
}

std::optional<std::u16string> LineReader::nextWhole() {
    WholeKeeper keep;
    if (!readLine(keep)) {
        return std::nullopt;
    }
    return keep.line();
}

}  // namespace keytalk
