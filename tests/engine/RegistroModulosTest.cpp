// The registry as modules meet it: the moments call their parts once each in the order of
// their list whatever the order of registration, and a second claim of anything a module
// owns is refused.
#include "engine/Despachante.h"
#include "session/Modulos.h"
#include "session/OperacoesModulos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using M = ModuloNavro;

std::vector<std::string> chamadas;

// Every hook of the new moments, answering for module m.
template <M m> struct Sonda {
    static void Conectado(int32_t abertura) { Anota("conectado", abertura); }
    static void RegistroConsulta(uint8_t tipo, const uint8_t*, int32_t n) {
        Anota("registro", tipo + n);
    }
    static void RedeConsulta(int32_t rede) { Anota("rede", rede); }
    static int32_t PagamentoCartao() {
        Anota("cartao", 0);
        return ativo;
    }
    static void ModoRecarga(int32_t codigo, int32_t modo, int32_t segundo) {
        Anota("recarga", codigo * 100 + modo * 10 + segundo);
    }
    static void Anota(const char* momento, int32_t valor) {
        chamadas.push_back(std::string(NomeModulo(m)) + ":" + momento + ":" +
                           std::to_string(valor));
    }
    static void Registra() {
        GanchosModulo g = GanchosDoModulo(m);
        g.conectado = Conectado;
        g.registroConsulta = RegistroConsulta;
        g.redeConsulta = RedeConsulta;
        g.pagamentoCartaoAtivo = PagamentoCartao;
        g.defineModoRecarga = ModoRecarga;
        RegistraModulo(m, g);
    }
    static inline int32_t ativo = 0;
};

