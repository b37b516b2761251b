// The vector versions' shared loop, instantiated once per instruction set, each in a translation
// unit built for it. Everything here has internal linkage and calls no inline function of the
// standard library (whose out-of-line copies, built with wider instructions in one unit, the
// linker could pick for the other): builtins and plain pointers only. Isa provides:
//   kWindow, Mask    bytes looked at per scan step, and a bit mask that holds one bit per byte;
//   kMostPerWindow   the most references that can start in one window (they are 7 bytes long);
//   copy32(o, p)     32 bytes from p to o;
//   starts(p)        bit i: a reference "&#dddd;" starts at p + i (reads p .. p + kWindow + 5);
//   classify4(base, pos, cls, table)
//                    the classes of the references at base + pos[0..3], as 4 bytes into cls;
//   marks4(pos, cls, lanes, ins)
//                    of the references pos[0..lanes), those after which the mark goes (class 1,
//                    and not the next, pos[i + 1], being of class 2 and right after it), written
//                    as pos[i] + 7 in order to ins; returns how many.
// The text goes through in chunks: scan the chunk into reference positions, classify them four at
// a time, choose the marks four at a time, then copy the text between marks with wide stores. The
// chunk's last reference waits for the next chunk, which holds what follows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace talvora::bench {

// The versions of skeleton.h on plain bytes, each defined in the unit of its instruction set.
std::size_t skeletonSse2Bytes(const char* in, std::size_t n, char* out, const uint8_t* table);
std::size_t skeletonAvx2Bytes(const char* in, std::size_t n, char* out, const uint8_t* table);

namespace {

constexpr char kMark8[8] = {'&', '#', '8', '2', '0', '3', ';', 0};
constexpr std::size_t kChunk = 4096;
// Positions of one chunk: one reference carried from the last, one per 7 bytes, the few a scan
// step writes beyond its count, and the lanes a step of four reads past the end.
constexpr std::size_t kPositions = 1 + kChunk / 7 + 1 + 32 + 8;

inline std::size_t smaller(std::size_t a, std::size_t b) { return a < b ? a : b; }

inline int bitCount(uint32_t m) { return __builtin_popcount(m); }
inline int lowestBit(uint32_t m) { return m ? __builtin_ctz(m) : 32; }  // tzcnt with BMI1

inline bool digit(char c) { return c >= '0' && c <= '9'; }

// Whether a reference starts at p, with at least 7 bytes from p to end.
inline bool referenceAt(const char* p) {
    return p[0] == '&' && p[1] == '#' && digit(p[2]) && digit(p[3]) && digit(p[4]) && digit(p[5]) &&
           p[6] == ';';
}

// The copy of [from, to) of the input to o, then the mark after it. fast: the input has 64 bytes
// and more beyond to, so that whole 32-byte pieces may be read.
template <class Isa>
char* copyAndMark(char* o, const char* from, const char* to, bool fast) {
    const std::size_t len = static_cast<std::size_t>(to - from);
    if (fast) {
        Isa::copy32(o, from);
        Isa::copy32(o + 32, from + 32);
        for (std::size_t k = 64; k < len; k += 32) Isa::copy32(o + k, from + k);
    } else {
        std::memcpy(o, from, len);
    }
    std::memcpy(o + len, kMark8, 8);
    return o + len + 7;
}

// Writes the result for the n bytes at b to out (skeletonCapacity(n) bytes); table: the 256
// classes.
template <class Isa>
std::size_t skeletonRun(const char* b, std::size_t n, char* out, const uint8_t* table) {
    int32_t pos[kPositions];
    uint8_t cls[kPositions];
    int32_t ins[kPositions];
    std::size_t k = 0;     // positions held, relative to the chunk's start
    std::size_t done = 0;  // input bytes before this are written
    char* o = out;
    // Windows that can be read whole: those that start before scanEnd.
    const std::size_t scanEnd = n >= Isa::kWindow + 6 ? n - Isa::kWindow - 6 + 1 : 0;
    for (std::size_t c0 = 0; c0 < n;) {
        const std::size_t c1 = smaller(n, c0 + kChunk);
        const std::size_t carried = k;
        std::size_t c = c0;
        for (; c < c1 && c < scanEnd; c += Isa::kWindow) {
            typename Isa::Mask m = Isa::starts(b + c);
            const int at = static_cast<int>(c - c0);
            const int count = bitCount(m);
            for (int t = 0; t < Isa::kMostPerWindow; ++t) {
                pos[k + t] = at + lowestBit(m);
                m &= m - 1;
            }
            k += static_cast<std::size_t>(count);
        }
        for (; c < c1 && c + 7 <= n; ++c)
            if (referenceAt(b + c)) pos[k++] = static_cast<int32_t>(c - c0);
        const bool last = c1 == n;
        // The lanes past the last position read a reference that exists; the first of them is
        // not next to it, so the last is never taken as followed by a class 2.
        const int32_t pad = k ? pos[k - 1] : 0;
        for (std::size_t t = k; t < k + 8; ++t) pos[t] = pad;
        for (std::size_t j = carried; j < k; j += 4)
            Isa::classify4(b + c0, pos + j, cls + j, table);
        for (std::size_t t = k; t < k + 8; ++t) cls[t] = 0;
        const std::size_t ready = last ? k : (k ? k - 1 : 0);
        std::size_t nIns = 0;
        for (std::size_t j = 0; j < ready; j += 4)
            nIns +=
                Isa::marks4(pos + j, cls + j, static_cast<int>(smaller(4, ready - j)), ins + nIns);
        for (std::size_t t = 0; t < nIns; ++t) {
            const std::size_t at = c0 + static_cast<std::size_t>(ins[t]);
            o = copyAndMark<Isa>(o, b + done, b + at, at + 64 <= n);
            done = at;
        }
        if (last) {
            k = 0;
        } else if (k) {
            pos[0] = pos[k - 1] - static_cast<int32_t>(c1 - c0);
            cls[0] = cls[k - 1];
            k = 1;
        }
        c0 = c1;
    }
    std::memcpy(o, b + done, n - done);
    return static_cast<std::size_t>(o + (n - done) - out);
}

}  // namespace
}  // namespace talvora::bench
