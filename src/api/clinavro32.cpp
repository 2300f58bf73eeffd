// The exported functions of the library, by family. Each one is a thin shell: it guards the
// C boundary and hands over to the engine.
#include "api/clinavro32.h"

#include "devices/CargaTabelasPP.h"
#include "messages/Conexao.h"

#include "engine/CodigoBarras.h"
#include "engine/ConfiguracaoNavro.h"
#include "engine/ExportacoesCaptura.h"
#include "engine/ExportacoesPinPad.h"
#include "engine/ExportacoesProtecao.h"
#include "engine/Finalizacao.h"
#include "engine/Pagamento.h"
#include "engine/TrocaDireta.h"
#include "foundation/FuncoesEventos.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/biblsalvadados.h"
#include "foundation/inifile.h"

#include <mutex>
#include <new>
#include <string>

namespace {

// The lock lives as long as the library, in its own storage and never destroyed: a thread
// still calling while the library is being unloaded never meets a destroyed one.
std::mutex& TravaExportacoes() {
    // An array of bytes has no destructor, so nothing is torn down at unload. The alignas is
    // needed because unsigned char alone does not promise the alignment a std::mutex requires.
    alignas(std::mutex) static unsigned char memoria[sizeof(std::mutex)];
    // The initialiser of a local static runs once: if two threads make their first call together,
    // the language has one wait until the other has built the mutex. Placement new puts it into
    // the buffer above, so no heap memory is taken and none has to be given back.
    static std::mutex* const trava = new (memoria) std::mutex;
    return *trava;
}
// This thread runs an export (a call now comes from inside one of the host's callbacks).
thread_local bool exportacaoNesteFio = false;

} // namespace

// Opens an export: refuses a call nested in another export of the same thread, otherwise waits for
// the lock and turns on the four switches that last for the call. Each true result needs one
// SaiExportacao on the same thread, because the flag is per thread and a std::mutex must be
// released by its owner. After false nothing was taken, so SaiExportacao must not follow.
bool EntraExportacao(const char* nome, bool semRetorno) noexcept {
    // Tested before the lock because std::mutex is not recursive: a callback calling an export on
    // the thread that holds it would wait for itself. The flag is thread_local, so a call from
    // another thread is not refused but queues at the lock.
    if (exportacaoNesteFio) {
        TraceTexto(nome, "Recusada", "chamada de dentro de um callback");
        // With semRetorno the refusal also goes to the event record, besides the trace line and
        // the false result. For FinalizaFuncaoNavroInterativo the text reads
        // "FinalizaFuncaoNavroInterativo recusada: chamada de dentro de um callback".
        if (semRetorno) {
            const std::string texto =
                std::string(nome ? nome : "") + " recusada: chamada de dentro de um callback";
            RegistraEvento(0, texto.c_str());
        }
        return false;
    }
    // Waits without a time limit until the export running on another thread has left.
    TravaExportacoes().lock();
    exportacaoNesteFio = true;
    // These four switches are turned on with the lock held and turned off in SaiExportacao before
    // it is released, so two exports do not overlap in them. A switch added here needs its
    // counterpart there.
    TraceMantemArquivo(true);
    TraceRetemEntradas(true);
    IniMantemLeituras(true);
    ArmazemMantemExistencias(true);
    return true;
}

// Undoes EntraExportacao in reverse order. It may run only after a true result on this same
// thread: unlocking a std::mutex the thread does not own is undefined behaviour.
void SaiExportacao() noexcept {
    ArmazemMantemExistencias(false);
    IniMantemLeituras(false);
    TraceRetemEntradas(false);
    TraceMantemArquivo(false);
    exportacaoNesteFio = false;
    // The unlock comes last. Released earlier, the lock could let another thread turn its switches
    // on, and this thread would then turn them off in the middle of that call.
    TravaExportacoes().unlock();
}

// ---- Configuration ----

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL InicializaCliNavro(int32_t Quantidade, char** Textos) {
    // The body captures the parameters by reference, here and in the exports below, so it has to
    // run before the export returns and must not be stored. Its result is a fixed 0; it does not
    // carry an outcome of the configuration back to the host.
    return ExecutaExportacao("InicializaCliNavro", NAVRO_NAO_CONFIGURADO, [&] {
        InicializaCliNavroInterno(Quantidade, Textos);
        return 0;
    });
}

// Takes the host's five communication functions in one call. The body answers 0 whichever pointers
// were given, so a null one is not reported through the result.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ConfiguraIntComunicacao(
    FuncaoConectaNavro Conecta, FuncaoDesconectaNavro Desconecta, FuncaoEnviaNavro Envia,
    FuncaoRecebeNavro Recebe, FuncaoStatusConexaoNavro Status) {
    return ExecutaExportacao("ConfiguraIntComunicacao", NAVRO_NAO_CONFIGURADO, [&] {
        ConfiguraIntComunicacaoInterno(Conecta, Desconecta, Envia, Recebe, Status);
        return 0;
    });
}

