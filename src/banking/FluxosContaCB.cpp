/*
 * Lays out the account services (balance, withdrawal, statement, benefit payment, deposit,
 * transfer, revalidation and two reversals) as tables of steps and ties some of them to function
 * codes. Control runs down a table row by row; menu options and Desvio rows name the row or table
 * to go on from, and a Final row holds the request or message that ends a path. Tables whose menus
 * depend on parameter flags call ConsultaParametrosContaCB first, since the options point into the
 * structure P() returns. The tables are private: other flows get them from the functions at the
 * end, and RegistraContasCB gives the engine the heads for its function codes.
 */
#include "banking/FluxosContaCB.h"

#include "banking/CB.h"
#include "banking/FluxosCB.h"
#include "banking/ContaCB.h"
#include "banking/DepositoIdentificadoCB.h"
#include "banking/PagueFacilCB.h"
#include "banking/ParametrosCB.h"
#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"

namespace {

using namespace fluxo;

// Label set just before the card step in the tables here. The card table in PagueFacilCB.cpp sets
// the same label as a plain 9, so a change of this constant does not reach it.
constexpr int32_t kRotuloCartao = 9;

// The tables store addresses of members of this structure, not their values. An option therefore
// follows whatever the parameter query writes later, as long as ParametrosCB keeps returning the
// same object.
ParametrosContaCB& P() {
    return ParametrosCB();
}

// Password step into field 9, with an upper limit of 6. The transfer and the revalidation write
// the same record out in full because they need a limit of 16; raising the limit here would change
// the other flows too.
constexpr PassoFluxo Senha() {
    return Registro(PASSO_COLETA_FUNCAO, 0, 9, MSG_ID_SENHA, 0, 6, 1, nullptr, ExecutaPassoSenha,
                    nullptr);
}
// Card step into field 7 with no validator. The benefit payment does not use it: it collects the
// same field with a limit of 39 and checks the card through ConsultaCartaoBeneficioCB.
constexpr PassoFluxo Cartao() {
    return Coleta(0, 7, -1, 0, 80, nullptr, nullptr);
}
// Collects field 110, which the card payment in PagueFacilCB.cpp sends under its NSPIN tag. In the
// tables it directly follows the password step; the benefit payment goes without it.
constexpr PassoFluxo SeriePinPad() {
    return Coleta(0, 110, -1, 0, 16, nullptr, nullptr);
}

// ---- Balance ----

// The account steps of the typed entry, with the bank.
#define CONTA_DIGITADA()                                                                           \
    Coleta(1290, 123, 627, 1, 4, nullptr, nullptr),                                                \
        Coleta(1326, 124, 628, 0, 1, HabilitacaoDigitoAgenciaCB(), nullptr),                       \
        Coleta(1304, 75, 629, 1, 13, nullptr, nullptr),                                            \
        Coleta(1327, 125, 630, 1, 2, nullptr, nullptr), Chamada(MontaChaveContaCB)

// Declared ahead of its definition because the options of saldo need its address. Only the address
// is taken, so the missing array size does no harm.
extern PassoFluxo saldoEntrada[];
// Balance query up to the account type. The five options differ only in their flag and code and
// all enter saldoEntrada at row 0, where the entry mode is worked out before its menu is shown, so
// the account type has to be chosen first.
PassoFluxo saldo[] = {
    /*  0 */ Chamada(ConsultaParametrosContaCB),
    /*  1 */ Chamada(IniciaOperacaoSaldoCB),
    /*  2 */ Chamada(DefContasSaldoCB),
    /*  3 */ Menu(241, 52, nullptr),
    /*  4 */ Opcao(321, 79, 1, &P().contasSaldo[0], nullptr, saldoEntrada),
    /*  5 */ Opcao(322, 80, 2, &P().contasSaldo[1], nullptr, saldoEntrada),
    /*  6 */ Opcao(1305, 81, 3, &P().contasSaldo[2], nullptr, saldoEntrada),
    /*  7 */ Opcao(1309, 82, 4, &P().contasSaldo[3], nullptr, saldoEntrada),
    /*  8 */ Opcao(1306, 83, 5, &P().contasSaldo[4], nullptr, saldoEntrada),
    /*  9 */ FimMenu(),
    /* 10 */ Final(ExibeCartaoNaoAceito),
};
// The account menu's options continue at the card-entry step.
PassoFluxo saldoEntrada[] = {
    /*  0 */ Chamada(DefTipoEntradaSaldoCB),
    /*  1 */ Rotulo(1),
    /*  2 */ Menu(158, 106, nullptr),
    /*  3 */ Opcao(105, 86, 1, &P().saldoMagnetico, nullptr, &saldoEntrada[7]),
    /*  4 */ Opcao(108, 87, 2, &P().saldoDigitado, nullptr, &saldoEntrada[10]),
    /*  5 */ FimMenu(),
    /*  6 */ Final(ExibeCartaoNaoAceito),
    /*  7 */ Rotulo(kRotuloCartao),
    /*  8 */ Cartao(),
    /*  9 */ Desvio(&saldoEntrada[16]),
    /* 10 */ Coleta(1291, 74, 626, 1, 3, nullptr, nullptr),
    /* 11 */ CONTA_DIGITADA(),
    /* 16 */ Senha(),
    /* 17 */ SeriePinPad(),
    /* 18 */ Final(ExecutaConsultaSaldoCB),
};

// ---- Withdrawal ----

PassoFluxo saqueCartao[] = {
    /* 0 */ Rotulo(kRotuloCartao),
    /* 1 */ Cartao(),
    /* 2 */ Coleta(56, 10, 514, 1, 5, &P().codigoSeguranca, ValidaCodigoSeguranca),
    /* 3 */ Senha(),
    /* 4 */ SeriePinPad(),
    /* 5 */ Final(ExecutaSaqueCB),
};
// Withdrawal on a typed account, without card or password. CONTA_DIGITADA expands to five rows, so
// it fills rows 1 to 5 and the request is row 6. The row numbers used as targets in the other
// tables count it the same way, and a row added to the macro moves all targets behind it.
PassoFluxo saqueConta[] = {
    /* 0 */ Coleta(1291, 74, 626, 1, 3, nullptr, nullptr),
    /* 1 */ CONTA_DIGITADA(),
    /* 6 */ Final(ExecutaSaqueCB),
};
// Withdrawal: the amount is asked before the kind, so the four ways share it. Row 4 goes straight
// to the card, row 5 to the account menu at 10, row 6 to field 3 at 17 and row 7 to a typed
// account at 19. In the menu at 10 the flag index is the option code minus one, not the position:
// code 4 is the third option but uses contasSaque[3]. The menu at 20 has no flags, and its code 5
// belongs to another option than code 5 at row 14.
PassoFluxo saque[] = {
    /*  0 */ Chamada(ConsultaParametrosContaCB),
    /*  1 */ Chamada(IniciaOperacaoSaqueCB),
    /*  2 */ Coleta(1394, 0, 714, 0, 13, nullptr, ValidaValorCampo),
    /*  3 */ Menu(1380, 107, nullptr),
    /*  4 */ Opcao(1353, 88, 16, &P().saqueBeneficio, nullptr, saqueCartao),
    /*  5 */ Opcao(105, 89, 18, nullptr, nullptr, &saque[10]),
    /*  6 */ Opcao(5633, 90, 19, nullptr, nullptr, &saque[17]),
    /*  7 */ Opcao(1363, 91, 20, nullptr, nullptr, &saque[19]),
    /*  8 */ FimMenu(),
    /*  9 */ Final(ExibeCartaoNaoAceito),
    /* 10 */ Menu(241, 52, nullptr),
    /* 11 */ Opcao(321, 79, 1, &P().contasSaque[0], nullptr, saqueCartao),
    /* 12 */ Opcao(322, 80, 2, &P().contasSaque[1], nullptr, saqueCartao),
    /* 13 */ Opcao(1309, 82, 4, &P().contasSaque[3], nullptr, saqueCartao),
    /* 14 */ Opcao(1306, 83, 5, &P().contasSaque[4], nullptr, saqueCartao),
    /* 15 */ FimMenu(),
    /* 16 */ Final(ExibeCartaoNaoAceito),
    /* 17 */ Coleta(5642, 3, 517, 25, 36, nullptr, nullptr),
    /* 18 */ Final(ExecutaSaqueCB),
    /* 19 */ Coleta(1363, 108, 625, 0, 15, nullptr, nullptr),
    /* 20 */ Menu(241, 52, nullptr),
    /* 21 */ Opcao(321, 79, 1, nullptr, nullptr, saqueConta),
    /* 22 */ Opcao(322, 80, 2, nullptr, nullptr, saqueConta),
    /* 23 */ Opcao(1305, 81, 3, nullptr, nullptr, saqueConta),
    /* 24 */ Opcao(1309, 82, 4, nullptr, nullptr, saqueConta),
    /* 25 */ Opcao(1307, 85, 5, nullptr, nullptr, saqueConta),
    /* 26 */ Opcao(1308, 84, 6, nullptr, nullptr, saqueConta),
    /* 27 */ FimMenu(),
    /* 28 */ Final(ExibeCartaoNaoAceito),
};
// Function 315: the amount is the host's; the kind comes from the parameters.
PassoFluxo saqueFuncao[] = {
    /* 0 */ Chamada(ConsultaParametrosContaCB),
    /* 1 */ Chamada(IniciaOperacaoSaqueFuncaoCB),
    /* 2 */ Menu(241, 52, nullptr),
    /* 3 */ Opcao(321, 79, 1, &P().contasSaque[0], nullptr, saqueCartao),
    /* 4 */ Opcao(322, 80, 2, &P().contasSaque[1], nullptr, saqueCartao),
    /* 5 */ FimMenu(),
    /* 6 */ Final(ExibeCartaoNaoAceito),
};

// ---- Statement ----

PassoFluxo extrato[] = {
    /*  0 */ Chamada(ConsultaParametrosContaCB),
    /*  1 */ Chamada(IniciaOperacaoExtratoCB),
    /*  2 */ Menu(241, 52, nullptr),
    /*  3 */ Opcao(321, 79, 1, &P().contasExtrato[0], nullptr, &extrato[10]),
    /*  4 */ Opcao(322, 80, 2, &P().contasExtrato[1], nullptr, &extrato[10]),
    /*  5 */ Opcao(1305, 81, 3, &P().contasExtrato[2], nullptr, &extrato[10]),
    /*  6 */ Opcao(1309, 82, 4, &P().contasExtrato[3], nullptr, &extrato[10]),
    /*  7 */ Opcao(1306, 83, 5, &P().contasExtrato[4], nullptr, &extrato[10]),
    /*  8 */ FimMenu(),
    /*  9 */ Final(ExibeCartaoNaoAceito),
    /* 10 */ Rotulo(1),
    /* 11 */ Menu(158, 161, nullptr),
    /* 12 */ Opcao(368, 3044, 1, &P().extratoMagnetico, nullptr, &extrato[16]),
    /* 13 */ Opcao(108, 3045, 2, &P().extratoDigitado, nullptr, &extrato[19]),
    /* 14 */ FimMenu(),
    /* 15 */ Final(ExibeCartaoNaoAceito),
    /* 16 */ Rotulo(kRotuloCartao),
    /* 17 */ Cartao(),
    /* 18 */ Desvio(&extrato[24]),
    /* 19 */ CONTA_DIGITADA(),
    /* 24 */ Registro(PASSO_MENU, 1472, 369, 2324, 0, 0, -1, nullptr, nullptr, nullptr),
    /* 25 */ Opcao(1473, 3363, 1, &P().tiposExtrato[0], HabilitaDatasExtratoCB, &extrato[29]),
    /* 26 */ Opcao(1474, 3364, 2, &P().tiposExtrato[1], nullptr, &extrato[29]),
    /* 27 */ Opcao(1475, 3365, 3, &P().tiposExtrato[2], nullptr, &extrato[29]),
    /* 28 */ FimMenu(),
    /* 29 */
    Registro(PASSO_COLETA_FUNCAO, 1317, 162, 641, 0, 8, -1, HabilitacaoDatasExtratoCB(),
             ColetaDataPeriodoCB, nullptr),
    /* 30 */
    Registro(PASSO_COLETA_FUNCAO, 1316, 163, 642, 0, 8, -1, HabilitacaoDatasExtratoCB(),
             ColetaDataPeriodoCB, nullptr),
    /* 31 */ Senha(),
    /* 32 */ SeriePinPad(),
    /* 33 */ Final(ExecutaExtratoCB),
};

// ---- Benefit payment ----

PassoFluxo beneficio[] = {
    /* 0 */ Coleta(1384, 0, 622, 0, 13, nullptr, ValidaValorCampo),
    /* 1 */ Rotulo(kRotuloCartao),
    /* 2 */ Coleta(0, 7, -1, 0, 39, nullptr, ConsultaCartaoBeneficioCB),
    /* 3 */ Senha(),
    /* 4 */ Final(ExecutaPagamentoBeneficioCB),
};

// ---- Deposit and reversals ----

PassoFluxo deposito[] = {
    /*  0 */ Chamada(ConsultaParametrosContaCB),
    /*  1 */ Coleta(1344, 115, 633, 0, 30, nullptr, nullptr),
    /*  2 */ Coleta(1377, 122, 501, 1, 1, nullptr, ValidaTipoDocumentoND),
    /*  3 */
    Coleta(69, 5, 502, 11, 14, HabilitacaoValidacao(HabilitacaoValidador::NumeroDocumento),
           ValidaDocumentoDepositoCB),
    /*  4 */ Menu(241, 52, nullptr),
    /*  5 */ Opcao(321, 79, 1, &P().contasDeposito[0], nullptr, &deposito[9]),
    /*  6 */ Opcao(322, 80, 2, &P().contasDeposito[1], nullptr, &deposito[9]),
    /*  7 */ FimMenu(),
    /*  8 */ Final(ExibeCartaoNaoAceito),
    /*  9 */ Chamada(DefineBancoPadraoCB),
    /* 10 */ CONTA_DIGITADA(),
    /* 15 */ Final(ExecutaDepositoCB),
};

// Deposit reversal with one shared ending. Option 1 goes straight to row 8; options 2 and 3 first
// collect field 114 at row 10, then the Desvio at row 11 leads back up to row 8. Without that jump
// the path would run off the end of the table.
PassoFluxo estornoDeposito[] = {
    /*  0 */ Coleta(18, 27, 500, 0, 20, nullptr, nullptr),
    /*  1 */ Coleta(167, 28, 146, 0, 13, nullptr, nullptr),
    /*  2 */ Chamada(ConsultaParametrosContaCB),
    /*  3 */ Menu(1378, 113, nullptr),
    /*  4 */ Opcao(1324, 95, 1, nullptr, nullptr, &estornoDeposito[8]),
    /*  5 */ Opcao(1323, 96, 2, nullptr, nullptr, &estornoDeposito[10]),
    /*  6 */ Opcao(1325, 97, 3, nullptr, nullptr, &estornoDeposito[10]),
    /*  7 */ FimMenu(),
    /*  8 */ Coleta(111, 36, 634, 6, 13, nullptr, nullptr),
    /*  9 */ Final(ExecutaEstornoDepositoCB),
    /* 10 */ Coleta(5651, 114, 526, 0, 2, nullptr, nullptr),
    /* 11 */ Desvio(&estornoDeposito[8]),
};

// The benefit-payment reversal runs as its own function.
int32_t SelecionaEstornoBeneficioCB(PassoFluxo*) {
    // Changes the same current code that CabecaContas reads through ObtemCodigoFuncaoAtual, so
    // later steps of this path run under 703.
    DefineCodigoFuncaoAtual(703);
    return RET_PROXIMO;
}

// Withdrawal reversal. The benefit option leaves for a table of another module, whose address is
// fetched while this table is being built and not when the option is chosen, so that function must
// be able to answer at that early point. The other two options stay here: each collects its own
// identifying field, 3 or 108, then field 36, and ends in its own request.
PassoFluxo estornoSaque[] = {
    /*  0 */ Coleta(18, 27, 500, 0, 20, nullptr, nullptr),
    /*  1 */ Coleta(167, 28, 146, 0, 13, nullptr, nullptr),
    /*  2 */ Chamada(ConsultaParametrosContaCB),
    /*  3 */ Chamada(IniciaOperacaoSaqueCB),
    /*  4 */ Menu(1379, 0, nullptr),
    /*  5 */
    Opcao(1353, 92, -1, nullptr, SelecionaEstornoBeneficioCB, FluxoEstornoBeneficioCartaoCB()),
    /*  6 */ Opcao(5633, 93, -1, nullptr, nullptr, &estornoSaque[9]),
    /*  7 */ Opcao(1363, 94, -1, nullptr, nullptr, &estornoSaque[12]),
    /*  8 */ FimMenu(),
    /*  9 */ Coleta(5642, 3, 517, 25, 36, nullptr, nullptr),
    /* 10 */ Coleta(111, 36, 634, 6, 13, nullptr, nullptr),
    /* 11 */ Final(ExecutaEstornoSaqueChequeCB),
    /* 12 */ Coleta(1363, 108, 625, 0, 15, nullptr, nullptr),
    /* 13 */ Coleta(111, 36, 634, 6, 13, nullptr, nullptr),
    /* 14 */ Final(ExecutaEstornoSaqueReciboCB),
};

// ---- Transfer and revalidation ----

PassoFluxo transferencia[] = {
    /*  0 */ Chamada(ConsultaParametrosContaCB),
    /*  1 */ Chamada(IniciaOperacaoTransferenciaCB),
    /*  2 */ Menu(1469, 367, nullptr, 1, 1),
    /*  3 */ Opcao(321, 79, 1, &P().creditoTransferencia[0], nullptr, &transferencia[7]),
    /*  4 */ Opcao(322, 80, 2, &P().creditoTransferencia[1], nullptr, &transferencia[7]),
    /*  5 */ FimMenu(),
    /*  6 */ Final(ExibeCartaoNaoAceito),
    /*  7 */ CONTA_DIGITADA(),
    /* 12 */ Chamada(LiberaDadosContaCB),
    /* 13 */ Coleta(1499, 365, 2332, 1, 12, nullptr, ValidaValorTransferenciaCB),
    /* 14 */ Menu(1468, 366, nullptr, 1, 1),
    /* 15 */ Opcao(321, 79, 1, &P().debitoTransferencia[0], nullptr, &transferencia[20]),
    /* 16 */ Opcao(322, 80, 2, &P().debitoTransferencia[1], nullptr, &transferencia[20]),
    /* 17 */ Opcao(1305, 81, 3, &P().debitoTransferencia[2], nullptr, &transferencia[20]),
    /* 18 */ FimMenu(),
    /* 19 */ Final(ExibeCartaoNaoAceito),
    /* 20 */ Rotulo(kRotuloCartao),
    /* 21 */ Cartao(),
    /* 22 */
    Registro(PASSO_COLETA_FUNCAO, 0, 9, MSG_ID_SENHA, 0, 16, 1, nullptr, ExecutaPassoSenha,
             nullptr),
    /* 23 */ SeriePinPad(),
    /* 24 */ Chamada(DesabilitaCodigoSegurancaInssCB),
    /* 25 */ Coleta(56, 10, 514, 1, 5, &P().codigoSeguranca, ValidaCodigoSeguranca),
    /* 26 */ Chamada(ConsultaTransferenciaCB),
    /* 27 */ Final(ExecutaTransferenciaCB),
};

// Revalidation of the password: no menu and no typed account, just card, password and field 110.
// The password row is written out to get the limit of 16 in place of the 6 that Senha() gives.
PassoFluxo revalidacao[] = {
    /* 0 */ Chamada(ConsultaParametrosContaCB),
    /* 1 */ Chamada(IniciaOperacaoRevalidacaoSenhaCB),
    /* 2 */ Cartao(),
    /* 3 */
    Registro(PASSO_COLETA_FUNCAO, 0, 9, MSG_ID_SENHA, 0, 16, 1, nullptr, ExecutaPassoSenha,
             nullptr),
    /* 4 */ SeriePinPad(),
    /* 5 */ Final(ExecutaRevalidacaoSenhaINSSCB),
};

#undef CONTA_DIGITADA

// ---- Function codes ----

PassoFluxo* CabecaBeneficio() {
    // Head for function 5. It starts at the amount row, with no parameter query in the table; the
    // session is opened by PreparaCB, registered along with it.
    return beneficio;
}
PassoFluxo* CabecaSaqueFuncao() {
    return saqueFuncao;
}

// Function 317 answers the host without a flow.
int32_t Consulta317(const ChamadaFuncao&) {
    // The result of the query is the function's whole answer. Code 317 is registered with a null
    // head and without a preparation function, so PreparaCB is not tied to it.
    return ConsultaParametrosCB();
}

int32_t NaoConstruido(PassoFluxo*) {
    return -3;
}
// A one-row table, so that CabecaContas has a head to return for an unexpected code instead of a
// null pointer.
PassoFluxo naoConstruido[] = {Final(NaoConstruido)};

// Rows 322-325 by the running function code; a code whose flow is not built answers -3
// without prompting.
PassoFluxo* CabecaContas() {
    // One head serves four codes, and it takes no argument, so the running code has to be asked
    // for here. All four registered codes have their own case; the default answers only when the
    // current code is something else.
    switch (ObtemCodigoFuncaoAtual()) {
    case 322:
        return FluxoDepositoIdentificadoCB();
    case 323:
        return transferencia;
    case 324:
        return FluxoPagueFacilCB();
    case 325:
        return revalidacao;
    default:
        return naoConstruido;
    }
}

// Opens the session ahead of the flow. The code is not needed; the parameter is there to fit the
// signature the registration expects.
void PreparaCB(int32_t) {
    IniciaCB(nullptr);
}

// Only the codes whose flows are built open the session.
void PreparaContas(int32_t codigo) {
    // The same four codes appear in the switch of CabecaContas and in the registered row 322 to
    // 325. A new code has to be added in all three places, or its flow would start without a
    // session or end in the -3 table.
    if (codigo == 322 || codigo == 323 || codigo == 324 || codigo == 325) IniciaCB(nullptr);
}

} // namespace

