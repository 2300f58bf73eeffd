/*
 * Keeps a constant table of ini-file settings and answers typed reads against it. A reader gives a
 * section and a key; the lookup finds the entry by exact name or by a pattern ending in %d or %s,
 * the ini functions fetch the value, and the entry's range or length is then applied. A name the
 * table does not list, or one asked for as the wrong kind, is traced and reads as 0 or as an empty
 * text. The last two functions bypass the table and read the names they are given. The only state
 * kept here is the table and an index built at the first lookup, so no set-up call is needed.
 */
#include "foundation/TabelaAjustes.h"

#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/inifile.h"

#include <array>
#include <cassert>
#include <cstdio>
#include <iterator>
#include <vector>

namespace {

// In the order the library reads them at configuration.
constexpr Ajuste kAjustes[] = {
    {"CliNavro", "HabilitaTrace", TipoAjuste::Flag, 1, nullptr, 0, false, "Trace on."},
    {"CliNavro", "CliNavroPorTerminal", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Default of TracePorTerminal; 1 also keeps the PIN-pad settings per terminal in sections "
     "[PinPad:<terminal id>]."},
    {"CliNavro", "HabilitaTraceCache", TipoAjuste::Flag, 1, nullptr, 0, false,
     "0 opens the trace without its write cache."},
    {"CliNavro", "TracePorTerminal", TipoAjuste::Inteiro, 0, "value of CliNavroPorTerminal", 0,
     false, "0 leaves the store code and terminal id out of the trace file names.", 0, 1,
     ForaDaFaixa::Recusa},
    {"CliNavro", "TracePorHora", TipoAjuste::Inteiro, 0, nullptr, 0, false,
     "1: one trace file per hour; 0: one per day.", 0, 1, ForaDaFaixa::Recusa},
    {"CliNavro", "DiretorioTrace", TipoAjuste::Texto, 0, "c:\\CliNavro", 128, false,
     "Folder of the trace files (a drive path means the library's folder where there are no "
     "drives)."},
    {"SalvaEstado", "DiretorioBase", TipoAjuste::Texto, 0, "c:\\CliNavro", 256, false,
     "Base folder of the saved state of each store and terminal (the same mapping)."},
    {"Navro", "EnderecoIP", TipoAjuste::Texto, 0, "", 127, false,
     "Servers \"n://host:port;...\" added to those the host gives (at most 3 in all)."},
    {"Navro", "PortaNavro", TipoAjuste::Inteiro, -1, nullptr, 0, false,
     "When > 0, the port of servers given without one (otherwise 4096).", 1, 65535,
     ForaDaFaixa::Recusa},
    {"Navro", "MantemConexaoAtiva", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Keep the server connection from one function to the next."},
    {"Navro", "TempoEsperaConexao", TipoAjuste::Inteiro, 6, nullptr, 0, false,
     "Connection time-out, seconds.", 0, 3600, ForaDaFaixa::Limita},
    {"Navro", "TempoAdicionalEspera", TipoAjuste::Inteiro, 0, nullptr, 0, false,
     "Seconds added to the 40-second wait for a transaction reply.", 0, 3600, ForaDaFaixa::Limita},
    {"Navro", "TempoEsperaDesfazimento", TipoAjuste::Inteiro, 6, nullptr, 0, false,
     "Seconds to wait for the answer to an undo.", 0, 3600, ForaDaFaixa::Limita},
    {"Navro", "TempoEsperaConfirmacao", TipoAjuste::Inteiro, 6, nullptr, 0, false,
     "Seconds to wait for the answer to a confirmation.", 0, 3600, ForaDaFaixa::Limita},
    {"Geral", "ComunicacaoExterna", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Talk to the server through the communication library DllComunicacao."},
    {"Geral", "DllComunicacao", TipoAjuste::Texto, 0, "concnavro.dll", 32, false,
     "Communication library used with ComunicacaoExterna."},
    {"Comunicacao", "DllGprs", TipoAjuste::Texto, 0, "libgprs.dll", 32, false,
     "Communication library of server kind 1."},
    {"Comunicacao", "Dll%d", TipoAjuste::Texto, 0, "libcomunic<n>.dll", 32, false,
     "Communication library of server kind n (n > 1)."},
    {"Geral", "IdentificaMensagens", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Message identifiers sent with the display commands."},
    {"Geral", "ExibicaoObrigatoriaMenuDinamico", TipoAjuste::Flag, 0, nullptr, 0, false,
     "A one-item dynamic menu is shown instead of chosen silently."},
    {"Geral", "NaoImprimeViaEstabelecimento", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Receipts without the store copy."},
    {"Geral", "PermiteAlterarValorPagamento", TipoAjuste::Flag, 0, nullptr, 0, false,
     "The operator may change the payment value."},
    {"Geral", "PermiteAlterarValorPagtoDepoisParcelas", TipoAjuste::Flag, 0, nullptr, 0, false,
     "The operator may change the value after the instalments."},
    {"Geral", "NaoAguardaRemocaoCartaoAposPagamento", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Do not wait for the card to be removed after a payment."},
    {"Redecard", "EmHomologacao", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Acquirer test mode; the version text of a later load shows it."},
    {"CorrespondenteBancario", "ColetaCodigoSeguranca", TipoAjuste::Flag, 1, nullptr, 0, false,
     "The banking correspondent collects the card security code."},
    {"Operadores", "%s", TipoAjuste::Texto, 0, nullptr, 128, true,
     "Per cash-desk operator code, the verifier of the operator's password (\"S256:\", salt, "
     "SHA-256 of the salt and the password in upper case); never the password."},
    {"CorrespondenteBancario", "IncluiMenuAdministrativo", TipoAjuste::Flag, 0, nullptr, 0, false,
     "The management menu offers the banking correspondent's top menu."},
    {"CorrespondenteBancario", "PermiteValorTotalDiferente", TipoAjuste::Inteiro, 0, nullptr, 0,
     false, "A bill total that differs from its values: 0 refused, 1 asked, 2 accepted.", 0, 2,
     ForaDaFaixa::Recusa},
    {"CorrespondenteBancario", "HabilitaFuncoesAdministrativas", TipoAjuste::Flag, 0, nullptr, 0,
     false, "The correspondent's cash desk and its movement totals."},
    {"CorrespondenteBancario", "PermiteDepositoCheque", TipoAjuste::Flag, 1, nullptr, 0, false,
     "Cheque deposits may be offered."},
    {"CorrespondenteBancario", "ValorLimiteSangria", TipoAjuste::Texto, 0, "", 15, false,
     "Cash-desk balance in cents from which a withdrawal is asked for (empty or 0: never)."},
    {"CorrespondenteBancario", "HabilitaTransacaoRepasseCB", TipoAjuste::Flag, 0, nullptr, 0,
     false, "The transfer closing is offered."},
    {"CorrespondenteBancario", "ValidaRedeTefCB", TipoAjuste::Flag, 0, nullptr, 0, false,
     "A correspondent debit card must belong to a network the session listed."},
    {"CorrespondenteBancario", "MultiplasSimulacoesEmprestimoCB", TipoAjuste::Flag, 0, nullptr, 0,
     false, "Loan simulations may ask several instalment counts."},
    {"CorrespondenteBancario", "CabecalhoConsultaEmprestimoCB", TipoAjuste::Flag, 0, nullptr, 0,
     false, "The loan consultation shows a header."},
    {"CorrespondenteBancario", "HabilitaPgtoContasBanrisul", TipoAjuste::Flag, 0, nullptr, 0,
     false, "Enables the Banrisul correspondent operations and instalment debits."},
    {"CorrespondenteBancario", "ConfigColetaPgto", TipoAjuste::Texto, 0, "11111", 5, false,
     "Collection mode ('1'-'4') of the bill total, original, increase, discount and due date."},
    {"CartaoCombustivel", "ColetaDadosProdutoSeparadamente", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Fleet-fuel product data collected item by item."},
    {"CartaoCombustivel", "MaximoContinuacoesProdutos", TipoAjuste::Inteiro, 50, nullptr, 0, false,
     "Rounds of a fuel-card product query the server may continue with \"CONT:\".", 1, 1000,
     ForaDaFaixa::Limita},
    {"CartaoCombustivel", "TamanhoMaximoProdutos", TipoAjuste::Inteiro, 262144, nullptr, 0, false,
     "Most bytes of the product list a fuel-card product query gathers over its rounds; past "
     "them the query fails as for too many rounds.",
     16384, 67108864, ForaDaFaixa::Limita},
    {"Redes", "HabilitaRedeTotal", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeAccor", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeCisa", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeSpcBrasil", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeCentralCard", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeBancoIbi", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedePortalCard", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeInfoCard", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeEdiguay", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeWappa", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeQualicard", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeBancoProvincial", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeBOD", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeConsorcioVenezuela", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeACSP", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeSoftway", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeParati", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeCdlPoa", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeConsultaValePapel", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeCheckCheck", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeBancoMercantil", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeFidelize", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeOrbitall", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeCooperCred", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeValidata", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeBancoPanamericano", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeSigaCred", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeUseCred", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeSisCred", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeEMS", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeOmnion", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeCondor", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeStarfiche", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeUpSight", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeMAR", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeICards", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeOboe", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeNeus", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeFoxWinCards", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeAVista", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeFormosa", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeAlgorix", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeCompreMax", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeSysdata", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeSQCF", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeHotCard", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeTricard", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedePlatco", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Redes", "HabilitaRedeTopCard", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Enables the optional network of that name."},
    {"Geral", "TransacoesDesabilitadas", TipoAjuste::Texto, 0, "", 256, false,
     "Function codes left out of the menus."},
    {"Geral", "TransacoesHabilitadas", TipoAjuste::Texto, 0, "", 256, false,
     "Function codes allowed in the menus."},
    {"Geral", "TransacoesAdicionaisHabilitadas", TipoAjuste::Texto, 0, "", 256, false,
     "Further function codes allowed in the menus."},
    {"AutoAtendimento", "PermiteMultiplosTerminais", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Self-service calls keep the terminal id and replace only its first two characters by \"AA\" "
     "(else it becomes \"AA000001\")."},
    {"Geral", "DeveColetarCodigoSupervisor", TipoAjuste::Flag, 1, nullptr, 0, false,
     "The supervisor code is collected where a function asks for it."},
    {"Geral", "NumeroDeDiasNoLog", TipoAjuste::Inteiro, 5, nullptr, 0, false,
     "Days of trace files kept.", 0, 3650, ForaDaFaixa::Limita},
    {"Wappa", "HabilitaRefeicao", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Meal cards of that network (read when HabilitaRedeWappa is set; with both 0 the network is "
     "off)."},
    {"Wappa", "HabilitaAlimentacao", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Food cards of that network (read when HabilitaRedeWappa is set)."},
    {"PagamentoContas", "HabilitaPagamentoContasFininvest", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Bill payment of that issuer."},
    {"PagamentoContas", "IncluiMenuAdministrativo", TipoAjuste::Flag, 0, nullptr, 0, false,
     "With HabilitaPagamentoContasFininvest: the bill payment in the management menu too."},
    {"Geral", "HabilitaColetaTaxaEmbarque", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Collect the boarding tax."},
    {"Geral", "ColetaValorEntradaIATA", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Collect the down payment of travel agencies."},
    {"Geral", "PermiteDebitoDigitado", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Debit with a typed card number."},
    {"Geral", "InibePerguntasDigitado", TipoAjuste::Flag, 0, nullptr, 0, false,
     "No questions for typed cards."},
    {"Geral", "ModalidadesPermiteDigitado", TipoAjuste::Texto, 0, "", 512, false,
     "Payment kinds that allow a typed card number."},
    {"Geral", "MostradorComunicacaoHabilitado", TipoAjuste::Flag, 1, nullptr, 0, false,
     "Communication progress messages shown."},
    {"RecargaCelular", "IncluiMenuAdministrativo", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Mobile top-up in the management menu."},
    {"RecargaCelular", "HabilitaRecargaMultiConcessionaria", TipoAjuste::Flag, 0, nullptr, 0,
     false, "Top-up operators and values asked of the server for each top-up."},
    {"RecargaCelular", "VersaoRecargaMultiConcessionaria", TipoAjuste::Inteiro, 1, nullptr, 0,
     false, "Version of the multi-operator value list (3: product list).", 1, 3},
    {"RecargaCelular", "MenuRecargaReduzido", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Short texts in the top-up value menu."},
    {"RecargaCelular", "ConfirmaDadosRecarga", TipoAjuste::Flag, 0, "MenuRecargaReduzido", 0,
     false, "The customer confirms the details of a top-up product."},
    {"RecargaCelular", "HabilitaRecargaTabelaBlocos", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Top-up operators and value tables downloaded and kept per area code."},
    {"RecargaCelular", "RecargaCelularMultiplaPorFilial", TipoAjuste::Flag, 0, nullptr, 0,
     false, "With HabilitaRecargaMultiConcessionaria: the operator list of the branch."},
    {"RecargaCelular", "EntregaCupomEstabelecimento", TipoAjuste::Flag, 1, nullptr, 0, false,
     "The store copy of a top-up receipt is delivered."},
    {"RecargaCelular", "DeveConfirmarPrimeiroNumeroDoCelular", TipoAjuste::Flag, 0, nullptr, 0,
     false, "The phone number is confirmed after it is typed."},
    {"RecargaCelular", "DeveConfirmarNomeOperadora", TipoAjuste::Flag, 0, nullptr, 0, false,
     "The operator's name is confirmed."},
    {"RecargaCelular", "DesabilitaDuplaDigitacaoCelular", TipoAjuste::Flag, 0, nullptr, 0,
     false, "The phone number is typed once."},
    {"RecargaCelular", "ConfirmaOperadoraCelular", TipoAjuste::Flag, 0, nullptr, 0, false,
     "The customer confirms the chosen operator on the PIN pad."},
    {"RecargaCelular", "HabilitaRecargaCelularDebitoCreditoGenerica", TipoAjuste::Flag, 1,
     nullptr, 0, false, "Top-ups paid by card through the library's card flows."},
    {"RecargaCelular", "HabilitaTratamentoTrocoPgtoDinheiro", TipoAjuste::Flag, 0, nullptr, 0,
     false, "The cash handed over is asked and the change shown."},
    {"RecargaCelular", "TipoConfirmacaoNumeroCelular", TipoAjuste::Inteiro, -1, nullptr, 0,
     false, "Confirmations of a top-up: -1 as [Geral], 0 none, 1 PIN pad, other operator.",
     -1, 99},
    {"RecargaCelular", "ImprimeViaEstabelecimento", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Kept for older files; nothing depends on it."},
    {"PinJogos", "IncluiMenuAdministrativo", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Game e-PINs in the management menu and in the top-up type menu."},
    {"PinJogos", "MenuPinJogosReduzido", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Short texts in the game e-PIN value menu."},
    {"PinJogos", "ConfirmaDadosPinJogos", TipoAjuste::Flag, 0, "MenuPinJogosReduzido", 0, false,
     "The operator confirms the details of a fixed game e-PIN value."},
    {"PinJogos", "HabilitaTratamentoTrocoPgtoDinheiro", TipoAjuste::Flag, 0, nullptr, 0, false,
     "The cash handed over for a game e-PIN is asked and the change shown."},
    {"PinRecarga", "IncluiMenuAdministrativo", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Other e-PINs in the management menu and in the top-up type menu."},
    {"PinRecarga", "MenuPinRecargaReduzido", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Short texts in the other e-PIN value menu."},
    {"PinRecarga", "ConfirmaDadosPinRecarga", TipoAjuste::Flag, 0, "MenuPinRecargaReduzido", 0,
     false, "The operator confirms the details of a fixed other e-PIN value."},
    {"PinRecarga", "HabilitaTratamentoTrocoPgtoDinheiro", TipoAjuste::Flag, 0, nullptr, 0, false,
     "The cash handed over for an other e-PIN is asked and the change shown."},
    {"Geral", "TipoConfirmacaoNumeroCelular", TipoAjuste::Inteiro, 1, nullptr, 0, false,
     "Confirmations of a top-up: 0 none, 1 PIN pad, other operator.", 0, 99},
    {"Geral", "Cep", TipoAjuste::Texto, 0, "", 10, false,
     "Postal code sent by the banking-correspondent top-up."},
    {"ValeGas", "ColetaFormaPagtoValeGas", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Collect the payment form of gas vouchers."},
    {"Cheques", "NomeArqCheques", TipoAjuste::Texto, 0, "Cheque.ini", 128, false,
     "Cheque provider file, beside the library: one section per cheque bureau."},
    {"Cheques", "ForcaAprovacaoConsultaCheque", TipoAjuste::Flag, 0, nullptr, 0, false,
     "A denied cheque consultation may be forced with the configured supervisor code."},
    {"Cheques", "%s", TipoAjuste::Inteiro, 0, "the provider's HabilitadoPorPadrao", 0, false,
     "The cheque provider of that section name is offered when nonzero.", -2147483647,
     2147483647},
    {"ACSP", "HabilitaConsultaUseCheque", TipoAjuste::Flag, 0, nullptr, 0, false,
     "ACSP cheque consultation; with TipoConsultaSCPC 0 too, the ACSP network is off."},
    {"ACSP", "TipoConsultaSCPC", TipoAjuste::Inteiro, 0, nullptr, 0, false,
     "ACSP SCPC consultation kind; with HabilitaConsultaUseCheque 0 too, ACSP is off.", 0, 99},
    {"ACSP", "ControleConsultasAnteriores", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Earlier consultations are controlled by the ACSP bureau."},
    {"Telecheque", "TipoResultado", TipoAjuste::Inteiro, -1, nullptr, 0, false,
     "Result detail asked of the Telecheque bureau (1 or 2); below 0 none.", -1, 99},
    {"CheckCheck", "TipoServico", TipoAjuste::Texto, 0, "", 2, false,
     "Service kind sent to the CheckCheck bureau."},
    {"CheckCheck", "TipoDetalhamento", TipoAjuste::Texto, 0, "", 2, false,
     "Detail kind sent to the CheckCheck bureau."},
    {"CheckCheck", "HistoricoConsultas", TipoAjuste::Flag, 0, nullptr, 0, false,
     "The CheckCheck bureau returns the history of consultations."},
    {"CheckCheck", "ConfiguracaoAdicional", TipoAjuste::Texto, 0, "", 2, false,
     "Additional configuration sent to the CheckCheck bureau."},
    {"CheckCheck", "RegistrosDesejados", TipoAjuste::Texto, 0, "", 256, false,
     "Bureau registers shown to the operator."},
    {"CheckCheck", "CamposDesejados", TipoAjuste::Texto, 0, "", 256, false,
     "Bureau register fields shown to the operator."},
    {"CdlPoa", "TipoSaida", TipoAjuste::Texto, 0, "2", 2, false,
     "Output kind sent to the CDL POA network."},
    {"Torvi", "OpcoesDocEmitente", TipoAjuste::Texto, 0, "", 2, false,
     "Issuer document options sent to the Torvi bureau."},
    {"Torvi", "OpcoesDocAdicional", TipoAjuste::Texto, 0, "", 2, false,
     "Additional document options sent to the Torvi bureau."},
    {"SPTrans", "IncluiMenuAdministrativo", TipoAjuste::Flag, 0, nullptr, 0, false,
     "The option \"Consulta e Recarga SPTrans\" is offered in the management menu."},
    {"SPTrans", "Porta", TipoAjuste::Inteiro, 1, nullptr, 0, false,
     "Serial port number of the transit-card reader.", 0, 255},
    {"SPTrans", "Debug", TipoAjuste::Inteiro, 0, nullptr, 0, false,
     "Handed to the transit-card reader library's debug switch.", -2147483647, 2147483647},
    {"SPTrans", "Remoto", TipoAjuste::Flag, 0, nullptr, 0, false,
     "The transit-card reader library is given the host dialogue (remote reader)."},
    {"SPTrans", "ConfirmacaoRecarga", TipoAjuste::Flag, 0, nullptr, 0, false,
     "A free-value top-up asks the operator to confirm the server's text before the card "
     "is written."},
    {"SPTrans", "TrataMenuValores", TipoAjuste::Flag, 0, nullptr, 0, false,
     "The product query asks for value lists and the value menu is used."},
    {"SPTrans", "Biblioteca", TipoAjuste::Texto, 0, "rechargeRPC.dll", 260, false,
     "The transit-card reader library: an absolute path, or a name looked for beside this "
     "library."},
    {"ATP", "Dispositivo", TipoAjuste::Inteiro, 0, nullptr, 0, false,
     "Device number of the cheque image scanner.", 0, 255},
    {"ATP", "TamPacote", TipoAjuste::Inteiro, 0, nullptr, 0, false,
     "Bytes of cheque image per packet: 256 to 1023 as given, 1 to 255 make 256, any other "
     "1024.", -2147483647, 2147483647},
    {"ATP", "Biblioteca", TipoAjuste::Texto, 0, "ATPSAL.dll", 128, false,
     "The cheque image scanner library, beside this library."},
    {"%s", "opMenu", TipoAjuste::Flag, 1, nullptr, 0, false,
     "In a cheque provider's section: its \"Tipo Consulta\" menu is shown."},
    {"Geral", "ConfirmarValorPinPad", TipoAjuste::Flag, 0, nullptr, 0, false,
     "The value is confirmed on the PIN pad."},
    {"FarmaciaPopular", "CNPJ", TipoAjuste::Texto, 0, "", 14, false,
     "The store's CNPJ for the public pharmacy programme when the host gives none."},
    {"FarmaciaPopular", "ColetaVendedorSemIntervencao", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Seller code and password taken from the host without a prompt."},
    {"FarmaciaPopular", "ModuloSeguranca", TipoAjuste::Texto, 0, "", 128, false,
     "Path of the programme's security library (empty: gbasmsb_library.dll beside the library)."},
    {"FarmaciaPopular", "VRSQTD", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Requests carry VRSQTD:1 and quantities may have 4 digits."},
    {"Vidalink", "Versao", TipoAjuste::Inteiro, 0, nullptr, 0, false,
     "Version handed to the pharmacy module of that name.", 0, 99999, ForaDaFaixa::Recusa},
    {"EPharma", "Versao", TipoAjuste::Inteiro, 0, nullptr, 0, false,
     "Version handed to the pharmacy module of that name.", 0, 99999, ForaDaFaixa::Recusa},
    {"PrevSaude", "Versao", TipoAjuste::Inteiro, 0, nullptr, 0, false,
     "Version handed to the pharmacy module of that name.", 0, 99999, ForaDaFaixa::Recusa},
    {"Geral", "PermiteVendaCartaoBonus", TipoAjuste::Flag, 1, nullptr, 0, false,
     "Bonus card sales allowed."},
    {"Geral", "PermiteVendaCartaoPresente", TipoAjuste::Flag, 1, nullptr, 0, false,
     "Gift card sales allowed."},
    {"Geral", "PermiteTrnCartaoGift", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Gift card transactions allowed."},
    {"Bradesco", "EmuladorSC5000", TipoAjuste::Flag, 0, nullptr, 0, false,
     "The PIN pad sits behind that bank's emulator."},
    {"Geral", "ObtemQualquerTeclaServicoM", TipoAjuste::Flag, 1, nullptr, 0, false,
     "Wait for any key in the M services."},
    {"Geral", "EnvioEstatisticaRedecard", TipoAjuste::Flag, 0, nullptr, 0, false,
     "Statistics sent to that acquirer."},
    {"Cielo", "Restricoes", TipoAjuste::Texto, 0, "", 256, false,
     "Card products (four-digit codes, ';' between them) that network does not list."},
    {"Visanet", "Restricoes", TipoAjuste::Texto, 0, "", 256, false,
     "The same list, read when [Cielo] Restricoes is empty."},
    {"Accor", "TicketArquivoPrecos", TipoAjuste::Texto, 0, "", 255, false,
     "Prices file of the fleet-fuel card loaded at the start of a sale (empty: none)."},
    {"Accor", "TicketRemoveArquivoPrecos", TipoAjuste::Flag, 1, nullptr, 0, false,
     "The prices file is deleted after a successful load."},
    {"Accor", "BoletoNomeFantasia", TipoAjuste::Texto, 0, "", 37, false,
     "Trade name on the manual-transaction receipt."},
    {"Accor", "BoletoEndereco1", TipoAjuste::Texto, 0, "", 37, false,
     "First address line on the manual-transaction receipt."},
    {"Accor", "BoletoEndereco2", TipoAjuste::Texto, 0, "", 37, false,
     "Second address line on the manual-transaction receipt."},
    {"Geral", "Cnpj", TipoAjuste::Texto, 0, "", 14, false, "The store's CNPJ."},
    {"Geral", "TamMaxNumCiclos", TipoAjuste::Inteiro, 0, nullptr, 0, false,
     "Most cycles of the collection steps (0: no limit).", 0, 32767, ForaDaFaixa::Limita},
    {"Geral", "ColetaDataPreDatado", TipoAjuste::Flag, 1, nullptr, 0, false,
     "Collect the date of post-dated payments."},
    {"Geral", "ColetaDataPrimeiraParcela", TipoAjuste::Flag, 1, nullptr, 0, false,
     "Collect the date of the first instalment."},
    {"Credito", "Texto%d", TipoAjuste::Texto, 0, "", 80, false,
     "Menu text of additional credit network n (1 to 5); empty: no network n."},
    {"Credito", "Rede%d", TipoAjuste::Inteiro, 0, nullptr, 0, false,
     "Network code of additional credit network n; > 0 enables it.", 0, 9999, ForaDaFaixa::Recusa},
    {"Credito", "HabilitaDigitado%d", TipoAjuste::Inteiro, -1, nullptr, 0, false,
     "Typed cards on additional credit network n (-1: not set).", -1, 1, ForaDaFaixa::Recusa},
    {"Credito", "HabilitaMagnetico%d", TipoAjuste::Inteiro, -1, nullptr, 0, false,
     "Magnetic cards on additional credit network n (-1: not set).", -1, 1, ForaDaFaixa::Recusa},
    {"Debito", "Texto%d", TipoAjuste::Texto, 0, "", 80, false,
     "Menu text of additional debit network n (1 to 5); empty: no network n."},
    {"Debito", "Rede%d", TipoAjuste::Inteiro, 0, nullptr, 0, false,
     "Network code of additional debit network n; > 0 enables it.", 0, 9999, ForaDaFaixa::Recusa},
    {"Debito", "HabilitaDigitado%d", TipoAjuste::Inteiro, -1, nullptr, 0, false,
     "Typed cards on additional debit network n (-1: not set).", -1, 1, ForaDaFaixa::Recusa},
    {"Debito", "HabilitaMagnetico%d", TipoAjuste::Inteiro, -1, nullptr, 0, false,
     "Magnetic cards on additional debit network n (-1: not set).", -1, 1, ForaDaFaixa::Recusa},
    {"NavPin", "PinPadViaNavPin", TipoAjuste::Flag, 0, nullptr, 0, false,
     "The PIN pad is driven through the NavPin library."},
    {"NavPin", "Remoto", TipoAjuste::Flag, 0, nullptr, 0, false,
     "1: the NavPin library reaches the PIN pad through the host program."},
    {"NavPin", "Porta", TipoAjuste::Texto, 0, "", 1, false,
     "Port of the PIN pad handed to the NavPin library."},
    {"NavPin", "TipoPinPad", TipoAjuste::Inteiro, -1, nullptr, 0, false,
     "PIN-pad type handed to the NavPin library (-1: not set).", -1, 32767, ForaDaFaixa::Recusa},
    {"NavPin", "Configuracao", TipoAjuste::Texto, 0, "", 32, false,
     "Configuration text handed to the NavPin library."},
    {"NavPin", "HabilitaTrace", TipoAjuste::Flag, 0, nullptr, 0, false,
     "1: the NavPin library writes its own trace."},
    {"Cisa", "TipoPinPad", TipoAjuste::Inteiro, -1, nullptr, 0, false,
     "PIN-pad type handed to the smart-card client (-1: the client is not used).", -1, 32767,
     ForaDaFaixa::Recusa},
    {"PinPad", "Tipo", TipoAjuste::Texto, 0, "", 16, false,
     "\"Proprietario\": the host's own PIN-pad functions."},
    {"PinPad", "Modelo", TipoAjuste::Texto, 0, "", 16, false,
     "PIN-pad model (\"SC-5000\" is that bank's emulator)."},
    {"PinPad", "Porta", TipoAjuste::Texto, 0, "", 64, false,
     "Serial port of the PIN pad (read from the section that gave Modelo)."},
    {"PinPad", "Configuracao", TipoAjuste::Texto, 0, "", 64, false,
     "Port settings of the PIN pad (same section as Porta)."},
    {"PinPad", "MensagemPadrao", TipoAjuste::Texto, 0, "", 16, false,
     "Idle text of the shared PIN pad ('|' starts the second line)."},
    {"PinPad:%s", "Tipo", TipoAjuste::Texto, 0, "", 16, false,
     "With CliNavroPorTerminal 1, for terminal <id>, before [PinPad]: \"Proprietario\": the host's "
     "own PIN-pad functions."},
    {"PinPad:%s", "Modelo", TipoAjuste::Texto, 0, "", 16, false,
     "With CliNavroPorTerminal 1, for terminal <id>, before [PinPad]: PIN-pad model (\"SC-5000\" "
     "is that bank's emulator)."},
    {"PinPad:%s", "Porta", TipoAjuste::Texto, 0, "", 64, false,
     "With CliNavroPorTerminal 1, for terminal <id>, before [PinPad]: Serial port of the PIN pad "
     "(read from the section that gave Modelo)."},
    {"PinPad:%s", "Configuracao", TipoAjuste::Texto, 0, "", 64, false,
     "With CliNavroPorTerminal 1, for terminal <id>, before [PinPad]: Port settings of the PIN pad "
     "(same section as Porta)."},
    {"PinPad:%s", "MensagemPadrao", TipoAjuste::Texto, 0, "", 16, false,
     "With CliNavroPorTerminal 1, for terminal <id>, before [PinPad]: idle text of the shared "
     "PIN pad."},
    {"PinPadCompartilhado", "Porta", TipoAjuste::Texto, 0, "", 64, false,
     "Device address the shared PIN-pad library opens."},
    {"PinPadCompartilhado", "Remoto", TipoAjuste::Flag, 0, nullptr, 0, false,
     "1: the shared PIN-pad library reaches the device through the host program."},
    {"PinPadCompartilhado", "NumRegistrosEMV", TipoAjuste::Inteiro, 1, nullptr, 0, false,
     "Most PIN-pad table records sent in one load call.", 1, 999, ForaDaFaixa::Limita},
    {"PinPadCompartilhado", "NaoRealizaCargaDeTabelas", TipoAjuste::Flag, 0, nullptr, 0, false,
     "1: never load PIN-pad tables from the server."},
    {"TratamentoChipOffline", "NomeArquivoTabelasPinPad", TipoAjuste::Texto, 0, "", 260, false,
     "Table file prepared off-line that replaces the server's PIN-pad tables (empty: none)."},
    {"PinPadCompartilhado:%s", "Porta", TipoAjuste::Texto, 0, "", 64, false,
     "With CliNavroPorTerminal 1, for terminal <id>, instead of [PinPadCompartilhado]: Device address the shared PIN-pad library opens."},
    {"PinPadCompartilhado:%s", "Remoto", TipoAjuste::Flag, 0, nullptr, 0, false,
     "With CliNavroPorTerminal 1, for terminal <id>, instead of [PinPadCompartilhado]: 1: the shared PIN-pad library reaches the device through the host program."},
    {"PinPadCompartilhado:%s", "NumRegistrosEMV", TipoAjuste::Inteiro, 1, nullptr, 0, false,
     "With CliNavroPorTerminal 1, for terminal <id>, instead of [PinPadCompartilhado]: Most "
     "PIN-pad table records sent in one load call.",
     1, 999, ForaDaFaixa::Limita},
    {"PinPadCompartilhado:%s", "NaoRealizaCargaDeTabelas", TipoAjuste::Flag, 0, nullptr, 0, false,
     "With CliNavroPorTerminal 1, for terminal <id>, instead of [PinPadCompartilhado]: 1: never load PIN-pad tables from the server."},
    {"PayPass", "Porta", TipoAjuste::Texto, 0, "", 64, false,
     "Serial port of the contactless card reader."},
    {"PayPass", "Velocidade", TipoAjuste::Inteiro, 19200, nullptr, 0, false,
     "Line speed of the contactless card reader (8N1).", 1200, 115200, ForaDaFaixa::Recusa},
    {"PayPass", "LeituraSimultanea", TipoAjuste::Flag, 0, nullptr, 0, false,
     "1: while a card is awaited on the PIN pad, the contactless reader is polled too."},
    {"SmartNet", "Porta", TipoAjuste::Texto, 0, "3", 64, false,
     "Serial port of the SmartNet card reader (digits: COM port n; else a device path)."},
    {"CartaoPrivado", "ChaveTrabalhoGoOnChip", TipoAjuste::Texto, 0, nullptr, 64, true,
     "Working key the private-label chip card's GoOnChip input carries: 32 hexadecimal digits "
     "(another value keeps the built-in key)."},
    {"Voucher", "ColetaCodigoProduto", TipoAjuste::Flag, 1, nullptr, 0, false,
     "0: the product code is never asked, even for the suppliers that ask for one."},
    {"EMS", "ColetaValorEntrada", TipoAjuste::Flag, 0, nullptr, 0, false,
     "1: the EMS card sale asks the down payment. Read whenever an EMS function starts."},
    {"EMS", "ColetaValorMilhas", TipoAjuste::Flag, 0, nullptr, 0, false,
     "1: the EMS sales ask the miles value used. Read whenever an EMS function starts."},
    {"EMS", "ColetaValorAVista", TipoAjuste::Flag, 0, nullptr, 0, false,
     "1: the EMS card sale asks the cash value. Read whenever an EMS function starts."},
    {"EMS", "ColetaCodigoExterno", TipoAjuste::Flag, 0, nullptr, 0, false,
     "1: the EMS sales ask the external code's type and the code. Read whenever an EMS function starts."},
    {"EMS", "ColetaCodigoMilhasDiferenciadas1", TipoAjuste::Flag, 0, nullptr, 0, false,
     "1: the EMS sales ask the first differentiated-miles code. Read whenever an EMS function starts."},
    {"EMS", "ColetaValorMilhasDiferenciadas1", TipoAjuste::Flag, 0, nullptr, 0, false,
     "1: the EMS sales ask the first differentiated-miles value. Read whenever an EMS function starts."},
    {"EMS", "ColetaCodigoMilhasDiferenciadas2", TipoAjuste::Flag, 0, nullptr, 0, false,
     "1: the EMS sales ask the second differentiated-miles code. Read whenever an EMS function starts."},
    {"EMS", "ColetaValorMilhasDiferenciadas2", TipoAjuste::Flag, 0, nullptr, 0, false,
     "1: the EMS sales ask the second differentiated-miles value. Read whenever an EMS function starts."},
    {"EMS", "ColetaFormaPagamento", TipoAjuste::Flag, 0, nullptr, 0, false,
     "1: the EMS instalment payment asks the main payment form. Read whenever an EMS function starts."},
    {"EMS", "VendaRotativoHabilitada", TipoAjuste::Flag, 0, nullptr, 0, false,
     "1: the EMS instalment payment is also offered by CPF or card, and (with ColetaFormaPagamento) sends the payment form. Read whenever an EMS function starts."},
    {"PinPadProprietario", "DevolveComandoCapturaTrilha", TipoAjuste::Flag, 0, nullptr, 0, false,
     "With Tipo Proprietario: the host reads the card (with the next, the host's PIN pad is "
     "used)."},
    {"PinPadProprietario", "DevolveComandoCapturaSenha", TipoAjuste::Flag, 0, nullptr, 0, false,
     "With Tipo Proprietario: the host reads the PIN."},
    {"TabTraducao", "NomeArqTraducao", TipoAjuste::Texto, 0, "", 260, false,
     "Message translation file (beside the library unless a path is given)."},
    {"TabTraducao", "NomeArqTraducao-%s", TipoAjuste::Texto, 0, "", 260, false,
     "The same for terminal <id>, before NomeArqTraducao."},
    {"TabTraducao", "NomeArqTraducaoVisa", TipoAjuste::Texto, 0, "", 260, false,
     "Translation file of that acquirer's messages."},
    {"TabTraducao", "NomeArqTraducaoVisa-%s", TipoAjuste::Texto, 0, "", 260, false,
     "The same for terminal <id>."},
    {"Seguranca", "ChaveTextoCripExt", TipoAjuste::Texto, 0, nullptr, 64, true,
     "Key text of the server-message encryption (at least 16 characters; the first 16 are used)."},
    {"Seguranca", "ChaveEmbaralhamentoCripExt", TipoAjuste::Texto, 0, nullptr, 64, true,
     "Key of the server-message scrambler: 18 hexadecimal digits (8 key bytes and the start "
     "byte)."},
    {"Seguranca", "ConstantesDerivacaoCripExt", TipoAjuste::Texto, 0, nullptr, 64, true,
     "Constants mixed into the key material of the server-message cipher: 48 hexadecimal digits."},
    {"Seguranca", "ConstantesPermutacao", TipoAjuste::Texto, 0, nullptr, 64, true,
     "Constants of the byte permutation of the secure card table: 16 hexadecimal digits."},
    {"Seguranca", "ValorVerificacaoArquivoChaves", TipoAjuste::Texto, 0, nullptr, 64, true,
     "Check value of key files: 16 hexadecimal digits."},
    {"Seguranca", "ConstantesArquivoChaves", TipoAjuste::Texto, 0, nullptr, 64, true,
     "The two constants of the key file's loading-key transform: 4 hexadecimal digits."},
    {"Seguranca", "ChaveTransportePinGenerico", TipoAjuste::Texto, 0, nullptr, 64, true,
     "Transport key of the e-PIN working keys, shared with the server: 16 hexadecimal digits. "
     "Without it no e-PIN is sold."},
    {"Seguranca", "ChaveTrabalhoPinPad", TipoAjuste::Texto, 0, nullptr, 64, true,
     "Constant of the working key of passwords typed on the PIN pad: 16 hexadecimal digits."},
    {"Seguranca", "ChaveDigitosPinPad", TipoAjuste::Texto, 0, nullptr, 64, true,
     "Working key of the digit reads on the PIN pad: 16 hexadecimal digits."},
    {"Seguranca", "ContaDigitosPinPad", TipoAjuste::Texto, 0, nullptr, 64, true,
     "Account text of the digit reads on the PIN pad: 16 decimal digits."},
    {"Seguranca", "ContaCampoPinPad", TipoAjuste::Texto, 0, nullptr, 64, true,
     "Account text of the encrypted field read on the PIN pad: 16 decimal digits."},
    {"Seguranca", "TabelaDigitosPinPad", TipoAjuste::Texto, 0, nullptr, 352, true,
     "The PIN blocks of the 11 digit entries under that key and account: per entry the block of "
     "the 1-to-2-digit read and of the 4-digit read, 352 hexadecimal digits."},
    {"CapturaPinPad", "TextoDerivacao", TipoAjuste::Texto, 0, nullptr, 64, true,
     "Derivation text of the capture key blocks of numbers typed on the PIN pad: 20 "
     "characters."},
    {"CapturaPinPad", "SlotProvisionado", TipoAjuste::Texto, 0, nullptr, 64, true,
     "The provisioned capture key slot: 40 hexadecimal digits (16 bytes of key material and "
     "the 4-byte check)."},
    {"CapturaPinPad", "ChaveEmbaralhamento", TipoAjuste::Texto, 0, nullptr, 64, true,
     "Key of the capture key text's scrambler: 18 hexadecimal digits (8 key bytes and the "
     "start byte)."},
    {"CapturaPinPad", "Constantes", TipoAjuste::Texto, 0, nullptr, 64, true,
     "Slot constant and check seed of the capture keys: 10 hexadecimal digits."},
};

// Case-insensitive match of a text against a name that may end in "%d" (one or more
// digits) or "%s" (any characters: a terminal id may be empty).
bool Corresponde(const char* nome, const char* texto) {
    // Both strings advance in step, and the loop ends at a pattern, at the first difference or at
    // both terminators. The pattern tests come before the character comparison, since otherwise
    // the '%' would be compared as an ordinary character. Only nome can hold a pattern; a '%' in
    // texto is plain text.
    for (;; ++nome, ++texto) {
        // The mark counts only as the last two characters of the name; with anything after it, it
        // would be compared literally. The tests run left to right, so nome[1] and nome[2] are
        // read only once the character before them is known not to be the terminator.
        if (nome[0] == '%' && nome[1] == 'd' && !nome[2]) {
            // At least one digit is required, so "Texto" does not match "Texto%d". Without this
            // test the loop below would run zero times and accept the bare name.
            if (!*texto) return false;
            // The digits must reach the end of the text: "Texto3" and "Texto12" match "Texto%d",
            // "Texto3b" does not, and "DllGprs" fails against "Dll%d" at its 'G'. The number has
            // no upper limit here, so "Texto99" matches as well; a caller that works with networks
            // 1 to 5 has to keep to them itself.
            for (; *texto; ++texto)
                if (*texto < '0' || *texto > '9') return false;
            // The number itself is not handed back. Keys that differ only in their number
            // therefore share one entry, with the same kind, default and limits.
            return true;
        }
        // The rest of the text is accepted unread, even when nothing is left: "PinPad:%s" takes
        // "PinPad:00000001" and also "PinPad:". It does not take "PinPad", because the ':' has
        // already met the terminator and failed. A name that is just "%s" takes any text at all.
        if (nome[0] == '%' && nome[1] == 's' && !nome[2]) return true;
        // Comparing a single character at a time also stops the walk at the shorter string. Its
        // terminator differs from the other's character, so the function returns before either
        // pointer moves past its end.
        if (ComparaMemoriaSemCaixa(nome, texto, 1) != 0) return false;
        // Reached only when the two current characters are equal, so a terminator in nome means
        // that texto ends here too. This has to follow the comparison: tested first, it would let
        // "Tipo" match "TipoPinPad".
        if (!*nome) return true;
    }
}

// Common entry of the typed readers: it looks the setting up, checks that it is of the kind asked
// for and reports a failure in one place. On null the reader must return its own empty result and
// leave the ini file alone.
const Ajuste* Procura(const char* secao, const char* chave, TipoAjuste tipo) {
    // The entry found may be a pattern such as "Rede%d". The readers must therefore go on using
    // the section and key they were given for the ini file, and take only the default, limits and
    // secrecy from the entry.
    const Ajuste* a = ProcuraAjuste(secao, chave);
    // Kinds are reduced to text or number, so a Flag counts as a number. That is why
    // LeAjusteInteiro can ask for Inteiro and still read a Flag such as HabilitaTrace.
    const bool numero = tipo != TipoAjuste::Texto;
    // The null test must come first, as the second half dereferences the entry. A Flag asked for
    // as Inteiro gives true on both sides and passes; DiretorioTrace asked for as Inteiro gives
    // false against true and is refused just like an unlisted name.
    if (!a || (a->tipo != TipoAjuste::Texto) != numero) {
        // Only the key goes into the trace. It can be null here, since ProcuraAjuste answers null
        // for a null key, hence the empty text in its place. The trace comes before the assert
        // because a failed assert does not return.
        TraceTexto("AJ", "Desconhecido", chave ? chave : "");
        // A read the table does not list is a fault of ours: the debug builds stop at it.
        assert(!"setting missing from the table");
        // Reached where NDEBUG removes the assert. The program then goes on, and the reader yields
        // 0 or an empty text instead of the default its caller passed, so a new setting needs its
        // table entry before its first read.
        return nullptr;
    }
    // The kind is settled from here on: the integer reader may use the bounds and the text reader
    // the length without checking again. The pointer leads into the constant table, so it stays
    // valid for the whole run and must not be freed.
    return a;
}

} // namespace

// Gives a read-only view of the table in its own order, for code that goes through the settings as
// a whole. Section and key names in it may be patterns, so "%s" or "Texto%d" must not be taken for
// a literal name in the ini file.
std::span<const Ajuste> TabelaAjustes() {
    // The span points at the static array and copies nothing. It owns no memory and can be kept as
    // long as the program runs.
    return kAjustes;
}

// Finds the first entry in table order whose section and key both match, without regard to case.
// Order matters wherever a pattern overlaps a full name: [Cheques] NomeArqCheques stands before
// [Cheques] "%s". Were they swapped, the pattern, which is an integer, would be found first and
// the text read of that file name would be refused. A new named key must therefore go above a "%s"
// key of its section.
const Ajuste* ProcuraAjuste(const char* secao, const char* chave) {
    // A null name is answered as not found, so callers can pass their arguments on unchecked. The
    // test also has to precede the index, which reads the first character of the section.
    if (!secao || !chave) return nullptr;
    // The entries by the first character of their section, in the table's order: a lookup
    // compares only those that can match (a section named by a pattern is in every list).
    static const auto indice = [] {
        // One list for each possible byte value, so a uint8_t subscript is in range whatever the
        // character is. The lists hold positions in the table, not copies of its entries.
        std::array<std::vector<uint16_t>, 256> porLetra;
        // Going through the table in ascending order leaves each list in table order, and the
        // first-match rule depends on that. The loop runs once: the language has the first caller
        // initialise the static and makes other threads that arrive meanwhile wait for it.
        for (std::size_t i = 0; i < std::size(kAjustes); ++i) {
            // One character only narrows the search. "PinPad", "PinPad:%s", "PayPass" and
            // "PinJogos" all land in the list for 'P', and Corresponde still decides between them.
            const char c = kAjustes[i].secao[0];
            // The entry ["%s"] opMenu can match a section that starts with any character, so it
            // has to be found from every list. "PinPad:%s" begins with a fixed 'P' and needs only
            // its one list. The shared entry is added at its own turn in the loop, which keeps its
            // place relative to the entries around it.
            if (c == '%')
                for (auto& lista : porLetra)
                    lista.push_back(static_cast<uint16_t>(i));
            else
                porLetra[static_cast<uint8_t>(ConverteCaracterMaiusculo(c))].push_back(
                    static_cast<uint16_t>(i));
        }
        // The finished lists become the static constant. Nothing changes them afterwards, so later
        // lookups only read them and need no lock.
        return porLetra;
    }();
    // Positions are stored in 16 bits. The highest one is the size less 1, so it fits as long as
    // this holds; past that the casts above would wrap without notice and lead lookups to the
    // wrong entries. A table that outgrows the type stops the build instead.
    static_assert(std::size(kAjustes) <= UINT16_MAX);
    // The first character must be folded exactly as it was when the lists were built, or "navro"
    // would be looked for in another list than "Navro". The cast matters as well: where char is
    // signed, a byte of 0x80 or more would otherwise become a negative subscript.
    for (const uint16_t i : indice[static_cast<uint8_t>(ConverteCaracterMaiusculo(secao[0]))]) {
        // This has to be a reference and not a copy, because its address is what the function
        // returns.
        const Ajuste& a = kAjustes[i];
        // The section is compared first, so the keys of other sections sharing the initial are not
        // looked at. Either name may be a pattern on its own: section "PinPad:00000001" with key
        // "Porta" passes over [PinPad] Porta, whose section ends too early, and is found at
        // [PinPad:%s] Porta.
        if (Corresponde(a.secao, secao) && Corresponde(a.chave, chave)) return &a;
    }
    // Not finding an entry is no error at this level and leaves no trace. Procura does the
    // reporting, and LeAjusteTexto relies on this silence when it only wants the table's default.
    return nullptr;
}

// Reads an integer or flag with a default chosen by the caller and applies the range of its entry.
// This is the form for a default that depends on another setting, such as TracePorTerminal, which
// the table describes as following CliNavroPorTerminal. The same default goes to the ini reader
// and takes the place of a refused value, so it should be one the caller can work with even when
// it lies outside the range.
int32_t LeAjusteInteiro(const char* arquivo, const char* secao, const char* chave, int32_t padrao) {
    // Asking for Inteiro covers flags too, because Procura only tells numbers from texts.
    const Ajuste* a = Procura(secao, chave, TipoAjuste::Inteiro);
    // The answer is 0 and not padrao, so a default passed for an unlisted name has no effect.
    if (!a) return 0;
    // The file is read under the caller's own names: for [Credito] Rede2 the entry says "Rede%d",
    // which is no key of the file. The sensitivity flag that picks the reader here also decides
    // below whether the value may appear in the trace.
    const int32_t lido = a->sigiloso ? IniLeInteiroSigiloso(secao, chave, padrao, arquivo)
                                     : IniLeInteiro(secao, chave, padrao, arquivo);
    // Three cases pass unchanged. Equal bounds mean that the entry has no range. The default
    // passes even outside the range: PortaNavro allows 1 to 65535 but defaults to -1, and without
    // this test an unset port would be reported as refused at each read. Otherwise the value must
    // lie within the bounds, both of them included, so 65535 is still a valid port and 65536 is
    // not.
    if (a->minimo == a->maximo || lido == padrao || (lido >= a->minimo && lido <= a->maximo))
        return lido;
    // Checked here, once: every reader of the value sees it inside its range.
    const int32_t valor = a->foraDaFaixa == ForaDaFaixa::Recusa ? padrao
                          : lido < a->minimo                    ? a->minimo
                                                                : a->maximo;
    // The buffer serves only the trace, and the value to return is already chosen. If the section
    // and key are too long for it, snprintf cuts the text and still terminates it, which shortens
    // the message and nothing else.
    char texto[160];
    // For a sensitive setting the trace names the section and key but shows neither the value read
    // nor the one used. The other form gives both, in that order: "[Navro]
    // TempoEsperaConexao=5000: 3600".
    if (a->sigiloso)
        std::snprintf(texto, sizeof texto, "[%s] %s", secao, chave);
    else
        std::snprintf(texto, sizeof texto, "[%s] %s=%d: %d", secao, chave, static_cast<int>(lido),
                      static_cast<int>(valor));
    // The label follows the same condition that chose the value, and the two must stay in step:
    // "Recusado" when the default replaced it, "Limitado" when it was moved to the nearer bound.
    // Values that passed the range test never get here, so an ordinary read writes nothing from
    // this function.
    TraceTexto("AJ", a->foraDaFaixa == ForaDaFaixa::Recusa ? "Recusado" : "Limitado", texto);
    // With Limita the nearer bound is returned: TempoEsperaConexao, 0 to 3600, turns 5000 into
    // 3600 and -5 into 0. With Recusa the bounds play no part in the result: [PayPass] Velocidade,
    // 1200 to 115200, turns 300 into the caller's default, which is 19200 when it comes from the
    // table.
    return valor;
}

// Same read with the table's numeric default. It suits settings whose default is a fixed number; a
// padraoTexto such as "value of CliNavroPorTerminal" only describes a default and is not worked
// out here, so that setting would fall back to its numeric 0.
int32_t LeAjusteInteiro(const char* arquivo, const char* secao, const char* chave) {
    // Looked up here just to learn the default. A pattern entry supplies one default for all the
    // names it matches, for example -1 for HabilitaDigitado1 as for HabilitaDigitado5.
    const Ajuste* a = Procura(secao, chave, TipoAjuste::Inteiro);
    // An unlisted name ends here with 0, so its failure is traced once and not a second time by
    // the other overload. A listed name is looked up again there, which costs one more search but
    // keeps the range check in a single place.
    return a ? LeAjusteInteiro(arquivo, secao, chave, a->padrao) : 0;
}

// Reads a text setting into the caller's buffer and returns what the ini reader returns. The limit
// is the smaller of the buffer and the entry's length, so a large buffer does not let a longer
// value through than the table allows. The given default applies to ordinary settings only and may
// be null.
int32_t LeAjusteTexto(const char* arquivo, const char* secao, const char* chave, char* destino,
                      int32_t tamanho, const char* padrao) {
    // Without room for a terminator nothing can be written, so this comes before the first store
    // into the buffer. The buffer is left untouched in this case.
    if (!destino || tamanho <= 0) return 0;
    // Emptied before the lookup, so a caller that ignores the return value still finds a
    // terminated, empty string when the setting is unlisted or of the wrong kind.
    destino[0] = '\0';
    // A number or flag asked for through this function is refused as unknown; its digits are not
    // handed over as text.
    const Ajuste* a = Procura(secao, chave, TipoAjuste::Texto);
    // The buffer was emptied above, so 0 goes together with an empty text. The default is not
    // copied into it for a name the table does not list.
    if (!a) return 0;
    // The entry's length counts characters without the terminator, hence the 1 added. A CNPJ of 14
    // characters read into a 64-byte buffer is limited to 15 bytes, while a buffer of 8 keeps its
    // 8. The limit can only shrink here, never grow past what the caller provided.
    if (a->tamanho + 1 < tamanho) tamanho = a->tamanho + 1;
    // A sensitive setting is read with an empty default and the caller's one is ignored, so a key
    // or password verifier never comes from a fallback given in the code. For the others a null
    // default becomes an empty text, so the ini reader gets a valid string either way.
    return a->sigiloso ? IniLeTextoSigiloso(secao, chave, "", destino, tamanho, arquivo)
                       : IniLeTexto(secao, chave, padrao ? padrao : "", destino, tamanho, arquivo);
}

// Same read with the default text of the table. That text is passed on as it stands: for a "Dll%d"
// key it is literally "libcomunic<n>.dll", with no number put in. A caller that needs the number
// there has to build the name and pass it to the overload with a default.
int32_t LeAjusteTexto(const char* arquivo, const char* secao, const char* chave, char* destino,
                      int32_t tamanho) {
    // Uses the plain lookup and not Procura, because the overload called next makes the checked
    // lookup itself. Using Procura in both places would trace an unlisted name twice.
    const Ajuste* a = ProcuraAjuste(secao, chave);
    // An unlisted name is still passed on, with an empty default, so that the other overload
    // empties the buffer and reports it. An entry without a default text hands over null, which is
    // accepted there.
    return LeAjusteTexto(arquivo, secao, chave, destino, tamanho, a ? a->padraoTexto : "");
}

// Reads an integer without consulting the table, so the name need not be listed and no range,
// secrecy or trace applies. The caller has to check the value itself. For a setting the table does
// list, LeAjusteInteiro is the one to use, as its limits would be skipped here.
int32_t LeChaveNomeadaInteiro(const char* arquivo, const char* secao, const char* chave,
                              int32_t padrao) {
    // Null and empty names both give the default without going to the file. This differs from
    // LeAjusteInteiro, which answers 0 for a name it cannot place.
    if (!secao || !chave || !*secao || !*chave) return padrao;
    // The value comes back exactly as the ini reader gives it, negative or very large ones
    // included.
    return IniLeInteiro(secao, chave, padrao, arquivo);
}

// Fetches a whole section into the buffer, again without the table: the section need not be
// listed, and the length limits of single settings are not applied to what it holds. The return
// value is that of the ini reader.
int32_t LeSecaoNomeada(const char* arquivo, const char* secao, char* destino, int32_t tamanho) {
    // On a null name or an unusable buffer the result is 0 and the buffer is not written, not even
    // emptied as LeAjusteTexto does. The caller should look at the result before using the
    // contents.
    if (!secao || !destino || tamanho < 1) return 0;
    // The full buffer size is passed on, as no table entry narrows it. The layout of the returned
    // text is whatever IniLeSecao produces; nothing is converted here.
    return IniLeSecao(secao, destino, tamanho, arquivo);
}
