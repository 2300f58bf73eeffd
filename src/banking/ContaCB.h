// The correspondent's account services: the account key, the field checks, the balance
// entry options, and the end steps of balance, statement, benefit payment, withdrawal,
// deposit, reversals, transfer and password revalidation.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

struct PassoFluxo;

int32_t MontaChaveContaCB(PassoFluxo* passo);
int32_t LiberaDadosContaCB(PassoFluxo* passo);
int32_t ColetaDataPeriodoCB(PassoFluxo* passo);
int32_t ValidaCompetenciaGpsCB(PassoFluxo* passo);
int32_t DesabilitaCodigoSegurancaInssCB(PassoFluxo* passo);
int32_t DefContasSaldoCB(PassoFluxo* passo);
int32_t DefTipoEntradaSaldoCB(PassoFluxo* passo);
int32_t DefineBancoPadraoCB(PassoFluxo* passo);
int32_t ConsultaCartaoBeneficioCB(PassoFluxo* passo);
int32_t ValidaValorTransferenciaCB(PassoFluxo* passo);
// The depositor's CPF (kind 0) or CNPJ (kind 1) by its check digits.
int32_t ValidaDocumentoDepositoCB(PassoFluxo* passo);
int32_t ConsultaTransferenciaCB(PassoFluxo* passo);
// The period-statement date steps are enabled while this is 1.
int32_t* HabilitacaoDatasExtratoCB();
int32_t HabilitaDatasExtratoCB(PassoFluxo* passo);

int32_t ExecutaConsultaSaldoCB(PassoFluxo* passo);
int32_t ExecutaExtratoCB(PassoFluxo* passo);
int32_t ExecutaPagamentoBeneficioCB(PassoFluxo* passo);
int32_t ExecutaSaqueCB(PassoFluxo* passo);
int32_t ExecutaDepositoCB(PassoFluxo* passo);
int32_t ExecutaEstornoSaqueChequeCB(PassoFluxo* passo);
int32_t ExecutaEstornoSaqueReciboCB(PassoFluxo* passo);
int32_t ExecutaEstornoDepositoCB(PassoFluxo* passo);
int32_t ExecutaTransferenciaCB(PassoFluxo* passo);
int32_t ExecutaRevalidacaoSenhaINSSCB(PassoFluxo* passo);

// The records of an account-service reply of n bytes: the number of kept records, -1 when a
// kept text passed its limit.
int32_t InterpretaRespostaContaCB(int32_t n, int32_t maximoH);

// The bill payment with the bank's own card: a withdrawal of the documents' sum, then the
// payment of form 6; a failed payment undoes the withdrawal. End step of function 311.
int32_t ExecutaPagamentoCartaoBancoCB(PassoFluxo* passo);

// Shared with the identified deposit: the payee question on an 82-byte 'A' record (1 yes, or
// the step's result); an amount asked until valid (0, or the step's result); an account
// approval with its pending record first (0, -2, -42).
int32_t ConfirmaFavorecidoContaCB(std::string_view a);
int32_t PedeValorContaCB(int32_t mensagem, int32_t tipo, bool positivo, int64_t* valor);
int32_t AprovacaoContaCB(int32_t n);
// The same for a reply without its 'h' record, pending under the operation code given;
// resultados (when given) hands the operation's own results once the record is on disk.
int32_t ConcluiAprovacaoContaCB(int32_t n, int32_t operacao,
                                const std::function<int32_t()>& resultados = nullptr);
