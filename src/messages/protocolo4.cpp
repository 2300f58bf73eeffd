/*
 * Builds, sends and parses messages whose body is a run of blocks, each with a kind byte, a 16-bit
 * length and its items. EnviaRecebeNavro4 checks the call and leaves the disk records, connection,
 * send and wait to EnviaRecebeNavro4ComTentativas, which tries again when a send or a wait fails.
 * EnviaRecebeReenvioNavro4 follows the same path for a body supplied by its caller and writes no
 * records. Both finish in ConcluiResposta, which parses the shared reply buffer into a linked list
 * and passes the items to the display or the field store. Records must be written before the send,
 * and the re-send record goes only after the reply has parsed.
 */
#include "messages/protocolo4.h"

#include "CliNavro.h"
#include "session/ArmazemCampos.h"
#include "session/Configuracao.h"
#include "session/DialogoHost.h"
#include "session/ContextoChamada.h"
#include "session/PontoAborto.h"
#include "foundation/BytesLE.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/biblsalvadados.h"
#include "messages/Comunicacao.h"
#include "messages/Conexao.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/MensagemResposta.h"
#include "messages/Pendente.h"
#include "messages/RequisicaoNavro.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int32_t kMensagemAguarde = 5;
constexpr int32_t kTentativasConexao = 3;
// This field holds raw bytes with an explicit length; LeCampoTransacao reads the others as
// NUL-terminated text.
constexpr int32_t kCampoBinario = 120;
// Reply frame offsets.
constexpr int32_t kPosicaoCodigoResposta = 9;
constexpr int32_t kPosicaoAprovacaoRede = 10;
// Nothing was sent because a record that must precede the send could not be kept.
constexpr int32_t kErroRegistro = -2;

// Bodies and replies may carry card data: our copies are wiped before release.
struct BytesLimpos {
    std::vector<uint8_t> bytes;
    BytesLimpos(const void* dados, int32_t n)
        : bytes(static_cast<const uint8_t*>(dados), static_cast<const uint8_t*>(dados) + n) {}
    // Runs during stack unwinding as well, so a host abort in the middle of an exchange still
    // wipes the copy.
    ~BytesLimpos() { ApagaBufferSeguro(bytes.data(), bytes.size()); }
    BytesLimpos(const BytesLimpos&) = delete;
    BytesLimpos& operator=(const BytesLimpos&) = delete;
    const uint8_t* dados() const { return bytes.data(); }
    int32_t tamanho() const { return static_cast<int32_t>(bytes.size()); }
};

// Frees a parsed list whatever way the processing is left (a host abort included).
struct ListaGuardada {
    ItemProtocolo4* lista;
    ~ListaGuardada() { Protocolo4LiberaLista(lista); }
};

// ---- Parsing ----

// Fixed header of an item by kind.
int32_t CabecalhoItem(uint8_t tipo) {
    switch (tipo) {
    case kItemTipo6:
    case kItemTipo9:
        return 5;
    case kItemTipo7:
        return 4;
    case kItemTipo8:
        return 8;
    default:
        return 0;
    }
}

// One item of the block's remaining bytes; its size, or -1 when its header or data run past
// them, or memory ran out.
int32_t InterpretaItem(ItemProtocolo4* lista, uint8_t tipo, const uint8_t* p, int32_t resto) {
    const int32_t cabecalho = CabecalhoItem(tipo);
    // This check comes before any read of p, because a truncated block may leave fewer bytes than
    // the header needs.
    if (resto < cabecalho) return -1;
    const uint16_t codigo = LeU16LE(p);
    if (tipo == kItemTipo8) {
        if (!Protocolo4InsereItemTipo8(lista, codigo, LeU16LE(p + 2), LeU16LE(p + 4),
                                       LeU16LE(p + 6)))
            return -1;
        return cabecalho;
    }
    const uint8_t atributo = tipo == kItemTipo6 ? p[2] : 0;
    // In kinds 6, 7 and 9 the data length is the last two header bytes: offset 3 for the 5-byte
    // headers, offset 2 for the 4-byte one. With 9 bytes left in a kind 6 block, a length of 4
    // fits exactly and returns 9, while a length of 5 returns -1.
    const uint16_t n = LeU16LE(p + cabecalho - 2);
    if (n > resto - cabecalho) return -1;
    if (!Protocolo4InsereItem(lista, tipo, codigo, atributo, 0, 0, 0, n, p + cabecalho))
        return -1;
    return cabecalho + n;
}

