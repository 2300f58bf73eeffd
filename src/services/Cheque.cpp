/*
 * Collects a cheque's data through step flows driven by the chosen provider's options, builds the
 * request that the provider's transaction code asks for and hands the reply to the host. The
 * provider menu comes first, since it rebuilds the options that later steps look up. Each cheque
 * then moves from the field slots into a row of the shared state, and the final step writes the
 * request from rows and slots. Replies are split into records, from which results and messages are
 * drawn. Built-in providers and cancellations use flows of their own.
 */
#include "services/Cheque.h"

#include "services/atp.h"

#include "networks/ems.h"
#include "networks/infocard.h"

#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/ProcessoDll.h"
#include "foundation/TabelaAjustes.h"
#include "foundation/inifile.h"
#include "foundation/rotaux.h"
#include "messages/EscritorCampos.h"
#include "messages/PercorreResposta.h"
#include "networks/venezuela.h"

#include "PlatRelogio.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace fluxo;

constexpr int32_t kFaltaOpcao = -41;
constexpr int32_t kSemResposta = -5;
constexpr int32_t kRequisicaoCheque = 112;
constexpr int32_t kRequisicaoParametros = 240;
// File providers and built-in ones share these ten places. The file's are listed first, so ten of
// them leave no room for a built-in one.
constexpr std::size_t kMaximoProvedores = 10;
constexpr std::size_t kMaximoNomeProvedor = 39;
constexpr std::size_t kMaximoTag = 39;
constexpr std::size_t kMaximoItens = 50;
constexpr std::size_t kMaximoCodigoItem = 9;
constexpr std::size_t kCaminhoProvedores = 140;
constexpr std::size_t kCaminhoRegras = 132;
// Enough for the last piece read from the record, the two characters at 83: 83 + 2 = 85.
constexpr std::size_t kMaximoH = 85;
constexpr std::size_t kMaximoK = 63;
constexpr std::size_t kMaximoZ = 512;

// Slots of the flows.
enum : int32_t {
    kCampoValor = 0,
    kCampoDados = 3,
    kCampoTipoDoc = 4,
    kCampoDocumento = 5,
    kCampoTelefone = 6,
    kCampoSenha = 9,
    kCampoQuantidade = 17,
    kCampoData = 20,
    kCampoRG = 45,
    kCampoDDD = 67,
    kCampoBanco = 74,
    kCampoConta = 75,
    kCampoNumero = 76,
    kCampoValorCheque = 87,
    kCampoAbertura = 88,
    kCampoCep = 98,
    kCampoNascimento = 139,
    kCampoEmitente = 140,
    kCampoTipoConsulta = 141,
    kCampoTipoDocAdicional = 144,
    kCampoDocAdicional = 145,
    kCampoCodArea = 302,
};

// Option identifiers (the value of the option-driven steps).
enum IdOpcao : int32_t {
    opCodigoTrn = 0,
    opCodigoRede = 1,
    opTipoFuncao = 2,
    opTipoConsulta = 3,
    opConsultarBin = 5,
    opTipoEntChqManual = 6,
    opUtilizaCampoC1 = 7,
    opUtilizaCampoC2 = 8,
    opUtilizaCampoCodOperador = 9,
    opColetaQtdChq = 10,
    opBanco = 12,
    opConta = 14,
    opCheque = 15,
    opData = 16,
    opTipoDoc = 17,
    opTELEFONE = 20,
    opRG = 21,
    opABERTURA = 22,
    opEMITENTE = 23,
    opNASCTO = 24,
    opHistorico = 25,
    opRetornaDetalhesSCPC = 26,
    opConfigExtra = 27,
    opTipoServico = 28,
    opDadosCliente = 29,
    opFacilit = 31,
    opDocumento = 32,
    opDDD = 33,
    opDadosSeparadosCheque = 34,
    opRepeteDataAbert = 35,
    opNaoColetaDadosCheque = 36,
    opUtilizaCampoC3 = 37,
    opSeparaCampoC3 = 38,
    opMenu = 39,
    opOpcoesDocEmitente = 40,
    opOpcoesDocAdicional = 41,
    opCodArea = 42,
    opCEP = 43,
};

// Declared early because the option table below holds their addresses.
int32_t DefineOpcaoDocumento(PassoFluxo* passo);
int32_t DefineOpcaoTelefone(PassoFluxo* passo);
int32_t ValidaQuantidadeCheques(PassoFluxo* passo);
int32_t ValidaDataAberturaConta(PassoFluxo* passo);
int32_t HabilitaDocumentoAdicional(PassoFluxo* passo);
int32_t ValidaCodArea(PassoFluxo* passo);
int32_t ValidaCep(PassoFluxo* passo);

// One provider option: its number for the code, its key in the INI files, and the validation that
// ColetaCampoOpcaoCheque runs on the field the option governs, nullptr where none is needed.
struct LinhaOpcao {
    int32_t id;
    const char* chave;
    FuncaoPasso valida;
};
// The order has no effect, since options are found by key or by number. Keys must be unique:
// RecriaOpcoes inserts with emplace, which would silently drop a second entry of the same key.
constexpr LinhaOpcao kOpcoes[] = {
    {opCodigoTrn, "CodigoTrn", nullptr},
    {opCodigoRede, "CodigoRede", nullptr},
    {opTipoFuncao, "TipoFuncao", nullptr},
    {opTipoConsulta, "TipoConsulta", nullptr},
    {opConsultarBin, "ConsultarBin", nullptr},
    {opTipoEntChqManual, "TipoEntChqManual", nullptr},
    {opUtilizaCampoC1, "UtilizaCampoC1", nullptr},
    {opUtilizaCampoC2, "UtilizaCampoC2", nullptr},
    {opUtilizaCampoC3, "UtilizaCampoC3", nullptr},
    {opSeparaCampoC3, "SeparaCampoC3", nullptr},
    {opUtilizaCampoCodOperador, "UtilizaCampoCodOperador", nullptr},
    {opColetaQtdChq, "ColetaQtdChq", ValidaQuantidadeCheques},
    {opDadosSeparadosCheque, "DadosSeparadosCheque", nullptr},
    {opRepeteDataAbert, "RepeteDataAbert", nullptr},
    {opNaoColetaDadosCheque, "NaoColetaDadosCheque", nullptr},
    {opBanco, "opBanco", nullptr},
    {opConta, "opConta", nullptr},
    {opCheque, "opCheque", nullptr},
    {opData, "opData", ValidaDataCheque},
    {opTipoDoc, "opTipoDoc", DefineOpcaoDocumento},
    {opTELEFONE, "opTELEFONE", nullptr},
    {opRG, "opRG", nullptr},
    {opABERTURA, "opABERTURA", ValidaDataAberturaConta},
    {opEMITENTE, "opEMITENTE", nullptr},
    {opNASCTO, "opNASCTO", nullptr},
    {opHistorico, "opHistorico", nullptr},
    {opRetornaDetalhesSCPC, "opRetornaDetalhesSCPC", nullptr},
    {opConfigExtra, "opConfigExtra", nullptr},
    {opTipoServico, "opTipoServico", nullptr},
    {opDadosCliente, "opDadosCliente", nullptr},
    {opFacilit, "opFacilit", nullptr},
    {opDocumento, "opDocumento", AceitaCampo},
    {opDDD, "opDDD", DefineOpcaoTelefone},
    {opOpcoesDocEmitente, "opOpcoesDocEmitente", nullptr},
    {opOpcoesDocAdicional, "opOpcoesDocAdicional", HabilitaDocumentoAdicional},
    {opMenu, "opMenu", nullptr},
    {opCodArea, "opCodArea", ValidaCodArea},
    {opCEP, "opCEP", ValidaCep},
};

// The provider value says whether a field is skipped, optional or mandatory; the local one matters
// when the provider value is "2". A size of 1 or more replaces the maximum of the step, and -1
// leaves the step's own.
struct OpcaoCheque {
    const LinhaOpcao* linha = nullptr;
    std::optional<std::string> valor;      // the provider file's
    std::optional<std::string> valorLocal; // CliNavro.ini's
    int32_t tamanho = -1;
};

// What the configuration read once.
struct ConfiguracaoCheque {
    char caminhoProvedores[kCaminhoProvedores] = {};
    char caminhoRegras[kCaminhoRegras] = {};
    int32_t controleConsultasAnteriores = 0;
    int32_t tipoResultadoTelecheque = -1;
    char tipoServico[3] = {}, tipoDetalhamento[3] = {}, configuracaoAdicional[3] = {};
    int32_t historicoConsultas = 0;
    char registrosDesejados[257] = {}, camposDesejados[257] = {};
    char tipoSaidaCdlPoa[3] = {};
    char opcoesDocEmitente[3] = {}, opcoesDocAdicional[3] = {};
};
ConfiguracaoCheque config;

struct EstadoCheque {
    int32_t provedorEscolhido = -1;
    std::map<std::string, OpcaoCheque, std::less<>> opcoes; // keys with exact case
    std::vector<std::string> provedores;                    // file providers, in menu order
    std::vector<PassoFluxo*> internos;                      // the built-in ones after them
    std::string tag;
    std::vector<std::string> codigosItens;
    // Row the next cheque goes into, and so the count of those already stored. The exception is
    // the case in ProximoCheque where one row stands for all the cheques and the index jumps to
    // the quantity.
    int32_t indiceCheque = 0;
    std::array<std::array<std::string, ColunasCheque>, kMaximoCheques> registros;
    int32_t pulaParaQuantidade = 0, coletaDadosCheque = 0, coletaValorCheque = 0;
    // Once DefineFluxoDadosCheque has run, exactly one of the two is 1: the opening date is asked
    // inside the loop for each cheque, or once after the last.
    int32_t dataAberturaPorCheque = 0, dataAberturaAoFinal = 1;
    int32_t coletaDocumentoAdicional = 0, exibeTipoConsulta = 0;
    int32_t forcaAprovacao = 0;
    bool executandoFinal = false;
    bool scannerUsado = false; // the consultation's cheque came from the image scanner
};
EstadoCheque estado;

// ---- Options ----

OpcaoCheque* OpcaoPorId(int32_t id) {
    // The pointer holds until the options are rebuilt or cleared. Nothing is found before the
    // provider menu has run, which is why callers test for nullptr.
    for (auto& [chave, o] : estado.opcoes)
        if (o.linha->id == id) return &o;
    return nullptr;
}
OpcaoCheque* OpcaoPorChave(std::string_view chave) {
    const auto it = estado.opcoes.find(chave);
    return it == estado.opcoes.end() ? nullptr : &it->second;
}
// The provider value, nullptr when absent.
const char* Valor(int32_t id) {
    // Points into the option's own string, so a later DefineValor or RecriaOpcoes makes the
    // pointer stale.
    const OpcaoCheque* o = OpcaoPorId(id);
    return o && o->valor ? o->valor->c_str() : nullptr;
}
bool ValorIgual(int32_t id, const char* texto) {
    const char* v = Valor(id);
    return v && std::strcmp(v, texto) == 0;
}
// An "op" switch in use: present and not "1".
bool Usa(int32_t id) {
    const char* v = Valor(id);
    return v && std::strcmp(v, "1") != 0;
}
void DefineValor(int32_t id, const char* texto) {
    if (OpcaoCheque* o = OpcaoPorId(id)) o->valor = texto;
}
// A missing or empty code reads as 0, so comparisons with a network number simply fail.
int32_t CodigoRede() {
    const char* v = Valor(opCodigoRede);
    return v && *v ? ConverteTextoParaInt(v) : 0;
}

// A fresh set for each provider menu. Without it, keys that the next provider leaves out would
// keep the values of the previous one.
void RecriaOpcoes() {
    estado.opcoes.clear();
    for (const LinhaOpcao& l : kOpcoes)
        estado.opcoes.emplace(l.chave, OpcaoCheque{&l, std::nullopt, std::nullopt, -1});
}

const char* Ini() {
    return ArquivoConfiguracao();
}

// The keys and values of an INI section (key NUL value NUL ...).
std::vector<std::pair<std::string, std::string>> Secao(const char* secao, const char* caminho,
                                                       int32_t tamanho) {
    std::vector<std::pair<std::string, std::string>> v;
    if (!caminho || !*caminho) return v;
    // The two zero bytes beyond the size passed on keep the last string terminated even when the
    // reader fills all it was given.
    std::vector<char> b(static_cast<std::size_t>(tamanho) + 2, '\0');
    // The addresses are compared, not the texts: a caller must pass Ini() itself for the main file
    // to be read through LeSecaoNomeada.
    const int32_t n = caminho == Ini() ? LeSecaoNomeada(caminho, secao, b.data(), tamanho)
                                       : IniLeSecao(secao, b.data(), tamanho, caminho);
    std::size_t p = 0;
    const std::size_t fim = static_cast<std::size_t>(std::clamp(n, 0, tamanho));
    // Walks pairs: "A=1" and "B=2" arrive as A NUL 1 NUL B NUL 2 NUL. An empty key ends the walk,
    // and a key without room for a value is dropped.
    while (p < fim && b[p]) {
        std::string chave(&b[p]);
        p += chave.size() + 1;
        if (p > fim) break;
        std::string valor(&b[p]);
        p += valor.size() + 1;
        v.emplace_back(std::move(chave), std::move(valor));
    }
    return v;
}

