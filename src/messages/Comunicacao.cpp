/*
 * Builds framed messages, encrypts them and passes them to replaceable transport functions, and
 * rebuilds the replies from however many bytes each read delivers. A send checks its input, drops
 * any frame in reception, writes a clear header and data, then encrypts behind a 16-bit length
 * word. A receive collects the length word and body over as many calls as needed, decrypts in
 * place and compares the NID with the last one sent. Both directions share one state object, so
 * the connection must be opened first to fill in the version, store and terminal that the headers
 * carry.
 */
#include "messages/Comunicacao.h"

#include "PlatRelogio.h"
#include "foundation/BytesLE.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesTrace.h"
#include "messages/FuncoesComunicacao.h"
#include "messages/TransporteInterno.h"
#include "security/CripExt.h"

#include <cstring>

namespace {

// A transport of the host or of a communication library may wait: the held trace entries
// go out first. The built-in one writes them at its socket waits (the platform seam).
template <class Funcao> void EscreveTraceAntesDe(Funcao transporte, Funcao interno) {
    if (transporte != interno) TraceEscreveRetidas();
}

constexpr int32_t kMaximoComprimento = 0xFFFF; // the length word is 16 bits
// Largest data size whose clear length still fits the length word. Encryption may lengthen the
// frame, so CifraEEnvia checks the limit again on the encrypted size.
constexpr int32_t kMaximoDados = kMaximoComprimento - kTamanhoRestoCabecalho;
constexpr int32_t kTamanhoSubFuncaoCB = 64;
constexpr char kIndicacaoFinalizacao[] = "{Finalizacao=1}";

// State that outlives a single call. Reception in particular is resumable: a receive that finds
// too few bytes returns, and the next call continues from these fields.
struct EstadoCanal {
    // Header state of the open connection.
    uint16_t versao = 0;
    uint8_t terminal[8] = {};
    uint8_t loja[8] = {};
    uint8_t lojaAlternativa[8] = {}; // replaces the configured store code while set
    bool temLojaAlternativa = false;
    // Set while a frame is being built, before the transport is called, so it changes even when
    // that send fails.
    uint8_t ultimoNid = 0;
    int32_t base64 = 0;
    // Frame in reception: a first length byte that came alone, then the block of the frame.
    int32_t temPrimeiroByte = 0;
    // Meaningful only while temPrimeiroByte is 1; it is the low byte of the little-endian length
    // word.
    uint8_t primeiroByte = 0;
    // Null until both length bytes have arrived. RecebeQuadro uses this to decide whether it still
    // reads the length or already the body.
    uint8_t* quadro = nullptr;
    int32_t tamanhoBloco = 0; // bytes allocated for it
    int32_t comprimento = 0;  // L: bytes after the length word
    int32_t recebidos = 0;   // of those L
    // Read by the hand-off of captured card data.
    uint8_t copiaCabecalho[kTamanhoCabecalhoNavro] = {};
    // Set by version-1 sends and cleared by version-4 sends, whose header has another layout.
    int32_t temCopiaCabecalho = 0;
    char subFuncaoCB[kTamanhoSubFuncaoCB + 1] = {};
};
// A single object for the process: one connection and one frame in reception at a time.
EstadoCanal estado;

// A mutable copy of a hint text: the transport slots take char*.
struct Indicacao {
    // The size includes the terminating NUL, so the copy in the constructor ends the text too.
    char texto[sizeof kIndicacaoFinalizacao];
    explicit Indicacao(bool finalizacao) {
        if (finalizacao)
            std::memcpy(texto, kIndicacaoFinalizacao, sizeof texto);
        else
            texto[0] = 0;
    }
    // Without finalization the transport gets a null pointer instead of an empty text. The pointer
    // leads into this object, which therefore has to outlive the transport call.
    char* Ponteiro(bool finalizacao) { return finalizacao ? texto : nullptr; }
};

// Fixed 8-byte field, padded with NULs and without a terminator of its own: "12345" leaves three
// zero bytes, "123456789" loses its last character, and a null text gives eight zeros.
void CopiaCampo8(uint8_t* destino, const char* texto) {
    std::memset(destino, 0, 8);
    if (!texto) return;
    for (int i = 0; i < 8 && texto[i]; ++i)
        destino[i] = static_cast<uint8_t>(texto[i]);
}

// Frames may carry card data: their blocks are wiped, once, as they go back to the heap.
void DescartaRecepcao() {
    if (estado.quadro) estado.quadro = static_cast<uint8_t*>(MEMORIA_LIBERA_APAGANDO(estado.quadro));
    estado.tamanhoBloco = 0;
    estado.comprimento = 0;
    estado.recebidos = 0;
    // Clears a lone length byte as well, otherwise the next byte read would be joined to it as the
    // second half of a length.
    estado.temPrimeiroByte = 0;
}

// ---- Sending ----

struct Quadro {
    uint8_t* bytes = nullptr;
    int32_t capacidade = 0;
    // Releases the block on every return path of a send, including a failed encryption. Pass the
    // struct by reference only, since a copy would release the same block a second time.
    ~Quadro() { Libera(); }
    void Libera() {
        if (bytes) bytes = static_cast<uint8_t*>(MEMORIA_LIBERA_APAGANDO(bytes));
    }
};

// The slack (folga) has to hold the header as well as the spare bytes. For 100 data bytes and a
// slack of 64, the block has 164 bytes, or 164 + 82 + 256 = 502 with base64 on.
int32_t AlocaQuadro(Quadro& q, int32_t tamanhoDados, int32_t folga, const char* funcao) {
    q.capacidade = TamanhoBufferCriptografado(tamanhoDados + folga);
    q.bytes = static_cast<uint8_t*>(MEMORIA_ALOCA(static_cast<std::size_t>(q.capacidade)));
    if (!q.bytes) {
        TraceInteiro(funcao, "FaltaMemoriaTx", q.capacidade);
        return -2;
    }
    return 0; // the tracker hands out zeroed blocks
}

// Store and terminal are parameters, not read from the state, because a finalization text may
// replace them for one frame.
void MontaCabecalhoV1(uint8_t* q, uint8_t mensagem, uint8_t requisicao, uint8_t nid,
                      uint16_t palavra, const uint8_t* loja, const uint8_t* terminal,
                      int32_t tamanhoDados) {
    // This is the clear length. CifraEEnvia reads it to know how much to encrypt, then overwrites
    // it with the encrypted length.
    EscreveU16LE(q, static_cast<uint16_t>(tamanhoDados + kTamanhoRestoCabecalho));
    EscreveU16LE(q + 2, estado.versao);
    q[4] = mensagem;
    q[5] = requisicao;
    std::memcpy(q + 6, terminal, 8);
    q[14] = '0';
    q[15] = '0';
    q[16] = '0';
    q[17] = nid;
    EscreveU16LE(q + 18, 0);
    EscreveU16LE(q + 20, palavra);
    std::memcpy(q + 22, loja, 8);
    // The data length is repeated inside the encrypted part, so it survives the change of the
    // length word. TamanhoDadosV1 reads the same offset in replies.
    EscreveU16LE(q + 30, static_cast<uint16_t>(tamanhoDados));
}

// Differs from version 1 in more than the version number: the request takes 16 bits, the store
// precedes the terminal, the NID sits at offset 11 instead of 17, and no separate data length is
// written. The bytes not assigned stay zero from the memset.
void MontaCabecalhoV4(uint8_t* q, uint8_t mensagem, uint16_t requisicao, uint8_t nid,
                      uint16_t palavra, int32_t tamanhoDados) {
    std::memset(q, 0, kTamanhoCabecalhoNavro);
    EscreveU16LE(q, static_cast<uint16_t>(tamanhoDados + kTamanhoRestoCabecalho));
    EscreveU16LE(q + 2, kVersaoProtocolo4);
    q[4] = mensagem;
    EscreveU16LE(q + 5, requisicao);
    EscreveU16LE(q + 7, palavra);
    q[11] = nid;
    std::memcpy(q + 12, estado.loja, 8);
    std::memcpy(q + 20, estado.terminal, 8);
}

void GuardaCabecalho(const uint8_t* q) {
    std::memcpy(estado.copiaCabecalho, q, kTamanhoCabecalhoNavro);
    estado.temCopiaCabecalho = 1;
}

// Clearing the first character is enough to make the kept field an empty text.
void EsqueceCabecalho() {
    std::memset(estado.copiaCabecalho, 0, sizeof estado.copiaCabecalho);
    estado.temCopiaCabecalho = 0;
    estado.subFuncaoCB[0] = 0;
}

// Request 242 whose first field has at most 3 characters: keep its fourth field.
void GuardaSubFuncaoCB(uint8_t requisicao, const uint8_t* dados, int32_t tamanho) {
    // Fields end at a NUL, and the last one may end with the data instead. For "12", "A", "B",
    // "XY" the text kept is "XY". The old value is cleared first, so any early return leaves an
    // empty text rather than the field of a previous request.
    estado.subFuncaoCB[0] = 0;
    if (requisicao != 242 || !dados) return;
    int32_t inicio = 0;
    for (int32_t campo = 0; campo < 4 && inicio <= tamanho; ++campo) {
        int32_t fim = inicio;
        while (fim < tamanho && dados[fim] != 0)
            ++fim;
        if (campo == 0 && fim - inicio > 3) return;
        // Tested before the end-of-data check below, so a fourth field without a closing NUL is
        // still accepted. Data that stops right after the third NUL yields an empty fourth field.
        if (campo == 3) {
            int32_t n = fim - inicio;
            if (n > kTamanhoSubFuncaoCB) n = kTamanhoSubFuncaoCB;
            std::memcpy(estado.subFuncaoCB, dados + inicio, static_cast<std::size_t>(n));
            estado.subFuncaoCB[n] = 0;
            return;
        }
        if (fim >= tamanho) return; // fewer than four fields
        inicio = fim + 1;
    }
}

// Encrypts the frame (L after the length word) and hands L + 2 bytes to the transport.
int32_t CifraEEnvia(const char* funcao, Quadro& q, bool finalizacao) {
    int32_t comprimento = LeU16LE(q.bytes);
    // Encrypts in place, starting behind the length word. The two bytes of that word are therefore
    // taken off the room given to the cipher.
    int32_t r = CriptografaMensagemServidor(q.bytes + 2, comprimento, q.capacidade - 2);
    // The result is the new length; anything above 65535 could not be written in the length word.
    if (r < 1 || r > kMaximoComprimento) {
        TraceInteiro(funcao, "FalhaCriptografia", r);
        return -4;
    }
    EscreveU16LE(q.bytes, static_cast<uint16_t>(r));
    Indicacao indicacao(finalizacao);
    EscreveTraceAntesDe(ObtemFuncoesComunicacao().envia, EnviaNavroInterna);
    int32_t rs = ObtemFuncoesComunicacao().envia(reinterpret_cast<char*>(q.bytes), r + 2,
                                                 indicacao.Ponteiro(finalizacao));
    if (rs != 0) {
        TraceInteiro(funcao, "Erro send", r + 2);
        // A failed send also closes the connection, so the caller has to open it again before
        // another send. The transport's own code is replaced by -3.
        q.Libera();
        FechaCanalNavro();
        return -3;
    }
    return 0;
}

// Checks shared by every send before the frame is built.
int32_t PreparaEnvio(const char* funcao, const void* dados, int32_t tamanho) {
    // The missing transport is reported before the arguments are checked, so -1 takes precedence
    // over -100.
    if (!ObtemFuncoesComunicacao().envia) {
        TraceTexto(funcao, "EnviaNavro", "");
        return -1;
    }
    // A null data pointer is accepted only together with length 0.
    if (tamanho < 0 || tamanho > kMaximoDados || (!dados && tamanho > 0)) {
        TraceInteiro(funcao, "Tam", tamanho);
        return -100;
    }
    // Runs last, so a send refused above leaves a frame in reception as it was. From here on the
    // reply to an earlier request is given up.
    DescartaRecepcao();
    return 0;
}

// Common path of the version-1 sends except finalization: check, allocate, fill in the header,
// copy the data, keep the copies, encrypt and send. A nonzero code from any step is returned
// unchanged.
int32_t EnviaQuadroV1(const char* funcao, uint8_t mensagem, uint8_t nid, uint8_t requisicao,
                      uint16_t palavra, const void* dados, int32_t tamanho) {
    int32_t r = PreparaEnvio(funcao, dados, tamanho);
    if (r != 0) return r;
    Quadro q;
    if ((r = AlocaQuadro(q, tamanho, 64, funcao)) != 0) return r;
    MontaCabecalhoV1(q.bytes, mensagem, requisicao, nid, palavra, estado.loja, estado.terminal,
                     tamanho);
    estado.ultimoNid = nid;
    if (tamanho > 0) std::memcpy(q.bytes + kTamanhoCabecalhoNavro, dados, static_cast<std::size_t>(tamanho));
    // The header and field copies have to be taken before CifraEEnvia, which encrypts the header
    // along with the data in this same block.
    GuardaCabecalho(q.bytes);
    GuardaSubFuncaoCB(requisicao, static_cast<const uint8_t*>(dados), tamanho);
    return CifraEEnvia(funcao, q, false);
}

// Serves both ordinary and finalization sends of version 4. The finalizacao flag adds the
// transport hint, one more byte of slack and the conversion of '|' into NUL.
int32_t EnviaQuadroV4(const char* funcao, uint8_t mensagem, uint8_t nid, uint16_t requisicao,
                      uint16_t palavra, const void* dados, int32_t tamanho, bool finalizacao) {
    int32_t r = PreparaEnvio(funcao, dados, tamanho);
    if (r != 0) return r;
    Quadro q;
    if ((r = AlocaQuadro(q, tamanho, finalizacao ? 65 : 64, funcao)) != 0) return r;
    MontaCabecalhoV4(q.bytes, mensagem, requisicao, nid, palavra, tamanho);
    estado.ultimoNid = nid;
    uint8_t* d = q.bytes + kTamanhoCabecalhoNavro;
    if (tamanho > 0) std::memcpy(d, dados, static_cast<std::size_t>(tamanho));
    // Replaces byte for byte, so the length is unchanged: "a|b" is sent as 'a', NUL, 'b'. The
    // conversion works on the frame and leaves the caller's buffer untouched.
    if (finalizacao)
        for (int32_t i = 0; i < tamanho; ++i)
            if (d[i] == '|') d[i] = 0;
    EsqueceCabecalho();
    return CifraEEnvia(funcao, q, finalizacao);
}

// Finds marcador followed by at least 8 characters in texto[0..n); when found copies the
// 8 characters to valor and removes every occurrence of marcador + valor. 1 found.
int32_t ExtraiSobreposicao(uint8_t* texto, int32_t* n, const char* marcador, uint8_t* valor) {
    // The marker may have at most 8 characters, because marker and value together must fit the 16
    // bytes of sequencia. The two markers used here have 6.
    const int32_t m = static_cast<int32_t>(std::strlen(marcador));
    int32_t achado = -1;
    for (int32_t i = 0; i + m + 8 <= *n; ++i)
        if (std::memcmp(texto + i, marcador, static_cast<std::size_t>(m)) == 0) {
            achado = i;
            break;
        }
    // A marker with fewer than 8 characters behind it does not count and stays in the text.
    if (achado < 0) return 0;
    std::memcpy(valor, texto + achado + m, 8);
    uint8_t sequencia[16];
    std::memcpy(sequencia, marcador, static_cast<std::size_t>(m));
    std::memcpy(sequencia + m, valor, 8);
    const int32_t s = m + 8;
    int32_t escrito = 0;
    // Compacts in place, which works because the write position never passes the read position.
    // "AB|LOJA:12345678CD" (18 bytes) becomes "ABCD" with n = 4. A later marker with a different
    // value is not removed.
    for (int32_t i = 0; i < *n;) {
        if (i + s <= *n && std::memcmp(texto + i, sequencia, static_cast<std::size_t>(s)) == 0) {
            i += s;
            continue;
        }
        texto[escrito++] = texto[i++];
    }
    *n = escrito;
    return 1;
}

// ---- Receiving ----

// Takes what the transport has of the frame in progress. 1 a whole frame is in
// estado.quadro, decrypted, with its clear length; 0 not complete (or a frame too short
// was dropped); negative: the call's failure code.
int32_t RecebeQuadro(const char* funcao, bool finalizacao) {
    auto recebe = ObtemFuncoesComunicacao().recebe;
    Indicacao indicacao(finalizacao);
    EscreveTraceAntesDe(recebe, RecebeNavroInterna);
    if (!estado.quadro) {
        // Puts back a byte kept from an earlier call, so only the missing one is requested. If
        // 0x2A came alone and 0x01 follows, the length is 0x012A = 298.
        uint8_t comprimento[2] = {estado.primeiroByte, 0};
        const int32_t tem = estado.temPrimeiroByte;
        const int32_t pedido = 2 - tem;
        int32_t n = recebe(reinterpret_cast<char*>(comprimento + tem), pedido,
                           indicacao.Ponteiro(finalizacao));
        if (n == 0) return 0;
        // A count above the request is treated like a transport error, since the bytes could not
        // have fitted the space offered.
        if (n < 0 || n > pedido) {
            TraceInteiro(funcao, "Sts/1", n);
            FechaCanalNavro();
            return -1;
        }
        if (tem + n < 2) {
            estado.primeiroByte = comprimento[0];
            estado.temPrimeiroByte = 1;
            return 0;
        }
        estado.temPrimeiroByte = 0;
        const int32_t total = LeU16LE(comprimento);
        // The block also holds the length word, so header offsets are the same in received and
        // sent frames.
        estado.quadro = static_cast<uint8_t*>(MEMORIA_ALOCA(static_cast<std::size_t>(total) + 2));
        if (!estado.quadro) {
            TraceInteiro(funcao, "FaltaMemoriaRx", total + 2);
            return -2;
        }
        EscreveU16LE(estado.quadro, static_cast<uint16_t>(total));
        estado.tamanhoBloco = total + 2;
        estado.comprimento = total;
        estado.recebidos = 0;
    }
    // Reached in the same call that completed the length word, so a reply already available is
    // taken at once. Later calls come straight here and continue at recebidos.
    if (estado.recebidos < estado.comprimento) {
        const int32_t falta = estado.comprimento - estado.recebidos;
        int32_t n = recebe(reinterpret_cast<char*>(estado.quadro + 2 + estado.recebidos), falta,
                           indicacao.Ponteiro(finalizacao));
        if (n == 0) return 0;
        if (n < 0 || n > falta) {
            TraceInteiro(funcao, "Sts/2", n);
            // A failure in the body of a finalization reply drops only the partial frame; for
            // other replies the connection is closed too.
            if (finalizacao)
                DescartaRecepcao();
            else
                FechaCanalNavro();
            return -1;
        }
        estado.recebidos += n;
        if (estado.recebidos < estado.comprimento) {
            TraceInteiro(funcao, "TamAtualRx", estado.recebidos);
            TraceInteiro(funcao, "TamTotal", estado.comprimento);
            return 0;
        }
    }
    if (estado.comprimento < 1) {
        TraceInteiro(funcao, "Tam", 0);
        DescartaRecepcao();
        return 0;
    }
    int32_t claro = DecriptografaMensagemServidor(estado.quadro + 2, estado.comprimento);
    // The clear text replaces the encrypted text in the same block, so a longer result cannot be
    // valid.
    if (claro < 1 || claro > estado.comprimento) {
        TraceInteiro(funcao, "FalhaDescriptografia", claro);
        DescartaRecepcao();
        return -4;
    }
    // Guarantees that the header fields read by the callers lie inside the received frame.
    if (claro < kTamanhoRestoCabecalho) {
        TraceInteiro(funcao, "Tam", claro);
        DescartaRecepcao();
        return 0;
    }
    // From here the length describes clear bytes. TamanhoDadosV1 and the version-4 copy both
    // depend on this value.
    estado.comprimento = claro;
    EscreveU16LE(estado.quadro, static_cast<uint16_t>(claro));
    return 1;
}

// Drops the whole frame when its NID is not the last one sent. 1 kept.
int32_t ConfereNid(const char* funcao, int32_t deslocamento) {
    // The offset is 17 for version 1 and 11 for version 4, matching the two header builders. A
    // mismatch is typically a late answer to an earlier request, and the caller goes on waiting.
    const uint8_t nid = estado.quadro[deslocamento];
    if (nid == estado.ultimoNid) return 1;
    TraceInteiro(funcao, "Nid", nid);
    TraceInteiro(funcao, "UltimoNid", estado.ultimoNid);
    DescartaRecepcao();
    return 0;
}

// Version-1 data length, or -1 (frame dropped) when it claims more than the frame holds.
int32_t TamanhoDadosV1(const char* funcao) {
    const int32_t dados = LeU16LE(estado.quadro + 30);
    // The claimed length comes from the peer and later sizes a memcpy. If the frame has room for
    // 20 data bytes and the field says 21, the frame is dropped.
    if (dados > estado.comprimento - kTamanhoRestoCabecalho) {
        TraceInteiro(funcao, "Tam", dados);
        TraceInteiro(funcao, "TamQuadro", estado.comprimento);
        DescartaRecepcao();
        return -1;
    }
    return dados;
}

// Reports only that an answer came: 1 received, 0 not yet, negative on failure. The content is
// thrown away.
int32_t RecebeFinalizacaoV4(const char* funcao) {
    if (!ObtemFuncoesComunicacao().recebe) {
        TraceTexto(funcao, "RecebeNavro", "");
        return -1;
    }
    int32_t r = RecebeQuadro(funcao, true);
    if (r <= 0) return r;
    // The NID is compared only from version 4 on, because offset 11 holds something else in the
    // older header.
    if (LeU16LE(estado.quadro + 2) >= kVersaoProtocolo4 && !ConfereNid(funcao, 11)) return 0;
    DescartaRecepcao();
    return 1;
}

} // namespace