// A block of that kind at p: 0 when the kind byte differs, -1 when malformed, else the
// bytes it takes.
int32_t InterpretaBloco(ItemProtocolo4* lista, uint8_t tipo, const uint8_t* p, int32_t resto) {
    // Returning 0 is not an error: it lets the caller try the next kind at the same position.
    if (resto < 1 || p[0] != tipo) return 0;
    if (resto < kCabecalhoBlocoProtocolo4 || !lista) return -1;
    const int32_t tamanho = LeU16LE(p + 1);
    // Too short to hold any item: an empty block of its header alone.
    if (tamanho < 4) return kCabecalhoBlocoProtocolo4;
    if (tamanho > resto - kCabecalhoBlocoProtocolo4) return -1;
    const uint8_t* item = p + kCabecalhoBlocoProtocolo4;
    // The items must fill the block exactly. A kind 6 block of length 18 can hold two items with 4
    // data bytes each (9 + 9); one stray byte after them would be too short for a header and make
    // the whole block malformed.
    for (int32_t usado = 0; usado < tamanho;) {
        const int32_t n = InterpretaItem(lista, tipo, item + usado, tamanho - usado);
        if (n < 0) return -1;
        usado += n;
    }
    return kCabecalhoBlocoProtocolo4 + tamanho;
}

// ---- Reply processing ----

void ExibeTexto(const ItemProtocolo4* item, uint16_t minimoMaximo) {
    // The data can be passed as a C string because Protocolo4InsereItem adds a NUL after every
    // copy.
    ColetaCampo(CMD_MENSAGEM, -1, minimoMaximo, minimoMaximo,
                reinterpret_cast<const char*>(item->dados), nullptr);
}

// Items of the reply into the field store; texts for the operator shown when asked.
void TrataItensResposta(const ItemProtocolo4* lista, bool exibeTextos, uint16_t minimoMaximo) {
    const char* funcao = "EnviaRecebeNavro4";
    // Starts at the second node, since the head of the list carries no item.
    for (const ItemProtocolo4* item = lista->proximo; item; item = item->proximo) {
        // A text shown to the operator is not stored. When texts are not shown, the same item goes
        // on to the field store like any other.
        if (exibeTextos && (item->atributo & kAtributoTextoOperador)) {
            ExibeTexto(item, minimoMaximo);
            continue;
        }
        // A mapped field wins over the raw code: code 2005 goes to field 120, while a code without
        // a mapping is itself the field number.
        const int32_t campo = item->campo >= 0 ? item->campo : item->codigo;
        // Only kind 6 reaches the store. A kind 7 item with code 133 is mapped to field 63 on
        // insertion, yet it is traced and skipped here.
        if (item->tipo != kItemTipo6 || campo >= NUMERO_CAMPOS) {
            TraceInteiro(funcao, "indice inexistente", item->codigo);
            continue;
        }
        const int32_t falha = campo == kCampoBinario
                                  ? ArmazenaCampoBinario(campo, item->dados, item->tamanho)
                                  : ArmazenaCampoTamanho(campo, item->dados, item->tamanho);
        // A field that cannot be stored is traced and the remaining items are still handled; the
        // result of the exchange does not change.
        if (falha) TraceInteiro(funcao, "FaltaMemoria", campo);
    }
}

// The result of a reply frame of r bytes in the reply buffer.
int32_t ResultadoResposta(const uint8_t* resposta) {
    const uint8_t codigo = resposta[kPosicaoCodigoResposta];
    const uint8_t aprovacao = resposta[kPosicaoAprovacaoRede];
    // The approval byte takes precedence when it is set: code 5 with approval 0 gives 5, code 5
    // with approval 3 gives 3, and only two zeros give 0. No length is passed in, so the caller
    // must have checked the frame size first.
    const int32_t resultado = aprovacao != 0 ? aprovacao : codigo;
    if (resultado != 0) {
        TraceInteiro("EnviaRecebeNavro4", "CodigoResposta", codigo);
        TraceInteiro("EnviaRecebeNavro4", "FlgAprovacaoRede", aprovacao);
    }
    return resultado;
}

