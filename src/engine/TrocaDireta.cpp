/*
 * Runs operations that reach the server or a module directly, without a step flow. The Vidalink
 * and PBM entries and the raw service exchange share one path: settle pending work, connect,
 * record the sale data, run the body under ExecutaSobPontoAborto, then disconnect unless the
 * connection is kept. Module operations are optional function pointers taken from
 * OperacoesDosModulos, and an absent one answers -20. Products and sale totals arrive in earlier
 * calls and gather in the shared estado, where the later Vidalink operation or sales flash finds
 * them by count.
 */
#include "engine/TrocaDireta.h"

#include "devices/PontePPComp.h"

#include "CliNavro.h"
#include "engine/Finalizacao.h"
#include "engine/Inicializacao.h"
#include "session/ArmazemCampos.h"
#include "session/Configuracao.h"
#include "session/DialogoHost.h"
#include "session/EstadoPersistente.h"
#include "session/OperacoesModulos.h"
#include "session/ParametroItem.h"
#include "session/PontoAborto.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/biblsalvadados.h"
#include "messages/Conexao.h"
#include "messages/Pendente.h"
#include "messages/ServicosDiretos.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Answers an unknown operation or type, an absent module operation and also a full list of sale
// totals.
constexpr int32_t kNaoOferecido = -20;
constexpr int32_t kIndiceInvalido = -112;
constexpr int32_t kRedeRecusada = 11;
// A network in this list is refused with kRedeRecusada before the exchange starts, whatever the
// function.
constexpr int32_t kRedesRecusadas[] = {1, 4, 5, 6, 9, 13, 125};
constexpr int32_t kRedeRegistro = 112;
constexpr int32_t kFuncaoRegistro = 240;
constexpr int32_t kEsperaRegistro = 30;
// Length without the terminator; the buffer that receives the id is one byte longer.
constexpr std::size_t kMaximoIdPromocao = 32;

struct Estado {
    ProdutoVidalink produtos[kMaximoProdutosVidalink] = {};
    // Entries at or past this count may still hold earlier products, so readers must stop at it.
    int16_t quantidadeProdutos = 0;
    std::string totais[kMaximoTotaisVenda];
    int32_t quantidadeTotais = 0;
};
Estado estado;

// Turns a null text into an empty one, so that strlen and string building stay defined.
const char* Texto(const char* t) {
    return t ? t : "";
}

void RegistraVenda(const char* cupom, const char* data, const char* hora, const char* operador) {
    DefineDadosVendaConfigurada(cupom, data, hora, operador);
}

int32_t SemConexao() {
    return SemConexaoNavro();
}

// The frame of the exports that lead into a module: pending work, a connection with
// messages, the sale context and the abort scope around the operation; -5 when a
// connection failed during the call.
template <class Operacao>
int32_t ExecutaOperacaoModulo(const char* cupom, const char* data, const char* hora,
                              const char* operador, Operacao&& operacao) {
    // The failure mark is read again at the end; left over from an earlier call, it would turn a
    // good result into NAVRO_SEM_COMUNICACAO.
    DefineFalhaConexao(0);
    // Pending work is settled before the new operation connects, and a failure here ends the call
    // with nothing of the operation run.
    if (ResolvePendencias() != 0) return SemConexao();
    if (ConectaServidorNavro(-1, 1, 3) != 0) return NAVRO_SEM_COMUNICACAO;
    RegistraVenda(cupom, data, hora, operador);
    const int32_t r = ExecutaSobPontoAborto(operacao);
    // Runs after the abort scope has returned, so the connection is handled the same way whatever
    // the operation answered. A failure marked meanwhile then takes precedence over r.
    DesconectaSeNaoMantida();
    return ObtemFalhaConexao() ? NAVRO_SEM_COMUNICACAO : r;
}

void TraceRegistro(const char* tag, const char* rotuloValor, const char* valor,
                   const char* valorCupom, const char* cupom, const char* data,
                   const char* hora, const char* operador, const char* supervisor) {
    TraceTexto(tag, rotuloValor, valor);
    TraceTexto(tag, "ValorCupom", valorCupom);
    TraceTexto(tag, "NumeroCuponFiscal", cupom);
    TraceTexto(tag, "DataFiscal", data);
    TraceTexto(tag, "Horario", hora);
    TraceTexto(tag, "Operador", operador);
    // The supervisor goes to the trace as a length, not as text.
    TraceTamanhoTexto(tag, "Supervisor", Texto(supervisor));
}

