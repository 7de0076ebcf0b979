// The last items of a stream, as the decoder's filters remember them.
#pragma once

#include <cstddef>
#include <vector>

namespace keytalk::decoding {

// The last `length` items, newest first; older than those reads as zero.
template <typename T>
class DelayLine {
public:
    explicit DelayLine(std::size_t length) : items_(length, T{}) {}

    void push(T item) {
        newest_ = newest_ == 0 ? items_.size() - 1 : newest_ - 1;
        items_[newest_] = item;
    }

    [[nodiscard]] const T& at(std::size_t age) const {
        const std::size_t index = newest_ + age;
        return items_[index < items_.size() ? index : index - items_.size()];
    }

    [[nodiscard]] std::size_t length() const noexcept { return items_.size(); }

private:
    std::vector<T> items_;
    std::size_t newest_ = 0;
};

}  // namespace keytalk::decoding