// The tables sit in an unnamed namespace, so these functions are the way other files reach them.
// Each returns the table itself, not a copy.
PassoFluxo* FluxoBeneficioCB() {
    return beneficio;
}
// The statement, like the balance, the deposit and both reversals, has no function code registered
// here and is entered through its getter.
PassoFluxo* FluxoExtratoCB() {
    return extrato;
}
PassoFluxo* FluxoSaldoCB() {
    return saldo;
}
PassoFluxo* FluxoSaqueCB() {
    return saque;
}
// Enters the withdrawal at its card steps. The parameter query, the start of the operation and the
// amount belong to the tables that lead here, so a flow that jumps in directly must have done that
// work itself.
PassoFluxo* FluxoSaqueCartaoCB() {
    return saqueCartao;
}
// The same table that CabecaSaqueFuncao gives the engine for code 315; the amount must be present
// already, since no row collects it.
PassoFluxo* FluxoSaqueFuncaoCB() {
    return saqueFuncao;
}
PassoFluxo* FluxoDepositoCB() {
    return deposito;
}
PassoFluxo* FluxoEstornoSaqueCB() {
    return estornoSaque;
}
PassoFluxo* FluxoEstornoDepositoCB() {
    return estornoDeposito;
}
PassoFluxo* FluxoTransferenciaCB() {
    return transferencia;
}
PassoFluxo* FluxoRevalidacaoCB() {
    return revalidacao;
}

// Gives the engine each range of codes with its head or direct handler, and the preparation where
// there is one.
void RegistraContasCB() {
    RegistraFuncaoModulo(5, 5, CabecaBeneficio, nullptr, PreparaCB);
    RegistraFuncaoModulo(315, 315, CabecaSaqueFuncao, nullptr, PreparaCB);
    RegistraFuncaoModulo(317, 317, nullptr, Consulta317);
    // Four codes in one entry: PreparaContas is handed the code as an argument, while CabecaContas
    // looks it up.
    RegistraFuncaoModulo(322, 325, CabecaContas, nullptr, PreparaContas);
}
