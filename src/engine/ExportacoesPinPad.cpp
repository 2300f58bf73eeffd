/*
 * Reads cards, PINs and yes/no answers on the PIN pad and hands what was read either to the host
 * dialogue, as numbered fields, or to the caller's buffers. The bodies that use the pad run
 * PreambuloPinPad first, directly or through a helper. Most reads go through a hook that may be
 * absent, which a card or PIN read answers with -43. A wait callback does not stop the code
 * itself: it records an abort, and LancaAbortoPendente throws it after the hook has returned, so
 * the destructors of the local buffers wipe them. The secure reads also need an active secure card
 * table and deliver what that table produces instead of the tracks.
 */
#include "engine/ExportacoesPinPad.h"

#include "devices/ControlePP.h"
#include "devices/LeituraCartaoPP.h"
#include "devices/PontePPComp.h"
#include "devices/SenhaPP.h"
#include "session/SenhaRetida.h"
#include "session/TabelaFuncoesPinPad.h"
#include "devices/TipoPinPad.h"
#include "messages/CartaoCapturado.h"
#include "session/DialogoHost.h"
#include "engine/InterpretaFluxo.h"
#include "session/ParametrosAdicionais.h"
#include "session/PontoAborto.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/rotaux.h"
#include "messages/Conexao.h"
#include "security/CartaoSeguro.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kMensagemPasseCartao = 4630;
constexpr int32_t kMensagemDigiteSenha = 19;
constexpr int32_t kMensagemSolicite = 20;
constexpr int32_t kSemDispositivo = -43;
constexpr std::size_t kTrilha = 129;

// Track, key and PIN buffers of one export, wiped on every way out.
template <std::size_t N> struct Segredo {
    // Zero-filled, so a hook that writes nothing leaves an empty text.
    char b[N] = {};
    Segredo() = default;
    Segredo(const Segredo&) = delete;
    Segredo& operator=(const Segredo&) = delete;
    ~Segredo() { ApagaBufferSeguro(b, sizeof b); }
};

// Tracks 1 and 2 of one read. Functions take it by reference, so the tracks stay in one place that
// is wiped.
struct Trilhas {
    Segredo<TAMANHO_TRILHA1_PINPAD> t1;
    Segredo<TAMANHO_TRILHA2_PINPAD> t2;
};

// The card hook (slot 2) with a message and a wait callback; the abort its callback
// recorded is thrown once the hook returned.
int32_t LeCartaoHook(const char* mensagem, Trilhas& t, FuncaoAbortaEspera aborta) {
    auto le = FuncoesPinPad().LeCartao;
    if (!le) return kSemDispositivo;
    const int32_t r = le(const_cast<char*>(mensagem ? mensagem : ""), t.t1.b, t.t2.b, aborta);
    // The hook is given no buffer sizes, so the last byte of each track is forced to NUL before
    // the tracks are used as text.
    t.t1.b[sizeof t.t1.b - 1] = '\0';
    t.t2.b[sizeof t.t2.b - 1] = '\0';
    // Thrown only now, with the hook finished; the unwinding destroys the caller's Trilhas and so
    // wipes the tracks.
    LancaAbortoPendente();
    return r;
}

// Clears the old error text before the prompt, so that an error shown after the read belongs to
// this read.
void MostraPasseCartao() {
    LimpaTextoErroPinPad();
    ColetaCampo(CMD_MENSAGEM, MSG_ID_CARTAO, 0, 0, TextoMensagem(kMensagemPasseCartao), nullptr);
}

// Copies at most 128 characters and a NUL, so destino needs 129 bytes. An empty track leaves
// destino as it was, which is why the direct reads empty their outputs first.
void CopiaSaida(char* destino, const char* origem) {
    if (destino && origem[0]) std::snprintf(destino, kTrilha, "%.128s", origem);
}

