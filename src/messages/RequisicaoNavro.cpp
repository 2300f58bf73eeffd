/*
 * Keeps the one request buffer and writes NUL-ended fields into it. The builders take a position
 * inside the buffer, measure the room left from there and return the bytes written. A field that
 * does not fit returns 0 and raises a shared overflow mark, which the trailer step reads and
 * clears, so a chain of builders can be checked once at the end. The trailer itself runs a fixed
 * table of conditions and writers after the request's own fields. AlocaRequisicaoNavro must come
 * first, since without a buffer no position has room.
 */
#include "messages/RequisicaoNavro.h"

#include "session/ArmazemCampos.h"
#include "session/EstadoPersistente.h"
#include "session/ParametrosAdicionais.h"
#include "session/ServicosChip.h"
#include "messages/DiretivasColeta.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

struct EstadoRequisicao {
    char* buffer = nullptr;
    int32_t excedida = 0;
    int32_t recusada = 0; // the last trailer refused its request
};
EstadoRequisicao estado;

// Field-store slots read by the standard fields.
constexpr int32_t kCampoTrilha2 = 7;
constexpr int32_t kCampoTrilha1 = 8;
constexpr int32_t kCampoCartaoDigitado = 14;
constexpr int32_t kCampoSupervisor = 27;
constexpr int32_t kCampoProdutos = 38;
constexpr int32_t kCampoValorRecarga = 47;
constexpr int32_t kCampoTextoModulo = 80;
constexpr int32_t kCampoPeriferico = 272;

constexpr char kSeparadorTrilha1 = 0x04;

const char* Texto(const char* t) {
    return t ? t : "";
}

// A field-store slot with text in it, or NULL.
const char* CampoPreenchido(int32_t indice) {
    const char* t = ObtemCampo(indice);
    return (t && *t) ? t : nullptr;
}

// Room from the position to the end of the request buffer (0 outside it).
int32_t Restante(const char* posicao) {
    if (!estado.buffer || !posicao || posicao < estado.buffer ||
        posicao > estado.buffer + kTamanhoRequisicaoNavro)
        return 0;
    return static_cast<int32_t>(estado.buffer + kTamanhoRequisicaoNavro - posicao);
}

// A field assembled piece by piece and written only when it fits whole.
struct Campo {
    char* destino;
    int32_t capacidade;
    int32_t usado = 0;
    bool cabe = true;

    Campo(char* d, int32_t c) : destino(d), capacidade(c) {}
    Campo& Acrescenta(const char* t, std::size_t n) {
        if (!cabe) return *this;
        // The extra 1 keeps a byte for the NUL: with capacity 10 and 6 used, 3 more bytes fit and
        // 4 do not. The sum is in 64 bits so that a long text cannot wrap it.
        if (usado + static_cast<int64_t>(n) + 1 > capacidade) {
            cabe = false;
            return *this;
        }
        std::memcpy(destino + usado, t, n);
        usado += static_cast<int32_t>(n);
        return *this;
    }
    Campo& Acrescenta(const char* t) { return Acrescenta(Texto(t), std::strlen(Texto(t))); }
    Campo& Acrescenta(char c) { return Acrescenta(&c, 1); }
    // Ends the field with its NUL. Bytes written including it, or 0 (overflow marked).
    int32_t Termina() {
        // The second test catches a field that got no pieces at a position without room. Pieces
        // copied before an overflow remain in the buffer.
        if (!cabe || usado + 1 > capacidade) {
            estado.excedida = 1;
            TraceInteiro("RequisicaoNavro", "SemEspaco", usado);
            return 0;
        }
        destino[usado] = 0;
        return usado + 1;
    }
};