// The same pattern for the host's six PIN-pad functions: they are handed over in the order
// received, and the body answers 0.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ConfiguraIntPinPad(
    FuncaoInicializaPinPad Inicializa, FuncaoLeCartaoPinPad LeCartao,
    FuncaoLeCartaoMensagemPinPad LeCartaoMensagem, FuncaoLeSenhaPinPad LeSenha,
    FuncaoFinalizaPinPad Finaliza, FuncaoPerguntaSimNaoPinPad PerguntaSimNao) {
    return ExecutaExportacao("ConfiguraIntPinPad", NAVRO_NAO_CONFIGURADO, [&] {
        ConfiguraIntPinPadInterno(Inicializa, LeCartao, LeCartaoMensagem, LeSenha, Finaliza,
                                  PerguntaSimNao);
        return 0;
    });
}

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ConfiguraIntNavro(char* EnderecoIP, char* CodigoLoja,
                                                                char* IdTerminal,
                                                                int16_t ConfiguraResultado,
                                                                FuncaoColetaCampo ColetaCampo,
                                                                FuncaoRecebeResultado RecebeResultado) {
    // Unlike the two exports above, the result here is the inner function's own, so the host does
    // see how the configuration went.
    return ExecutaExportacao("ConfiguraIntNavro", NAVRO_NAO_CONFIGURADO, [&] {
        return ConfiguraIntNavroInterno(EnderecoIP, CodigoLoja, IdTerminal, ConfiguraResultado,
                                        ColetaCampo, RecebeResultado);
    });
}

// ConfiguraIntNavro with one more text, ParametrosAdicionais, placed before the two callbacks. The
// two exports have separate inner functions, so a change to the shared parameters has to be made
// on both paths.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ConfiguraIntNavroEx(
    char* EnderecoIP, char* CodigoLoja, char* IdTerminal, int16_t ConfiguraResultado,
    char* ParametrosAdicionais, FuncaoColetaCampo ColetaCampo, FuncaoRecebeResultado RecebeResultado) {
    return ExecutaExportacao("ConfiguraIntNavroEx", NAVRO_NAO_CONFIGURADO, [&] {
        return ConfiguraIntNavroExInterno(EnderecoIP, CodigoLoja, IdTerminal, ConfiguraResultado,
                                          ParametrosAdicionais, ColetaCampo, RecebeResultado);
    });
}

// ---- Payment and management ----

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL EfetuaPagamentoIntNavro(
    int32_t Modalidade, char* pValor, char* pNumeroCuponFiscal, char* pDataFiscal, char* pHorario,
    char* pOperador, char* pParametrosAdicionais) {
    // The value given to the wrapper is -4 here and in the three exports that follow, where the
    // configuration exports give NAVRO_NAO_CONFIGURADO. Hosts may test for these numbers, so they
    // belong to the interface.
    return ExecutaExportacao("EfetuaPagamentoIntNavro", -4, [&] {
        return EfetuaPagamentoIntNavroInterno(Modalidade, pValor, pNumeroCuponFiscal, pDataFiscal,
                                              pHorario, pOperador, pParametrosAdicionais);
    });
}

// The payment call with a product text added as its last parameter; the first seven are those of
// EfetuaPagamentoIntNavro, in the same order.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL EfetuaPagamentoAAIntNavro(
    int32_t Modalidade, char* pValor, char* pNumeroCuponFiscal, char* pDataFiscal, char* pHorario,
    char* pOperador, char* pParametrosAdicionais, char* pProdutos) {
    return ExecutaExportacao("EfetuaPagamentoAAIntNavro", -4, [&] {
        return EfetuaPagamentoAAIntNavroInterno(Modalidade, pValor, pNumeroCuponFiscal,
                                                pDataFiscal, pHorario, pOperador,
                                                pParametrosAdicionais, pProdutos);
    });
}

// Takes neither a modality nor a value nor additional parameters: only the receipt number, date,
// time and operator go to the engine. These are four char pointers in a row, so a swapped pair
// would still compile.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL FuncoesGerenciaisIntNavro(char* pNumeroCuponFiscal,
                                                                        char* pDataFiscal,
                                                                        char* pHorario,
                                                                        char* pOperador) {
    return ExecutaExportacao("FuncoesGerenciaisIntNavro", -4, [&] {
        return FuncoesGerenciaisIntNavroInterno(pNumeroCuponFiscal, pDataFiscal, pHorario,
                                                pOperador);
    });
}

// The four texts of FuncoesGerenciaisIntNavro followed by pParamAdic.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL CorrespondenteBancarioIntNavro(char* pNumeroCupon,
                                                                             char* pDataFiscal,
                                                                             char* pHorario,
                                                                             char* pOperador,
                                                                             char* pParamAdic) {
    return ExecutaExportacao("CorrespondenteBancarioIntNavro", -4, [&] {
        return CorrespondenteBancarioIntNavroInterno(pNumeroCupon, pDataFiscal, pHorario,
                                                     pOperador, pParamAdic);
    });
}

// ---- Finishing and version ----

extern "C" CLINAVRO_API void CLINAVRO_CALL FinalizaTransacaoIntNavroCuponFiscal(
    int16_t Confirma, char* pNumeroCuponFiscal, char* pDataFiscal, char* pHorario) {
    ExecutaFinalizacaoSemRetorno("FinalizaTransacaoIntNavroCuponFiscal", [&] {
        FinalizaTransacaoIntNavroCuponFiscalInterno(Confirma, pNumeroCuponFiscal, pDataFiscal,
                                                    pHorario);
    });
}

// The finishing call that does return a result. Confirma is 32 bits wide here and 16 in
// FinalizaTransacaoIntNavroCuponFiscal; hosts are built against these exact widths, so the two
// must not be made alike.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL FinalizaTransacaoIdentificadaNavro(
    int32_t FuncaoNavro, int32_t Confirma, char* pNumeroCuponFiscal, char* pDataFiscal,
    char* pHorario, char* DadosTransacao) {
    return ExecutaExportacaoConfigurada("FinalizaTransacaoIdentificadaNavro", NAVRO_NAO_CONFIGURADO, [&] {
        return FinalizaTransacaoIdentificadaNavroInterno(FuncaoNavro, Confirma,
                                                         pNumeroCuponFiscal, pDataFiscal,
                                                         pHorario, DadosTransacao);
    });
}