// Reads a PIN under a request block and an account. With ex it calls LeSenhaPinPadEx with the
// lengths 4 and 8, otherwise the LeSenha hook, and gives -43 when that hook is absent. The account
// is passed as a local copy, so conta stays unchanged.
int32_t LeSenhaHook(Segredo<52 + 1>& bloco, const char* conta, Segredo<33>& senha,
                    FuncaoAbortaEspera aborta, bool ex) {
    Segredo<128 + 1> contaLocal;
    CopiaTextoLimitado(contaLocal.b, conta, sizeof contaLocal.b);
    int32_t r;
    if (ex) {
        r = LeSenhaPinPadEx(bloco.b, contaLocal.b, senha.b, aborta, nullptr, 4, 8);
    } else {
        auto le = FuncoesPinPad().LeSenha;
        r = le ? le(bloco.b, contaLocal.b, senha.b, aborta, nullptr) : kSemDispositivo;
    }
    senha.b[sizeof senha.b - 1] = '\0';
    LancaAbortoPendente();
    return r;
}

} // namespace

// Both outputs are written only after the 40 characters passed the check, so false leaves them
// untouched.
bool BlocoChaveHost(const char* chave, char (&bloco)[52 + 1], char (&conta)[128 + 1]) {
    if (!chave || std::strlen(chave) < 40) return false;
    // The length test above guarantees 40 characters to look at; whatever follows the 40th is
    // ignored.
    for (int32_t i = 0; i < 40; ++i) {
        const char c = chave[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
    }
    uint8_t bytes[20];
    HexParaBytes(bytes, chave, 20);
    DesembaralhaBytes(bytes, 20);
    bloco[0] = '5';
    bloco[1] = '0';
    // Of the 20 unscrambled bytes, bytes[12] to bytes[19] become the 16 hex characters after "50",
    // and bytes[4] to bytes[11] the 16 of the account. bytes[0] to bytes[3] are not handed out.
    BytesParaHex(bloco + 2, bytes + 12, 8);
    BytesParaHex(conta, bytes + 4, 8);
    ApagaBufferSeguro(bytes, sizeof bytes);
    return true;
}

namespace {

// Shared body of the PIN reads. A filled chave supplies the request block and the account; a null
// or empty one falls back on the PIN data kept from an exchange with the server.
// NAVRO_NAO_CONFIGURADO means that neither source is usable, and a hook result other than
// RET_PROXIMO becomes -43. blocoSenha, which may be null, needs 17 bytes and is written only on
// success.
int32_t LeSenhaComum(const char* chave, char* blocoSenha, FuncaoAbortaEspera aborta, bool ex) {
    PreambuloPinPad();
    // The key marks outlast a call, so they are reset here; only the branch for kept data sets the
    // first one again.
    DefineMarcasChavesSenhaPinPad(0, 0, nullptr);
    Segredo<52 + 1> bloco;
    Segredo<128 + 1> conta;
    if (chave && chave[0]) {
        if (!BlocoChaveHost(chave, bloco.b, conta.b)) return NAVRO_NAO_CONFIGURADO;
    } else {
        // The PIN data a direct exchange with the server left.
        const SenhaRetida& retida = SenhaRetidaAtual();
        // Kept data count only with an account of at least 13 characters; one of 12 ends here,
        // before the pad is asked for anything.
        if (!retida.retida || std::strlen(retida.conta) < 13) return NAVRO_NAO_CONFIGURADO;
        if (retida.tamanhoBloco == kTamanhoBlocoRetido) DefineMarcasChavesSenhaPinPad(1, 0, nullptr);
        // The full fixed size is copied whatever tamanhoBloco says; only the mark above depends on
        // it.
        std::memcpy(bloco.b, retida.bloco, kTamanhoBlocoRetido);
        CopiaTextoLimitado(conta.b, retida.conta, sizeof conta.b);
    }
    Segredo<33> senha;
    const int32_t r = LeSenhaHook(bloco, conta.b, senha, aborta, ex);
    if (r != RET_PROXIMO) return kSemDispositivo;
    if (blocoSenha) std::snprintf(blocoSenha, 17, "%.16s", senha.b);
    return 0;
}

// Step 2 of the secure reads: 0 when the secure card table is active (connecting for the
// start-up data while they are due), else 12 or -5.
int32_t ExigeTabelaCartaoSeguro() {
    if (TabelaCartaoSeguroAtiva()) return 0;
    if (!AberturaServidorPendente()) return 12;
    // Connecting can bring in the table, so its state is asked again below instead of being
    // concluded from this result.
    const int32_t conectado = ConectaServidorNavro(-1, 1, 3) == 0 ? 1 : 0;
    TraceInteiro("LeCartaoSeguro", "NavroAtivo", conectado);
    // After a failed connection with the table still inactive the answer is -5, or 12 when the
    // call has habilitaDadosCartao. An active table gives 0 even if the connection failed.
    if (!conectado && !TabelaCartaoSeguroAtiva() && !ParametrosChamadaAtual().habilitaDadosCartao)
        return NAVRO_SEM_COMUNICACAO;
    return TabelaCartaoSeguroAtiva() ? 0 : 12;
}

// Steps 5 and 6: the table applied to the card; its two-digit result, or 0 with the outputs
// handed (entrega) one by one. entrega's nonzero answer ends with -2.
template <class Entrega>
int32_t AplicaTabelaCartaoSeguro(const char* numero, char* trilha1, char* trilha2,
                                 const char* validade, Entrega&& entrega) {
    // The trace receives the lengths of the tracks, not their contents.
    TraceTamanhoTexto("LeCartaoSeguro", "ecc_Tam_trilha1", trilha1 ? trilha1 : "");
    TraceTamanhoTexto("LeCartaoSeguro", "ecc_Tam_trilha2", trilha2 ? trilha2 : "");
    char resultado[2] = {};
    // An item the read did not give is passed as null, not as an empty text.
    ProcessaCartaoSeguro(resultado, numero && numero[0] ? numero : nullptr,
                         trilha1 && trilha1[0] ? trilha1 : nullptr,
                         trilha2 && trilha2[0] ? trilha2 : nullptr, nullptr,
                         validade && validade[0] ? validade : nullptr, TextoTabelaCartaoSeguro(),
                         TextoChaveTabelaCartaoSeguro());
    const char texto[3] = {resultado[0], resultado[1], '\0'};
    TraceTexto("LeCartaoSeguro", "ecc_Resultado", texto);
    // "00" converts to 0 and goes on to the fields; "12" would return 12 with no field delivered.
    const int32_t r = ConverteDigitosParaInt(texto, 2);
    if (r != 0) return r;
    Segredo<256 + 1> valor;
    // Each turn fetches one field. A status other than "00" or a type of 0 or less ends the loop,
    // and that end is the normal one, with result 0.
    for (;;) {
        char status[2] = {}, campo[4] = {};
        // Cleared on every turn, so a shorter value cannot keep the tail of the one before it.
        std::memset(valor.b, 0, sizeof valor.b);
        ObtemCampoRetornoCartaoSeguro(status, campo, valor.b, "0256");
        // campo has no room for a NUL, so its digits are converted by the explicit length 4.
        const int32_t tipo = ConverteDigitosParaInt(campo, 4);
        if (status[0] != '0' || status[1] != '0' || tipo <= 0) break;
        valor.b[sizeof valor.b - 1] = '\0';
        // Fields handed over before the refusal stay delivered; only the remaining ones are
        // dropped.
        if (entrega(tipo, valor.b) != 0) return NAVRO_CANCELADO;
    }
    return 0;
}

// Shows the pad's error text, if there is one. The answer is discarded; resposta only gives the
// dialogue a place to write.
void MostraErroPinPad() {
    if (!TextoErroPinPad()[0]) return;
    char resposta[2] = {};
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoErroPinPad(), resposta);
}

} // namespace

