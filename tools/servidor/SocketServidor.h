// The listening end of a loopback server (POSIX sockets): listen on 127.0.0.1, accept, read
// whole frames, write bytes. Waits poll in short slices so a stop flag ends them at once.
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

// Listening socket on 127.0.0.1 at the port (0: the system chooses); *porta receives it.
// -1 on failure.
int AbreEscutaLoopback(uint16_t portaPedida, int fila, uint16_t* porta);
// The next connection within ms (-1: no limit), or -1 (time out, stop, failure).
int AceitaConexao(int escuta, int32_t ms, const std::atomic<bool>& parar);
// Reads exactly n bytes within ms. false on time out, stop, end of stream or failure.
bool LeExato(int conexao, uint8_t* destino, std::size_t n, int32_t ms,
             const std::atomic<bool>& parar);
// One frame: its length word and the bytes after it, as they came (nullopt: none whole).
std::optional<std::vector<uint8_t>> LeQuadroBruto(int conexao, int32_t ms,
                                                  const std::atomic<bool>& parar);
// Writes the bytes, at once or one at a time with intervaloMs between them (>= 0).
bool EscreveBytes(int conexao, const std::vector<uint8_t>& bytes, int32_t intervaloMs,
                  const std::atomic<bool>& parar);
// Shuts both directions and closes.
void FechaConexao(int& conexao);