// Bonus and promotion registrations: the data fields and the direct exchange.
int32_t Registra(const char* tag, const char* campo1, const char* campo2, const char* cartao,
                 const char* valor, const char* cupom, const char* data, const char* hora,
                 const char* operador, const char* supervisor, const char* idPromocao,
                 int32_t espaco) {
    if (!NavroConfigurado()) return NAVRO_SEM_COMUNICACAO;
    char digitos[32];
    // The value travels as bare digits: "12,50" becomes "1250", and "000,50" becomes "00050" and
    // then "50".
    ExtraiSoDigitos(Texto(valor), digitos, sizeof digitos);
    RemoveZerosEsquerda(digitos);
    // Fields are separated by NUL bytes, so the length must come from size() and not from strlen.
    // With "2", "21", the fixed "2", a 16-digit card and "1250" the record takes 2 + 3 + 2 + 17 +
    // 5 = 29 bytes.
    std::string dados = std::string(campo1) + '\0' + campo2 + '\0' + "2" + '\0' + cartao + '\0' +
                        digitos + '\0';
    // The optional fields carry a label because either may be missing; a null or empty one adds
    // nothing to the record.
    if (supervisor && *supervisor) dados += std::string("SUPERVISOR:") + supervisor + '\0';
    if (idPromocao && *idPromocao) dados += std::string("IdPromocao:") + idPromocao + '\0';
    // The same buffer takes the reply.
    std::string buffer(std::max<std::size_t>(dados.size(), static_cast<std::size_t>(espaco)),
                       '\0');
    // The buffer has the larger of the request size and espaco, so a long supervisor text still
    // fits, while the reply stays limited to espaco. A 29-byte request with espaco 256 gets 256
    // bytes.
    std::memcpy(buffer.data(), dados.data(), dados.size());
    uint16_t codigo = 0;
    const int32_t r = EnviaRecebeNavroDiretoInterno(
        kRedeRegistro, kFuncaoRegistro, 0, buffer.data(), static_cast<int32_t>(dados.size()),
        buffer.data(), espaco, &codigo, kEsperaRegistro, cupom, data, hora, operador, 0);
    TraceInteiro(tag, "Sts", r);
    // A negative r means that the exchange failed; otherwise the answer is the server's own code.
    // Network 112 must stay out of kRedesRecusadas: the local refusal is positive and leaves
    // codigo at 0, which would be returned as the reply code.
    return r < 0 ? NAVRO_SEM_COMUNICACAO : codigo;
}

} // namespace

const ProdutoVidalink* ProdutosVidalink() {
    return estado.produtos;
}

int16_t QuantidadeProdutosVidalink() {
    return estado.quantidadeProdutos;
}

// Resets the count alone; the entries keep their contents until they are overwritten or
// ReiniciaTrocaDireta clears them.
void EsvaziaProdutosVidalink() {
    estado.quantidadeProdutos = 0;
}

int32_t QuantidadeTotaisVenda() {
    return estado.quantidadeTotais;
}

void LiberaTextosFlashVendas() {
    for (std::string& t : estado.totais) {
        // Swapping with a temporary releases the text's storage, which clear() would normally
        // keep.
        std::string().swap(t);
    }
    estado.quantidadeTotais = 0;
}

// Finishes a pending card removal, traces the parameters and filters the network before handing
// the exchange to ExecutaTrocaDireta. The transmitted data is traced by its size, not its content.
int32_t EnviaRecebeNavroDiretoInterno(int32_t rede, int32_t funcao, int32_t offsetCartao,
                                      const char* dadosTx, int32_t tamanhoTx, char* dadosRx,
                                      int32_t tamanhoMaximoRx, uint16_t* codigoResposta,
                                      int32_t espera, const char* cupom, const char* data,
                                      const char* hora, const char* operador,
                                      int32_t tipoTransacao) {
    const char* tag = "ERSD";
    ConcluiRemocaoCartaoPendente();
    TraceInteiro(tag, "RedeDestino", rede);
    TraceInteiro(tag, "FuncaoNavro", funcao);
    TraceInteiro(tag, "OffsetCartao", offsetCartao);
    TraceInteiro(tag, "TamDadosTx", tamanhoTx);
    TraceInteiro(tag, "TamMaxDadosRx", tamanhoMaximoRx);
    TraceInteiro(tag, "TempoEsperaRx", espera);
    TraceTexto(tag, "NumeroCupon", cupom);
    TraceTexto(tag, "DataFiscal", data);
    TraceTexto(tag, "Horario", hora);
    TraceTexto(tag, "Operador", operador);
    TraceInteiro(tag, "TipoTransacao", tipoTransacao);
    // A network of zero or less passes just for functions 21 and 10. Thus network 0 with function
    // 21 goes on, network 0 with function 240 answers 11, and network 4 answers 11 for any
    // function.
    if (std::find(std::begin(kRedesRecusadas), std::end(kRedesRecusadas), rede) !=
            std::end(kRedesRecusadas) ||
        (rede <= 0 && funcao != 21 && funcao != 10))
        return kRedeRecusada;
    // The values are matched to the fields of TrocaDireta by position, so a change of order in
    // that structure must be repeated here. Null sale texts go in as empty ones.
    TrocaDireta t{rede,   funcao,          offsetCartao,   dadosTx, tamanhoTx,
                  dadosRx, tamanhoMaximoRx, codigoResposta, espera,  Texto(cupom),
                  Texto(data), Texto(hora), Texto(operador), tipoTransacao};
    return ExecutaSobPontoAborto([&] { return ExecutaTrocaDireta(t); });
}