std::string Cortado(std::string_view t, std::size_t n) {
    return std::string(t.substr(0, n));
}

int32_t ValidaEntradaChequeLeitora(PassoFluxo* passo);
int32_t ExecutaConsultaChequeCdlPoa(PassoFluxo* passo);
int32_t ExecutaGarantiaChequeCdlPoa(PassoFluxo* passo);
int32_t ExecutaCancelamentoGarantiaChequeCdlPoa(PassoFluxo* passo);
int32_t ExecutaCancelamentoGarantiaChequeTecban(PassoFluxo* passo);
int32_t ExecutaCancelamentoGarantiaChequeSpcBrasil(PassoFluxo* passo);

// Only data from the reader pass the validation of the cheque step. The date validation leaves the
// date as AAAAMMDD in the slot, and the final step turns it back.
PassoFluxo consultaCdlPoa[] = {
    Coleta(5654, kCampoTipoDoc, 501, 1, 1, nullptr, AceitaCampo),
    Coleta(69, kCampoDocumento, 502, 11, 14, nullptr, AceitaCampo),
    Coleta(6, kCampoQuantidade, 505, 1, 2, nullptr, ValidaQuantidadeCheques),
    Coleta(5642, kCampoDados, 517, 25, 36, nullptr, ValidaEntradaChequeLeitora),
    Coleta(5643, kCampoData, 506, 0, 8, nullptr, ValidaDataCheque),
    Coleta(73, kCampoDDD, 523, 0, 4, nullptr, AceitaCampo),
    Coleta(152, kCampoTelefone, 522, 0, 8, nullptr, AceitaCampo),
    Final(ExecutaConsultaChequeCdlPoa),
};
// Label 4 opens the loop that ProximoCheque repeats until each cheque has its row. The date is
// only accepted here, not rewritten, so it reaches the request in the form it was typed.
PassoFluxo garantiaCdlPoa[] = {
    Coleta(5654, kCampoTipoDoc, 501, 1, 1, nullptr, AceitaCampo),
    Coleta(69, kCampoDocumento, 502, 11, 14, nullptr, AceitaCampo),
    Coleta(5658, kCampoAbertura, 529, 8, 8, nullptr, AceitaCampo),
    Coleta(5659, 310, 2087, 1, 1, nullptr, AceitaCampo),
    Coleta(5651, kCampoQuantidade, 526, 1, 2, nullptr, ValidaQuantidadeCheques),
    Rotulo(4),
    Chamada(InformaNumeroCheque),
    Coleta(5642, kCampoDados, 517, 25, 36, nullptr, AceitaCampo),
    Coleta(1386, kCampoValorCheque, 525, 1, 8, nullptr, AceitaCampo),
    Coleta(5643, kCampoData, 506, 8, 8, nullptr, AceitaCampo),
    Chamada(ProximoCheque),
    Final(ExecutaGarantiaChequeCdlPoa),
};
PassoFluxo cancelamentoTecban[] = {
    Coleta(5642, kCampoDados, 517, 25, 36, nullptr, AceitaCampo),
    Coleta(86, 13, 516, 0, 14, nullptr, AceitaCampo),
    Coleta(21, 26, -1, 8, 8, nullptr, AceitaCampo),
    Final(ExecutaCancelamentoGarantiaChequeTecban),
};
PassoFluxo cancelamentoSpcBrasil[] = {
    Coleta(5642, kCampoDados, 517, 25, 36, nullptr, AceitaCampo),
    Coleta(86, 13, 516, 0, 14, nullptr, AceitaCampo),
    Coleta(21, 26, -1, 8, 8, nullptr, AceitaCampo),
    Coleta(5635, 130, 1105, 3, 3, nullptr, AceitaCampo),
    Final(ExecutaCancelamentoGarantiaChequeSpcBrasil),
};
PassoFluxo cancelamentoCdlPoa[] = {
    Coleta(5654, kCampoTipoDoc, 501, 1, 1, nullptr, AceitaCampo),
    Coleta(69, kCampoDocumento, 502, 11, 14, nullptr, AceitaCampo),
    Coleta(86, 13, 516, 6, 9, nullptr, AceitaCampo),
    Coleta(21, 26, -1, 8, 8, nullptr, AceitaCampo),
    Coleta(5660, 311, 2088, 1, 1, nullptr, AceitaCampo),
    Coleta(5651, kCampoQuantidade, 526, 1, 2, nullptr, ValidaQuantidadeCheques),
    Coleta(52, 25, 135, 18, 18, nullptr, AceitaCampo),
    Final(ExecutaCancelamentoGarantiaChequeCdlPoa),
};

// Built-in providers listed after the file's: message, option code, switch and flow.
struct ProvedorInterno {
    int32_t mensagem, codigo;
    const int32_t* chave;
    PassoFluxo* fluxo;
};
// The switches are held by address and tested when the menu is assembled, not here. Two entries
// share code 3042 and one switch, so a single setting governs both the consultation and the
// guarantee of that network.
std::array<ProvedorInterno, 4> ProvedoresInternos() {
    return {{{13572, 3040, &Ajustes().redes.HabilitaRedeInfoCard, FluxoChequeGarantiaInfoCard()},
             {12545, 3042, &Ajustes().redes.HabilitaRedeCdlPoa, consultaCdlPoa},
             {12546, 3042, &Ajustes().redes.HabilitaRedeCdlPoa, garantiaCdlPoa},
             {9558, 3278, &Ajustes().redes.HabilitaRedeEMS, FluxoAutorizacaoGenericaEMS()}}};
}

// ---- Provider menu ----

bool AvaliaRegraDeParaCheque(const std::string& nome, const char* qual) {
    // A rule is a list "section:key;section:key" whose values come from the main INI.
    // "Habilitador" joins them with AND and must end as 1; "Desabilitador" joins them with OR and
    // must end as 0. Values 1 and 0 therefore give 0 for the first, not enabled, and 1 for the
    // second, disabled.
    const bool habilitador = std::strcmp(qual, "Habilitador") == 0;
    // Without a rules file, as without a usable pair further down, an enabling rule fails and a
    // disabling one passes, which leaves the decision to the provider's default.
    if (!config.caminhoRegras[0]) return !habilitador;
    char lista[1024] = {};
    IniLeTexto(nome.c_str(), qual, "", lista, sizeof lista, config.caminhoRegras);
    bool primeiro = true;
    int32_t combinado = 0;
    std::string_view l(lista);
    while (!l.empty()) {
        const std::size_t fim = l.find(';');
        std::string_view par = l.substr(0, fim);
        l = fim == std::string_view::npos ? std::string_view() : l.substr(fim + 1);
        const std::size_t dois = par.find(':');
        if (dois == std::string_view::npos) continue;
        std::string secao(par.substr(0, dois)), chave(par.substr(dois + 1));
        // The trim works inside the string's buffer and does not change its size, so the calls
        // below pass c_str() and rely on the NUL.
        RemoveEspacosExtremos(chave.data());
        RemoveEspacosExtremos(secao.data());
        const int32_t v = LeChaveNomeadaInteiro(Ini(), secao.c_str(), chave.c_str(), 0);
        if (primeiro)
            combinado = v;
        else
            combinado = habilitador ? (combinado & v) : (combinado | v);
        primeiro = false;
    }
    if (primeiro) return !habilitador;
    return habilitador ? combinado == 1 : combinado == 0;
}

// A default other than 0 stands in for the enabling rule but does not override the disabling one:
// padrao 1 with a disabling value of 1 still gives false.
bool ProvedorChequeHabilitado(int32_t padrao, const std::string& nome) {
    return (padrao || AvaliaRegraDeParaCheque(nome, "Habilitador")) &&
           AvaliaRegraDeParaCheque(nome, "Desabilitador");
}

// Drops the previous choice and rebuilds the options before it lists anything. The texts must go
// in the order provedores, then internos, because the chosen item number is translated back into
// those two lists by position.
int32_t MontaMenuProvedoresCheque(PassoFluxo*) {
    estado.provedorEscolhido = -1;
    estado.provedores.clear();
    estado.internos.clear();
    estado.forcaAprovacao = LeAjusteInteiro(Ini(), "Cheques", "ForcaAprovacaoConsultaCheque");
    RecriaOpcoes();
    std::vector<std::string> textos;
    if (config.caminhoProvedores[0]) {
        char nomes[512 + 2] = {};
        // With no section and no key the reader lists the section names, each closed by a NUL and
        // the list by an empty one. The two zero bytes beyond the 512 guarantee that end for the
        // loop.
        IniLeTexto(nullptr, nullptr, "", nomes, 512, config.caminhoProvedores);
        const bool semSecaoCheques = Secao("Cheques", Ini(), 2048).empty();
        for (const char* p = nomes; *p && estado.provedores.size() < kMaximoProvedores;
             p += std::strlen(p) + 1) {
            const std::string nome = Cortado(p, kMaximoNomeProvedor);
            // Sections marked as cancellations stay out of this consultation menu.
            if (IniLeInteiro(nome.c_str(), "Cancelamento", 0, config.caminhoProvedores)) continue;
            int32_t padrao =
                IniLeInteiro(nome.c_str(), "HabilitadoPorPadrao", 0, config.caminhoProvedores);
            // The rules count only when the main INI has no "Cheques" section. With one, the
            // provider's key in that section decides, and HabilitadoPorPadrao serves as its
            // default.
            if (semSecaoCheques) padrao = ProvedorChequeHabilitado(padrao, nome) ? 1 : 0;
            if (!LeAjusteInteiro(Ini(), "Cheques", nome.c_str(), padrao)) continue;
            estado.provedores.push_back(nome);
            textos.push_back(nome);
        }
    }
    estado.internos.clear();
    for (const ProvedorInterno& p : ProvedoresInternos()) {
        if (textos.size() >= kMaximoProvedores) break;
        if (!*p.chave || !OpcaoHabilitada(p.codigo)) continue;
        estado.internos.push_back(p.fluxo);
        textos.push_back(TextoMensagem(p.mensagem));
    }
    return MontaTextoMenuItens(textos);
}

// A "tm" key: the size of opX, else X, else tmX; only values above 0 count.
void DefineTamanho(const std::string& chave, const std::string& valor) {
    const int32_t n = ConverteTextoParaInt(valor.c_str());
    if (n <= 0) return;
    // "tmCEP" leaves "CEP"; as opCEP exists, the size goes there. The plain name and the full key
    // are tried only when the form before them finds no option.
    const std::string x = chave.substr(2);
    OpcaoCheque* o = OpcaoPorChave("op" + x);
    if (!o) o = OpcaoPorChave(x);
    if (!o) o = OpcaoPorChave(chave);
    if (o) o->tamanho = n;
}

// The item counts from 1 over both lists. With 3 file providers, item 2 is provedores[1] and item
// 4 is internos[0]. A built-in choice leaves this flow through alvo; a file one loads its options
// and goes on to the next step.
int32_t SelecionaProvedorCheque(int32_t item, PassoFluxo** alvo) {
    const int32_t indice = item - 1;
    if (indice < 0) return kFaltaOpcao;
    const std::size_t arquivo = estado.provedores.size();
    if (static_cast<std::size_t>(indice) >= arquivo) {
        const std::size_t i = static_cast<std::size_t>(indice) - arquivo;
        if (i >= estado.internos.size() || !alvo) return kFaltaOpcao;
        estado.provedorEscolhido = indice;
        *alvo = estado.internos[i];
        return RET_DESVIA;
    }
    estado.provedorEscolhido = indice;
    const std::string& nome = estado.provedores[static_cast<std::size_t>(indice)];
    // The size keys are told apart by their "tm" prefix first. Keys that match no option, upper
    // and lower case included, are ignored.
    for (const auto& [chave, valor] : Secao(nome.c_str(), config.caminhoProvedores, 2048)) {
        if (chave.rfind("tm", 0) == 0)
            DefineTamanho(chave, valor);
        else if (OpcaoCheque* o = OpcaoPorChave(chave))
            o->valor = valor;
    }
    // The section of the same name in the main INI gives the local values, which decide whether
    // the fields a provider marks as optional are asked.
    for (const auto& [chave, valor] : Secao(nome.c_str(), Ini(), 2048))
        if (OpcaoCheque* o = OpcaoPorChave(chave)) o->valorLocal = valor;
    return RET_PROXIMO;
}

// nullptr when nothing is chosen and also for a built-in provider, whose index lies past the
// file's list.
const std::string* ProvedorAtual() {
    return estado.provedorEscolhido >= 0 &&
                   static_cast<std::size_t>(estado.provedorEscolhido) < estado.provedores.size()
               ? &estado.provedores[static_cast<std::size_t>(estado.provedorEscolhido)]
               : nullptr;
}

