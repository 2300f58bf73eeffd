/*
 * Settles what the host decided about a sale: it confirms or undoes stored confirmation records,
 * sends identified confirmations to the server and runs cancellations. For the stored records, the
 * decision is recorded first and ResolvePendencias then delivers it. The identified calls and the
 * cancellations work the other way round: they settle earlier pending work first, give up if that
 * fails, and only then make their own exchange. The interactive call can also attach fiscal data
 * to one pending record just before the decision. After the exchange the link is dropped unless it
 * is being kept open.
 */
#include "engine/Finalizacao.h"

#include "CliNavro.h"
#include "engine/ConfiguracaoNavro.h"
#include "engine/ExportacoesPinPad.h"
#include "engine/ListaProdutos.h"
#include "session/DialogoHost.h"
#include "session/EstadoPersistente.h"
#include "engine/Inicializacao.h"
#include "session/ParametroItem.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/biblsalvadados.h"
#include "messages/Conexao.h"
#include "messages/ConfirmacaoBonus.h"
#include "messages/MontaRequisicao.h"
#include "messages/PassosRequisicao.h"
#include "messages/Pendente.h"
#include "session/OperacoesModulos.h"
#include "messages/ServicosDiretos.h"
#include "devices/PontePPComp.h"
#include "session/ArmazemCampos.h"
#include "session/PontoAborto.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kMensagemSemConexao = 1;
constexpr int32_t kTodasRedes = 0;
constexpr int32_t kTodosPagamentos = -1;
constexpr int32_t kTentativasConexao = 3;
// Longest NFPAG value taken from the parameters; the buffer that receives it has one more byte for
// the NUL.
constexpr std::size_t kMaximoNFPAG = 250;
constexpr std::size_t kTamanhoValor = 20 + 1;
constexpr uint16_t kRequisicaoBonusIdentificado = 243;
// Function codes whose pending records take the finishing data of the payment forms.
constexpr int32_t kFuncoesFinalizacao[] = {262, 301, 613, 319, 321};

// Lets an optional host argument that is NULL be passed on as an empty text.
const char* Texto(const char* t) {
    return t ? t : "";
}

void TraceArgumentos(const char* tag, int32_t confirma, const char* cupom, const char* data,
                     const char* hora) {
    TraceInteiro(tag, "Confirma", confirma);
    TraceTexto(tag, "pNumeroCuponFiscal", cupom);
    TraceTexto(tag, "pDataFiscal", data);
    TraceTexto(tag, "pHorario", hora);
}

void TraceVendaAtual(const char* tag) {
    uint8_t venda[kTamanhoDadosVenda];
    ObtemDadosVenda(venda);
    TraceBinario(tag, "DadosVendaAtual", venda, kTamanhoDadosVenda);
}

// The decision on the coupon's records (one atomic write of the table), then the delivery
// and the link. The result of the decision: 0, or -1 for another coupon or date.
int32_t DecideEntrega(int32_t decisao, int32_t rede, const char* data, const char* hora,
                      const char* cupom, int32_t numeroPagamento) {
    // The decision is recorded before any delivery is tried, so ResolvePendencias finds it in the
    // table. The result of the delivery is not returned: callers learn whether the decision
    // applied to the coupon, not whether the server has received it.
    const int32_t r = ResolveConfirmacoesVenda(decisao, rede, data, hora, cupom, numeroPagamento);
    ResolvePendencias();
    DesconectaSeNaoMantida();
    return r;
}

// Receipts of the sale go after an undo of that sale; a call for another coupon changes
// nothing.
void ApagaComprovantesSeDesfeita(int32_t confirma, int32_t decidida) {
    // Both conditions are needed. With confirma 0 and a decision result of -1 the call named
    // another coupon or date, so the receipts of the current sale stay.
    if (confirma == 0 && decidida == 0) ApagaRegistrosVenda(kRegistrosComprovanteVenda);
}

int32_t SemConexao() {
    return SemConexaoNavro();
}

// Appends "|texto|" to the confirmation data, cut at the data area's end.
void AnexaDadosConfirmacao(RegistroConfirmacao& r, const char* texto) {
    char* dados = reinterpret_cast<char*>(r.dados);
    // The limit counts the closing NUL, as in the text buffers of this size used by the
    // interactive call. An append to "A" of "B" gives "A|B|".
    const std::size_t tamanho = kTamanhoDadosConfirmacao + 1;
    ConcatenaTextoLimitado(dados, "|", tamanho);
    ConcatenaTextoLimitado(dados, texto, tamanho);
    ConcatenaTextoLimitado(dados, "|", tamanho);
}

