#include "path_list.h"

#include <algorithm>

#include "common/removal_order.h"

namespace edmpi {

bool before(Order order, std::string_view a, std::string_view b) {
    if (order == Order::bytes) return a < b;  // string_view compares as unsigned bytes
    return ed::removed_before(ed::path_depth(a.data()), a.data(), ed::path_depth(b.data()), b.data());
}

void PathList::add(std::string_view path) {
    offsets_.push_back(text_.size());
    text_.append(path);
    text_.push_back('\0');
}

std::string_view PathList::at(size_t i) const { return std::string_view(text_.data() + offsets_[i]); }

void PathList::sort(Order order) {
    std::sort(offsets_.begin(), offsets_.end(), [&](uint64_t a, uint64_t b) {
        return before(order, std::string_view(text_.data() + a), std::string_view(text_.data() + b));
    });
    auto same = [&](uint64_t a, uint64_t b) {
        return std::string_view(text_.data() + a) == std::string_view(text_.data() + b);
    };
    offsets_.erase(std::unique(offsets_.begin(), offsets_.end(), same), offsets_.end());
}

void PathList::clear() {
    std::string().swap(text_);
    std::vector<uint64_t>().swap(offsets_);
}

}  // namespace edmpi
