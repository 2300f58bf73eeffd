/*
 * Runs the collection steps of a flow: asks the host for a field, or has the PIN pad read a card
 * or secret, stores the text in the step's slot and then calls the step's own function. The slot
 * number picks the handling, so ExecutaPassoColeta is a dispatcher over that choice, while the
 * other step functions serve fixed host commands. Card reads empty the card slots first, then
 * check that something was read and report the first digits before the tracks are handed on.
 * Options and service callbacks live in one file-wide state, which must be set before the steps
 * that use them run; the reset clears the options and keeps the callbacks.
 */
#include "engine/PassosColeta.h"

#include "devices/ControlePP.h"
#include "devices/LeituraCartaoPP.h"
#include "devices/PayPass.h"
#include "devices/PontePPComp.h"
#include "devices/TipoPinPad.h"
#include "security/TabelaDigitosPinPad.h"
#include "session/TabelaFuncoesPinPad.h"
#include "session/Ajustes.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "session/OperacoesModulos.h"
#include "engine/Inicializacao.h"
#include "engine/InterpretaFluxo.h"
#include "engine/PassosCartao.h"
#include "session/ParametrosAdicionais.h"
#include "session/PontoAborto.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "messages/EstadoModulos.h"
#include "messages/MontaRequisicao.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// One instance serves the whole process. ReiniciaEstadoColeta has to name each option it clears,
// so an option added here without a line there survives into what runs next.
struct EstadoColeta {
    int32_t confereCartaoRelido = 0;
    int32_t leituraSomenteMagnetica = 0;
    // The banking correspondent's reads through the shared library's SC-5000 emulation (the
    // mark itself is the module's banking-operation mark).
    int32_t defineChaveSC5000 = 0;
    // The requests may carry working keys: fixed buffers, wiped when replaced.
    char requisicaoSC5000[1024] = {};
    char requisicaoSenhaSC5000[1024] = {};
    int32_t codigoSegurancaObrigatorio = 0;
    // Callbacks filled in by DefineServicosColeta. They may be null, and each use decides what
    // absence means: an absent entregaCartaoCapturado is skipped, while an absent conectaServidor
    // ends the step with -5.
    ServicosColeta servicos{};
};
EstadoColeta estado;

// Kinds of handling chosen from the slot number alone. A new kind needs a case in ModoDoCampo and,
// unless it is a plain prompt, one in the switches of ExecutaPassoColeta.
enum class Modo {
    Campo,
    Valor,
    Cheque,
    Cartao,
    CodigoSeguranca,
    NumeroCartao,
    Validade,
    CodigoBarras,
    SerialPinPad,
    Campo158,
    Senha,
    SenhaRegistro,
    SenhaFrota,
    SenhaOperador,
    SenhaOperadorAtual,
};

// The largest length a prompt can announce: the host sees lengths as 16-bit signed values.
constexpr int32_t kMaiorTamanhoPrompt = 32767;

// Slots asked with the value command; the answer is then cut in place to its digits without
// leading zeros, so "0012,50" is kept as "1250".
constexpr std::array<int32_t, 26> kCamposValor = {0,   2,   18,  21,  28,  32,  33,  34,  35,
                                                  39,  43,  47,  69,  85,  87,  169, 171, 172,
                                                  173, 178, 179, 220, 221, 286, 323, 365};

// Passwords typed on the PIN pad: operator message, PIN-pad message, the slot a repeated
// entry must equal, and the result when it does not.
struct ModoSenha {
    int32_t campo;
    int32_t mensagemOperador;
    int32_t mensagemPinPad;
    // -1 means that the entry is not compared with another, and then retornoDivergente is not
    // used.
    int32_t campoConfere;
    int32_t retornoDivergente;
};
// The repeated entries point back to their first one: 198 to 197, 202 to 199, 203 to 200, 204 to
// 201 and 233 to 166. On a mismatch all go back one step except 233, which returns to label 12.
constexpr std::array<ModoSenha, 11> kSenhas = {{
    {165, 232, 233, -1, RET_VOLTA_1},
    {166, 234, 235, -1, RET_VOLTA_1},
    {197, 1422, 1423, -1, RET_VOLTA_1},
    {198, 1430, 1431, 197, RET_VOLTA_1},
    {199, 1424, 1427, -1, RET_VOLTA_1},
    {200, 1425, 1428, -1, RET_VOLTA_1},
    {201, 1426, 1429, -1, RET_VOLTA_1},
    {202, 1432, 1433, 199, RET_VOLTA_1},
    {203, 1434, 1435, 200, RET_VOLTA_1},
    {204, 1436, 1437, 201, RET_VOLTA_1},
    {233, 267, 268, 166, RetornoVoltaRotulo(12)},
}};

