// A child process writes store records in a loop and is killed at random moments; after
// each kill every record must read back whole, at its old value or at one the child wrote.
#include "foundation/biblsalvadados.h"

#include "support/PastaTemporaria.h"
#include "support/ProcessoFilho.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace {

constexpr int32_t kItens = 3;

void MontaVenda(int32_t k, uint8_t* r) {
    for (int32_t i = 0; i < kTamanhoDadosVenda; ++i) r[i] = static_cast<uint8_t>(k * 31 + i);
    std::memcpy(r, &k, sizeof k);
}

// k of a valid record, -1 when absent or inconsistent.
int32_t LeVenda() {
    uint8_t r[kTamanhoDadosVenda];
    if (LeDadosVenda(r) != kTamanhoDadosVenda) return -1;
    int32_t k = 0;
    std::memcpy(&k, r, sizeof k);
    uint8_t esperado[kTamanhoDadosVenda];
    MontaVenda(k, esperado);
    return std::memcmp(r, esperado, sizeof r) == 0 ? k : -1;
}

std::string TextoItem(int32_t k, int32_t i) {
    char texto[160];
    std::snprintf(texto, sizeof texto, "AID-%d-%d-%0100d", k, i, k);
    return texto;
}

void GravaTabela(int32_t k) {
    if (IniciaCargaTabelasPinPad() != 0) return;
    for (int32_t i = 0; i < kItens; ++i)
        if (AcrescentaParametroAID(i, TextoItem(k, i).c_str()) != kTamanhoItemParametroAID) return;
    EfetivaCargaTabelasPinPad("0000000000");
}

// k of the committed table when it is whole and of one k, -1 otherwise.
int32_t LeTabela() {
    int32_t k = -1;
    char texto[400];
    for (int32_t i = 0; i < kItens; ++i) {
        int32_t numero = 0;
        if (LeParametroAID(i, &numero, texto, sizeof texto) != kTamanhoItemParametroAID || numero != i)
            return -1;
        int32_t ki = -1, ii = -1;
        if (std::sscanf(texto, "AID-%d-%d-", &ki, &ii) != 2 || ii != i) return -1;
        if (TextoItem(ki, i) != texto || (i > 0 && ki != k)) return -1;
        k = ki;
    }
    int32_t numero = 0;
    return LeParametroAID(kItens, &numero, texto, sizeof texto) == 0 ? k : -1;
}

void MontaReenvio(int32_t k, uint8_t* r, int32_t n) {
    for (int32_t i = 0; i < n; ++i) r[i] = static_cast<uint8_t>(k + i * 3);
    std::memcpy(r, &k, sizeof k);
}

// Every bit set points at a whole slot. The number of slots in use, -1 on a fault.
int32_t VerificaReenvios() {
    uint32_t mapa = 0;
    if (LeMapaReenvio(&mapa) != 4) return -1;
    int32_t usados = 0;
    for (int32_t slot = 0; slot < kQuantidadeSlotsReenvio; ++slot) {
        if (!(mapa & (1u << slot))) continue;
        uint8_t r[300];
        const int32_t n = LeReenvioNavro(slot, r, sizeof r);
        if (n < 8) return -1;
        int32_t k = 0;
        std::memcpy(&k, r, sizeof k);
        uint8_t esperado[300];
        MontaReenvio(k, esperado, n);
        if (std::memcmp(r, esperado, static_cast<std::size_t>(n)) != 0) return -1;
        ++usados;
    }
    return usados;
}

// The four writers run in turn, starting with a different one each round, so that every
// one of them is caught by kills early in a round.
int32_t EscreveSemParar(int32_t base, int32_t primeiro) {
    uint8_t venda[kTamanhoDadosVenda];
    for (int32_t passo = primeiro;; ++passo) {
        const int32_t k = base + passo;
        switch (passo % 4) {
        case 0:
            MontaVenda(k, venda);
            GravaDadosVenda(venda);
            break;
        case 1:
            GravaTabela(k);
            break;
        case 2:
            GravaNid(static_cast<uint16_t>(k));
            break;
        default: {
            uint8_t r[300];
            const int32_t n = 8 + k % 200;
            MontaReenvio(k, r, n);
            GravaReenvioNavro(r, n);
            uint32_t mapa = 0;
            LeMapaReenvio(&mapa);
            if (__builtin_popcount(mapa) > 4) ApagaReenvioNavro(__builtin_ctz(mapa));
        }
        }
    }
}

