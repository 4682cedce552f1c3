// A small program for the media-export tests: it appends its arguments to the
// file named by MV_ARGV_RECORD (one record per run: the count on a line of
// its own, then each argument ended by a NUL byte) and ends with the code in
// MV_ARGV_EXIT (0 when unset).
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (const char* record = std::getenv("MV_ARGV_RECORD")) {
        if (FILE* file = std::fopen(record, "ab")) {
            std::fprintf(file, "%d\n", argc - 1);
            for (int n = 1; n < argc; ++n)
                std::fwrite(argv[n], 1, std::strlen(argv[n]) + 1, file);
            std::fclose(file);
        }
    }
    if (const char* code = std::getenv("MV_ARGV_EXIT")) {
        std::fprintf(stderr, "asked to fail\n");
        return std::atoi(code);
    }
    return 0;
}
