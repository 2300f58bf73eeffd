/*
 * Turns the card types a consultation returned into a menu, takes the choice and sends the sale.
 * The menu step numbers the permitted entries; the selection finds an entry by that number, copies
 * its record into the shared state, derives the collection flags and picks the flow step for its
 * type. The request builder reads that record, the captured fields and the card read, so for a
 * sale the selection has to come first. The sale steps send the request, finish the chip
 * processing and pass the reply to the common handling. Two restriction sets in the same state
 * filter the menu.
 */
#include "networks/Visanet.h"

#include "devices/ServicosDispositivos.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/FuncoesVetorFlag.h"
#include "foundation/NumerosDatas.h"
#include "messages/EscritorCampos.h"
#include "networks/VisanetInterno.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace visanet {

namespace {
Estado estado;
} // namespace

Estado& E() {
    return estado;
}

char Caractere(const char* registro, int32_t posicao) {
    return posicao >= 0 && posicao < kTamanhoEntrada ? registro[posicao] : '\0';
}

bool Sim(const char* registro, int32_t posicao) {
    const char c = Caractere(registro, posicao);
    return c == '1' || c == 'S' || c == 's';
}

// All n characters must be digits: "0012" gives 12, but one blank among them makes the whole
// number 0.
int32_t Numero(const char* registro, int32_t posicao, int32_t n) {
    int32_t v = 0;
    for (int32_t i = 0; i < n; ++i) {
        const char c = Caractere(registro, posicao + i);
        if (c < '0' || c > '9') return 0;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Gives -1 for a typed number, 3 for a chip by contact, 4 for contactless and 0 for the rest,
// which the security-code choice treats as magnetic. The typed number is tested first, so card
// data from a read does not override it unless slot 7 is filled.
int32_t ModoEntrada() {
    if (CampoPreenchido(14) && !CampoPreenchido(7)) return -1;
    const DadosCartaoPinPad& c = CartaoLidoPinPad();
    if (c.tipoCartao > 0) return CartaoSemContatoPinPad() ? 4 : 3;
    return 0;
}

// Three tests in turn: the option tied to the type, the limit to types 1 and 3 during a service
// payment with card, and the product restrictions. A type without an option in the table skips
// only the first.
bool CartaoPermitido(int32_t tipo, int32_t produto) {
    int32_t opcao = 0;
    switch (tipo) {
    case 1:
        opcao = 25;
        break;
    case 3:
        opcao = 15;
        break;
    case 4:
        opcao = 19;
        break;
    case 5:
        opcao = 31;
        break;
    case 24:
        opcao = 41;
        break;
    case 18:
        opcao = 3014;
        break;
    case 30:
        opcao = 3265;
        break;
    case 60:
        opcao = 3323;
        break;
    default:
        break;
    }
    if (opcao && !OpcaoHabilitada(opcao)) return false;
    if (MarcasDosModulos().PagamentoServicoComCartao && tipo != 1 && tipo != 3) return false;
    // The call's set replaces the configured one and is not merged with it: with 101 configured
    // and 202 in the call, product 101 passes this test again.
    const VetorFlag* conjunto =
        estado.restricoesChamada ? estado.restricoesChamada : estado.restricoes;
    return !(conjunto && VetorFlagObtem(conjunto, produto));
}

void RetiraCartao(int32_t mensagem) {
    RemoveCartaoPinPad(nullptr, nullptr, 0);
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(mensagem), nullptr);
}

bool Entrega(int32_t tipo, const std::string& texto) {
    return RecebeResultado(tipo, texto.c_str()) == 0;
}

// Reads the digits and drops everything else, so "1.234,56" gives 123456. At most 18 digits count
// from the first non-zero one, which keeps the value inside 64 bits; leading zeros use up none of
// them.
int64_t ValorCampo(int32_t slot) {
    const char* t = ObtemCampo(slot);
    if (!t) return 0;
    int64_t v = 0;
    int32_t n = 0;
    for (; *t; ++t)
        if (*t >= '0' && *t <= '9' && n < 18) {
            v = v * 10 + (*t - '0');
            if (v) ++n;
        }
    return v;
}

int64_t ValorTotal(bool comSaque) {
    int64_t total = ValorCampo(0);
    // With fees not included, 10000 in slot 0, 500 in slot 69 and 300 in slot 18 give 10800;
    // otherwise slot 0 is taken as it stands. Slot 2 is added in both cases when the caller asks
    // for it.
    if (!ParametrosChamadaAtual().valorIncluiTaxa) total += ValorCampo(69) + ValorCampo(18);
    if (comSaque) total += ValorCampo(2);
    return total;
}

// Prepares the check of the card's last four digits. They come from the end of the second number
// or, when that has under five characters and slot 7 has over four, from just before '=':
// "12345678=99" gives "5678". The state is cleared first, so a card without four such characters
// leaves the check off.
void DefineColetaEmbosso() {
    estado.digitosEsperados[0] = '\0';
    estado.digitosFinais = 0;
    if (!Sim(estado.registro, kDigitosFinais)) return;
    const char* externo = CartaoLidoPinPad().segundoNumero;
    const std::string trilha = CampoOuVazio(ObtemCampo(7));
    std::string achados;
    if (std::strlen(externo) < 5 && trilha.size() > 4) {
        const std::size_t igual = trilha.find('=');
        // Fewer than four characters before the separator leave the check off.
        if (igual != std::string::npos && igual >= 4) achados = trilha.substr(igual - 4, 4);
    } else if (std::strlen(externo) >= 4) {
        achados = std::string(externo + std::strlen(externo) - 4);
    }
    if (achados.size() != 4) return;
    CopiaTextoLimitado(estado.digitosEsperados, achados.c_str(), sizeof estado.digitosEsperados);
    estado.digitosFinais = 1;
}

void DefineColetaCodigoSeguranca() {
    const int32_t modo = ModoEntrada();
    estado.codigoSeguranca = (modo < 0 && Sim(estado.registro, kCodigoDigitado)) ||
                             (modo == 0 && Sim(estado.registro, kCodigoMagnetico)) ||
                             (modo > 0 && Sim(estado.registro, kCodigoChip));
}

} // namespace visanet