// Finishes what an earlier operation may have left open, so it must come before a new one starts
// on the pad.
void PreambuloPinPad() {
    ReiniciaVerificacaoIdentidadePP();
    ConcluiRemocaoCartaoPendente();
}

// Interactive card read: track 1 goes to the host as field 150 and track 2 as field 151. An empty
// track is skipped. A nonzero answer to the first withholds the second and becomes the result, and
// a failed read returns before anything is delivered.
int32_t LeCartaoInterno(const char* mensagem) {
    PreambuloPinPad();
    MostraPasseCartao();
    Trilhas t;
    const int32_t r = LeCartaoHook(mensagem, t, &ConsultaInterrupcaoHost);
    if (r != 0) return r;
    int32_t resposta = 0;
    if (t.t1.b[0]) resposta = RecebeResultado(150, t.t1.b);
    if (resposta == 0 && t.t2.b[0]) resposta = RecebeResultado(151, t.t2.b);
    return resposta;
}

namespace {
// Fills the outputs only when the hook gives 0; after any other result they stay empty, as
// LimpaSaidas left them.
int32_t LeCartaoDiretoComum(const char* mensagem, char* trilha1, char* trilha2,
                            FuncaoAbortaEspera aborta) {
    Trilhas t;
    const int32_t r = LeCartaoHook(mensagem, t, aborta);
    if (r == 0) {
        CopiaSaida(trilha1, t.t1.b);
        CopiaSaida(trilha2, t.t2.b);
    }
    return r;
}
// Empties the outputs before the pad is used, so the tracks of an earlier call cannot pass for new
// ones, and then runs the preamble. Either pointer may be null.
void LimpaSaidas(char* trilha1, char* trilha2) {
    if (trilha1) trilha1[0] = '\0';
    if (trilha2) trilha2[0] = '\0';
    PreambuloPinPad();
}
} // namespace