// ---- Connection ----

int32_t AbreCanalNavro(const char* host, uint16_t porta, uint16_t tempoLimite,
                       const char* codigoLoja, const char* idTerminal, uint16_t versao,
                       const char* indicacao) {
    auto conecta = ObtemFuncoesComunicacao().conecta;
    if (!conecta) {
        TraceTexto("AbreCanalNavro", "ConectaNavro", "");
        return -1;
    }
    // The transport gets zeroed, mutable copies. Copying one character less than the size keeps
    // the final NUL, so a host name longer than 255 characters is cut.
    char hostTexto[256] = {};
    if (host) std::strncpy(hostTexto, host, sizeof hostTexto - 1);
    char indicacaoTexto[64] = {};
    if (indicacao) std::strncpy(indicacaoTexto, indicacao, sizeof indicacaoTexto - 1);
    EscreveTraceAntesDe(conecta, ConectaNavroInterna);
    int32_t r = conecta(hostTexto, porta, tempoLimite, indicacao ? indicacaoTexto : nullptr);
    if (r != 0) {
        TraceInteiro("AbreCanalNavro", "iRtn", r);
        FechaCanalNavro();
        return -1;
    }
    // The header state changes only after a successful connection; a failed attempt leaves the
    // earlier values in place.
    estado.versao = versao;
    if (estado.temLojaAlternativa)
        std::memcpy(estado.loja, estado.lojaAlternativa, sizeof estado.loja);
    else
        CopiaCampo8(estado.loja, codigoLoja);
    CopiaCampo8(estado.terminal, idTerminal);
    DescartaRecepcao();
    TraceTexto("AbreCanalNavro", "Conectou", hostTexto);
    return 0;
}

