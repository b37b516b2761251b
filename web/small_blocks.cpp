// operator new and delete for the WebAssembly module: blocks of up to 4 KB are kept on a free list
// per size when deleted and handed out again, where emmalloc (the module's malloc, for its size)
// searches and merges on every call; the engines and the markup reader make many such blocks for
// each page (a tenth of the time of --strip in chromium went to emmalloc), --strip one string
// per text run, a few hundred bytes (up to 4 KB instead of 256: --strip 6% faster in node, the
// module's memory the same). Larger blocks are malloc's. Each block has a 16-byte header, which
// keeps malloc's alignment, with its size class. The module runs on one thread.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kHeader = 16;
constexpr std::size_t kGrain = 16;
constexpr std::size_t kClasses = 256;  // payloads of 16, 32, ... 4096 bytes
constexpr std::uint32_t kLarge = 0;    // the class of a block that malloc has

struct FreeBlock {
    FreeBlock* next;
};
FreeBlock* freeBlocks[kClasses + 1];

std::uint32_t& classOf(void* payload) {
    return *reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(payload) - kHeader);
}

[[gnu::noinline]] void* allocate(std::size_t n) noexcept {
    const std::size_t c = n == 0 ? 1 : n <= kClasses * kGrain ? (n + kGrain - 1) / kGrain : kLarge;
    if (c != kLarge)
        if (FreeBlock* f = freeBlocks[c]) {
            freeBlocks[c] = f->next;
            return f;
        }
    const std::size_t payload = c != kLarge ? c * kGrain : n;
    if (payload > SIZE_MAX - kHeader) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(kHeader + payload));
    if (block == nullptr) return nullptr;
    void* p = block + kHeader;
    classOf(p) = static_cast<std::uint32_t>(c);
    return p;
}

[[gnu::noinline]] void release(void* p) noexcept {
    if (p == nullptr) return;
    const std::uint32_t c = classOf(p);
    if (c == kLarge) {
        std::free(static_cast<unsigned char*>(p) - kHeader);
        return;
    }
    auto* f = static_cast<FreeBlock*>(p);
    f->next = freeBlocks[c];
    freeBlocks[c] = f;
}

void* allocateOrThrow(std::size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return allocateOrThrow(n); }
void* operator new[](std::size_t n) { return allocateOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
