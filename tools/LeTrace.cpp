// Prints the entries of trace files, one line each:
//   LeTrace <file> [<file> ...]
// Exit status 0 when every file was read whole, 1 when a file is missing or damaged.
#include "foundation/FormatoTrace.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "uso: %s <arquivo de trace> [...]\n", argv[0]);
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: nao foi possivel abrir\n", argv[i]);
            status = 1;
            continue;
        }
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        if (argc > 2) std::printf("== %s\n", argv[i]);
        std::size_t posicao = 0;
        for (;;) {
            EntradaTraceLida e;
            const int32_t r = TraceLeEntrada(bytes.data(), bytes.size(), posicao, e);
            if (r == 0) break;
            if (r < 0) {
                std::fprintf(stderr, "%s: entrada danificada no byte %zu\n", argv[i], posicao);
                status = 1;
                break;
            }
            std::printf("%s\n", TraceFormataEntrada(e).c_str());
        }
    }
    return status;
}