// Can be called without an open connection or a disconnect function; the reception is dropped in
// any case. Store, terminal and last NID are kept.
int32_t FechaCanalNavro() {
    if (auto desconecta = ObtemFuncoesComunicacao().desconecta) {
        EscreveTraceAntesDe(desconecta, DesconectaNavroInterna);
        desconecta();
    }
    DescartaRecepcao();
    TraceTexto("FechaCanalNavro", "Desconectou", "");
    return 0;
}

int32_t ConexaoAtiva() {
    auto status = ObtemFuncoesComunicacao().status;
    if (!status) return 0;
    EscreveTraceAntesDe(status, StatusConexaoNavroInterna);
    int32_t r = status();
    if (r != 0) TraceInteiro("ConexaoAtiva", "iRtn", r);
    // The transport reports an active connection as 0, the reverse of this function's result.
    return r == 0 ? 1 : 0;
}

// Affects the frames built from now on. The next AbreCanalNavro overwrites it with its own
// argument or the alternative code.
void DefineCodigoLojaMensagem(const char* codigoLoja) {
    CopiaCampo8(estado.loja, codigoLoja);
}

void ObtemCodigoLojaMensagem(char* destino) {
    // Needs 9 bytes at the destination. A shorter code is already padded with NULs in the state.
    std::memcpy(destino, estado.loja, 8);
    destino[8] = '\0';
}