int32_t LeCartaoDiretoInterno(const char* mensagem, char* trilha1, char* trilha2) {
    LimpaSaidas(trilha1, trilha2);
    // A stop request left from an earlier read is cleared, otherwise it would end this one at
    // once.
    DefineInterrupcaoLeCartaoDireto(0);
    return LeCartaoDiretoComum(mensagem, trilha1, trilha2, &VerificaInterrupcaoLeCartaoDireto);
}

int32_t LeCartaoDiretoExInterno(const char* mensagem, char* trilha1, char* trilha2,
                                uint16_t segundos, FuncaoFimEsperaLeitura teste) {
    LimpaSaidas(trilha1, trilha2);
    // The end test and the time limit are stored before the read, because the callback goes to the
    // hook as a plain function pointer and cannot carry them.
    IniciaEsperaLeCartaoDireto(teste, segundos);
    return LeCartaoDiretoComum(mensagem, trilha1, trilha2, &VerificaFimEsperaLeCartaoDireto);
}

// Only sets the mark; the running read ends through its own wait callback.
void InterrompeLeCartaoDiretoInterno() {
    DefineInterrupcaoLeCartaoDireto(1);
}

int32_t LeTrilha3Interno(const char* mensagem) {
    PreambuloPinPad();
    MostraPasseCartao();
    int32_t r = kSemDispositivo;
    // Track 3 exists only on the shared kind of PIN pad; any other kind keeps the -43, after the
    // prompt was already shown.
    if (ObtemTipoPinPad() == PINPAD_COMPARTILHADO) {
        Segredo<TAMANHO_TRILHA1_PINPAD> t1;
        Segredo<TAMANHO_TRILHA2_PINPAD> t2;
        Segredo<TAMANHO_TRILHA3_PINPAD> t3;
        int32_t abortado = 0;
        // The call returns all three tracks; 1 and 2 are wiped unused.
        r = LeTrilhasPinPadCompartilhado(mensagem, t1.b, t2.b, t3.b, &ConsultaInterrupcaoHost, 1,
                                         &abortado);
        LancaAbortoPendente();
        // A recorded abort has already been thrown above. A cancellation reported through abortado
        // replaces r, and track 3 is delivered, as field 152, only when neither happened.
        if (abortado) r = NAVRO_CANCELADO;
        else if (r == 0 && t3.b[0]) r = RecebeResultado(152, t3.b);
    }
    // r may also be the host's nonzero answer to field 152; the message still needs an error text
    // from the pad.
    if (r != 0 && TextoErroPinPad()[0]) {
        char resposta[2] = {};
        ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoErroPinPad(), resposta);
    }
    return r;
}