bool FuncaoFinalizacao(int32_t codigo) {
    for (int32_t c : kFuncoesFinalizacao)
        if (c == codigo) return true;
    return false;
}

// Data without "|ADM:", or whose third ';' field after it is the coupon.
bool DadosDoCupom(const RegistroConfirmacao& r, const char* cupom) {
    return VerificaOperadorADM(reinterpret_cast<const char*>(r.dados), Texto(cupom)) == 1;
}

// Index of the first pending record that takes the finishing data; -1 when none.
int32_t BuscaPendenteFinalizacao(const char* cupom) {
    RegistroConfirmacao r;
    // The walk ends at the first index for which ObtemConfirmacao gives no record, so the index
    // returned is valid for AtualizaConfirmacao only while the table is not changed in between.
    for (int32_t i = 0; ObtemConfirmacao(&r, i) > 0; ++i)
        if (r.status == kDecisaoPendente && FuncaoFinalizacao(r.codigoFuncao) &&
            DadosDoCupom(r, cupom))
            return i;
    return -1;
}

// Index of the first record still pending with this payment number, -1 when none. The coupon is
// not compared here; the caller has only checked that the coupon has pending transactions. The
// number is compared as unsigned, and the caller keeps -1 away from this search because there it
// means that no payment was named.
int32_t BuscaPendentePagamento(int32_t numeroPagamento) {
    RegistroConfirmacao r;
    for (int32_t i = 0; ObtemConfirmacao(&r, i) > 0; ++i)
        if (r.status == kDecisaoPendente &&
            r.numeroPagamento == static_cast<uint32_t>(numeroPagamento))
            return i;
    return -1;
}

// The finishing data of the payment forms as one text: its fields joined by '|', the
// separator the confirmation frame turns back into a NUL.
void MontaTextoFinalizacao(const char* parametros, char* texto, std::size_t tamanho) {
    char dados[kTamanhoDadosConfirmacao + 1];
    MontaDadosFinalizacao(dados, static_cast<int32_t>(sizeof dados), parametros);
    texto[0] = '\0';
    // The data is read as up to two NUL-terminated texts, one behind the other. "AB", NUL, "CD"
    // becomes "AB|CD"; when the second text is empty no separator is added and the result is "AB".
    // AnexaDadosConfirmacao later puts its own '|' on both sides.
    const std::size_t primeiro = std::strlen(dados);
    ConcatenaTextoLimitado(texto, dados, tamanho);
    if (primeiro + 1 < sizeof dados && dados[primeiro + 1] != '\0') {
        ConcatenaTextoLimitado(texto, "|", tamanho);
        ConcatenaTextoLimitado(texto, dados + primeiro + 1, tamanho);
    }
}

// "NFPAG:" + the item's value, ending in ';'; empty without the item.
void MontaTextoNFPAG(const char* parametros, char* texto, std::size_t tamanho) {
    texto[0] = '\0';
    char valor[kMaximoNFPAG + 1];
    // Without the item the text stays empty, which the caller takes as nothing to attach.
    if (!ObtemParametro(parametros, "NFPAG", valor, static_cast<int32_t>(sizeof valor), '{', '}',
                        0))
        return;
    std::snprintf(texto, tamanho, "NFPAG:%s", valor);
    // The closing ';' is added only when the value lacks it: a value "1:500" gives "NFPAG:1:500;",
    // and "1:500;" gives the same text.
    const std::size_t n = std::strlen(texto);
    if (n == 0 || texto[n - 1] != ';') ConcatenaTextoLimitado(texto, ";", tamanho);
}

// Attaches the text to record i in memory; the decision that follows writes it with the
// table.
void AnexaRegistro(int32_t i, const char* texto) {
    RegistroConfirmacao r;
    // A negative index is the searches' "not found", so their result can be passed in directly; an
    // empty text leaves the record untouched too.
    if (i < 0 || !*texto || ObtemConfirmacao(&r, i) <= 0) return;
    AnexaDadosConfirmacao(r, texto);
    AtualizaConfirmacao(&r, i);
}

} // namespace