int32_t EnviaRecebeNavServicosInterno(int32_t tipo, const char* dadosTx, int32_t tamanhoTx,
                                      char* dadosRx, int32_t tamanhoMaximoRx,
                                      uint16_t* codigoResposta, int32_t espera,
                                      const char* cupom, const char* data, const char* hora,
                                      const char* operador) {
    ConcluiRemocaoCartaoPendente();
    // A failure to settle pending work closes the connection here, whatever the keep-open rule
    // that DesconectaSeNaoMantida applies on the normal path.
    if (ResolvePendencias() != 0) {
        DesconectaServidor();
        return NAVRO_SEM_COMUNICACAO;
    }
    if (ConectaServidorNavro(-1, 0, 3) != 0) return NAVRO_SEM_COMUNICACAO;
    RegistraVenda(cupom, data, hora, operador);
    const int32_t r = ExecutaSobPontoAborto([&] {
        // Type -1 takes the direct exchange; any other type takes the generic one with the same
        // arguments.
        return tipo == -1 ? EnviaRecebeNavServicosDireto(tipo, dadosTx, tamanhoTx, dadosRx,
                                                         tamanhoMaximoRx, codigoResposta, espera)
                          : EnviaRecebeNavServicosGenerico(tipo, dadosTx, tamanhoTx, dadosRx,
                                                           tamanhoMaximoRx, codigoResposta,
                                                           espera);
    });
    DesconectaSeNaoMantida();
    return r;
}

// Operation 1 continues, 2 sends products, and 3 and 4 share the general module operation. The
// choice is made inside ExecutaOperacaoModulo, so an operation not offered or a bad count is
// reported after pending work and connection have succeeded.
int32_t FuncaoVidalinkInterno(int32_t operacao, const char* const textos[10], int32_t quantidade) {
    // textos: 0 data, 1 continuation, 2-5 the four texts, 6 coupon, 7 date, 8 time, 9 operator.
    ReiniciaEstadoTransacao();
    const char* cupom = Texto(textos[6]);
    const char* data = Texto(textos[7]);
    const char* hora = Texto(textos[8]);
    const char* operador = Texto(textos[9]);
    return ExecutaOperacaoModulo(cupom, data, hora, operador, [&]() -> int32_t {
        const OperacoesModulos& m = OperacoesDosModulos();
        if (operacao == 1)
            return m.vidalinkContinua ? m.vidalinkContinua(Texto(textos[0]), Texto(textos[1]),
                                                           cupom, data, hora, operador)
                                      : kNaoOferecido;
        if (operacao < 2 || operacao > 4) return kNaoOferecido;
        // A whole cancellation (4) sends no product: the table is not checked.
        if (operacao != 4) {
            // The count asked for may be lower than the number informed, and it then replaces it.
            // With 5 products informed and a count of 3, the module sees 3, and the next new
            // product must be informed at index 4 or below.
            if (quantidade < 1 || quantidade > estado.quantidadeProdutos) return kIndiceInvalido;
            estado.quantidadeProdutos = static_cast<int16_t>(quantidade);
        }
        if (operacao == 2)
            return m.vidalinkProdutos
                       ? m.vidalinkProdutos(Texto(textos[0]), cupom, data, hora, operador)
                       : kNaoOferecido;
        // The eight arguments are textos[2] to textos[9]: positions 0 to 3 are the four texts and
        // 4 to 7 the coupon, date, time and operator.
        const char* argumentos[8];
        for (int32_t i = 0; i < 8; ++i) argumentos[i] = Texto(textos[2 + i]);
        return m.vidalinkOperacao ? m.vidalinkOperacao(operacao, argumentos) : kNaoOferecido;
    });
}