// The value item of a product list: in the last "[...]" of the field, the text after its
// third ';' when it reads as 0 or less is replaced by field 47 as an amount and "]".
void AplicaValorRecarga(Campo& campo, const char* valor) {
    int32_t abre = -1;
    for (int32_t i = 0; i < campo.usado; ++i)
        if (campo.destino[i] == '[') abre = i;
    if (abre < 0) return;
    int32_t separadores = 0;
    int32_t item = -1;
    for (int32_t i = abre + 1; i < campo.usado; ++i)
        if (campo.destino[i] == ';' && ++separadores == 3) {
            item = i + 1;
            break;
        }
    if (item < 0) return;
    // The field has no NUL yet, so at most 23 characters of the item are copied out to be read as
    // a number.
    char antigo[24];
    int32_t n = campo.usado - item;
    if (n > static_cast<int32_t>(sizeof antigo) - 1) n = sizeof antigo - 1;
    std::memcpy(antigo, campo.destino + item, static_cast<std::size_t>(n));
    antigo[n] = 0;
    // Prod:[1;2;3;0] has the item 0] and gets the amount; Prod:[1;2;3;500] already has a value and
    // stays as it is.
    if (ConverteTextoParaInt(antigo) > 0) return;
    char montante[48];
    FormataValor(montante, sizeof montante, valor);
    if (!*montante) return;
    // Cutting back to the item also drops the old closing bracket and whatever followed it, so the
    // bracket is added again. If the amount does not fit, the whole field overflows.
    campo.usado = item;
    campo.Acrescenta(montante).Acrescenta(']');
}

// ---- The trailer ----

struct ContextoTrailer {
    uint16_t requisicao;
    uint16_t palavra;
    const FontesRequisicao& fontes;
};

// Each writer appends its NUL-terminated items at saida and returns the bytes written
// (0 when it has nothing to add); a field that does not fit marks the overflow.
using EscritorTrailer = int32_t (*)(char* saida, const ContextoTrailer& c);

// Each item has its own NUL: 13 bytes for the first and 11 for the second, 24 in all. If only the
// second fails, the 0 returned loses nothing, since the overflow mark refuses the request anyway.
int32_t EscreveVersaoCliente(char* saida, const ContextoTrailer&) {
    char* p = saida;
    int32_t n = Campo(p, Restante(p)).Acrescenta("VRSCLI:Cc").Acrescenta("102").Termina();
    if (n == 0) return 0;
    p += n;
    int32_t m = Campo(p, Restante(p)).Acrescenta("CPLCLI:").Acrescenta("012").Termina();
    return m == 0 ? 0 : n + m;
}

EscritoresTrailer escritores{};

// The result of a writer given the room left: one that did not fit (-1) marks the overflow.
int32_t ResultadoLimitado(int32_t n, char* saida) {
    if (n >= 0) return n;
    estado.excedida = 1;
    TraceInteiro("RequisicaoNavro", "SemEspaco", Restante(saida));
    return 0;
}

// The member pointer is a template argument, so each use becomes a plain function that fits the
// table. The writer is looked up at call time, which lets DefineEscritoresTrailer replace it
// although the table is constant.
template <EscritorDadosTrailer EscritoresTrailer::*escritor>
int32_t EscreveLimitado(char* saida, const ContextoTrailer&) {
    const EscritorDadosTrailer escreve = escritores.*escritor;
    if (!escreve) return 0;
    return ResultadoLimitado(escreve(saida, Restante(saida)), saida);
}

// The customer's CNFP entries (MontaDadosCNFP checks the network, chip kind and records).
int32_t EscreveCNFP(char* saida, const ContextoTrailer& c) {
    return ResultadoLimitado(MontaDadosCNFP(saida, Restante(saida), c.fontes.pinPadCompartilhado),
                             saida);
}

int32_t EscreveProdutos(char* saida, const ContextoTrailer&) {
    return MontaCamposProduto(saida);
}

int32_t EscreveValorDisponivel(char* saida, const ContextoTrailer& c) {
    if (!c.fontes.trataPagamentoExtendido) return 0;
    return Campo(saida, Restante(saida)).Acrescenta("VLDISP:1").Termina();
}

int32_t EscreveTratamento(char* saida, const ContextoTrailer& c) {
    Campo campo(saida, Restante(saida));
    campo.Acrescenta("TRAT:1");
    if (c.fontes.valorIncluiTaxa == 1) campo.Acrescenta(";2");
    return campo.Termina();
}

int32_t EscrevePeriferico(char* saida, const ContextoTrailer&) {
    return MontaCampoPeriferico(saida);
}

// Request 21 therefore carries only the version items, TRAT and the peripheral in its trailer.
bool ForaDaConsultaCartao(const ContextoTrailer& c) {
    return c.requisicao != 21;
}

// Network 5 gets the chip fields with a shared PIN pad even when chipAtivado is off; other
// networks need both.
bool ComDadosChip(const ContextoTrailer& c) {
    return ForaDaConsultaCartao(c) && c.fontes.pinPadCompartilhado &&
           (c.fontes.codigoRede == 5 || c.fontes.chipAtivado);
}

