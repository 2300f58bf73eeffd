// Sample Navro server: listens on 127.0.0.1, serves one connection after another and answers
// by the rules of a file (servidor/RegrasServidor.h), logging every request it received with
// card numbers and tracks masked.
//
//   ServidorNavroExemplo [-p porta] [-l arquivo-de-log] regras
//
// Port 0 (the default) lets the system choose; the first line written is "porta N". The log
// goes to standard output, or to the file. SIGINT or SIGTERM stops the server.
#include "servidor/ServidorRegras.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

ServidorRegras* gServidor = nullptr;

void Para(int) {
    if (gServidor) gServidor->Para();
}

int Uso(const char* programa) {
    std::fprintf(stderr, "uso: %s [-p porta] [-l arquivo-de-log] regras\n", programa);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int32_t porta = 0;
    const char* log = nullptr;
    const char* arquivo = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-p") == 0 && i + 1 < argc) {
            char* fim = nullptr;
            const long p = std::strtol(argv[++i], &fim, 10);
            if (*fim || p < 0 || p > 65535) return Uso(argv[0]);
            porta = static_cast<int32_t>(p);
        } else if (std::strcmp(argv[i], "-l") == 0 && i + 1 < argc) {
            log = argv[++i];
        } else if (argv[i][0] == '-' || arquivo) {
            return Uso(argv[0]);
        } else {
            arquivo = argv[i];
        }
    }
    if (!arquivo) return Uso(argv[0]);
    std::string erro;
    auto regras = CarregaRegrasServidor(arquivo, &erro);
    if (!regras) {
        std::fprintf(stderr, "%s\n", erro.c_str());
        return 1;
    }
    FILE* saida = stdout;
    if (log && !(saida = std::fopen(log, "w"))) {
        std::fprintf(stderr, "%s: nao foi possivel criar\n", log);
        return 1;
    }
    ServidorRegras servidor(*regras, static_cast<uint16_t>(porta));
    if (!servidor.Escutando()) {
        std::fprintf(stderr, "porta %d: nao foi possivel escutar em 127.0.0.1\n", porta);
        return 1;
    }
    std::printf("porta %u\n", static_cast<unsigned>(servidor.Porta()));
    std::fflush(stdout);
    servidor.DefineSaidaLog([saida](const std::string& linha) {
        std::fprintf(saida, "%s\n", linha.c_str());
        std::fflush(saida);
    });
    gServidor = &servidor;
    struct sigaction sa {};
    sa.sa_handler = Para;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    servidor.Executa();
    gServidor = nullptr;
    if (saida != stdout) std::fclose(saida);
    return 0;
}