// Common end of both exchanges once a reply of r bytes is in the reply buffer: the body
// parsed, record "02" deleted, the items handled. The result, or -4.
int32_t ConcluiResposta(int32_t r, bool exibeTextos, uint16_t minimoMaximo) {
    const char* funcao = "EnviaRecebeNavro4";
    const uint8_t* resposta = RespostaNavro();
    // This also catches a wait that ended with 0 bytes, which EnviaRecebeNavro4 lets through as
    // not negative.
    if (!resposta || r < kTamanhoCabecalhoNavro || r > kTamanhoRespostaNavro) {
        TraceInteiro(funcao, "TamanhoResposta", r);
        return kErroCorpoProtocolo4;
    }
    const int32_t resultado = ResultadoResposta(resposta);
    // The list holds copies of the data, so handling the items no longer depends on the reply
    // buffer.
    ListaGuardada itens{Protocolo4InterpretaCorpo(resposta + kTamanhoCabecalhoNavro,
                                                  r - kTamanhoCabecalhoNavro)};
    // Leaving here keeps the re-send record on disk, because a reply that cannot be parsed does
    // not count as an answer.
    if (!itens.lista) {
        TraceTamanho(funcao, "CorpoInvalido", r - kTamanhoCabecalhoNavro);
        return kErroCorpoProtocolo4;
    }
    // The server has answered: from here on a crash or a host abort must not bring the
    // request back to be sent again.
    if (ApagaChaveReenvio4() != 0) TraceTexto(funcao, "ApagaReenvio4", "falhou");
    TrataItensResposta(itens.lista, exibeTextos, minimoMaximo);
    TraceTexto(funcao, "Fim de envio", "");
    return resultado;
}

bool Conectado() {
    return ConexaoAtiva() && ServidorConectado();
}

// One try's wait; a host abort leaves the link (a reply may still come on it) and the
// server is not chosen again before its pending work is settled.
int32_t AguardaResposta4(uint16_t* codigoResposta, int32_t interativo) {
    uint16_t codigo = 0, requisicao = 0;
    int32_t r;
    try {
        r = AguardaRespostaTrn(RespostaNavro(), kTamanhoRespostaNavro, &codigo, &requisicao, 1,
                               TempoRespostaServidor(), interativo);
    } catch (...) {
        DesconectaServidor();
        MarcaConexaoPerdida();
        throw;
    }
    // The code is handed over only with a reply, so after a failed wait the caller's variable
    // keeps its earlier value.
    if (r >= 0 && codigoResposta) *codigoResposta = codigo;
    return r;
}

int32_t Tentativas() {
    // One try per configured server, with at least one even when the configuration says 0.
    return std::clamp(Configuracao().quantidadeServidores, 1, kMaximoServidores);
}

bool CorpoValido(const void* corpo, int32_t tamanho) {
    // A null body is accepted only with size 0; the upper bound is the capacity of the request
    // buffer.
    return tamanho >= 0 && tamanho <= kTamanhoRequisicaoNavro && (corpo || tamanho == 0);
}

} // namespace

// ---- Item lists ----

ItemProtocolo4* Protocolo4CriaLista() {
    void* bloco = MEMORIA_ALOCA(sizeof(ItemProtocolo4));
    if (!bloco) {
        TraceTexto("Protocolo4CriaLista", "FaltaMemoria", "");
        return nullptr;
    }
    return new (bloco) ItemProtocolo4{};
}

// Translates the item codes whose field number differs from the code itself. -1 means no
// translation, and TrataItensResposta then uses the code; kind 9 is never translated.
int32_t Protocolo4CampoItem(uint8_t tipo, uint16_t codigo) {
    if (tipo != kItemTipo6 && tipo != kItemTipo7 && tipo != kItemTipo8) return -1;
    switch (codigo) {
    case 133:
        return 63;
    case 602:
        return 33;
    case 2005:
        return 120;
    default:
        return -1;
    }
}

