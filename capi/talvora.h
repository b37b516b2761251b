/* libtalvora: the conversion of one HTML page, bytes in and bytes out, behind a plain C
 * interface that any language's foreign-function interface can call. Nothing of C++ (types,
 * exceptions) crosses it: every call reports through its status code.
 *
 *     talvora_options options;
 *     talvora_options_init(&options);
 *     char* out;
 *     size_t out_size;
 *     if (talvora_convert(&options, page, page_size, &out, &out_size, NULL) == TALVORA_OK) {
 *         ... use out[0 .. out_size) ...
 *         talvora_free(out);
 *     }
 *
 * Build with: cc prog.c $(pkg-config --cflags --libs talvora)
 */
#ifndef TALVORA_H
#define TALVORA_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && defined(TALVORA_BUILDING)
#define TALVORA_API __declspec(dllexport)
#elif defined(__GNUC__)
#define TALVORA_API __attribute__((visibility("default")))
#else
#define TALVORA_API
#endif

/* The status of a call. */
enum {
    TALVORA_OK = 0,
    TALVORA_ERROR_ARGUMENT = 1,  /* a null pointer where one is needed, an unknown option
                                    value, or options that cannot go together */
    TALVORA_ERROR_NO_LINE = 2,   /* TALVORA_MODE_WINDOW only: the page holds no line (empty) */
    TALVORA_ERROR_MEMORY = 3,    /* out of memory */
    TALVORA_ERROR_INTERNAL = 4,  /* any other failure inside the conversion */
    TALVORA_ERROR_WORD_LIST = 5, /* words_list holds a line that is not one Lao word */
    /* A UTF-16 or UTF-32 page (byte-order mark, zero bytes around its first "<", or declared
     * charset): the rules' bytes would be halves of its characters. */
    TALVORA_ERROR_ENCODING = 6
};

/* What of the page is converted. */
enum {
    /* The default, talvora-cli's conversion of a page: only the text a reader sees; tags,
     * attribute values, comments, scripts, styles, JSON, template code and PHP stay byte for
     * byte, and so do the text of pre, code, kbd, samp and option and the line ends. Lao
     * written as references stays references and Lao written as UTF-8 stays UTF-8 (never
     * UTF-8 in a page declared in another encoding). */
    TALVORA_MODE_TEXT_ONLY = 0,
    /* The whole page, markup included, otherwise byte exact; Lao read and written as
     * references unless utf8 is set. Takes no no_templates, mark_code or words. */
    TALVORA_MODE_WHOLE_PAGE = 1,
    /* The desktop window's rewrite (talvora-cli --as-window): the whole page, every line end
     * made CR LF (a last line gains one), and a page without any line refused. Takes no other
     * option than the engine. */
    TALVORA_MODE_WINDOW = 2
};

enum {
    TALVORA_ENGINE_COMPILED = 0, /* the default: the rule table compiled, far fewer passes */
    TALVORA_ENGINE_REFERENCE = 1 /* one pass per rule: the same output, slower */
};

/* Each field but size and mode is a talvora-cli option of the same name. Fields are only ever
 * added at the end, and size tells the library which ones the caller knows. */
typedef struct talvora_options {
    size_t size; /* sizeof(talvora_options), set by talvora_options_init */
    int mode;    /* TALVORA_MODE_* */
    int strip;   /* --strip: remove every break mark instead of placing them */
    int utf8;    /* --utf8: Lao and the marks as UTF-8 characters (not in a page declared in
                    another encoding) */
    int engine;  /* --engine: TALVORA_ENGINE_* */
    /* --no-templates: read {{ }}, {% %}, {# #}, <% %>, <?php ?> and front matter as text. */
    int no_templates;
    int mark_code; /* --mark-code: also mark the text of pre, code, kbd, samp and option */
    /* --words: marks at the word boundaries of ICU's Lao dictionary instead of the rules'
     * marks (not with strip). */
    int words;
    /* --words-file, with words: words_list[0 .. words_list_size) holds more words, one a
     * line, as characters or references, each never split; NULL and 0 for none. */
    const char* words_list;
    size_t words_list_size;
} talvora_options;

/* What a conversion changed. */
typedef struct talvora_counts {
    long long marks_added;
    long long marks_removed;
} talvora_counts;

/* Sets every option to its default: talvora-cli's default conversion (TALVORA_MODE_TEXT_ONLY,
 * every other field 0 or NULL: marks placed by the rules, each page's own spelling, template
 * code kept, no marks in pre/code/kbd/samp/option, the compiled engine). Call it before setting
 * any field. */
TALVORA_API void talvora_options_init(talvora_options* options);

/* Converts in[0 .. in_size) (in may be NULL when in_size is 0). On TALVORA_OK, *out holds
 * the new page of *out_size bytes, followed by one NUL that is not counted; free it with
 * talvora_free. counts may be NULL. On any other status *out is NULL, *out_size 0 and
 * counts untouched. */
TALVORA_API int talvora_convert(const talvora_options* options, const char* in, size_t in_size,
                                char** out, size_t* out_size, talvora_counts* counts);

/* Frees what talvora_convert gave; NULL is allowed. */
TALVORA_API void talvora_free(char* bytes);

/* The library's version, e.g. "1.00.0003". */
TALVORA_API const char* talvora_version(void);

/* A status in words, in English; "unknown status" for a value not listed above. */
TALVORA_API const char* talvora_status_text(int status);

#ifdef __cplusplus
}
#endif

#endif /* TALVORA_H */