// Null for a slot outside the table. ExecutaPassoColeta dereferences the result without a test,
// which holds because ModoDoCampo answers Senha only when this same search succeeded.
const ModoSenha* BuscaSenha(int32_t campo) {
    for (const auto& s : kSenhas)
        if (s.campo == campo) return &s;
    return nullptr;
}

// The value list is tried first, then the password table, then the switch. No slot stands in two
// of them now; one added twice would silently take the first match.
Modo ModoDoCampo(int32_t campo) {
    for (int32_t c : kCamposValor)
        if (c == campo) return Modo::Valor;
    if (BuscaSenha(campo)) return Modo::Senha;
    switch (campo) {
    case 3: return Modo::Cheque;
    case 7: return Modo::Cartao;
    case 10: return Modo::CodigoSeguranca;
    case 14: return Modo::NumeroCartao;
    case 15: return Modo::Validade;
    case 30: return Modo::CodigoBarras;
    case 110: return Modo::SerialPinPad;
    case 158: return Modo::Campo158;
    case 253: case 254: case 255: return Modo::SenhaRegistro;
    case 268: return Modo::SenhaFrota;
    case 330: case 331: return Modo::SenhaOperador;
    case 332: return Modo::SenhaOperadorAtual;
    default: return Modo::Campo;
    }
}

bool TemTexto(const char* t) {
    return t && *t;
}

// Answers of the host to a collection: 0 go on, else the step's result.
int32_t ResultadoResposta(int32_t resposta) {
    // Success is 0 here and not RET_PROXIMO, so that callers can tell "go on inside this step"
    // from a result to hand back to the flow.
    if (resposta == COLETA_OK) return 0;
    if (resposta == COLETA_VOLTA) return RET_VOLTA_1;
    return -2;
}

// Last act of a successful collection: the step's function decides the result, and a step without
// one simply advances.
int32_t ContinuaPasso(PassoFluxo* passo) {
    return passo->Funcao ? passo->Funcao(passo) : RET_PROXIMO;
}

void MostraMensagemEspera(int32_t numero) {
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(numero), nullptr);
}

// The authoriser's password (253), new password (254) and its repetition (255), typed on
// the PIN pad under the key of the authoriser code in slot 256. 0, or the step's result.
int32_t ColetaSenhaRegistro(int32_t campo) {
    constexpr int32_t kMensagensPinPad[] = {4681, 4682, 4683};
    constexpr int32_t kMensagensOperador[] = {4685, 4687, 4688};
    // The slot gives the index into both message lists: 254 gives 1, thus operator message 4687
    // and PIN-pad message 4682.
    const int32_t i = campo - 253;
    const char* codigo = ObtemCampo(256);
    char status[3] = {};
    int32_t r;
    // RET_REPETE is handled here by reading again at once, so the flow never sees it. Of the other
    // failures a negative code passes unchanged and the rest become -2.
    do {
        r = LeSenhaRegistroPinPad(campo, codigo ? codigo : "", kMensagensOperador[i],
                                  kMensagensPinPad[i], status);
    } while (r == RET_REPETE);
    if (r != RET_PROXIMO) return r < 0 ? r : -2;
    // Only the repetition is compared, against slot 254; a missing text on either side counts as
    // different. Going back one step lets the entry be typed again.
    if (campo == 255) {
        const char* nova = ObtemCampo(254);
        const char* repetida = ObtemCampo(255);
        if (!nova || !repetida || std::strcmp(nova, repetida) != 0) {
            MostraMensagemEspera(258);
            return RET_VOLTA_1;
        }
    }
    return 0;
}

// Prepares the step's slot and asks the host with comando and the message's text.
int32_t ColetaNoCampo(const PassoFluxo& passo, int32_t comando, int32_t idMensagem) {
    // The slot must be prepared before the call, since its own buffer is what the host's answer is
    // written to. The same step description feeds both, so a caller that changes the lengths in a
    // copy changes them for the slot and the prompt alike.
    if (PreparaCampoPasso(&passo) != 0) return -4;
    return ResultadoResposta(ColetaCampo(comando, passo.TipoCampo, passo.TamanhoMinimo,
                                         passo.TamanhoMaximo, TextoMensagem(idMensagem),
                                         ObtemCampo(passo.IndiceCampo),
                                         CampoArmazemSigiloso(passo.IndiceCampo) != 0));
}

// Typed card number or expiry handed on as the card of this transaction.
int32_t EntregaCartaoDigitado(int32_t campo) {
    auto& s = estado.servicos;
    // An empty number is accepted and nothing is handed on. Otherwise the order is the secure
    // table, the first digits to the host, the server connection, and only then the clearing of
    // the card read before; a failure on the way leaves that card uncleared.
    if (campo == 14) {
        if (!TemTexto(ObtemCampo(14))) return 0;
        if (s.entregaCartaoCapturado && s.entregaCartaoCapturado(1, 0, 0, 0, 0) != 0) return -2;
        if (RetornaBinCartao() != RET_PROXIMO) return RET_REPETE;
        // Unlike the other callbacks used here, a missing connection service counts as a failed
        // connection.
        if (!s.conectaServidor || !s.conectaServidor()) return -5;
        if (s.limpaCartaoLido) s.limpaCartaoLido();
        return 0;
    }
    if (campo == 15 && TemTexto(ObtemCampo(15)) && s.entregaCartaoCapturado &&
        s.entregaCartaoCapturado(0, 0, 0, 0, 1) != 0)
        return -2;
    return 0;
}