// Turns the chosen provider's options into the switches the flow tables point at, so it must run
// between the provider menu and the first step that depends on them. A provider with separate data
// goes through the bank, account and number steps; the others jump to the loop over the cheques.
int32_t DefineFluxoDadosCheque(PassoFluxo*) {
    const std::string* provedor = ProvedorAtual();
    if (!provedor || !OpcaoPorId(opDadosSeparadosCheque) || !OpcaoPorId(opTELEFONE) ||
        !OpcaoPorId(opDDD))
        return kFaltaOpcao;
    // The type menu needs both sides: a menu text in the provider's file and a non-zero opMenu in
    // the provider's section of the main INI.
    estado.exibeTipoConsulta =
        Valor(opMenu) && LeAjusteInteiro(Ini(), provedor->c_str(), "opMenu") != 0 ? 1 : 0;
    if (ValorIgual(opDadosSeparadosCheque, "1")) {
        estado.pulaParaQuantidade = 0;
        estado.coletaDadosCheque = 0;
    } else {
        estado.pulaParaQuantidade = 1;
        // Inside the loop the data line is asked unless the provider turns it off, for example
        // because the image scanner supplies it later.
        estado.coletaDadosCheque = ValorIgual(opNaoColetaDadosCheque, "1") ? 0 : 1;
    }
    const bool repete = ValorIgual(opRepeteDataAbert, "1");
    estado.dataAberturaPorCheque = repete ? 1 : 0;
    estado.dataAberturaAoFinal = repete ? 0 : 1;
    OpcaoCheque* ddd = OpcaoPorId(opDDD);
    const OpcaoCheque* telefone = OpcaoPorId(opTELEFONE);
    // An area code without its own setting follows the telephone's. It must be copied here,
    // because DefineOpcaoTelefone later overwrites the telephone's value.
    if (!ddd->valor) ddd->valor = telefone->valor;
    if (!ddd->valorLocal) ddd->valorLocal = telefone->valorLocal;
    return RET_PROXIMO;
}

// The option reads "TAG:code;key;text;code;key;text". Items whose key is 0 or missing in the
// provider's section of the main INI are left out, and only the codes of shown items are kept, so
// item n is codigosItens[n - 1]. For "T:1;A;Um;2;B;Dois" with only B on, item 1 has code 2.
int32_t MontaMenuTipoConsultaCheque(PassoFluxo*) {
    estado.tag.clear();
    estado.codigosItens.clear();
    const char* menu = Valor(opMenu);
    if (!menu || !*menu) return 0;
    const std::string* provedor = ProvedorAtual();
    if (!provedor) return kFaltaOpcao;
    std::string_view v(menu);
    const std::size_t dois = v.find(':');
    if (dois == std::string_view::npos) return 0;
    estado.tag = Cortado(v.substr(0, dois), kMaximoTag);
    v = v.substr(dois + 1);
    std::vector<std::string> textos;
    while (!v.empty() && textos.size() < kMaximoItens) {
        const std::size_t a = v.find(';');
        if (a == std::string_view::npos) return 0;
        const std::size_t b = v.find(';', a + 1);
        if (b == std::string_view::npos) return 0;
        const std::size_t c = v.find(';', b + 1);
        const std::string codigo(v.substr(0, a)), chave(v.substr(a + 1, b - a - 1));
        const std::string texto(v.substr(b + 1, c == std::string_view::npos ? v.npos : c - b - 1));
        v = c == std::string_view::npos ? std::string_view() : v.substr(c + 1);
        if (LeChaveNomeadaInteiro(Ini(), provedor->c_str(), chave.c_str(), 0) == 0) continue;
        estado.codigosItens.push_back(Cortado(codigo, kMaximoCodigoItem));
        textos.push_back(texto);
    }
    return MontaTextoMenuItens(textos);
}

// Stores tag and code as one text, "T:2" for tag T and code 2. An item out of range or without a
// code goes on to the next step and leaves the slot as it was.
int32_t SelecionaTipoConsultaCheque(int32_t item, PassoFluxo**) {
    if (item < 1 || static_cast<std::size_t>(item) > estado.codigosItens.size()) return RET_PROXIMO;
    const std::string& codigo = estado.codigosItens[static_cast<std::size_t>(item - 1)];
    if (estado.tag.empty() || codigo.empty()) return RET_PROXIMO;
    const std::string t = estado.tag + ":" + codigo;
    return ArmazenaCampo(kCampoTipoConsulta, t.c_str()) == 0 ? RET_PROXIMO : -4;
}

// ---- Collection ----

void Mostra(int32_t mensagem) {
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(mensagem), nullptr);
}
// Shows the message and has the step run again; the validations end with it when the input is
// refused.
int32_t Recusa(int32_t mensagem) {
    Mostra(mensagem);
    return RET_REPETE;
}
// Null and empty count as not digits, so callers need no separate test for a missing text.
bool SoDigitos(const char* t) {
    if (!t || !*t) return false;
    for (; *t; ++t)
        if (*t < '0' || *t > '9') return false;
    return true;
}

// Step type 6: a field the provider's option governs.
int32_t ColetaCampoOpcaoCheque(PassoFluxo* passo) {
    // The provider's value decides. Absent or "1" skips the field; "2" asks it only when the local
    // value is "1", and then it may stay empty; anything else makes it mandatory.
    OpcaoCheque* o = OpcaoPorId(passo->Valor);
    if (!o) return kFaltaOpcao;
    if (!o->valor || *o->valor == "1") return RET_PROXIMO_SEM_REGISTRO;
    const bool opcional = *o->valor == "2";
    if (opcional && (!o->valorLocal || *o->valorLocal != "1")) return RET_PROXIMO_SEM_REGISTRO;
    // Works on a copy, so that one provider's sizes don't stay in the flow table for the next. The
    // option's own validation becomes the function of the collection step.
    PassoFluxo coleta = *passo;
    coleta.Tipo = PASSO_COLETA;
    coleta.Funcao = o->linha->valida;
    if (opcional) coleta.TamanhoMinimo = 0;
    if (o->tamanho >= 1) coleta.TamanhoMaximo = static_cast<uint16_t>(std::min(o->tamanho, 0xFFFF));
    // A size of 8 on a mandatory step of 11 to 14 gives a maximum of 8, so the minimum comes down
    // from 11 to 8; otherwise no input could fit.
    if (coleta.TamanhoMinimo > coleta.TamanhoMaximo) coleta.TamanhoMinimo = coleta.TamanhoMaximo;
    const int32_t r = ExecutaPassoColeta(&coleta);
    if (RetornoPassoClasse(r) != RET_PROXIMO) return r;
    // A mandatory field that came back empty is refused and asked again. An optional one has its
    // slot freed, so the request builders see it as absent.
    if (!CampoPreenchido(passo->IndiceCampo)) {
        if (!opcional) return Recusa(5638);
        LiberaCampo(passo->IndiceCampo);
    }
    return RET_PROXIMO;
}

// Overrides the provider's setting for the step that follows. Without a document type opDocumento
// becomes "1" and the document is skipped; with type 0 or 1 it becomes "0" and the document is
// mandatory.
int32_t DefineOpcaoDocumento(PassoFluxo*) {
    const char* t = ObtemCampo(kCampoTipoDoc);
    const bool vazio = !t || !*t;
    if (!vazio && (!SoDigitos(t) || ConverteTextoParaInt(t) > 1)) return Recusa(59);
    DefineValor(opDocumento, vazio ? "1" : "0");
    return RET_PROXIMO;
}

// Steers the next step in the same way: after an area code the telephone is mandatory, without one
// it is skipped.
int32_t DefineOpcaoTelefone(PassoFluxo*) {
    DefineValor(opTELEFONE, CampoPreenchido(kCampoDDD) ? "0" : "1");
    return RET_PROXIMO;
}

// An unfilled quantity means one cheque, so the loop in ProximoCheque ends after the first row.
int32_t QuantidadeCheques() {
    const char* t = CampoPreenchido(kCampoQuantidade);
    return t ? ConverteTextoParaInt(t) : 1;
}

// Accepts one or two digits, from 1 to kMaximoCheques. More than one cheque switches on the step
// that asks each value, while a single one takes the value of the sale. The index goes back to 0
// so that the rows are filled from the start.
int32_t ValidaQuantidadeCheques(PassoFluxo*) {
    const char* t = ObtemCampo(kCampoQuantidade);
    const int32_t n = SoDigitos(t) && std::strlen(t) <= 2 ? ConverteTextoParaInt(t) : 0;
    if (n < 1 || n > kMaximoCheques) return Recusa(113);
    if (n > 1) estado.coletaValorCheque = 1;
    estado.indiceCheque = 0;
    return RET_PROXIMO;
}

int32_t Hoje() {
    plat::DataHora agora{};
    plat::DataHoraLocal(agora);
    // The form AAAAMMDD compares as a number: 10 March 2025 is 20250310, and a later day is a
    // larger value.
    return agora.ano * 10000 + agora.mes * 100 + agora.dia;
}

// Result 506 goes out as DDMMAAAA: "20250310" is handed as "10032025". A text of another length is
// handed as it is.
int32_t EntregaData(const char* aaaammdd) {
    if (std::strlen(aaaammdd) != 8) return RecebeResultado(506, aaaammdd);
    char ddmmaaaa[9];
    std::memcpy(ddmmaaaa, aaaammdd + 6, 2);
    std::memcpy(ddmmaaaa + 2, aaaammdd + 4, 2);
    std::memcpy(ddmmaaaa + 4, aaaammdd, 4);
    ddmmaaaa[8] = '\0';
    return RecebeResultado(506, ddmmaaaa);
}

} // namespace

// Reads DDMMAAAA and leaves AAAAMMDD in the slot: "10032025" becomes "20250310", which can be
// compared with Hoje() as a number. Today passes and earlier days are refused. The rows keep this
// form, and the request builders turn it back.
int32_t ValidaDataCheque(PassoFluxo*) {
    const char* t = ObtemCampo(kCampoData);
    char data[9] = {};
    if (t && std::strlen(t) == 8) {
        if (!SoDigitos(t)) return Recusa(75);
        std::memcpy(data, t + 4, 4);
        std::memcpy(data + 4, t + 2, 2);
        std::memcpy(data + 6, t, 2);
        const int32_t mes = (t[2] - '0') * 10 + (t[3] - '0');
        const int32_t dia = (t[0] - '0') * 10 + (t[1] - '0');
        if (mes < 1 || mes > 12 || dia < 1 || dia > 31 || ConverteTextoParaInt(data) < Hoje())
            return Recusa(75);
    } else {
        const int32_t rede = CodigoRede();
        const bool semRede = !Valor(opCodigoRede) || !ProvedorAtual();
        // Without a full date, networks 102 and 13 go on with none. So does a call without a
        // chosen network while one of the two switches below is on. The others take the date of
        // the sale.
        if (rede == 102 || rede == 13) return RET_PROXIMO;
        if (semRede && (Ajustes().redes.HabilitaRedeCheckCheck || *FlagRede("HabilitaRedeACSP")))
            return RET_PROXIMO;
        CopiaTextoLimitado(data, DadosVendaAtual().DataPdv, sizeof data);
    }
    if (ArmazenaCampo(kCampoData, data) != 0) return -4;
    if (EntregaData(data) != 0) return -2;
    return RET_PROXIMO;
}

namespace {

// Keeps the digits only, so "1.234,50" gives 123450. A null or digitless text gives 0. More than
// 18 digits after the leading zeros are dropped gives -1, because 19 digits may not fit in 64
// bits.
int64_t ValorCentavos(const char* t) {
    std::string d;
    for (const char* p = t ? t : ""; *p; ++p)
        if (*p >= '0' && *p <= '9') d += *p;
    while (d.size() > 1 && d[0] == '0')
        d.erase(0, 1);
    if (d.empty() || d.size() > 18) return d.empty() ? 0 : -1;
    return ConverteTextoParaInt64(d.c_str());
}

} // namespace

// Adds the rows already stored to the value just typed. With a total of 30000 and a first cheque
// of 10000, a second and last one of 25000 is refused because 35000 exceeds the total, and one of
// 15000 because 25000 falls short; only 20000 passes.
int32_t ValidaValorCheque(PassoFluxo*) {
    const int64_t valor = ValorCentavos(ObtemCampo(kCampoValorCheque));
    if (valor < 1) return Recusa(2);
    int64_t soma = valor;
    for (int32_t i = 0; i < estado.indiceCheque && i < kMaximoCheques; ++i)
        soma += ValorCentavos(estado.registros[static_cast<std::size_t>(i)][ChequeValor].c_str());
    const int64_t total = ValorCentavos(ObtemCampo(kCampoValor));
    if (soma > total) return Recusa(5634);
    if (estado.indiceCheque + 1 >= QuantidadeCheques() && soma < total) return Recusa(5637);
    return RET_PROXIMO;
}

