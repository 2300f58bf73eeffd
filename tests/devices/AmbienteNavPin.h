// A library folder of a test's own with the simulated NavPin library in it: CliNavro.ini,
// libnavpin32.so beside the library, the library configured, then the scripted host. The
// clock follows real time, sleeps only move it on, and a test may make it run faster (a
// long device wait then runs out in a few real slices).
#pragma once
#include "CliNavro.h"
#include "devices/NavPin.h"
#include "devices/PinPadSerial.h"
#include "devices/PontePPComp.h"
#include "devices/TipoPinPad.h"
#include "engine/ConfiguracaoNavro.h"
#include "foundation/ProcessoDll.h"
#include "support/HostRoteirizado.h"
#include "support/NavPinSimulado.h"
#include "support/PastaTemporaria.h"
#include "support/RelogioAcelerado.h"
#include "PlatRelogio.h"

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace ambiente_navpin {

inline int32_t CLINAVRO_CALL ColetaNula(int32_t, int32_t, int16_t, int16_t, char*, char* buffer) {
    if (buffer) buffer[0] = '\0';
    return 0;
}
inline int32_t CLINAVRO_CALL ResultadoNulo(int32_t, char*) {
    return 0;
}

// An empty variant picks the library directly under navpin; "x" would give
// tests/libs/navpin/x/libnavpin32.so.
inline std::string Simulador(const std::string& variante) {
    return std::string(CLINAVRO_BIN_DIR) + "/tests/libs/navpin/" +
           (variante.empty() ? "" : variante + "/") + "libnavpin32.so";
}


} // namespace ambiente_navpin

constexpr const char* kIniNavPin =
    "[NavPin]\nPinPadViaNavPin=1\nPorta=1\nTipoPinPad=3\nConfiguracao=BAUD=9600\n";

class AmbienteNavPin : public ::testing::Test {
  protected:
    // The clock factor is process-wide, so a value left here would speed up the next test. The
    // members sim and pasta outlive this method, which keeps the simulated library's file in place
    // while the device is finalized.
    void TearDown() override {
        plat::RelogioDefineTeste(nullptr);
        relogio_acelerado::fator = 1;
        host.reset();
        FinalizaPinPad();
        ReiniciaPinPadSerial();
        ReiniciaNavPin();
        ReiniciaPontePPComp();
        ReiniciaTipoPinPad();
        ReiniciaConfiguracao();
    }
    void Prepara(const std::string& ini = kIniNavPin, const std::string& variante = "",
                 bool configura = true, const char* parametros = nullptr) {
        namespace fs = std::filesystem;
        // The ini text comes last and should open with its own section header, or its first lines
        // would fall under [CliNavro].
        std::string texto = "[SalvaEstado]\nDiretorioBase=" + pasta.arquivo("estado") +
                            "\n[CliNavro]\nDiretorioTrace=" + pasta.arquivo("trace") + "\n" + ini;
        EscreveArquivoCrLf(pasta.arquivo("CliNavro.ini"), texto);
        fs::create_directories(pasta.arquivo("trace"));
        // The old simulator is let go before its file is replaced. Without the remove, copy_file
        // would throw on a second Prepara in the same test, since the target would exist.
        sim.reset();
        fs::remove(pasta.arquivo("libnavpin32.so"));
        fs::copy_file(ambiente_navpin::Simulador(variante), pasta.arquivo("libnavpin32.so"));
        sim = std::make_unique<NavPinSimulado>(pasta.arquivo("libnavpin32.so"));
        plat::RelogioDefineTeste(&relogio_acelerado::kRelogio);
        DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
        caminhoIni = pasta.arquivo("CliNavro.ini");
        const char* textos[] = {caminhoIni.c_str()};
        InicializaCliNavro(1, const_cast<char**>(textos));
        if (configura) Configura(parametros);
    }
    void Configura(const char* parametros = nullptr) {
        // Local strings give the calls writable, terminated buffers. A failed ASSERT_EQ below
        // leaves only this method, before the host is built.
        std::string servidor = "127.0.0.1", loja = "00000001", terminal = "TERM0001";
        if (parametros) {
            std::string p = parametros;
            ASSERT_EQ(ConfiguraIntNavroEx(servidor.data(), loja.data(), terminal.data(), 0, p.data(),
                                          ambiente_navpin::ColetaNula, ambiente_navpin::ResultadoNulo),
                      0);
        } else {
            ASSERT_EQ(ConfiguraIntNavro(servidor.data(), loja.data(), terminal.data(), 0,
                                        ambiente_navpin::ColetaNula, ambiente_navpin::ResultadoNulo),
                      0);
        }
        // Assigning the new host directly would build it while the old one still lives; the reset
        // keeps the two from overlapping.
        host.reset();
        host = std::make_unique<HostRoteirizado>();
    }
    // Queues fifty "1" answers to the interruption check. Needs the host, so call it after
    // Configura.
    void HostInterrompe() {
        for (int i = 0; i < 50; ++i) host->RespondeComando(CMD_VERIFICA_INTERRUPCAO, "1");
    }
    // The clock runs that many times faster than real time (1: real time).
    static void RelogioCorre(uint32_t vezes) { relogio_acelerado::fator = vezes; }

    // Declared first and so destroyed last, after sim has let go of the library file in the
    // folder.
    PastaTemporaria pasta;
    std::string caminhoIni;
    std::unique_ptr<NavPinSimulado> sim;
    std::unique_ptr<HostRoteirizado> host;
};
