/*
 * Runs modules 560 to 564 against network 184. Each registered module points to a table of steps
 * that collects the card and its data and ends in a function that writes a request, sends it
 * through one shared exchange routine and delivers the reply as numbered result fields. A
 * consultation leaves its products, header and authorisation code in the shared state, and the
 * sale reads them back, so a sale needs an earlier consultation of the same code. Medicines typed
 * for module 563 live in a separate list, obtained from ListaMedicamentosPbm.
 */
#include "services/funcionalcard.h"

#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "services/CamposHAprovacao.h"
#include "services/pbm.h"

#include "CliNavro.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace fluxo;

constexpr int32_t kRedeFuncionalCard = 184;
// Returned when no reply bytes arrive, and also when a sale-type reply lacks its Z record or its
// receipt.
constexpr int32_t kSemResposta = -5;
// Besides an empty table, this covers a malformed block, a refused request and a request that
// overflowed its writer.
constexpr int32_t kListaVazia = -100;
// The ColetaCampo result meaning that a whole medicine came as one line separated by semicolons.
constexpr int32_t kRespostaLinha = 10000;
constexpr std::size_t kTamanhoProduto = 96;
// The last two characters, 83 and 84, hold the number of products that follow.
constexpr std::size_t kTamanhoCabecalho = 85;
constexpr std::size_t kMaximoMedicamentos = 10;
constexpr std::size_t kMaximoConfirmacao = 512;
constexpr std::size_t kMaximoH = 85;
constexpr std::size_t kTamanhoResposta = 1025;

// Outlives each flow: what module 560 stores here is what module 561 sends later.
struct EstadoFuncionalCard {
    Lista* produtos = nullptr;    // ProdutoFuncionalCard, 96 characters each
    TextoFixoPbm<85> cabecalho;   // the header of the last product block
    TextoFixoPbm<12> autorizacao; // the authorisation code of the consulted block
    // Set by DefineModalidadeFuncionalCard; IniciaFuncionalCard turns it into one of the two flags
    // below, whose addresses the ramo table holds.
    int32_t modalidade = 0;
    int32_t preAutorizacao = 0;
    int32_t consultaCartao = 0;
};
EstadoFuncionalCard estado;

// The pointer is nulled after the release, so a repeated call does nothing.
void LiberaProdutos() {
    if (estado.produtos) ListaDestroiLiberandoItens(estado.produtos);
    estado.produtos = nullptr;
}

// The header, the authorisation and the table cleared; the table made anew.
bool RecriaProdutos() {
    estado.cabecalho.Limpa();
    estado.autorizacao.Limpa();
    LiberaProdutos();
    // False only when the list cannot be created; callers then return -4 without going further.
    estado.produtos = ListaCriaHandle();
    return estado.produtos != nullptr;
}

// Appends the products of one block to the table, so several blocks in a reply accumulate. A
// malformed block is refused before anything is copied, while a -4 in mid-loop leaves the items
// already inserted.
int32_t CarregaProdutos(std::string_view bloco) {
    const char* tag = "CarregaProdutosFuncionalCard";
    if (!estado.produtos) return kListaVazia;
    if (bloco.size() < kTamanhoCabecalho) {
        TraceTexto(tag, "Erro", "Tam buffer invalido(1)");
        return kListaVazia;
    }
    const char d1 = bloco[83], d2 = bloco[84];
    if (!std::isdigit(static_cast<unsigned char>(d1)) ||
        !std::isdigit(static_cast<unsigned char>(d2))) {
        TraceTexto(tag, "Erro", "Qtd registros invalida");
        return kListaVazia;
    }
    const std::size_t quantidade = static_cast<std::size_t>((d1 - '0') * 10 + (d2 - '0'));
    // The exact length is required, which keeps the copies below inside the block: a count of "03"
    // needs 3 * 96 + 85 = 373 characters.
    if (bloco.size() != quantidade * kTamanhoProduto + kTamanhoCabecalho) {
        TraceTexto(tag, "Erro", "Tam buffer invalido(2)");
        return kListaVazia;
    }
    for (std::size_t i = 0; i < quantidade; ++i) {
        char* item = static_cast<char*>(NovoItemPbm(kTamanhoProduto));
        if (!item) {
            TraceTexto(tag, "Erro", "Erro na alocacao de memoria");
            return -4;
        }
        std::memcpy(item, bloco.data() + kTamanhoCabecalho + i * kTamanhoProduto, kTamanhoProduto);
        // The list owns the item only once it is inserted; until then it must be released here.
        if (!ListaInsereFim(estado.produtos, item)) {
            MEMORIA_LIBERA(item);
            return -4;
        }
    }
    // Tests the whole table, not this block: a lone block with count "00" leaves the header empty.
    if (ListaObtemQuantidade(estado.produtos) > 0) {
        estado.cabecalho.Define(bloco.substr(0, kTamanhoCabecalho));
        // The code comes from collected field 25, not from the block; the sale compares the two
        // before sending.
        estado.autorizacao.Define(std::string_view(CampoOuVazio(ObtemCampo(25))).substr(0, 12));
    }
    return 0;
}

