/* A program of another project using the installed libtalvora: the page on standard input
 * converted to standard output with the options named on the command line; the counts and the
 * status on standard error, the status as the exit status.
 *
 *     convert_page [text-only|whole-page|window] [strip] [utf8] [reference] [no-templates]
 *                  [mark-code] [words] [words-file FILE] [bad-engine] [old-struct]
 *     convert_page version
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <talvora.h>

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "version") == 0) {
        printf("%s\n", talvora_version());
        return 0;
    }
    talvora_options options;
    talvora_options_init(&options);
    char words_list[65536];
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "text-only") == 0) options.mode = TALVORA_MODE_TEXT_ONLY;
        else if (strcmp(argv[i], "whole-page") == 0) options.mode = TALVORA_MODE_WHOLE_PAGE;
        else if (strcmp(argv[i], "window") == 0) options.mode = TALVORA_MODE_WINDOW;
        else if (strcmp(argv[i], "strip") == 0) options.strip = 1;
        else if (strcmp(argv[i], "utf8") == 0) options.utf8 = 1;
        else if (strcmp(argv[i], "reference") == 0) options.engine = TALVORA_ENGINE_REFERENCE;
        else if (strcmp(argv[i], "no-templates") == 0) options.no_templates = 1;
        else if (strcmp(argv[i], "mark-code") == 0) options.mark_code = 1;
        else if (strcmp(argv[i], "words") == 0) options.words = 1;
        else if (strcmp(argv[i], "words-file") == 0 && i + 1 < argc) {
            FILE* file = fopen(argv[++i], "rb");
            if (file == NULL) return 104;
            options.words_list = words_list;
            options.words_list_size = fread(words_list, 1, sizeof words_list, file);
            fclose(file);
        } else if (strcmp(argv[i], "bad-engine") == 0) options.engine = 7;
        else if (strcmp(argv[i], "old-struct") == 0) options.size = sizeof options - 1;
        else {
            fprintf(stderr, "convert_page: unknown word %s\n", argv[i]);
            return 100;
        }
    }

    size_t size = 0, capacity = 4096;
    char* page = malloc(capacity);
    size_t got;
    while (page != NULL && (got = fread(page + size, 1, capacity - size, stdin)) > 0) {
        size += got;
        if (size == capacity) page = realloc(page, capacity *= 2);
    }
    if (page == NULL) return 101;

    char* out = (char*)1;
    size_t out_size = 99;
    talvora_counts counts = {-1, -1};
    const int status = talvora_convert(&options, page, size, &out, &out_size, &counts);
    free(page);
    if (status == TALVORA_OK) {
        if (out[out_size] != '\0') return 102;
        fwrite(out, 1, out_size, stdout);
        fprintf(stderr, "added %lld removed %lld\n", counts.marks_added, counts.marks_removed);
    } else {
        /* A failed call leaves nothing to free. */
        if (out != NULL || out_size != 0) return 103;
    }
    fprintf(stderr, "%s\n", talvora_status_text(status));
    talvora_free(out);
    return status;
}
