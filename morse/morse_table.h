// The one table that pairs characters with Morse groups, and the two
// lookups over it. Everything the program knows about Morse code is here.
#pragma once

#include <array>
#include <string_view>

namespace keytalk {

struct MorseRow {
    std::u16string_view character;  // exactly one UTF-16 code unit
    std::u16string_view group;
};

// The space has a group of its own, two spaces, so that the table alone
// says how a word break is written.
inline constexpr std::u16string_view kWordCode = u"  ";

// What a character without a row turns into. Not a row of the table.
inline constexpr std::u16string_view kBlankCode = u"      ";

// Search order matters: both lookups take the first matching row.
// The apostrophe deliberately carries "-....-", the group that standard
// tables give the hyphen, and the hyphen has no row; keep it so.
// "(" deliberately shares the group of ")", which decodes to ")" because
// its row comes first; keep it so.
// clang-format off
inline constexpr std::array<MorseRow, 46> kMorseTable{{
    {u"A", u".-"},     {u"B", u"-..."},   {u"C", u"-.-."},   {u"D", u"-.."},
    {u"E", u"."},      {u"F", u"..-."},   {u"G", u"--."},    {u"H", u"...."},
    {u"I", u".."},     {u"J", u".---"},   {u"K", u"-.-"},    {u"L", u".-.."},
    {u"M", u"--"},     {u"N", u"-."},     {u"O", u"---"},    {u"P", u".--."},
    {u"Q", u"--.-"},   {u"R", u".-."},    {u"S", u"..."},    {u"T", u"-"},
    {u"U", u"..-"},    {u"V", u"...-"},   {u"W", u".--"},    {u"X", u"-..-"},
    {u"Y", u"-.--"},   {u"Z", u"--.."},   {u"1", u".----"},  {u"2", u"..---"},
    {u"3", u"...--"},  {u"4", u"....-"},  {u"5", u"....."},  {u"6", u"-...."},
    {u"7", u"--..."},  {u"8", u"---.."},  {u"9", u"----."},  {u"0", u"-----"},
    {u"=", u"-...-"},  {u",", u"--..--"}, {u".", u".-.-.-"}, {u":", u"---..."},
    {u"'", u"-....-"}, {u"@", u".--.-."}, {u"?", u"..--.."}, {u")", u"-.--.-"},
    {u"(", u"-.--.-"}, {u" ", kWordCode},
}};
// clang-format on

// The group of one character: its row's group, the word code for a space,
// or the blank code when it has no row. Letters a-z are folded to upper
// case for the lookup; no other character changes case.
// Taking a single code unit makes "more than one character" unrepresentable.
[[nodiscard]] std::u16string_view Char2Morse(char16_t character) noexcept;

// The one-character string of the first row whose group equals `group`
// exactly, or the empty string when none does. No trimming, no splitting.
[[nodiscard]] std::u16string_view Morse2Char(std::u16string_view group) noexcept;

}  // namespace keytalk