// A slice of a fixed-width record: the result code it is delivered under, its zero-based start and
// its width.
struct Campo {
    int32_t tipo;
    std::size_t posicao, largura;
};
// Covers positions 0 to 82 without gaps; the product count at 83 is left out because result 1010
// reports the size of the table.
constexpr Campo kCamposCabecalho[] = {
    {4000, 0, 2},   {4001, 2, 10},  {4002, 12, 2},  {4003, 14, 1},  {4004, 15, 12},
    {4005, 27, 12}, {4006, 39, 12}, {4007, 51, 10}, {1020, 61, 14}, {1021, 75, 8}};
// Position 8 is delivered twice, under 501 and 4033; the other slices follow one another up to
// position 95.
constexpr Campo kCamposProduto[] = {
    {1029, 0, 8},   {501, 8, 1},    {4033, 8, 1},  {1023, 9, 12}, {1024, 21, 2}, {1040, 23, 2},
    {1012, 25, 13}, {1041, 38, 15}, {1042, 53, 1}, {1014, 54, 8}, {1043, 62, 8}, {1044, 70, 8},
    {1045, 78, 2},  {1046, 80, 4},  {1013, 84, 4}, {1047, 88, 2}, {1048, 90, 1}, {4008, 91, 5}};

// The results are combined with OR, so a nonzero value says that some delivery failed, but is not
// necessarily a code of its own.
int32_t EntregaCampos(std::string_view dados, const Campo* campos, std::size_t n) {
    int32_t r = 0;
    // The start is clamped to the data size because substr throws beyond the end; a short record
    // gives empty fields instead.
    for (std::size_t i = 0; i < n; ++i)
        r |= RecebeResultado(
            campos[i].tipo,
            std::string(dados.substr(std::min(campos[i].posicao, dados.size()), campos[i].largura))
                .c_str());
    return r;
}

// Delivers the count first, then the header once, then each product after its index from 1. Two
// products give 1010 = 2, the header, 1011 = 1 and its fields, 1011 = 2 and its fields. An empty
// table delivers only the count 0.
int32_t EntregaProdutosFuncionalCard() {
    const int32_t n = std::max(0, ListaObtemQuantidade(estado.produtos));
    int32_t r = RecebeResultadoInteiro(1010, n);
    if (n < 1) return r;
    r |= EntregaCampos(estado.cabecalho.Vista(), kCamposCabecalho, std::size(kCamposCabecalho));
    int32_t posicao = 0;
    for (void* i = ListaObtemPrimeiro(estado.produtos); i; i = ListaObtemProximo(estado.produtos)) {
        r |= RecebeResultadoInteiro(1011, ++posicao);
        r |= EntregaCampos(std::string_view(static_cast<const char*>(i), kTamanhoProduto),
                           kCamposProduto, std::size(kCamposProduto));
    }
    return r;
}

