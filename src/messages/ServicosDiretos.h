// Exchanges a host runs with the server without a flow: a raw request with the card-data
// markers filled in (the direct exchange), raw service requests in their direct and
// generic forms, the query of the server's two parameter blocks and the sales flash of a
// coupon's totals. The export frames (guards, card removal, traces) are the engine's.
#pragma once
#include <cstdint>

// The sale context of a call with the configured fiscal-printer texts.
void DefineDadosVendaConfigurada(const char* cupom, const char* data, const char* hora,
                                 const char* operador);

// The arguments of the direct exchange as the host gave them.
struct TrocaDireta {
    int32_t redeDestino;
    int32_t funcao;        // request code
    int32_t offsetCartao;  // card data inside dadosTx
    const char* dadosTx;
    int32_t tamanhoTx;
    char* dadosRx;         // the reply's records other than '3' and 'Z'
    int32_t tamanhoMaximoRx;
    uint16_t* codigoResposta;
    int32_t tempoEspera;   // not read: the reply time-out is the server's
    const char* cupom;
    const char* dataFiscal;
    const char* horario;
    const char* operador;
    int32_t tipoTransacao; // not 0: the approval stays pending confirmation
    // The sale context stays as it is (a query of the library's own: its empty sale texts
    // must not end the running sale, whose undecided approvals would then be undone).
    bool mantemVenda = false;
};

// Resolves the pending work, connects without messages, sends the request and hands the
// reply's records over. The bytes put into dadosRx; -5 no server or no reply; -100 data
// that do not fit, a negative length or a card offset outside the data (nothing sent);
// -500 once a record did not fit (the records before it were copied).
int32_t ExecutaTrocaDireta(const TrocaDireta& troca);

// Raw service request: "ADM:" and the data, request code 255, the raw reply copied.
// The bytes copied; 0 when no wait was asked; -5 no reply; -100 data that do not fit.
int32_t EnviaRecebeNavServicosDireto(int32_t tipo, const char* dados, int32_t tamanho,
                                     char* saida, int32_t tamanhoSaida, uint16_t* codigo,
                                     int32_t espera);
// Generic form: type, "ADM:", "0", type, length and the data, request code 80; the data of
// the first 'X' record. The bytes copied; 0 when no wait was asked or no 'X' came (the
// reply code is given and kept as the last one); -1 not configured; -5 no server or no
// reply; -100 data that do not fit.
int32_t EnviaRecebeNavServicosGenerico(int32_t tipo, const char* dados, int32_t tamanho,
                                       char* saida, int32_t tamanhoSaida, uint16_t* codigo,
                                       int32_t espera);

// Server parameter blocks (36 characters each).
constexpr int32_t kTamanhoBlocoParametros = 36;
// Asks the server for both blocks. 1 when a reply came, else 0.
int32_t ConsultaParametrosServidor();
// Block 1 or 2 into saida (36 characters and a NUL) when it was received. 1, else 0.
int32_t CopiaBlocoParametros(int32_t bloco, char* saida);
// Both blocks received.
int32_t BlocosParametrosRecebidos();

// Sales flash of the totals. Connected with messages (ExecutaFlashVendas) or on the link
// already there, interactive (ExecutaFlashVendasI). 0; -5 no server; -40 refused (its text
// shown); -100 a request that does not fit.
int32_t ExecutaFlashVendas(const char* total, const char* cupom, const char* data,
                           const char* hora, const char* operador, const char* const* totais,
                           int32_t quantidade);
int32_t ExecutaFlashVendasI(const char* total, const char* cupom, const char* data,
                            const char* hora, const char* operador, const char* const* totais,
                            int32_t quantidade);

// Back to the state at load (tests): no block received.
void ReiniciaServicosDiretos();