namespace {

// Expects month and year: "032010" is month 3 of 2010. An empty date passes here, since
// ColetaCampoOpcaoCheque is the one that refuses an empty mandatory field.
int32_t ValidaDataAberturaConta(PassoFluxo*) {
    const char* t = ObtemCampo(kCampoAbertura);
    if (!t || !*t) return RET_PROXIMO;
    if (std::strlen(t) != 6 || !SoDigitos(t)) return Recusa(75);
    const int32_t mes = (t[0] - '0') * 10 + (t[1] - '0');
    if (mes < 1 || mes > 12 || ConverteTextoParaInt(t + 2) < 1900) return Recusa(75);
    return RET_PROXIMO;
}

// Sets the switch of the step that asks the additional document. That step must come after this
// one in the flow to see it.
int32_t HabilitaDocumentoAdicional(PassoFluxo*) {
    if (CampoPreenchido(kCampoTipoDocAdicional)) estado.coletaDocumentoAdicional = 1;
    return RET_PROXIMO;
}

int32_t ValidaCodArea(PassoFluxo*) {
    return SoDigitos(ObtemCampo(kCampoCodArea)) ? RET_PROXIMO : Recusa(269);
}

int32_t ValidaCep(PassoFluxo*) {
    std::string t = CampoOuVazio(ObtemCampo(kCampoCep));
    // The hyphen is accepted only in its usual place: "12345-678" becomes "12345678", and the slot
    // then holds the bare 8 digits.
    if (t.size() == 9 && t[5] == '-') t.erase(5, 1);
    if (t.size() != 8 || !SoDigitos(t.c_str())) return Recusa(253);
    return ArmazenaCampo(kCampoCep, t.c_str()) == 0 ? RET_PROXIMO : -4;
}

// Takes a slot's text into a row column; the slot is emptied unless a copy stays.
void Toma(std::string& destino, int32_t slot, bool manter) {
    destino = CampoOuVazio(ObtemCampo(slot));
    if (!manter) LiberaCampo(slot);
}

// ---- The consultation ----

struct RespostaCheque {
    // Copies, so they don't depend on the reply buffer. When a record comes twice the last one
    // stays. x keeps the last extended record whatever its sub-code, while registros keeps only
    // the one with sub-code 'k'.
    std::string h, k, z, x, s, registros;
    char subcodigoX = 0;
    bool temH = false, temK = false, temX = false, temS = false, temRegistros = false;
    bool diretivas = false;
};

RespostaCheque LeResposta(int32_t tamanho) {
    RespostaCheque r;
    LimpaTextoDisplay();
    PercorreRegistrosResposta(tamanho, [&](const RegistroServicoBruto& s) {
        const std::string_view d(reinterpret_cast<const char*>(s.dados),
                                 static_cast<std::size_t>(s.tamanho));
        if (s.estendido) {
            // The "029" service can come as an extended record or as a plain 'Q'. Both forms are
            // handed on without those three characters.
            if (d.size() > 3 && s.codigoReal == 'Q' && d.substr(0, 3) == "029")
                TrataServico029(static_cast<int32_t>(d.size() - 3), d.data() + 3);
            r.temX = true;
            r.subcodigoX = static_cast<char>(s.codigoReal);
            r.x.assign(d);
            if (s.codigoReal == 'k') {
                r.registros.assign(d);
                r.temRegistros = true;
            }
            return;
        }
        switch (s.codigo) {
        case 'H':
            r.h.assign(d.substr(0, kMaximoH));
            r.temH = true;
            break;
        case 'D':
            DefineTextoDisplay(d.data(), static_cast<int32_t>(d.size()));
            break;
        case 'M': {
            std::string t(d);
            // In this record '@' marks a line break, so it is changed before the text is kept for
            // display.
            std::replace(t.begin(), t.end(), '@', '\n');
            DefineTextoDisplay(t.data(), static_cast<int32_t>(t.size()));
            break;
        }
        case 'K':
            r.k.assign(d.substr(0, kMaximoK));
            r.temK = true;
            break;
        case 'S':
            r.s.assign(d.substr(0, 45));
            r.temS = true;
            break;
        case 'Z':
            r.z.assign(d.substr(0, kMaximoZ));
            break;
        case '5': {
            int32_t emissao = 0;
            TrataDiretivasColeta(ObtemCodigoFuncaoAtual(), d.data(), static_cast<int32_t>(d.size()),
                                 &emissao);
            r.diretivas = true;
            break;
        }
        case 'Q':
            if (d.size() > 3 && d.substr(0, 3) == "029")
                TrataServico029(static_cast<int32_t>(d.size() - 3), d.data() + 3);
            break;
        default:
            break;
        }
    });
    return r;
}

// All or nothing: a piece not wholly inside the record comes back empty. In a record of 20
// characters, the 9 at position 12 would end at 21, so nothing is returned.
std::string_view Trecho(std::string_view d, std::size_t p, std::size_t n) {
    return p + n <= d.size() ? d.substr(p, n) : std::string_view();
}
bool Zeros(std::string_view t) {
    return t.find_first_not_of('0') == std::string_view::npos;
}
bool Entrega(int32_t tipo, std::string_view t) {
    const std::string s(t);
    return RecebeResultado(tipo, s.c_str()) == 0;
}
// An 'H' piece handed only when the record holds it and it is not all zeros.
bool EntregaH(const RespostaCheque& r, int32_t tipo, std::size_t p, std::size_t n) {
    // A missing or all-zero piece counts as delivered, so false means only that the host refused
    // the result.
    const std::string_view t = Trecho(r.h, p, n);
    return t.empty() || Zeros(t) || Entrega(tipo, t);
}

// Byte at p of a collected text; positions beyond it are empty.
std::string_view Parte(const std::string& t, std::size_t p, std::size_t n) {
    return p < t.size() ? std::string_view(t).substr(p, n) : std::string_view();
}

int32_t NumeroCheques() {
    // With function type "9" a single row describes all the cheques while the index holds the
    // quantity, so just one block goes into the request.
    const int32_t n = std::min(estado.indiceCheque, kMaximoCheques);
    return ValorIgual(opTipoFuncao, "9") ? std::min(n, 1) : n;
}

// The cheque data of one row, as its two fields.
void EscreveDadosCheque(EscritorCampos& e, const std::array<std::string, ColunasCheque>& c) {
    // The data come from the first source that applies: the image scanner, the separate slots when
    // the row has no data line, a typed line that starts with '0', or else the line from the
    // reader.
    if (estado.scannerUsado) {
        e.Texto(Valor(opTipoEntChqManual)).Texto(ObtemCMC7Scanner());
        return;
    }
    const std::string& d = c[ChequeDados];
    // Without a data line the bank, account and number were asked apart. Their slots are still
    // filled at this point, because ProximoCheque does not empty them.
    if (d.empty()) {
        e.Texto("2");
        e.P('\x04').P(ObtemCampo(kCampoBanco)).P("\x04\x04").P(ObtemCampo(kCampoConta));
        e.P('\x04').P(ObtemCampo(kCampoNumero)).Fim();
        return;
    }
    if (d[0] == '0') {
        const char* tipo = Valor(opTipoEntChqManual);
        e.Texto(tipo ? tipo : "2");
        const char s = ValorIgual(opTipoEntChqManual, "3") ? ';' : '\x04';
        auto P = [&](std::size_t p, std::size_t n) {
            const std::string_view v = Parte(d, p, n);
            e.P(v.data(), v.size());
        };
        // Positions of the typed line: 2-4 compensation, 5-7 bank, 8-11 branch, 12 C1, 13-22
        // account, 23 C2, 24-29 number and 30 C3. The three C digits go only when their option is
        // "1".
        P(2, 3);
        e.P(s);
        P(5, 3);
        e.P(s);
        P(8, 4);
        e.P(s);
        if (ValorIgual(opUtilizaCampoC1, "1")) {
            P(12, 1);
            e.P(s);
        }
        P(13, 10);
        e.P(s);
        if (ValorIgual(opUtilizaCampoC2, "1")) {
            P(23, 1);
            e.P(s);
        }
        P(24, 6);
        if (ValorIgual(opUtilizaCampoC3, "1")) {
            // C3 follows the number directly unless its own option separates it: number 000123
            // with C3 4 goes as "0001234", or as two pieces with the separator between them.
            if (ValorIgual(opSeparaCampoC3, "1")) e.P(s);
            P(30, 1);
        }
        e.Fim();
        return;
    }
    e.Texto("0");
    // The 30 digits of the 34-character line.
    std::string digitos;
    for (const char ch : Parte(d, 2, 34))
        if (ch >= '0' && ch <= '9') digitos += ch;
    e.Texto(digitos.c_str());
}

// The date of a row as DDMMAAAA.
std::string DataDDMMAAAA(const std::string& aaaammdd) {
    // Undoes the order left by ValidaDataCheque: "20250310" gives "10032025". A text of another
    // length, the empty one included, is returned as it is.
    if (aaaammdd.size() != 8) return aaaammdd;
    return aaaammdd.substr(6, 2) + aaaammdd.substr(4, 2) + aaaammdd.substr(0, 4);
}

void EscreveTelefone(EscritorCampos& e) {
    // Area code and telephone go together or not at all.
    if (CampoPreenchido(kCampoDDD) && CampoPreenchido(kCampoTelefone))
        e.Tag("TELD:", kCampoDDD).Tag("TEL:", kCampoTelefone);
}
void EscreveDadosAdicionais(EscritorCampos& e) {
    e.Tag("CHQ2:", kCampoAbertura)
        .Tag("CHQ3:", kCampoEmitente)
        .Tag("CHQ4:", kCampoRG)
        .Tag("CHQ5:", kCampoNascimento)
        .Tag("CODAREA:", kCampoCodArea);
}
// The fields of networks 102 and (com117) 117.
void EscreveCamposRede(EscritorCampos& e, bool com117) {
    // The values were read when the configuration was loaded; the provider's options only decide
    // whether they are sent. Other networks get none of these fields.
    const int32_t codigoRede = CodigoRede();
    if (codigoRede == 102) {
        if (Usa(opTipoServico) && config.tipoServico[0]) e.P("CHQ7:").P(config.tipoServico).Fim();
        if (Usa(opRetornaDetalhesSCPC) && config.tipoDetalhamento[0])
            e.P("CHQ8:").P(config.tipoDetalhamento).Fim();
        if (Usa(opHistorico) && config.historicoConsultas) e.Texto("CHQ9:1");
        if (Usa(opConfigExtra) && config.configuracaoAdicional[0])
            e.P("CHQ10:").P(config.configuracaoAdicional).Fim();
    } else if (codigoRede == 117 && com117) {
        if (Usa(opRetornaDetalhesSCPC) &&
            (config.tipoResultadoTelecheque == 1 || config.tipoResultadoTelecheque == 2))
            e.P("CHQ8:").P(std::to_string(config.tipoResultadoTelecheque).c_str()).Fim();
    }
}
void EscreveCamposTorvi(EscritorCampos& e) {
    if (Usa(opOpcoesDocEmitente) && config.opcoesDocEmitente[0])
        e.P("SRS1:").P(config.opcoesDocEmitente).Fim();
    // One field with three parts split by ';': the configured options, the document type and the
    // document. The type is "1" only when the filled slot reads as 1 and "2" otherwise, also when
    // it is missing.
    if (config.opcoesDocAdicional[0] && CampoPreenchido(kCampoDocAdicional)) {
        const char* t = CampoPreenchido(kCampoTipoDocAdicional);
        e.P("SRS2:")
            .P(config.opcoesDocAdicional)
            .P(';')
            .P(t && ConverteTextoParaInt(t) == 1 ? "1" : "2")
            .P(';')
            .P(ObtemCampo(kCampoDocAdicional))
            .Fim();
    }
}

// The fields before the tagged ones are known by their position alone, so their order is fixed and
// a missing value is still written as an empty field. Each cheque is a block of date, value and
// data, and the count goes ahead of the blocks. false means the provider has no function type.
bool MontaRequisicao70(EscritorCampos& e) {
    const char* rede = Valor(opCodigoRede);
    const char* funcao = Valor(opTipoFuncao);
    if (!funcao) return false;
    e.Texto(rede).Adm().Texto(rede).Texto(funcao).CampoDigitos(kCampoValor);
    const char* tipoDoc = CampoPreenchido(kCampoTipoDoc);
    e.Texto(tipoDoc && ConverteTextoParaInt(tipoDoc) == 1 ? "1" : "2");
    e.Campo(kCampoDocumento);
    const int32_t n = NumeroCheques();
    e.Numero(n);
    for (int32_t i = 0; i < n; ++i) {
        const auto& c = estado.registros[static_cast<std::size_t>(i)];
        e.Texto(DataDDMMAAAA(c[ChequeData]).c_str());
        const int64_t v = ValorCentavos(c[ChequeValor].c_str());
        // A value of 0 or one too long to read goes as an empty field, not as a number.
        e.Texto(v > 0 ? std::to_string(v).c_str() : "");
        EscreveDadosCheque(e, c);
    }
    e.Campo(kCampoSenha);
    EscreveTelefone(e);
    EscreveDadosAdicionais(e);
    EscreveCamposRede(e, true);
    const char* operador = ObtemOperadorChamada();
    if (Usa(opFacilit) && operador && *operador)
        e.P(ValorIgual(opUtilizaCampoCodOperador, "1") ? "OPR:" : "FAC:").P(operador).Fim();
    EscreveCamposTorvi(e);
    e.Tag("", kCampoTipoConsulta);
    e.Tag("CEP:", kCampoCep);
    if (estado.scannerUsado) e.P("ETIQ:").P(ObtemEtiquetaImagem()).Fim();
    return true;
}

// Result 131 (authorising network) and 158.
int32_t InformaRedeAutorizadoraCheque(int32_t rede, const RespostaCheque& r) {
    const std::string_view codigo = Trecho(r.h, 83, 2);
    int32_t numero = 0;
    if (!codigo.empty()) {
        const std::string c(codigo);
        // A code that can't be decoded leaves 0, which makes the provider's own network the one
        // reported.
        if (!DecodificaCodigoBase36(c.c_str(), &numero)) numero = 0;
    }
    // The network named by the reply wins over the one asked. Number 117 is handed as "00117";
    // without a number above 0 result 131 is left out.
    const int32_t autorizadora = numero > 0 ? numero : rede;
    if (autorizadora >= 1) {
        char t[16];
        std::snprintf(t, sizeof t, "%5.5d", static_cast<int>(autorizadora));
        if (!Entrega(131, t)) return -2;
    }
    if (!codigo.empty() && !Entrega(158, codigo)) return -2;
    return 0;
}

// The text "Aut: ..." of one typed or read cheque and a document.
std::optional<std::string> TextoAutorizacao(const RespostaCheque& r) {
    // The reply's own text comes first. Otherwise one is built, but only for a single cheque with
    // a data line and a document: bank 999, branch 1234 and number 000123 give "Aut:
    // 999/1234/000123/" followed by the document, "/" and the nine characters at 12 of the 'H'
    // record.
    if (r.temK) return r.k;
    if (estado.indiceCheque != 1) return std::nullopt;
    const std::string& d = estado.registros[0][ChequeDados];
    const char* documento = CampoPreenchido(kCampoDocumento);
    if (d.empty() || !documento) return std::nullopt;
    const bool digitado = d[0] == '0';
    std::string t = "Aut: ";
    t += Parte(d, digitado ? 5 : 3, 3);
    t += "/";
    t += Parte(d, digitado ? 8 : 6, 4);
    t += "/";
    t += Parte(d, digitado ? 24 : 15, 6);
    t += "/";
    t += documento;
    t += "/";
    t += Trecho(r.h, 12, 9);
    return t;
}

// A denied consultation forced by the supervisor: the code becomes 0.
void AutorizaConsultaChequeNegada(int32_t& codigo, const char* texto) {
    // The code changes to 0 only when the operator answers '0' to the question and the supervisor
    // code is then accepted. A cancelled collection, another answer or a wrong code leaves the
    // denial as it was.
    if (codigo == 0 || !texto || !*texto) return;
    char cabeca[64];
    std::snprintf(cabeca, sizeof cabeca, "%.22s: %d\n", TextoMensagem(163),
                  static_cast<int>(codigo));
    const std::string pergunta = std::string(cabeca) + texto + "\n\n" + TextoMensagem(329);
    // Interruption stays off during the question and the code entry. The local object turns it
    // back on at each of the returns below.
    DesabilitaInterrupcaoResultado();
    struct Restaura {
        ~Restaura() { HabilitaInterrupcaoResultado(); }
    } restaura;
    char resposta[4] = {};
    int32_t r = ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 1, 1, pergunta.c_str(), resposta);
    if ((r != 0 && r != 1000) || resposta[0] != '0') return;
    BufferSigiloso<31 + 1> supervisor;
    r = ColetaCampo(CMD_COLETA_CAMPO, 500, 1, 30, TextoMensagem(18), supervisor.dados, true);
    // Only the length is traced, which keeps the code itself out of the trace.
    TraceInteiro("AutorizaConsultaChequeNegada", "TamanhoCodigo",
                 static_cast<int32_t>(strnlen(supervisor.dados, sizeof supervisor.dados)));
    if (r != 0 && r != 1000) return;
    if (ConfereCodigoSupervisorConfigurado(supervisor.dados)) codigo = 0;
}

