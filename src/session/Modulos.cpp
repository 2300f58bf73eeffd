// The one table of the moments' orders, and the calls that walk it.
#include "session/Modulos.h"

#include "session/PassoFluxo.h"

#include <array>
#include <cstddef>

namespace {

using M = ModuloNavro;

// Indexed by the enum value, so the names must stay in the order of ModuloNavro. An extra name
// does not compile, but a missing one leaves a null pointer at the end, which NomeModulo would
// return.
constexpr std::array<const char*, static_cast<std::size_t>(M::Quantidade)> kNomes{
    "DialogoHost",
    "ArmazemCampos",
    "TextosMensagem",
    "Comprovante",
    "RespostaTransacao",
    "MontaRequisicao",
    "ConsultaCartao",
    "DiretivasColeta",
    "MarcasModulos",
    "CartaoPinPadCompartilhado",
    "ControlePP",
    "PassosColeta",
    "PassosMenu",
    "AcoesOpcaoMenu",
    "Validadores",
    "PassosCartao",
    "PassoSenha",
    "PassosPagamento",
    "PassosFinais",
    "SenhaOperador",
    "ListasTransacao",
    "EMS",
    "Cheque",
    "RecargaCelular",
    "CartaoTransporte",
    "PassosBanrisul",
    "Visanet",
    "Redecard",
    "VarianteVenezuela",
    "CombustivelFrota",
    "EPin",
    "Softway",
    "ChipPrivateLabel",
    "Voucher",
    "NovaFormaPagamento",
    "CorrespondenteBancario",
    "BeneficiosFarmacia",
    "Vidalink",
    "EPharma",
    "PrevSaude",
    "Bonus",
    "ValeGas",
};

// ---- The order of every moment ----

// Start of a function: the dialogue's interruption, the receipt, the field store, the
// engine's collection, directives, menus, option actions and validators, the reply and
// request marks, the card consultation, the card, PIN, payment and final steps, the text of
// message 22; then the card data of the shared PIN pad's last read, the PIN-pad identity
// control and the modules, ValeGas first.
constexpr M kReinicio[] = {
    M::DialogoHost,
    M::Comprovante,
    M::ArmazemCampos,
    M::PassosColeta,
    M::DiretivasColeta,
    M::PassosMenu,
    M::AcoesOpcaoMenu,
    M::Validadores,
    M::RespostaTransacao,
    M::MontaRequisicao,
    M::ConsultaCartao,
    M::PassosCartao,
    M::PassoSenha,
    M::PassosPagamento,
    M::PassosFinais,
    M::SenhaOperador,
    M::TextosMensagem,
    M::CartaoPinPadCompartilhado,
    M::ControlePP,
    M::ValeGas,
    M::EMS,
    M::Cheque,
    M::RecargaCelular,
    M::CartaoTransporte,
    M::PassosBanrisul,
    M::Visanet,
    M::VarianteVenezuela,
    M::CombustivelFrota,
    M::EPin,
    M::Softway,
    M::ChipPrivateLabel,
    M::Voucher,
    M::NovaFormaPagamento,
    M::MarcasModulos,
};
// End of a function: the field store, the request and reply buffers, the card data of the
// last PIN-pad read, the consultation's hash table, the payment-kind table of the reply,
// the records a module did not save; then banking correspondent, Cheque, the engine's
// transaction lists, the per-function menu copies, pharmacy benefits, Voucher, mobile
// top-up, e-PIN.
constexpr M kFim[] = {
    M::ArmazemCampos,          M::MontaRequisicao,
    M::CartaoPinPadCompartilhado, M::ConsultaCartao,
    M::RespostaTransacao,      M::MarcasModulos,
    M::CorrespondenteBancario, M::Cheque,
    M::ListasTransacao,        M::PassosMenu,
    M::BeneficiosFarmacia,     M::Voucher,
    M::RecargaCelular,         M::EPin,
    M::CombustivelFrota,
};
// A module takes part in a moment only when it is in that moment's list and has set the matching
// hook. A finaliza hook set by a module outside this list is not called by FinalizaModulos.
constexpr M kEncerramento[] = {
    M::RecargaCelular, M::BeneficiosFarmacia,     M::Visanet,
    M::CorrespondenteBancario, M::Voucher, M::ArmazemCampos,
};
constexpr M kConfiguracao[] = {
    M::Vidalink,       M::EPharma,
    M::PrevSaude,      M::CartaoTransporte,
    M::Cheque,         M::RecargaCelular,
    M::PassosBanrisul, M::BeneficiosFarmacia,
    M::Visanet,        M::CorrespondenteBancario,
    M::Voucher,
};
// DefineRestricoesModulos stops at the first refusal, so a module added after Visanet would run
// only when Visanet answers 0.
constexpr M kRestricoes[] = {M::Visanet};
constexpr M kSegmento[] = {M::Bonus};
constexpr M kParametros[] = {M::EMS, M::CartaoTransporte, M::RecargaCelular};
// After a connection: the card table after an opening, then the pending statistics.
constexpr M kConexao[] = {M::Visanet, M::Redecard};
constexpr M kRegistroConsulta[] = {M::CombustivelFrota, M::Visanet};
constexpr M kRedeConsulta[] = {M::Visanet, M::VarianteVenezuela};
constexpr M kPagamentoCartao[] = {M::RecargaCelular, M::EPin};
constexpr M kModoRecarga[] = {M::RecargaCelular, M::EPin};

// Indexed by MomentoModulo, so the lists must follow the order of that enum. A moment left without
// a list gets an empty span, and its walk then does nothing and reports no error.
constexpr std::array<std::span<const M>, static_cast<std::size_t>(MomentoModulo::Quantidade)>
    kOrdens{kReinicio,         kFim,          kEncerramento,    kConfiguracao,
            kRestricoes,       kSegmento,     kParametros,      kConexao,
            kRegistroConsulta, kRedeConsulta, kPagamentoCartao, kModoRecarga};

// The hooks, points and menu entries are arrays indexed by enum value, while the network flows
// form a list searched from the start. Every function below works on this one shared object, with
// no locking here.
struct Registro {
    std::array<GanchosModulo, static_cast<std::size_t>(M::Quantidade)> ganchos{};
    std::array<bool, static_cast<std::size_t>(M::Quantidade)> registrado{};
    std::array<FuncaoPontoModulo, static_cast<std::size_t>(PontoModulo::Quantidade)> pontos{};
    // Fixed room: the registry fills at load, before dynamic initialisation is ordered.
    struct FluxoRede {
        // The pair of rede and lugar is the key, so one network can hold a separate flow for each
        // place.
        int32_t rede;
        LugarRede lugar;
        PassoFluxo* cabeca;
    };
    std::array<FluxoRede, 64> redes{};
    // Slots in use, counting those whose flow was removed. It does not go down, so positions
    // already assigned stay put.
    std::size_t quantidadeRedes = 0;
    struct Entrada {
        PassoFluxo* cabeca;
        // Points to a flag owned by whoever registers the entry. It is read again at every
        // refresh, so it must live as long as the registration.
        int32_t* habilitacao;
        FuncaoPasso acao;
    };
    std::array<Entrada, static_cast<std::size_t>(EntradaMenuModulo::Quantidade)> entradas{};
    // Copies of the flags, kept apart from the entries so that the addresses given to callers stay
    // the same when an entry is replaced or removed.
    std::array<int32_t, static_cast<std::size_t>(EntradaMenuModulo::Quantidade)>
        entradasHabilitadas{};
};
Registro registro;

std::size_t Indice(M modulo) {
    return static_cast<std::size_t>(modulo);
}

// Calls one hook, chosen by member pointer, on the modules of a moment in list order. Unset hooks
// are skipped and results are dropped, which is why the two moments that need an answer have their
// own loops. The hook is looked up when its module's turn comes, so a registration made by an
// earlier hook already counts in the same walk.
template <class Membro, class... Args>
void Chama(MomentoModulo momento, Membro membro, Args... args) {
    for (M modulo : OrdemMomento(momento))
        if (auto f = registro.ganchos[Indice(modulo)].*membro) f(args...);
}

} // namespace

