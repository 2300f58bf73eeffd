// The exported functions of the library, by family. Each one is a thin shell: it guards the
// C boundary and hands over to the engine.
#include "api/clinavro32.h"

#include "engine/CodigoBarras.h"
#include "engine/ConfiguracaoNavro.h"
#include "engine/Finalizacao.h"
#include "engine/Pagamento.h"
#include "foundation/FuncoesTrace.h"

#include <atomic>

namespace {
std::atomic<bool> exportacaoEmCurso{false};
} // namespace

bool EntraExportacao(const char* nome) noexcept {
    if (!exportacaoEmCurso.exchange(true)) return true;
    // The export that runs owns the trace and the state: only this entry is written.
    TraceTexto(nome, "Recusada", "outra funcao em andamento");
    return false;
}

void SaiExportacao() noexcept {
    exportacaoEmCurso.store(false);
}

// ---- Configuration ----

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL InicializaCliNavro(int32_t Quantidade, char** Textos) {
    return ExecutaExportacao("InicializaCliNavro", NAVRO_NAO_CONFIGURADO, [&] {
        InicializaCliNavroInterno(Quantidade, Textos);
        return 0;
    });
}

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ConfiguraIntComunicacao(
    FuncaoConectaNavro Conecta, FuncaoDesconectaNavro Desconecta, FuncaoEnviaNavro Envia,
    FuncaoRecebeNavro Recebe, FuncaoStatusConexaoNavro Status) {
    return ExecutaExportacao("ConfiguraIntComunicacao", NAVRO_NAO_CONFIGURADO, [&] {
        ConfiguraIntComunicacaoInterno(Conecta, Desconecta, Envia, Recebe, Status);
        return 0;
    });
}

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
    return ExecutaExportacao("ConfiguraIntNavro", NAVRO_NAO_CONFIGURADO, [&] {
        return ConfiguraIntNavroInterno(EnderecoIP, CodigoLoja, IdTerminal, ConfiguraResultado,
                                        ColetaCampo, RecebeResultado);
    });
}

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
    return ExecutaExportacao("EfetuaPagamentoIntNavro", -4, [&] {
        return EfetuaPagamentoIntNavroInterno(Modalidade, pValor, pNumeroCuponFiscal, pDataFiscal,
                                              pHorario, pOperador, pParametrosAdicionais);
    });
}

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL EfetuaPagamentoAAIntNavro(
    int32_t Modalidade, char* pValor, char* pNumeroCuponFiscal, char* pDataFiscal, char* pHorario,
    char* pOperador, char* pParametrosAdicionais, char* pProdutos) {
    return ExecutaExportacao("EfetuaPagamentoAAIntNavro", -4, [&] {
        return EfetuaPagamentoAAIntNavroInterno(Modalidade, pValor, pNumeroCuponFiscal,
                                                pDataFiscal, pHorario, pOperador,
                                                pParametrosAdicionais, pProdutos);
    });
}

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL FuncoesGerenciaisIntNavro(char* pNumeroCuponFiscal,
                                                                        char* pDataFiscal,
                                                                        char* pHorario,
                                                                        char* pOperador) {
    return ExecutaExportacao("FuncoesGerenciaisIntNavro", -4, [&] {
        return FuncoesGerenciaisIntNavroInterno(pNumeroCuponFiscal, pDataFiscal, pHorario,
                                                pOperador);
    });
}

// ---- Finishing and version ----

extern "C" CLINAVRO_API void CLINAVRO_CALL FinalizaTransacaoIntNavroCuponFiscal(
    int16_t Confirma, char* pNumeroCuponFiscal, char* pDataFiscal, char* pHorario) {
    ExecutaExportacaoConfigurada("FinalizaTransacaoIntNavroCuponFiscal", NAVRO_NAO_CONFIGURADO, [&] {
        FinalizaTransacaoIntNavroCuponFiscalInterno(Confirma, pNumeroCuponFiscal, pDataFiscal,
                                                    pHorario);
        return 0;
    });
}

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL FinalizaTransacaoIdentificadaNavro(
    int32_t FuncaoNavro, int32_t Confirma, char* pNumeroCuponFiscal, char* pDataFiscal,
    char* pHorario, char* DadosTransacao) {
    return ExecutaExportacaoConfigurada("FinalizaTransacaoIdentificadaNavro", NAVRO_NAO_CONFIGURADO, [&] {
        return FinalizaTransacaoIdentificadaNavroInterno(FuncaoNavro, Confirma,
                                                         pNumeroCuponFiscal, pDataFiscal,
                                                         pHorario, DadosTransacao);
    });
}

extern "C" CLINAVRO_API void CLINAVRO_CALL FinalizaTransacaoIntNavroBonus(
    int16_t Confirma, char* pNumeroCuponFiscal, char* pDataFiscal, char* pHorario,
    char* pValorTotalCupon, char* pValorBonus) {
    ExecutaExportacaoConfigurada("FinalizaTransacaoIntNavroBonus", NAVRO_NAO_CONFIGURADO, [&] {
        FinalizaTransacaoIntNavroBonusInterno(Confirma, pNumeroCuponFiscal, pDataFiscal, pHorario,
                                              pValorTotalCupon, pValorBonus);
        return 0;
    });
}

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL DesfazTransacaoIntNavro(int32_t) {
    return ExecutaExportacaoConfigurada("DesfazTransacaoIntNavro", NAVRO_NAO_CONFIGURADO,
                                        [] { return DesfazTransacaoIntNavroInterno(); });
}

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ObtemVersao(char* Versao, char* Identificacao) {
    return ExecutaExportacao("ObtemVersao", 0, [&] { return ObtemVersaoInterno(Versao, Identificacao); });
}

extern "C" CLINAVRO_API void CLINAVRO_CALL FinalizaFuncaoNavroInterativo(
    int32_t Confirma, char* pNumeroCuponFiscal, char* pDataFiscal, char* pHorario,
    char* pParametros) {
    ExecutaExportacaoConfigurada("FinalizaFuncaoNavroInterativo", NAVRO_NAO_CONFIGURADO, [&] {
        FinalizaFuncaoNavroInterativoInterno(Confirma, pNumeroCuponFiscal, pDataFiscal, pHorario,
                                             pParametros);
        return 0;
    });
}

// ---- Bar codes ----

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ValidaCampoCodigoEmBarras(const char* linha,
                                                                         uint16_t* tipo) {
    return ExecutaExportacao("ValidaCampoCodigoEmBarras", NAVRO_PARAMETROS_INVALIDOS,
                             [&] { return ValidaCampoCodigoEmBarrasInterno(linha, tipo); });
}
