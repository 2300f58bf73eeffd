// A configuration file of the test's own for the PIN-pad kind, and fake device kinds that
// record what the routing asked of them.
#pragma once
#include "session/TabelaFuncoesPinPad.h"
#include "devices/TipoPinPad.h"
#include "engine/ConfiguracaoNavro.h"
#include "session/DialogoHost.h"
#include "foundation/Mensagens.h"
#include "support/PastaTemporaria.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// What the fakes were asked, and what they answer.
struct DispositivosFalsos {
    // The lambdas below capture nothing, so what they record and what they answer has to pass
    // through these statics. One list serves the three kinds, which keeps the order of calls
    // across kinds visible.
    static inline std::vector<std::string> chamadas;
    // Answer of carrega for both the shared and the NavPin tables; for NavPin a value other than
    // zero also leaves navPinCarregada at 0.
    static inline int32_t resultadoCarrega = 0;
    static inline int32_t abortaLeitura = 0;
    static inline int32_t navPinCarregada = 0;
    static inline std::string conta;
    // Arguments of the last shared-PIN-pad reading. The -1 in fecha means that neither leTrilhas
    // nor leSenha has run since Zera, unless the caller itself passed -1.
    static inline int32_t minimo = 0, maximo = 0, fecha = -1;

    // Statics outlive the fixture object, so SetUp calls this to keep one test's log and answers
    // out of the next.
    static void Zera() {
        chamadas.clear();
        resultadoCarrega = 0;
        abortaLeitura = 0;
        navPinCarregada = 0;
        conta.clear();
        minimo = maximo = 0;
        fecha = -1;
    }
    // Logs and answers in one expression. With porTerminal 1, carrega adds "PP.carrega:1" and
    // returns resultadoCarrega.
    static int32_t Registra(const std::string& c, int32_t r) {
        chamadas.push_back(c);
        return r;
    }

    static OperacoesPinPadCompartilhado Compartilhado() {
        OperacoesPinPadCompartilhado o{};
        o.carrega = [](const char*, int32_t porTerminal) {
            return Registra("PP.carrega:" + std::to_string(porTerminal), resultadoCarrega);
        };
        o.descarrega = [] { return Registra("PP.descarrega", 0); };
        // The outputs are written without a size check: t1 needs room for 4 bytes, t2 for 5 and t3
        // for 2, and abortado must not be null. The tracks are filled in even when the reading
        // reports an abort.
        o.leTrilhas = [](const char*, char* t1, char* t2, char* t3, FuncaoAbortaEspera, int32_t f,
                         int32_t* abortado) {
            fecha = f;
            std::strcpy(t1, "BPP");
            std::strcpy(t2, "PP=1");
            std::strcpy(t3, "3");
            *abortado = abortaLeitura;
            return Registra("PP.leTrilhas", abortaLeitura ? 13 : 0);
        };
        o.leSenha = [](const char*, const char* c, char* bloco, FuncaoAbortaEspera, const char*,
                       int32_t f, int32_t mi, int32_t ma) {
            // A null account is logged as "(nulo)", so a test can tell it from an empty one.
            conta = c ? c : "(nulo)";
            fecha = f;
            minimo = mi;
            maximo = ma;
            std::strcpy(bloco, "PPBLOCO");
            return Registra("PP.leSenha", 0x4400);
        };
        o.perguntaSimNao = [](const char*, FuncaoAbortaEspera) { return Registra("PP.simNao", 1); };
        o.verificaPresenca = [] { return Registra("PP.presenca", 1); };
        o.abre = [] { return Registra("PP.abre", 0); };
        o.fecha = [] { return Registra("PP.fecha", 0); };
        o.exibeMensagem = [](const char* t) { return Registra(std::string("PP.exibe:") + t, 0); };
        o.defineMensagemPadrao = [](const char* t) {
            return Registra(std::string("PP.padrao:") + t, 0);
        };
        return o;
    }

