// The compiled engine's output memory: bytes appended at the end, grown without being filled
// first (every byte is written by the engine before it is read), and kept when cleared, so that
// one buffer serves block after block. Or, bound to a string, the string itself, which then holds
// the whole result (its room is zero-filled by the string, as a string's growth always is).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace talvora::compiled {

class OutBuffer {
public:
    OutBuffer() = default;
    explicit OutBuffer(std::string& result) : str_(&result) {}
    OutBuffer(const OutBuffer&) = delete;
    OutBuffer& operator=(const OutBuffer&) = delete;
    ~OutBuffer() { std::free(data_); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const char* data() const { return str_ ? str_->data() : data_; }
    std::string_view view() const { return {data(), size_}; }
    void clear() {
        size_ = 0;
        if (str_) str_->clear();
    }

    // Room for n more bytes after the end, not yet part of the buffer: write them, then
    // setEnd() to the first byte not written.
    char* room(std::size_t n) {
        if (str_) {
            str_->resize(size_ + n);
            return str_->data() + size_;
        }
        if (capacity_ - size_ < n) grow(size_ + n);
        return data_ + size_;
    }
    void setEnd(const char* end) {
        size_ = static_cast<std::size_t>(end - data());
        if (str_) str_->resize(size_);
    }

    void append(const char* p, std::size_t n) {
        if (n == 0) return;  // p may be null then, which memcpy does not take
        if (str_) {
            str_->append(p, n);
            size_ += n;
            return;
        }
        std::memcpy(room(n), p, n);
        size_ += n;
    }
    void append(std::string_view s) { append(s.data(), s.size()); }

private:
    void grow(std::size_t want) {
        std::size_t cap = capacity_ ? capacity_ : 4096;
        while (cap < want) cap *= 2;
        char* p = static_cast<char*>(std::realloc(data_, cap));
        if (!p) throw std::bad_alloc();
        data_ = p;
        capacity_ = cap;
    }

    std::string* str_ = nullptr;
    char* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
};

}  // namespace talvora::compiled