using namespace visanet;

namespace {

constexpr int32_t kRequisicao = 240;
constexpr int32_t kFaltaDados = -41;

void LiberaRestricoes(VetorFlag*& v) {
    if (v) VetorFlagDestroi(v);
    v = nullptr;
}

// Every ";"-separated value of the text set in the set (created when absent). false when
// it cannot be created.
bool DefineRestricoes(VetorFlag*& conjunto, const char* texto) {
    if (!conjunto) conjunto = VetorFlagCria(0, 0);
    if (!conjunto) return false;
    std::string lista(texto, strnlen(texto, 256));
    std::size_t p = 0;
    // "12;;40" gives the pieces "12", "" and "40": empty ones are skipped, and the last ends at
    // the text's size, which moves p past the end and stops the loop.
    while (p <= lista.size()) {
        const std::size_t fim = std::min(lista.find(';', p), lista.size());
        const std::string peca = lista.substr(p, fim - p);
        if (!peca.empty()) {
            const int64_t v = ConverteTextoParaInt64(peca.c_str());
            if (v >= 0 && v <= INT32_MAX) VetorFlagDefine(conjunto, static_cast<int32_t>(v), 1);
        }
        p = fim + 1;
    }
    return true;
}

void CarregaConfiguracaoVisanet() {
    std::string texto = Ajustes().restricoesCielo;
    if (texto.empty()) texto = Ajustes().restricoesVisanet;
    if (!texto.empty()) DefineRestricoes(E().restricoes, texto.c_str());
}

// Replaces the set of the call. A null or empty text leaves no set, so the configured one applies
// again; 1 is returned only when the set cannot be created.
int32_t DefineRestricoesVisanet(const char* texto) {
    LiberaRestricoes(E().restricoesChamada);
    if (!texto || !*texto) return 0;
    return DefineRestricoes(E().restricoesChamada, texto) ? 0 : 1;
}

void ReiniciaEstadoVisanet() {
    E().chaveResgate[0] = '\0';
    E().cancelamentoGenerico = 0;
    LiberaRestricoes(E().restricoesChamada);
    ReiniciaResgateVisanet();
}

void FinalizaVisanet() {
    LiberaRestricoes(E().restricoes);
    LiberaRestricoes(E().restricoesChamada);
}

// The consultation's card-type entries as kept, and their count (at most 20, each wholly
// inside the block).
const uint8_t* Entradas(int32_t& quantidade) {
    const EstadoConsultaCartao& c = ConsultaCartaoAtual();
    quantidade = 0;
    if (!c.resultadoPresente) return nullptr;
    // The count is two bytes, low one first (3 and 0 give 3). It comes with the stored result, so
    // it is cut to what fits in the block and to the maximum before callers loop by it.
    const int32_t declarada = c.resultado[5] | (c.resultado[6] << 8);
    const int32_t cabem = (kTamanhoResultadoConsultaBin - 7) / kTamanhoEntrada;
    quantidade = std::min({declarada, cabem, kMaximoEntradas});
    return c.resultado + 7;
}

} // namespace