ItemProtocolo4* Protocolo4InsereItem(ItemProtocolo4* lista, uint8_t tipo, uint16_t codigo,
                                     uint8_t atributo, uint16_t valor1, uint16_t valor2,
                                     uint16_t valor3, uint16_t tamanho, const void* dados) {
    const char* funcao = "Protocolo4InsereItem";
    if (!lista || (!dados && tamanho > 0)) return nullptr;
    void* bloco = MEMORIA_ALOCA(sizeof(ItemProtocolo4));
    // One byte more than the data, for the closing NUL. The sum is done in 32 bits, so a length of
    // 65535 asks for 65536 bytes instead of wrapping to 0.
    auto* copia = static_cast<uint8_t*>(MEMORIA_ALOCA(static_cast<int32_t>(tamanho) + 1));
    if (!bloco || !copia) {
        TraceInteiro(funcao, "FaltaMemoria", tamanho);
        // Either allocation may be the one that failed, so both pointers are released
        // conditionally.
        MEMORIA_LIBERA_SE(bloco);
        MEMORIA_LIBERA_SE(copia);
        return nullptr;
    }
    if (tamanho > 0) std::memcpy(copia, dados, tamanho);
    copia[tamanho] = 0;
    auto* item = new (bloco) ItemProtocolo4{};
    item->tipo = tipo;
    item->codigo = codigo;
    item->campo = Protocolo4CampoItem(tipo, codigo);
    item->atributo = atributo;
    item->valor1 = valor1;
    item->valor2 = valor2;
    item->valor3 = valor3;
    item->tamanho = tamanho;
    item->dados = copia;
    // The head's anterior points to the last item, which makes appending immediate without walking
    // the list. It is null while the list is empty, so the first item gets a null anterior and is
    // hung from the head's proximo instead.
    item->anterior = lista->anterior;
    if (lista->anterior)
        lista->anterior->proximo = item;
    else
        lista->proximo = item;
    lista->anterior = item;
    return item;
}

ItemProtocolo4* Protocolo4InsereItemTipo6(ItemProtocolo4* lista, uint16_t codigo,
                                          uint8_t atributo, uint16_t tamanho, const void* dados) {
    return Protocolo4InsereItem(lista, kItemTipo6, codigo, atributo, 0, 0, 0, tamanho, dados);
}

ItemProtocolo4* Protocolo4InsereItemTipo7(ItemProtocolo4* lista, uint16_t codigo,
                                          uint16_t tamanho, const void* dados) {
    return Protocolo4InsereItem(lista, kItemTipo7, codigo, 0, 0, 0, 0, tamanho, dados);
}

ItemProtocolo4* Protocolo4InsereItemTipo8(ItemProtocolo4* lista, uint16_t codigo,
                                          uint16_t valor1, uint16_t valor2, uint16_t valor3) {
    return Protocolo4InsereItem(lista, kItemTipo8, codigo, 0, valor1, valor2, valor3, 0, nullptr);
}

ItemProtocolo4* Protocolo4InsereItemTipo9(ItemProtocolo4* lista, uint16_t codigo,
                                          uint8_t naoUsado, uint16_t tamanho, const void* dados) {
    (void)naoUsado; // the byte is sent as 0 and read back as nothing
    return Protocolo4InsereItem(lista, kItemTipo9, codigo, 0, 0, 0, 0, tamanho, dados);
}

ItemProtocolo4* Protocolo4LiberaLista(ItemProtocolo4* lista) {
    if (!lista) return nullptr;
    for (ItemProtocolo4* item = lista->proximo; item;) {
        // The link is read before the node is released, as it lies inside that node.
        ItemProtocolo4* proximo = item->proximo;
        MEMORIA_LIBERA(item->dados);
        MEMORIA_LIBERA(item);
        item = proximo;
    }
    MEMORIA_LIBERA(lista);
    // Returns null so that a caller can release and clear its pointer, or fail, in one statement,
    // as Protocolo4InterpretaCorpo does.
    return nullptr;
}