TEST(RegistroModulos, EachMomentCallsItsRegisteredPartsOnceInTheOrderOfItsList) {
    // Scrambled, two parts of the lists left out, and parts no list names registered too.
    Sonda<M::EPin>::Registra();
    Sonda<M::VarianteVenezuela>::Registra();
    Sonda<M::Bonus>::Registra();
    Sonda<M::Redecard>::Registra();
    Sonda<M::ValeGas>::Registra();
    Sonda<M::Visanet>::Registra();
    struct Caso {
        const char* momento;
        std::function<void()> chama;
        std::vector<std::string> esperado;
    };
    const uint8_t dados[] = {1, 2, 3};
    const Caso casos[] = {
        {"Conexao", [] { ConectadoModulos(1); }, {"Visanet:conectado:1", "Redecard:conectado:1"}},
        {"RegistroConsulta",
         [&] { RegistroConsultaModulos('w', dados, 3); },
         {"Visanet:registro:122"}}, // the fleet card is not registered
        {"RedeConsulta",
         [] { RedeConsultaModulos(125); },
         {"Visanet:rede:125", "VarianteVenezuela:rede:125"}},
        {"PagamentoCartao",
         [] { EXPECT_EQ(PagamentoCartaoModulosAtivo(), 0); },
         {"EPin:cartao:0"}}, // the top-up module is not registered
        {"ModoRecarga", [] { DefineModoRecargaModulos(301, 0, 1); }, {"EPin:recarga:30101"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.momento);
        chamadas.clear();
        c.chama();
        EXPECT_EQ(chamadas, c.esperado);
    }
    // One part paying by card is enough.
    Sonda<M::EPin>::ativo = 1;
    EXPECT_EQ(PagamentoCartaoModulosAtivo(), 1);
    Sonda<M::EPin>::ativo = 0;
    // ValeGas's reset comes first among the modules.
    const auto reinicio = OrdemMomento(MomentoModulo::Reinicio);
    auto pos = [&](M m) {
        return std::find(reinicio.begin(), reinicio.end(), m) - reinicio.begin();
    };
    EXPECT_LT(pos(M::ValeGas), pos(M::EMS));
}

PassoFluxo fluxoA[1], fluxoB[1];
int32_t PontoA(PassoFluxo*) {
    return RET_PROXIMO;
}
int32_t PontoB(PassoFluxo*) {
    return RET_PROXIMO;
}
int32_t ManipuladorA(const ChamadaFuncao&) {
    return 1;
}
PassoFluxo* CabecaA() {
    return fluxoA;
}
int32_t ExibeA(int32_t, int32_t, int32_t, const char*, const char*) {
    return 1;
}
int32_t ExibeB(int32_t, int32_t, int32_t, const char*, const char*) {
    return 0;
}
void CarregaA() {}

// A row, a network, an entry, a point or an operation has one owner: the second claim gets
// -1 and changes nothing; after a withdrawal it can be claimed again.
TEST(RegistroModulos, ASecondClaimIsRefusedAndAWithdrawalFreesTheClaim) {
    RetiraFuncaoModulo(57, 57);
    RegistraFluxoRedeModulo(901, nullptr);
    RegistraEntradaMenuModulo(EntradaMenuModulo::GerencialRedecard, nullptr);
    RegistraPontoModulo(PontoModulo::CartaoPrivadoChip642, nullptr);
    struct Caso {
        const char* nome;
        std::function<int32_t()> primeira, segunda, retira;
        std::function<bool()> primeiraFica;
    };
    const Caso casos[] = {
        {"row", [] { return RegistraFuncaoModulo(57, 57, nullptr, ManipuladorA); },
         [] { return RegistraFuncaoModulo(57, 57, CabecaA, nullptr); },
         [] { return RetiraFuncaoModulo(57, 57); }, [] { return FuncaoModuloRegistrada(57) == 1; }},
        {"network", [] { return RegistraFluxoRedeModulo(901, fluxoA); },
         [] { return RegistraFluxoRedeModulo(901, fluxoB); },
         [] { return RegistraFluxoRedeModulo(901, nullptr); },
         [] { return FluxoRedeModulo(901) == fluxoA; }},
        {"entry",
         [] { return RegistraEntradaMenuModulo(EntradaMenuModulo::GerencialRedecard, fluxoA); },
         [] { return RegistraEntradaMenuModulo(EntradaMenuModulo::GerencialRedecard, fluxoB); },
         [] { return RegistraEntradaMenuModulo(EntradaMenuModulo::GerencialRedecard, nullptr); },
         [] { return FluxoEntradaMenuModulo(EntradaMenuModulo::GerencialRedecard) == fluxoA; }},
        {"point", [] { return RegistraPontoModulo(PontoModulo::CartaoPrivadoChip642, PontoA); },
         [] { return RegistraPontoModulo(PontoModulo::CartaoPrivadoChip642, PontoB); },
         [] { return RegistraPontoModulo(PontoModulo::CartaoPrivadoChip642, nullptr); },
         [] { return PontoModuloRegistrado(PontoModulo::CartaoPrivadoChip642) == 1; }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(c.primeira(), 0);
        EXPECT_EQ(c.segunda(), -1);
        EXPECT_TRUE(c.primeiraFica());
        EXPECT_EQ(c.retira(), 0);
        EXPECT_FALSE(c.primeiraFica());
        EXPECT_EQ(c.segunda(), 0);
        c.retira();
    }
    EXPECT_EQ(RetiraFuncaoModulo(57, 57), -1);                            // nothing to withdraw
    EXPECT_EQ(RegistraFuncaoModulo(56, 57, nullptr, ManipuladorA), -1);   // not a row
    EXPECT_EQ(RegistraFuncaoModulo(110, 110, nullptr, ManipuladorA), -1); // the engine's own

    // Operations merge per module; a part whose entry is held merges nothing.
    const OperacoesModulos antes = OperacoesDosModulos();
    DefineOperacoesModulos({});
    EXPECT_EQ(RegistraOperacoesModulo({.exibeFalha = ExibeA}), 0);
    EXPECT_EQ(RegistraOperacoesModulo({.carregaTabelaCartoes = CarregaA}), 0);
    EXPECT_EQ(RegistraOperacoesModulo({.exibeFalha = ExibeB, .menusPinGenerico = nullptr}), -1);
    EXPECT_EQ(OperacoesDosModulos().exibeFalha, ExibeA);
    EXPECT_EQ(OperacoesDosModulos().carregaTabelaCartoes, CarregaA);
    DefineOperacoesModulos(antes);
}

} // namespace
