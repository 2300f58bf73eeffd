/* CliNavro: client library of the Navro electronic funds transfer system.
 * Public C interface: exported functions, host callback types and result codes. */
#ifndef CLINAVRO_H
#define CLINAVRO_H

#include <stdint.h>

#if defined(_WIN32)
#define CLINAVRO_CALL __stdcall
#define CLINAVRO_API
#else
#define CLINAVRO_CALL
#if defined(CLINAVRO_BUILD)
#define CLINAVRO_API __attribute__((visibility("default")))
#else
#define CLINAVRO_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Host callbacks. Texts are NUL-terminated CP1252 bytes. Only the low 16 bits of the
 * command and of the two lengths are significant. */
typedef int32_t(CLINAVRO_CALL* FuncaoColetaCampo)(int32_t Comando, int32_t TipoCampo,
                                                  int16_t TamanhoMinimo, int16_t TamanhoMaximo,
                                                  char* DadosComando, char* Buffer);
typedef int32_t(CLINAVRO_CALL* FuncaoRecebeResultado)(int32_t TipoCampo, char* Texto);

/* Answers of FuncaoColetaCampo. */
#define COLETA_OK 0
#define COLETA_VOLTA 1
#define COLETA_CANCELA (-1)
#define COLETA_INTERROMPE (-135)

/* Commands of FuncaoColetaCampo. */
#define CMD_MENSAGEM_OPERADOR 1
#define CMD_MENSAGEM_CLIENTE 2
#define CMD_MENSAGEM 3
#define CMD_TITULO_MENU 4
#define CMD_REMOVE_MENSAGEM 13
#define CMD_REMOVE_TITULO_MENU 14
#define CMD_CABECALHO 15
#define CMD_REMOVE_CABECALHO 16
#define CMD_PERGUNTA_SIM_NAO 20
#define CMD_MENU 21
#define CMD_MENSAGEM_ESPERA 22
#define CMD_VERIFICA_INTERRUPCAO 23
#define CMD_OBTEM_LISTA_CAMPOS 24
#define CMD_OBTEM_CAMPO 29
#define CMD_COLETA_CAMPO 30
#define CMD_COLETA_CHEQUE 31
#define CMD_LE_TRILHAS 32
#define CMD_LE_SENHA 33
#define CMD_COLETA_VALOR 34
#define CMD_COLETA_CODIGO_BARRAS 35
#define CMD_PERGUNTA_SIM_NAO_PINPAD 37
#define CMD_COLETA_CAMPO_PASSO5 38
#define CMD_COLETA_CAMPO_158 39
#define CMD_MENU_IDENTIFICADO 42

/* Message identifiers carried in TipoCampo by display commands (5000 to 5014). */
#define MSG_ID_CARTAO 5000
#define MSG_ID_SENHA 5001
#define MSG_ID_CONFIRMACAO_PINPAD 5002
#define MSG_ID_SERVIDOR 5005
#define MSG_ID_CONEXAO 5007
#define MSG_ID_ERRO_LEITURA 5013

/* Results that cross the boundary. */
#define NAVRO_OK 0
#define NAVRO_NAO_CONFIGURADO (-1)
#define NAVRO_CANCELADO (-2)
#define NAVRO_FUNCAO_INVALIDA (-3)
#define NAVRO_SEM_COMUNICACAO (-5)
/* An export called from inside one of the host's callbacks (ColetaCampo, RecebeResultado,
 * the PIN-pad and transport functions) while another export runs on that thread: refused
 * at once, nothing changes, the refusal is traced (and, for the finishing exports that
 * return nothing, written to the event log). A call from another thread is not refused:
 * it waits until the running export returns. */
#define NAVRO_CHAMADA_REENTRANTE (-9)
#define NAVRO_PARAMETROS_INVALIDOS (-100)

/* Transport functions a host or a communication library supplies (ConfiguraIntComunicacao,
 * "ConectaNavro" and its siblings). Connect: 0 connected. Send: 0 all bytes handed over.
 * Receive: bytes received, 0 nothing yet, negative link failure. Status: 0 link alive. */