// Tracks just read handed to the secure card table and the host; 0 or -2.
int32_t EntregaTrilhasLidas() {
    // With no delivery service registered the tracks count as delivered.
    auto* entrega = estado.servicos.entregaCartaoCapturado;
    return entrega && entrega(0, 1, 1, 0, 0) != 0 ? -2 : 0;
}

// Card number part of a card datum: after a leading "CMT:", up to the separator.
void SeisPrimeirosDigitos(const char* dados, char* saida) {
    // Copies at most six characters after the prefix, so "CMT:1234567890" gives "123456" and a
    // shorter text is copied whole. The output needs room for seven bytes.
    if (std::strncmp(dados, "CMT:", 4) == 0) dados += 4;
    std::size_t n = 0;
    while (n < 6 && dados[n]) {
        saida[n] = dados[n];
        ++n;
    }
    saida[n] = '\0';
}

// The account handed to the PIN pad with the entry.
enum class ContaSenha { Cartao, Embutida };

constexpr int32_t kCampoPromptSenhaPinPad = 318;

// Builds the working key for the slot, chooses the account and the prompt, has the PIN pad read
// the entry and stores the returned block in the step's slot. Answers 0 on success, and -43 when
// the table has no PIN function or the key cannot be built, before anything is shown.
int32_t ColetaSenhaPinPad(PassoFluxo* passo, int32_t mensagemOperador, int32_t mensagemPinPad,
                          ContaSenha origemConta = ContaSenha::Cartao) {
    auto* leSenha = FuncoesPinPad().LeSenha;
    if (!leSenha || !estado.servicos.montaChaveSenha) return -43;
    BufferSigiloso<64> chave;
    if (estado.servicos.montaChaveSenha(passo->IndiceCampo, chave.dados, sizeof chave.dados) != 0)
        return -43;
    BufferSigiloso<128> conta;
    if (origemConta == ContaSenha::Embutida) {
        // CopiaContaDigitosPinPad is given no buffer size, so the room is checked at compile time.
        static_assert(sizeof conta.dados >= kTamanhoTextoDigitosPinPad);
        CopiaContaDigitosPinPad(conta.dados);
    } else {
        // The card number in slot 14 goes before track 2 in slot 7, the reverse of
        // RetornaBinCartao. With neither, the PIN pad gets an empty account.
        const char* cartao = TemTexto(ObtemCampo(14)) ? ObtemCampo(14) : ObtemCampo(7);
        CopiaTextoLimitado(conta.dados, cartao ? cartao : "", sizeof conta.dados);
    }
    BufferSigiloso<64> bloco;
    char mensagem[256];
    CopiaTextoLimitado(mensagem, TextoMensagem(mensagemPinPad), sizeof mensagem);
    // The current, new and retyped PINs show the prompt a module set for the next entry.
    const int32_t campo = passo->IndiceCampo;
    // An empty slot 318 leaves the message already copied.
    if (campo == 165 || campo == 166 || campo == 233)
        if (const char* prompt = ObtemCampo(kCampoPromptSenhaPinPad); TemTexto(prompt))
            CopiaTextoLimitado(mensagem, prompt, sizeof mensagem);
    // A chip card stays in the shared PIN pad for the rest of its transaction (its finish
    // comes after the reply): that entry leaves the device open.
    const bool mantemAberto = ObtemTipoPinPad() == PINPAD_COMPARTILHADO && CartaoChipPresente() &&
                              leSenha == FuncoesPinPadPadrao().LeSenha;

    int32_t r;
    {
        SemAbortoAoCancelar semAborto;
        ColetaCampo(CMD_MENSAGEM_OPERADOR, MSG_ID_SENHA, 0, 0, TextoMensagem(mensagemOperador),
                    nullptr);
        r = mantemAberto
                ? LeSenhaPinPadEx(chave.dados, conta.dados, bloco.dados, ConsultaInterrupcaoHost,
                                  mensagem, -1, -1)
                : leSenha(chave.dados, conta.dados, bloco.dados, ConsultaInterrupcaoHost, mensagem);
        LancaAbortoPendente();
        // Runs before the result is examined, so the operator's message goes away after a failed
        // entry too.
        ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    }
    // A negative result keeps its code; a non-negative one that does not mean "next" becomes -43,
    // so that the caller's test for 0 cannot take it for success.
    if (RetornoPassoClasse(r) != RET_PROXIMO) return r < 0 ? r : -43;
    bloco.dados[sizeof bloco.dados - 1] = '\0'; // the device may fill it to the end
    if (ArmazenaCampo(passo->IndiceCampo, bloco.dados) != 0) return -4;
    return 0;
}

} // namespace

