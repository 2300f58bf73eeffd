// The floors of the code: every #include "..." of src/, platform/ and include/ points down
// (or within its own folder). Bottom up: platform < foundation < security < session <
// devices, messages (never each other) < engine < networks, services, banking (which reach
// each other only through a module's header) < api. The public header include/ sits under
// all of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The floor of a path relative to the root, or -1 outside the floors.
int Piso(const std::string& relativo, std::string& pasta) {
    static const std::map<std::string, int> kPisos{
        {"include", 0},  {"platform", 1}, {"foundation", 2}, {"security", 3},
        {"session", 4},  {"devices", 5},  {"messages", 5},   {"engine", 6},
        {"networks", 7}, {"services", 7}, {"banking", 7},    {"api", 8},
    };
    const auto barra = relativo.find('/');
    pasta = relativo.substr(0, barra);
    if (pasta == "src" && barra != std::string::npos) {
        const auto resto = relativo.substr(barra + 1);
        pasta = resto.substr(0, resto.find('/'));
    }
    const auto it = kPisos.find(pasta);
    return it == kPisos.end() ? -1 : it->second;
}

std::string Relativo(const fs::path& raiz, const fs::path& p) {
    return fs::relative(p, raiz).generic_string();
}

// Where the build finds a quoted include: beside the file, then the include folders.
fs::path Resolve(const fs::path& raiz, const fs::path& arquivo, const std::string& nome) {
    for (const fs::path& base :
         {arquivo.parent_path(), raiz / "include", raiz / "src", raiz / "platform"}) {
        const fs::path candidato = (base / nome).lexically_normal();
        if (fs::is_regular_file(candidato)) return candidato;
    }
    return {};
}

// Every file pair "from -> to" that points up or sideways.
std::vector<std::string> InclusoesForaDosPisos(const fs::path& raiz) {
    static const std::regex kInclusao(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> erradas;
    for (const char* topo : {"src", "platform", "include"}) {
        if (!fs::is_directory(raiz / topo)) continue;
        for (const auto& entrada : fs::recursive_directory_iterator(raiz / topo)) {
            if (!entrada.is_regular_file()) continue;
            const fs::path& arquivo = entrada.path();
            std::string pastaDe;
            const int de = Piso(Relativo(raiz, arquivo), pastaDe);
            std::ifstream in(arquivo);
            std::string linha;
            std::smatch m;
            while (std::getline(in, linha)) {
                if (!std::regex_search(linha, m, kInclusao)) continue;
                const fs::path alvo = Resolve(raiz, arquivo, m[1].str());
                if (alvo.empty()) continue; // a system or generated header
                std::string pastaPara;
                const int para = Piso(Relativo(raiz, alvo), pastaPara);
                if (pastaPara == pastaDe || para < 0 || de < 0) continue;
                const bool acima = para > de;
                // The modules may call each other through a module's header.
                const bool aoLado = para == de && !(de == 7 && alvo.extension() == ".h");
                if (acima || aoLado)
                    erradas.push_back(Relativo(raiz, arquivo) + " -> " + Relativo(raiz, alvo));
            }
        }
    }
    std::sort(erradas.begin(), erradas.end());
    erradas.erase(std::unique(erradas.begin(), erradas.end()), erradas.end());
    return erradas;
}

std::string Lista(const std::vector<std::string>& pares) {
    std::string texto;
    for (const auto& p : pares)
        texto += "\n  " + p;
    return texto;
}

} // namespace

TEST(Pisos, EveryIncludeOfTheTreePointsDown) {
    const auto erradas = InclusoesForaDosPisos(CLINAVRO_SOURCE_DIR);
    EXPECT_TRUE(erradas.empty()) << "includes that point up or sideways:" << Lista(erradas);
}

TEST(Pisos, APlantedUpwardOrSidewaysIncludeIsNamed) {
    const fs::path raiz = fs::path(CLINAVRO_SOURCE_DIR) / "tests" / "api" / "pisos";
    ASSERT_TRUE(fs::is_directory(raiz));
    const std::vector<std::string> esperado{
        "src/messages/Protocolo.h -> src/devices/Dispositivo.h",
        "src/session/Baixo.h -> src/engine/Alto.h",
    };
    EXPECT_EQ(InclusoesForaDosPisos(raiz), esperado);
}