int32_t LeSenhaDiretoInterno(const char* chave, char* blocoSenha) {
    return LeSenhaComum(chave, blocoSenha, nullptr, false);
}

// The output comes first and chave second, the reverse of LeSenhaDiretoInterno. The unnamed
// pointer is ignored.
int32_t LeSenhaDiretoExInterno(char* blocoSenha, const char* chave, int32_t*,
                               FuncaoVerificaInterrupcaoPinPad aborta) {
    return LeSenhaComum(chave, blocoSenha, aborta, true);
}

int32_t LeSenhaInterno(const char* chave) {
    ColetaCampo(CMD_MENSAGEM_CLIENTE, MSG_ID_SENHA, 0, 0, TextoMensagem(kMensagemDigiteSenha), nullptr);
    ColetaCampo(CMD_MENSAGEM_OPERADOR, MSG_ID_SENHA, 0, 0, TextoMensagem(kMensagemSolicite), nullptr);
    Segredo<17> bloco;
    int32_t r = LeSenhaDiretoInterno(chave, bloco.b);
    // The prompts are removed after a failed read as well, and before the block goes to the host
    // as field 153.
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    if (r == 0) r = RecebeResultado(153, bloco.b);
    return r;
}

// A pad without this hook answers 0.
int32_t VerificaPresencaPinPadInterno() {
    PreambuloPinPad();
    auto f = FuncoesPinPad().VerificaConectado;
    return f ? f() : 0;
}

// Gives 0 when the pad has no such hook. A nonzero interativo lets the host interrupt the wait;
// with 0 no callback is passed.
int32_t LeSimNaoPinPadInterno(const char* texto, int32_t interativo) {
    PreambuloPinPad();
    auto f = FuncoesPinPad().PerguntaSimNao;
    if (!f) return 0;
    const int32_t r = f(const_cast<char*>(texto ? texto : ""), interativo ? &ConsultaInterrupcaoHost : nullptr);
    LancaAbortoPendente();
    return r;
}

int32_t AbrePinPadInterno() {
    PreambuloPinPad();
    return AbrePinPadTipo();
}

int32_t FechaPinPadInterno() {
    PreambuloPinPad();
    return FechaPinPadTipo();
}

int32_t EscreveMensagemPinPadInterno(const char* texto) {
    PreambuloPinPad();
    return EscreveMensagemPinPadTipo(texto);
}

int32_t EscreveMensagemPermanentePinPadInterno(const char* texto) {
    PreambuloPinPad();
    return EscreveMensagemPermanentePinPadTipo(texto);
}

int32_t LeCampoPinPadInterno(const char* texto, int32_t maximo, int32_t naoUsado, char* buffer) {
    PreambuloPinPad();
    return LeCampoPinPadTipo(texto, maximo, naoUsado, buffer);
}

int32_t LeTeclaPinPadInterno() {
    PreambuloPinPad();
    return LeTeclaPinPadTipo();
}

int32_t LeCartaoSeguroInterno(const char* mensagem) {
    // Checked before the prompt, so nobody is asked for a card that the table could not process.
    if (int32_t r = ExigeTabelaCartaoSeguro()) return r;
    PreambuloPinPad();
    LimpaTextoErroPinPad();
    ColetaCampo(CMD_MENSAGEM, MSG_ID_CARTAO, 0, 0, TextoMensagem(kMensagemPasseCartao), nullptr);
    Trilhas t;
    const int32_t r = LeCartaoHook(mensagem, t, &ConsultaInterrupcaoHost);
    if (r != 0) {
        MostraErroPinPad();
        return r;
    }
    // This read yields tracks only, so the card number and the validity are passed as null.
    return AplicaTabelaCartaoSeguro(nullptr, t.t1.b, t.t2.b, nullptr, [](int32_t tipo, const char* v) {
        return RecebeResultado(tipo, v);
    });
}