// ---- Card-type menu and selection ----

int32_t MontaMenuCartoesConsultaVisanet(PassoFluxo*) {
    int32_t n = 0;
    const uint8_t* entradas = Entradas(n);
    if (!entradas) return 0;
    char* menu = TextoMenu();
    menu[0] = '\0';
    std::memset(E().marcas, 0, sizeof E().marcas);
    int32_t listadas = 0;
    for (int32_t i = 0; i < n; ++i) {
        const char* e = reinterpret_cast<const char*>(entradas + i * kTamanhoEntrada);
        if (!CartaoPermitido(Numero(e, kTipo, 2), Numero(e, kProduto, 4))) continue;
        // Links the entry to its number in the menu, 0 meaning not listed. With the second of
        // three entries not permitted, the marks are 1, 0, 2 and the menu reads "1:A;2:C;".
        E().marcas[i] = ++listadas;
        std::string nome(e + kNome, 40);
        nome.erase(nome.find_last_not_of(' ') + 1);
        const std::string item = std::to_string(listadas) + ":" + nome + ";";
        ConcatenaTextoLimitado(menu, item.c_str(), TAMANHO_TEXTO_MENU);
    }
    return listadas;
}

namespace {

void MostraPinPadOcioso() {
    if (const char* t = TextoOciosoPinPad()) EscreveMensagemPinPadTipo(t);
}

// The kind's flags and the step it continues at; 0 for a kind not served.
int32_t PassoDoTipo(int32_t tipo) {
    Estado& s = E();
    const char* r = s.registro;
    const bool embutido = MarcasDosModulos().PagamentoServicoComCartao != 0;
    auto parcelados = [&] {
        s.parceladoLoja = !embutido && Sim(r, kParceladoLoja);
        s.parceladoAdm = !embutido && Sim(r, kParceladoAdm);
        s.parcelado = s.parceladoLoja || s.parceladoAdm;
    };
    switch (tipo) {
    case 1:
        s.aVista = 1;
        parcelados();
        return 35;
    case 3:
        s.aVista = Sim(r, kDebitoVista);
        s.cdc = !embutido && Sim(r, kCdc);
        s.preDatado = !embutido && Sim(r, kPreDatado);
        s.saque = Sim(r, kSaque);
        s.entrada = Sim(r, kEntrada);
        s.valorPrimeira = Sim(r, kValorPrimeira);
        s.dataPrimeira = Sim(r, kDataPrimeira);
        s.garantia = Sim(r, kGarantia);
        return 71;
    case 4:
        MarcasDosModulos().IndicadorRespostaA = 1;
        s.entrada = Sim(r, kEntrada);
        s.valorPrimeira = Sim(r, kValorPrimeira);
        s.dataPrimeira = Sim(r, kDataPrimeira);
        return 186;
    case 5:
        return ArmazenaCampo(1, "0") == 0 ? 179 : -4;
    case 15:
        return 209;
    case 18:
        return ArmazenaCampo(1, "38") == 0 ? 81 : -4;
    case 24:
        MarcasDosModulos().IndicadorRespostaB = 1;
        return 197;
    case 30:
        s.aVista = 1;
        parcelados();
        s.preDatado = Sim(r, kPreDatado);
        return 231;
    case 31:
        return 239;
    case 32:
        return 247;
    case 33:
        return 254;
    default:
        return 0;
    }
}

void ZeraOpcoes() {
    Estado& s = E();
    s.parceladoLoja = s.parceladoAdm = s.parcelado = s.aVista = s.cdc = s.preDatado = 0;
    s.saque = s.entrada = s.valorPrimeira = s.dataPrimeira = s.garantia = 0;
    s.taxaEmbarque = s.taxaServico = s.percentualTaxa = 0;
    s.valorCancelamento = 0;
}

// Replaces prompt 6257 and needs the flag that PassoDoTipo sets, so it runs after it. The record's
// own text, trimmed on both sides, goes above message 6238; an all-blank text gives message 6237
// alone.
void DefineColetaSaque() {
    if (!E().saque) return;
    std::string texto(E().registro + kTextoSaque, 40);
    texto.erase(texto.find_last_not_of(' ') + 1);
    texto.erase(0, texto.find_first_not_of(' ') == std::string::npos
                       ? texto.size()
                       : texto.find_first_not_of(' '));
    const std::string prompt =
        texto.empty() ? std::string(TextoMensagem(6237)) : texto + "\n" + TextoMensagem(6238);
    DefineTextoMensagem(6257, prompt.c_str());
}

} // namespace

