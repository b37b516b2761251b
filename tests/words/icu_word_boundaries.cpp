// The test oracle for --words: reads UTF-8 lines and writes each with '|' at every word
// boundary ICU's word break iterator (locale lo, ICU's Lao dictionary) finds between two
// letters of the Lao block. Linked with the system's ICU for the tests only; talvora never is.
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <iostream>
#include <memory>
#include <string>

int main() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(
        icu::BreakIterator::createWordInstance(icu::Locale("lo"), status));
    if (U_FAILURE(status)) {
        std::cerr << "no word break iterator: " << u_errorName(status) << "\n";
        return 1;
    }
    const auto lao = [](UChar32 c) { return c >= 0x0E80 && c <= 0x0EFF; };
    std::string line;
    while (std::getline(std::cin, line)) {
        const icu::UnicodeString text = icu::UnicodeString::fromUTF8(line);
        words->setText(text);
        icu::UnicodeString out;
        int32_t from = 0;
        for (int32_t at = words->first(); at != icu::BreakIterator::DONE; at = words->next()) {
            if (at == 0 || at >= text.length()) continue;
            if (!lao(text.char32At(at)) || !lao(text.char32At(text.moveIndex32(at, -1)))) continue;
            out.append(text, from, at - from).append(u'|');
            from = at;
        }
        out.append(text, from, text.length() - from);
        std::string utf8;
        std::cout << out.toUTF8String(utf8) << "\n";
    }
    return 0;
}
