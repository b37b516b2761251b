// The token stream of one block: what the tokenizer makes and every later part of the compiled
// engine reads (the steps, the kernel, the writers). Codes and the gaps' mark counts are those
// of plan.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "transform/compiled/plan.h"

namespace talvora::compiled {

// Leaves new elements uninitialised, so that the token arrays can be sized ahead and written once.
template <class T>
struct UninitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <class U>
    UninitAllocator(const UninitAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

template <class T>
using UninitVector = std::vector<T, UninitAllocator<T>>;

// A block of the text, and how many bytes of the text follow it (they may be read, as a longer
// load's tail, never used).
struct Block {
    std::string_view bytes;
    std::size_t readableAfter = 0;
};

// n tokens and n + 1 gaps: gaps[i] marks stand before token i, gaps[n] after the last.
struct TokenStream {
    UninitVector<Code> codes;
    UninitVector<uint32_t> gaps;
    // Where each token starts in the block (true until a pattern pass rewrites the stream).
    UninitVector<uint32_t> at;
    // The tokens that a rewrite made (their texts are written from their codes), and those that
    // follow a dropped mark or such a token (where copying the block's bytes starts again), in
    // order.
    std::vector<uint32_t> rewritten, resumes;

    std::size_t size() const { return codes.size(); }
};

}  // namespace talvora::compiled
