// The exported functions of the library, by family. Each one is a thin shell: it guards the
// C boundary and hands over to the engine.
#include "engine/clinavro32.h"

#include "engine/ConfiguracaoNavro.h"

// ---- Configuration ----

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL InicializaCliNavro(int32_t Quantidade, char** Textos) {
    // The body captures this call's parameters by reference, so it is good only until
    // ExecutaExportacao returns; kept and run later, it would read dead arguments. The same holds
    // for the four exports below.
    return ExecutaExportacao(NAVRO_NAO_CONFIGURADO, [&] {
        InicializaCliNavroInterno(Quantidade, Textos);
        // Reached only when InicializaCliNavroInterno returns normally; the body passes on no
        // value from it, just this fixed 0.
        return 0;
    });
}

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ConfiguraIntComunicacao(
    FuncaoConectaNavro Conecta, FuncaoDesconectaNavro Desconecta, FuncaoEnviaNavro Envia,
    FuncaoRecebeNavro Recebe, FuncaoStatusConexaoNavro Status) {
    return ExecutaExportacao(NAVRO_NAO_CONFIGURADO, [&] {
        // The five callbacks go over in the order they were received. A new one has to be added to
        // the exported signature and to this call together.
        ConfiguraIntComunicacaoInterno(Conecta, Desconecta, Envia, Recebe, Status);
        return 0;
    });
}

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ConfiguraIntPinPad(
    FuncaoInicializaPinPad Inicializa, FuncaoLeCartaoPinPad LeCartao,
    FuncaoLeCartaoMensagemPinPad LeCartaoMensagem, FuncaoLeSenhaPinPad LeSenha,
    FuncaoFinalizaPinPad Finaliza, FuncaoPerguntaSimNaoPinPad PerguntaSimNao) {
    return ExecutaExportacao(NAVRO_NAO_CONFIGURADO, [&] {
        // As with the communication callbacks, the body ends in a fixed 0, so it yields nothing
        // else once the handover returns.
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
    return ExecutaExportacao(NAVRO_NAO_CONFIGURADO, [&] {
        // Unlike the three exports above, the inner function's own result becomes the body's
        // result, so a code other than 0 can come from here.
        return ConfiguraIntNavroInterno(EnderecoIP, CodigoLoja, IdTerminal, ConfiguraResultado,
                                        ColetaCampo, RecebeResultado);
    });
}

extern "C" CLINAVRO_API int32_t CLINAVRO_CALL ConfiguraIntNavroEx(
    char* EnderecoIP, char* CodigoLoja, char* IdTerminal, int16_t ConfiguraResultado,
    char* ParametrosAdicionais, FuncaoColetaCampo ColetaCampo, FuncaoRecebeResultado RecebeResultado) {
    return ExecutaExportacao(NAVRO_NAO_CONFIGURADO, [&] {
        // ParametrosAdicionais stands before the two callbacks, the one difference from the
        // argument list of ConfiguraIntNavroInterno.
        return ConfiguraIntNavroExInterno(EnderecoIP, CodigoLoja, IdTerminal, ConfiguraResultado,
                                          ParametrosAdicionais, ColetaCampo, RecebeResultado);
    });
}