struct RespostaFuncionalCard {
    std::string z, h;
    // Kept apart from the texts, since a record may arrive empty.
    bool temZ = false, temH = false;
    int32_t erro = 0;
};

// Walks the reply record by record until the reader finds no more or a product block fails. It
// also has side effects: products go to the shared table and D records to the display text. A null
// pointer gives an empty result.
RespostaFuncionalCard LeResposta(const uint8_t* p, int32_t tamanho) {
    RespostaFuncionalCard r;
    RegistroServicoBruto s{};
    while (p && r.erro == 0 && LeRegistroServico(p, tamanho, &s) == 1) {
        const std::string_view d(reinterpret_cast<const char*>(s.dados),
                                 static_cast<std::size_t>(s.tamanho));
        if (s.estendido) {
            if (s.codigoReal == 'Q' && d.substr(0, 3) == "033") {
                r.erro = CarregaProdutos(d.substr(3));
            } else if (s.codigoReal == 'Q' && d.substr(0, 3) == "029") {
                TrataServico029(static_cast<int32_t>(d.size() - 3), d.data() + 3);
            } else {
                // Here the record code is itself the first character of the block, so it is put
                // back; without it the length check would be one short.
                std::string bloco(1, static_cast<char>(s.codigoReal));
                bloco += d;
                r.erro = CarregaProdutos(bloco);
            }
        } else {
            switch (std::toupper(s.codigo)) {
            case 'Z':
                r.z.assign(d.substr(0, kMaximoConfirmacao));
                r.temZ = true;
                break;
            case 'D':
                DefineTextoDisplay(d.data(), static_cast<int32_t>(d.size()));
                break;
            case 'H':
                r.h.assign(d.substr(0, kMaximoH));
                r.temH = true;
                break;
            case 'Q':
                // The prefix match guarantees at least three characters, so the size passed on
                // cannot be negative.
                if (d.substr(0, 3) == "029")
                    TrataServico029(static_cast<int32_t>(d.size() - 3), d.data() + 3);
                break;
            default:
                break;
            }
        }
        p += s.consumidos;
        tamanho -= s.consumidos;
    }
    // Lack of memory reaches the callers as -100, the same as an invalid block.
    if (r.erro == -4) r.erro = -100;
    return r;
}

// Returns 0 on success, the positive response code when the reply carries one, or a negative local
// error. With consulta true it stops after the display message: no receipt, Z record or pending
// entry is required.
int32_t EnviaRecebeFuncionalCard(int32_t tamanho, uint16_t palavra, bool consulta) {
    uint16_t codigo = 0;
    const int32_t n =
        EnviaRecebeNavro(consulta ? 0 : 1, kRequisicaoPbm, palavra, tamanho, &codigo, 1);
    if (RequisicaoRecusada()) return kListaVazia;
    if (n < 1) return kSemResposta;
    // Must precede LeResposta, which refills the text from D records; otherwise a message from an
    // earlier exchange could be shown.
    LimpaTextoDisplay();
    bool comprovanteCarregado = false;
    Comprovante* comprovante = ComprovanteNavro();
    if (comprovante) {
        ComprovanteLimpa(comprovante);
        comprovanteCarregado =
            ComprovanteCarregaResposta(comprovante, "10", 1, 2, RespostaNavro(), n, 0) > 0;
    }
    // The reply is parsed before its code is examined, so products may be stored even when the
    // code is nonzero. The length is capped at the size of the reply buffer.
    const RespostaFuncionalCard r = LeResposta(RespostaNavro(), std::min(n, kTamanhoRespostaNavro));
    if (codigo != 0) {
        ApagaRequisicaoPendente();
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return codigo;
    }
    if (r.erro != 0) {
        if (!consulta) ApagaRequisicaoPendente();
        return r.erro;
    }
    if (TextoDisplayRecebido()) ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoDisplay(), nullptr);
    if (consulta) return 0;
    // A sale-type reply counts as complete only with both the Z record and a loaded receipt.
    if (!r.temZ || !comprovanteCarregado || !comprovante) {
        ExibeMensagemResposta(0, RespostaNavro(), 0);
        return kSemResposta;
    }
    // The pending entry is written before any result is handed over and concluded only after the
    // fields, both receipt copies and the Z text were accepted. The -2 exits in between leave
    // without calling Conclui.
    GuardaPendenteTerminal pendente(kRequisicaoPbm);
    if (pendente.Grava(kRedeFuncionalCard, r.z.data(), static_cast<int32_t>(r.z.size()), 0) != 0) {
        TraceTexto("FuncionalCard", "Pendente", "nao gravado");
        return -30;
    }
    // The H record is optional; only a failure to deliver one that arrived stops the flow.
    if (r.temH && !EntregaCamposHAprovacao(r.h, false)) return -2;
    if (ComprovanteEntregaVias(comprovante, kViaCliente, 0) != 0 ||
        ComprovanteEntregaVias(comprovante, kViaEstabelecimento, 0) != 0 ||
        RecebeResultadoComServidor(r.z.c_str()) != 0)
        return -2;
    ComprovanteGuardaReimpressao(comprovante, kViaEstabelecimento);
    pendente.Conclui();
    return 0;
}