// The hook set is copied, so the caller's object may go away afterwards. A second registration
// replaces the whole set: hooks left unset in it are lost, not merged with the earlier ones. A
// value outside the enum is ignored.
void RegistraModulo(ModuloNavro modulo, const GanchosModulo& ganchos) {
    if (Indice(modulo) >= registro.ganchos.size()) return;
    registro.ganchos[Indice(modulo)] = ganchos;
    registro.registrado[Indice(modulo)] = true;
}

// Stays 1 once the module has registered, even if a later registration carries no hooks.
int32_t ModuloRegistrado(ModuloNavro modulo) {
    return Indice(modulo) < registro.registrado.size() && registro.registrado[Indice(modulo)];
}

// The reference is to the live slot, so a later RegistraModulo shows through it. A value outside
// the enum gets a shared empty set, which spares the caller a null test.
const GanchosModulo& GanchosDoModulo(ModuloNavro modulo) {
    static const GanchosModulo kVazio{};
    return Indice(modulo) < registro.ganchos.size() ? registro.ganchos[Indice(modulo)] : kVazio;
}

const char* NomeModulo(ModuloNavro modulo) {
    return Indice(modulo) < kNomes.size() ? kNomes[Indice(modulo)] : "";
}

// An unknown moment gives an empty span, so loops over the result simply do not run.
std::span<const ModuloNavro> OrdemMomento(MomentoModulo momento) {
    const auto i = static_cast<std::size_t>(momento);
    return i < kOrdens.size() ? kOrdens[i] : std::span<const ModuloNavro>{};
}