int32_t SelecionaCartaoConsultaVisanet(int32_t opcao, PassoFluxo** alvo) {
    int32_t n = 0;
    const uint8_t* entradas = Entradas(n);
    if (!entradas) return -42;
    int32_t indice = -1;
    for (int32_t i = 0; i < n; ++i)
        if (E().marcas[i] == opcao) indice = i;
    if (indice < 0) {
        RetiraCartao(6173);
        return kFaltaDados;
    }
    Estado& s = E();
    s.opcaoEscolhida = opcao;
    // The record is copied because the request and the collection flags read it from the state,
    // not from the consultation block; the NUL needs one byte beyond the entry's size.
    std::memcpy(s.registro, entradas + indice * kTamanhoEntrada, kTamanhoEntrada);
    s.registro[kTamanhoEntrada] = '\0';
    const int32_t tipo = Numero(s.registro, kTipo, 2);

    const char status = s.registro[kStatus];
    if (status != '0') {
        // The messages come in pairs: status '3' shows 6202 on the PIN pad and 6203 to the
        // operator.
        const int32_t pinPad = status == '1' ? 6200 : status == '3' ? 6202 : 6204;
        EscreveMensagemPinPadTipo(TextoMensagem(pinPad));
        RetiraCartao(pinPad + 1);
        MostraPinPadOcioso();
        return RetornoVoltaRotulo(2);
    }
    switch (s.registro[kSituacaoChip]) {
    case '1':
        ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(6206), nullptr);
        return RetornoVoltaRotulo(1);
    case '2':
        RetiraCartao(6207);
        return RetornoVoltaRotulo(1);
    case '4':
        RetiraCartao(6208);
        return RetornoVoltaRotulo(1);
    case '5':
        RetiraCartao(6209);
        return RetornoVoltaRotulo(1);
    default:
        break;
    }
    if (CampoPreenchido(14) && s.registro[kDigitacao] == '0') {
        // The typed data has to go before the flow returns, or ModoEntrada would still report a
        // typed number while slot 7 is empty.
        LiberaCampo(14);
        LiberaCampo(15);
        ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(6210), nullptr);
        return RetornoVoltaRotulo(1);
    }

    DefineOpcoesChipParametrizado(Sim(s.registro, kIndicadorChip1), Sim(s.registro, kSenha),
                                  Sim(s.registro, kIndicadorChip3));
    s.senha = Sim(s.registro, kSenha);
    s.processamentoChip = ModoEntrada() > 0;
    // Wipes the previous choice's flags. It has to come before the fee flags below and
    // PassoDoTipo, which sets only the flags of its own type.
    ZeraOpcoes();
    DefineColetaEmbosso();
    DefineColetaCodigoSeguranca();
    s.taxaEmbarque = Sim(s.registro, kTaxaEmbarque);
    s.percentualTaxa = Numero(s.registro, kPercentualTaxa, 2);
    // The service fee needs both its flag and a percentage above zero; a blank percentage reads as
    // 0 and turns it off.
    s.taxaServico = Sim(s.registro, kTaxaServico) && s.percentualTaxa > 0;
    // Cleared before PassoDoTipo, which sets them for types 4 and 24; the other way round would
    // lose them.
    MarcasDosModulos().IndicadorRespostaA = 0;
    MarcasDosModulos().IndicadorRespostaB = 0;

    std::string nome(s.registro + kNome, 40);
    nome.erase(nome.find_last_not_of(' ') + 1);
    if (!Entrega(2053, nome)) return -2;
    if (ParametrosChamadaAtual().valorIncluiTaxa < 0 && (s.taxaEmbarque || s.taxaServico)) {
        ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(287), nullptr);
        return kFaltaDados;
    }
    const int32_t passo = tipo >= 1 && tipo <= 33 ? PassoDoTipo(tipo) : 0;
    if (passo < 0) return passo;
    if (passo == 0) {
        RetiraCartao(6173);
        return kFaltaDados;
    }
    DefineColetaSaque();
    // Inside a service payment the step is only stored and the flow goes to the end of the
    // embedded part; otherwise it jumps to the step at once.
    if (MarcasDosModulos().PagamentoServicoComCartao) {
        MarcasDosModulos().continuacaoEmbutida = Passo(passo);
        *alvo = FimEmbutido();
    } else {
        *alvo = Passo(passo);
    }
    return RET_DESVIA;
}

