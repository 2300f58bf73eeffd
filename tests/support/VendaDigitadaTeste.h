// A typed-card credit sale "A Vista" through the C API, as a host runs it: the host's
// answers, the settings and the rules of a server that approves it.
#pragma once
#include "CliNavro.h"
#include "support/PastaTemporaria.h"

#include <cstring>
#include <string>

// The host: typed entry, the card, its expiry and security code, "A Vista"; no to every
// question.
inline int32_t CLINAVRO_CALL ColetaVendaDigitada(int32_t comando, int32_t tipo, int16_t, int16_t,
                                                 char* dados, char* buffer) {
    if (!buffer) return 0;
    buffer[0] = '\0';
    const std::string texto = dados ? dados : "";
    // The number of the menu option named nome ("1-Digitado;2-...").
    auto opcao = [&](const char* nome) {
        const std::size_t p = texto.find(nome);
        if (p == std::string::npos || p < 2) return;
        const std::size_t inicio = texto.rfind(';', p);
        const std::size_t de = inicio == std::string::npos ? 0 : inicio + 1;
        std::strcpy(buffer, texto.substr(de, p - 1 - de).c_str());
    };
    switch (comando & 0xFFFF) {
    case CMD_MENU:
        opcao(texto.find("Digitado") != std::string::npos ? "Digitado" : "A Vista");
        break;
    case CMD_COLETA_CAMPO:
        if (tipo == 512) std::strcpy(buffer, "4111111111111111");
        if (tipo == 513) std::strcpy(buffer, "1228");
        if (tipo == 514) std::strcpy(buffer, "123");
        break;
    case CMD_PERGUNTA_SIM_NAO:
        std::strcpy(buffer, "0");
        break;
    default:
        break;
    }
    return 0;
}

inline int32_t CLINAVRO_CALL ResultadoVendaDigitada(int32_t, char*) {
    return 0;
}

// Rules of a server that approves every transaction and answers every confirmation and undo.
inline const char* RegrasVendaAprovada() {
    return "[Abertura]\nData=20261227\nCredito=1\nDebito=1\nRegistro0=000000111\n"
           "[Consulta]\nRede=0001\n"
           "Registro1=000100001000000000000000000000000000000000100\n"
           "Registro2=1110000000\nRegistro4=14;15;1\nQ031=046MAPACAP:2<#>060MAPACAP:4<#>\n"
           "[Requisicao *]\nAcao=Aprova\nVia=CARTAO %CARTAO%\nViaLoja=NSU %NSU%\n"
           "[Confirmacao]\nAcao=Responde\n[Desfazimento]\nAcao=Responde\n"
           "[DesfazimentoPendente]\nAcao=Responde\n";
}

// Initialises with the state and the trace in the folder and configures the servers given.
inline int32_t ConfiguraVendaDigitada(PastaTemporaria& pasta, std::string enderecos) {
    const std::string ini = pasta.arquivo("CliNavro.ini");
    EscreveArquivoTodo(ini, "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() +
                                "\r\n[CliNavro]\r\nDiretorioTrace=" + pasta.caminho() +
                                "\r\nHabilitaTrace=1\r\n[PinPad]\r\nTipo=Proprietario\r\n"
                                "[PinPadProprietario]\r\nDevolveComandoCapturaTrilha=1\r\n"
                                "DevolveComandoCapturaSenha=1\r\n[Geral]\r\n"
                                "ModalidadesPermiteDigitado=3\r\nMostradorComunicacaoHabilitado=0"
                                "\r\n[Navro]\r\nTempoEsperaConexao=2\r\nTempoEsperaDesfazimento=2"
                                "\r\nTempoEsperaConfirmacao=2\r\n");
    std::string arquivo = ini, dir = pasta.caminho();
    char* textos[] = {arquivo.data(), dir.data()};
    InicializaCliNavro(2, textos);
    std::string loja = "LOJA0001", terminal = "TERM0001";
    return ConfiguraIntNavro(enderecos.data(), loja.data(), terminal.data(), 0, ColetaVendaDigitada,
                             ResultadoVendaDigitada);
}

// The credit sale of 10.00 for that coupon. EfetuaPagamentoIntNavro's result.
inline int32_t PagaVendaDigitada(const std::string& cupom) {
    std::string valor = "1000", numero = cupom, data = "20261227", hora = "103000",
                operador = "OPERADOR", parametros;
    return EfetuaPagamentoIntNavro(3, valor.data(), numero.data(), data.data(), hora.data(),
                                   operador.data(), parametros.data());
}

// The host's decision on that coupon (1 confirm, 0 undo).
inline void DecideVendaDigitada(int32_t confirma, const std::string& cupom) {
    std::string numero = cupom, data = "20261227", hora = "103000", parametros;
    FinalizaFuncaoNavroInterativo(confirma, numero.data(), data.data(), hora.data(),
                                  parametros.data());
}