// Adds the receipt total and the bonus value to the parameters of
// FinalizaTransacaoIntNavroCuponFiscal and, like it, gives the host no result.
extern "C" CLINAVRO_API void CLINAVRO_CALL FinalizaTransacaoIntNavroBonus(
    int16_t Confirma, char* pNumeroCuponFiscal, char* pDataFiscal, char* pHorario,
    char* pValorTotalCupon, char* pValorBonus) {
    ExecutaFinalizacaoSemRetorno("FinalizaTransacaoIntNavroBonus", [&] {
        FinalizaTransacaoIntNavroBonusInterno(Confirma, pNumeroCuponFiscal, pDataFiscal, pHorario,
                                              pValorTotalCupon, pValorBonus);
    });
}

// The parameter has no name because it is not used, whatever the host passes. It must stay in the
// signature: with a callee-cleaned calling convention its removal would unbalance the stack of
// hosts already built.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL DesfazTransacaoIntNavro(int32_t) {
    return ExecutaExportacaoConfigurada("DesfazTransacaoIntNavro", NAVRO_NAO_CONFIGURADO,
                                        [] { return DesfazTransacaoIntNavroInterno(); });
}

// Both pointers go to the engine as received, with no test for null and no buffer size. The value
// given to the wrapper is 0, not one of the negative codes.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ObtemVersao(char* Versao, char* Identificacao) {
    return ExecutaExportacao("ObtemVersao", 0, [&] { return ObtemVersaoInterno(Versao, Identificacao); });
}

// Like the other finishing calls without a result, but Confirma is 32 bits wide and pParametros
// closes the list.
extern "C" CLINAVRO_API void CLINAVRO_CALL FinalizaFuncaoNavroInterativo(
    int32_t Confirma, char* pNumeroCuponFiscal, char* pDataFiscal, char* pHorario,
    char* pParametros) {
    ExecutaFinalizacaoSemRetorno("FinalizaFuncaoNavroInterativo", [&] {
        FinalizaFuncaoNavroInterativoInterno(Confirma, pNumeroCuponFiscal, pDataFiscal, pHorario,
                                             pParametros);
    });
}

// ---- Bar codes ----

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ValidaCampoCodigoEmBarras(const char* linha,
                                                                         uint16_t* tipo) {
    // The value for the wrapper is NAVRO_PARAMETROS_INVALIDOS, unlike the exports around it. linha
    // is const, while tipo is a pointer the engine may write through; the shell tests neither.
    return ExecutaExportacao("ValidaCampoCodigoEmBarras", NAVRO_PARAMETROS_INVALIDOS,
                             [&] { return ValidaCampoCodigoEmBarrasInterno(linha, tipo); });
}

// ---- Card and PIN ----

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL LeCartao(char* Mensagem) {
    // This and the other card-reading exports of this group give NAVRO_CANCELADO to the wrapper,
    // where the PIN exports after them give -43.
    return ExecutaExportacaoConfigurada("LeCartao", NAVRO_CANCELADO,
                                        [&] { return LeCartaoInterno(Mensagem); });
}

// The two track pointers come without sizes, so the shell cannot check the room behind them; what
// they must hold is settled between the host and LeCartaoDiretoInterno.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL LeCartaoDireto(char* Mensagem, char* Trilha1,
                                                             char* Trilha2) {
    return ExecutaExportacaoConfigurada("LeCartaoDireto", NAVRO_CANCELADO, [&] {
        return LeCartaoDiretoInterno(Mensagem, Trilha1, Trilha2);
    });
}

// Adds a time and a host callback to LeCartaoDireto. If FimEspera runs on this thread and calls an
// export guarded by EntraExportacao, that call is refused instead of locking up.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL LeCartaoDiretoEx(char* Mensagem, char* Trilha1,
                                                               char* Trilha2, uint16_t Segundos,
                                                               FuncaoFimEsperaLeitura FimEspera) {
    return ExecutaExportacaoConfigurada("LeCartaoDiretoEx", NAVRO_CANCELADO, [&] {
        return LeCartaoDiretoExInterno(Mensagem, Trilha1, Trilha2, Segundos, FimEspera);
    });
}

// Called from another thread while LeCartaoDireto waits: only the flag is touched, so it
// does not take the one-export-at-a-time guard.
extern "C" CLINAVRO_API void CLINAVRO_CALL InterrompeLeCartaoDireto() {
    // Behind the guard this call would queue at the lock held by the very read it is meant to end,
    // and would get through only after that read had finished by itself.
    InterrompeLeCartaoDiretoInterno();
}

// The one-parameter form: only the message is handed over. Time limit, callback and the code and
// value pairs exist only in LeCartaoDiretoSeguro.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL LeCartaoSeguro(char* Mensagem) {
    return ExecutaExportacaoConfigurada("LeCartaoSeguro", NAVRO_CANCELADO,
                                        [&] { return LeCartaoSeguroInterno(Mensagem); });
}