// Common start of every request. The transaction is "01" consultation, "02" sale, "03"
// cancellation, "04" card consultation or "05" pre-authorisation.
EscritorCampos& Cabecalho(EscritorCampos& e, const char* transacao) {
    return e.Texto("184").Adm().Texto("184").Texto(transacao);
}

// Field 14 is the one filled by the typed-card step, so "2" means typed and "1" covers the rest.
EscritorCampos& ModoCartao(EscritorCampos& e) {
    return e.Texto(CampoPreenchido(14) ? "2" : "1").Cartao();
}

// An overflowed request is stopped here, so an incomplete one is never sent.
int32_t Envia(const EscritorCampos& e, bool consulta) {
    if (e.Excedida()) return kListaVazia;
    return EnviaRecebeFuncionalCard(e.Tamanho(), e.Palavra(), consulta);
}

// A medicine's positions sent: 0-37, 62-77 and 80-89.
void AcrescentaMedicamento(EscritorCampos& e, const char* p) {
    // Sends 38 + 16 + 10 = 64 of the 96 characters; positions 38-61, 78-79 and 90-95 stay behind.
    e.P(p, 38).P(p + 62, 16).P(p + 80, 10);
}

// ---- The medicine collector ----

enum class Tipo { Data, Numero, Texto };
// One piece of a typed medicine: its place in the 96-character record, its accepted length, and
// how to prompt for it when it was not supplied.
struct Parte {
    std::size_t posicao, largura, minimo;
    Tipo tipo;
    int32_t comando, tipoCampo, mensagem;
};
// The order is also the input format, because pieces of a semicolon line are matched by index.
// Positions covered by no entry stay zero bytes, and AcrescentaMedicamento does not send them.
constexpr Parte kPartes[] = {
    {0, 8, 8, Tipo::Data, CMD_COLETA_CAMPO, 1029, 4121},
    {8, 1, 1, Tipo::Numero, CMD_COLETA_CAMPO, 4033, 4113},
    {9, 12, 1, Tipo::Numero, CMD_COLETA_CAMPO, 1023, 4108},
    {21, 2, 2, Tipo::Texto, CMD_COLETA_CAMPO, 1024, 165},
    {23, 2, 1, Tipo::Numero, CMD_COLETA_CAMPO, 1040, 4109},
    {25, 13, 13, Tipo::Numero, CMD_COLETA_CAMPO, 1012, 4105},
    {62, 8, 0, Tipo::Numero, CMD_COLETA_VALOR, 1043, 4110},
    {70, 8, 0, Tipo::Numero, CMD_COLETA_VALOR, 1044, 4124},
    {80, 4, 0, Tipo::Numero, CMD_COLETA_CAMPO, 1046, 4111},
    {84, 4, 0, Tipo::Numero, CMD_COLETA_CAMPO, 1013, 4112},
    {88, 2, 0, Tipo::Numero, CMD_COLETA_CAMPO, 1047, 4114},
};