// ---- Blocks ----

int32_t Protocolo4GravaItemTipo6(uint8_t* buffer, int32_t espaco, uint16_t codigo,
                                 uint8_t atributo, uint16_t tamanho, const void* dados) {
    // The test on espaco < 5 comes first so that espaco - 5 cannot be negative when compared. Four
    // data bytes need espaco of at least 9, and the function then returns 9.
    if (!buffer || (!dados && tamanho > 0) || espaco < 5 || tamanho > espaco - 5) return -1;
    uint8_t* p = EscreveU16LE(buffer, codigo);
    *p++ = atributo;
    p = EscreveU16LE(p, tamanho);
    if (tamanho > 0) std::memcpy(p, dados, tamanho);
    return 5 + tamanho;
}

int32_t Protocolo4MontaBlocoTipo6(uint8_t* buffer, int32_t tamanho, const ItemProtocolo4* lista) {
    if (!buffer || tamanho < 4) return -1;
    buffer[0] = kItemTipo6;
    // A placeholder: the real length is known only after the items are written, and is filled in
    // at the end.
    EscreveU16LE(buffer + 1, 0);
    int32_t usado = kCabecalhoBlocoProtocolo4;
    for (const ItemProtocolo4* item = lista ? lista->proximo : nullptr; item;
         item = item->proximo) {
        // Items of other kinds are left out without an error.
        if (item->tipo != kItemTipo6) continue;
        // Room for the item and one spare byte after it.
        const int32_t n = Protocolo4GravaItemTipo6(buffer + usado, tamanho - usado - 1,
                                                   item->codigo, item->atributo, item->tamanho,
                                                   item->dados);
        // The length field has 16 bits, so the items together may not pass 65535 bytes even when
        // the buffer has room. On failure the buffer holds a partial block whose length is still 0
        // and must not be sent.
        if (n < 0 || usado + n - kCabecalhoBlocoProtocolo4 > 0xFFFF) {
            TraceInteiro("Protocolo4MontaBlocoTipo6", "SemEspaco", item->codigo);
            return -1;
        }
        usado += n;
    }
    EscreveU16LE(buffer + 1, static_cast<uint16_t>(usado - kCabecalhoBlocoProtocolo4));
    return usado;
}

ItemProtocolo4* Protocolo4InterpretaCorpo(const uint8_t* corpo, int32_t tamanho) {
    const char* funcao = "Protocolo4InterpretaCorpo";
    if (!corpo && tamanho > 0) return nullptr;
    ItemProtocolo4* lista = Protocolo4CriaLista();
    if (!lista) return nullptr;
    int32_t posicao = 0;
    // Each pass tries the four kinds in turn at the current position. Blocks in the order 7, 6
    // take two passes: the first consumes the 7, the second the 6. A pass that consumes nothing
    // ends the loop, which happens at an unknown kind byte.
    for (bool avancou = true; avancou && posicao < tamanho;) {
        avancou = false;
        for (uint8_t tipo : {kItemTipo6, kItemTipo7, kItemTipo8, kItemTipo9}) {
            const int32_t n = InterpretaBloco(lista, tipo, corpo + posicao, tamanho - posicao);
            if (n < 0) {
                TraceInteiro(funcao, "BlocoInvalido", posicao);
                // One malformed block discards the items already parsed as well, so the caller
                // never sees half a reply.
                return Protocolo4LiberaLista(lista);
            }
            posicao += n;
            avancou = avancou || n > 0;
        }
    }
    // Bytes after the last recognised block are traced but do not invalidate the items before
    // them.
    if (posicao < tamanho) TraceInteiro(funcao, "Ignorados", tamanho - posicao);
    return lista;
}

// ---- Re-send record ----

