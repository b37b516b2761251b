// The job's bare minimum with one rule, a floor for the engine: find each "&#" whose ";" is five
// bytes on with four decimal digits between, parse the digits, classify the code with a 256-entry
// table (by code - 0x0E80; codes outside that range are of class 0), and copy the text inserting
// the mark "&#8203;" after every reference of class 1 unless a reference of class 2 follows it
// directly. Three versions that give the same bytes: a plain one a byte at a time (the one the
// others are checked against), one with SSE2 (what every x86-64 has) and one with AVX2 that
// decodes and classifies four references per step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvora::bench {

// Class 1: Lao consonants; class 2: vowel signs and tone marks; 0: everything else.
using SkeletonTable = std::array<uint8_t, 256>;
SkeletonTable laoSkeletonTable();

// The most bytes any version writes for an input of n bytes (the result plus the slack its wide
// stores run over).
std::size_t skeletonCapacity(std::size_t n);

// Each writes the result to out (skeletonCapacity(in.size()) bytes) and returns its size.
std::size_t skeletonPlain(std::string_view in, char* out, const SkeletonTable& table);
std::size_t skeletonSse2(std::string_view in, char* out, const SkeletonTable& table);
std::size_t skeletonAvx2(std::string_view in, char* out, const SkeletonTable& table);

// Whether this processor runs skeletonAvx2 (AVX2, BMI1, BMI2 and POPCNT).
bool skeletonHasAvx2();

// Runs every version this processor has on texts made to hit the corners (references cut by the
// end, wrong digits, overlapping candidates, codes at the table's edges, long gaps, every length
// up to a few hundred bytes) and on text, and compares them with the plain one. Empty when all
// agree, else what differed.
std::string skeletonSelfCheck(std::string_view text, const SkeletonTable& table);

}  // namespace talvora::bench