// Captures the cheque image when the provider asks for it, then sends the request and reads the
// reply, at most twice. The pending record is written before a result goes to the host. On
// approval the order is results, receipt copies, confirmation and only then the end of the pending
// record; a refusal by the host on the way returns -2.
int32_t ExecutaConsultaChequeGenerica70() {
    const char* funcao = "ExecutaConsultaChequeGenerica70";
    estado.scannerUsado = false;
    if (ValorIgual(opTipoEntChqManual, "4")) {
        DefineParametrosScanner(LeAjusteInteiro(Ini(), "ATP", "Dispositivo"),
                                LeAjusteInteiro(Ini(), "ATP", "TamPacote"));
        if (CapturaImagemCheque() != 0) {
            TraceTexto(funcao, "Cheque", "Erro na captura da imagem do cheque");
            return -100;
        }
        estado.scannerUsado = true;
    }
    bool repetido = false;
    for (;;) {
        const LimpezaRequisicaoNavro limpeza;
        EscritorCampos e;
        if (!MontaRequisicao70(e)) return kFaltaOpcao;
        if (e.Excedida()) return -100;
        uint16_t codigo = 0;
        const int32_t n = EnviaRecebeNavro(0, kRequisicaoCheque, 0, e.Tamanho(), &codigo, 1);
        if (RequisicaoRecusada()) return -100;
        if (n <= 0) return kSemResposta;
        const RespostaCheque r = LeResposta(n);
        // Code 88 with collection directives means more data were wanted. LeResposta has already
        // processed them, so the request is built again from the slots and sent once more. The
        // flag stops a second 88 from repeating this without end.
        if (codigo == 88 && r.diretivas && estado.executandoFinal && !repetido) {
            repetido = true;
            if (Valor(opCodigoRede)) DefineTipoTransacao(CodigoRede());
            continue;
        }
        const int32_t rede = CodigoRede();
        GuardaPendenteTerminal pendente(kRequisicaoCheque);
        // An approval reaches the host only once its pending record is on disk; a denial
        // has nothing to hand.
        if (pendente.Grava(static_cast<uint32_t>(std::max(rede, 0)), r.z.data(),
                           static_cast<int32_t>(r.z.size()), 5) != 0 &&
            codigo == 0) {
            TraceTexto(funcao, "Pendente", "nao gravado");
            return -30;
        }
        if (rede == 117 && config.tipoResultadoTelecheque >= 0 && r.temX) {
            std::string t(1, r.subcodigoX);
            // The sub-code leads the text, which is cut to 350 characters. Its value is then
            // exchanged: '1' is handed as '2' and anything else as '1'.
            t += r.x;
            t = t.substr(0, 350);
            t[0] = t[0] == '1' ? '2' : '1';
            if (!Entrega(1058, t)) return -2;
        }
        if (InformaRedeAutorizadoraCheque(rede, r) != 0) return -2;
        if (codigo == 0) {
            if (TextoDisplayRecebido()) {
                std::string t = TextoDisplay();
                std::replace(t.begin(), t.end(), '@', '\n');
                ColetaCampo(CMD_MENSAGEM, -1, 0, 0, t.c_str(), nullptr);
            }
            if (!Entrega(100, "0000") || !Entrega(101, TextoMensagem(5633)) ||
                !Entrega(102, TextoMensagem(5633)))
                return -2;
            if (!EntregaH(r, 133, 77, 6) || !EntregaH(r, 134, 12, 9) || !EntregaH(r, 156, 61, 16) ||
                !EntregaH(r, 157, 21, 15))
                return -2;
            if (const auto aut = TextoAutorizacao(r); aut && !Entrega(120, *aut)) return -2;
            Comprovante* c = ComprovanteNavro();
            // The receipt doesn't decide the approval: without one, or with nothing loaded from
            // the reply, the results go on. Only a copy the host refuses ends the call.
            if (c) {
                ComprovanteLimpa(c);
                if (ComprovanteCarregaResposta(c, "02", 1, 2, RespostaNavro(), n, 0) > 0 &&
                    (ComprovanteEntregaVias(c, kViaCliente, 0) != 0 ||
                     ComprovanteEntregaVias(c, kViaEstabelecimento, 0) != 0))
                    return -2;
            }
            if (RecebeResultadoComServidor("##Confirmado##") != 0) return -2;
            if (c) ComprovanteGuardaReimpressao(c, kViaCliente);
            // Reached only after the host accepted the results, the receipt copies and the
            // confirmation, so the pending record is not concluded before that.
            pendente.Conclui();
            return 0;
        }
        if (!EntregaH(r, 134, 12, 9)) return -2;
        pendente.Desfaz();
        int32_t resultado = codigo;
        if (estado.forcaAprovacao && TextoDisplayRecebido())
            AutorizaConsultaChequeNegada(resultado, TextoDisplay());
        else
            ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return resultado;
    }
}

// ---- The other request builders ----

// Bank, branch and number of a cheque's data (empty without data).
struct PartesCheque {
    std::string_view banco, agencia, numero;
};
PartesCheque Partes(const std::string& d) {
    // The views point into d, which must outlive them. A typed line, marked by '0', has bank,
    // branch and number at 5, 8 and 24; a line from the reader has them at 3, 6 and 15.
    if (d.empty()) return {};
    if (d[0] == '0') return {Parte(d, 5, 3), Parte(d, 8, 4), Parte(d, 24, 6)};
    return {Parte(d, 3, 3), Parte(d, 6, 4), Parte(d, 15, 6)};
}
const std::string& DadosPrimeiro() {
    return estado.registros[0][ChequeDados];
}
void TextoV(EscritorCampos& e, std::string_view v) {
    e.P(v.data(), v.size()).Fim();
}
const char* TipoPessoa() {
    const char* t = CampoPreenchido(kCampoTipoDoc);
    return t && ConverteTextoParaInt(t) == 1 ? "J" : "F";
}
const char* TipoDocumento() {
    const char* t = CampoPreenchido(kCampoTipoDoc);
    return t && ConverteTextoParaInt(t) == 1 ? "1" : "2";
}
// "CMC7:1;" + the line's digits, or "CHQ1:" + the typed account (13-21) ";" its digit (22).
void EscreveContaPrimeiro(EscritorCampos& e, bool exigeConta) {
    const std::string& d = DadosPrimeiro();
    if (d.empty()) return;
    if (d[0] != '0') {
        std::string digitos;
        for (const char ch : Parte(d, 2, 34))
            if (ch >= '0' && ch <= '9') digitos += ch;
        e.P("CMC7:1;").P(digitos.c_str()).Fim();
        return;
    }
    // The option matters only for a typed cheque and only when the caller asks: transaction 72
    // passes true, 78 passes false and sends the account regardless.
    if (exigeConta && !Usa(opConta)) return;
    const std::string_view conta = Parte(d, 13, 9), digito = Parte(d, 22, 1);
    e.P("CHQ1:").P(conta.data(), conta.size()).P(';').P(digito.data(), digito.size()).Fim();
}

// Sends the request; the reply length (negative: nothing received) and its code.
int32_t Troca(const EscritorCampos& e, int32_t requisicao, int32_t salva, uint16_t& codigo) {
    // An overlong request and a refused one both give -100. Callers test for it before n <= 0, or
    // it would be reported as a missing reply.
    if (e.Excedida()) return -100;
    const int32_t n = EnviaRecebeNavro(salva, requisicao, 0, e.Tamanho(), &codigo, 1);
    if (RequisicaoRecusada()) return -100;
    return n;
}

// The display text of an approval, acknowledged by the operator.
void MostraTextoAprovacao() {
    if (TextoDisplayRecebido()) ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoDisplay(), nullptr);
}
bool ResultadosAprovacao() {
    return Entrega(100, "0000") && Entrega(101, TextoMensagem(5633)) &&
           Entrega(102, TextoMensagem(5633));
}
bool ResultadosH(const RespostaCheque& r) {
    return EntregaH(r, 133, 77, 6) && EntregaH(r, 134, 12, 9) && EntregaH(r, 156, 61, 16) &&
           EntregaH(r, 157, 21, 15);
}
bool ResultadosS(const RespostaCheque& r) {
    if (!r.temS) return true;
    // Three pairs of 3 and 12 characters start at 0, 15 and 30 and fill the 45 kept from the
    // record. They go out as results 1200 to 1205.
    const std::size_t p[] = {0, 3, 15, 18, 30, 33}, n[] = {3, 12, 3, 12, 3, 12};
    for (int i = 0; i < 6; ++i) {
        const std::string_view t = Trecho(r.s, p[i], n[i]); // only the pairs it holds
        if (!t.empty() && !Entrega(1200 + i, t)) return false;
    }
    return true;
}
// A denial: result 134, then the forced approval or the usual display.
int32_t Negada(const RespostaCheque& r, uint16_t codigo, int32_t n) {
    if (!EntregaH(r, 134, 12, 9)) return -2;
    // Widened from the reply code because the supervisor's approval may change it to 0, and this
    // value becomes the result of the whole consultation.
    int32_t resultado = codigo;
    if (estado.forcaAprovacao && TextoDisplayRecebido())
        AutorizaConsultaChequeNegada(resultado, TextoDisplay());
    else
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
    return resultado;
}

// A bureau register: '#' number (3) text, to the next '#'; false at the end or a bad one.
bool ExtraiRegistroConsultaCheque(std::string_view& dados, std::string& registro) {
    // Takes one register and moves the view on: "#001ABC#002DEF" gives "001ABC" and leaves
    // "#002DEF". An empty register or one above 256 characters ends the walk like the end of the
    // data.
    if (dados.empty() || dados[0] != '#') return false;
    dados.remove_prefix(1);
    const std::size_t fim = dados.find('#');
    const std::string_view r = dados.substr(0, fim);
    if (r.empty() || r.size() > 256) return false;
    registro.assign(r);
    dados = fim == std::string_view::npos ? std::string_view() : dados.substr(fim);
    return true;
}
bool RegistroChequeDesejado(std::string_view numero) {
    std::string_view lista(config.registrosDesejados);
    // Without a configured list every register is wanted.
    if (lista.empty()) return true;
    while (!lista.empty()) {
        const std::size_t fim = lista.find(';');
        std::string item(lista.substr(0, fim));
        RemoveEspacosExtremos(item.data());
        // Compared through c_str() because the trim shortens the text in place and leaves the
        // string's size as it was.
        if (std::string_view(item.c_str()) == numero) return true;
        lista = fim == std::string_view::npos ? std::string_view() : lista.substr(fim + 1);
    }
    return false;
}

