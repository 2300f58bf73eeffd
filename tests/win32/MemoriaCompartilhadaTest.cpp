// The named block seen from other processes on Windows: published by a child, read
// through the system as another program reads it, recovered after a kill, removed by
// the last holder.
#include "ProcessoWin32.h"
#include "foundation/ProcessoDll.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <windows.h>

// Child: publishes the block, says "1" (or "0"), and waits to be killed.
int FilhoPublicaMemoria(int argc, char** argv) {
    if (argc != 3) return 2;
    DefineNomeMemoriaCompartilhada(argv[0]);
    const auto coleta = static_cast<uintptr_t>(std::strtoul(argv[2], nullptr, 16));
    const int32_t ok = CriaMemoriaCompartilhada(reinterpret_cast<const void*>(coleta),
                                                reinterpret_cast<const void*>(0x2222), argv[1],
                                                "TERMINAL123");
    std::printf("%d\n", ok ? 1 : 0);
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}

namespace {

struct Bloco {
    uint32_t coleta = 0, recebe = 0;
    std::string loja, terminal;
};

bool LeBloco(const std::string& nome, Bloco& b) {
    HANDLE mapa = OpenFileMappingA(FILE_MAP_READ, FALSE, nome.c_str());
    if (!mapa) return false;
    void* v = MapViewOfFile(mapa, FILE_MAP_READ, 0, 0, kTamanhoMemoriaCompartilhada);
    CloseHandle(mapa);
    if (!v) return false;
    const auto* p = static_cast<const unsigned char*>(v);
    auto palavra = [&](int i) {
        return uint32_t{p[i]} | uint32_t{p[i + 1]} << 8 | uint32_t{p[i + 2]} << 16 |
               uint32_t{p[i + 3]} << 24;
    };
    b.coleta = palavra(0);
    b.recebe = palavra(4);
    b.loja.assign(reinterpret_cast<const char*>(p + 8), strnlen(reinterpret_cast<const char*>(p + 8), 9));
    b.terminal.assign(reinterpret_cast<const char*>(p + 17),
                      strnlen(reinterpret_cast<const char*>(p + 17), 9));
    EXPECT_EQ(p[16], 0);
    EXPECT_EQ(p[25], 0);
    UnmapViewOfFile(v);
    return true;
}

bool Publica(ProcessoWin32& filho, const std::string& nome, const char* loja, const char* coleta) {
    return IniciaFilho({"--publica-memoria", nome, loja, coleta}, filho) && LeLinhaFilho(filho) == "1";
}

TEST(MemoriaCompartilhadaWin32, BlockOfTwentySixBytesSeenByAnotherProcess) {
    static_assert(kTamanhoMemoriaCompartilhada == 26);
    const std::string nome = "CliNavroTeste" + std::to_string(GetCurrentProcessId());
    DefineNomeMemoriaCompartilhada(nome.c_str());

    ProcessoWin32 primeiro;
    ASSERT_TRUE(Publica(primeiro, nome, "LOJA0001X", "1111"));
    Bloco b;
    ASSERT_TRUE(LeBloco(nome, b));
    EXPECT_EQ(b.coleta, 0x1111u);
    EXPECT_EQ(b.recebe, 0x2222u);
    EXPECT_EQ(b.loja, "LOJA0001"); // cut to 8
    EXPECT_EQ(b.terminal, "TERMINAL");

    // A second process configuring while the block lives leaves it as it is.
    ASSERT_NE(CriaMemoriaCompartilhada(reinterpret_cast<const void*>(0x3333), nullptr, "OUTRA", "T2"), 0);
    ASSERT_TRUE(LeBloco(nome, b));
    EXPECT_EQ(b.loja, "LOJA0001");
    EXPECT_EQ(b.coleta, 0x1111u);
    LiberaMemoriaCompartilhada();

    // Killed without releasing: the next process publishes its own block.
    MataFilho(primeiro);
    EXPECT_FALSE(LeBloco(nome, b));
    ProcessoWin32 segundo;
    ASSERT_TRUE(Publica(segundo, nome, "LOJA2", "4444"));
    ASSERT_TRUE(LeBloco(nome, b));
    EXPECT_EQ(b.loja, "LOJA2");
    EXPECT_EQ(b.coleta, 0x4444u);
    MataFilho(segundo);

    // The last holder out removes it.
    ASSERT_NE(CriaMemoriaCompartilhada(nullptr, nullptr, "LOJA3", "T3"), 0);
    ASSERT_TRUE(LeBloco(nome, b));
    EXPECT_EQ(b.loja, "LOJA3");
    LiberaMemoriaCompartilhada();
    EXPECT_FALSE(LeBloco(nome, b));
    DefineNomeMemoriaCompartilhada(nullptr);
}

} // namespace