typedef int32_t(CLINAVRO_CALL* FuncaoConectaNavro)(char* Servidor, uint16_t Porta,
                                                   uint16_t TempoLimite, char* Indicacao);
typedef int32_t(CLINAVRO_CALL* FuncaoDesconectaNavro)(void);
typedef int32_t(CLINAVRO_CALL* FuncaoEnviaNavro)(char* Buffer, int32_t Tamanho, char* Indicacao);
typedef int32_t(CLINAVRO_CALL* FuncaoRecebeNavro)(char* Buffer, int32_t Tamanho, char* Indicacao);
typedef int32_t(CLINAVRO_CALL* FuncaoStatusConexaoNavro)(void);

/* PIN-pad functions a host supplies (ConfiguraIntPinPad). A wait callback's nonzero
 * result asks the device wait to stop. */
typedef int16_t(CLINAVRO_CALL* FuncaoVerificaInterrupcaoPinPad)(void);
typedef int32_t(CLINAVRO_CALL* FuncaoInicializaPinPad)(void);
/* The host's stop test of the direct card reads: nonzero ends the wait. */
typedef int32_t(CLINAVRO_CALL* FuncaoFimEsperaLeitura)(void);
typedef int32_t(CLINAVRO_CALL* FuncaoFinalizaPinPad)(void);
typedef int32_t(CLINAVRO_CALL* FuncaoLeCartaoPinPad)(char* Mensagem, char* Trilha1, char* Trilha2,
                                                     FuncaoVerificaInterrupcaoPinPad Aborta);
typedef int32_t(CLINAVRO_CALL* FuncaoLeCartaoMensagemPinPad)(int32_t CodigoFuncao, char* Trilha1,
                                                             char* Trilha2,
                                                             FuncaoVerificaInterrupcaoPinPad Aborta);
typedef int32_t(CLINAVRO_CALL* FuncaoLeSenhaPinPad)(char* Chave, char* Conta, char* BlocoSenha,
                                                    FuncaoVerificaInterrupcaoPinPad Aborta,
                                                    char* Mensagem);
typedef int32_t(CLINAVRO_CALL* FuncaoPerguntaSimNaoPinPad)(char* Pergunta,
                                                           FuncaoVerificaInterrupcaoPinPad Aborta);

/* ---- Configuration ---- */

/* Optional, before configuration: Textos[0] the configuration file, Textos[1] the library
 * folder, Textos[2] the host's identification (as many as Quantidade says). 0. */
CLINAVRO_API int32_t CLINAVRO_CALL InicializaCliNavro(int32_t Quantidade, char** Textos);
/* The host's own transport. NULL functions leave their slot as it was. 0. */
CLINAVRO_API int32_t CLINAVRO_CALL ConfiguraIntComunicacao(FuncaoConectaNavro Conecta,
                                                           FuncaoDesconectaNavro Desconecta,
                                                           FuncaoEnviaNavro Envia,
                                                           FuncaoRecebeNavro Recebe,
                                                           FuncaoStatusConexaoNavro Status);
/* The host's own PIN-pad functions. NULL functions leave their slot as it was. 0. */
CLINAVRO_API int32_t CLINAVRO_CALL ConfiguraIntPinPad(FuncaoInicializaPinPad Inicializa,
                                                      FuncaoLeCartaoPinPad LeCartao,
                                                      FuncaoLeCartaoMensagemPinPad LeCartaoMensagem,
                                                      FuncaoLeSenhaPinPad LeSenha,
                                                      FuncaoFinalizaPinPad Finaliza,
                                                      FuncaoPerguntaSimNaoPinPad PerguntaSimNao);
/* Servers "n://host:port;..." (at most 3 with those of CliNavro.ini), store code and
 * terminal id (8 characters each, or both empty), the two dialogue callbacks. 0 configured;
 * 1 no server, 2 store code, 3 terminal id, 4 no ColetaCampo, 5 no RecebeResultado, 7 no
 * memory, 9 more than 3 servers, 10 saved state, -101 / -150 communication library. */
