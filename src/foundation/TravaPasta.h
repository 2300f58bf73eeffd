// One library at a time holds a terminal's saved-state folder: a lock file inside it, held
// from the opening of the state until it is closed (or the process ends).
#pragma once
#include <cstdint>
#include <string>

enum class ResultadoTravaPasta { Obtida, EmUso, Falha };

// Holds the folder (created when missing). The folder already held stays held; another one
// held before is let go first. EmUso: another program (or another handle) holds it; the
// reason is traced and written to the event log.
ResultadoTravaPasta TravaPastaEstado(const std::string& pasta);
// Lets go of the folder held, if any.
void LiberaPastaEstado();
// A number that stands for this holding of the folder: 0 when pasta is not the folder held,
// another number after each new holding.
uint32_t PosseAtualPastaEstado(const std::string& pasta);