int32_t GravaReenvioNavro4(uint8_t nid, int32_t requisicao, uint16_t palavra, const void* corpo,
                           int32_t tamanho) {
    const char* funcao = "GravaReenvioNavro4";
    if (!CorpoValido(corpo, tamanho) || tamanho > kMaximoCorpoReenvioNavro4) {
        TraceInteiro(funcao, "Tamanho", tamanho);
        return -1;
    }
    // The extra byte is for the NUL written after the body.
    const int32_t total = kCabecalhoReenvioNavro4 + tamanho + 1;
    auto* registro = static_cast<uint8_t*>(MEMORIA_ALOCA(total));
    if (!registro) {
        TraceTexto(funcao, "FaltaMemoria", "");
        return -2;
    }
    // The layout is version, request and word with 2 bytes each, nid with 1, body length with 2,
    // then the body. Numbers are little-endian, and a reader of the record depends on this order.
    uint8_t* p = EscreveU16LE(registro, kVersaoProtocolo4);
    p = EscreveU16LE(p, static_cast<uint16_t>(requisicao));
    p = EscreveU16LE(p, palavra);
    *p++ = nid;
    p = EscreveU16LE(p, static_cast<uint16_t>(tamanho));
    if (tamanho > 0) std::memcpy(p, corpo, static_cast<std::size_t>(tamanho));
    p[tamanho] = 0;
    const int32_t gravado = GravaChaveReenvio4(registro, total);
    // The wipe comes before the result is tested, so the body does not stay in released memory
    // when the write fails.
    ApagaBufferSeguro(registro, static_cast<std::size_t>(total));
    MEMORIA_LIBERA(registro);
    // Anything but the full size counts as a failure, a partial write included.
    if (gravado != total) {
        TraceInteiro(funcao, "FalhaGrava", total);
        return -1;
    }
    return 0;
}

// ---- Exchanges ----

int32_t EnviaRecebeNavro4ComTentativas(int32_t flags, int32_t requisicao, uint16_t palavra,
                                       int32_t tamanho, uint16_t* codigoResposta,
                                       int32_t interativo) {
    const char* funcao = "EnviaRecebeNavro4ComTentativas";
    const char* requisicaoNavro = RequisicaoNavro();
    if (!requisicaoNavro || !RespostaNavro() || !CorpoValido(requisicaoNavro, tamanho)) return -2;
    // Our own copy: the pending work run between tries uses the request buffer too.
    const BytesLimpos corpo(requisicaoNavro, tamanho);
    // The two flags are independent: one keeps a re-send record, the other an unanswered-request
    // record to be undone. A call may use both, either or none.
    const bool reenvio = flags & kFlagReenvio4;
    const bool pendente = flags & kFlagRequisicaoPendente4;
    int32_t resultado = -1;
    for (int32_t tentativa = 0; tentativa < Tentativas(); ++tentativa) {
        // 1. On disk before anything leaves, so a failure or a crash leaves it to re-send.
        if (reenvio && GravaReenvioNavro4(0, requisicao, palavra, corpo.dados(), tamanho) != 0) {
            TraceInteiro(funcao, "FalhaGravaReenvio", requisicao);
            return kErroRegistro;
        }
        // 2.
        if (!Conectado()) {
            DesconectaServidor();
            // A failed connection ends the exchange at once instead of using up a try, as the
            // connect call is given its own count of 3.
            if (ConectaServidorNavro(-1, interativo, kTentativasConexao) != 0) return -1;
        }
        // An earlier request of this server still waiting for its undo is settled first.
        if (pendente) {
            const int32_t livre = DesfazPendenteAnterior(interativo);
            if (livre == -1) return -1;
            // -1 stops everything, while any other non-zero result only costs this try and becomes
            // the final result if no later try succeeds.
            if (livre != 0) {
                resultado = livre;
                continue;
            }
        }
        // 3. The header word goes into the value slot of the unanswered-request record.
        const uint16_t nid = ProximoNid(pendente);
        const int32_t servidor = Configuracao().servidorAtual;
        // Written before the send, so that a crash between the two leaves a record from which the
        // request can be undone. The same nid goes into the record and the message.
        if (pendente && GravaRequisicaoPendente(requisicao, nid, palavra, 0, corpo.dados(), tamanho,
                                                servidor, MarcaPrevistaRequisicao()) <= 0) {
            TraceInteiro(funcao, "FalhaGravaPendente", servidor);
            return kErroRegistro;
        }
        // 4.
        const int32_t envio = EnviaTrn4Transacao(static_cast<uint16_t>(requisicao),
                                                 static_cast<uint8_t>(nid), palavra, corpo.dados(),
                                                 tamanho);
        if (envio != 0) {
            TraceInteiro(funcao, "FalhaEnvio", envio);
            if (pendente && Configuracao().quantidadeServidores > 1)
                ApagaRequisicaoPendenteServidor(servidor);
            DesconectaServidor();
            // The link is dropped after a failed send, so the next pass finds Conectado() false
            // and connects again.
            MarcaConexaoPerdida();
            resultado = envio;
            continue;
        }
        // 5.
        const int32_t r = AguardaResposta4(codigoResposta, interativo);
        if (r >= 0) return r;
        // The unanswered request is undone before the next server is tried. A re-send
        // record is left for the next call: re-sending it now and then trying again would
        // deliver the request twice; the undo of the unanswered request runs all the same.
        if (reenvio)
            DesfazRequisicoesNaoRespondidas();
        else
            ResolvePendencias();
        DesconectaServidor();
        MarcaConexaoPerdida();
        resultado = r;
    }
    return resultado;
}

