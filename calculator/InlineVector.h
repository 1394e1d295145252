// A sequence of plain values held in place up to `Capacity` elements and on the
// heap beyond, so that the usual short texts and lists of a call need no
// allocation while longer ones still fit whole.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <new>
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

    // Makes the sequence `size` elements long; elements it adds hold no set
    // value until written.
    std::span<T> Resize(std::size_t size)
    {
        MoveToHeapBeyondCapacity(size);
        if (onHeap) {
            heap.resize(size);
        }
        count = size;
        return Items();
    }

    // One element at the end, made from `args` where it will stand while the
    // elements fit in place: built elsewhere and copied, a small aggregate
    // costs the processor a stalled load.
    template <typename... Args>
    void EmplaceBack(const Args&... args)
    {
        if (!onHeap && count < Capacity) {
            ::new (static_cast<void*>(&local.items[count])) T{args...};
            ++count;
        } else {
            AppendBeyondCapacity(T{args...});
        }
    }

    void Insert(std::size_t index, std::span<const T> values)
    {
        MoveToHeapBeyondCapacity(count + values.size());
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
    // Kept out of the caller's way: a call rarely gets here.
    [[gnu::noinline]] void AppendBeyondCapacity(const T& value) { Append({&value, 1}); }

    void MoveToHeapBeyondCapacity(std::size_t size)
    {
        if (!onHeap && size > Capacity) {
            heap.assign(local.items.begin(), local.items.begin() + count);
            onHeap = true;
        }
    }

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
