// Transit cards (Bilhete Unico) on a serial reader driven by the outside reader library
// ([SPTrans] Biblioteca): the library's binding and the reader context, the balance, the
// products and values the server offers, the top-up written onto the card and confirmed or
// undone with the server at once, and the top-up payment by card number (network 126,
// request 240; operations "00" products, "01" payment, "02" top-up).
#pragma once
#include <cstdint>

struct PassoFluxo;
struct ContextoLeitoraSPTrans;

// ---- The reader library ----

// Opens the reader: 1 open, 0 the library refused to open it, -1 library or memory missing,
// -2 a required entry point missing (nothing is left loaded). *contexto is set from 0 and 1.
int32_t CarregaBibliotecaLeitoraSPTrans(ContextoLeitoraSPTrans** contexto, int32_t porta,
                                        uint32_t terminal, uint32_t quarto, int32_t debug,
                                        int32_t remoto);
// Closes, unloads and frees; clears the caller's pointer. 0, or -1 without a context.
int32_t FechaLeitoraSPTrans(ContextoLeitoraSPTrans** contexto);
// 1 when a card is on the reader, else 0.
int32_t LeitoraTemCartaoSPTrans(ContextoLeitoraSPTrans* contexto, uint8_t* buffer);
// The read result (0 success); the mapped card type into *tipo when given. dados: 400 bytes.
int32_t LeCartaoSPTrans(ContextoLeitoraSPTrans* contexto, uint32_t* numero, int32_t* tipo,
                        uint32_t* saldo1, uint32_t* saldo2, char* dados);
// The write result (0 success). resposta: 16384 bytes.
int32_t GravaCartaoSPTrans(ContextoLeitoraSPTrans* contexto, uint32_t* numero, uint32_t* a,
                           uint32_t* b, uint32_t* c, const char* dados, char* resposta);
// The version result (1 in a simulated environment); -1 without the entry point.
int32_t ObtemVersaoLeitoraSPTrans(ContextoLeitoraSPTrans* contexto, char* buffer, int32_t tamanho);
// The module's card type of a library code: 2 -> 10, 59 -> 1, 60 -> 2, 124 -> 164,
// 159 -> 210, any other -1.
int32_t MapeiaTipoCartaoSPTrans(int32_t codigo);
// The reader opened on the configured port and closed: 0, or -5.
int32_t VerificaStatusLeitoraSPTrans();

// ---- Hooks ----

void CarregaConfiguracaoSPTrans();
void ReiniciaEstadoSPTrans();
void DefinePortaSPTrans(const char* parametros);
// The port of the running call.
int32_t PortaSPTransChamada();

// ---- Steps ----

int32_t IniciaFluxoSPTrans(PassoFluxo* passo);
int32_t ConsultaProdutosSPTrans(PassoFluxo* passo);
int32_t SelecionaProdutoSPTrans(int32_t item, PassoFluxo** alvo);
int32_t MontaMenuValoresSPTrans(PassoFluxo* passo);
int32_t SelecionaValorSPTrans(int32_t item, PassoFluxo** alvo);
int32_t InformaValoresProdutoSPTrans(PassoFluxo* passo);
int32_t EncerraConsultaValoresSPTrans(PassoFluxo* passo);
int32_t ColetaValorRecargaSPTrans(PassoFluxo* passo);
int32_t SPTCS(PassoFluxo* passo);
int32_t SPTRC(PassoFluxo* passo);
int32_t ExecutaPagamentoRecargaSPTrans(PassoFluxo* passo);

// ---- Reply readers (also for the fuzz targets) ----

// The product query's reply records (tamanho bytes): the products read into the table, or
// -5 when the first extended 'X' record is missing or of another sub-code.
int32_t LeRespostaProdutosSPTrans(const uint8_t* resposta, int32_t tamanho);
// The product list of a "PRODX:" text; the entries made.
int32_t CarregaListaProdutosSPTrans(const char* prefixo, const char* texto);
// What a top-up reply brings: 1 with confirmation data, 0 without; the length kept of the
// confirmation data, and the bytes of card data (-1 none).
int32_t LeRespostaRecargaSPTrans(const uint8_t* resposta, int32_t tamanho, int32_t* tamanhoZ,
                                 int32_t* bytesCartao);
// Products in the table (tests).
int32_t QuantidadeProdutosSPTrans();

void RegistraModuloSPTrans();