    static OperacoesNavPin NavPin() {
        OperacoesNavPin o{};
        o.carrega = [] {
            // Set from the configured answer, so carregada below reports 1 only after a load that
            // answered 0.
            navPinCarregada = resultadoCarrega == 0;
            return Registra("NP.carrega", resultadoCarrega);
        };
        o.descarrega = [] {
            navPinCarregada = 0;
            return Registra("NP.descarrega", 0);
        };
        o.carregada = [] { return navPinCarregada; };
        o.leCartao = [](const char* m, char* t1, char* t2, FuncaoAbortaEspera) {
            std::strcpy(t1, "BNP");
            std::strcpy(t2, "NP=1");
            return Registra(std::string("NP.leCartao:") + m, 0);
        };
        o.leSenha = [](const char*, const char* c, char* bloco, FuncaoAbortaEspera, const char*) {
            conta = c ? c : "(nulo)";
            std::strcpy(bloco, "NPBLOCO");
            return Registra("NP.leSenha", 0x4400);
        };
        o.perguntaSimNao = [](const char*, FuncaoAbortaEspera) { return Registra("NP.simNao", 1); };
        o.verificaPresenca = [] { return Registra("NP.presenca", 1); };
        // Answers 1 where the shared table's defineMensagemPadrao answers 0, so the two results
        // differ as well as the log prefixes.
        o.escreveMensagemPadrao = [](const char* t) {
            return Registra(std::string("NP.padrao:") + t, 1);
        };
        return o;
    }

    static OperacoesPinPadSerial Serial() {
        OperacoesPinPadSerial o{};
        o.abre = [] { return Registra("SE.abre", 0); };
        o.fecha = [] { return Registra("SE.fecha", 0); };
        o.escreveMensagem = [](const char* t) { return Registra(std::string("SE.escreve:") + t, 0); };
        o.leCampo = [](const char*, int32_t, int32_t, char* b) {
            std::strcpy(b, "12");
            return Registra("SE.leCampo", 0);
        };
        o.leTecla = [] { return Registra("SE.leTecla", -1); };
        return o;
    }
};

// The kind selection reads this file; terminal TERM0001; the fakes installed.
class AmbientePinPad : public ::testing::Test {
  protected:
    // Kind, function table and fakes are process-wide, so they are put in a known state first. The
    // catalogue is filled before the dialogue gets it, and Usa("") comes last so that the library
    // is initialised from an empty configuration with the fakes already in place.
    void SetUp() override {
        ReiniciaTipoPinPad();
        FuncoesPinPad() = FuncoesPinPadPadrao();
        DispositivosFalsos::Zera();
        DefineOperacoesPinPadCompartilhado(DispositivosFalsos::Compartilhado());
        DefineOperacoesNavPin(DispositivosFalsos::NavPin());
        DefineOperacoesPinPadSerial(DispositivosFalsos::Serial());
        DefineIdTerminal("TERM0001");
        catalogo = CriaCatalogoMensagens();
        CarregaArquivoTraducao(catalogo, nullptr, TabelaMensagens());
        DefineCatalogoDialogo(catalogo);
        Usa("");
    }
    void TearDown() override {
        // The dialogue lets go of the catalogue before it is destroyed; in the other order it
        // would hold a dangling pointer.
        DefineCatalogoDialogo(nullptr);
        DestroiCatalogoMensagens(catalogo);
        DefineOperacoesPinPadCompartilhado({});
        DefineOperacoesNavPin({});
        DefineOperacoesPinPadSerial({});
        ReiniciaTipoPinPad();
        FuncoesPinPad() = FuncoesPinPadPadrao();
        ReiniciaConfiguracao();
    }
    // Writes the configuration file (lines separated by \n).
    void Usa(const std::string& corpo) {
        std::string ini;
        for (char c : corpo) {
            // "A=1\nB=2" is written as "A=1\r\nB=2". A body that already has \r\n would end up
            // with \r\r\n.
            if (c == '\n') ini += '\r';
            ini += c;
        }
        EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"), ini);
        caminho = pasta.arquivo("CliNavro.ini");
        const char* textos[] = {caminho.c_str()};
        InicializaCliNavroInterno(1, textos);
    }
    // Kind selection from the file, then the fakes' log emptied.
    int32_t Seleciona(const std::string& corpo) {
        // The file is rewritten whole, so nothing from an earlier call stays in it. The log is
        // emptied after Inicializa, so a test then sees just the calls made after the selection,
        // while a load failure still shows in the returned value.
        Usa(corpo);
        const int32_t r = FuncoesPinPad().Inicializa();
        DispositivosFalsos::chamadas.clear();
        return r;
    }

    PastaTemporaria pasta;
    // A member, so the pointer handed to the library stays valid after Usa returns, until the next
    // Usa changes it.
    std::string caminho;
    CatalogoMensagens* catalogo = nullptr;
};
