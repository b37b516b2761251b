// The compiled engine's tokenizer: a block's bytes into a token stream (token_stream.h), with the
// segment's map step and one tail pattern step applied on the way, and optionally every mark
// dropped first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "transform/compiled/plan.h"
#include "transform/compiled/token_stream.h"

namespace talvora::compiled {

// The UTF-8 characters the tokenizer also takes for the references they stand for (lao_utf8.h):
// none, U+200B only, or every Lao character and U+200B. Their tokens are those of the references.
enum class Utf8Read : uint8_t { None, Marks, LaoAndMarks };

class Tokenizer {
public:
    Tokenizer(const Plan& plan, const Segment& seg, TokenStream& out)
        : plan_(plan), seg_(seg), out_(out) {}

    // Tokenizes the block into the stream. With dropMarks every mark is removed and no gap is
    // written (each would be 0: callers that read gaps clear them); false where a removal could
    // join its neighbours into a new token. withFillers: stretches that take part in no match
    // may be one token of code kNone, which only the kernel takes.
    bool run(std::string_view block, bool dropMarks, bool withFillers,
             Utf8Read read = Utf8Read::None);
    // Whether the last run, reading UTF-8, took a Lao reference (3712 to 3839) from the block:
    // the bytes it copies may then hold Lao in either spelling.
    bool tookLaoReference() const { return laoReference_; }

private:
    void push(int code);
    void pushMatched(int code);
    void grow(std::size_t want);
    template <bool kUtf8>
    bool runAs(std::string_view block, bool dropMarks, bool withFillers);
    void begin(std::size_t size, bool utf8, bool dropMarks);
    template <bool kUtf8>
    bool runDroppingMarks(const char* b, std::size_t n, std::size_t& i, const Step* map,
                          bool withFillers);
    template <bool kUtf8>
    bool fastStretch(const char* b, std::size_t n, std::size_t& i, std::size_t stop, bool fillers,
                     bool& laoRef);
    void closeStretch(std::size_t first, std::size_t nt);
    bool dropMark(const char* b, std::size_t n, std::size_t after, std::size_t nt,
                  std::size_t& first);
    bool dropCouldJoin(std::size_t nt, const char* b, std::size_t n, std::size_t after) const;
    std::size_t codeAt(int code, const char* b, std::size_t n, std::size_t i, std::size_t len,
                       const Step* map);
    int utf8At(const char* b, std::size_t n, std::size_t i) const;
    std::size_t tokenAt(const char* b, std::size_t n, std::size_t i, const Step* map,
                        std::size_t slack);

    const Plan& plan_;
    const Segment& seg_;
    TokenStream& out_;
    // The stream's arrays, sized ahead: nt_ tokens and nt_ + 1 gaps so far, room for cap_.
    Code* tk_ = nullptr;
    uint32_t* gp_ = nullptr;
    uint32_t* at_ = nullptr;
    std::size_t nt_ = 0, cap_ = 0;
    uint32_t pos_ = 0;  // where the token being pushed starts, unless rewriting_
    const Step* tail_ = nullptr;
    std::size_t protected_ = 0;  // tokens before this index a tail rewrite made: not matched again
    bool rewriting_ = false, resume_ = true, dropMarks_ = false;
    Utf8Read read_ = Utf8Read::None;
    bool laoReference_ = false;
};

}  // namespace talvora::compiled