// Puts one part in its place. false: a size error (message 305) or a date refused (its own
// message).
bool Preenche(char* registro, const Parte& p, const std::string& texto) {
    if (texto.size() < p.minimo || texto.size() > p.largura) {
        ExibeTamanhoInvalidoPbm();
        return false;
    }
    char* destino = registro + p.posicao;
    switch (p.tipo) {
    case Tipo::Data:
        // Minimum and width are both 8 for the date, so the copy below fills the field exactly.
        if (ValidaDataAteHoje(texto.c_str()) != 0) return false;
        std::memset(destino, '0', p.largura);
        std::memcpy(destino, texto.data(), texto.size());
        break;
    case Tipo::Numero: {
        char digitos[32];
        // Right-aligned over zeros: "12" in a width of 4 becomes "0012", and no digits at all
        // leave only zeros. The subtraction relies on the length test at the top, which keeps the
        // text within the width.
        SoDigitosSemZerosPbm(texto.c_str(), digitos, sizeof digitos);
        const std::size_t n = std::strlen(digitos);
        std::memset(destino, '0', p.largura);
        std::memcpy(destino + p.largura - n, digitos, n);
        break;
    }
    case Tipo::Texto:
        // Left-aligned, padded with spaces and in upper case. The unsigned char cast matters
        // because toupper is undefined for negative values.
        std::memset(destino, ' ', p.largura);
        for (std::size_t i = 0; i < texto.size(); ++i)
            destino[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(texto[i])));
        break;
    }
    return true;
}

// Adds medicines to the list until the date prompt is answered with nothing, then moves on. Both
// RET_REPETE and a new round keep the medicines already stored; IniciaFuncionalCard is what
// discards them.
int32_t ColetaProdutosFuncionalCard(PassoFluxo*) {
    Lista*& lista = ListaMedicamentosPbm();
    if (!lista && !RecriaListaMedicamentosPbm()) {
        TraceTexto("ColetaProdutosFuncionalCard", "Erro", "Erro na criacao da lista");
        return -4;
    }
    char b[kTamanhoResposta];
    for (;;) {
        char registro[kTamanhoProduto] = {};
        std::memset(b, 0, sizeof b);
        // Accepts up to 113 characters rather than 8 because the answer may be a date or a whole
        // line; eleven pieces at full width take 64 characters plus 10 separators.
        const int32_t r = ColetaCampo(CMD_COLETA_CAMPO, 1029, 0, 113, TextoMensagem(4121), b);
        if (r != COLETA_OK && r != kRespostaLinha) return -2;
        if (!b[0]) return RET_PROXIMO;
        std::vector<std::string> partes;
        if (r == kRespostaLinha) {
            // Starting with one empty piece keeps blank positions: "a;;b" gives three pieces, so
            // the indexes still match kPartes.
            partes.emplace_back();
            for (const char* c = b; *c; ++c) {
                if (*c == ';')
                    partes.emplace_back();
                else
                    partes.back() += *c;
            }
            // One closing semicolon is tolerated; any other difference in the count rejects the
            // line.
            if (partes.size() == std::size(kPartes) + 1 && partes.back().empty()) partes.pop_back();
            if (partes.size() != std::size(kPartes)) {
                ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(4137), nullptr);
                return RET_REPETE;
            }
        } else {
            partes.emplace_back(b);
        }
        for (std::size_t i = 0; i < std::size(kPartes); ++i) {
            const Parte& p = kPartes[i];
            // Happens only after a plain date, since a line has already been checked to hold every
            // piece.
            if (i >= partes.size()) {
                std::memset(b, 0, sizeof b);
                if (ColetaCampo(p.comando, p.tipoCampo, static_cast<uint16_t>(p.minimo),
                                static_cast<uint16_t>(p.largura), TextoMensagem(p.mensagem),
                                b) != COLETA_OK)
                    return -2;
                partes.emplace_back(b);
            }
            // Drops only the medicine being typed; its record is local and has not reached the
            // list.
            if (!Preenche(registro, p, partes[i])) return RET_REPETE;
        }
        // Checked once the medicine is complete, so an eleventh is typed in full before message
        // 4138 refuses it.
        if (static_cast<std::size_t>(ListaObtemQuantidade(lista)) >= kMaximoMedicamentos) {
            ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(4138), nullptr);
            return RET_REPETE;
        }
        char* item = static_cast<char*>(NovoItemPbm(kTamanhoProduto));
        if (!item) {
            TraceTexto("ColetaProdutosFuncionalCard", "Erro", "Falta de memoria");
            return -4;
        }
        std::memcpy(item, registro, kTamanhoProduto);
        if (!ListaInsereFim(lista, item)) {
            MEMORIA_LIBERA(item);
            return -4;
        }
    }
}

