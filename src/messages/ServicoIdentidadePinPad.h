// The messages' side of the PIN-pad identity control: its service request to the server
// (request code 245), and the control's entries that the exchanges, the opening exchange
// and the finishing call reach (installed from above; the devices are not included here).
#pragma once
#include <cstddef>
#include <cstdint>

// What the messages call of the identity control (any entry may be null).
struct ControleIdentidadePinPad {
    // Before the wait of every exchange: the identity read again, a change only recorded.
    int32_t (*confere)(const char* identidade) = nullptr;
    // Before a confirmation or undo is sent: its data for the pending operation.
    void (*confirmaPendencia)(const char* texto) = nullptr;
    // The opening exchange: control off before its records, then the server's switch.
    void (*defineAtivo)(int32_t ativo) = nullptr;
    void (*defineHabilitado)(const char* texto, int32_t tamanho) = nullptr;
};
void DefineControleIdentidadePinPad(const ControleIdentidadePinPad& controle);
const ControleIdentidadePinPad& ControleIdentidade();

// Sends the service request "901", the "ADM:" field, then the campos (tamanho bytes of
// NUL-terminated fields) and waits 15 s. 0 with a reply (codigo: its code; textoD: the
// text of its 'D' record, empty when none); -1 no reply; -100 not sent (over 512 bytes).
int32_t EnviaServicoIdentidadePinPad(const char* campos, int32_t tamanho, int32_t* codigo,
                                     char* textoD, std::size_t tamanhoTextoD);