int32_t EnviaRecebeNavro4(int32_t flags, int32_t requisicao, uint16_t palavra, int32_t tamanho,
                          int32_t modo) {
    const char* funcao = "EnviaRecebeNavro4";
    const bool exibe = modo == 1;
    // Mode 1 is interactive and shows messages; mode 2 and negative modes are interactive without
    // them; 0 and the remaining values are neither.
    const int32_t interativo = (modo == 1 || modo == 2 || modo < 0) ? 1 : 0;
    // The request number is cast to 16 bits further down, so a larger one is refused here instead
    // of being silently truncated: 65537 would go out as 1.
    if (requisicao < 0 || requisicao > 0xFFFF || tamanho < 0 || tamanho > kTamanhoRequisicaoNavro) {
        TraceInteiro(funcao, "Parametros", requisicao);
        return kSemComunicacao4;
    }
    // A re-send record of an earlier exchange that never got through is not overwritten.
    if ((flags & kFlagReenvio4) && ExisteArquivoChave("02", kParTerminal)) {
        TraceTexto(funcao, "ReenvioPendente", "");
        if (exibe) ExibeMensagemResposta(0, nullptr, 0);
        DefineFalhaConexao(1);
        return kSemComunicacao4;
    }
    if (exibe) ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoMensagem(kMensagemAguarde), nullptr);
    uint16_t codigo = 0;
    const int32_t r =
        EnviaRecebeNavro4ComTentativas(flags, requisicao, palavra, tamanho, &codigo, interativo);
    // The detailed negative codes go only to the trace; the caller gets the single value
    // kSemComunicacao4.
    if (r < 0) {
        TraceInteiro(funcao, "Sts", r);
        if (exibe) ExibeMensagemResposta(0, nullptr, 0);
        DefineFalhaConexao(1);
        return kSemComunicacao4;
    }
    DefineUltimoCodigoResposta(codigo);
    return ConcluiResposta(r, exibe, 0);
}