// Operation 1 is the one accepted; any other, or an absent module, answers -20 from inside the
// frame, once the connection has been made.
int32_t FuncaoPBMInterno(int32_t operacao, const char* dados1, const char* dados2,
                         const char* cupom, const char* data, const char* hora,
                         const char* operador) {
    return ExecutaOperacaoModulo(cupom, data, hora, operador, [&]() -> int32_t {
        const OperacoesModulos& m = OperacoesDosModulos();
        if (operacao != 1 || !m.pbm) return kNaoOferecido;
        return m.pbm(Texto(dados1), Texto(dados2), Texto(cupom), Texto(data), Texto(hora),
                     Texto(operador));
    });
}

// Products must be informed without gaps. With 3 informed, indices 1 to 4 are accepted and 5
// answers -112. The count becomes the index just given, so informing index 1 starts a new list,
// and going back to 2 drops the products after it.
int32_t InformaProdutoVidalinkInterno(int32_t indice, const char* codigo, uint16_t quantidade,
                                      const char* valor) {
    if (indice < 1 || indice > estado.quantidadeProdutos + 1 || indice > kMaximoProdutosVidalink)
        return kIndiceInvalido;
    estado.quantidadeProdutos = static_cast<int16_t>(indice);
    ProdutoVidalink& p = estado.produtos[indice - 1];
    p.quantidade = quantidade;
    CopiaTextoLimitado(p.codigo, Texto(codigo), sizeof p.codigo);
    CopiaTextoLimitado(p.valor, Texto(valor), sizeof p.valor);
    return 0;
}

// The blocks are requested from the server when not yet received, and this comes before the check
// of tipo. The output has no size argument, so the caller must give room for the whole block.
int32_t ConsultaParametrosNavroInterno(int32_t tipo, char* saida) {
    if (!BlocosParametrosRecebidos() && !ConsultaParametrosServidor())
        return NAVRO_SEM_COMUNICACAO;
    if (tipo != 1 && tipo != 2) return kNaoOferecido;
    if (!saida) return NAVRO_PARAMETROS_INVALIDOS;
    return CopiaBlocoParametros(tipo, saida) ? 0 : NAVRO_SEM_COMUNICACAO;
}

int32_t ObtemParametrosNavroInterno(int32_t tipo, const char* parametros) {
    TraceInteiro("OPS", "TipoConsulta", tipo);
    TraceParametrosAdicionais("OPS", parametros);
    ConcluiRemocaoCartaoPendente();
    if (!NavroConfigurado()) return NAVRO_NAO_CONFIGURADO;
    if (ResolvePendencias() != 0) return SemConexao();
    ReiniciaEstadoTransacao();
    DefineFalhaConexao(0);
    const int32_t r = ExecutaSobPontoAborto([&]() -> int32_t {
        const OperacoesModulos& m = OperacoesDosModulos();
        if (tipo != 1 || !m.parametrosCheque) return kNaoOferecido;
        return m.parametrosCheque(Texto(parametros));
    });
    // The transaction is closed and the connection handled before the result is examined, so both
    // happen on success and failure alike. Unlike in ExecutaOperacaoModulo, a result of 0 stands
    // even when a connection failure was marked.
    EncerraTransacao();
    DesconectaSeNaoMantida();
    if (r == 0) return 0;
    return ObtemFalhaConexao() ? NAVRO_SEM_COMUNICACAO : r;
}

int32_t RegistraBonusOffLineNavroInterno(const char* valorBonus, const char* valorCupom,
                                         const char* cupom, const char* data, const char* hora,
                                         const char* operador, const char* supervisor) {
    const char* tag = "RBOL";
    TraceRegistro(tag, "ValorBonus", valorBonus, valorCupom, cupom, data, hora, operador,
                  supervisor);
    return Registra(tag, "2", "21", "9999999999999999", valorBonus, cupom, data, hora, operador,
                    supervisor, nullptr, 256);
}

