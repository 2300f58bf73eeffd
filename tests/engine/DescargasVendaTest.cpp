// The disk work of a card sale through the C API, counted through the platform seam (so the
// Windows build counts its FlushFileBuffers the same way): a sale in a running process
// flushes only at the points its money needs, and the first call of a process adds little.
#include "PlatArquivo.h"
#include "engine/Inicializacao.h"
#include "support/ServidorHostRegras.h"
#include "support/VendaDigitadaTeste.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct Disco {
    int64_t descargas = 0;   // files and folders
    int64_t renomeacoes = 0;
    int64_t remocoes = 0;
};

Disco Agora() {
    const plat::ContagemDisco c = plat::ContagemDiscoSO();
    return {c.descargasArquivo + c.descargasPasta, c.renomeacoes, c.remocoes};
}

Disco Menos(const Disco& a, const Disco& b) {
    return {a.descargas - b.descargas, a.renomeacoes - b.renomeacoes, a.remocoes - b.remocoes};
}

// The unanswered request before it goes out, the approval, the host's decision before its
// confirmation goes out: the file and its folder each; the sale context its data only (it
// is written over where it is). The removal of the confirmed record rides on the next
// sale's approval.
constexpr int64_t kDescargasVenda = 7;
// The unanswered request, the approval, the decision (the sale context and the receipt kept
// for reprint are written in place).
constexpr int64_t kRenomeacoesVenda = 3;
// The unanswered request, once the approval is on disk.
constexpr int64_t kRemocoesVenda = 1;
// The first call of a process: its first request (the card consultation, which leaves no
// unanswered-request record) reserves a block of sequence numbers, file and folder.
constexpr int64_t kDescargasPrimeiraChamada = 2;

TEST(DescargasVenda, ASaleFlushesOnlyAtItsDurablePoints) {
    PastaTemporaria pasta;
    std::string erro;
    auto regras = LeRegrasServidor(RegrasVendaAprovada(), &erro);
    ASSERT_TRUE(regras) << erro;
    ServidorHostRegras servidor(*regras);

    // A process that created the store and ended; the next one is measured from its first
    // call on.
    ASSERT_EQ(ConfiguraVendaDigitada(pasta, "127.0.0.1:3000;"), 0);
    ASSERT_EQ(servidor.Instala(), 0);
    ASSERT_EQ(PagaVendaDigitada("1"), 0);
    DecideVendaDigitada(1, "1");
    EncerraCliNavro();
    const Disco inicio = Agora();
    ASSERT_EQ(ConfiguraVendaDigitada(pasta, "127.0.0.1:3000;"), 0);
    ASSERT_EQ(servidor.Instala(), 0);
    ASSERT_EQ(PagaVendaDigitada("2"), 0);
    DecideVendaDigitada(1, "2");
    const Disco primeira = Menos(Agora(), inicio);

    constexpr int32_t kVendas = 3;
    const Disco antes = Agora();
    for (int32_t k = 3; k < 3 + kVendas; ++k) {
        ASSERT_EQ(PagaVendaDigitada(std::to_string(k)), 0);
        DecideVendaDigitada(1, std::to_string(k));
    }
    const Disco vendas = Menos(Agora(), antes);
    std::printf(
        "descargas por venda %.2f, renomeacoes %.2f, remocoes %.2f; primeira chamada "
        "%lld, %lld e %lld\n",
        static_cast<double>(vendas.descargas) / kVendas,
        static_cast<double>(vendas.renomeacoes) / kVendas,
        static_cast<double>(vendas.remocoes) / kVendas, static_cast<long long>(primeira.descargas),
        static_cast<long long>(primeira.renomeacoes), static_cast<long long>(primeira.remocoes));
    EXPECT_LE(vendas.descargas, kDescargasVenda * kVendas);
    EXPECT_LE(vendas.renomeacoes, kRenomeacoesVenda * kVendas);
    EXPECT_LE(vendas.remocoes, kRemocoesVenda * kVendas);
    EXPECT_LE(primeira.descargas, kDescargasVenda + kDescargasPrimeiraChamada);
    EXPECT_LE(primeira.renomeacoes, kRenomeacoesVenda + 1);

    // Every sale was approved and confirmed, each once: the removal left for the next write
    // reached the disk when the first process ended.
    int32_t confirmacoes = 0;
    for (const CabecalhoRequisicao& c : servidor.Recebidas())
        if (c.mensagem == 130) ++confirmacoes;
    EXPECT_EQ(confirmacoes, 2 + kVendas);
}

} // namespace