// Drops the link, shows the no-connection message through the host's field dialogue and returns
// the code, so that a caller can return this call's result as its own.
int32_t SemConexaoNavro() {
    DesconectaServidor();
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(kMensagemSemConexao), nullptr);
    return NAVRO_SEM_COMUNICACAO;
}

void FinalizaTransacaoIntNavroCuponFiscalInterno(int32_t confirma, const char* cupom,
                                                 const char* dataFiscal, const char* horario) {
    PreambuloPinPad();
    TraceArgumentos("F", confirma, cupom, dataFiscal, horario);
    TraceVendaAtual("F");
    // The decision covers the coupon's records on all networks and for all payments. The function
    // returns nothing, so the result serves only to decide whether the receipts go.
    const int32_t r = DecideEntrega(DecisaoConfirmacao(confirma), kTodasRedes, dataFiscal,
                                    horario, cupom, kTodosPagamentos);
    ApagaComprovantesSeDesfeita(confirma, r);
    TraceArgumentos("f", confirma, cupom, dataFiscal, horario);
}

int32_t DesfazTransacaoIntNavroInterno() {
    PreambuloPinPad();
    TraceTexto("D", "DesfazTransacaoIntNavro", "");
    TraceVendaAtual("D");
    // The coupon, date and time come from the current sale, since the host passes none. The result
    // is 0 even when the decision matched no record.
    const DadosVenda venda = DadosVendaAtual();
    const int32_t r = DecideEntrega(kDecisaoDesfaz, kTodasRedes, venda.DataPdv, venda.Horario,
                                    venda.NumeroCupon, kTodosPagamentos);
    ApagaComprovantesSeDesfeita(0, r);
    return 0;
}

int32_t FinalizaTransacaoIdentificadaNavroInterno(int32_t funcao, int32_t confirma,
                                                  const char* cupom, const char* dataFiscal,
                                                  const char* horario, const char* dados) {
    PreambuloPinPad();
    TraceInteiro("FI", "FuncaoNavro", funcao);
    TraceArgumentos("FI", confirma, cupom, dataFiscal, horario);
    TraceTexto("FI", "DadosTransacao", dados);
    // A negative function code is refused before any pending work or connection is touched.
    if (funcao < 0) return NAVRO_PARAMETROS_INVALIDOS;
    // Earlier decisions go out before this one. If they cannot be delivered, the call ends with
    // the no-connection message and the new confirmation is not sent.
    if (ResolvePendencias() != 0) return SemConexao();
    if (ConectaServidorNavro(-1, 1, kTentativasConexao) != 0) return NAVRO_SEM_COMUNICACAO;
    const int32_t r = EnviaConfirmacaoDesfazimento(Configuracao().servidorAtual, funcao,
                                                   confirma != 0 ? 1 : 0, Texto(dados));
    DesconectaSeNaoMantida();
    TraceInteiro("FI", "Sts", r);
    return r;
}

void FinalizaTransacaoIntNavroBonusInterno(int32_t confirma, const char* cupom,
                                           const char* dataFiscal, const char* horario,
                                           const char* valorTotal, const char* valorBonus) {
    PreambuloPinPad();
    TraceArgumentos("Fb", confirma, cupom, dataFiscal, horario);
    TraceTexto("Fb", "pValorTotalCupon", valorTotal);
    TraceTexto("Fb", "pValorBonus", valorBonus);
    TraceVendaAtual("Fb");
    char total[kTamanhoValor], bonus[kTamanhoValor];
    ExtraiSoDigitos(valorTotal, total, sizeof total);
    ExtraiSoDigitos(valorBonus, bonus, sizeof bonus);
    // Only the digits of the two amounts go into the bonus data. The result is traced and changes
    // nothing that follows: the delivery is attempted either way.
    const int32_t r = FinalizaDadosBonus(DecisaoConfirmacao(confirma), dataFiscal, horario, cupom,
                                         total, bonus);
    TraceInteiro("Fb", "FinalizaDadosBonus", r);
    ResolvePendencias();
    DesconectaSeNaoMantida();
    TraceArgumentos("fb", confirma, cupom, dataFiscal, horario);
}