// Reports results 170 to 173 for parceladoLoja and 174 to 176 for parceladoAdm; a plan that is off
// gives only its "0". The minimum loses its leading zeros, "000500" becoming "500". The first
// result refused stops the rest and gives -2.
int32_t InformaParcelamentoVisanet(PassoFluxo*) {
    const Estado& s = E();
    bool ok = true;
    if (s.parceladoLoja) {
        char minimo[24];
        std::snprintf(minimo, sizeof minimo, "%d", Numero(s.registro, kMinimoParcela, 6));
        ok = Entrega(170, "1") && Entrega(171, "1") &&
             Entrega(172, std::to_string(Numero(s.registro, kMaximoLoja, 2))) &&
             Entrega(173, minimo);
    } else {
        ok = Entrega(170, "0");
    }
    if (ok) {
        if (s.parceladoAdm)
            ok = Entrega(174, "1") && Entrega(175, "1") &&
                 Entrega(176, std::to_string(Numero(s.registro, kMaximoAdm, 2)));
        else
            ok = Entrega(174, "0");
    }
    return ok ? RET_PROXIMO : -2;
}

// ---- The request ----

int32_t VerificaSomenteDigitos(const char* texto) {
    if (!texto) return 1;
    for (; *texto; ++texto)
        if (*texto < '0' || *texto > '9') return 0;
    return 1;
}

// Writes one NUL-ended field and returns the position after it. Null means it did not fit, and a
// null position is passed straight through, so a chain of calls can be checked once at its end. A
// negative index makes a field without a number.
char* AcrescentaItemVisanet(char* posicao, const char* fim, int32_t indice, const char* texto,
                            int32_t opcoes) {
    if (!posicao) return nullptr;
    // An absent numbered item is left out, as its number identifies it; an unnumbered field is
    // known by position and is written empty.
    if (!texto) {
        if (indice >= 0) return posicao;
        if (posicao >= fim) return nullptr;
        *posicao = '\0';
        return posicao + 1;
    }
    std::string dado =
        (opcoes & kItemTamanhoDado)
            ? std::string(texto, strnlen(texto, static_cast<std::size_t>(opcoes & 0x0FFF)))
            : std::string(texto);
    // Also drops leading zeros: "0015,00" becomes "1500" and "0,00" becomes empty. It runs before
    // the two tests below, which therefore judge the filtered text.
    if (opcoes & kItemSomenteDigitos) {
        std::string d;
        for (char c : dado)
            if (c >= '0' && c <= '9' && !(d.empty() && c == '0')) d += c;
        dado = d;
    }
    if ((opcoes & kItemSemVazio) && dado.empty()) return posicao;
    if (opcoes & kItemSemZero) {
        bool zero = true;
        for (char c : dado)
            if (c >= '1' && c <= '9') zero = false;
        if (zero) return posicao;
    }
    std::string item = indice >= 0 ? std::to_string(indice) + ":" : std::string();
    item += dado;
    // The NUL takes a byte too: item 11 with "2000" is "11:2000" and needs 8.
    if (fim - posicao < static_cast<std::ptrdiff_t>(item.size() + 1)) {
        ApagaBufferSeguro(item.data(), item.size());
        return nullptr;
    }
    std::memcpy(posicao, item.data(), item.size());
    posicao[item.size()] = '\0';
    // The copies can hold card data, so they are overwritten before their memory is released.
    ApagaBufferSeguro(item.data(), item.size());
    ApagaBufferSeguro(dado.data(), dado.size());
    return posicao + item.size() + 1;
}

namespace {

constexpr int32_t D = kItemSemVazio;
constexpr int32_t Z = kItemSemZero;
constexpr int32_t N = kItemSomenteDigitos;

const char* CampoItem(int32_t slot) {
    return ObtemCampo(slot);
}

// Translates slot 1 into the values of item 14: 1 and 2 change places and 30 becomes 3. An empty
// result makes the caller leave the item out.
std::string Modalidade14() {
    const char* m = ObtemCampo(1);
    if (!m || !*m) return "";
    switch (ConverteTextoParaInt(m)) {
    case 0:
        return "0";
    case 2:
        return "1";
    case 1:
        return "2";
    case 30:
        return "3";
    default:
        return "";
    }
}

} // namespace

