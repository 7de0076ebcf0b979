// Keeping one box's conversion up to date while the other is edited: each
// edit of the source is turned into the smallest change of its conversion,
// converting only around the edit. Applying the change to the old
// conversion gives exactly what the whole conversion of the edited source
// gives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace keytalk {

// `removed` code units at `position` gave way to `added` new ones.
struct SourceEdit {
    std::size_t position = 0;
    std::size_t removed = 0;
    std::size_t added = 0;

    friend bool operator==(const SourceEdit&, const SourceEdit&) = default;
};

// Replace `removed` code units at `position` with `text`.
struct TargetPatch {
    std::size_t position = 0;
    std::size_t removed = 0;
    std::u16string text;

    [[nodiscard]] bool changesNothing() const noexcept { return removed == 0 && text.empty(); }
    void applyTo(std::u16string& target) const { target.replace(position, removed, text); }

    friend bool operator==(const TargetPatch&, const TargetPatch&) = default;
};

// The edit that turns `before` into `after`, as small as it can be but
// starting no later than `reportedAt`, where the edit was reported to start.
// That decides between places where the same change could stand (a letter
// typed beside the same letter); a wrong report costs only a larger edit.
[[nodiscard]] SourceEdit findEdit(std::u16string_view before, std::u16string_view after,
                                  std::size_t reportedAt = std::u16string_view::npos) noexcept;

// The change to TextToMorse(before) that makes it TextToMorse(after), where
// `edit` turns `before` into `after`: the items of the removed characters
// give way to those of the added ones. Throws ConversionOverflow as
// TextToMorse(after) would.
[[nodiscard]] TargetPatch patchTextToMorse(std::u16string_view before, std::u16string_view after,
                                           const SourceEdit& edit);

// The change to MorseToText(before) that makes it MorseToText(after): reads
// again only from the last decoded group that ends before the edit to the
// first decoded group that starts after it, so that the word breaks around
// the edit come out as the whole conversion has them. Throws
// ConversionOverflow as MorseToText(after) would.
[[nodiscard]] TargetPatch patchMorseToText(std::u16string_view before, std::u16string_view after,
                                           const SourceEdit& edit);

}  // namespace keytalk
