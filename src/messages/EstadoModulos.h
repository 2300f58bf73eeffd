// Per-call state that the modules of the networks, services and banking set and the engine
// keeps for them: cleared at the start of every function; the engine never reads a module's
// own state, only these marks.
#pragma once
#include <cstdint>

struct PassoFluxo;

struct MarcasModulos {
    // A banking-correspondent or e-PIN flow runs a card payment inside its own: the card
    // flow's final step continues at the continuation slot instead of ending the flow.
    int32_t PagamentoServicoComCartao;
    PassoFluxo* continuacaoEmbutida;
    // A sale nested in a banking-correspondent payment: its receipts are held back, the
    // correspondent's state is left alone by the sale's reply, and a third mark that nothing
    // reads.
    int32_t vendaAninhadaRetemComprovantes;
    int32_t vendaAninhadaPreservaCorrespondente;
    int32_t vendaAninhadaTerceira;
    // The card receipt is added to the receipt being built instead of being delivered.
    int32_t AcumulaComprovante;
    // The frame header's store code was replaced for this call.
    int32_t LojaAlternativaAtiva;
    // The banking operation's SC-5000 mark: the card and PIN steps read through the shared
    // library's SC-5000 entries (the engine's DefineLeituraSC5000 sets it with the requests).
    // Either bank mark puts the bank "237" into the PIN entry's bank block.
    int32_t operacaoBancariaSC5000;
    int32_t marcaBanco1;
    int32_t marcaBanco2;
    // Reply-kind flags set by the card-type choice of one network; no reply processing
    // reads them yet.
    int32_t IndicadorRespostaA;
    int32_t IndicadorRespostaB;
    // The Venezuelan sale by points or by coupons: the card requests carry "TCARTAO:2" or
    // "TCARTAO:3" (points first) and the sale by modality its card kind "11" or "22".
    int32_t vendaPontosVenezuela;
    int32_t vendaCuponsVenezuela;
};

MarcasModulos& MarcasDosModulos();

// Sets the three marks of a nested sale; the first also holds the sale's receipts back.
void DefineMarcasVendaAninhada(int32_t retemComprovantes, int32_t preservaCorrespondente,
                               int32_t terceira);
// The card receipt of the replies that follow is added to the receipt being built (kept in
// the receipt object, not delivered by the reply processing).
void DefineAcumulaComprovante(int32_t acumula);
// The store code of the frame headers for this call (8 characters); the configured one comes
// back at the next start.
void DefineLojaAlternativa(const char* codigoLoja);
// The configured store code back in the frame headers now, when another one was put.
void RestauraLojaConfigurada();
// The continuation of an embedded card payment, taken once (NULL when the flag is off or no
// slot is set).
PassoFluxo* TomaContinuacaoEmbutida();

// Start of every function: every mark cleared, the configured store code back.
void ReiniciaMarcasModulos();
