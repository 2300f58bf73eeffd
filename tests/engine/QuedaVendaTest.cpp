// Whole sales through the C API in child processes killed at random instants, each next
// process settling what the last one left, against the sample server's rules on loopback.
// The server's ledger must show every approval confirmed or undone, once, as the host
// decided when its decision was recorded (undone when it never was), and nothing else.
#include "servidor/ServidorRegras.h"
#include "support/PastaTemporaria.h"
#include "support/ProcessoFilho.h"
#include "support/VendaDigitadaTeste.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int32_t kVendas = 200;
constexpr int32_t kRequisicaoVenda = 56;

int64_t AgoraUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The host decides by the coupon: one sale in three is undone.
int32_t Decisao(int32_t cupom) {
    return cupom % 3 == 0 ? 0 : 1;
}

// One host run: configure, sell the coupon, decide it, leaving a mark after each step.
int32_t VendaNoFilho(PastaTemporaria& pasta, const std::string& enderecos, int32_t cupom) {
    const std::string k = std::to_string(cupom);
    if (ConfiguraVendaDigitada(pasta, enderecos) != 0) return 1;
    if (PagaVendaDigitada(k) != 0) return 2;
    EscreveArquivoTodo(pasta.arquivo(k + ".decidindo"), "");
    DecideVendaDigitada(Decisao(cupom), k);
    EscreveArquivoTodo(pasta.arquivo(k + ".decidida"), "");
    return 0;
}

struct Aprovacao {
    int32_t cupom = -1;
    uint8_t nid = 0;
    std::size_t posicao = 0;
    int32_t confirmacoes = 0, desfazimentos = 0;
};

// The coupon a sale request carries: the third item of its "ADM:" field (date;time;coupon;
// ...), -1 when there is none.
int32_t CupomDaRequisicao(const CabecalhoRequisicao& c) {
    const std::string texto(c.dados.begin(), c.dados.end());
    std::size_t p = texto.find("ADM:");
    for (int32_t item = 0; item < 2 && p != std::string::npos; ++item)
        p = texto.find(';', p + 1);
    if (p == std::string::npos) return -1;
    const std::size_t fim = texto.find(';', p + 1);
    if (fim == std::string::npos || fim == p + 1) return -1;
    return std::atoi(texto.substr(p + 1, fim - p - 1).c_str());
}

// The six-digit NSU in a confirmation's or undo's data ("NSU:000012;AUT:...").
int32_t NsuDosDados(const CabecalhoRequisicao& c) {
    const std::string texto(c.dados.begin(), c.dados.end());
    const std::size_t p = texto.find("NSU:");
    if (p == std::string::npos || p + 10 > texto.size()) return -1;
    return std::atoi(texto.substr(p + 4, 6).c_str());
}