CLINAVRO_API int32_t CLINAVRO_CALL ConfiguraIntNavro(char* EnderecoIP, char* CodigoLoja,
                                                     char* IdTerminal, int16_t ConfiguraResultado,
                                                     FuncaoColetaCampo ColetaCampo,
                                                     FuncaoRecebeResultado RecebeResultado);
/* The same with a list [Key=Value;...] of additional settings. */
CLINAVRO_API int32_t CLINAVRO_CALL ConfiguraIntNavroEx(char* EnderecoIP, char* CodigoLoja,
                                                       char* IdTerminal, int16_t ConfiguraResultado,
                                                       char* ParametrosAdicionais,
                                                       FuncaoColetaCampo ColetaCampo,
                                                       FuncaoRecebeResultado RecebeResultado);

/* ---- Payment and management ---- */

/* Runs function Modalidade (a payment or any function code) with the sale value in cents,
 * the coupon number, fiscal date, time and operator, and the call's parameter items
 * {Key=value}. 0 success, -1 not configured, -2 cancelled, -3 invalid code, -5 no
 * communication with the server, -100 refused parameters, 131, or the function's code. */
CLINAVRO_API int32_t CLINAVRO_CALL EfetuaPagamentoIntNavro(int32_t Modalidade, char* pValor,
                                                           char* pNumeroCuponFiscal,
                                                           char* pDataFiscal, char* pHorario,
                                                           char* pOperador,
                                                           char* pParametrosAdicionais);
/* The same for self-service terminals, with a product list. */
CLINAVRO_API int32_t CLINAVRO_CALL EfetuaPagamentoAAIntNavro(int32_t Modalidade, char* pValor,
                                                             char* pNumeroCuponFiscal,
                                                             char* pDataFiscal, char* pHorario,
                                                             char* pOperador,
                                                             char* pParametrosAdicionais,
                                                             char* pProdutos);
/* The management menu (function 110). */
CLINAVRO_API int32_t CLINAVRO_CALL FuncoesGerenciaisIntNavro(char* pNumeroCuponFiscal,
                                                             char* pDataFiscal, char* pHorario,
                                                             char* pOperador);

/* The banking correspondent's top menu (function 310). */
CLINAVRO_API int32_t CLINAVRO_CALL CorrespondenteBancarioIntNavro(char* pNumeroCupon,
                                                                  char* pDataFiscal,
                                                                  char* pHorario, char* pOperador,
                                                                  char* pParamAdic);

/* ---- Finishing and version ---- */

/* The host's decision on the transactions the coupon left pending: Confirma 0 undoes them,
 * 9 and 10 close them as settled by the back office, any other value confirms them. The
 * confirmations or undos go to the server at once; what cannot be sent now stays on disk
 * for the next call. Nothing happens before configuration. */
CLINAVRO_API void CLINAVRO_CALL FinalizaTransacaoIntNavroCuponFiscal(int16_t Confirma,
                                                                    char* pNumeroCuponFiscal,
                                                                    char* pDataFiscal,
                                                                    char* pHorario);
/* Confirmation (Confirma not 0) or undo of the transaction FuncaoNavro identified by the
 * host's DadosTransacao, sent now. 0 answered, 1 not answered, -1 not configured, -5 no
 * server, -100 a negative FuncaoNavro. */
CLINAVRO_API int32_t CLINAVRO_CALL FinalizaTransacaoIdentificadaNavro(
    int32_t FuncaoNavro, int32_t Confirma, char* pNumeroCuponFiscal, char* pDataFiscal,
    char* pHorario, char* DadosTransacao);
/* The decision on the coupon's pending bonus, with the coupon total and the bonus value. */
CLINAVRO_API void CLINAVRO_CALL FinalizaTransacaoIntNavroBonus(int16_t Confirma,
                                                              char* pNumeroCuponFiscal,
                                                              char* pDataFiscal, char* pHorario,
                                                              char* pValorTotalCupon,
                                                              char* pValorBonus);
/* Undoes what the current sale left pending. 0; -1 not configured. The argument is not
 * read. */
