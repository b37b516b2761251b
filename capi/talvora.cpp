#include "capi/talvora.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "transform/converter.h"
#include "transform/mark_alignment.h"
#include "transform/page_encoding.h"
#include "transform/reuse_pool.h"
#include "transform/words/word_dictionary.h"

namespace {

using talvora::ConversionOptions;
using talvora::EngineKind;
using talvora::words::WordDictionary;

// ICU's dictionary with a caller's words takes a while to build: the last one built is kept,
// with the list it was built from, for the next call with the same list.
struct WordsCache {
    std::mutex lock;
    std::string list;
    std::shared_ptr<const WordDictionary> dictionary;
};

WordsCache& wordsCache() {
    static WordsCache cache;
    return cache;
}

// The dictionary of ICU's words and those of list, or null for a list that is not one Lao
// word a line.
std::shared_ptr<const WordDictionary> dictionaryWith(std::string_view list) {
    WordsCache& cache = wordsCache();
    {
        const std::scoped_lock held(cache.lock);
        if (cache.dictionary && cache.list == list) return cache.dictionary;
    }
    std::vector<std::u32string> words;
    std::string error;
    if (!talvora::words::parseWordList(list, words, error)) return nullptr;
    auto dictionary = std::make_shared<const WordDictionary>(WordDictionary::laoWith(words));
    const std::scoped_lock held(cache.lock);
    cache.list = list;
    cache.dictionary = dictionary;
    return dictionary;
}

// Fills document from options as talvora-cli does from its options, or returns
// TALVORA_ERROR_ARGUMENT for a value the interface does not know or a set that cannot go
// together.
int documentOptions(const talvora_options& options, ConversionOptions& document) {
    switch (options.engine) {
        case TALVORA_ENGINE_COMPILED: document.engine = EngineKind::Compiled; break;
        case TALVORA_ENGINE_REFERENCE: document.engine = EngineKind::Reference; break;
        default: return TALVORA_ERROR_ARGUMENT;
    }
    const bool textOnlyChoices = options.no_templates != 0 || options.mark_code != 0 ||
                                 options.words != 0 || options.words_list != nullptr ||
                                 options.words_list_size != 0;
    switch (options.mode) {
        case TALVORA_MODE_TEXT_ONLY:
            document.skipMarkup = true;
            document.keepSpelling = true;
            document.skipTemplates = options.no_templates == 0;
            document.skipCode = options.mark_code == 0;
            break;
        case TALVORA_MODE_WHOLE_PAGE:
            if (textOnlyChoices) return TALVORA_ERROR_ARGUMENT;
            break;
        // The window's rewrite knows no other choice than the engine.
        case TALVORA_MODE_WINDOW:
            return options.strip == 0 && options.utf8 == 0 && !textOnlyChoices
                       ? TALVORA_OK
                       : TALVORA_ERROR_ARGUMENT;
        default: return TALVORA_ERROR_ARGUMENT;
    }
    document.strip = options.strip != 0;
    document.utf8 = options.utf8 != 0;
    document.words = options.words != 0;
    if (document.words && document.strip) return TALVORA_ERROR_ARGUMENT;
    if (options.words_list == nullptr && options.words_list_size != 0)
        return TALVORA_ERROR_ARGUMENT;
    if (options.words_list != nullptr && !document.words) return TALVORA_ERROR_ARGUMENT;
    return TALVORA_OK;
}

int convert(const talvora_options& options, const char* in, std::size_t inSize, std::string& out,
            talvora::MarkChanges& changes) {
    ConversionOptions document;
    if (const int status = documentOptions(options, document); status != TALVORA_OK) return status;
    // Held to the end of the conversion, whatever another thread puts in the cache meanwhile.
    std::shared_ptr<const WordDictionary> dictionary;
    if (options.words_list != nullptr) {
        dictionary = dictionaryWith(std::string_view(options.words_list, options.words_list_size));
        if (!dictionary) return TALVORA_ERROR_WORD_LIST;
        document.dictionary = dictionary.get();
    }
    const std::string_view bytes(inSize == 0 ? "" : in, inSize);
    // Refused in every mode, as talvora-cli and the window refuse them.
    if (talvora::pageEncoding(bytes) != talvora::PageEncoding::Convertible)
        return TALVORA_ERROR_ENCODING;
    // The window's rewrite as the window does it: the line ends made CR LF hold no mark, so
    // counting on the line text counts the page's marks.
    document.windowLines = options.mode == TALVORA_MODE_WINDOW;
    document.countMarks = true;
    // A context for each call under way, used again by the calls after it on any thread.
    talvora::Lease<talvora::Converter> converter;
    const talvora::ConversionResult result = converter.get().convert(bytes, document, out);
    changes = result.changes;
    switch (result.status) {
        case talvora::ConversionStatus::Ok: return TALVORA_OK;
        case talvora::ConversionStatus::NoLine: return TALVORA_ERROR_NO_LINE;
        case talvora::ConversionStatus::OutOfMemory: return TALVORA_ERROR_MEMORY;
        case talvora::ConversionStatus::WriterStopped: break;
    }
    return TALVORA_ERROR_INTERNAL;
}

}  // namespace

extern "C" {

void talvora_options_init(talvora_options* options) {
    if (options == nullptr) return;
    *options = talvora_options{};
    options->size = sizeof(talvora_options);
    options->mode = TALVORA_MODE_TEXT_ONLY;
    options->engine = TALVORA_ENGINE_COMPILED;
}

int talvora_convert(const talvora_options* options, const char* in, size_t in_size, char** out,
                    size_t* out_size, talvora_counts* counts) {
    if (out != nullptr) *out = nullptr;
    if (out_size != nullptr) *out_size = 0;
    // A struct smaller than this version's was not set up by talvora_options_init.
    if (options == nullptr || out == nullptr || out_size == nullptr ||
        options->size < sizeof(talvora_options) || (in == nullptr && in_size != 0)) {
        return TALVORA_ERROR_ARGUMENT;
    }
    try {
        std::string converted;
        talvora::MarkChanges changes;
        const int status = convert(*options, in, in_size, converted, changes);
        if (status != TALVORA_OK) return status;
        // malloc, so that the caller's side needs nothing of C++ to hold or free it.
        auto* bytes = static_cast<char*>(std::malloc(converted.size() + 1));
        if (bytes == nullptr) return TALVORA_ERROR_MEMORY;
        std::memcpy(bytes, converted.data(), converted.size());
        bytes[converted.size()] = '\0';
        *out = bytes;
        *out_size = converted.size();
        if (counts != nullptr) {
            counts->marks_added = changes.added;
            counts->marks_removed = changes.removed;
        }
        return TALVORA_OK;
    } catch (const std::bad_alloc&) {
        return TALVORA_ERROR_MEMORY;
    } catch (...) {
        return TALVORA_ERROR_INTERNAL;
    }
}

void talvora_free(char* bytes) { std::free(bytes); }

const char* talvora_version(void) { return TALVORA_VERSION; }

const char* talvora_status_text(int status) {
    switch (status) {
        case TALVORA_OK: return "success";
        case TALVORA_ERROR_ARGUMENT: return "invalid argument";
        case TALVORA_ERROR_NO_LINE: return "the page holds no line";
        case TALVORA_ERROR_MEMORY: return "out of memory";
        case TALVORA_ERROR_INTERNAL: return "internal error";
        case TALVORA_ERROR_WORD_LIST: return "the word list holds a line that is not one Lao word";
        case TALVORA_ERROR_ENCODING: return "a UTF-16 or UTF-32 page: not converted";
        default: return "unknown status";
    }
}

}  // extern "C"
