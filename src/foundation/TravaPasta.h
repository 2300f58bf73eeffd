// One library at a time holds a terminal's saved-state folder: a lock file inside it, held
// from the opening of the state until it is closed (or the process ends).
#pragma once
#include <string>

enum class ResultadoTravaPasta { Obtida, EmUso, Falha };

// Holds the folder (created when missing). The folder already held stays held; another one
// held before is let go first. EmUso: another program (or another handle) holds it; the
// reason is traced and written to the event log.
ResultadoTravaPasta TravaPastaEstado(const std::string& pasta);
// Lets go of the folder held, if any.
void LiberaPastaEstado();