// The codes and values alternate: Codigo4, Valor4, Codigo5, Valor5. All are char pointers, so the
// compiler would not notice a pair passed on in another order.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL LeCartaoDiretoSeguro(
    char* Mensagem, char* Codigo4, char* Valor4, char* Codigo5, char* Valor5, uint16_t Segundos,
    FuncaoFimEsperaLeitura FimEspera) {
    return ExecutaExportacaoConfigurada("LeCartaoDiretoSeguro", NAVRO_CANCELADO, [&] {
        return LeCartaoDiretoSeguroInterno(Mensagem, Codigo4, Valor4, Codigo5, Valor5, Segundos,
                                           FimEspera);
    });
}

// Separate from LeTrilha3 below: the two have the same signature, and only the inner function each
// one calls tells them apart.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL LeTrilhaChip(char* Mensagem) {
    return ExecutaExportacaoConfigurada("LeTrilhaChip", NAVRO_CANCELADO,
                                        [&] { return LeTrilhaChipInterno(Mensagem); });
}

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL LeTrilha3(char* Mensagem) {
    return ExecutaExportacaoConfigurada("LeTrilha3", NAVRO_CANCELADO,
                                        [&] { return LeTrilha3Interno(Mensagem); });
}

// The key comes first and the block second. LeSenhaDiretoEx takes these two the other way round,
// and since both are char pointers a mix-up would compile.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL LeSenhaDireto(char* ChaveTrabalho, char* BlocoSenha) {
    return ExecutaExportacaoConfigurada("LeSenhaDireto", -43, [&] {
        return LeSenhaDiretoInterno(ChaveTrabalho, BlocoSenha);
    });
}

// BlocoSenha comes before ChaveTrabalho here, the reverse of LeSenhaDireto. The unnamed fourth
// parameter is accepted and dropped; Palavra and Aborta go to the engine unchecked.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL LeSenhaDiretoEx(char* BlocoSenha, char* ChaveTrabalho,
                                                              int32_t* Palavra, int32_t,
                                                              FuncaoVerificaInterrupcaoPinPad Aborta) {
    return ExecutaExportacaoConfigurada("LeSenhaDiretoEx", -43, [&] {
        return LeSenhaDiretoExInterno(BlocoSenha, ChaveTrabalho, Palavra, Aborta);
    });
}

// Has no output parameter: besides the return value, nothing comes back to the host through this
// signature.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL LeSenha(char* ChaveTrabalho) {
    return ExecutaExportacaoConfigurada("LeSenha", -43, [&] { return LeSenhaInterno(ChaveTrabalho); });
}

// ---- PIN pad ----

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL VerificaPresencaPinPad() {
    // The value given to the wrapper is 0, where the other exports of this group give a negative
    // code or a named constant. A host that tests the result for presence depends on it.
    return ExecutaExportacaoConfigurada("VerificaPresencaPinPad", 0,
                                        [] { return VerificaPresencaPinPadInterno(); });
}

// Shares LeSimNaoPinPadInterno with LeSimNaoPinPadInterativo; the last argument is 0 here and 1
// there, and nothing else in the inner call differs.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL LeSimNaoPinPad(char* Pergunta) {
    return ExecutaExportacaoConfigurada("LeSimNaoPinPad", NAVRO_CANCELADO,
                                        [&] { return LeSimNaoPinPadInterno(Pergunta, 0); });
}

// The form that passes 1, so a change to the question handling in the inner function affects both
// exports.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL LeSimNaoPinPadInterativo(char* Pergunta) {
    return ExecutaExportacaoConfigurada("LeSimNaoPinPadInterativo", NAVRO_CANCELADO,
                                        [&] { return LeSimNaoPinPadInterno(Pergunta, 1); });
}

// Opening and closing are separate exports, and the guard is held for each call, not from one to
// the other. Other exports may therefore run between AbrePinPad and FechaPinPad.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL AbrePinPad() {
    return ExecutaExportacaoConfigurada("AbrePinPad", NAVRO_NAO_CONFIGURADO,
                                        [] { return AbrePinPadInterno(); });
}

// Takes no handle or identifier, so which PIN pad is closed depends on state kept in the engine
// and not on the caller.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL FechaPinPad() {
    return ExecutaExportacaoConfigurada("FechaPinPad", NAVRO_NAO_CONFIGURADO,
                                        [] { return FechaPinPadInterno(); });
}

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL EscreveMensagemPinPad(char* Texto) {
    return ExecutaExportacaoConfigurada("EscreveMensagemPinPad", NAVRO_NAO_CONFIGURADO,
                                        [&] { return EscreveMensagemPinPadInterno(Texto); });
}

// Kept apart from EscreveMensagemPinPad by its inner function alone; signature and wrapper value
// are the same.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL EscreveMensagemPermanentePinPad(char* Texto) {
    return ExecutaExportacaoConfigurada("EscreveMensagemPermanentePinPad", NAVRO_NAO_CONFIGURADO,
                                        [&] { return EscreveMensagemPermanentePinPadInterno(Texto); });
}

// NaoUsado is still handed to the engine in spite of its name, so it cannot be dropped here
// without changing LeCampoPinPadInterno. Maximo is the only limit passed along with Resposta.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL LeCampoPinPad(char* Mensagem, int32_t Maximo,
                                                            int32_t NaoUsado, char* Resposta) {
    return ExecutaExportacaoConfigurada("LeCampoPinPad", NAVRO_NAO_CONFIGURADO, [&] {
        return LeCampoPinPadInterno(Mensagem, Maximo, NaoUsado, Resposta);
    });
}