int32_t EnviaRecebeReenvioNavro4ComTentativas(uint8_t nid, int32_t requisicao, uint16_t palavra,
                                              const void* corpo, int32_t tamanho,
                                              uint16_t* codigoResposta, int32_t interativo) {
    const char* funcao = "EnviaRecebeReenvioNavro4ComTentativas";
    if (!RespostaNavro() || !CorpoValido(corpo, tamanho)) return -2;
    int32_t resultado = -1;
    for (int32_t tentativa = 0; tentativa < Tentativas(); ++tentativa) {
        if (!Conectado()) {
            DesconectaServidor();
            if (ConectaServidorNavro(-1, interativo, kTentativasConexao) != 0) return -1;
        }
        // A nid of 0 means none was kept, as in the records written by
        // EnviaRecebeNavro4ComTentativas; a new one is then drawn for each try. A non-zero nid is
        // repeated unchanged.
        const uint8_t nidEnvio = nid != 0 ? nid : static_cast<uint8_t>(ProximoNid());
        const int32_t envio = EnviaTrn4Transacao(static_cast<uint16_t>(requisicao), nidEnvio,
                                                 palavra, corpo, tamanho);
        if (envio != 0) {
            TraceInteiro(funcao, "FalhaEnvio", envio);
            DesconectaServidor();
            MarcaConexaoPerdida();
            resultado = envio;
            continue;
        }
        const int32_t r = AguardaResposta4(codigoResposta, interativo);
        // Stricter than the first exchange: a wait that returns 0 is a failed try here and is
        // reported as -1.
        if (r > 0) return r;
        // No pending work is run from here: the re-send is itself part of it.
        DesconectaServidor();
        MarcaConexaoPerdida();
        resultado = r < 0 ? r : -1;
    }
    return resultado;
}

int32_t EnviaRecebeReenvioNavro4(uint8_t nid, int32_t requisicao, uint16_t palavra,
                                 const void* corpo, int32_t tamanho, int32_t interativo) {
    const char* funcao = "EnviaRecebeReenvioNavro4";
    // Fails before the waiting message is shown, so this return has none to remove.
    if (requisicao < 0 || requisicao > 0xFFFF || !CorpoValido(corpo, tamanho)) {
        TraceInteiro(funcao, "Parametros", requisicao);
        return kSemComunicacao4;
    }
    const int32_t exibe = interativo ? 1 : 0;
    if (exibe) ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoMensagem(kMensagemAguarde), nullptr);
    uint16_t codigo = 0;
    const int32_t r = EnviaRecebeReenvioNavro4ComTentativas(nid, requisicao, palavra, corpo,
                                                            tamanho, &codigo, exibe);
    int32_t resultado;
    if (r <= 0) {
        TraceInteiro(funcao, "Sts", r);
        if (exibe) ExibeMensagemResposta(0, nullptr, 0);
        DefineFalhaConexao(1);
        resultado = kSemComunicacao4;
    } else {
        DefineUltimoCodigoResposta(codigo);
        // The minimum and maximum passed for operator texts are 1 here and 0 in EnviaRecebeNavro4.
        resultado = ConcluiResposta(r, exibe, 1);
    }
    // Removes the waiting message after success and failure alike, which is why both branches set
    // resultado instead of returning.
    if (exibe) ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, "", nullptr);
    return resultado;
}

// ---- Field store ----

bool CampoBinario(int32_t campo) {
    return campo == kCampoBinario;
}

// Returns the bytes placed in the buffer, 0 when the field is empty (the buffer is then left
// untouched) or -1 for bad arguments. Too small a buffer truncates the value without an error.
int32_t LeCampoTransacao(int32_t campo, void* buffer, int32_t tamanho) {
    if (!buffer || tamanho < 1 || campo < 0 || campo >= NUMERO_CAMPOS) return -1;
    auto* destino = static_cast<uint8_t*>(buffer);
    if (CampoBinario(campo)) {
        const uint8_t* dados = nullptr;
        uint32_t n = 0;
        if (!LeCampoBinario(campo, &dados, &n) || n == 0) return 0;
        // Binary data are copied without a NUL, so the returned count is the only sign of where
        // they end.
        const uint32_t copia = std::min<uint32_t>(n, static_cast<uint32_t>(tamanho));
        std::memcpy(destino, dados, copia);
        return static_cast<int32_t>(copia);
    }
    const char* texto = ObtemCampo(campo);
    if (!texto || !texto[0]) return 0;
    // The count includes the NUL. "12345" in a buffer of 10 gives 6; in a buffer of 4 it gives
    // "123" plus the NUL and returns 4.
    const std::size_t n = std::min<std::size_t>(std::strlen(texto) + 1,
                                                static_cast<std::size_t>(tamanho));
    std::memcpy(destino, texto, n);
    // Needed when the text was cut, because the copied part then has no NUL of its own.
    destino[n - 1] = 0;
    return static_cast<int32_t>(n);
}