// ---- Final steps ----

int32_t ConsultaAutorizacaoFuncionalCard(PassoFluxo*) {
    // Named so that it lives until the function returns; an unnamed temporary would be destroyed
    // at the end of this statement.
    const LimpezaRequisicaoNavro limpeza;
    // Comes before the exchange because parsing the reply appends to this table; products of a
    // previous consultation would otherwise remain.
    if (!RecriaProdutos()) return -4;
    EscritorCampos e;
    ModoCartao(Cabecalho(e, "01")).Campo(25).Texto("VRS:3");
    if (const int32_t r = Envia(e, true); r != 0) return r;
    return EntregaProdutosFuncionalCard();
}

int32_t ExecutaVendaFuncionalCard(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    // Without a full header the fixed slices read below would not all be there.
    if (ListaObtemQuantidade(estado.produtos) < 1 || estado.cabecalho.n < kTamanhoCabecalho)
        return kListaVazia;
    // Refuses with -110 when the code typed for the sale differs from the consulted one, so the
    // stored products cannot be sold under another authorisation.
    if (estado.autorizacao.Vista() != CampoOuVazio(ObtemCampo(25))) return -110;
    EscritorCampos e;
    ModoCartao(Cabecalho(e, "02"))
        .Campo(25)
        .Texto(std::string(estado.cabecalho.Vista().substr(15, 12)).c_str());
    // Resends header positions 2 to 50, the fields 4001 to 4006, followed by the two-digit product
    // count.
    e.P(estado.cabecalho.t + 2, 49).P(estado.cabecalho.t + 83, 2);
    for (void* i = ListaObtemPrimeiro(estado.produtos); i; i = ListaObtemProximo(estado.produtos))
        AcrescentaMedicamento(e, static_cast<const char*>(i));
    e.Fim().Texto("VRS:3");
    return Envia(e, false);
}

int32_t ExecutaCancelamentoFuncionalCard(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    // Field 28 comes from the cancellation table, fields 26 and 13 from the steps after the card;
    // unlike the other requests, no card mode is sent.
    Cabecalho(e, "03").Campo(26).Campo(13).Cartao().CampoDigitos(28);
    return Envia(e, false);
}

int32_t ExecutaConsultaCartaoFuncionalCard(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    ModoCartao(Cabecalho(e, "04"));
    return Envia(e, true);
}