struct DescritorCampo {
    std::string registro, rotulo;
    int32_t inicio = 0, tamanho = 0;
};
// One descriptor of CamposDesejados at p: "(" number (' '|':') start (' '|',') length
// (' '|',') "label" ")" [;]. 1 read, 0 at the end, -1 malformed.
int32_t LeDescritorCampoCheque(std::string_view t, std::size_t& p, DescritorCampo& d) {
    // A descriptor such as (001:5,10,"Nome") gives register "001", start 5, length 10 and label
    // Nome. p moves on past the ')', so the next call continues there and accepts one ';' in
    // between.
    auto brancos = [&] {
        while (p < t.size() && t[p] == ' ')
            ++p;
    };
    auto numero = [&](std::string& saida) {
        brancos();
        const std::size_t i = p;
        while (p < t.size() && t[p] >= '0' && t[p] <= '9')
            ++p;
        saida.assign(t.substr(i, p - i));
        return !saida.empty();
    };
    auto separador = [&](char outro) {
        if (p < t.size() && (t[p] == ' ' || t[p] == outro)) {
            ++p;
            return true;
        }
        return false;
    };
    brancos();
    if (p < t.size() && t[p] == ';') {
        ++p;
        brancos();
    }
    if (p >= t.size()) return 0;
    if (t[p] != '(') return -1;
    ++p;
    std::string inicio, tamanho;
    if (!numero(d.registro) || !separador(':') || !numero(inicio) || !separador(',') ||
        !numero(tamanho) || !separador(','))
        return -1;
    brancos();
    if (p >= t.size() || t[p] != '"') return -1;
    const std::size_t fimRotulo = t.find('"', p + 1);
    if (fimRotulo == std::string_view::npos) return -1;
    d.rotulo.assign(t.substr(p + 1, fimRotulo - p - 1));
    p = fimRotulo + 1;
    brancos();
    if (p >= t.size() || t[p] != ')') return -1;
    ++p;
    // Six digits at most keep start and length, and also their sum, well within an int32_t.
    if (inicio.size() > 6 || tamanho.size() > 6) return -1;
    d.inicio = ConverteTextoParaInt(inicio.c_str());
    d.tamanho = ConverteTextoParaInt(tamanho.c_str());
    return 1;
}

int32_t ExibeCamposRegistroCheque(std::string_view numero, std::string_view registro) {
    const std::string_view t(config.camposDesejados);
    if (t.empty()) return 0;
    std::size_t p = 0;
    DescritorCampo d;
    for (;;) {
        const int32_t r = LeDescritorCampoCheque(t, p, d);
        // A malformed descriptor ends the display with 1, the same value as a negative answer, and
        // the caller then gives up the consultation.
        if (r < 0) return 1;
        if (r == 0) return 0;
        // The start counts from 1 and includes the register number itself: in "001ABCDE", start 4
        // and length 3 give "ABC". A field that would run past the register is skipped.
        if (d.registro != numero || d.inicio < 1 ||
            static_cast<std::size_t>(d.inicio - 1 + d.tamanho) > registro.size())
            continue;
        std::string pergunta = d.rotulo + ": ";
        pergunta += registro.substr(static_cast<std::size_t>(d.inicio - 1),
                                    static_cast<std::size_t>(d.tamanho));
        pergunta.resize(std::min<std::size_t>(pergunta.size(), 259));
        char resposta[4] = {};
        // Each field is shown as a question, and only the answer '0' moves on to the next one.
        if (ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 1, 1, pergunta.c_str(), resposta) != 0 ||
            resposta[0] != '0')
            return 1;
    }
}

// Goes over the data twice: first the registers of the configured list go to the host as result
// 1100, then the configured fields are shown on the display. The second pass ignores that list,
// since each field names its own register. A refusal in the first pass skips the second.
int32_t ExibeRegistrosConsultaCheque(std::string_view dados) {
    std::string registro;
    std::string_view v = dados;
    int32_t resultado = 0;
    while (ExtraiRegistroConsultaCheque(v, registro)) {
        if (!RegistroChequeDesejado(std::string_view(registro).substr(0, 3))) continue;
        if (RecebeResultado(1100, registro.c_str()) != 0) {
            resultado = 1;
            break;
        }
    }
    if (resultado == 0) {
        v = dados;
        while (ExtraiRegistroConsultaCheque(v, registro)) {
            resultado =
                ExibeCamposRegistroCheque(std::string_view(registro).substr(0, 3), registro);
            if (resultado != 0) break;
        }
    }
    // Overwrites the last register held before the string is released.
    std::fill(registro.begin(), registro.end(), '\0');
    return resultado;
}

// Sends the first cheque's parts together with the count of cheques. A code other than 0 is
// handled as a denial only when no 'k' record came; with one, the registers are shown and the code
// is still what the call returns.
int32_t ExecutaConsultaChequeGenerica72() {
    const LimpezaRequisicaoNavro limpeza;
    LimpaTextoDisplay();
    const std::string& d = DadosPrimeiro();
    const PartesCheque c = Partes(d);
    EscritorCampos e;
    const char* rede = Valor(opCodigoRede);
    e.Texto(rede).Adm().CampoDigitos(kCampoValor).Texto(TipoPessoa()).Campo(kCampoDocumento);
    TextoV(e, c.banco);
    TextoV(e, c.agencia);
    e.P(c.numero.data(), c.numero.size());
    // The C3 digit joins the number in the same field, which is why the field is closed only after
    // this.
    if (!d.empty() && ValorIgual(opUtilizaCampoC3, "1")) {
        const std::string_view c3 = Parte(d, 30, 1);
        e.P(c3.data(), c3.size());
    }
    e.Fim();
    e.Texto(DataDDMMAAAA(estado.registros[0][ChequeData]).c_str());
    e.Numero(std::min(estado.indiceCheque, kMaximoCheques));
    e.Texto(config.controleConsultasAnteriores ? "1" : "0");
    EscreveTelefone(e);
    EscreveContaPrimeiro(e, true);
    EscreveDadosAdicionais(e);
    EscreveCamposRede(e, false);
    EscreveCamposTorvi(e);
    uint16_t codigo = 0;
    const int32_t n = Troca(e, 114, 0, codigo);
    if (n == -100) return -100;
    if (n <= 0) return kSemResposta;
    const RespostaCheque r = LeResposta(n);
    if (InformaRedeAutorizadoraCheque(CodigoRede(), r) != 0) return -2;
    if (!ResultadosS(r)) return -2;
    if (codigo != 0 && !r.temRegistros) return Negada(r, codigo, n);
    MostraTextoAprovacao();
    if (!ResultadosAprovacao() || !ResultadosH(r)) return -2;
    if (r.temRegistros && ExibeRegistrosConsultaCheque(r.registros) != 0) return -100;
    return codigo;
}

// The shortest of the consultations: no value, telephone or additional data. Bank and branch share
// one field, so bank 999 and branch 1234 go as "9991234".
int32_t ExecutaConsultaChequeGenerica74() {
    const LimpezaRequisicaoNavro limpeza;
    LimpaTextoDisplay();
    const PartesCheque c = Partes(DadosPrimeiro());
    EscritorCampos e;
    const char* rede = Valor(opCodigoRede);
    e.Texto(rede).Adm();
    e.P(c.banco.data(), c.banco.size()).P(c.agencia.data(), c.agencia.size()).Fim();
    TextoV(e, c.numero);
    e.Texto(TipoPessoa()).Campo(kCampoDocumento);
    const std::string& data = estado.registros[0][ChequeData];
    // The row's AAAAMMDD becomes DDMMAA with a two-digit year: "20250310" goes as "100325".
    e.Texto(data.size() == 8 ? (data.substr(6, 2) + data.substr(4, 2) + data.substr(2, 2)).c_str()
                             : "");
    uint16_t codigo = 0;
    const int32_t n = Troca(e, 116, 0, codigo);
    if (n == -100) return -100;
    if (n <= 0) return kSemResposta;
    const RespostaCheque r = LeResposta(n);
    if (InformaRedeAutorizadoraCheque(CodigoRede(), r) != 0) return -2;
    if (codigo != 0) return Negada(r, codigo, n);
    MostraTextoAprovacao();
    if (!ResultadosAprovacao()) return -2;
    if (const auto aut = TextoAutorizacao(r); aut && !Entrega(120, *aut)) return -2;
    return RecebeResultadoComServidor("##Confirmado##") == 0 ? 0 : -2;
}

// A customer-data field: not sent when only blanks and zeros.
void RecebeResultadoDadoCliente(int32_t tipo, std::string_view campo) {
    if (campo.empty() || campo.find_first_not_of(" 0") == std::string_view::npos) return;
    char buffer[80 + 1] = {};
    // Cut at 80 characters, which leaves the last byte of the zeroed buffer as the NUL; the buffer
    // is wiped once the result was handed.
    const std::size_t n = std::min<std::size_t>(campo.size(), 80);
    std::memcpy(buffer, campo.data(), n);
    RecebeResultado(tipo, buffer);
    ApagaBufferSeguro(buffer, sizeof buffer);
}

int32_t ExecutaConsultaChequeGenerica78() {
    const char* tipoConsulta = Valor(opTipoConsulta);
    if (!tipoConsulta) return kFaltaOpcao;
    const LimpezaRequisicaoNavro limpeza;
    LimpaTextoDisplay();
    const std::string& d = DadosPrimeiro();
    EscritorCampos e;
    const char* rede = Valor(opCodigoRede);
    e.Texto(rede).Adm().Texto(rede).Texto(tipoConsulta).Texto(TipoDocumento());
    e.Campo(kCampoDocumento).CampoDigitos(kCampoValor).Campo(kCampoRG);
    // A typed cheque fills bank, branch and number here. For a line from the reader the three
    // fields go empty, and EscreveContaPrimeiro sends its digits under their own tag.
    if (!d.empty() && d[0] == '0') {
        const PartesCheque c = Partes(d);
        TextoV(e, c.banco);
        TextoV(e, c.agencia);
        e.P(c.numero.data(), c.numero.size());
        const std::string_view c3 = Parte(d, 30, 1);
        if (!c3.empty() && c3[0] >= '0' && c3[0] <= '9') e.P(c3.data(), 1);
        e.Fim();
    } else {
        e.Texto("").Texto("").Texto("");
    }
    e.Texto(DataDDMMAAAA(estado.registros[0][ChequeData]).c_str());
    e.Numero(std::min(estado.indiceCheque, kMaximoCheques));
    e.Texto(config.controleConsultasAnteriores ? "1" : "0");
    EscreveTelefone(e);
    EscreveContaPrimeiro(e, false);
    EscreveDadosAdicionais(e);
    if (Usa(opDadosCliente)) {
        const int32_t scpc = LeAjusteInteiro(Ini(), "ACSP", "TipoConsultaSCPC");
        const int32_t useCheque = LeAjusteInteiro(Ini(), "ACSP", "HabilitaConsultaUseCheque");
        if (scpc == 2 || useCheque == 2) e.Texto("RET:1");
    }
    uint16_t codigo = 0;
    const int32_t n = Troca(e, 120, 0, codigo);
    if (n == -100) return -100;
    if (n <= 0) return kSemResposta;
    const RespostaCheque r = LeResposta(n);
    if (InformaRedeAutorizadoraCheque(CodigoRede(), r) != 0) return -2;
    if (r.temX && r.subcodigoX == '2') {
        // The record's data start after its sub-code '2': positions count from that '2'.
        const std::string x = "2" + r.x;
        // Each field starts where the one before ends: 1 + 40 = 41, 41 + 8 = 49, and so on to 170
        // + 2 = 172. They go out as results 1050 to 1057, and what follows position 172 as 1058.
        const std::size_t p[] = {1, 41, 49, 89, 102, 142, 150, 170},
                          t[] = {40, 8, 40, 13, 40, 8, 20, 2};
        // Only the fields the record holds whole.
        for (int i = 0; i < 8; ++i)
            RecebeResultadoDadoCliente(1050 + i, Trecho(x, p[i], t[i]));
        if (x.size() > 172) RecebeResultadoDadoCliente(1058, std::string_view(x).substr(172));
    }
    ResultadosS(r);
    if (codigo != 0) return Negada(r, codigo, n);
    MostraTextoAprovacao();
    if (!ResultadosAprovacao()) return -2;
    if (const auto aut = TextoAutorizacao(r); aut && !Entrega(120, *aut)) return -2;
    return Entrega(1, "##Confirmado##") ? 0 : -2;
}