CLINAVRO_API int32_t CLINAVRO_CALL DesfazTransacaoIntNavro(int32_t Reservado);
/* Version text "4.0.102.12" (Versao: at least 11 bytes) and the host identification given
 * to InicializaCliNavro (Identificacao: at least 65 bytes). 0, also before configuration. */
CLINAVRO_API int32_t CLINAVRO_CALL ObtemVersao(char* Versao, char* Identificacao);
/* The decision on several payments of one coupon. pParametros: {RedeConfirmacao=n} and
 * {NumeroPagamentoCupom=n} choose the records (all by default); {NFPAG=...} with
 * {NumeroPagamentoNFPAG=n}, or the payment forms {FPAG=type:value;...}, attach fiscal data
 * to a pending record before it is confirmed. */
CLINAVRO_API void CLINAVRO_CALL FinalizaFuncaoNavroInterativo(int32_t Confirma,
                                                             char* pNumeroCuponFiscal,
                                                             char* pDataFiscal, char* pHorario,
                                                             char* pParametros);

/* ---- Card and PIN ---- */
/* Reads a card on the PIN pad and hands track 1 (150) and track 2 (151) to RecebeResultado.
 * 0, the first nonzero host answer, -1 not configured, -2 stopped, or the read's code. */
CLINAVRO_API int32_t CLINAVRO_CALL LeCartao(char* Mensagem);
/* Reads a card into Trilha1 and Trilha2 (129 bytes each). InterrompeLeCartaoDireto, from
 * another thread, ends the wait. 0 read, or the read's code. */
CLINAVRO_API int32_t CLINAVRO_CALL LeCartaoDireto(char* Mensagem, char* Trilha1, char* Trilha2);
/* The same, ending when FimEspera answers nonzero or after Segundos (0: no limit). */
CLINAVRO_API int32_t CLINAVRO_CALL LeCartaoDiretoEx(char* Mensagem, char* Trilha1, char* Trilha2,
                                                    uint16_t Segundos,
                                                    FuncaoFimEsperaLeitura FimEspera);
CLINAVRO_API void CLINAVRO_CALL InterrompeLeCartaoDireto(void);
/* Secure reads: the card passes the secure card table and only its outputs reach the host
 * (RecebeResultado; the direct form keeps the outputs whose type ends in 4 or 5 in Codigo4
 * and Valor4, Codigo5 and Valor5: 5 and 257 bytes). LeTrilhaChip reads chip or stripe on
 * the shared PIN pad and hands the card type (2090) and chip status (2091) first. 0, the
 * table's result code, 12 no active table, -5 no server for it, -2, or the read's code. */
CLINAVRO_API int32_t CLINAVRO_CALL LeCartaoSeguro(char* Mensagem);
CLINAVRO_API int32_t CLINAVRO_CALL LeCartaoDiretoSeguro(char* Mensagem, char* Codigo4, char* Valor4,
                                                        char* Codigo5, char* Valor5,
                                                        uint16_t Segundos,
                                                        FuncaoFimEsperaLeitura FimEspera);
CLINAVRO_API int32_t CLINAVRO_CALL LeTrilhaChip(char* Mensagem);
/* Reads a card on the shared PIN pad and hands a nonempty track 3 (152). 0, -2 stopped,
 * -43 no shared PIN pad, or the read's code. */
CLINAVRO_API int32_t CLINAVRO_CALL LeTrilha3(char* Mensagem);
/* Reads a PIN under the host's working-key text (40 hexadecimal characters) into BlocoSenha
 * (17 bytes). 0, -1 not configured or no usable key, -43 not read. */
CLINAVRO_API int32_t CLINAVRO_CALL LeSenhaDireto(char* ChaveTrabalho, char* BlocoSenha);
/* The same with the host's wait callback Aborta; Palavra and the fourth argument are not
 * read. */
CLINAVRO_API int32_t CLINAVRO_CALL LeSenhaDiretoEx(char* BlocoSenha, char* ChaveTrabalho,
                                                   int32_t* Palavra, int32_t Reservado,
                                                   FuncaoVerificaInterrupcaoPinPad Aborta);
