// The module's vsnprintf, for whole numbers, strings and characters only: musl's formats floating
// point too and brings 3 KB of the module gzipped with it, for the one caller the module has,
// libc++'s message of a system error ("Unknown error %d"), which the module never shows. Flags,
// width and precision are read and left out; a conversion it does not know is written as it
// stands, its argument not read.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace {

struct Out {
    char* at;
    std::size_t room;  // bytes that may still be written, the final zero's included
    int length = 0;    // what the whole text would take

    void put(char c) {
        if (room > 1) {
            *at++ = c;
            --room;
        }
        ++length;
    }
    void number(std::uintmax_t n, unsigned base, bool negative) {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[n % base];
            n /= base;
        } while (n != 0);
        if (negative) put('-');
        while (count > 0) put(digits[--count]);
    }
};

}  // namespace

extern "C" int vsnprintf(char* buffer, std::size_t size, const char* format, va_list args) {
    Out out{buffer, size};
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            out.put(*p);
            continue;
        }
        const char* start = p++;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0' ||
               (*p >= '1' && *p <= '9') || *p == '.')
            ++p;
        int longs = 0;
        bool sized = false;
        for (;; ++p) {
            if (*p == 'l')
                ++longs;
            else if (*p == 'z' || *p == 'j' || *p == 't')
                sized = true;
            else if (*p != 'h')
                break;
        }
        const auto unsignedArg = [&]() -> std::uintmax_t {
            if (sized) return va_arg(args, std::size_t);
            if (longs >= 2) return va_arg(args, unsigned long long);
            if (longs == 1) return va_arg(args, unsigned long);
            return va_arg(args, unsigned);
        };
        switch (*p) {
            case 'd':
            case 'i': {
                std::intmax_t n;
                if (sized)
                    n = va_arg(args, std::ptrdiff_t);
                else if (longs >= 2)
                    n = va_arg(args, long long);
                else if (longs == 1)
                    n = va_arg(args, long);
                else
                    n = va_arg(args, int);
                out.number(
                    n < 0 ? 0 - static_cast<std::uintmax_t>(n) : static_cast<std::uintmax_t>(n), 10,
                    n < 0);
                break;
            }
            case 'u': out.number(unsignedArg(), 10, false); break;
            case 'x': out.number(unsignedArg(), 16, false); break;
            case 'p':
                out.put('0');
                out.put('x');
                out.number(reinterpret_cast<std::uintptr_t>(va_arg(args, void*)), 16, false);
                break;
            case 'c': out.put(static_cast<char>(va_arg(args, int))); break;
            case 's':
                for (const char* s = va_arg(args, const char*); s != nullptr && *s != '\0'; ++s)
                    out.put(*s);
                break;
            case '%': out.put('%'); break;
            default:
                for (const char* q = start; q <= p && *q != '\0'; ++q) out.put(*q);
                if (*p == '\0') --p;
        }
    }
    if (size > 0) *out.at = '\0';
    return out.length;
}