int32_t ExecutaConsultaChequeGenericaF0() {
    const char* funcao = Valor(opTipoFuncao);
    if (!funcao) return kFaltaOpcao;
    const int32_t quantidade = std::min(estado.indiceCheque, kMaximoCheques);
    // Every cheque must have come from the reader. A missing or typed line ends the call here,
    // before the request is begun.
    for (int32_t i = 0; i < quantidade; ++i) {
        const std::string& d = estado.registros[static_cast<std::size_t>(i)][ChequeDados];
        if (d.empty() || d[0] == '0') return kFaltaOpcao;
    }
    const LimpezaRequisicaoNavro limpeza;
    LimpaTextoDisplay();
    EscritorCampos e;
    e.Texto(Valor(opCodigoRede)).Adm().Texto("").Texto(funcao).CampoDigitos(kCampoValor);
    e.Texto(TipoDocumento()).Campo(kCampoDocumento).Numero(quantidade);
    for (int32_t i = 0; i < quantidade; ++i) {
        const auto& c = estado.registros[static_cast<std::size_t>(i)];
        e.Texto(DataDDMMAAAA(c[ChequeData]).c_str());
        const int64_t v = ValorCentavos(c[ChequeValor].c_str());
        e.Texto(v > 0 ? std::to_string(v).c_str() : "");
        EscreveDadosCheque(e, c);
        // Present only in rows whose opening date was collected inside the loop; a date asked once
        // at the end is not in the rows.
        if (!c[ChequeDataAbertura].empty()) e.Texto(c[ChequeDataAbertura].c_str());
    }
    e.Tag("", kCampoDDD).Tag("", kCampoTelefone);
    uint16_t codigo = 0;
    const int32_t n = Troca(e, kRequisicaoParametros, 1, codigo);
    if (n == -100) return -100;
    if (n < 0) return kSemResposta;
    const RespostaCheque r = LeResposta(n);
    if (InformaRedeAutorizadoraCheque(CodigoRede(), r) != 0) return -2;
    // The supervisor is asked only when the setting is on and the reply brought a text to show. In
    // the other cases the usual handling of a transaction reply gives the result.
    if (codigo != 0 && estado.forcaAprovacao) {
        int32_t resultado = codigo;
        if (TextoDisplayRecebido()) {
            AutorizaConsultaChequeNegada(resultado, TextoDisplay());
            ApagaRequisicaoPendente();
        } else {
            resultado = TrataRespostaTransacao(100, 5, kRequisicaoParametros, codigo, n, "02",
                                               "0000", TextoMensagem(5645), TextoMensagem(5633));
        }
        return resultado;
    }
    return TrataRespostaTransacao(100, 5, kRequisicaoParametros, codigo, n, "02", "0000",
                                  TextoMensagem(5645), TextoMensagem(5633));
}

// The BIN query with the pseudo card of the cheque.
int32_t ExecutaConsultaBinCheque() {
    // Makes a card text from the cheque. A typed line gives "0", bank, branch and the ten account
    // characters, 1 + 3 + 4 + 10 = 18; a line from the reader gives its 18 characters from
    // position 2. With the closing "=" that is 19, which fits the buffer with its NUL.
    const std::string d = CampoOuVazio(ObtemCampo(kCampoDados));
    BufferSigiloso<19 + 1> cartao;
    std::string t;
    if (!d.empty() && d[0] == '0') {
        t = "0";
        t += Parte(d, 5, 3);
        t += Parte(d, 8, 4);
        t += Parte(d, 13, 10);
    } else {
        t = std::string(Parte(d, 2, 18));
    }
    t += "=";
    CopiaTextoLimitado(cartao.dados, t.c_str(), sizeof cartao.dados);
    std::fill(t.begin(), t.end(), '\0');
    if (ArmazenaCampo(7, cartao.dados) != 0) return -4;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    e.Texto("1").Adm().Texto("5").Cartao().Texto("");
    if (e.Excedida()) return -100;
    const int32_t r = TrocaConsultaCartaoModulo(e.Tamanho());
    return r == 0 ? RET_PROXIMO : r;
}

int32_t VerificaConsultaBinCheque(PassoFluxo*) {
    // Runs as the validation of the cheque data step, so it is evaluated for each cheque, while
    // the data are still in their slot and before ProximoCheque moves them to a row.
    if (!OpcaoPorId(opConsultarBin)) return kFaltaOpcao;
    return ValorIgual(opConsultarBin, "1") ? ExecutaConsultaBinCheque() : RET_PROXIMO;
}

// ---- CDL POA and the guarantee cancellations ----

// The 30 digits of the line at positions 2-35 of a cheque's data.
std::string LinhaCheque(const std::string& d) {
    // Separators and other characters among the 34 are dropped. A shorter text simply gives fewer
    // digits.
    std::string digitos;
    for (const char ch : Parte(d, 2, 34))
        if (ch >= '0' && ch <= '9') digitos += ch;
    return digitos;
}
// The typed cheque: compensation, bank, branch, account and number (n characters from 24).
void EscreveChequeDigitado(EscritorCampos& e, const std::string& d, std::size_t n) {
    // The number starts at 24: n of 6 stops at its last digit, n of 7 also takes the digit at 30.
    auto P = [&](std::size_t p, std::size_t k) {
        const std::string_view v = Parte(d, p, k);
        e.P(v.data(), v.size());
    };
    P(2, 3);
    e.P('\x04');
    P(5, 3);
    e.P('\x04');
    P(8, 4);
    e.P('\x04');
    P(13, 10);
    e.P('\x04');
    P(24, n);
    e.Fim();
}
// "0" and the line, or "2" and the typed cheque.
void EscreveChequeCancelamento(EscritorCampos& e, std::size_t n) {
    // Read from the slot and not from a row, because the cancellation flows have no ProximoCheque
    // step to fill one.
    const std::string d = CampoOuVazio(ObtemCampo(kCampoDados));
    if (!d.empty() && d[0] == '0') {
        e.Texto("2");
        EscreveChequeDigitado(e, d, n);
    } else {
        e.Texto("0").Texto(LinhaCheque(d).c_str());
    }
}

int32_t Transacao(const EscritorCampos& e, int32_t base, int32_t requisicao, int32_t texto2,
                  int32_t texto3) {
    // A zero texto3 passes no third text at all. Consultation and guarantee use base 100, the
    // cancellations 110.
    if (e.Excedida()) return -100;
    int32_t tamanho = 0;
    return EnviaRecebeTransacao(base, 5, requisicao, 0, e.Tamanho(), &tamanho, "02", "0000",
                                TextoMensagem(texto2), texto3 ? TextoMensagem(texto3) : nullptr);
}

// The part shared by the three requests of this network; the operation tells them apart: "1"
// consultation, "2" guarantee, "3" cancellation.
void CabecalhoCdlPoa(EscritorCampos& e, const char* operacao) {
    e.Texto("71").Adm().Texto("").Texto(operacao).Texto(config.tipoSaidaCdlPoa);
    e.Texto(TipoDocumento()).Campo(kCampoDocumento);
}

int32_t ValidaEntradaChequeLeitora(PassoFluxo*) {
    const char* d = ObtemCampo(kCampoDados);
    // The first character tells the origin of the data. Only '1' passes, so a typed line, marked
    // '0', is refused and asked again.
    return d && d[0] == '1' ? RET_PROXIMO : Recusa(5655);
}

int32_t ExecutaConsultaChequeCdlPoa(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    CabecalhoCdlPoa(e, "1");
    e.Texto(LinhaCheque(CampoOuVazio(ObtemCampo(kCampoDados))).c_str());
    e.CampoDigitos(kCampoValor).Campo(kCampoQuantidade);
    // The date validation of this flow left AAAAMMDD in the slot, or a text of another length that
    // goes through unchanged.
    e.Texto(DataDDMMAAAA(CampoOuVazio(ObtemCampo(kCampoData))).c_str());
    if (CampoPreenchido(kCampoDDD) && CampoPreenchido(kCampoTelefone))
        e.Campo(kCampoDDD).Campo(kCampoTelefone);
    return Transacao(e, 100, 124, 5645, 5633);
}

int32_t ExecutaGarantiaChequeCdlPoa(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    CabecalhoCdlPoa(e, "2");
    const std::string desde = CampoOuVazio(ObtemCampo(kCampoAbertura));
    // The date is collected as DDMMAAAA and sent as year and month: "15032010" gives "201003".
    e.Texto(desde.size() == 8 ? (desde.substr(4, 4) + desde.substr(2, 2)).c_str() : "");
    e.Campo(310).Campo(kCampoQuantidade);
    for (int32_t i = 0; i < std::min(estado.indiceCheque, kMaximoCheques); ++i) {
        // Unlike the consultation, the date goes out just as the row has it, since this flow
        // accepts it without rewriting it.
        const auto& c = estado.registros[static_cast<std::size_t>(i)];
        e.Texto(LinhaCheque(c[ChequeDados]).c_str())
            .Texto(c[ChequeValor].c_str())
            .Texto(c[ChequeData].c_str());
    }
    return Transacao(e, 100, 124, 5645, 5633);
}

int32_t ExecutaCancelamentoGarantiaChequeCdlPoa(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    CabecalhoCdlPoa(e, "3");
    e.Campo(13).Campo(26).Campo(311).Campo(kCampoQuantidade).Campo(25);
    return Transacao(e, 110, 124, 12373, 0);
}

int32_t ExecutaCancelamentoGarantiaChequeTecban(PassoFluxo*) {
    LimpaTextoDisplay();
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    e.Texto("").Adm().Texto("1").Texto("7");
    EscreveChequeCancelamento(e, 6);
    e.Campo(13).Campo(26);
    return Transacao(e, 110, kRequisicaoCheque, 12373, 0);
}

int32_t ExecutaCancelamentoGarantiaChequeSpcBrasil(PassoFluxo*) {
    LimpaTextoDisplay();
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    e.Texto("10").Adm().Texto("10").Texto("7");
    EscreveChequeCancelamento(e, 7);
    e.Campo(13).Campo(26).Tag("CHQ11:", 130);
    return Transacao(e, 110, kRequisicaoCheque, 5656, 0);
}

int32_t FinalizaConsultaCheque(PassoFluxo*) {
    // The provider's transaction code picks the builder. Codes are compared as text, so "070"
    // would not match, and a missing one ends as a missing option.
    const std::string_view trn = CampoOuVazio(Valor(opCodigoTrn));
    if (trn == "72") return ExecutaConsultaChequeGenerica72();
    if (trn == "74") return ExecutaConsultaChequeGenerica74();
    if (trn == "78") return ExecutaConsultaChequeGenerica78();
    if (trn == "240") return ExecutaConsultaChequeGenericaF0();
    if (trn != "70") return kFaltaOpcao;
    // Tells the consultation that it runs as the last step of a flow, the condition for its one
    // repeat after code 88. It is cleared on the way out so that it covers this call only.
    estado.executandoFinal = true;
    const int32_t r = ExecutaConsultaChequeGenerica70();
    estado.executandoFinal = false;
    return r;
}

// ---- Flows ----

constexpr PassoFluxo MenuDinamico(uint32_t mensagem, FuncaoPasso monta, FuncaoItemPasso item,
                                  int32_t* habilitacao = nullptr) {
    return Registro(PASSO_MENU_DINAMICO, mensagem, 0, 0, 0, 0, -1, habilitacao, monta, nullptr,
                    item);
}
constexpr PassoFluxo PorOpcao(uint32_t mensagem, int32_t campo, int32_t tipoCampo, uint16_t minimo,
                              uint16_t maximo, int32_t opcao, int32_t* habilitacao = nullptr) {
    // The option number travels in the step's value, where ColetaCampoOpcaoCheque finds it; the
    // sizes given here are only the defaults a provider may change.
    return Registro(PASSO_COLETA_FUNCAO, mensagem, campo, tipoCampo, minimo, maximo, opcao,
                    habilitacao, ColetaCampoOpcaoCheque, nullptr);
}

// Declared ahead because the loop below jumps to this flow, which is defined after it.
extern PassoFluxo dadosComuns[];

// Everything from label 4 to ProximoCheque runs once per cheque. The two opening-date steps have
// opposite switches, so a provider that asks the date gets it either inside the loop or once after
// it, before the jump to the common data.
PassoFluxo porCheque[] = {
    PorOpcao(5651, kCampoQuantidade, 505, 1, 2, opColetaQtdChq),
    Rotulo(4),
    Chamada(InformaNumeroCheque),
    Coleta(5642, kCampoDados, 517, 25, 36, &estado.coletaDadosCheque, VerificaConsultaBinCheque),
    PorOpcao(5643, kCampoData, 506, 8, 8, opData),
    Coleta(1386, kCampoValorCheque, 525, 1, 8, &estado.coletaValorCheque, ValidaValorCheque),
    PorOpcao(1315, kCampoAbertura, 529, 6, 6, opABERTURA, &estado.dataAberturaPorCheque),
    Chamada(ProximoCheque),
    PorOpcao(1315, kCampoAbertura, 529, 6, 6, opABERTURA, &estado.dataAberturaAoFinal),
    Desvio(dadosComuns),
};

// The order matters in two places. The area code's validation sets the option that the telephone
// step reads, and the step for the additional document type sets the switch of the later document
// step.
PassoFluxo dadosComuns[] = {
    PorOpcao(5652, kCampoEmitente, 534, 1, 50, opEMITENTE),
    PorOpcao(146, kCampoRG, 521, 5, 10, opRG),
    PorOpcao(5644, kCampoNascimento, 1051, 8, 8, opNASCTO),
    PorOpcao(73, kCampoDDD, 523, 1, 4, opDDD),
    PorOpcao(152, kCampoTelefone, 522, 1, 8, opTELEFONE),
    PorOpcao(5657, kCampoCodArea, 537, 2, 2, opCodArea),
    PorOpcao(5653, kCampoTipoDocAdicional, 501, 1, 1, opOpcoesDocAdicional),
    PorOpcao(94, kCampoCep, 555, 8, 9, opCEP),
    Coleta(5641, kCampoDocAdicional, 502, 11, 14, &estado.coletaDocumentoAdicional, AceitaCampo),
    Registro(PASSO_COLETA_FUNCAO, 0, kCampoSenha, MSG_ID_SENHA, 0, 6, 0, nullptr, ExecutaPassoSenha,
             nullptr),
    Final(FinalizaConsultaCheque),
};