// The chip and enciphered card fields of the shared PIN pad.
template <int32_t (*ServicosChip::*escritor)(char*, int32_t)>
int32_t EscreveChip(char* saida, const ContextoTrailer&) {
    const auto escreve = ObtemServicosChip().*escritor;
    if (!escreve) return 0;
    return ResultadoLimitado(escreve(saida, Restante(saida)), saida);
}

// Confirmations (130), undos (131) and request 143 go without the version items.
bool ComVersaoCliente(const ContextoTrailer& c) {
    return c.requisicao != 130 && c.requisicao != 131 && c.requisicao != 143;
}

bool Sempre(const ContextoTrailer&) {
    return true;
}

struct PassoTrailer {
    bool (*aplica)(const ContextoTrailer&);
    EscritorTrailer escreve;
};

// The trailer in wire order.
constexpr PassoTrailer kTrailer[] = {
    {ComVersaoCliente, EscreveVersaoCliente},
    {ForaDaConsultaCartao, EscreveLimitado<&EscritoresTrailer::receitaMedica>},
    {ForaDaConsultaCartao, EscreveLimitado<&EscritoresTrailer::perguntas>},
    {ForaDaConsultaCartao, EscreveLimitado<&EscritoresTrailer::listaPerguntas>},
    {ForaDaConsultaCartao, EscreveProdutos},
    {ForaDaConsultaCartao, EscreveCNFP},
    {ComDadosChip, EscreveChip<&ServicosChip::camposCartaoCriptografados>},
    {ComDadosChip, EscreveChip<&ServicosChip::campoTipoCriptografia>},
    {ComDadosChip, EscreveChip<&ServicosChip::camposDadosChip>},
    {ForaDaConsultaCartao, EscreveValorDisponivel},
    {Sempre, EscreveTratamento},
    {Sempre, EscrevePeriferico},
};

} // namespace

int32_t AlocaRequisicaoNavro() {
    if (estado.buffer) return 0;
    estado.buffer = static_cast<char*>(MEMORIA_ALOCA(kTamanhoRequisicaoNavro));
    if (!estado.buffer) return -1;
    std::memset(estado.buffer, 0, kTamanhoRequisicaoNavro);
    estado.excedida = 0;
    return 0;
}

// The contents can include card tracks, so they are wiped before the memory is given back.
void LiberaRequisicaoNavro() {
    if (estado.buffer) ApagaBufferSeguro(estado.buffer, kTamanhoRequisicaoNavro);
    estado.buffer = MEMORIA_LIBERA_SE(estado.buffer);
    estado.excedida = 0;
}

char* RequisicaoNavro() {
    return estado.buffer;
}

// Also drops a pending overflow, which would otherwise make the next trailer refuse a request that
// fits.
void LimpaRequisicaoNavro() {
    if (estado.buffer) ApagaBufferSeguro(estado.buffer, kTamanhoRequisicaoNavro);
    estado.excedida = 0;
}

int32_t RequisicaoExcedida() {
    return estado.excedida;
}

// Saves the whole buffer so that another request can be built in it meanwhile. The destructor
// writes back through the pointer taken here, so the buffer must not be freed while a guard lives.
// When the copy cannot be allocated, nothing is restored.
GuardaRequisicaoNavro::GuardaRequisicaoNavro()
    : buffer(estado.buffer),
      copia(static_cast<char*>(MEMORIA_ALOCA(static_cast<std::size_t>(kTamanhoRequisicaoNavro)))) {
    if (Pronta()) std::memcpy(copia, buffer, kTamanhoRequisicaoNavro);
}

GuardaRequisicaoNavro::~GuardaRequisicaoNavro() {
    if (!copia) return;
    if (buffer) std::memcpy(buffer, copia, kTamanhoRequisicaoNavro);
    ApagaBufferSeguro(copia, kTamanhoRequisicaoNavro);
    copia = static_cast<char*>(MEMORIA_LIBERA(copia));
}

namespace {
int32_t (*tipoPinPadRequisicao)() = nullptr;
} // namespace

void DefineTipoPinPadRequisicao(int32_t (*tipo)()) {
    tipoPinPadRequisicao = tipo;
}