// A secret field of the step typed on the PIN pad under the working key, with the built-in
// account text (no card belongs to these fields).
int32_t LeSenhaChaveCampo(PassoFluxo* passo, int32_t mensagemOperador, int32_t mensagemPinPad) {
    return ColetaSenhaPinPad(passo, mensagemOperador, mensagemPinPad, ContaSenha::Embutida);
}

namespace {

int32_t ExecutaModoSenha(PassoFluxo* passo, const ModoSenha& modo) {
    const int32_t r = LeSenhaChaveCampo(passo, modo.mensagemOperador, modo.mensagemPinPad);
    if (r != 0) return r;
    // The comparison is between the texts held in the two slots, as the PIN pad returned them. For
    // slot 233, a block different from the one in slot 166 shows message 258 and returns to label
    // 12; the step's function is not called.
    if (modo.campoConfere >= 0) {
        const char* primeira = ObtemCampo(modo.campoConfere);
        const char* repetida = ObtemCampo(passo->IndiceCampo);
        if (!primeira || !repetida || std::strcmp(primeira, repetida) != 0) {
            MostraMensagemEspera(258);
            return modo.retornoDivergente;
        }
    }
    return ContinuaPasso(passo);
}

// The chip-aware read of the shared PIN-pad library: card number, expiry, tracks 2, 1 and 3
// into slots 14, 15, 7, 8 and 16.
int32_t LeCartaoChipCompartilhado() {
    int32_t r;
    {
        SemAbortoAoCancelar semAborto;
        // The card kind is the function's (3 credit, 2 debit), as the other kinds' read
        // with message gets it.
        r = LeCartaoPinPadCompartilhado(ObtemCodigoFuncaoAtual(), ObtemCampo(0), nullptr, nullptr,
                                        0, ConsultaInterrupcaoHost, 1);
        LancaAbortoPendente();
    }
    // The entry mode is marked only after a successful read, when the library knows whether the
    // card was contactless.
    if (r == 0 && CartaoSemContatoPinPad()) IndicadoresTransacao().ModoEntrada7 = 1;
    if (r == PP_CANCELADO) return -2;
    if (r != 0) return -43;
    const DadosCartaoPinPad& d = CartaoLidoPinPad();
    const std::pair<int32_t, const char*> campos[] = {
        {14, d.pan2}, {15, d.validade}, {7, d.trilha2}, {8, d.trilha1}, {16, d.trilha3}};
    // An empty item leaves its slot untouched instead of storing an empty text. Slots 14, 15, 7
    // and 8 were released by ExecutaModoCartao, so for them untouched means absent.
    for (const auto& [campo, texto] : campos)
        if (texto[0] && ArmazenaCampo(campo, texto) != 0) return -4;
    return 0;
}

// With the shared PIN-pad library (its card slot not replaced by the host) the chip-aware
// read, unless a magnetic-only read was asked.
bool LeituraChipCompartilhado() {
    // The last condition compares function pointers: once the table's card entry has been
    // replaced, the replacement must do the read and this shortcut steps aside.
    return ObtemTipoPinPad() == PINPAD_COMPARTILHADO && !CapturaTrilhaPeloHost() &&
           !estado.leituraSomenteMagnetica && !(LeituraSC5000Ativa() && Ajustes().emuladorSC5000) &&
           FuncoesPinPad().LeCartaoMensagem == FuncoesPinPadPadrao().LeCartaoMensagem;
}

// The SC-5000 emulation of the shared library reads the card (the bank's emulator in front of
// it takes the library's magnetic read).
bool LeituraSC5000() {
    return ObtemTipoPinPad() == PINPAD_COMPARTILHADO && LeituraSC5000Ativa() &&
           !Ajustes().emuladorSC5000;
}

// Tracks of a card read through the PIN-pad table, stored in slots 8 and 7.
int32_t LeCartaoPinPad() {
    // Three routes in order of precedence: the SC-5000 emulation, the chip-aware read, then the
    // function table. The magnetic-only option matters only from the second on, since the first is
    // chosen without looking at it.
    if (LeituraSC5000()) {
        // Brings the library's emulation switch in line with the current mark and setting before
        // the read depends on it.
        AcompanhaLeituraSC5000();
        int32_t r;
        {
            SemAbortoAoCancelar semAborto;
            r = LeCartaoSC5000(ConsultaInterrupcaoHost, estado.defineChaveSC5000,
                               estado.requisicaoSC5000, 0);
            LancaAbortoPendente();
        }
        return r == RET_PROXIMO ? 0 : r;
    }
    if (LeituraChipCompartilhado()) return LeCartaoChipCompartilhado();
    BufferSigiloso<TAMANHO_TRILHA1_PINPAD> trilha1;
    BufferSigiloso<TAMANHO_TRILHA2_PINPAD> trilha2;
    const TabelaFuncoesPinPad& tabela = FuncoesPinPad();
    int32_t r;
    {
        SemAbortoAoCancelar semAborto;
        if (estado.leituraSomenteMagnetica) {
            if (!tabela.LeCartao) return -1;
            char mensagem[] = "Passe o cartao";
            r = tabela.LeCartao(mensagem, trilha1.dados, trilha2.dados, ConsultaInterrupcaoHost);
            // This table entry reports success as 0, the one with message as a step result;
            // turning 0 into RET_PROXIMO lets both pass through the same checks below.
            if (r == 0) r = RET_PROXIMO;
        } else {
            if (!tabela.LeCartaoMensagem) return -43;
            r = tabela.LeCartaoMensagem(ObtemCodigoFuncaoAtual(), trilha1.dados, trilha2.dados,
                                        ConsultaInterrupcaoHost);
        }
        LancaAbortoPendente();
    }
    if (r < 0) return r;
    if (RetornoPassoClasse(r) != RET_PROXIMO) return -43;
    // The buffers are filled by a replaceable function, so the last byte is forced to end the text
    // before it is used as a string.
    trilha1.dados[TAMANHO_TRILHA1_PINPAD - 1] = '\0';
    trilha2.dados[TAMANHO_TRILHA2_PINPAD - 1] = '\0';
    // Two empty tracks still answer 0; PerguntaRepeteLeituraCartao then finds the slots empty and
    // asks whether to read again.
    if (trilha2.dados[0] && ArmazenaCampo(7, trilha2.dados) != 0) return -4;
    if (trilha1.dados[0] && ArmazenaCampo(8, trilha1.dados) != 0) return -4;
    return 0;
}

// Slot 110, not asked: the SC-5000 emulation's serial number (sixteen zeros behind the
// bank's emulator), else the serial number the PIN pad gave at its opening.
int32_t ColetaSeriePinPad() {
    if (ObtemTipoPinPad() == PINPAD_COMPARTILHADO && LeituraSC5000Ativa()) {
        if (Ajustes().emuladorSC5000) return ArmazenaCampo(110, "0000000000000000") != 0 ? -4 : 0;
        return ObtemNumeroSerieSC5000() == RET_PROXIMO ? 0 : -4;
    }
    return ArmazenaCampo(110, NumeroSeriePinPad()) != 0 ? -4 : 0;
}

// Reads a card in one of two ways. Normally it is a new card, whose first digits and tracks are
// handed on. With confereCartaoRelido set it must be the card already held, and it is only
// compared, with nothing handed on again.
int32_t ExecutaModoCartao(PassoFluxo* passo) {
    BufferSigiloso<128> anterior;
    const bool confere = estado.confereCartaoRelido != 0;
    // Track 2 is the preferred reference, and slot 8 serves when slot 7 is empty. The text has to
    // be copied before the slots are released below.
    const int32_t campoAnterior = TemTexto(ObtemCampo(7)) ? 7 : 8;
    if (confere) {
        const char* t = ObtemCampo(campoAnterior);
        if (t) CopiaTextoLimitado(anterior.dados, t, sizeof anterior.dados);
    }
    // Old data left here would make PerguntaRepeteLeituraCartao take a failed read for a good one.
    for (int32_t campo : {14, 15, 7, 8}) LiberaCampo(campo);
    // A re-read checked against the card before stays that card; any other read is new.
    if (!confere) EsqueceCartaoConsultado();

    int32_t r = LeCartaoPinPad();
    if (r < 0) return r;
    r = PerguntaRepeteLeituraCartao();
    // The repeated step compares with the card read before: put it back for it.
    if (r == RET_REPETE && anterior.dados[0] && ArmazenaCampo(campoAnterior, anterior.dados) != 0)
        return -4;
    if (r != RET_PROXIMO) return r;

    // The host may refuse the first digits, and then the step repeats before the tracks reach the
    // secure table.
    if (!confere) {
        if (RetornaBinCartao() != RET_PROXIMO) return RET_REPETE;
        if (EntregaTrilhasLidas() != 0) return -2;
        return ContinuaPasso(passo);
    }
    const char* t2 = ObtemCampo(7);
    const char* t1 = ObtemCampo(8);
    // One match is enough, because only one track was kept. If slot 8 was the reference and the
    // new read brings both tracks, track 2 differs but track 1 matches. With nothing kept there is
    // no match, and the step ends with -100.
    const bool igual = anterior.dados[0] && ((t2 && std::strcmp(t2, anterior.dados) == 0) ||
                                             (t1 && std::strcmp(t1, anterior.dados) == 0));
    if (!igual) {
        TraceTexto("TColeta", "LibEMV", "Erro - Trilhas divergentes");
        return -100;
    }
    return ContinuaPasso(passo);
}

} // namespace