int32_t FinalizaTransacaoIdentificadaNavroBonusInterno(int32_t confirma, const char* cupom,
                                                       const char* dataFiscal,
                                                       const char* horario,
                                                       const char* valorTotal,
                                                       const char* valorBonus,
                                                       const char* dados) {
    TraceArgumentos("FIb", confirma, cupom, dataFiscal, horario);
    TraceTexto("FIb", "pValorTotalCupon", valorTotal);
    TraceTexto("FIb", "pValorBonus", valorBonus);
    TraceTexto("FIb", "DadosTransacao", dados);
    ConcluiRemocaoCartaoPendente();
    if (ResolvePendencias() != 0) return SemConexao();
    if (ConectaServidorNavro(-1, 1, kTentativasConexao) != 0) return NAVRO_SEM_COMUNICACAO;
    char total[kTamanhoValor], bonus[kTamanhoValor];
    ExtraiSoDigitos(Texto(valorTotal), total, sizeof total);
    ExtraiSoDigitos(Texto(valorBonus), bonus, sizeof bonus);
    // Zero-initialised, so the fields not set below go out as zero. The mark stays pending while
    // the status carries the decision: confirma 0 gives the undo, and any other value, such as 5,
    // the confirmation.
    DadosBonus registro{};
    registro.marca = kDecisaoPendente;
    registro.CodigoRequisicao = kRequisicaoBonusIdentificado;
    registro.status = confirma != 0 ? kDecisaoConfirma : kDecisaoDesfaz;
    registro.valorTotalCupon = static_cast<uint32_t>(TextoParaInt64(total));
    registro.valorBonus = static_cast<uint32_t>(TextoParaInt64(bonus));
    CopiaTextoLimitado(registro.confirmacao, Texto(dados), sizeof registro.confirmacao);
    // This serialised image is only for the trace; the sending call takes the record itself.
    uint8_t imagem[kTamanhoDadosBonus];
    SerializaDadosBonus(registro, imagem);
    TraceBinario("FIb", "ConfirmacaoBonus", imagem, kTamanhoDadosBonus);
    const int32_t r = EnviaConfirmacaoBonus(registro, false);
    DesconectaSeNaoMantida();
    TraceInteiro("FIb", "Sts", r);
    return r;
}

int32_t CancelamentoIdentificadoNavroInterno(const char* cupom, const char* dataFiscal,
                                             const char* horario, const char* operador,
                                             const char* chave) {
    TraceTexto("c", "pNumeroCuponFiscal", cupom);
    TraceTexto("c", "pDataFiscal", dataFiscal);
    TraceTexto("c", "pHorario", horario);
    TraceTexto("c", "pOperador", operador);
    TraceTexto("c", "pChaveTrnCancelamento", chave);
    ConcluiRemocaoCartaoPendente();
    if (!NavroConfigurado()) return NAVRO_NAO_CONFIGURADO;
    if (ResolvePendencias() != 0) return SemConexao();
    // The state is cleared before the new sale data is set, and the connection-failure flag is
    // reset so that the value read at the end belongs to this call.
    ReiniciaEstadoTransacao();
    DefineDadosVendaConfigurada(cupom, dataFiscal, horario, operador);
    DefineFalhaConexao(0);
    // Only the cancellation itself runs under the abort point. Closing the transaction and
    // releasing the link stand outside it, so they follow whatever result it returns.
    const int32_t r =
        ExecutaSobPontoAborto([&] { return ExecutaCancelamentoIdentificado(Texto(chave)); });
    EncerraTransacao();
    DesconectaSeNaoMantida();
    TraceInteiro("c", "Sts", r);
    // A failure during which the connection was lost is reported as a communication error in place
    // of its own code. A result of 0 stays 0 even if the flag is set.
    return r != 0 && ObtemFalhaConexao() ? NAVRO_SEM_COMUNICACAO : r;
}