TEST(ArmazemChavesQueda, EveryRecordSurvivesAKillAtAnyMoment) {
    PastaTemporaria pasta;
    ASSERT_EQ(DefineDiretoriosChaves(pasta.caminho().c_str(), "LOJA", "TERM"), 0);
    uint8_t venda[kTamanhoDadosVenda];
    MontaVenda(0, venda);
    ASSERT_EQ(GravaDadosVenda(venda), kTamanhoDadosVenda);
    GravaTabela(0);
    ASSERT_EQ(LeTabela(), 0);
    ASSERT_EQ(GravaNid(0), 2);
    uint8_t r[8];
    MontaReenvio(0, r, 8);
    ASSERT_EQ(GravaReenvioNavro(r, 8), 0);

    std::mt19937 gerador(12345);
    int32_t venda0 = 0, tabela0 = 0, nid0 = 0;
    int32_t mudancas = 0;
    const auto inicio = std::chrono::steady_clock::now();
    int32_t rodada = 1;
    // On a loaded machine (sanitizers, parallel tests) the child gets less done before the
    // kill: the window widens while rounds go by without a change.
    int32_t janelaMicros = 12000, rodadasSemMudanca = 0;
    for (; rodada <= 400; ++rodada) {
        const int32_t base = rodada * 100000;
        const int32_t pid = IniciaProcessoFilho([&] { return EscreveSemParar(base, rodada % 4); });
        ASSERT_GT(pid, 0);
        DormeMicrossegundos(static_cast<int32_t>(gerador() % static_cast<uint32_t>(janelaMicros)));
        MataProcessoFilho(pid);

        const int32_t v = LeVenda();
        ASSERT_TRUE(v == venda0 || v >= base) << "rodada " << rodada << " venda " << v;
        const int32_t t = LeTabela();
        ASSERT_TRUE(t == tabela0 || t >= base) << "rodada " << rodada << " tabela " << t;
        uint8_t bytesNid[2];
        ASSERT_EQ(LeChave("06", bytesNid, 2, kParTerminal), 2) << "rodada " << rodada;
        const int32_t nid = bytesNid[0] | bytesNid[1] << 8;
        const auto passos = static_cast<uint16_t>(nid - static_cast<uint16_t>(base));
        ASSERT_TRUE(nid == nid0 || passos < 20000) << "rodada " << rodada << " nid " << nid;
        ASSERT_GE(VerificaReenvios(), 0) << "rodada " << rodada;
        const int32_t mudou = (v != venda0) + (t != tabela0) + (nid != nid0);
        mudancas += mudou;
        rodadasSemMudanca = mudou ? 0 : rodadasSemMudanca + 1;
        if (rodadasSemMudanca >= 3 && janelaMicros < 48000) {
            janelaMicros *= 2;
            rodadasSemMudanca = 0;
        }
        venda0 = v;
        tabela0 = t;
        nid0 = nid;
        if (rodada >= 200 && std::chrono::steady_clock::now() - inicio > std::chrono::seconds(15))
            break;
    }
    EXPECT_GE(rodada, 200);
    // The child did get records written in most rounds.
    EXPECT_GT(mudancas, rodada / 4);
    ReiniciaArmazemChaves();
}

} // namespace

namespace {

// A process that takes n sequence numbers (each would go out with a request), writes them
// down and is killed before it ends.
void TomaNidsEMorre(PastaTemporaria& pasta, int32_t rodada, int32_t n) {
    const std::string marca = pasta.arquivo("pronto." + std::to_string(rodada));
    const int32_t pid = IniciaProcessoFilho([&] {
        if (DefineDiretoriosChaves(pasta.caminho().c_str(), "LOJA", "TERM") != 0 ||
            CarregaNid() != 0)
            return 1;
        std::string nids;
        // Every other process takes its numbers as a sale does: each followed by the
        // unanswered request's complete write, which carries a new block to the disk.
        const bool comRequisicao = rodada % 2 == 1;
        const uint8_t requisicao[24] = {1, 2, 3};
        for (int32_t i = 0; i < n; ++i) {
            const uint16_t nid = ProximoNid(comRequisicao);
            if (comRequisicao &&
                GravaRequisicaoPendente(56, nid, 1000, 0, requisicao, sizeof requisicao, 0) <= 0)
                return 2;
            nids += std::to_string(nid) + " ";
        }
        EscreveArquivoTodo(pasta.arquivo("nids." + std::to_string(rodada)), nids);
        EscreveArquivoTodo(marca, "");
        for (;;)
            DormeMicrossegundos(100000);
        return 0;
    });
    // A process that flushes a request per number takes long on a busy disk.
    for (int32_t i = 0; i < 30000 && !ExisteArquivo(marca); ++i)
        DormeMicrossegundos(1000);
    MataProcessoFilho(pid);
}

} // namespace

// Killed between every pair of requests, and after a few, every process resumes past every
// number given before: none is given twice (the seed is far from the 16-bit wrap).
TEST(ArmazemChavesQueda, ASequenceNumberIsNeverGivenTwiceAcrossKilledProcesses) {
    PastaTemporaria pasta;
    ASSERT_EQ(DefineDiretoriosChaves(pasta.caminho().c_str(), "LOJA", "TERM"), 0);
    ASSERT_EQ(GravaNid(1000), 2);
    ReiniciaArmazemChaves();
    int32_t ultimo = 1000, dados = 0;
    for (int32_t rodada = 0; rodada < 40; ++rodada) {
        // One number, then two, three and a whole block and more.
        const int32_t n = rodada % 4 == 3 ? kBlocoNid + 1 : rodada % 4 + 1;
        TomaNidsEMorre(pasta, rodada, n);
        const std::string nids = LeArquivoTodo(pasta.arquivo("nids." + std::to_string(rodada)));
        int32_t lidos = 0;
        for (std::size_t p = 0; p < nids.size();) {
            const int32_t nid = std::atoi(nids.c_str() + p);
            EXPECT_GT(nid, ultimo) << "rodada " << rodada;
            ultimo = nid;
            ++lidos;
            p = nids.find(' ', p) + 1;
        }
        ASSERT_EQ(lidos, n) << "rodada " << rodada;
        dados += n;
    }
    EXPECT_LT(ultimo, 65535);
    EXPECT_GT(dados, 0);
}