// Works in two halves. The first switch either handles the slot completely and returns, or picks
// the command, message and lengths for a host prompt. After the prompt the second switch tidies or
// hands on the answer, and the step's function runs last, so it sees the slot in its final form.
int32_t ExecutaPassoColeta(PassoFluxo* passo) {
    const int32_t campo = passo->IndiceCampo;
    const Modo modo = ModoDoCampo(campo);
    PassoFluxo pedido = *passo; // the prompt as asked (lengths may differ from the table)
    int32_t comando = CMD_COLETA_CAMPO;
    int32_t mensagem = static_cast<int32_t>(passo->IdMensagem);

    switch (modo) {
    case Modo::Valor: comando = CMD_COLETA_VALOR; break;
    case Modo::Cheque: comando = CMD_COLETA_CHEQUE; break;
    case Modo::CodigoBarras: comando = CMD_COLETA_CODIGO_BARRAS; break;
    case Modo::Campo158: comando = CMD_COLETA_CAMPO_158; break;
    case Modo::CodigoSeguranca:
        // Only the message changes; the lengths still come from the step.
        if (estado.codigoSegurancaObrigatorio) mensagem = 351;
        break;
    case Modo::Cartao: return ExecutaModoCartao(passo);
    case Modo::Senha: return ExecutaModoSenha(passo, *BuscaSenha(campo));
    case Modo::SenhaOperador: {
        // Message 20 is for the operator; the step's own message goes to the PIN pad. The account
        // is the card's, not the built-in one used by the password table.
        const int32_t r = ColetaSenhaPinPad(passo, 20, mensagem);
        return r != 0 ? r : ContinuaPasso(passo);
    }
    case Modo::SenhaOperadorAtual: {
        auto* definida = estado.servicos.senhaAcessoDefinida;
        // Without a password defined, or without the service that tells, there is nothing to
        // enter: message 2106 is shown and the step answers -2 before the PIN pad is touched.
        if (!definida || !definida()) {
            MostraMensagemEspera(2106);
            return -2;
        }
        const int32_t r = ColetaSenhaPinPad(passo, 20, mensagem);
        return r != 0 ? r : ContinuaPasso(passo);
    }
    case Modo::SenhaRegistro: {
        const int32_t r = ColetaSenhaRegistro(campo);
        return r != 0 ? r : ContinuaPasso(passo);
    }
    case Modo::SerialPinPad: {
        const int32_t r = ColetaSeriePinPad();
        return r != 0 ? r : ContinuaPasso(passo);
    }
    case Modo::SenhaFrota: {
        // The fleet-fuel module's password entry; without the module the slot is not offered.
        const auto senhaFrota = OperacoesDosModulos().senhaCartaoFrota;
        if (!senhaFrota) {
            TraceInteiro("ExecutaPassoColeta", "CampoIndisponivel", campo);
            return -43;
        }
        const int32_t r = senhaFrota(campo, TextoMensagem(1422), TextoMensagem(19));
        return RetornoPassoClasse(r) == RET_PROXIMO ? ContinuaPasso(passo) : r;
    }
    case Modo::NumeroCartao:
        // Supplied enciphered in the call's parameters: not asked again.
        if (ParametrosChamadaAtual().numeroCartaoFornecido) {
            // The number is already in slot 14, so only the delivery that follows a typed number
            // is done.
            const int32_t r = EntregaCartaoDigitado(14);
            return r != 0 ? r : ContinuaPasso(passo);
        }
        // RetornaBinCartao prefers slot 7, so a track left from an earlier card would send that
        // card's first digits to the host instead of those typed now.
        for (int32_t c : {7, 8, 14, 15}) LiberaCampo(c);
        EsqueceCartaoConsultado();
        break;
    case Modo::Campo:
        // When slot 4 holds "0" the answer in slot 5 is limited to 11 characters. The change is
        // made in the copy, so the step itself keeps its own limit for the next run.
        if (campo == 5) {
            const char* tipo = ObtemCampo(4);
            // A configured maximum of 40000 is asked as 32767; zero or a negative value leaves the
            // step's own length.
            if (TemTexto(tipo) && ConverteTextoParaInt(tipo) == 0) pedido.TamanhoMaximo = 11;
        } else if (campo == 41 && Ajustes().tamMaxNumCiclos > 0) {
            pedido.TamanhoMaximo =
                static_cast<uint16_t>(std::min(Ajustes().tamMaxNumCiclos, kMaiorTamanhoPrompt));
        }
        break;
    case Modo::Validade:
        break;
    }

    int32_t r = ColetaNoCampo(pedido, comando, mensagem);
    if (r != 0) return r;
    // Fetched after the prompt, because ColetaNoCampo prepares the slot anew and an earlier
    // pointer might no longer be its buffer.
    char* texto = ObtemCampo(campo);
    switch (modo) {
    case Modo::Valor: ExtraiDigitosSemZeros(texto); break;
    case Modo::CodigoBarras: RemoveEspacosExtremos(texto); break;
    case Modo::Campo158:
        RemoveEspacosExtremos(texto);
        // The trimmed text becomes the card number as well, but without the delivery made for slot
        // 14. An empty answer leaves slot 14 as it was.
        if (TemTexto(texto) && ArmazenaCampo(14, texto) != 0) return -4;
        break;
    case Modo::NumeroCartao:
    case Modo::Validade:
        r = EntregaCartaoDigitado(campo);
        if (r != 0) return r;
        break;
    default: break;
    }
    return ContinuaPasso(passo);
}