FontesRequisicao ObtemFontesRequisicao() {
    FontesRequisicao f;
    // With no function registered, or a type other than 1, the PIN pad counts as not shared, which
    // leaves the chip fields out of the trailer.
    f.pinPadCompartilhado = tipoPinPadRequisicao && tipoPinPadRequisicao() == 1;
    const ParametrosChamada& chamada = ParametrosChamadaAtual();
    f.redeDestino = chamada.redeDestino;
    f.trataPagamentoExtendido = chamada.trataPagamentoExtendido;
    f.valorIncluiTaxa = chamada.valorIncluiTaxa;
    f.codigoRede = ObtemCodigoRede();
    const DadosVenda& venda = DadosVendaAtual();
    f.dataPdv = venda.DataPdv;
    f.horario = venda.Horario;
    f.numeroCupon = venda.NumeroCupon;
    f.operador = venda.Operador;
    f.lojaECF = venda.LojaECF;
    f.caixaECF = venda.CaixaECF;
    f.numeroSerieECF = venda.NumeroSerieECF;
    f.chipAtivado = DiretivasColeta().TipoDadosChip != 0;
    // The menu's network joins here with the part that keeps it.
    return f;
}

int32_t MontaCampoRedeFontes(char* posicao, const FontesRequisicao& fontes) {
    int32_t rede = 0;
    // The first positive number wins: destination 0, menu 12 and code 5 give 12. With none, the
    // field is still written as a lone NUL, so the fields after it keep their place.
    for (int32_t candidata : {fontes.redeDestino, fontes.redeMenu, fontes.codigoRede})
        if (candidata > 0) {
            rede = candidata;
            break;
        }
    char texto[16] = "";
    if (rede > 0) std::snprintf(texto, sizeof texto, "%d", rede);
    return Campo(posicao, Restante(posicao)).Acrescenta(texto).Termina();
}

int32_t MontaCampoRede(char* posicao) {
    return MontaCampoRedeFontes(posicao, ObtemFontesRequisicao());
}

namespace {

void AcrescentaADM(Campo& campo, const FontesRequisicao& f) {
    // Without an 8-character date, a 6-character time and a coupon nothing is added, and the
    // request gets an empty field.
    if (std::strlen(Texto(f.dataPdv)) == 8 && std::strlen(Texto(f.horario)) == 6 &&
        *Texto(f.numeroCupon)) {
        campo.Acrescenta("ADM:").Acrescenta(f.dataPdv).Acrescenta(';');
        campo.Acrescenta(f.horario).Acrescenta(';').Acrescenta(f.numeroCupon).Acrescenta(';');
        // Empty values keep their separators, so each value stays at its position: coupon 77,
        // operator 7 and empty fields 80 and 27 give ;77;;7; after the time.
        campo.Acrescenta(CampoPreenchido(kCampoTextoModulo)).Acrescenta(';');
        campo.Acrescenta(f.operador).Acrescenta(';');
        campo.Acrescenta(CampoPreenchido(kCampoSupervisor));
        // One filled value brings in all three places: store 1 alone adds ;1;;; to the field.
        if (*Texto(f.lojaECF) || *Texto(f.caixaECF) || *Texto(f.numeroSerieECF)) {
            campo.Acrescenta(';').Acrescenta(f.lojaECF).Acrescenta(';');
            campo.Acrescenta(f.caixaECF).Acrescenta(';').Acrescenta(f.numeroSerieECF).Acrescenta(';');
        }
    }
}

} // namespace

int32_t MontaCampoADMFontes(char* posicao, const FontesRequisicao& f) {
    Campo campo(posicao, Restante(posicao));
    AcrescentaADM(campo, f);
    return campo.Termina();
}

int32_t TextoCampoADM(char* saida, int32_t tamanho) {
    if (!saida || tamanho < 1) return -1;
    // This field is ended by hand and not by Termina, so a short caller buffer does not mark the
    // request as overflowed. Acrescenta has already kept the byte for the NUL.
    Campo campo(saida, tamanho);
    AcrescentaADM(campo, ObtemFontesRequisicao());
    if (!campo.cabe) {
        saida[0] = 0;
        return -1;
    }
    saida[campo.usado] = 0;
    return campo.usado;
}

int32_t MontaCampoADM(char* posicao) {
    return MontaCampoADMFontes(posicao, ObtemFontesRequisicao());
}

