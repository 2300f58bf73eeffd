/*
 * Holds a folder by keeping a lock file inside it open under an exclusive lock. One record for the
 * whole process, trava, keeps the folder, the open file and the number of the holding, so at most
 * one folder is held at a time. A caller can keep the number and compare it later to learn whether
 * the folder was let go in between.
 */
#include "foundation/TravaPasta.h"

#include "PlatArquivo.h"
#include "PlatCaminho.h"
#include "foundation/FuncoesArquivo.h"
#include "foundation/FuncoesEventos.h"
#include "foundation/FuncoesTrace.h"

namespace {

constexpr const char* kArquivoTrava = "CliNavro.lck";

struct EstadoTrava {
    std::string pasta;
    plat::ArquivoSO arquivo = plat::kArquivoInvalido;
    uint32_t posse = 0; // counts the holdings
};
EstadoTrava trava;

} // namespace

ResultadoTravaPasta TravaPastaEstado(const std::string& pasta) {
    // The paths are compared as text, so another spelling of the same folder is let go and locked
    // anew.
    if (trava.arquivo != plat::kArquivoInvalido && trava.pasta == pasta)
        return ResultadoTravaPasta::Obtida;
    // Done before the new attempt: if that fails, no folder is held, not even the earlier one.
    LiberaPastaEstado();
    const std::string caminho = pasta + plat::SeparadorDiretorio() + kArquivoTrava;
    ArquivoCriaDiretorios(caminho.c_str());
    plat::ArquivoSO arquivo = plat::kArquivoInvalido;
    const plat::ResultadoTravaArquivo r = plat::ArquivoSOTravaExclusiva(caminho.c_str(), arquivo);
    if (r == plat::ResultadoTravaArquivo::Obtida) {
        trava.pasta = pasta;
        trava.arquivo = arquivo;
        // 0 means not held, so the count skips it when it wraps from 0xFFFFFFFF.
        if (++trava.posse == 0) ++trava.posse;
        return ResultadoTravaPasta::Obtida;
    }
    const bool emUso = r == plat::ResultadoTravaArquivo::EmUso;
    const std::string texto = std::string(emUso ? "Estado salvo em uso por outro programa: "
                                                : "Estado salvo nao pode ser travado: ") +
                              pasta;
    TraceTexto("TravaPastaEstado", emUso ? "EmUso" : "Falha", texto.c_str());
    RegistraEvento(0, texto.c_str());
    return emUso ? ResultadoTravaPasta::EmUso : ResultadoTravaPasta::Falha;
}

// posse is left alone here, so taking the same folder again gives a new number, such as 2 after 1.
void LiberaPastaEstado() {
    if (trava.arquivo != plat::kArquivoInvalido) plat::ArquivoSOFecha(trava.arquivo);
    trava.arquivo = plat::kArquivoInvalido;
    trava.pasta.clear();
}

uint32_t PosseAtualPastaEstado(const std::string& pasta) {
    return trava.arquivo != plat::kArquivoInvalido && trava.pasta == pasta ? trava.posse : 0;
}