// Collects without calling the step's function and turns the inner 0 into RET_PROXIMO, so its
// result can go straight to the flow. ExecutaPassoColetaMensagem adds the call of the function.
int32_t ColetaCampoComMensagem(PassoFluxo* passo) {
    const int32_t r =
        ColetaNoCampo(*passo, CMD_COLETA_CAMPO_PASSO5, static_cast<int32_t>(passo->IdMensagem));
    return r != 0 ? r : RET_PROXIMO;
}

int32_t ExecutaPassoColetaMensagem(PassoFluxo* passo) {
    const int32_t r = ColetaCampoComMensagem(passo);
    return r == RET_PROXIMO ? ContinuaPasso(passo) : r;
}

// Nothing is asked here, so a step without a function has nothing to do and is an error, where
// ContinuaPasso would advance.
int32_t ExecutaPassoColetaFuncao(PassoFluxo* passo) {
    return passo->Funcao ? passo->Funcao(passo) : -100;
}

// The answer stays in the step's slot; a "no" is still a successful collection, and it is for the
// step's function to act on it.
int32_t ExecutaPassoPergunta(PassoFluxo* passo) {
    const int32_t r =
        ColetaNoCampo(*passo, CMD_PERGUNTA_SIM_NAO, static_cast<int32_t>(passo->IdMensagem));
    return r != 0 ? r : ContinuaPasso(passo);
}

