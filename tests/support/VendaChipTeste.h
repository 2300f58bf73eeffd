// The chip sale's test pieces: the simulated libvdppemv copied into the test folder and a
// chip card of application 1 for it.
#pragma once
#include "support/PastaTemporaria.h"
#include "support/PinPadSimulado.h"

#include <filesystem>
#include <memory>
#include <string>

// The PIN pad simulator on its own copy of the simulated libvdppemv.
inline std::unique_ptr<PinPadSimulado> PinPadChipTeste(PastaTemporaria& pasta) {
    std::filesystem::copy_file(std::string(CLINAVRO_BIN_DIR) + "/tests/libs/libvdppemv.so",
                               pasta.arquivo("libvdppemv.so"));
    return std::make_unique<PinPadSimulado>(pasta.arquivo("libvdppemv.so"));
}

// A chip card (type 3) of application 1, AID index 1, sequence 1, valid to 2028-12-31,
// service code 201.
inline PinPadSimulado::Cartao CartaoChipTeste(const std::string& pan, const std::string& trilha2) {
    PinPadSimulado::Cartao cartao;
    cartao.tipo = 3;
    cartao.aplicacao = 1;
    cartao.indiceAid = 1;
    cartao.trilha2 = trilha2;
    cartao.pan = pan;
    cartao.sequencia = 1;
    cartao.validade = "281231";
    cartao.servico = "201";
    return cartao;
}