/* LeSenhaDireto with prompts to customer and operator; the PIN block is handed as 153. */
CLINAVRO_API int32_t CLINAVRO_CALL LeSenha(char* ChaveTrabalho);
/* ---- PIN pad ---- */
/* 1 when the PIN pad answers. */
CLINAVRO_API int32_t CLINAVRO_CALL VerificaPresencaPinPad(void);
/* A yes/no question on the PIN pad: 1 yes, 0 no or no device, -2 stopped (the interactive
 * form polls the host with command 23 while it waits). */
CLINAVRO_API int32_t CLINAVRO_CALL LeSimNaoPinPad(char* Pergunta);
CLINAVRO_API int32_t CLINAVRO_CALL LeSimNaoPinPadInterativo(char* Pergunta);
CLINAVRO_API int32_t CLINAVRO_CALL AbrePinPad(void);
CLINAVRO_API int32_t CLINAVRO_CALL FechaPinPad(void);
/* A text on the display; the idle text shown while the PIN pad is closed ('|' breaks the
 * line). */
CLINAVRO_API int32_t CLINAVRO_CALL EscreveMensagemPinPad(char* Texto);
CLINAVRO_API int32_t CLINAVRO_CALL EscreveMensagemPermanentePinPad(char* Texto);
/* A field typed on the serial PIN pad model; -1 for every other kind. */
CLINAVRO_API int32_t CLINAVRO_CALL LeCampoPinPad(char* Mensagem, int32_t Maximo, int32_t NaoUsado,
                                                 char* Resposta);
/* -1. */
CLINAVRO_API int32_t CLINAVRO_CALL LeTeclaPinPad(void);
/* ---- Numbers typed by the customer on the PIN pad ----
 * Entrada: a 2-digit count, then per item minimum and maximum digits (2 digits each, at
 * most 24), a 32-character display text, the confirmation title ("[" up to 16 characters
 * "]", or 16 characters) and an optional mask ("|", a 2-digit length up to 32 and the mask,
 * where each 'x' shows the next digit). The datum: the 2-digit count, then per item a
 * 2-digit length and the digits (at most 128 bytes with the NUL). BlocoChaves, the option
 * word of the Ex forms: a capture key block (Base64) for this call, or NULL; Tipo: the
 * password of the capture keys. ObtemDadoPinPad and ObtemDadoPinPadDireto accept only a
 * valid CPF (one item of 11 digits) or CNPJ (items of 8 and 6 digits), else -41; the first
 * two forms hand the datum to the host as field type 670 and ask interactively, the Direto
 * forms write it to Saida (128 bytes). 0, -1 not configured, -2 stopped, -20 missing
 * argument, malformed entry or not the shared PIN pad, -100 capture keys refused. */
CLINAVRO_API int32_t CLINAVRO_CALL ObtemDadoPinPad(char* Tipo, char* Entrada);
CLINAVRO_API int32_t CLINAVRO_CALL ObtemDadoPinPadEx(char* BlocoChaves, char* Tipo, char* Entrada);
CLINAVRO_API int32_t CLINAVRO_CALL ObtemDadoPinPadDireto(char* Tipo, char* Entrada, char* Saida);
CLINAVRO_API int32_t CLINAVRO_CALL ObtemDadoPinPadDiretoEx(char* BlocoChaves, char* Tipo,
                                                           char* Entrada, char* Saida);
/* Checks the typed line of a bar code: 0 when right, else the failing part (bank slip:
 * field 1-3, or 5 for the general check digit; bill: field 1-4). Tipo receives 1 for a
 * bank slip, 0 for a utility or tax bill (line starting with '8'), 0xFFFF for NULL. */
CLINAVRO_API int32_t CLINAVRO_CALL ValidaCampoCodigoEmBarras(const char* Linha, uint16_t* Tipo);