int32_t CancelamentoPagamentoContasNavroInterno(const char* cupom, const char* dataFiscal,
                                                const char* horario, const char* operador,
                                                const char* dadosContas) {
    TraceTexto("CPCS", "pNumeroCuponFiscal", cupom);
    TraceTexto("CPCS", "pDataFiscal", dataFiscal);
    TraceTexto("CPCS", "pHorario", horario);
    TraceTexto("CPCS", "pOperador", operador);
    TraceTexto("CPCS", "pDadosContas", dadosContas);
    ConcluiRemocaoCartaoPendente();
    if (!NavroConfigurado()) return NAVRO_NAO_CONFIGURADO;
    // The reversal is supplied by a module. Without it the call ends with -20 before pending work
    // is settled or the transaction state is reset.
    const auto estorno = OperacoesDosModulos().estornoPagamentoContas;
    if (!estorno) return -20;
    if (ResolvePendencias() != 0) return SemConexao();
    ReiniciaEstadoTransacao();
    DefineDadosVendaConfigurada(cupom, dataFiscal, horario, operador);
    DefineFalhaConexao(0);
    // The account data is interpreted before connecting, so unusable data costs no connection. Its
    // error code still passes through the closing steps below.
    int32_t r = InterpretaParametrosCancelamentoContas(Texto(dadosContas));
    if (r == 0) {
        if (ConectaServidorNavro(-1, 1, kTentativasConexao) != 0)
            r = NAVRO_SEM_COMUNICACAO;
        else
            r = ExecutaSobPontoAborto([&] { return estorno(); });
    }
    EncerraTransacao();
    DesconectaSeNaoMantida();
    TraceInteiro("CPCS", "Sts", r);
    return r != 0 && ObtemFalhaConexao() ? NAVRO_SEM_COMUNICACAO : r;
}

void FinalizaFuncaoNavroInterativoInterno(int32_t confirma, const char* cupom,
                                          const char* dataFiscal, const char* horario,
                                          const char* parametros) {
    PreambuloPinPad();
    {
        // The inner block ends the trace group before the parameters are read and the decision is
        // taken.
        GrupoTrace grupo;
        TraceArgumentos("FFSI", confirma, cupom, dataFiscal, horario);
        TraceParametrosAdicionais("FFSI", parametros);
        TraceVendaAtual("FFSI");
    }

    // The defaults equal kTodasRedes and kTodosPagamentos, so a host that names neither item
    // decides the whole coupon.
    const int32_t rede = ObtemParametroInteiro(parametros, "RedeConfirmacao", 0, '{', '}', ';');
    const int32_t numeroPagamento =
        ObtemParametroInteiro(parametros, "NumeroPagamentoCupom", -1, '{', '}', ';');
    // Falls back to the payment number of the decision. With NumeroPagamentoCupom 2 alone, both
    // are 2; with NumeroPagamentoNFPAG 3 as well, the text goes to the record of payment 3 while
    // the decision still covers payment 2.
    const int32_t numeroNFPAG =
        ObtemParametroInteiro(parametros, "NumeroPagamentoNFPAG", numeroPagamento, '{', '}', ';');

    // Only the pending records of the coupon named take its fiscal data.
    if (confirma != 0 && ContaTransacoesPendentesCupom(dataFiscal, cupom) > 0) {
        char texto[kTamanhoDadosConfirmacao + 1];
        // With no payment named, the finishing data goes to the first suitable record of the
        // coupon; otherwise the NFPAG text goes to the record with that payment number. One record
        // at most is changed.
        if (numeroNFPAG == -1) {
            MontaTextoFinalizacao(parametros, texto, sizeof texto);
            if (*texto) AnexaRegistro(BuscaPendenteFinalizacao(cupom), texto);
        } else {
            MontaTextoNFPAG(parametros, texto, sizeof texto);
            if (*texto) AnexaRegistro(BuscaPendentePagamento(numeroNFPAG), texto);
        }
    }

    // Must come after the attachment above, which changes the record only in memory: the decision
    // writes the table and then delivers it.
    const int32_t r = DecideEntrega(DecisaoConfirmacao(confirma), rede, dataFiscal, horario,
                                    cupom, numeroPagamento);
    ApagaComprovantesSeDesfeita(confirma, r);
    TraceArgumentos("ffsi", confirma, cupom, dataFiscal, horario);
}

int32_t ObtemVersaoInterno(char* versao, char* identificacao) {
    // Copies the version with its NUL, so the host's buffer must hold sizeof kVersaoCliNavro
    // bytes. Either output may be NULL and is then skipped.
    if (versao) std::memcpy(versao, kVersaoCliNavro, sizeof kVersaoCliNavro);
    // The host's buffer must have room for 65 bytes: up to 64 characters and the NUL.
    if (identificacao) CopiaTextoLimitado(identificacao, Configuracao().identificacaoHost, 64 + 1);
    return 0;
}