int32_t RegistraTefPromocaoNavroExInterno(const char* valor, const char* valorCupom,
                                          const char* cupom, const char* data,
                                          const char* hora, const char* operador,
                                          const char* supervisor, const char* parametros) {
    const char* tag = "RTPS";
    TraceRegistro(tag, "ValorTefPromocao", valor, valorCupom, cupom, data, hora, operador,
                  supervisor);
    TraceParametrosAdicionais(tag, parametros);
    char id[kMaximoIdPromocao + 1] = {};
    // A failed search may leave something in the buffer, so it is emptied, and Registra then omits
    // the promotion field.
    if (!parametros ||
        !ObtemParametro(parametros, "IdPromocao", id, static_cast<int32_t>(sizeof id), '{', '}', 0))
        id[0] = '\0';
    return Registra(tag, "3", "31", "8888888888888888", valor, cupom, data, hora, operador,
                    supervisor, id, 257);
}

int32_t InformaTotalizadorVendaInterno(const char* totalizador) {
    // The first total of a new list starts from clean texts.
    if (estado.quantidadeTotais == 0) LiberaTextosFlashVendas();
    // The list takes 32 totals; the next one answers -20 and leaves the list as it was.
    if (estado.quantidadeTotais >= kMaximoTotaisVenda) return kNaoOferecido;
    const std::size_t n = std::strlen(Texto(totalizador));
    // The digits cannot outnumber the characters of the source, so its length plus one holds them
    // and the terminator.
    std::string digitos(n + 1, '\0');
    ExtraiSoDigitos(Texto(totalizador), digitos.data(), digitos.size());
    RemoveZerosEsquerda(digitos.data());
    // Cuts the unused tail, so that the stored size matches the digits: "1.234,50" has 8
    // characters and ends as the 6 of "123450".
    digitos.resize(std::strlen(digitos.c_str()));
    estado.totais[estado.quantidadeTotais++] = std::move(digitos);
    return 0;
}

int32_t FlashVendasNavroInterno(const char* total, const char* cupom, const char* data,
                                const char* hora, const char* operador, int32_t interativo) {
    DefineFalhaConexao(0);
    const char* totais[kMaximoTotaisVenda];
    // The pointers refer to the texts in estado, which must not change until the flash has ended.
    // Entries past quantidadeTotais stay unset, so the count always travels with the array.
    for (int32_t i = 0; i < estado.quantidadeTotais; ++i) totais[i] = estado.totais[i].c_str();
    const int32_t r = ExecutaSobPontoAborto([&] {
        return interativo
                   ? ExecutaFlashVendasI(Texto(total), Texto(cupom), Texto(data), Texto(hora),
                                         Texto(operador), totais, estado.quantidadeTotais)
                   : ExecutaFlashVendas(Texto(total), Texto(cupom), Texto(data), Texto(hora),
                                        Texto(operador), totais, estado.quantidadeTotais);
    });
    // The totals are released whatever the result, so a failed flash must have them informed again
    // before it is repeated.
    LiberaTextosFlashVendas();
    return ObtemFalhaConexao() ? NAVRO_SEM_COMUNICACAO : r;
}

int32_t ObtemQuantidadeTransacoesPendentesInterno(const char* data, const char* cupom) {
    TraceTexto("OQTP", "pDataFiscal", data);
    TraceTexto("OQTP", "pNumeroCupon", cupom);
    const int32_t n = ContaTransacoesPendentesCupom(data, cupom);
    TraceInteiro("OQTP", "Sts", n);
    return n;
}

// Removes the pending request of each configured server, up to kMaximoServidores, then the
// recharge tables when a module offers that operation, and last the stored keys. The result is
// that of the key removal alone.
int32_t ApagaChavesInterno() {
    for (int32_t s = 0; s < Configuracao().quantidadeServidores && s < kMaximoServidores; ++s)
        ApagaRequisicaoPendenteServidor(s);
    if (auto apaga = OperacoesDosModulos().apagaTabelasRecarga) apaga();
    const int32_t r = ApagaChavesArmazenadas();
    // The records kept in memory go with their files: a later write must not bring the
    // erased table back.
    if (NavroConfigurado()) AbreEstadoLojaTerminal();
    TraceInteiro("AC", "Sts", r);
    return r;
}

void ReiniciaTrocaDireta() {
    LiberaTextosFlashVendas();
    estado.quantidadeProdutos = 0;
    // A byte fill is valid because the product entries hold plain numbers and characters; the
    // totals are std::string objects and must go through LiberaTextosFlashVendas.
    std::memset(estado.produtos, 0, sizeof estado.produtos);
}