/* ---- Direct exchanges and services ---- */
/* Sends the host's own request to the server: RedeDestino (empty field when 0 or below), the
 * "ADM:" field and TamDadosTx bytes of DadosTx, in which "<NumeroCartao>", "<Trilha1>",
 * "<Trilha2>" and "<DataVencimento>" become the card of the last consultation; OffsetCartao
 * is the card data's place inside DadosTx. The reply's records (but '3' and 'Z') go to DadosRx
 * as received. The bytes put into DadosRx; 11 refused network; -1 not configured; -5 no
 * server or no reply; -100 data that do not fit, or an offset outside them; -500 a record
 * that did not fit (those before it were copied). TipoTransacao not 0 leaves an approval
 * with a 'Z' record pending confirmation. */
CLINAVRO_API int32_t CLINAVRO_CALL EnviaRecebeNavroDireto(
    int16_t RedeDestino, int16_t FuncaoNavro, int16_t OffsetCartao, char* DadosTx,
    int16_t TamDadosTx, char* DadosRx, int16_t TamMaxDadosRx, uint16_t* pCodigoResposta,
    int16_t TempoEsperaRx, char* NumeroCupon, char* DataFiscal, char* Horario, char* Operador,
    int16_t TipoTransacao);
/* A raw service request: Tipo -1 sends DadosTx as it is and copies the raw reply; any other
 * Tipo the generic request, whose first 'X' record is copied. The bytes copied; 0 with
 * TempoEsperaRx 0 (nothing awaited) or without an 'X' record; -1; -5; -100. */
CLINAVRO_API int32_t CLINAVRO_CALL EnviaRecebeNavServicos(
    int16_t Tipo, char* DadosTx, int16_t TamDadosTx, char* DadosRx, int16_t TamMaxDadosRx,
    uint16_t* pCodigoResposta, int16_t TempoEsperaRx, char* NumeroCupon, char* DataFiscal,
    char* Horario, char* Operador);
/* Pharmacy-benefit operations (they need their module): -20 not offered, -112 a product
 * count outside the products informed, -1, -5, or the operation's result. */
CLINAVRO_API int32_t CLINAVRO_CALL FuncaoVidalink(int16_t Operacao, char* Dados,
                                                  char* Continuacao, int16_t QuantidadeProdutos,
                                                  char* Texto1, char* Texto2, char* Texto3,
                                                  char* Texto4, char* NumeroCupon,
                                                  char* DataFiscal, char* Horario,
                                                  char* Operador);
CLINAVRO_API int32_t CLINAVRO_CALL FuncaoPBM(int16_t Operacao, char* Dados1, char* Dados2,
                                             char* NumeroCupon, char* DataFiscal, char* Horario,
                                             char* Operador, int32_t Reservado);
/* Product Indice (1 to 20, at most one past the last given) of the benefit operations:
 * code up to 13 characters, value up to 7. 0; -112 bad index; -1. */
CLINAVRO_API int32_t CLINAVRO_CALL InformaProdutoVidalinkIntNavro(int16_t Indice, char* Codigo,
                                                                  uint16_t Quantidade,
                                                                  char* Valor);
/* The server's parameter block 1 or 2 (36 characters and a NUL into Saida, 37 bytes). 0;
 * -20 another kind; -5 not received; -1. */
CLINAVRO_API int32_t CLINAVRO_CALL ConsultaParametrosNavro(int16_t TipoConsulta,
                                                           int16_t Reservado, char* Saida);
/* Query 1 of the cheque module (needs the module): -20 not offered, -5, -1. */
CLINAVRO_API int32_t CLINAVRO_CALL ObtemParametrosNavro(int16_t TipoConsulta,
                                                        char* pParametros);
/* Off-line bonus and promotion registrations: the server's reply code; -5. The Ex form
 * takes {IdPromocao=...} (at most 32 characters) from pParametros. */
CLINAVRO_API int32_t CLINAVRO_CALL RegistraBonusOffLineNavro(char* ValorBonus, char* ValorCupom,
                                                             char* NumeroCuponFiscal,
                                                             char* DataFiscal, char* Horario,
                                                             char* Operador, char* Supervisor);
