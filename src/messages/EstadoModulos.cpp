/*
 * Holds the marks of the current call in one static structure, changed through the reference
 * handed out or through the setters here. Some setters also carry their mark into the reply
 * indicators or the frame header, so the reset has to put the store code back as well as clear the
 * structure.
 */
#include "messages/EstadoModulos.h"

#include "session/Configuracao.h"
#include "messages/Comunicacao.h"
#include "messages/Pendente.h"
#include "messages/RespostaTransacao.h"

namespace {
MarcasModulos marcas{};
} // namespace

MarcasModulos& MarcasDosModulos() {
    return marcas;
}

void DefineMarcasVendaAninhada(int32_t retemComprovantes, int32_t preservaCorrespondente,
                               int32_t terceira) {
    marcas.vendaAninhadaRetemComprovantes = retemComprovantes;
    marcas.vendaAninhadaPreservaCorrespondente = preservaCorrespondente;
    marcas.vendaAninhadaTerceira = terceira;
    if (retemComprovantes) IndicadoresResposta().RetemComprovante = 1;
}

void DefineAcumulaComprovante(int32_t acumula) {
    marcas.AcumulaComprovante = acumula;
    IndicadoresResposta().ComprovanteNoModulo = acumula ? 1 : 0;
}

void DefineLojaAlternativa(const char* codigoLoja) {
    if (!codigoLoja) return;
    DefineLojaAlternativaMensagem(codigoLoja);
    marcas.LojaAlternativaAtiva = 1;
}

PassoFluxo* TomaContinuacaoEmbutida() {
    if (!marcas.PagamentoServicoComCartao) return nullptr;
    PassoFluxo* p = marcas.continuacaoEmbutida;
    // Emptied as it is taken, so a second call gives NULL and the flow does not continue twice.
    marcas.continuacaoEmbutida = nullptr;
    return p;
}

void RestauraLojaConfigurada() {
    if (!marcas.LojaAlternativaAtiva) return;
    DefineLojaAlternativaMensagem(nullptr);
    DefineCodigoLojaMensagem(Configuracao().codigoLoja);
    marcas.LojaAlternativaAtiva = 0;
}

void ReiniciaMarcasModulos() {
    // Must run before the marks are cleared, since it reads LojaAlternativaAtiva to know whether a
    // store code has to be put back.
    RestauraLojaConfigurada();
    DefineAprovacaoAninhada(false);
    marcas = MarcasModulos{};
}