int32_t LeCartaoDiretoSeguroInterno(const char* mensagem, char* codigo4, char* valor4,
                                    char* codigo5, char* valor5, uint16_t segundos,
                                    FuncaoFimEsperaLeitura teste) {
    if (int32_t r = ExigeTabelaCartaoSeguro()) return r;
    PreambuloPinPad();
    IniciaEsperaLeCartaoDireto(teste, segundos);
    LimpaTextoErroPinPad();
    // The code "0" tells the host that no field came. valor4 and valor5 are written only together
    // with their field, so the host must look at the code first.
    if (codigo4) std::snprintf(codigo4, 5, "0");
    if (codigo5) std::snprintf(codigo5, 5, "0");
    Trilhas t;
    const int32_t r = LeCartaoHook(mensagem, t, &VerificaFimEsperaLeCartaoDireto);
    if (r != 0) return r;
    return AplicaTabelaCartaoSeguro(nullptr, t.t1.b, t.t2.b, nullptr, [&](int32_t tipo, const char* v) {
        // A field type that does not fit the host's 5-byte code output is left out.
        if (tipo > 9999) {
            TraceInteiro("LeCartaoDiretoSeguro", "TipoIgnorado", tipo);
            return 0;
        }
        // The last digit of the type picks the output pair: 2014 would go to codigo4 and valor4,
        // 2015 to codigo5 and valor5, and 2016 nowhere. A later field with the same last digit
        // overwrites the earlier one.
        char* codigo = tipo % 10 == 4 ? codigo4 : tipo % 10 == 5 ? codigo5 : nullptr;
        char* valor = tipo % 10 == 4 ? valor4 : tipo % 10 == 5 ? valor5 : nullptr;
        if (codigo) std::snprintf(codigo, 5, "%u", static_cast<unsigned>(tipo) % 10000u);
        // The value outputs need 257 bytes: up to 256 characters and the NUL.
        if (valor) std::snprintf(valor, 257, "%s", v);
        return 0;
    });
}

int32_t LeTrilhaChipInterno(const char* mensagem) {
    if (int32_t r = ExigeTabelaCartaoSeguro()) return r;
    PreambuloPinPad();
    // The card record leaves with this call on every way out, a host abort included: the
    // host only ever sees what the secure card table makes of it.
    struct ApagaCartaoLido {
        ~ApagaCartaoLido() { LimpaCartaoLidoPinPad(); }
    } apagaCartao;
    int32_t r;
    {
        SemAbortoAoCancelar semAborto;
        r = LeCartaoPinPadCompartilhado(99, "", "", "", 0, &ConsultaInterrupcaoHost, 0);
        LancaAbortoPendente();
    }
    (void)mensagem;
    if (r != 0) return r;
    const DadosCartaoPinPad& d = CartaoLidoPinPad();
    // Card type and chip status go to the host before any card data. A refusal of the first
    // withholds the second, and either refusal closes the pad and ends the call as cancelled.
    if (RecebeResultadoInteiro(2090, d.tipoCartao) != 0 ||
        RecebeResultadoInteiro(2091, d.statusChip) != 0) {
        FechaPinPadCompartilhado();
        return NAVRO_CANCELADO;
    }
    // The card data move to local wiped buffers, so the shared record can be cleared before the
    // host is called with the results.
    Segredo<TAMANHO_TRILHA1_PINPAD> t1;
    Segredo<TAMANHO_TRILHA2_PINPAD> t2;
    CopiaTextoLimitado(t1.b, d.trilha1, sizeof t1.b);
    CopiaTextoLimitado(t2.b, d.trilha2, sizeof t2.b);
    Segredo<20> pan;
    CopiaTextoLimitado(pan.b, d.pan2, sizeof pan.b);
    Segredo<8> validade;
    CopiaTextoLimitado(validade.b, d.validade, sizeof validade.b);
    // d refers to this record and must not be read after this point.
    LimpaCartaoLidoPinPad();
    r = AplicaTabelaCartaoSeguro(pan.b, t1.b, t2.b, validade.b, [](int32_t tipo, const char* v) {
        return RecebeResultado(tipo, v);
    });
    // The pad is closed whatever result the table or the host gave.
    FechaPinPadCompartilhado();
    return r;
}