// The key arrives as the return value, the only way out this signature has, so it shares one range
// with the codes the wrapper may answer.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL LeTeclaPinPad() {
    return ExecutaExportacaoConfigurada("LeTeclaPinPad", NAVRO_NAO_CONFIGURADO,
                                        [] { return LeTeclaPinPadInterno(); });
}

// ---- Numbers typed on the PIN pad ----

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ObtemDadoPinPad(char* Tipo, char* Entrada) {
    return ExecutaExportacao("ObtemDadoPinPad", NAVRO_CANCELADO, [&] {
        return ObtemDadoPinPadExportacao("ODPP", nullptr, Tipo, Entrada, 0, nullptr, 1);
    });
}

// Passes the host's key block, so the last flag is 0. There is no output buffer, so the fifth
// argument stays 0 and the sixth null.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ObtemDadoPinPadEx(char* BlocoChaves, char* Tipo,
                                                                char* Entrada) {
    return ExecutaExportacao("ObtemDadoPinPadEx", NAVRO_CANCELADO, [&] {
        return ObtemDadoPinPadExportacao("ODPPEX", BlocoChaves, Tipo, Entrada, 0, nullptr, 0);
    });
}

// The form with an output and no key block: 1 and Saida in the fifth and sixth places, nullptr for
// the block and 1 at the end.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ObtemDadoPinPadDireto(char* Tipo, char* Entrada,
                                                                    char* Saida) {
    return ExecutaExportacao("ObtemDadoPinPadDireto", NAVRO_CANCELADO, [&] {
        return ObtemDadoPinPadExportacao("ODPPD", nullptr, Tipo, Entrada, 1, Saida, 1);
    });
}

// Both the key block and the output are given, so the flags read 1 and 0. The flags have to agree
// with the pointers beside them, and nothing in this shell checks that.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ObtemDadoPinPadDiretoEx(char* BlocoChaves, char* Tipo,
                                                                      char* Entrada, char* Saida) {
    return ExecutaExportacao("ObtemDadoPinPadDiretoEx", NAVRO_CANCELADO, [&] {
        return ObtemDadoPinPadExportacao("ODPPDEX", BlocoChaves, Tipo, Entrada, 1, Saida, 0);
    });
}

// ---- Direct exchanges and services ----

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL EnviaRecebeNavroDireto(
    int16_t RedeDestino, int16_t FuncaoNavro, int16_t OffsetCartao, char* DadosTx,
    int16_t TamDadosTx, char* DadosRx, int16_t TamMaxDadosRx, uint16_t* pCodigoResposta,
    int16_t TempoEsperaRx, char* NumeroCupon, char* DataFiscal, char* Horario, char* Operador,
    int16_t TipoTransacao) {
    return ExecutaExportacaoConfigurada("EnviaRecebeNavroDireto", NAVRO_SEM_COMUNICACAO, [&] {
        return EnviaRecebeNavroDiretoInterno(RedeDestino, FuncaoNavro, OffsetCartao, DadosTx,
                                             TamDadosTx, DadosRx, TamMaxDadosRx,
                                             pCodigoResposta, TempoEsperaRx, NumeroCupon,
                                             DataFiscal, Horario, Operador, TipoTransacao);
    });
}

// The service form of EnviaRecebeNavroDireto: Tipo stands where network, function and card offset
// stood, and there is no TipoTransacao at the end. The 16-bit lengths carry the same limit.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL EnviaRecebeNavServicos(
    int16_t Tipo, char* DadosTx, int16_t TamDadosTx, char* DadosRx, int16_t TamMaxDadosRx,
    uint16_t* pCodigoResposta, int16_t TempoEsperaRx, char* NumeroCupon, char* DataFiscal,
    char* Horario, char* Operador) {
    return ExecutaExportacaoConfigurada("EnviaRecebeNavServicos", NAVRO_SEM_COMUNICACAO, [&] {
        return EnviaRecebeNavServicosInterno(Tipo, DadosTx, TamDadosTx, DadosRx, TamMaxDadosRx,
                                             pCodigoResposta, TempoEsperaRx, NumeroCupon,
                                             DataFiscal, Horario, Operador);
    });
}

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL FuncaoVidalink(
    int16_t Operacao, char* Dados, char* Continuacao, int16_t QuantidadeProdutos, char* Texto1,
    char* Texto2, char* Texto3, char* Texto4, char* NumeroCupon, char* DataFiscal,
    char* Horario, char* Operador) {
    return ExecutaExportacaoConfigurada("FuncaoVidalink", NAVRO_SEM_COMUNICACAO, [&] {
        // Position is the only link between a text and its meaning: Dados is 0, Continuacao 1,
        // Texto1 to Texto4 are 2 to 5, then receipt number 6, date 7, time 8 and operator 9. A
        // text inserted in the middle would shift those after it. The array lives on the stack, so
        // the engine may not keep a pointer to it after the call.
        const char* const textos[10] = {Dados,  Continuacao, Texto1,     Texto2,  Texto3,
                                        Texto4, NumeroCupon, DataFiscal, Horario, Operador};
        return FuncaoVidalinkInterno(Operacao, textos, QuantidadeProdutos);
    });
}

// The unnamed last parameter is taken from the host and goes no further. The seven others are
// passed on in their order.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL FuncaoPBM(int16_t Operacao, char* Dados1,
                                                        char* Dados2, char* NumeroCupon,
                                                        char* DataFiscal, char* Horario,
                                                        char* Operador, int32_t) {
    return ExecutaExportacaoConfigurada("FuncaoPBM", NAVRO_SEM_COMUNICACAO, [&] {
        return FuncaoPBMInterno(Operacao, Dados1, Dados2, NumeroCupon, DataFiscal, Horario,
                                Operador);
    });
}

