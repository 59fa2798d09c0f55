/* Reads a bundle header back as a board would: for each entry of its table, one
 * line "path size gzip shared" on standard output and the entry's data into
 * DIR/N, so bundle_bench.sh takes its figures from the compiled table and
 * checks them against the sources. Built by that script with
 *   -DBUNDLE_HEADER='"web.h"' -DBUNDLE_FILES=web_files -DBUNDLE_COUNT=web_count
 */
#include <stdio.h>

#include BUNDLE_HEADER

static int writeEntry(const char *dir, int index)
{
    char name[4096];
    FILE *out;
    size_t size = BUNDLE_FILES[index].size;
    snprintf(name, sizeof name, "%s/%d", dir, index);
    out = fopen(name, "wb");
    if (!out)
        return 0;
    if (fwrite(BUNDLE_FILES[index].data, 1, size, out) != size) {
        fclose(out);
        return 0;
    }
    return fclose(out) == 0;
}

/* Identical files share one array; its flash counts once. */
static int sharedWithEarlier(int index)
{
    int i;
    for (i = 0; i < index; ++i)
        if (BUNDLE_FILES[i].data == BUNDLE_FILES[index].data)
            return 1;
    return 0;
}

int main(int argc, char **argv)
{
    int i;
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    for (i = 0; i < BUNDLE_COUNT; ++i) {
        if (!writeEntry(argv[1], i)) {
            perror(argv[1]);
            return 1;
        }
        /* The data is a string literal: its array holds a closing NUL too. */
        if (BUNDLE_FILES[i].data[BUNDLE_FILES[i].size] != 0) {
            fprintf(stderr, "%s: no NUL after the data\n", BUNDLE_FILES[i].path);
            return 1;
        }
        printf("%s %lu %d %d\n", BUNDLE_FILES[i].path, BUNDLE_FILES[i].size, BUNDLE_FILES[i].gzip,
               sharedWithEarlier(i));
    }
    return 0;
}