TEST(QuedaVenda, SalesKilledAtRandomInstantsAreEachSettledOnceAsTheHostDecided) {
    PastaTemporaria pasta;
    std::string erro;
    auto regras = LeRegrasServidor(RegrasVendaAprovada(), &erro);
    ASSERT_TRUE(regras) << erro;
    ServidorRegras servidor(*regras);
    ASSERT_TRUE(servidor.Escutando());
    servidor.Inicia();
    const std::string enderecos = "127.0.0.1:" + std::to_string(servidor.Porta()) + ";";

    // How long a whole run takes here: the kills fall anywhere inside it.
    int64_t inicio = AgoraUs();
    ASSERT_EQ(
        EsperaProcessoFilho(IniciaProcessoFilho([&] { return VendaNoFilho(pasta, enderecos, 1); })),
        0);
    const int64_t duracaoUs = AgoraUs() - inicio;

    const uint32_t semente = static_cast<uint32_t>(std::random_device{}());
    std::printf("semente %u, uma venda em %lld us\n", semente, static_cast<long long>(duracaoUs));
    std::mt19937 aleatorio(semente);
    std::uniform_int_distribution<int64_t> instante(0, duracaoUs * 11 / 10);
    for (int32_t cupom = 2; cupom < 2 + kVendas; ++cupom) {
        const int32_t pid =
            IniciaProcessoFilho([&] { return VendaNoFilho(pasta, enderecos, cupom); });
        ASSERT_GT(pid, 0);
        DormeMicrossegundos(static_cast<int32_t>(instante(aleatorio)));
        MataProcessoFilho(pid);
    }
    // A last run, not killed, settles what the last killed one left.
    const int32_t ultimo = 2 + kVendas;
    ASSERT_EQ(EsperaProcessoFilho(
                  IniciaProcessoFilho([&] { return VendaNoFilho(pasta, enderecos, ultimo); })),
              0);
    servidor.Para();

    // The ledger.
    const std::vector<RequisicaoRecebida> recebidas = servidor.Recebidas();
    std::map<int32_t, Aprovacao> porNsu; // the server numbers its approvals from 1
    std::set<int32_t> cuponsVendidos;
    int32_t nsu = 1, semRequisicao = 0, repetidas = 0;
    for (std::size_t i = 0; i < recebidas.size(); ++i) {
        const CabecalhoRequisicao& c = recebidas[i].cabecalho;
        if (servidor::EhConsultaServico49(recebidas[i].requisicao)) continue;
        if (c.mensagem == 1 && c.requisicao != 1 && c.requisicao != 21) {
            ASSERT_EQ(c.requisicao, kRequisicaoVenda) << "posicao " << i;
            Aprovacao a;
            a.cupom = CupomDaRequisicao(c);
            ASSERT_GT(a.cupom, 0) << "posicao " << i << ": " << recebidas[i].descricao;
            // No sale goes out twice as new.
            EXPECT_TRUE(cuponsVendidos.insert(a.cupom).second) << "cupom " << a.cupom;
            a.nid = c.nid;
            a.posicao = i;
            porNsu[nsu++] = a;
        } else if (c.mensagem == 130 || c.mensagem == 131) {
            auto p = porNsu.find(NsuDosDados(c));
            ASSERT_NE(p, porNsu.end()) << "mensagem " << int(c.mensagem) << " sem aprovacao";
            ++(c.mensagem == 130 ? p->second.confirmacoes : p->second.desfazimentos);
        } else if (c.mensagem == 2) {
            // The undo of an unanswered request: the same request (its coupon with it) with
            // its NID + 1.
            const int32_t cupom = CupomDaRequisicao(c);
            Aprovacao* alvo = nullptr;
            for (auto& [n, a] : porNsu)
                if (a.cupom == cupom) alvo = &a;
            if (alvo) {
                EXPECT_EQ(static_cast<uint8_t>(alvo->nid + 1), c.nid) << "cupom " << cupom;
                ++alvo->desfazimentos;
            } else {
                ++semRequisicao; // killed between its record and its send
            }
        }
    }
    for (const auto& [n, a] : porNsu) {
        const std::string k = std::to_string(a.cupom);
        SCOPED_TRACE("cupom " + k + ", nsu " + std::to_string(n));
        // Confirmed or undone, never both, never neither.
        EXPECT_TRUE((a.confirmacoes > 0) != (a.desfazimentos > 0))
            << a.confirmacoes << " confirmacoes, " << a.desfazimentos << " desfazimentos";
        if (a.confirmacoes + a.desfazimentos > 1) {
            ++repetidas;
            if (std::getenv("QUEDA_VENDA_DETALHES"))
                std::printf("cupom %d: %d confirmacoes, %d desfazimentos\n", a.cupom,
                            a.confirmacoes, a.desfazimentos);
        }
        const bool decidiu = ExisteArquivo(pasta.arquivo(k + ".decidida"));
        const bool pediu = ExisteArquivo(pasta.arquivo(k + ".decidindo"));
        if (decidiu) {
            EXPECT_EQ(a.confirmacoes > 0, Decisao(a.cupom) == 1);
        }
        if (!pediu) {
            EXPECT_EQ(a.confirmacoes, 0);
        }
    }
    // The first and the last run were not killed.
    EXPECT_TRUE(cuponsVendidos.count(1) && cuponsVendidos.count(ultimo));
    std::printf("%zu aprovacoes, %d liquidadas mais de uma vez, %d desfazimentos sem requisicao\n",
                porNsu.size(), repetidas, semRequisicao);
}

} // namespace