// Builds the request in the shared buffer and returns its length, or 0 on failure. The unnumbered
// fields come first, in fixed order; the numbered items follow. On success offsetCartao gets the
// position of the card fields, or of the typed number when there is one.
int32_t MontaRequisicaoVisanet(int32_t funcao, uint16_t* offsetCartao) {
    LimpaRequisicaoNavro();
    char* inicio = RequisicaoNavro();
    if (!inicio) return 0;
    const char* fim = inicio + kTamanhoRequisicaoNavro;
    char* p = inicio;
    const int32_t modo = ModoEntrada();
    const DadosCartaoPinPad& cartao = CartaoLidoPinPad();
    const DadosChipPinPad& chip = DadosChipAtual();
    auto item = [&](int32_t indice, const char* texto, int32_t opcoes) {
        p = AcrescentaItemVisanet(p, fim, indice, texto, opcoes);
    };
    item(-1, "125", 0);
    if (!p) return 0;
    const int32_t adm = MontaCampoADM(p);
    if (adm < 1) return 0;
    p += adm;
    item(-1, std::to_string(funcao).c_str(), 0);
    if (!p) return 0;
    uint16_t offset = static_cast<uint16_t>(p - inicio);
    // The unanswered-request record masks from the first card field.
    const uint16_t inicioCartao = offset;
    const char* trilha2 = CampoItem(7);
    // A text of three characters or fewer, or one starting with "CMT:", is not sent as track 2; an
    // empty field holds its place.
    const bool temTrilha2 = trilha2 && std::strlen(trilha2) > 3 && std::strncmp(trilha2, "CMT:", 4);
    item(-1, temTrilha2 ? trilha2 : "", 0);
    item(-1, CampoOuVazio(CampoItem(8)), 0);
    item(-1, CampoOuVazio(CampoItem(0)), N);
    if (funcao != 43 || E().tipoCancelamento == '4')
        item(1, std::string(E().registro + kProduto, 4).c_str(), 0);
    {
        char t[32];
        // Track 1 alone gives entry 05, a typed number 06, otherwise ModoEntrada's value. A chip
        // read by contact with neither PIN flag set, slot 2 empty, no fallback and sequence 1
        // gives "3;03;1;0;0;01", or a leading 4 when VerificaInfoPinPadRede holds for the network.
        const bool trilha1Sozinha = CampoPreenchido(8) && !CampoPreenchido(7);
        const int32_t entrada = trilha1Sozinha ? 5 : (modo < 0 ? 6 : modo);
        const char senha = chip.flags[3] ? '3' : chip.flags[6] ? '2' : '1';
        std::snprintf(t, sizeof t, "%c;%02d;%c;%c;%c;%02d",
                      VerificaInfoPinPadRede(kRedeVisanet) ? '4' : '3', entrada, senha,
                      ValorCampo(2) > 0 ? '6' : '0', FallbackChipAtivo() ? '1' : '0',
                      (cartao.sequenciaPan >= 0 ? cartao.sequenciaPan : 0) % 100);
        item(2, t, 0);
    }
    item(3, CampoItem(15), D);
    item(4, CampoItem(10), D);
    item(5, modo > 0 ? chip.emv : nullptr, D);
    item(6, std::strlen(chip.codigoResposta) == 2 ? chip.codigoResposta : "00", 0);
    item(7, CampoItem(9), D);
    item(8, CampoItem(84), D);
    item(9, cartao.segundoNumero, D);
    item(11, CampoItem(2), N | Z);
    item(12, CampoItem(69), Z);
    item(13, CampoItem(18), Z);
    const std::string m14 = Modalidade14();
    if (!m14.empty()) item(14, m14.c_str(), 0);
    item(15, CampoItem(17), Z);
    item(16, CampoItem(22), D);
    item(17, CampoItem(85), N | Z);
    item(18, CampoItem(19), D);
    item(19, CampoItem(20), D);
    item(20, CampoItem(21), N | Z);
    item(21, CampoItem(30), D);
    if (const char* m = CampoPreenchido(1)) {
        const int32_t v = ConverteTextoParaInt(m);
        if (v == 32) item(22, "1", 0);
        if (v == 31) item(22, "2", 0);
    }
    // The list order sets the item number: slots 93, 94, 98, 5, 96, 97 and 99 become items 23 to
    // 29, so slot 5 is item 26.
    for (int32_t i : {93, 94, 98, 5, 96, 97, 99})
        item(23 + (i == 93   ? 0
                   : i == 94 ? 1
                   : i == 98 ? 2
                   : i == 5  ? 3
                   : i == 96 ? 4
                   : i == 97 ? 5
                             : 6),
             CampoItem(i), D);
    if (funcao == 43) {
        item(30, ConverteTextoParaInt(CampoOuVazio(CampoItem(12))) == 2 ? "1" : "0", 0);
        char data[9] = {};
        const char* d = CampoOuVazio(CampoItem(26));
        if (std::strlen(d) == 8) ConverteDataDDMMAAAAParaAAAAMMDD(data, d);
        item(31, data, 0);
        item(32, CampoOuVazio(CampoItem(13)), 0);
        item(33, CampoItem(28), D);
        item(35, CampoItem(25), D);
        const char tipo[2] = {E().tipoCancelamento, '\0'};
        item(36, tipo, 0);
    }
    // A typed number travels in item 37, so the offset moves from the track fields to that item;
    // inicioCartao keeps the earlier position.
    if (CampoPreenchido(14)) offset = static_cast<uint16_t>(p ? p - inicio : 0);
    item(37, CampoItem(14), D);
    if (modo > 0) item(38, cartao.nome, D);
    item(39, modo > 0 ? cartao.aid : nullptr, D);
    item(40, CampoItem(100), D);
    item(42, CampoItem(101), D);
    if (modo > 0) item(44, chip.semSenha ? "1" : "0", 0);
    item(45, CampoItem(104), D);
    if (funcao == 50) item(46, E().chaveResgate, D);
    if (E().cancelamentoGenerico) item(98, "1", 0);
    item(99, CampoItem(103), D);
    // The single check for the whole chain of items; the buffer is cleared so that half a request
    // with card data is not left in it.
    if (!p) {
        LimpaRequisicaoNavro();
        return 0;
    }
    if (funcao == 50) {
        const int32_t n = MontaRespostaPRODX(p, static_cast<int32_t>(fim - p));
        if (n < 0) {
            LimpaRequisicaoNavro();
            return 0;
        }
        p += n;
    }
    DefineInicioCartaoRequisicao(inicioCartao);
    if (offsetCartao) *offsetCartao = offset;
    return static_cast<int32_t>(p - inicio);
}

