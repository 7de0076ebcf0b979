#include "morse/morse_table.h"

#include "morse/morse_index.h"

namespace keytalk {

// The indexes must say what a scan of the rows in order would say.
static_assert(detail::groupOf(u'a') == u".-" && detail::groupOf(u'Z') == u"--..");
static_assert(detail::groupOf(u' ') == kWordCode && detail::groupOf(u'-') == kBlankCode);
static_assert(detail::characterOf(u"-.--.-") == u")", "first row wins for the shared group");
static_assert(detail::characterOf(u"  ") == u" " && detail::characterOf(u"").empty());

std::u16string_view Char2Morse(char16_t character) noexcept { return detail::groupOf(character); }

std::u16string_view Morse2Char(std::u16string_view group) noexcept { return detail::characterOf(group); }

}  // namespace keytalk
