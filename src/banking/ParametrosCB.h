// The correspondent's account-service parameters: the queries at the head of the account,
// tax and proposal flows, what their replies enable, the operation starters that pass the
// server's operation codes on, and the parameter query of function 317.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct PassoFluxo;

// Account types in menu order: current, savings, INSS benefit, salary, company.
constexpr int32_t kTiposContaCB = 5;

struct ParametrosContaCB {
    // Operation codes, -1 until received.
    int32_t codigoSaldo = -1, codigoExtrato = -1, codigoSaque = -1, codigoEmprestimo = -1,
            codigoTransferencia = -1, codigoRevalidacao = -1, codigoDesbloqueio = -1,
            codigoProposta = -1, codigoProposta2 = -1, codigoProposta3 = -1;
    int32_t contasSaldo[kTiposContaCB] = {};
    int32_t contasExtrato[kTiposContaCB] = {};
    int32_t contasSaque[kTiposContaCB] = {}; // current, savings, -, salary, company
    int32_t saqueBeneficio = 0;
    int32_t contasDeposito[2] = {};
    int32_t depositoDinheiro = 0, depositoCheque = 0;
    int32_t saldoMagnetico = 0, saldoDigitado = 0;
    int32_t extratoMagnetico = 0, extratoDigitado = 0;
    int32_t tiposExtrato[3] = {}; // by period, last entries, last five days
    char modoDataInicial = '1', modoDataFinal = '1';
    int32_t debitoTransferencia[3] = {}; // current, savings, INSS benefit
    int32_t creditoTransferencia[2] = {};
    int32_t entradaMagnetica25 = 0, entradaDigitada25 = 0;
    int32_t recebeuSubcodigo25 = 0, saqueSenha = 0, saqueFuncao = 0;
    std::string produtoEmprestimo;
    int32_t opcoesEmprestimo[5] = {}, opcoesEmprestimoAtivas[5] = {};
    // The card-reading and PIN-entry blocks of the SC-5000 emulation and their flags.
    std::string blocoCartao, blocoSenha;
    int32_t temBlocoCartao = 0, temBlocoSenha = 0;
    // PIN-entry key entries taken from the PIN-entry block.
    struct EntradaChave {
        int32_t presente = 0;
        char tipo = 0;
        std::string indice, chave, trailer;
    } chaveSimples, chaveDupla, chaveTerceira;
    // Kept between calls (shared with the Pague-Facil debit): its operation code, the
    // entry-mode digits and the account-type flags.
    int32_t codigoPagueFacil = 0;
    int32_t modosPagueFacil[kTiposContaCB] = {};
    int32_t contasPagueFacil[kTiposContaCB] = {};
    // The card security-code step of the account flows (the setting, off for an INSS debit).
    int32_t codigoSeguranca = 1;
    // The operation under way (its code as the starter passed it).
    int32_t operacaoAtual = -1;
};

ParametrosContaCB& ParametrosCB();
// Per-transaction reset (the kept values stay; the digit of "Corrente" is cleared).
void ReiniciaParametrosCB();
// Start of every call: the SC-5000 blocks absent, the shared PIN pad on its configured port.
void ReiniciaChamadaCB();

// A 'h' record of subcode 16 (card reading) or 17 (PIN entry) taken as the parameter block
// of that kind: 0, or -4 when slot 112 could not be stored. Other records change nothing.
int32_t LeRegistroHPinPadCB(std::string_view h);
// Both PIN-pad parameter blocks present; their presence cleared.
int32_t DadosPinPadPresentesCB();
void LimpaPresencaDadosPinPadCB();

// The records of a group-3 (or group-5) parameter reply of n bytes: RET_PROXIMO or -4.
int32_t LeParametrosContaCB(int32_t n);
// An 'A' parameter block (kind "01" or "02"): 0, or -4 when slot 112 could not be stored.
int32_t LeBlocoParametrosCB(const uint8_t* dados, int32_t tamanho);
// The session's 'h' subcode 16 (card reading) or 17 (PIN entry, with its key entries and
// slot 112) as the same blocks: 0, or -4.
int32_t LeBlocoSessaoCB(int32_t subcodigo, std::string_view d);

// Step functions at the head of the flows: RET_PROXIMO, -5, -40 or -4.
int32_t ConsultaParametrosContaCB(PassoFluxo* passo);
int32_t ConsultaParametrosTributoCB(PassoFluxo* passo);
int32_t ConsultaParametrosPropostaCB(PassoFluxo* passo);
// Function code 317: 0, -5, -40 or -100.
int32_t ConsultaParametrosCB();

// Starts a banking operation the server recognises by its code: RET_PROXIMO or -42.
int32_t IniciaOperacaoCB(int32_t codigo);
int32_t IniciaOperacaoSaldoCB(PassoFluxo* passo);
int32_t IniciaOperacaoExtratoCB(PassoFluxo* passo);
int32_t IniciaOperacaoSaqueCB(PassoFluxo* passo);
int32_t IniciaOperacaoSaqueFuncaoCB(PassoFluxo* passo);
int32_t IniciaOperacaoTransferenciaCB(PassoFluxo* passo);
int32_t IniciaOperacaoRevalidacaoSenhaCB(PassoFluxo* passo);
