/*
 * Takes one payment or management call from its arguments to the result the host sees. Each export
 * body passes a function code to EfetuaPagamentoNavro, which resets the per-call state, runs the
 * dispatcher and then the exit steps. The two levels share the connection-failure flag and the
 * last reply code: the common body resets both before dispatching, and the wrappers read them
 * after it returns. An unconfigured call returns before that reset, so the wrappers test
 * NavroConfigurado again and pass its result on unmapped.
 */
#include "engine/Pagamento.h"

#include "devices/ClienteCisa.h"
#include "devices/PontePPComp.h"

#include "CliNavro.h"
#include "session/ArmazemCampos.h"
#include "engine/ConfiguracaoNavro.h"
#include "engine/Despachante.h"
#include "session/DialogoHost.h"
#include "engine/Inicializacao.h"
#include "session/ContextoChamada.h"
#include "session/EstatisticasRedecard.h"
#include "session/PontoAborto.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/biblsalvadados.h"
#include "messages/Conexao.h"
#include "messages/Pendente.h"
#include "CliNavroVersao.h"
#include "PlatRelogio.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The result the host sees after the common body: 0 stays 0; a connection failure during
// the function shows as -5 (a host cancel clears that flag).
int32_t MapeiaResultado(int32_t resultado) {
    // Tested before the flag, so a function that succeeded despite a connection failure on the way
    // still reports 0.
    if (resultado == 0) return 0;
    if (ObtemFalhaConexao()) return NAVRO_SEM_COMUNICACAO;
    return resultado;
}

// Steps 7 and 8: the dispatcher under the abort point; an abort gives its value.
int32_t ExecutaSobAborto(int32_t codigo, int32_t autoAtendimento, const char* valor,
                         const char* cupom, const char* dataFiscal, const char* horario,
                         const char* operador, const char* parametros, const char* produtos) {
    try {
        return ExecutaSobPontoAborto([&] {
            return ExecutaFuncao(codigo, autoAtendimento, valor, cupom, dataFiscal, horario,
                                 operador, parametros, produtos);
        });
    } catch (const std::bad_alloc&) {
        // Turning exhausted memory into a plain result lets the caller go on to its exit steps as
        // after any other failure.
        TraceTexto("EfetuaPagamentoNavro", "Erro", "memoria esgotada");
        return -4;
    }
}

} // namespace

int32_t EfetuaPagamentoNavro(int32_t codigo, int32_t autoAtendimento, const char* valor,
                             const char* cupom, const char* dataFiscal, const char* horario,
                             const char* operador, const char* parametros, const char* produtos) {
    {
        GrupoTrace grupo;
        TraceInteiro("P", "Modalidade", codigo);
        TraceTexto("P", "pValor", valor);
        TraceTexto("P", "pNumeroCuponFiscal", cupom);
        TraceTexto("P", "pDataFiscal", dataFiscal);
        TraceTexto("P", "pHorario", horario);
        TraceTexto("P", "pOperador", operador);
        TraceParametrosAdicionais("P", parametros);
        if (produtos && *produtos) TraceTexto("P", "pProdutos", produtos);
    }

    // A null operator becomes an empty text and a long one is cut to the field. This comes before
    // the configuration test, so a refused call replaces the previous operator too.
    std::snprintf(ContextoDaChamada().operador, sizeof ContextoDaChamada().operador, "%s", operador ? operador : "");
    if (!NavroConfigurado()) return NAVRO_NAO_CONFIGURADO;

    // What earlier calls left pending; a link it left to another server is not reused
    // under server 0.
    ConcluiRemocaoCartaoPendente();
    ResolvePendencias();
    if (Configuracao().servidorAtual != 0) DesconectaServidor();
    // Without this reset, a 131 from an earlier call could still be there when
    // EfetuaPagamentoIntNavroInterno looks for it.
    ContextoDaChamada().ultimoCodigoResposta = -1;
    DefineServidorAtual(0);
    // Cleared after the pending work and the disconnection, so a failure flagged there is not
    // taken for one of this function.
    DefineFalhaConexao(0);

    // The result is fixed here; the exit steps below cannot change it, and a failure to save the
    // statistics is only traced.
    const int32_t resultado = ExecutaSobAborto(codigo, autoAtendimento, valor, cupom,
                                               dataFiscal, horario, operador, parametros,
                                               produtos);

    // The exit path, the same after an end, a failure or an abort.
    FechaPinPadSemRemocaoPendente();
    DesligaCartaoCisa();
    EncerraTransacao();
    if (!Ajustes().mantemConexaoAtiva) DesconectaServidor();
    if (GravaEstatisticasRedecard(EstatisticasRedecard()) != 0)
        TraceTexto("EfetuaPagamentoNavro", "Estatistica", "falha ao gravar");
    TraceInteiro("EfetuaPagamentoNavro", "Sts", resultado);
    return resultado;
}

