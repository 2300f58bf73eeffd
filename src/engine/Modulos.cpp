// One place that lists, moment by moment and in order, the hooks of the modules that
// exist. A module joins its moments here when it is built.
#include "engine/Modulos.h"

#include "engine/AcoesOpcaoMenu.h"
#include "engine/CartaoCapturado.h"
#include "engine/Despachante.h"
#include "engine/InterpretaFluxo.h"
#include "engine/PassosColeta.h"
#include "engine/PassosMenu.h"
#include "engine/RegistroProduto.h"
#include "messages/Conexao.h"
#include "messages/RespostaTransacao.h"

#include <array>
#include <vector>

namespace {

// The collection steps' connection check: the typed card needs the server.
int32_t ConectaServidorColeta() {
    return ConectaServidorNavro(-1, 1, 3) == 0 ? 1 : 0;
}

} // namespace

void InstalaServicosMotor() {
    // Empty entries belong to parts not built yet and give their "absent" answer: the card
    // data of the last shared PIN-pad read, the PIN-pad working key and the operator
    // password.
    DefineServicosColeta({RetornaDadosCartaoCapturado, ConectaServidorColeta, nullptr, nullptr,
                          nullptr});
    DefineServicosDespacho({TabelaCartaoSeguroAtiva});
    DefineServicosAcoesMenu({EntradaTabelaTipoPagamento, nullptr});
}

namespace {

struct RegistroModulos {
    std::array<FuncaoPontoModulo, static_cast<std::size_t>(PontoModulo::Quantidade)> pontos{};
    struct FluxoRede {
        int32_t rede;
        PassoFluxo* cabeca;
    };
    std::vector<FluxoRede> redes;
};
RegistroModulos registro;

} // namespace

void ReiniciaEstadoModulos() {
    // Order: shared-library card data, EMS, Cheque, mobile top-up, transit card, Banrisul
    // card steps, Visanet, Venezuelan variant, fleet fuel, e-PIN, Softway, private-label
    // chip card, Voucher, new payment form. None of them is built yet.
}

void LiberaDadosTransacaoModulos() {
    // Order: banking correspondent, Cheque, the engine's transaction lists, the per-function
    // menu copies, pharmacy benefits, Voucher, mobile top-up, e-PIN.
    LiberaListasTransacao();
    LiberaCopiasMenus(0);
}

void CarregaConfiguracaoModulos() {
    // Order: Vidalink, ePharma and PrevSaude versions, transit card, Cheque, mobile
    // top-up, Banrisul card steps, pharmacy benefits, Visanet, banking correspondent,
    // Voucher. None of them is built yet.
}

void FinalizaModulos() {
    // Order: mobile top-up, pharmacy benefits, Visanet, banking correspondent, Voucher.
    // None of them is built yet.
}

int32_t DefineRestricoesModulos(const char* restricoes) {
    // Visanet keeps the per-call restriction set. Not built yet: nothing refuses.
    (void)restricoes;
    return 0;
}

void DefineSegmentoModulos(int32_t segmento) {
    // The bonus module's segment of bonus requests. Not built yet.
    (void)segmento;
}

void InterpretaParametrosModulos(const char* parametros) {
    // Order: EMS query output type, transit-card port, mobile top-up PIN-pad telephone
    // keys. None of them is built yet.
    (void)parametros;
}

void RegistraPontoModulo(PontoModulo ponto, FuncaoPontoModulo funcao) {
    if (ponto < PontoModulo::Quantidade) registro.pontos[static_cast<std::size_t>(ponto)] = funcao;
}

int32_t PontoModuloRegistrado(PontoModulo ponto) {
    return ponto < PontoModulo::Quantidade && registro.pontos[static_cast<std::size_t>(ponto)]
               ? 1
               : 0;
}

int32_t ExecutaPontoModulo(PontoModulo ponto, PassoFluxo* passo) {
    if (!PontoModuloRegistrado(ponto)) return RET_PROXIMO;
    return registro.pontos[static_cast<std::size_t>(ponto)](passo);
}

void RegistraFluxoRedeModulo(int32_t rede, PassoFluxo* cabeca) {
    for (auto& r : registro.redes)
        if (r.rede == rede) {
            r.cabeca = cabeca;
            return;
        }
    registro.redes.push_back({rede, cabeca});
}

PassoFluxo* FluxoRedeModulo(int32_t rede) {
    for (const auto& r : registro.redes)
        if (r.rede == rede) return r.cabeca;
    return nullptr;
}