void ReiniciaEstadoModulos() {
    Chama(MomentoModulo::Reinicio, &GanchosModulo::reinicia);
}

void LiberaDadosTransacaoModulos() {
    Chama(MomentoModulo::Fim, &GanchosModulo::libera);
}

void FinalizaModulos() {
    Chama(MomentoModulo::Encerramento, &GanchosModulo::finaliza);
}

void CarregaConfiguracaoModulos() {
    Chama(MomentoModulo::Configuracao, &GanchosModulo::carregaConfiguracao);
}

// Returns the first non-zero result as it came and leaves the remaining modules uncalled. With no
// hook set the answer is 0, the same as acceptance.
int32_t DefineRestricoesModulos(const char* restricoes) {
    for (M modulo : OrdemMomento(MomentoModulo::Restricoes))
        if (auto f = registro.ganchos[Indice(modulo)].defineRestricoes)
            if (const int32_t r = f(restricoes); r != 0) return r;
    return 0;
}

void DefineSegmentoModulos(int32_t segmento) {
    Chama(MomentoModulo::Segmento, &GanchosModulo::defineSegmento, segmento);
}

void InterpretaParametrosModulos(const char* parametros) {
    Chama(MomentoModulo::Parametros, &GanchosModulo::interpretaParametros, parametros);
}

void ConectadoModulos(int32_t abertura) {
    Chama(MomentoModulo::Conexao, &GanchosModulo::conectado, abertura);
}

void RegistroConsultaModulos(uint8_t tipo, const uint8_t* dados, int32_t n) {
    Chama(MomentoModulo::RegistroConsulta, &GanchosModulo::registroConsulta, tipo, dados, n);
}

void RedeConsultaModulos(int32_t rede) {
    Chama(MomentoModulo::RedeConsulta, &GanchosModulo::redeConsulta, rede);
}

// Asks in list order and stops at the first active module: when RecargaCelular answers non-zero,
// EPin is not asked. Any non-zero answer becomes 1.
int32_t PagamentoCartaoModulosAtivo() {
    for (M modulo : OrdemMomento(MomentoModulo::PagamentoCartao))
        if (auto f = registro.ganchos[Indice(modulo)].pagamentoCartaoAtivo)
            if (f() != 0) return 1;
    return 0;
}

void DefineModoRecargaModulos(int32_t codigo, int32_t modo, int32_t segundo) {
    Chama(MomentoModulo::ModoRecarga, &GanchosModulo::defineModoRecarga, codigo, modo, segundo);
}

// A point holds one function. Passing null frees it, and this must come before another function
// can take its place; even registering the same function twice gives -1. Freeing an empty point
// succeeds.
int32_t RegistraPontoModulo(PontoModulo ponto, FuncaoPontoModulo funcao) {
    if (ponto >= PontoModulo::Quantidade) return -1;
    auto& atual = registro.pontos[static_cast<std::size_t>(ponto)];
    if (funcao && atual) return -1;
    atual = funcao;
    return 0;
}

int32_t PontoModuloRegistrado(PontoModulo ponto) {
    return ponto < PontoModulo::Quantidade && registro.pontos[static_cast<std::size_t>(ponto)] ? 1
                                                                                               : 0;
}