// Sent as a sale-type request, so success requires a Z record and a receipt. The products returned
// are delivered and then released whatever the outcome, so a sale cannot start from them.
int32_t ExecutaPreAutorizacaoFuncionalCard(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    if (!RecriaProdutos()) return -4;
    Lista* lista = ListaMedicamentosPbm();
    const int32_t n = ListaObtemQuantidade(lista);
    if (n < 1) {
        TraceTexto("ExecutaPreAutorizacaoFuncionalCard", "Erro", "Lista de medicamentos vazia");
        return kListaVazia;
    }
    char quantidade[12];
    // The collector stops at ten medicines, so two digits suffice: three give "03".
    std::snprintf(quantidade, sizeof quantidade, "%02d", static_cast<int>(n));
    EscritorCampos e;
    ModoCartao(Cabecalho(e, "05"));
    // There is no consulted header to copy, so 61 fixed characters take its place: 12 spaces, 37
    // zeros and 12 spaces.
    e.P(std::string(12, ' ').c_str())
        .P('0')
        .P(std::string(36, '0').c_str())
        .P(std::string(12, ' ').c_str())
        .P(quantidade);
    for (void* i = ListaObtemPrimeiro(lista); i; i = ListaObtemProximo(lista))
        AcrescentaMedicamento(e, static_cast<const char*>(i));
    e.Fim().Texto("VRS:3");
    int32_t r = Envia(e, false);
    if (r == 0) r = EntregaProdutosFuncionalCard();
    LiberaProdutos();
    return r;
}

// Must run before the other steps of modules 563 and 564: it empties the medicine list and selects
// the branch.
int32_t IniciaFuncionalCard(PassoFluxo*) {
    Lista*& lista = ListaMedicamentosPbm();
    if (lista) ListaDestroiLiberandoItens(lista);
    lista = nullptr;
    // Both are cleared because the state persists; a flag left from an earlier run could send the
    // flow down the wrong branch.
    estado.preAutorizacao = estado.consultaCartao = 0;
    if (estado.modalidade == 563)
        estado.preAutorizacao = 1;
    else if (estado.modalidade == 564)
        estado.consultaCartao = 1;
    else {
        TraceTexto("IniciaFuncionalCard", "Modalidade invalida", "");
        return -3;
    }
    return RET_PROXIMO;
}

void DefineModalidadeFuncionalCard(int32_t codigo) {
    estado.modalidade = codigo;
}

// ---- Flows ----

int32_t* Supervisor() {
    // The cast is needed because the step takes a non-const pointer while the settings are read as
    // const.
    return const_cast<int32_t*>(&Ajustes().deveColetarCodigoSupervisor);
}

constexpr PassoFluxo CartaoLido() {
    return Coleta(0, 7, -1, 0, 39, nullptr, nullptr);
}
constexpr PassoFluxo CartaoDigitado() {
    return Coleta(114, 14, 512, 13, 19, nullptr, nullptr);
}
constexpr PassoFluxo MenuCartao() {
    return Menu(156, 0, nullptr, 1, 1);
}

PassoFluxo fimConsulta[] = {Final(ConsultaAutorizacaoFuncionalCard)};
PassoFluxo magneticoConsulta[] = {Rotulo(9), CartaoLido(), Desvio(fimConsulta)};
PassoFluxo digitadoConsulta[] = {CartaoDigitado(), Desvio(fimConsulta)};
// Both card options end in the same final step, so they differ only in how the card is captured;
// the sale table repeats this shape.
PassoFluxo consulta[] = {
    Coleta(52, 25, 1030, 1, 12, nullptr, nullptr),
    MenuCartao(),
    Opcao(145, 30, -1, nullptr, nullptr, magneticoConsulta),
    Opcao(108, 29, -1, nullptr, nullptr, digitadoConsulta),
    FimMenu(),
    Final(ExibeCartaoNaoAceito),
};

PassoFluxo fimVenda[] = {Final(ExecutaVendaFuncionalCard)};
PassoFluxo magneticoVenda[] = {Rotulo(9), CartaoLido(), Desvio(fimVenda)};
PassoFluxo digitadoVenda[] = {CartaoDigitado(), Desvio(fimVenda)};
PassoFluxo venda[] = {
    Coleta(52, 25, 1030, 1, 12, nullptr, nullptr),
    MenuCartao(),
    Opcao(145, 30, -1, nullptr, nullptr, magneticoVenda),
    Opcao(108, 29, -1, nullptr, nullptr, digitadoVenda),
    FimMenu(),
    Final(ExibeCartaoNaoAceito),
};