// Hands over one product per call, with its index. Quantidade is unsigned and 16 bits wide, so a
// larger count from the host would wrap: 65537 arrives as 1. The value given to the wrapper, -112,
// appears in no other export here.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL InformaProdutoVidalinkIntNavro(int16_t Indice,
                                                                             char* Codigo,
                                                                             uint16_t Quantidade,
                                                                             char* Valor) {
    return ExecutaExportacaoConfigurada("InformaProdutoVidalinkIntNavro", -112, [&] {
        return InformaProdutoVidalinkInterno(Indice, Codigo, Quantidade, Valor);
    });
}

// The unnamed second parameter is ignored, so the engine sees only the query type and the output
// pointer. The output has no size beside it.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ConsultaParametrosNavro(int16_t TipoConsulta,
                                                                      int16_t, char* Saida) {
    return ExecutaExportacaoConfigurada("ConsultaParametrosNavro", NAVRO_SEM_COMUNICACAO, [&] {
        return ConsultaParametrosNavroInterno(TipoConsulta, Saida);
    });
}

// Goes through ExecutaExportacao, whereas ConsultaParametrosNavro above uses
// ExecutaExportacaoConfigurada. The two are not interchangeable although their parameters look
// alike.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ObtemParametrosNavro(int16_t TipoConsulta,
                                                                   char* pParametros) {
    return ExecutaExportacao("ObtemParametrosNavro", NAVRO_SEM_COMUNICACAO, [&] {
        return ObtemParametrosNavroInterno(TipoConsulta, pParametros);
    });
}

// Seven char pointers in a row: the bonus value comes before the receipt value, then number, date,
// time, operator and supervisor. The compiler cannot catch a swap, so compare the order with the
// inner function when changing either.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL RegistraBonusOffLineNavro(
    char* ValorBonus, char* ValorCupom, char* NumeroCuponFiscal, char* DataFiscal, char* Horario,
    char* Operador, char* Supervisor) {
    return ExecutaExportacao("RegistraBonusOffLineNavro", NAVRO_SEM_COMUNICACAO, [&] {
        return RegistraBonusOffLineNavroInterno(ValorBonus, ValorCupom, NumeroCuponFiscal,
                                                DataFiscal, Horario, Operador, Supervisor);
    });
}

// The full form: pParametros is passed to the inner function that RegistraTefPromocaoNavro also
// calls.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL RegistraTefPromocaoNavroEx(
    char* ValorTefPromocao, char* ValorCupom, char* NumeroCuponFiscal, char* DataFiscal,
    char* Horario, char* Operador, char* Supervisor, char* pParametros) {
    return ExecutaExportacao("RegistraTefPromocaoNavroEx", NAVRO_SEM_COMUNICACAO, [&] {
        return RegistraTefPromocaoNavroExInterno(ValorTefPromocao, ValorCupom,
                                                 NumeroCuponFiscal, DataFiscal, Horario,
                                                 Operador, Supervisor, pParametros);
    });
}

// Calls the same inner function as the Ex form with a null pParametros, so that function has to go
// on accepting null as "no parameters". The name given to the wrapper is still this export's own.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL RegistraTefPromocaoNavro(
    char* ValorTefPromocao, char* ValorCupom, char* NumeroCuponFiscal, char* DataFiscal,
    char* Horario, char* Operador, char* Supervisor) {
    return ExecutaExportacao("RegistraTefPromocaoNavro", NAVRO_SEM_COMUNICACAO, [&] {
        return RegistraTefPromocaoNavroExInterno(ValorTefPromocao, ValorCupom,
                                                 NumeroCuponFiscal, DataFiscal, Horario,
                                                 Operador, Supervisor, nullptr);
    });
}

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL InformaTotalizadorVenda(char* pTotalizador) {
    return ExecutaExportacao("InformaTotalizadorVenda", -4, [&] {
        // Traced before the configuration is tested, so the total appears in the trace also for a
        // call that is then refused.
        TraceTexto("ITV", "pTotalizador", pTotalizador);
        // The test stands in the body because this export uses the plain wrapper. An unconfigured
        // call therefore answers NAVRO_NAO_CONFIGURADO and not the -4 given above.
        return NavroConfigurado() ? InformaTotalizadorVendaInterno(pTotalizador)
                                  : NAVRO_NAO_CONFIGURADO;
    });
}

namespace {
// The common body of FlashVendasNavro and FlashVendasNavroI. nome carries the export's own name to
// the wrapper, while the trace tag is FVS for both, so these lines alone do not tell which one the
// host called. interativo goes to the engine as it is.
int32_t FlashVendas(const char* nome, char* total, char* cupom, char* data, char* hora,
                    char* operador, int32_t interativo) {
    return ExecutaExportacao(nome, NAVRO_SEM_COMUNICACAO, [&] {
        TraceTexto("FVS", "pTotalGeral", total);
        TraceTexto("FVS", "pNumeroCupon", cupom);
        TraceTexto("FVS", "pDataFiscal", data);
        TraceTexto("FVS", "pHorario", hora);
        TraceTexto("FVS", "pOperador", operador);
        // Tested after the five trace lines, so a refused call still leaves its parameters in the
        // trace. The inner function is not entered before the configuration exists.
        return NavroConfigurado()
                   ? FlashVendasNavroInterno(total, cupom, data, hora, operador, interativo)
                   : NAVRO_NAO_CONFIGURADO;
    });
}
} // namespace

