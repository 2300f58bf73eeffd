// System error numbers and texts, the user running the process, the status of a path, and
// the notice given before a wait.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace plat {

// Number of the last system error of the calling thread.
int32_t ErroSistemaUltimo();
// The system's text for an error number, without a trailing line end.
std::string ErroSistemaMensagem(int32_t codigo);
// Name of the user running the process; false, with the system error number in erro,
// when it cannot be had.
bool UsuarioAtual(std::string& nome, int32_t& erro);

enum class TipoCaminho : int32_t { Diretorio, Arquivo, Desconhecido };
struct EstadoCaminho {
    uint64_t dispositivo;
    uint64_t inode;
    uint32_t modo; // the system's mode bits (permissions in the low 12)
    uint64_t ligacoes;
    uint32_t usuario;
    uint32_t grupo;
    uint64_t dispositivoEspecial;
    int64_t tamanho;
    int64_t acesso, modificacao, mudanca; // seconds since 1970
    TipoCaminho tipo;
};
// false when the path does not exist or cannot be examined.
bool CaminhoEstado(const char* caminho, EstadoCaminho& estado);

// Set from above (nullptr clears it): called first by each call of this seam that may wait
// (a socket's connect, send or wait, a serial line's open, read or write, a sleep, a flush of
// a file or folder), so that what the caller holds in memory goes out before the process may
// block or be killed there.
inline std::atomic<void (*)()> avisoEspera{nullptr};
inline void AvisaEspera() {
    if (auto aviso = avisoEspera.load(std::memory_order_acquire)) aviso();
}

} // namespace plat