// The provider menu must precede all option-driven steps, and DefineFluxoDadosCheque must follow
// it, because it sets the switches of the type menu and of the jump to the loop. Providers with
// separate data don't jump: they go through bank, account and number and store one row before the
// common data.
PassoFluxo consulta[] = {
    // While a Venezuelan network is on, its own cheque menu serves the consultation.
    Desvio(MenuChequeVenezuela(), &AjustesEditaveis().redes.HabilitaRedeBancoProvincial),
    Desvio(MenuChequeVenezuela(), &AjustesEditaveis().redes.HabilitaRedeBOD),
    Desvio(MenuChequeVenezuela(), &AjustesEditaveis().redes.HabilitaRedeBancoMercantil),
    Desvio(MenuChequeVenezuela(), &AjustesEditaveis().redes.HabilitaRedeConsorcioVenezuela),
    Desvio(MenuChequeVenezuela(), &AjustesEditaveis().redes.HabilitaRedePlatco),
    MenuDinamico(5648, MontaMenuProvedoresCheque, SelecionaProvedorCheque),
    Chamada(DefineFluxoDadosCheque),
    MenuDinamico(5636, MontaMenuTipoConsultaCheque, SelecionaTipoConsultaCheque,
                 &estado.exibeTipoConsulta),
    PorOpcao(5654, kCampoTipoDoc, 501, 1, 1, opTipoDoc),
    PorOpcao(69, kCampoDocumento, 502, 11, 14, opDocumento),
    Desvio(porCheque, &estado.pulaParaQuantidade),
    PorOpcao(1291, kCampoBanco, -1, 3, 3, opBanco),
    PorOpcao(321, kCampoConta, -1, 1, 20, opConta),
    PorOpcao(5646, kCampoNumero, -1, 1, 8, opCheque),
    // The separate data make the one cheque of the request.
    Chamada(ProximoCheque),
    Desvio(dadosComuns),
};

PassoFluxo* CabecaCheque() {
    return consulta;
}

// ---- Hooks ----

// A file beside the library; a path that does not fit counts as no file.
void MontaCaminho(const char* nome, char* destino, std::size_t tamanho) {
    destino[0] = '\0';
    // Counts directory, separator and name without the NUL, hence the >= below. "DeParaCheque.ini"
    // has 16 characters, so with a buffer of 132 the directory may have at most 114: 114 + 1 + 16
    // = 131.
    const std::size_t preciso = std::strlen(DiretorioDll()) + 1 + std::strlen(nome);
    if (preciso >= tamanho) {
        TraceTexto("CarregaConfiguracaoCheque", "CaminhoLongo", nome);
        return;
    }
    MontaCaminhoDiretorioDll(nome, destino, static_cast<int32_t>(tamanho));
}

void CarregaConfiguracaoCheque() {
    const char* ini = Ini();
    char nome[128 + 1] = {};
    LeAjusteTexto(ini, "Cheques", "NomeArqCheques", nome);
    MontaCaminho(nome, config.caminhoProvedores, sizeof config.caminhoProvedores);
    MontaCaminho("DeParaCheque.ini", config.caminhoRegras, sizeof config.caminhoRegras);
    if (int32_t* acsp = FlagRede("HabilitaRedeACSP"); acsp && *acsp) {
        const int32_t useCheque = LeAjusteInteiro(ini, "ACSP", "HabilitaConsultaUseCheque");
        const int32_t scpc = LeAjusteInteiro(ini, "ACSP", "TipoConsultaSCPC");
        config.controleConsultasAnteriores =
            LeAjusteInteiro(ini, "ACSP", "ControleConsultasAnteriores");
        // With both consultation types at 0 the network has nothing to offer, so its switch is
        // turned off for whoever reads it afterwards, such as ValidaDataCheque.
        if (useCheque == 0 && scpc == 0) *acsp = 0;
    }
    config.tipoResultadoTelecheque = LeAjusteInteiro(ini, "Telecheque", "TipoResultado");
    LeAjusteTexto(ini, "CheckCheck", "TipoServico", config.tipoServico);
    LeAjusteTexto(ini, "CheckCheck", "TipoDetalhamento", config.tipoDetalhamento);
    config.historicoConsultas = LeAjusteInteiro(ini, "CheckCheck", "HistoricoConsultas");
    LeAjusteTexto(ini, "CheckCheck", "ConfiguracaoAdicional", config.configuracaoAdicional);
    LeAjusteTexto(ini, "CheckCheck", "RegistrosDesejados", config.registrosDesejados);
    LeAjusteTexto(ini, "CheckCheck", "CamposDesejados", config.camposDesejados);
    LeAjusteTexto(ini, "CdlPoa", "TipoSaida", config.tipoSaidaCdlPoa);
    LeAjusteTexto(ini, "Torvi", "OpcoesDocEmitente", config.opcoesDocEmitente);
    LeAjusteTexto(ini, "Torvi", "OpcoesDocAdicional", config.opcoesDocAdicional);
}

// Puts the step switches and the index back to where they stood before a provider was chosen. The
// configuration read at load time is left alone.
void ReiniciaEstadoCheque() {
    estado.dataAberturaAoFinal = 1;
    estado.coletaDocumentoAdicional = estado.exibeTipoConsulta = estado.pulaParaQuantidade = 0;
    estado.coletaDadosCheque = estado.coletaValorCheque = estado.dataAberturaPorCheque = 0;
    estado.indiceCheque = 0;
}

// The texts are overwritten before they are cleared, since clear() alone leaves the characters in
// memory. Without options each later lookup finds nothing until the next provider menu.
void LiberaDadosTransacaoCheque() {
    estado.opcoes.clear();
    for (auto& linha : estado.registros)
        for (std::string& t : linha) {
            std::fill(t.begin(), t.end(), '\0');
            t.clear();
        }
}

int32_t ParametrosCheque(const char*) {
    return ExecutaConsultaParametrosCheque();
}

} // namespace

const char* RegistroCheque(int32_t linha, int32_t coluna) {
    // An index out of range and an empty column both give nullptr. Otherwise the pointer holds
    // only until the row is written again or cleared.
    if (linha < 0 || linha >= kMaximoCheques || coluna < 0 || coluna >= ColunasCheque)
        return nullptr;
    const std::string& t =
        estado.registros[static_cast<std::size_t>(linha)][static_cast<std::size_t>(coluna)];
    return t.empty() ? nullptr : t.c_str();
}

int32_t IndiceCheque() {
    return estado.indiceCheque;
}

void ReiniciaIndiceCheque() {
    estado.indiceCheque = 0;
}

// The host sees the cheques counted from 1: index 0 goes out as "01".
int32_t InformaNumeroCheque(PassoFluxo*) {
    char t[16];
    std::snprintf(t, sizeof t, "%02u", static_cast<unsigned>(estado.indiceCheque + 1));
    return RecebeResultado(532, t) == 0 ? RET_PROXIMO : -2;
}

// Moves the slots of the current cheque into its row and empties most of them, so that the next
// turn of the loop starts with blank fields. It then either goes back to label 4 or lets the flow
// continue.
int32_t ProximoCheque(PassoFluxo*) {
    if (estado.indiceCheque < 0 || estado.indiceCheque >= kMaximoCheques) return -100;
    auto& linha = estado.registros[static_cast<std::size_t>(estado.indiceCheque)];
    Toma(linha[ChequeDados], kCampoDados, false);
    Toma(linha[ChequeData], kCampoData, false);
    Toma(linha[ChequeValor], kCampoValorCheque, false);
    // A single cheque is not asked for its value, so it takes the value of the sale.
    if (linha[ChequeValor].empty()) linha[ChequeValor] = CampoOuVazio(ObtemCampo(kCampoValor));
    // A copy stays in the slot, because EscreveDadosCheque reads the number from there when the
    // row has no data line.
    Toma(linha[ChequeNumero], kCampoNumero, true);
    if (estado.dataAberturaPorCheque) Toma(linha[ChequeDataAbertura], kCampoAbertura, false);
    const int32_t quantidade = QuantidadeCheques();
    // One cheque stands for all of them here: the loop is not repeated, and the index jumps to the
    // quantity. NumeroCheques brings it back to one for the request.
    if (ValorIgual(opTipoFuncao, "9") && ValorIgual(opCodigoTrn, "70")) {
        estado.indiceCheque = quantidade;
        return RET_PROXIMO;
    }
    ++estado.indiceCheque;
    // With a quantity of 3 the index becomes 1 and then 2, both going back to label 4, and at 3
    // the flow goes on.
    return estado.indiceCheque < quantidade ? RetornoVoltaRotulo(4) : RET_PROXIMO;
}

int32_t ExibeNumeroParcela(PassoFluxo*) {
    char t[64];
    std::snprintf(t, sizeof t, "%s (%d)", TextoMensagem(304),
                  static_cast<int>(estado.indiceCheque + 1));
    ColetaCampo(CMD_MENSAGEM, -1, 0, 0, t, nullptr);
    return RET_PROXIMO;
}

// Reports lengths after the limits were applied: an 'H' record of 100 characters counts as 85. It
// also has the effects of reading a reply, such as replacing the display text.
ResumoRespostaCheque LeRespostaConsultaCheque(int32_t tamanho) {
    const RespostaCheque r = LeResposta(tamanho);
    auto n = [](const std::string& t) { return static_cast<int32_t>(t.size()); };
    return {n(r.h), n(r.k), n(r.z), n(r.s), n(r.x), n(r.registros)};
}

// Counts up to the end or to the first register that can't be taken: "#001A#002B" gives 2, and a
// text that doesn't start with '#' gives 0.
int32_t ContaRegistrosConsultaCheque(const char* dados, int32_t tamanho) {
    if (!dados || tamanho < 0) return 0;
    std::string_view v(dados, static_cast<std::size_t>(tamanho));
    std::string registro;
    int32_t n = 0;
    while (ExtraiRegistroConsultaCheque(v, registro)) {
        if (registro.empty() || registro.size() > 256) return -1;
        ++n;
    }
    return n;
}

// Reads the whole text as the display would and gives the number of descriptors, or -1 as soon as
// one is malformed, even when those before it were good. Null counts as an empty text and gives 0.
int32_t ContaDescritoresCampoCheque(const char* texto) {
    const std::string_view t(CampoOuVazio(texto));
    std::size_t p = 0;
    DescritorCampo d;
    for (int32_t n = 0;; ++n) {
        const int32_t r = LeDescritorCampoCheque(t, p, d);
        if (r <= 0) return r < 0 ? -1 : n;
        if (p > t.size()) return -1;
    }
}

// Asks network 117 for its parameters and hands each extended record with sub-code '3' to the host
// as result 1109, cut at 999 characters. A reply code other than 0 is displayed and becomes -40.
int32_t ExecutaConsultaParametrosCheque() {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    e.Texto("117").Adm().Texto("0");
    if (e.Excedida()) return -100;
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(0, kRequisicaoParametros, 0, e.Tamanho(), &codigo, 1);
    if (RequisicaoRecusada()) return -100;
    if (n < 0) return kSemResposta;
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return -40;
    }
    LimpaTextoDisplay();
    // Remembers a refusal by the host across the walk: the records that follow are ignored, and -2
    // is returned once the walk is over.
    bool recusado = false;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& s) {
        if (recusado) return;
        const std::string_view d(reinterpret_cast<const char*>(s.dados),
                                 static_cast<std::size_t>(s.tamanho));
        if (!s.estendido && s.codigo == 'D')
            DefineTextoDisplay(d.data(), static_cast<int32_t>(d.size()));
        else if (s.estendido && s.codigoReal == '3' && !Entrega(1109, d.substr(0, 999)))
            recusado = true;
    });
    if (recusado) return -2;
    if (TextoDisplayRecebido()) ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoDisplay(), nullptr);
    return 0;
}

// Function 1 and the cheque entry of the payment menu lead to the same flow. The cancellation
// entries have flows of their own; two of them are tied to their network's switch and the first to
// none.
void RegistraModuloCheque() {
    RegistraModulo(ModuloNavro::Cheque, {.reinicia = ReiniciaEstadoCheque,
                                         .libera = LiberaDadosTransacaoCheque,
                                         .carregaConfiguracao = CarregaConfiguracaoCheque});
    RegistraFuncaoModulo(1, 1, CabecaCheque, nullptr);
    RegistraEntradaMenuModulo(EntradaMenuModulo::FormaPagamentoCheque, consulta,
                              HabilitacaoOpcaoServidor(OpcaoServidor::Cheque));
    RegistraEntradaMenuModulo(EntradaMenuModulo::CancelamentoGarantiaChequeTecban,
                              cancelamentoTecban);
    RegistraEntradaMenuModulo(EntradaMenuModulo::CancelamentoGarantiaChequeSpcBrasil,
                              cancelamentoSpcBrasil, FlagRede("HabilitaRedeSpcBrasil"));
    RegistraEntradaMenuModulo(EntradaMenuModulo::CancelamentoGarantiaChequeCdlPoa,
                              cancelamentoCdlPoa, FlagRede("HabilitaRedeCdlPoa"));
    OperacoesModulos operacoes;
    operacoes.parametrosCheque = ParametrosCheque;
    RegistraOperacoesModulo(operacoes);
}