void DefineLojaAlternativaMensagem(const char* codigoLoja) {
    // A null code only ends the replacement for later connections; the store code in current use
    // stays until it is set again. A given code also takes effect at once.
    estado.temLojaAlternativa = codigoLoja != nullptr;
    std::memset(estado.lojaAlternativa, 0, sizeof estado.lojaAlternativa);
    if (codigoLoja) {
        CopiaCampo8(estado.lojaAlternativa, codigoLoja);
        CopiaCampo8(estado.loja, codigoLoja);
    }
}

void AtivaBase64Mensagens() {
    // The flag enlarges the buffers and the call switches the encoding on. They belong together,
    // since encoded frames need the larger blocks.
    estado.base64 = 1;
    HabilitaBase64Mensagens();
}

int32_t TamanhoBufferCriptografado(int32_t n) {
    if (!estado.base64) return n;
    // Rounds up to an even size before adding half, more than the third that base64 adds. With
    // base64 on, 101 gives 102 + 51 + 256 = 409; with it off, 101 stays 101.
    if (n % 2) ++n;
    return n + n / 2 + 256;
}

// ---- Sending ----

int32_t EnviaTrn(uint8_t mensagem, uint8_t nid, uint8_t requisicao, uint16_t palavra,
                 const void* dados, int32_t tamanho) {
    return EnviaQuadroV1("EnviaTrn", mensagem, nid, requisicao, palavra, dados, tamanho);
}