void ObtemDescricaoTransacaoVisanet(const char** codigo, const char** descricao,
                                    const char** titulo) {
    // An empty or unlisted modality keeps "9999" and message 117. Each output pointer may be null
    // when the caller does not need it.
    const char* m = CampoPreenchido(1);
    const int32_t modalidade = m ? ConverteTextoParaInt(m) : -1;
    const char* c = "9999";
    int32_t d = 117;
    switch (modalidade) {
    case 0:
    case 27:
        c = "0200", d = 6241;
        break;
    case 1:
    case 22:
        c = "0202", d = 6242;
        break;
    case 2:
    case 23:
        c = "0203", d = 6244;
        break;
    case 3:
    case 4:
        c = "0299", d = 6243;
        break;
    case 25:
        c = "0103", d = 6246;
        break;
    case 26:
        c = "0101", d = 6247;
        break;
    case 28:
        c = "0100", d = 6245;
        break;
    case 30:
        c = "0201", d = 6251;
        break;
    case 38:
        c = "0300", d = 6239;
        break;
    default:
        break;
    }
    if (codigo) *codigo = c;
    if (descricao) *descricao = TextoMensagem(d);
    if (titulo) *titulo = TextoMensagem(6248);
}

// ---- The sale ----

int32_t visanet::MontaRequisicaoComPinPad(int32_t funcao, uint16_t* offset) {
    const int32_t n = MontaRequisicaoVisanet(funcao, offset);
    if (n <= 0) return 0;
    char* buffer = RequisicaoNavro();
    return n + MontaDadosPinPadMensagem(buffer, n, kTamanhoRequisicaoNavro, kRedeVisanet);
}

