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
    TALVORA_ERROR_ARGUMENT = 1, /* a null pointer where one is needed, or an unknown option value */
    TALVORA_ERROR_NO_LINE = 2,  /* TALVORA_MODE_WINDOW only: the page holds no line (empty) */
    TALVORA_ERROR_MEMORY = 3,   /* out of memory */
    TALVORA_ERROR_INTERNAL = 4  /* any other failure inside the conversion */
};

/* What of the page is converted. */
enum {
    /* Only the page's text: tags, comments, scripts and styles stay byte for byte; every
     * byte the rules do not change comes back as it was, line ends too. The default. */
    TALVORA_MODE_TEXT_ONLY = 0,
    /* The whole page, markup included, otherwise byte exact. */
    TALVORA_MODE_WHOLE_PAGE = 1,
    /* The desktop window's rewrite: the whole page, every line end made CR LF (a last line
     * gains one), and a page without any line refused. strip and utf8 must be 0. */
    TALVORA_MODE_WINDOW = 2
};

enum {
    TALVORA_ENGINE_COMPILED = 0, /* the default: the rule table compiled, far fewer passes */
    TALVORA_ENGINE_REFERENCE = 1 /* one pass per rule: the same output, slower */
};

typedef struct talvora_options {
    size_t size; /* sizeof(talvora_options), set by talvora_options_init */
    int mode;    /* TALVORA_MODE_* */
    int strip;   /* non-zero: remove every break mark instead of placing them */
    int utf8;    /* non-zero: Lao and the marks as UTF-8 characters, not as references */
    int engine;  /* TALVORA_ENGINE_* */
} talvora_options;

/* What a conversion changed. */
typedef struct talvora_counts {
    long long marks_added;
    long long marks_removed;
} talvora_counts;

/* Sets every option to its default: the safe conversion (TALVORA_MODE_TEXT_ONLY, marks
 * placed, references, the compiled engine). Call it before setting any field. */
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