int32_t EnviaTrn4(uint8_t mensagem, uint8_t nid, uint16_t requisicao, uint16_t palavra,
                  const void* dados, int32_t tamanho) {
    return EnviaQuadroV4("EnviaTrn4", mensagem, nid, requisicao, palavra, dados, tamanho, false);
}

int32_t EnviaTrnTransacao(uint8_t requisicao, uint8_t nid, uint16_t palavra, const void* dados,
                          int32_t tamanho) {
    // The wrappers take the request before the NID, while EnviaTrn takes the NID first. Both are
    // uint8_t, so swapped arguments would compile without an error.
    return EnviaTrn(kMensagemRequisicao, nid, requisicao, palavra, dados, tamanho);
}

int32_t EnviaTrnDesfazimento(uint8_t requisicao, uint8_t nid, uint16_t palavra,
                             const void* dados, int32_t tamanho) {
    return EnviaTrn(kMensagemDesfazimento, nid, requisicao, palavra, dados, tamanho);
}

int32_t EnviaTrn4Transacao(uint16_t requisicao, uint8_t nid, uint16_t palavra,
                           const void* dados, int32_t tamanho) {
    return EnviaTrn4(kMensagemRequisicao, nid, requisicao, palavra, dados, tamanho);
}

int32_t EnviaTrn4Desfazimento(uint16_t requisicao, uint8_t nid, uint16_t palavra,
                              const void* dados, int32_t tamanho) {
    return EnviaTrn4(kMensagemDesfazimento, nid, requisicao, palavra, dados, tamanho);
}