// Passes 0 as the last argument; apart from the name, that is the whole difference from
// FlashVendasNavroI.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL FlashVendasNavro(char* pTotalGeral,
                                                               char* pNumeroCupon,
                                                               char* pDataFiscal, char* pHorario,
                                                               char* pOperador) {
    return FlashVendas("FlashVendasNavro", pTotalGeral, pNumeroCupon, pDataFiscal, pHorario,
                       pOperador, 0);
}

// Passes 1 where FlashVendasNavro passes 0.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL FlashVendasNavroI(char* pTotalGeral,
                                                                char* pNumeroCupon,
                                                                char* pDataFiscal, char* pHorario,
                                                                char* pOperador) {
    return FlashVendas("FlashVendasNavroI", pTotalGeral, pNumeroCupon, pDataFiscal, pHorario,
                       pOperador, 1);
}

// The date comes before the receipt number here, the reverse of the finishing and payment exports.
// Both are char pointers, so a call written from habit would compile with the two swapped.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ObtemQuantidadeTransacoesPendentes(
    char* pDataFiscal, char* pNumeroCupon) {
    // The wrapper gets 0 in a function whose result is a count, so a host cannot tell that value
    // from an answer of "none pending".
    return ExecutaExportacao("ObtemQuantidadeTransacoesPendentes", 0, [&] {
        return ObtemQuantidadeTransacoesPendentesInterno(pDataFiscal, pNumeroCupon);
    });
}

// Takes no parameters: what is erased is decided in the engine alone, and the host cannot narrow
// it through this call.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ApagaChaves() {
    return ExecutaExportacao("ApagaChaves", -1, [] { return ApagaChavesInterno(); });
}

// Joins the bonus values of FinalizaTransacaoIntNavroBonus with the DadosTransacao text of the
// identified form, and returns a result. It has no FuncaoNavro parameter, and Confirma is 16 bits
// wide, not 32 as in FinalizaTransacaoIdentificadaNavro. The wrapper value differs from that
// export's as well: NAVRO_SEM_COMUNICACAO, not NAVRO_NAO_CONFIGURADO.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL FinalizaTransacaoIdentificadaNavroBonus(
    int16_t Confirma, char* pNumeroCuponFiscal, char* pDataFiscal, char* pHorario,
    char* pValorTotalCupon, char* pValorBonus, char* DadosTransacao) {
    return ExecutaExportacaoConfigurada("FinalizaTransacaoIdentificadaNavroBonus",
                                        NAVRO_SEM_COMUNICACAO, [&] {
        return FinalizaTransacaoIdentificadaNavroBonusInterno(
            Confirma, pNumeroCuponFiscal, pDataFiscal, pHorario, pValorTotalCupon, pValorBonus,
            DadosTransacao);
    });
}

// The first four texts are those of FuncoesGerenciaisIntNavro; the fifth, pChaveTrnCancelamento,
// is what this call adds.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL CancelamentoIdentificadoNavro(
    char* pNumeroCuponFiscal, char* pDataFiscal, char* pHorario, char* pOperador,
    char* pChaveTrnCancelamento) {
    return ExecutaExportacao("CancelamentoIdentificadoNavro", NAVRO_SEM_COMUNICACAO, [&] {
        return CancelamentoIdentificadoNavroInterno(pNumeroCuponFiscal, pDataFiscal, pHorario,
                                                    pOperador, pChaveTrnCancelamento);
    });
}

// Same shape as CancelamentoIdentificadoNavro, with pDadosContas in fifth place. As the signatures
// match, only the inner function's name shows which cancellation runs.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL CancelamentoPagamentoContasNavro(
    char* pNumeroCuponFiscal, char* pDataFiscal, char* pHorario, char* pOperador,
    char* pDadosContas) {
    return ExecutaExportacao("CancelamentoPagamentoContasNavro", NAVRO_SEM_COMUNICACAO, [&] {
        return CancelamentoPagamentoContasNavroInterno(pNumeroCuponFiscal, pDataFiscal, pHorario,
                                                       pOperador, pDadosContas);
    });
}

// ---- Secure capture, data protection and state ----

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL LeDigitoPinPad(char* pDisplay, char* pDigito) {
    // This export and the three after it give -43 to the wrapper, the same number as the PIN
    // exports such as LeSenha.
    return ExecutaExportacaoConfigurada("LeDigitoPinPad", -43, [&] {
        return LeDigitoPinPadInterno(pDisplay, pDigito);
    });
}

// Differs from LeDigitoPinPad in its inner function, not in its signature: the host must know that
// two digits are coming and give pDigitos the room.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL LeDoisDigitosPinPad(char* pDisplay, char* pDigitos) {
    return ExecutaExportacaoConfigurada("LeDoisDigitosPinPad", -43, [&] {
        return LeDoisDigitosPinPadInterno(pDisplay, pDigitos);
    });
}