int32_t EfetuaPagamentoIntNavroInterno(int32_t modalidade, const char* valor, const char* cupom,
                                       const char* dataFiscal, const char* horario,
                                       const char* operador, const char* parametros) {
    const int32_t resultado = EfetuaPagamentoNavro(modalidade, 0, valor, cupom, dataFiscal,
                                                   horario, operador, parametros, nullptr);
    if (resultado == 0 || !NavroConfigurado()) return resultado;
    // Comes before the mapping, so 131 wins over a connection failure. With the final-step mark at
    // 1 and last reply 131, a result of -2 becomes 131; with the mark at 0 it goes through
    // MapeiaResultado.
    if (ObtemMarcaPassoFinal() > 0 && ContextoDaChamada().ultimoCodigoResposta == 131) return 131;
    return MapeiaResultado(resultado);
}

int32_t EfetuaPagamentoAAIntNavroInterno(int32_t modalidade, const char* valor,
                                         const char* cupom, const char* dataFiscal,
                                         const char* horario, const char* operador,
                                         const char* parametros, const char* produtos) {
    // The self-service id stays in the configuration for the later calls.
    if (NavroConfigurado()) {
        char terminal[8 + 1];
        // Safe to repeat on an id already converted: only the first two characters are replaced,
        // so "AA345678" gives "AA345678" again.
        MontaTerminalAutoAtendimento(Configuracao().idTerminal,
                                     Ajustes().permiteMultiplosTerminais, terminal);
        DefineIdTerminal(terminal);
    }
    const int32_t resultado = EfetuaPagamentoNavro(modalidade, 1, valor, cupom, dataFiscal,
                                                   horario, operador, parametros, produtos);
    return NavroConfigurado() ? MapeiaResultado(resultado) : resultado;
}

// A development build shows so for five seconds before the correspondent's menu.
static void AvisaVersaoDesenvolvimento() {
    if (CLINAVRO_ETIQUETA[0] == 'r') return;
    // Six messages, 5 down to 0, with five pauses between them; the last one is not followed by a
    // pause.
    for (int32_t n = 5; n >= 0; --n) {
        char texto[48];
        std::snprintf(texto, sizeof texto, "Versao de desenvolvimento...(%d)",
                      static_cast<int>(n));
        ColetaCampo(CMD_MENSAGEM, -1, 0, 0, texto, nullptr);
        if (n > 0) plat::Dorme(1000);
    }
}

int32_t CorrespondenteBancarioIntNavroInterno(const char* cupom, const char* dataFiscal,
                                              const char* horario, const char* operador,
                                              const char* parametros) {
    TraceTexto("CB", "pNumeroCupon", cupom ? cupom : "");
    TraceTexto("CB", "pDataFiscal", dataFiscal ? dataFiscal : "");
    TraceTexto("CB", "pHorario", horario ? horario : "");
    TraceTexto("CB", "pOperador", operador ? operador : "");
    if (NavroConfigurado()) AvisaVersaoDesenvolvimento();
    // Function 310 carries no amount, hence the empty value; the parameters are traced by the
    // common body, not above.
    const int32_t resultado = EfetuaPagamentoNavro(310, 0, "", cupom, dataFiscal, horario,
                                                   operador, parametros, nullptr);
    TraceInteiro("CB", "Sts", resultado);
    return NavroConfigurado() ? MapeiaResultado(resultado) : resultado;
}

int32_t FuncoesGerenciaisIntNavroInterno(const char* cupom, const char* dataFiscal,
                                         const char* horario, const char* operador) {
    const int32_t resultado =
        EfetuaPagamentoNavro(110, 0, "", cupom, dataFiscal, horario, operador, nullptr, nullptr);
    return NavroConfigurado() ? MapeiaResultado(resultado) : resultado;
}

void MontaTerminalAutoAtendimento(const char* terminal, int32_t multiplosTerminais,
                                  char* destino) {
    if (!multiplosTerminais) {
        // The size of the array counts its terminator, so all 9 bytes of destino are filled.
        std::memcpy(destino, kTerminalAutoAtendimento, sizeof kTerminalAutoAtendimento);
        return;
    }
    // Pads or cuts to exactly 8 characters before "AA" overwrites the first two: "12345678" gives
    // "AA345678", "SE01" gives "AA01" and four spaces, and null gives "AA" and six spaces.
    std::snprintf(destino, 9, "%-8.8s", terminal ? terminal : "");
    destino[0] = 'A';
    destino[1] = 'A';
}