// Same path as ColetaNoCampo but with an empty prompt instead of a message's text.
int32_t ExecutaPassoObtemCampo(PassoFluxo* passo) {
    if (PreparaCampoPasso(passo) != 0) return -4;
    char vazio[] = "";
    const int32_t r = ResultadoResposta(ColetaCampo(
        CMD_OBTEM_CAMPO, passo->TipoCampo, passo->TamanhoMinimo, passo->TamanhoMaximo, vazio,
        ObtemCampo(passo->IndiceCampo), CampoArmazemSigiloso(passo->IndiceCampo) != 0));
    return r != 0 ? r : ContinuaPasso(passo);
}

// With no card data, or nothing after the "CMT:" prefix, there is nothing to report and the flow
// advances. RET_REPETE means that the host did not accept result 136.
int32_t RetornaBinCartao() {
    const char* fonte = TemTexto(ObtemCampo(7)) ? ObtemCampo(7) : ObtemCampo(14);
    if (!TemTexto(fonte)) return RET_PROXIMO;
    BufferSigiloso<8> bin;
    SeisPrimeirosDigitos(fonte, bin.dados);
    if (bin.dados[0] && RecebeResultado(136, bin.dados) != 0) return RET_REPETE;
    return RET_PROXIMO;
}

// Text in any one of slots 7, 8 and 14 counts as a read card. Otherwise message 4617 is asked: "0"
// repeats the read, and any other answer, or a host that does not confirm, ends with -2.
int32_t PerguntaRepeteLeituraCartao() {
    if (TemTexto(ObtemCampo(7)) || TemTexto(ObtemCampo(8)) || TemTexto(ObtemCampo(14)))
        return RET_PROXIMO;
    char resposta[2] = {0, 0};
    const int32_t r = ColetaCampo(CMD_PERGUNTA_SIM_NAO, MSG_ID_ERRO_LEITURA, 0, 1,
                                  TextoMensagem(4617), resposta);
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    return r == COLETA_OK && resposta[0] == '0' ? RET_REPETE : -2;
}