// The -10 is returned before the wrapper is entered, so such a call does not wait for a running
// export and gets the same answer from inside a callback. pDisplay is not part of the test and may
// reach the engine as null.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL LeCampoCriptografadoPinPad(
    char* pDisplay, char* pChaveSeguranca, char* pSenha, int32_t TamanhoMinimo,
    int32_t TamanhoMaximo) {
    // A missing key or out is told apart before the configuration.
    if (!pChaveSeguranca || !pSenha) return -10;
    return ExecutaExportacaoConfigurada("LeCampoCriptografadoPinPad", -43, [&] {
        return LeCampoCriptografadoPinPadInterno(pDisplay, pChaveSeguranca, pSenha,
                                                 TamanhoMinimo, TamanhoMaximo);
    });
}

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL LeCampoCriptografadoPinPadEx(
    char* pDisplay, char* pChaveSeguranca, char* pPAN, char* pSenha, int32_t TamanhoMinimo,
    int32_t TamanhoMaximo) {
    // Three pointers are required here, the card number included; otherwise the early return works
    // as in LeCampoCriptografadoPinPad.
    if (!pChaveSeguranca || !pPAN || !pSenha) return -10;
    return ExecutaExportacaoConfigurada("LeCampoCriptografadoPinPadEx", -43, [&] {
        return LeCampoCriptografadoPinPadExInterno(pDisplay, pChaveSeguranca, pPAN, pSenha,
                                                   TamanhoMinimo, TamanhoMaximo);
    });
}

// The export is void but uses the wrapper that returns a value, so the body ends with a 0 that is
// then thrown away. The host cannot learn from this call whether it did anything.
extern "C" CLINAVRO_API void CLINAVRO_CALL AcertaEstadoInterno() {
    ExecutaExportacao("AcertaEstadoInterno", 0, [] {
        AcertaEstadoInternoInterno();
        return 0;
    });
}

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL DescarregaMensagens() {
    // The value given to the wrapper is 1, where the neighbouring exports give 0 or a negative
    // number.
    return ExecutaExportacao("DescarregaMensagens", 1, [] { return DescarregaMensagensInterno(); });
}

// The two input texts come first and the key pointer last; none of them has a length, so the sizes
// are a matter between host and engine.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ObtemChaveSeguranca(char* Primeiro, char* Segundo,
                                                                  char* Chave) {
    return ExecutaExportacaoConfigurada("ObtemChaveSeguranca", -1, [&] {
        return ObtemChaveSegurancaInterno(Primeiro, Segundo, Chave);
    });
}

// TamanhoSenha is the only size given, and it stands next to Senha; Identificacao, Chave and Dados
// come without one.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ObtemSenha(char* Identificacao, char* Chave,
                                                         char* Dados, char* Senha,
                                                         int32_t TamanhoSenha) {
    return ExecutaExportacaoConfigurada("ObtemSenha", -1, [&] {
        return ObtemSenhaInterno(Identificacao, Chave, Dados, Senha, TamanhoSenha);
    });
}

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ObtemStatusLeitoraSPTrans() {
    return ExecutaExportacao("ObtemStatusLeitoraSPTrans", -5, [] {
        // The configuration is tested in the body, since this export uses the plain wrapper. An
        // unconfigured call answers NAVRO_NAO_CONFIGURADO and not the -5 given to the wrapper.
        if (NavroConfigurado()) return ObtemStatusLeitoraSPTransInterno();
        // Only the refusal is traced here; a configured call has already returned above.
        TraceInteiro("OSLSPT", "Sts", NAVRO_NAO_CONFIGURADO);
        // The cast is needed: a lambda without a declared result type must return the same type in
        // each return statement, and the constant alone might have another type than the call
        // above.
        return static_cast<int32_t>(NAVRO_NAO_CONFIGURADO);
    });
}

// Has the same parameters as GravaDadosCriptografados. Tamanho belongs to Dados and is handed over
// unchecked, so zero or a negative size reaches the engine.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ObtemDadosCriptografados(char* ArquivoChaves,
                                                                       int32_t Operacao,
                                                                       char* Dados, int32_t Tamanho,
                                                                       char* Parametros) {
    return ExecutaExportacaoConfigurada("ObtemDadosCriptografados", -4, [&] {
        return ObtemDadosCriptografadosInterno(ArquivoChaves, Operacao, Dados, Tamanho, Parametros);
    });
}

// The counterpart of ObtemDadosCriptografados, with the same parameter order and the same -4, so a
// change to the signature of one should be weighed for the other.
extern "C" CLINAVRO_API int32_t CLINAVRO_CALL GravaDadosCriptografados(char* ArquivoChaves,
                                                                       int32_t Operacao,
                                                                       char* Dados, int32_t Tamanho,
                                                                       char* Parametros) {
    return ExecutaExportacaoConfigurada("GravaDadosCriptografados", -4, [&] {
        return GravaDadosCriptografadosInterno(ArquivoChaves, Operacao, Dados, Tamanho, Parametros);
    });
}

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ConfiguraTraceCallback(FuncaoTraceCallback Funcao) {
    return ExecutaExportacaoConfigurada("ConfiguraTraceCallback", NAVRO_NAO_CONFIGURADO, [&] {
        // The function pointer travels as void*, a conversion Windows supports. Whoever calls it
        // must first cast it back to exactly FuncaoTraceCallback, because a call through another
        // type or calling convention is undefined.
        return ConfiguraTraceCallbackInterno(reinterpret_cast<void*>(Funcao));
    });
}

// ---- PIN-pad tables ----

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL CarregaTabelaPinPad(int32_t Forca) {
    return ExecutaExportacao("CarregaTabelaPinPad", NAVRO_NAO_CONFIGURADO, [&] {
        // Outside a transaction the link may be down: the download needs it.
        if (!ServidorConectado()) ConectaServidorNavro(-1, 0, 3);
        // Reached whether or not the connection attempt worked, since its result is not looked at.
        // What the host receives is the result of the load itself. Forca is passed on as given.
        return CarregaTabelasPinPadSeNecessario(Forca, 0);
    });
}