CLINAVRO_API int32_t CLINAVRO_CALL RegistraTefPromocaoNavro(char* ValorTefPromocao,
                                                            char* ValorCupom,
                                                            char* NumeroCuponFiscal,
                                                            char* DataFiscal, char* Horario,
                                                            char* Operador, char* Supervisor);
CLINAVRO_API int32_t CLINAVRO_CALL RegistraTefPromocaoNavroEx(
    char* ValorTefPromocao, char* ValorCupom, char* NumeroCuponFiscal, char* DataFiscal,
    char* Horario, char* Operador, char* Supervisor, char* pParametros);
/* One sale total (its digits) for the next sales flash, at most 32. 0; -20 full; -1. */
CLINAVRO_API int32_t CLINAVRO_CALL InformaTotalizadorVenda(char* pTotalizador);
/* The sales flash of the totals informed (the list is emptied): 0; -40 refused (its text
 * shown); -5; -1. The I form sends on the link there is, showing the wait. */
CLINAVRO_API int32_t CLINAVRO_CALL FlashVendasNavro(char* pTotalGeral, char* pNumeroCupon,
                                                    char* pDataFiscal, char* pHorario,
                                                    char* pOperador);
CLINAVRO_API int32_t CLINAVRO_CALL FlashVendasNavroI(char* pTotalGeral, char* pNumeroCupon,
                                                     char* pDataFiscal, char* pHorario,
                                                     char* pOperador);
/* Approvals of the coupon still waiting for the host's decision. */
CLINAVRO_API int32_t CLINAVRO_CALL ObtemQuantidadeTransacoesPendentes(char* pDataFiscal,
                                                                      char* pNumeroCupon);
/* Erases every record the library keeps on disk. 0, or the failure of a deletion. */
CLINAVRO_API int32_t CLINAVRO_CALL ApagaChaves(void);
/* Confirms (Confirma not 0) or undoes at once the bonus of the transaction identified by
 * DadosTransacao. 0, the server's reply code, -1, -5. */
CLINAVRO_API int32_t CLINAVRO_CALL FinalizaTransacaoIdentificadaNavroBonus(
    int16_t Confirma, char* pNumeroCuponFiscal, char* pDataFiscal, char* pHorario,
    char* pValorTotalCupon, char* pValorBonus, char* DadosTransacao);
/* Cancels the transaction whose key the host kept ("key" or "key;server index"). 0, -1, -5,
 * or the cancellation's result. */
CLINAVRO_API int32_t CLINAVRO_CALL CancelamentoIdentificadoNavro(char* pNumeroCuponFiscal,
                                                                 char* pDataFiscal,
                                                                 char* pHorario,
                                                                 char* pOperador,
                                                                 char* pChaveTrnCancelamento);

/* Reverses a bill payment of the banking correspondent without dialogue; pDadosContas is
 * "1;[bar code;amount;due date;NSU;payment date;form]". 0, -1, -5, 11 for a malformed text,
 * or the reversal's result. */
CLINAVRO_API int32_t CLINAVRO_CALL CancelamentoPagamentoContasNavro(char* pNumeroCuponFiscal,
                                                                    char* pDataFiscal,
                                                                    char* pHorario,
                                                                    char* pOperador,
                                                                    char* pDadosContas);

/* ---- PIN-pad tables ---- */
/* Loads the shared PIN pad's EMV tables from the server when they are out of date, or
 * always with Forca 1: 0, 31 download failed, 40 not loadable now, or a PIN-pad code. */
CLINAVRO_API int32_t CLINAVRO_CALL CarregaTabelaPinPad(int32_t Forca);

/* ---- Secure capture, data protection and state ---- */
/* A digit typed on the shared PIN pad as a PIN entry (prompt pDisplay, NULL: the standard
 * one): pDigito (3 bytes) receives the entry "0" to "10", or stays empty when the PIN pad's
 * block matches no entry. 0, -1 not configured, -20 no pDigito, -43 not read. */