// Advances the caller's position itself, and only on success; adding the returned length again
// would leave a gap.
int32_t MontaCampoDadosCartao(char** posicao) {
    if (!posicao) return 0;
    Campo campo(*posicao, Restante(*posicao));
    const char* trilha2 = CampoPreenchido(kCampoTrilha2);
    // The typed card number is used only when track 2 is empty; with neither, this part stays
    // empty and track 1 may still follow its separator.
    campo.Acrescenta(trilha2 ? trilha2 : CampoPreenchido(kCampoCartaoDigitado));
    if (const char* trilha1 = CampoPreenchido(kCampoTrilha1))
        campo.Acrescenta(kSeparadorTrilha1).Acrescenta(trilha1);
    int32_t n = campo.Termina();
    if (n == 0) {
        // Nothing of the card is left behind in a field that did not fit.
        int32_t resto = Restante(*posicao);
        if (resto > 0) ApagaBufferSeguro(*posicao, static_cast<std::size_t>(resto));
        return 0;
    }
    *posicao += n;
    return n;
}

int32_t MontaCamposProduto(char* posicao) {
    const char* produtos = CampoPreenchido(kCampoProdutos);
    if (!produtos) return 0;
    Campo campo(posicao, Restante(posicao));
    campo.Acrescenta("Prod:").Acrescenta(produtos);
    if (const char* valor = CampoPreenchido(kCampoValorRecarga)) {
        // The amount is put in before Termina, while usado can still be moved back; a field that
        // already overflowed is left alone.
        if (campo.cabe) AplicaValorRecarga(campo, valor);
    }
    return campo.Termina();
}

int32_t MontaCampoPeriferico(char* posicao) {
    const char* numero = CampoPreenchido(kCampoPeriferico);
    if (!numero) return 0;
    char texto[32];
    // 7 is sent as 07 and 123 as 23, because only the last two digits are kept.
    std::snprintf(texto, sizeof texto, "PERIFERICO:%02d", ConverteTextoParaInt(numero) % 100);
    return Campo(posicao, Restante(posicao)).Acrescenta(texto).Termina();
}

int32_t AcrescentaTrailerRequisicaoFontes(uint16_t requisicao, uint16_t palavra,
                                          int32_t tamanho, const FontesRequisicao& fontes) {
    // The mark is taken and cleared here, so an earlier overflow refuses this request and not the
    // following one.
    const int32_t excedida = estado.excedida;
    estado.excedida = 0;
    // Assumed refused until the end, so every early return leaves the answer RequisicaoRecusada
    // must give.
    estado.recusada = 1;
    if (!estado.buffer || tamanho < 0 || tamanho > kTamanhoRequisicaoNavro || excedida) {
        TraceInteiro("AcrescentaTrailerRequisicao", "Tam", tamanho);
        return -100;
    }
    // The last field of the request ends with its NUL before the trailer's fields.
    if (tamanho > 0 && estado.buffer[tamanho - 1] != 0) {
        // A full buffer has no byte for the missing NUL. Otherwise the request grows by one: 10
        // bytes without a final NUL become 11.
        if (tamanho == kTamanhoRequisicaoNavro) {
            TraceInteiro("AcrescentaTrailerRequisicao", "Tam", tamanho);
            return -100;
        }
        estado.buffer[tamanho++] = 0;
    }
    const ContextoTrailer contexto{requisicao, palavra, fontes};
    for (const PassoTrailer& passo : kTrailer) {
        if (!passo.aplica(contexto)) continue;
        tamanho += passo.escreve(estado.buffer + tamanho, contexto);
        // Checked after each step, so no later writer runs once a field has overflowed. The bytes
        // already written stay in the buffer, but the caller gets -100 instead of a length.
        if (estado.excedida) {
            estado.excedida = 0;
            TraceInteiro("AcrescentaTrailerRequisicao", "Tam", tamanho);
            return -100;
        }
    }
    estado.recusada = 0;
    return tamanho;
}

int32_t RequisicaoRecusada() {
    return estado.recusada;
}

int32_t AcrescentaTrailerRequisicao(uint16_t requisicao, uint16_t palavra, int32_t tamanho) {
    return AcrescentaTrailerRequisicaoFontes(requisicao, palavra, tamanho, ObtemFontesRequisicao());
}

// The structure is copied, so the caller's own need not outlive the call; a member left null makes
// its trailer step add nothing.
void DefineEscritoresTrailer(const EscritoresTrailer& e) {
    escritores = e;
}