// Shared by both card options and collected after the card, although fields 26 and 13 precede it
// in the request.
PassoFluxo dadosCancelamento[] = {
    Coleta(21, 26, 515, 8, 8, nullptr, nullptr),
    Coleta(86, 13, 516, 0, 14, nullptr, nullptr),
    Final(ExecutaCancelamentoFuncionalCard),
};
PassoFluxo magneticoCancelamento[] = {Rotulo(9), CartaoLido(), Desvio(dadosCancelamento)};
PassoFluxo digitadoCancelamento[] = {CartaoDigitado(), Desvio(dadosCancelamento)};
PassoFluxo cancelamento[] = {
    Coleta(18, 27, 500, 0, 20, Supervisor(), nullptr),
    Coleta(167, 28, 146, 0, 13, nullptr, nullptr),
    MenuCartao(),
    Opcao(145, 30, -1, nullptr, nullptr, magneticoCancelamento),
    Opcao(108, 29, -1, nullptr, nullptr, digitadoCancelamento),
    FimMenu(),
    Final(ExibeCartaoNaoAceito),
};

PassoFluxo consultaCartao[] = {Final(ExecutaConsultaCartaoFuncionalCard)};
PassoFluxo preAutorizacao[] = {
    Chamada(ColetaProdutosFuncionalCard),
    Final(ExecutaPreAutorizacaoFuncionalCard),
};
// The flags are read through their addresses when the flow runs, not when the table is built. The
// last step serves the case where neither is set, which IniciaFuncionalCard already rejects with
// -3.
PassoFluxo ramo[] = {
    Desvio(consultaCartao, &estado.consultaCartao),
    Desvio(preAutorizacao, &estado.preAutorizacao),
    Final(ExibeTrnNaoHabilitada),
};
PassoFluxo magneticoModalidade[] = {Rotulo(9), CartaoLido(), Desvio(ramo)};
PassoFluxo digitadoModalidade[] = {CartaoDigitado(), Desvio(ramo)};
PassoFluxo modalidade[] = {
    Chamada(IniciaFuncionalCard),
    MenuCartao(),
    Opcao(145, 30, -1, nullptr, nullptr, magneticoModalidade),
    Opcao(108, 29, -1, nullptr, nullptr, digitadoModalidade),
    FimMenu(),
    Final(ExibeCartaoNaoAceito),
};

PassoFluxo* CabecaConsulta() {
    return consulta;
}
PassoFluxo* CabecaVenda() {
    return venda;
}
PassoFluxo* CabecaCancelamento() {
    return cancelamento;
}
PassoFluxo* CabecaModalidade() {
    return modalidade;
}

} // namespace

// Leaves the product table in place, but a sale still needs the header and code cleared here, so a
// new consultation is required first.
void LimpaFuncionalCard() {
    estado.cabecalho.Limpa();
    estado.autorizacao.Limpa();
}

void FinalizaFuncionalCard() {
    LiberaProdutos();
    LimpaFuncionalCard();
}

// Loads products from a reply the caller already holds, replacing the current table. Whatever was
// read is delivered even after a parse error, and only that error is returned.
int32_t LeProdutosFuncionalCard(const uint8_t* dados, int32_t tamanho) {
    if (!RecriaProdutos()) return -4;
    const int32_t r = LeResposta(dados, tamanho).erro;
    EntregaProdutosFuncionalCard();
    return r;
}

// The list remains owned by this module and may be null; the pointer stops being valid when the
// table is remade or released.
Lista* ListaProdutosFuncionalCard() {
    return estado.produtos;
}

void RegistraFuncionalCard() {
    RegistraFuncaoModulo(560, 560, CabecaConsulta, nullptr);
    RegistraFuncaoModulo(561, 561, CabecaVenda, nullptr);
    // Modules 563 and 564 share one table, so the extra function passes on which of them was
    // chosen.
    RegistraFuncaoModulo(562, 562, CabecaCancelamento, nullptr);
    RegistraFuncaoModulo(563, 564, CabecaModalidade, nullptr, DefineModalidadeFuncionalCard);
}
