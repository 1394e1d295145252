// A sequence of plain values held in place up to `Capacity` elements and on the
// heap beyond, so that the usual short texts and lists of a call need no
// allocation while longer ones still fit whole.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <type_traits>
#include <vector>

namespace RuDad::PowerAddedEfficiency {

template <typename T, std::size_t Capacity>
class InlineVector {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    InlineVector() = default;
    explicit InlineVector(std::span<const T> values) { Append(values); }

    std::size_t Size() const { return count; }
    T* Data() { return onHeap ? heap.data() : local.items.data(); }
    const T* Data() const { return onHeap ? heap.data() : local.items.data(); }
    std::span<T> Items() { return {Data(), count}; }
    std::span<const T> Items() const { return {Data(), count}; }

    void Append(std::span<const T> values) { Insert(count, values); }

    // One element at the end: a plain store while the elements fit in place.
    void PushBack(const T& value)
    {
        if (!onHeap && count < Capacity) {
            local.items[count++] = value;
        } else {
            Append({&value, 1});
        }
    }

    void Insert(std::size_t index, std::span<const T> values)
    {
        if (!onHeap && count + values.size() > Capacity) {
            heap.assign(local.items.begin(), local.items.begin() + count);
            onHeap = true;
        }
        if (onHeap) {
            heap.insert(heap.begin() + index, values.begin(), values.end());
        } else {
            T* const items = local.items.data();
            std::copy_backward(items + index, items + count, items + count + values.size());
            std::copy(values.begin(), values.end(), items + index);
        }
        count += values.size();
    }

private:
    // Left uninitialised, even for types whose constructor would clear them:
    // only the first `count` elements are ever read.
    union Local {
        Local() {}
        std::array<T, Capacity> items;
    } local;
    std::vector<T> heap;
    std::size_t count = 0;
    bool onHeap = false;  // set once the elements outgrew `local`, for good
};

}  // namespace RuDad::PowerAddedEfficiency