CLINAVRO_API int32_t CLINAVRO_CALL LeDigitoPinPad(char* pDisplay, char* pDigito);
/* Two digits: pDigitos (5 bytes) receives characters 13 to 16 of the PIN pad's block. */
CLINAVRO_API int32_t CLINAVRO_CALL LeDoisDigitosPinPad(char* pDisplay, char* pDigitos);
/* A field typed on the PIN pad, enciphered under the working key of pChaveSeguranca (40
 * hexadecimal characters): pSenha (17 bytes) receives the 16-character block. The Ex form
 * takes a key text of key kind (2 characters) and key (up to 16) and the PAN as account; on
 * a remote PIN pad both arrive enciphered with the key file and pSenha (145 bytes) receives
 * the answer enciphered with it. 0, -1, -10 NULL key, PAN or pSenha, -20 empty or unusable
 * key, -43 not read. */
CLINAVRO_API int32_t CLINAVRO_CALL LeCampoCriptografadoPinPad(char* pDisplay,
                                                              char* pChaveSeguranca, char* pSenha,
                                                              int32_t TamanhoMinimo,
                                                              int32_t TamanhoMaximo);
CLINAVRO_API int32_t CLINAVRO_CALL LeCampoCriptografadoPinPadEx(char* pDisplay,
                                                                char* pChaveSeguranca, char* pPAN,
                                                                char* pSenha,
                                                                int32_t TamanhoMinimo,
                                                                int32_t TamanhoMaximo);
/* After a fault of the host's own: stops what the PIN pad is doing and forgets a pending
 * stop. Works before configuration too. */
CLINAVRO_API void CLINAVRO_CALL AcertaEstadoInterno(void);
/* Sends what is pending for the server (undos, confirmations, re-sends) before the host
 * closes: 1 while something is still waiting, else 0. */
CLINAVRO_API int32_t CLINAVRO_CALL DescarregaMensagens(void);
/* The server's 64-byte security key for the two texts into Chave (64 bytes, not
 * terminated). 0, or -1 (not configured, a NULL argument, no or no usable answer). */
CLINAVRO_API int32_t CLINAVRO_CALL ObtemChaveSeguranca(char* Primeiro, char* Segundo, char* Chave);
/* A password from the server for the identification, the 64-character key and Dados (at most
 * 99 characters): Senha (TamanhoSenha bytes, zeroed first) receives it. 0 or -1. */
CLINAVRO_API int32_t CLINAVRO_CALL ObtemSenha(char* Identificacao, char* Chave, char* Dados,
                                              char* Senha, int32_t TamanhoSenha);
/* The transit-card reader's state; -5 when it cannot be reached, -1 not configured. */
CLINAVRO_API int32_t CLINAVRO_CALL ObtemStatusLeitoraSPTrans(void);
/* Small data files of an operation (1 "deposito.ini", 2 "sptrans.ini", n "Arq%03d.ini" in
 * the current folder) enciphered with the key file ArquivoChaves and bound to the store and
 * terminal ({Empresa=...} and {Terminal=...} of Parametros, else the configured ones).
 * Grava: Tamanho bytes of Dados (2 to 989); the bytes written, -20 unusable input or key
 * file, -100 too long or not written (the old file stays whole). Obtem: Dados (Tamanho
 * bytes, zeroed first) receives the text; its length, -20, -100 missing, unreadable or of
 * another store or terminal. -4 no memory, -1 not configured. */
CLINAVRO_API int32_t CLINAVRO_CALL ObtemDadosCriptografados(char* ArquivoChaves, int32_t Operacao,
                                                            char* Dados, int32_t Tamanho,
                                                            char* Parametros);
CLINAVRO_API int32_t CLINAVRO_CALL GravaDadosCriptografados(char* ArquivoChaves, int32_t Operacao,
                                                            char* Dados, int32_t Tamanho,
                                                            char* Parametros);
/* A trace function of the host's, kept; the library never calls it. 0, -1 not configured. */
typedef void(CLINAVRO_CALL* FuncaoTraceCallback)(void);
CLINAVRO_API int32_t CLINAVRO_CALL ConfiguraTraceCallback(FuncaoTraceCallback Funcao);

#ifdef __cplusplus
}
#endif

#endif