namespace {

int32_t EfetuaTransacao(int32_t classe) {
    const LimpezaRequisicaoNavro limpeza;
    const int32_t modo = ModoEntrada();
    uint16_t offset = 0;
    // Function 44 is for a sale the chip data marks as approved offline; 42 serves the others.
    int32_t n = MontaRequisicaoComPinPad(DadosChipAtual().aprovadoOffline ? 44 : 42, &offset);
    if (n <= 0) return -100;
    uint16_t codigo = 0;
    int32_t tamanho = EnviaRecebeNavro(1, kRequisicao, offset, n, &codigo, 1);
    if (RequisicaoRecusada()) return -100;
    // Chip completion needs a reply; without one the negative length falls through to -5 below.
    if (modo > 0 && tamanho >= 0) {
        RespostaChip resposta;
        char textoZ[kTamanhoDadosConfirmacao + 1];
        ColetaRespostaChip(RespostaNavro(), tamanho, resposta, textoZ);
        int32_t r = FinalizaProcessamentoChip(codigo, resposta, kRedeVisanet);
        ApagaBufferSeguro(&resposta, sizeof resposta);
        if (r == -2021) {
            // The first request was answered: its record goes before the follow-up's.
            ApagaRequisicaoPendente();
            // The text from the first reply goes to slot 103, so the rebuilt request carries it as
            // item 99, except with code 131. Length and code are then those of the second reply,
            // which the common handling below judges.
            if (codigo != 131 && textoZ[0] && ArmazenaCampo(103, textoZ) != 0) return -4;
            n = MontaRequisicaoComPinPad(45, &offset);
            if (n <= 0) return -100;
            tamanho = EnviaRecebeNavro(1, kRequisicao, offset, n, &codigo, 0);
            if (RequisicaoRecusada()) return -100;
            r = 0;
        } else if (r == -2022 || r == -2023) {
            // The sale has to be recorded as pending and marked for undoing before
            // ResolvePendencias runs, or that call would not find the mark. Without a text there
            // is nothing to record.
            if (textoZ[0]) {
                const int32_t z = static_cast<int32_t>(std::strlen(textoZ));
                if (DefineEstadoPendenteTerminal(kRequisicao, kRedeVisanet, textoZ, z, classe) == 0)
                    MarcaPendenteDesfazer(kRequisicao, textoZ, z);
            }
            ResolvePendencias();
            ApagaBufferSeguro(textoZ, sizeof textoZ);
            return r;
        } else if (r != 0) {
            ResolvePendencias();
            if (codigo != 0) ExibeMensagemResposta(codigo, RespostaNavro(), tamanho);
            ApagaBufferSeguro(textoZ, sizeof textoZ);
            return r;
        }
        ApagaBufferSeguro(textoZ, sizeof textoZ);
    }
    if (tamanho < 1) return -5;
    const char *mensagem = nullptr, *descricao = nullptr, *titulo = nullptr;
    ObtemDescricaoTransacaoVisanet(&mensagem, &descricao, &titulo);
    return TrataRespostaTransacao(100, classe, kRequisicao, codigo, tamanho, "00", mensagem,
                                  descricao, titulo);
}

} // namespace

int32_t EfetuaTransacaoCreditoVisanet(PassoFluxo*) {
    return EfetuaTransacao(3);
}

int32_t EfetuaTransacaoDebitoVisanet(PassoFluxo*) {
    return EfetuaTransacao(2);
}

namespace {

// Only 'w' records matter here: they mark the card table as out of date, and ConectadoVisanet
// looks at that state at a full opening.
void RegistroConsultaVisanet(uint8_t tipo, const uint8_t* dados, int32_t n) {
    if (tipo == 'w') MarcaTabelaDesatualizada(dados, n);
}

void RedeConsultaVisanet(int32_t rede) {
    if (rede == kRedeVisanet) EnviaDadosPinPadVisanet();
}

// A full opening loads the card table while it waits to be loaded (a consultation announced
// another version than the one kept).
void ConectadoVisanet(int32_t abertura) {
    if (abertura == 1 && TabelaDesatualizada()) CarregaTabelaCartoesVisanet();
}

void CarregaTabelaSeDesatualizada() {
    CarregaTabelaDesatualizada();
}

} // namespace

void RegistraModuloVisanet() {
    RegistraModulo(ModuloNavro::Visanet, {.reinicia = ReiniciaEstadoVisanet,
                                          .finaliza = FinalizaVisanet,
                                          .carregaConfiguracao = CarregaConfiguracaoVisanet,
                                          .defineRestricoes = DefineRestricoesVisanet,
                                          .conectado = ConectadoVisanet,
                                          .registroConsulta = RegistroConsultaVisanet,
                                          .redeConsulta = RedeConsultaVisanet});
    // Steps are addressed by number, so inserting or moving one in the flow means adjusting these
    // calls and the returns of PassoDoTipo.
    RegistraFluxoRedeModulo(kRedeVisanet, EntradaRede());
    RegistraFluxoRedeModulo(kRedeVisanet, Passo(8), LugarRede::Cancelamento);
    RegistraFluxoRedeModulo(kRedeVisanet, Passo(3), LugarRede::PreAutorizacao);
    RegistraFluxoRedeModulo(kRedeVisanet, Passo(5), LugarRede::ConsultaCdc);
    RegistraFluxoRedeModulo(kRedeVisanet, Passo(21), LugarRede::CancelamentoPreAutorizacao);
    RegistraEntradaMenuModulo(EntradaMenuModulo::OutrosCielo, Passo(23), HabilitacaoOutrosCielo());
    OperacoesModulos op;
    op.carregaTabelaCartoes = CarregaTabelaSeDesatualizada;
    RegistraOperacoesModulo(op);
}