int32_t EnviaFimTrnNavroExtendida(uint8_t requisicao, uint8_t mensagem, uint8_t nid,
                                  const void* dados, int32_t tamanho) {
    const char* funcao = "EnviaFimTrnNavroExtendida";
    // Protects the fixed buffer below, which PreparaEnvio's wider limit would not. The transport
    // is tested first so that its absence still gives -1, and negative lengths are left to
    // PreparaEnvio.
    if (ObtemFuncoesComunicacao().envia && tamanho > kMaximoTextoFinalizacao) {
        TraceInteiro(funcao, "Tam", tamanho);
        return -100;
    }
    int32_t r = PreparaEnvio(funcao, dados, tamanho);
    if (r != 0) return r;
    uint8_t texto[kMaximoTextoFinalizacao + 1] = {};
    int32_t n = tamanho;
    if (n > 0) std::memcpy(texto, dados, static_cast<std::size_t>(n));
    // Local copies: codes found in the text apply to this frame only, and the connection's own
    // codes remain unchanged.
    uint8_t loja[8], terminal[8];
    std::memcpy(loja, estado.loja, 8);
    std::memcpy(terminal, estado.terminal, 8);
    // Must come before '|' is turned into NUL, because the markers begin with that character. It
    // also shortens n, which sizes the frame that follows.
    ExtraiSobreposicao(texto, &n, "|LOJA:", loja);
    ExtraiSobreposicao(texto, &n, "|TERM:", terminal);

    Quadro q;
    if ((r = AlocaQuadro(q, n, 65, funcao)) != 0) return r;
    MontaCabecalhoV1(q.bytes, mensagem, requisicao, nid, 0, loja, terminal, n);
    estado.ultimoNid = nid;
    uint8_t* d = q.bytes + kTamanhoCabecalhoNavro;
    std::memcpy(d, texto, static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        if (d[i] == '|') d[i] = 0;
    GuardaCabecalho(q.bytes);
    estado.subFuncaoCB[0] = 0;
    return CifraEEnvia(funcao, q, true);
}

int32_t EnviaFimTrnTexto(uint8_t requisicao, uint8_t mensagem, uint8_t nid, const char* texto) {
    // The terminating NUL is not counted and so not sent; a null text becomes a finalization
    // without data.
    const int32_t n = texto ? static_cast<int32_t>(std::strlen(texto)) : 0;
    return EnviaFimTrnNavroExtendida(requisicao, mensagem, nid, texto, n);
}

int32_t EnviaFimTrnNavro4(uint8_t mensagem, uint8_t nid, uint16_t requisicao, uint16_t palavra,
                          const void* corpo, int32_t tamanho) {
    return EnviaQuadroV4("EnviaFimTrnNavro4", mensagem, nid, requisicao, palavra, corpo, tamanho,
                         true);
}

// ---- Receiving ----

int32_t RecebeTrnNavro(void* buffer, int32_t maximo, uint16_t* mensagem, uint16_t* requisicao) {
    const char* funcao = "RecebeTrnNavro";
    if (!ObtemFuncoesComunicacao().recebe) {
        TraceTexto(funcao, "RecebeNavro", "");
        return -1;
    }
    int32_t r = RecebeQuadro(funcao, false);
    if (r < 0) return r;
    // A reply without data validly returns 0, so an unfinished reception needs a code of its own.
    if (r == 0) return kRecepcaoIncompleta;
    if (!ConfereNid(funcao, 17)) return kRecepcaoIncompleta;
    const int32_t dados = TamanhoDadosV1(funcao);
    if (dados < 0) return kRecepcaoIncompleta;
    // A reply too large for the caller is dropped whole, not cut, and looks the same to the caller
    // as one that has not arrived.
    if (dados > maximo || (dados > 0 && !buffer)) {
        TraceInteiro(funcao, "Tam", dados);
        TraceInteiro(funcao, "TamanhoMaximo", maximo);
        DescartaRecepcao();
        return kRecepcaoIncompleta;
    }
    if (dados > 0)
        std::memcpy(buffer, estado.quadro + kTamanhoCabecalhoNavro, static_cast<std::size_t>(dados));
    if (mensagem) *mensagem = estado.quadro[4];
    if (requisicao) *requisicao = estado.quadro[5];
    // Releases the block, so the data and both header values have to be read before this call.
    DescartaRecepcao();
    return dados;
}

int32_t RecebeTrnNavro4(void* buffer, int32_t maximo, uint16_t* resposta, uint16_t* requisicao) {
    const char* funcao = "RecebeTrnNavro4";
    if (!ObtemFuncoesComunicacao().recebe) {
        TraceTexto(funcao, "RecebeNavro", "");
        return -1;
    }
    int32_t r = RecebeQuadro(funcao, false);
    if (r < 0) return r;
    if (r == 0) return kRecepcaoIncompleta;
    const uint16_t versao = LeU16LE(estado.quadro + 2);
    // The version is checked before the NID, whose offset is valid only for this layout.
    if (versao < kVersaoProtocolo4) {
        TraceInteiro(funcao, "Versao", versao);
        DescartaRecepcao();
        return kRecepcaoIncompleta;
    }
    if (!ConfereNid(funcao, 11)) return kRecepcaoIncompleta;
    // The caller receives the whole clear frame, length word and header included, so the buffer
    // must allow for them: a clear length of 40 needs 42 bytes.
    const int32_t total = estado.comprimento + 2;
    if (total > maximo || !buffer) {
        TraceInteiro(funcao, "Tam", total);
        TraceInteiro(funcao, "TamanhoMaximo", maximo);
        DescartaRecepcao();
        return kRecepcaoIncompleta;
    }
    std::memcpy(buffer, estado.quadro, static_cast<std::size_t>(total));
    if (resposta) *resposta = estado.quadro[9];
    if (requisicao) *requisicao = LeU16LE(estado.quadro + 5);
    DescartaRecepcao();
    return total;
}

int32_t RecebeRespostaConfirmacaoDesfazimento(void* buffer, uint16_t* tamanho,
                                              uint16_t* mensagem, uint16_t* requisicao) {
    const char* funcao = "RecebeRespostaConfirmacaoDesfazimento";
    if (!ObtemFuncoesComunicacao().recebe) {
        TraceTexto(funcao, "RecebeNavro", "");
        return -1;
    }
    int32_t r = RecebeQuadro(funcao, true);
    // Unlike RecebeTrnNavro, this returns a plain 0 for "nothing yet", because 1 rather than a
    // data length marks success.
    if (r <= 0) return r;
    if (!ConfereNid(funcao, 17)) return 0;
    const int32_t dados = TamanhoDadosV1(funcao);
    if (dados < 0) return 0;
    if (buffer && tamanho) {
        // On entry *tamanho is the room in the buffer, on return the bytes copied. Longer data is
        // cut here: 50 bytes with room for 20 copy 20 and set 20.
        const int32_t n = dados < *tamanho ? dados : *tamanho;
        if (n > 0)
            std::memcpy(buffer, estado.quadro + kTamanhoCabecalhoNavro, static_cast<std::size_t>(n));
        *tamanho = static_cast<uint16_t>(n);
    }
    if (mensagem) *mensagem = estado.quadro[4];
    if (requisicao) *requisicao = estado.quadro[5];
    DescartaRecepcao();
    return 1;
}

int32_t RecebeRespostaFinalizacao(void* buffer, uint16_t* tamanho, uint16_t* mensagem,
                                  uint16_t* requisicao) {
    return RecebeRespostaConfirmacaoDesfazimento(buffer, tamanho, mensagem, requisicao);
}

int32_t RecebeRespostaConfirmacao() {
    // With null outputs only the arrival of a matching answer counts; its data and header values
    // are not passed on.
    return RecebeRespostaConfirmacaoDesfazimento(nullptr, nullptr, nullptr, nullptr);
}

int32_t RecebeRespostaDesfazimento() {
    return RecebeRespostaConfirmacaoDesfazimento(nullptr, nullptr, nullptr, nullptr);
}

int32_t RecebeFimTrnNavro4() {
    return RecebeFinalizacaoV4("RecebeFimTrnNavro4");
}

int32_t RecebeRespostaDesfazimentoNavro4() {
    return RecebeFinalizacaoV4("RecebeRespostaDesfazimentoNavro4");
}

int32_t AguardaDadosCanalNavro(int32_t ms) {
    if (ms < 0) ms = 0;
    // Waiting on the built-in socket makes sense only if the receive function reads from it and it
    // is open. In that case 0 means no data came in time, and other answers become 1.
    if (ObtemFuncoesComunicacao().recebe == RecebeNavroInterna && SocketNavroInternoAberto())
        return AguardaDadosNavroInterna(ms) == 0 ? 0 : 1;
    // With another transport there is nothing to watch, so the full time passes and 1 tells the
    // caller to try a receive.
    plat::Dorme(static_cast<uint32_t>(ms));
    return 1;
}

// ---- State ----

uint8_t ObtemUltimoNid() {
    return estado.ultimoNid;
}

const uint8_t* ObtemCopiaUltimoCabecalho() {
    // Points into the shared state, so the content changes with the next version-1 send. A caller
    // that needs it longer has to copy it.
    return estado.temCopiaCabecalho ? estado.copiaCabecalho : nullptr;
}

const char* ObtemSubFuncaoCBEnviada() {
    // Never null: the text is empty when the last send kept no field.
    return estado.subFuncaoCB;
}

int32_t RecepcaoEmAndamento() {
    // A lone first length byte already counts as a reception in progress.
    return (estado.quadro || estado.temPrimeiroByte) ? 1 : 0;
}

void ReiniciaComunicacao() {
    // Only local state is reset; the transport is not called, so an open connection has to be
    // closed separately.
    DescartaRecepcao();
    estado.versao = 0;
    std::memset(estado.terminal, 0, sizeof estado.terminal);
    std::memset(estado.loja, 0, sizeof estado.loja);
    estado.temLojaAlternativa = false;
    estado.ultimoNid = 0;
    estado.base64 = 0;
    EsqueceCabecalho();
}