// A point with no function answers RET_PROXIMO without touching passo, so callers need no check of
// their own. Otherwise the function's result is returned unchanged.
int32_t ExecutaPontoModulo(PontoModulo ponto, PassoFluxo* passo) {
    if (!PontoModuloRegistrado(ponto)) return RET_PROXIMO;
    return registro.pontos[static_cast<std::size_t>(ponto)](passo);
}

// Adds, refills or clears the flow of one network and place. A flow already present is not
// overwritten: the caller must clear it with a null head first, or gets -1.
int32_t RegistraFluxoRedeModulo(int32_t rede, PassoFluxo* cabeca, LugarRede lugar) {
    for (std::size_t i = 0; i < registro.quantidadeRedes; ++i)
        if (registro.redes[i].rede == rede && registro.redes[i].lugar == lugar) {
            if (cabeca && registro.redes[i].cabeca) return -1;
            // Clearing keeps the slot with a null head, and a later registration of the same pair
            // reuses it.
            registro.redes[i].cabeca = cabeca;
            return 0;
        }
    // Clearing a pair that was not registered succeeds without spending a slot.
    if (!cabeca) return 0;
    // Cleared slots still count here: after 64 different pairs, a 65th is refused even if some of
    // them were cleared.
    if (registro.quantidadeRedes >= registro.redes.size()) return -1;
    registro.redes[registro.quantidadeRedes++] = {rede, lugar, cabeca};
    return 0;
}

// Null means either that the pair is unknown or that its flow was cleared; the caller cannot tell
// which.
PassoFluxo* FluxoRedeModulo(int32_t rede, LugarRede lugar) {
    for (std::size_t i = 0; i < registro.quantidadeRedes; ++i)
        if (registro.redes[i].rede == rede && registro.redes[i].lugar == lugar)
            return registro.redes[i].cabeca;
    return nullptr;
}

namespace {
// Both ends are tested because callers turn the value into an array index.
bool EntradaValida(EntradaMenuModulo entrada) {
    return entrada >= EntradaMenuModulo{} && entrada < EntradaMenuModulo::Quantidade;
}
} // namespace

// Takes or frees a menu entry. An occupied entry refuses another head with -1 and must first be
// freed with a null one.
int32_t RegistraEntradaMenuModulo(EntradaMenuModulo entrada, PassoFluxo* cabeca,
                                  int32_t* habilitacao, FuncaoPasso acao) {
    if (!EntradaValida(entrada)) return -1;
    const auto i = static_cast<std::size_t>(entrada);
    auto& e = registro.entradas[i];
    if (cabeca && e.cabeca) return -1;
    // With a null head the flag and action arguments are ignored and the whole entry is reset, so
    // no stale flag pointer is left for the refresh to read.
    e = cabeca ? Registro::Entrada{cabeca, habilitacao, acao} : Registro::Entrada{};
    // Refreshing here makes the new state visible on return through pointers obtained earlier.
    AtualizaHabilitacoesEntradasMenu();
    return 0;
}

PassoFluxo* FluxoEntradaMenuModulo(EntradaMenuModulo entrada) {
    return EntradaValida(entrada) ? registro.entradas[static_cast<std::size_t>(entrada)].cabeca
                                  : nullptr;
}

FuncaoPasso AcaoEntradaMenuModulo(EntradaMenuModulo entrada) {
    return EntradaValida(entrada) ? registro.entradas[static_cast<std::size_t>(entrada)].acao
                                  : nullptr;
}

// The address is fixed for the life of the program, so a caller may keep it. It leads to the copy,
// not to the module's own flag, and a value written there lasts until the next refresh. Invalid
// entries share one static variable that starts at 0.
int32_t* HabilitacaoEntradaMenuModulo(EntradaMenuModulo entrada) {
    static int32_t desligada = 0;
    if (!EntradaValida(entrada)) return &desligada;
    return &registro.entradasHabilitadas[static_cast<std::size_t>(entrada)];
}

// Must run again after a module changes its flag, since the copies do not follow by themselves.
void AtualizaHabilitacoesEntradasMenu() {
    for (std::size_t i = 0; i < registro.entradas.size(); ++i) {
        const auto& e = registro.entradas[i];
        // No head gives 0, whatever the flag says. A head without a flag gives 1, always enabled.
        // A head with a flag copies its value as it stands, so a flag of 2 yields 2, not 1.
        registro.entradasHabilitadas[i] = !e.cabeca ? 0 : e.habilitacao ? *e.habilitacao : 1;
    }
}
