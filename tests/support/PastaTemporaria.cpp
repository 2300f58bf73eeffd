/*
 * Gives a test a folder of its own under the system's temporary path, and small helpers that read
 * and write whole files in binary mode, so line ends stay as given.
 */
#include "support/PastaTemporaria.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

// create_directory fails on a name that exists, so the folder found is ours alone.
PastaTemporaria::PastaTemporaria() {
    std::random_device fonte;
    std::mt19937_64 gerador((uint64_t{fonte()} << 32) ^ fonte());
    const auto base = std::filesystem::temp_directory_path();
    for (int tentativa = 0; tentativa < 100; ++tentativa) {
        const auto pasta = base / ("clinavro-" + std::to_string(gerador() % 1000000000000ULL));
        std::error_code ec;
        // False for a name already taken and for any other error alike; each leads to a new name,
        // and after 100 attempts the constructor throws.
        if (std::filesystem::create_directory(pasta, ec)) {
            std::filesystem::permissions(pasta, std::filesystem::perms::owner_all, ec);
            caminho_ = pasta.string();
            return;
        }
    }
    throw std::runtime_error("no temporary folder");
}

PastaTemporaria::~PastaTemporaria() {
    // With an error code remove_all does not throw on a file system error, which in a destructor
    // would end the program.
    std::error_code ec;
    std::filesystem::remove_all(caminho_, ec);
}

std::string LeArquivoTodo(const std::string& caminho) {
    std::ifstream in(caminho, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool ExisteArquivo(const std::string& caminho) {
    std::error_code ec;
    return std::filesystem::exists(caminho, ec);
}

void EscreveArquivoTodo(const std::string& caminho, const std::string& conteudo) {
    std::ofstream out(caminho, std::ios::binary | std::ios::trunc);
    out << conteudo;
}

// The first write has closed its file before the rename, and both names are in the same folder, so
// the rename does not cross file systems.
void EscreveMarcador(const std::string& caminho, const std::string& conteudo) {
    const std::string aparte = caminho + ".parcial";
    EscreveArquivoTodo(aparte, conteudo);
    std::filesystem::rename(aparte, caminho);
}

void EscreveArquivoCrLf(const std::string& caminho, const std::string& texto) {
    std::string crlf;
    for (char c : texto) {
        // "a\nb" becomes "a\r\nb"; text that already has CR LF would get a second CR.
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    EscreveArquivoTodo(caminho, crlf);
}