// Reads a contactless card and takes it through the same checks as the other reads, then runs the
// card consultation at once. Unlike them it leaves the step's function uncalled.
int32_t LeCartaoSemContatoPasso(PassoFluxo* passo) {
    struct Leitor {
        LeitorSemContato l;
        ~Leitor() { FechaLeitorSemContato(l); }
    } leitor;
    CriaLeitorSemContato(leitor.l, nullptr);
    IndicadoresTransacao().ModoEntrada7 = 1;
    for (int32_t campo : {14, 15, 8, 7})
        LiberaCampo(campo);
    EsqueceCartaoConsultado();
    BufferSigiloso<PAYPASS_TRILHA + 1> trilha1, trilha2;
    int32_t r;
    {
        SemAbortoAoCancelar semAborto;
        r = AguardaCartaoSemContato(leitor.l, trilha1.dados, trilha2.dados,
                                    ConsultaInterrupcaoHost);
    }
    // The reader is closed before LancaAbortoPendente, so a pending abort does not find the device
    // open. The destructor closes it on the other exits and a second time on this one, so closing
    // must accept a reader already closed.
    FechaLeitorSemContato(leitor.l);
    LancaAbortoPendente();
    if (r != 0) return -100;
    if (trilha1.dados[0] && ArmazenaCampo(8, trilha1.dados) != 0) return -4;
    if (trilha2.dados[0] && ArmazenaCampo(7, trilha2.dados) != 0) return -4;
    if ((r = PerguntaRepeteLeituraCartao()) != RET_PROXIMO) return r;
    if ((r = RetornaBinCartao()) != RET_PROXIMO) return r;
    if (EntregaTrilhasLidas() != 0) return -2;
    if ((r = ExecutaConsultaTransacao(passo)) != RET_PROXIMO) return r;
    // Tested after the consultation has succeeded; any network but 5 is turned away with message
    // 128 and -41.
    if (ObtemCodigoRede() != 5) {
        MostraMensagemEspera(128);
        return -41;
    }
    return RET_PROXIMO;
}

int32_t Funcao650Ativa() {
    return ObtemCodigoFuncaoAtual() == 650 ? 1 : 0;
}

// Takes effect at the next card step: the cards are compared instead of handed on. It stays set
// until changed or until ReiniciaEstadoColeta.
void DefineConfereCartaoRelido(int32_t ativo) {
    estado.confereCartaoRelido = ativo;
}
int32_t ObtemConfereCartaoRelido() {
    return estado.confereCartaoRelido;
}
void DefineLeituraSomenteMagnetica(int32_t ativo) {
    estado.leituraSomenteMagnetica = ativo;
}
void DefineCodigoSegurancaObrigatorio(int32_t ativo) {
    estado.codigoSegurancaObrigatorio = ativo;
}
// Replaces the whole set, so a callback left null in the new one is lost even if it was registered
// before.
void DefineServicosColeta(const ServicosColeta& servicos) {
    estado.servicos = servicos;
}

// The mark is set before AcompanhaLeituraSC5000, which reads it. The texts must not point into the
// buffers kept here, such as the one RequisicaoSenhaSC5000 returns, because both are wiped before
// the copies. A null text leaves its buffer empty.
void DefineLeituraSC5000(int32_t ativo, const char* requisicao, int32_t defineChave,
                         const char* requisicaoSenha) {
    MarcasDosModulos().operacaoBancariaSC5000 = ativo;
    estado.defineChaveSC5000 = defineChave;
    AcompanhaLeituraSC5000();
    ApagaBufferSeguro(estado.requisicaoSC5000, sizeof estado.requisicaoSC5000);
    ApagaBufferSeguro(estado.requisicaoSenhaSC5000, sizeof estado.requisicaoSenhaSC5000);
    CopiaTextoLimitado(estado.requisicaoSC5000, requisicao ? requisicao : "",
                       sizeof estado.requisicaoSC5000);
    CopiaTextoLimitado(estado.requisicaoSenhaSC5000, requisicaoSenha ? requisicaoSenha : "",
                       sizeof estado.requisicaoSenhaSC5000);
}
int32_t LeituraSC5000Ativa() {
    return MarcasDosModulos().operacaoBancariaSC5000;
}
// The library's emulation is on only with the mark set and no bank emulator configured; with both,
// or with neither, it is turned off.
void AcompanhaLeituraSC5000() {
    DefineEmulacaoSC5000PinPad(LeituraSC5000Ativa() && !Ajustes().emuladorSC5000);
}
// Points to the internal buffer: the text changes with the next DefineLeituraSC5000 and is wiped
// by ReiniciaEstadoColeta, so it must be used or copied before then.
const char* RequisicaoSenhaSC5000() {
    return estado.requisicaoSenhaSC5000;
}
// The callbacks stay registered, and the banking-operation mark, which belongs to the modules, is
// not touched. That is why the emulation is turned off directly: AcompanhaLeituraSC5000 would turn
// it on again while the mark is set.
void ReiniciaEstadoColeta() {
    estado.confereCartaoRelido = 0;
    estado.leituraSomenteMagnetica = 0;
    estado.defineChaveSC5000 = 0;
    DefineEmulacaoSC5000PinPad(0);
    ApagaBufferSeguro(estado.requisicaoSC5000, sizeof estado.requisicaoSC5000);
    ApagaBufferSeguro(estado.requisicaoSenhaSC5000, sizeof estado.requisicaoSenhaSC5000);
    estado.codigoSegurancaObrigatorio = 0;
}
