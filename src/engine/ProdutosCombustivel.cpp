/*
 * Builds requests field by field with an EscritorCampos, sends them through the Navro calls, and
 * turns the reply records into stored fields, host results, messages and receipts. Most functions
 * return 0 or RET_PROXIMO to go on and a negative code to stop. The product query gathers its text
 * over several rounds into slot 263, and only then is that text parsed and the product list handed
 * to the host. The typed list goes to slot 152 instead. Replies are not passed between functions:
 * a send leaves the reply in shared state, and the caller walks its records with the returned
 * length before anything else is sent.
 */
#include "engine/ProdutosCombustivel.h"

#include "engine/Despachante.h"
#include "engine/ListaProdutos.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/Lista.h"
#include "messages/Comprovante.h"
#include "messages/ConsultaCartao.h"
#include "messages/ConsultaSimples.h"
#include "messages/DiretivasColeta.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/EnviaRecebeTransacao.h"
#include "messages/EscritorCampos.h"
#include "messages/MensagemResposta.h"
#include "messages/MontaRequisicao.h"
#include "messages/PercorreResposta.h"
#include "messages/ServicoNavro.h"
#include "session/Ajustes.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "session/ParametroItem.h"
#include "session/ParametrosAdicionais.h"
#include "session/PassoFluxo.h"
#include "session/RegistroProduto.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int32_t kCampoProdutosTexto = 263; // "PRODX:" text of the directives
constexpr int32_t kCampoProdutosDigitados = 152;
constexpr int32_t kResultadoLimiteProdutos = 1122;
constexpr int32_t kMensagemCartaoInvalido = 4619;

void Mensagem22(int32_t numero) {
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(numero), nullptr);
}

// Sends the request written without pending record, interactive. The reply length, -100
// for a request that did not fit, -5 nothing received, -40 refused (its text shown).
int32_t EnviaConsulta(const EscritorCampos& e, int32_t requisicao, uint16_t* codigo) {
    // Never named again: it works through its lifetime alone. Declared before the first test, it
    // covers every return path. Callers still walk the reply after it is gone, so it must not
    // outlive or replace their use of the reply.
    const LimpezaRequisicaoNavro limpeza;
    if (e.Excedida()) return -100;
    const int32_t n = EnviaRecebeNavro(0, requisicao, e.Palavra(), e.Tamanho(), codigo, 1);
    // Tested before the length, so a request refused on this side reports -100 and not the -5 of a
    // missing reply.
    if (RequisicaoRecusada()) return -100;
    if (n < 1) return -5;
    if (*codigo != 0) {
        ExibeMensagemResposta(*codigo, RespostaNavro(), n);
        return -40;
    }
    return n;
}

// The "%d" of a number when it is positive, else an empty field.
std::string NumeroOuVazio(int32_t n) {
    return n > 0 ? std::to_string(n) : std::string();
}

// ---- Product query ----

// The network asked of the operator: the number, -2 refused, -20 not a network.
int32_t PerguntaRede() {
    char texto[128];
    CopiaTextoLimitado(texto, TextoMensagem(208), sizeof texto);
    char resposta[32] = {};
    if (ColetaCampo(CMD_COLETA_CAMPO, 131, 1, 31, texto, resposta) != COLETA_OK) return -2;
    // Anything but digits becomes -1 and so -20, and "0" gives -20 as well: "77" returns 77, "7a"
    // returns -20.
    const int32_t rede =
        TextoSoDigitos(resposta) && resposta[0] ? ConverteTextoParaInt(resposta) : -1;
    return rede < 1 ? -20 : rede;
}

// One round: the continuation number the reply gave (0 none), or a negative code. The
// "PRODX:" text each directive record leaves is added to the gathered texts.
int32_t RodadaProdutos(int32_t rede, int32_t continuacao, std::string& textos) {
    int32_t n;
    {
        EscritorCampos e;
        e.Texto(NumeroOuVazio(rede).c_str()).Adm().Texto("").Texto("").Texto("FUELCTRL:1;");
        // The first round has continuacao 0 and sends an empty field; after a reply that gave 12
        // it sends "CONT:12". The temporary string lives until the end of the statement, so its
        // pointer is valid during the call.
        e.Texto(continuacao > 0 ? ("CONT:" + std::to_string(continuacao)).c_str() : "");
        uint16_t codigo = 0;
        n = EnviaConsulta(e, 23, &codigo);
    }
    if (n < 0) return n;
    int32_t proxima = 0;
    bool semMemoria = false, excedido = false;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& r) {
        if (r.codigoReal != '5') return;
        // Emptied before each directive record; otherwise a record without product text would find
        // the text of the one before it and add it twice.
        LiberaCampo(kCampoProdutosTexto);
        int32_t dataEmissao = 0;
        const int32_t cont =
            TrataDiretivasColeta(ObtemCodigoFuncaoAtual(), reinterpret_cast<const char*>(r.dados),
                                 r.tamanho, &dataEmissao);
        // The last record with a nonzero number decides the continuation; a record giving 0 does
        // not cancel an earlier one.
        if (cont != 0) proxima = cont;
        const char* novo = ObtemCampo(kCampoProdutosTexto);
        if (!novo || !*novo || excedido) return;
        // This n hides the reply length outside. The 3 is the length of the "<#>" separator,
        // needed from the second text on: 100 bytes gathered and 50 new ones need 153 within the
        // limit.
        const std::size_t n = std::strlen(novo) + (textos.empty() ? 0 : 3);
        if (textos.size() + n > static_cast<std::size_t>(Ajustes().tamanhoMaximoProdutos)) {
            excedido = true;
            return;
        }
        // The exception is caught inside the callback and carried out as a flag, so it does not
        // unwind through the record walk.
        try {
            if (!textos.empty()) textos += "<#>";
            textos += novo;
        } catch (const std::bad_alloc&) {
            semMemoria = true;
        }
    });
    if (semMemoria) {
        TraceTexto("ConsultaProdutosCartaoCombustivel", "Erro", "Erro na alocacao de memoria");
        return -4;
    }
    // A list past its bound is refused as a server that keeps continuing is.
    if (excedido) {
        TraceInteiro("ConsultaProdutosCartaoCombustivel", "ListaExcedida",
                     Ajustes().tamanhoMaximoProdutos);
        return -40;
    }
    return proxima;
}

} // namespace

int32_t RetornaRedesVoucher(const ChamadaFuncao&) {
    static constexpr struct {
        int32_t tipo;
        const char* texto;
    } kResultados[] = {{1010, "2"}, {1011, "1"}, {131, "77"},      {156, "VALECARD"},
                       {1011, "2"}, {131, "54"}, {156, "POLICARD"}};
    // The row order matters to the reader of the results: 1010 gives "2", then 1011 opens each of
    // the two groups with "1" and "2". A refusal stops at once, with the earlier rows already
    // delivered.
    for (const auto& r : kResultados)
        if (RecebeResultado(r.tipo, r.texto) != 0) return -2;
    return 0;
}

int32_t ConsultaProdutosCartaoCombustivel(int32_t rede) {
    if (rede < 1) {
        rede = PerguntaRede();
        if (rede < 0) return rede;
    }
    // The old lists go only after the network is known, so a refused network question leaves them
    // as they were.
    LiberaListaProdutosCompra();
    DefineListaProdutosTransacao(nullptr);

    // At least one round is made, even when the setting is zero or negative.
    const int32_t maximoRodadas = std::max<int32_t>(1, Ajustes().maximoContinuacoesProdutos);
    std::vector<int32_t> pedidas;
    std::string textos;
    int32_t continuacao = 0;
    // Replies 5, 8, 0 make three requests: without "CONT:", with "CONT:5" and with "CONT:8".
    // Replies 5, 8, 5 stop with -40 on the repeated 5. With a limit of 3, the third reply must
    // give 0.
    for (int32_t rodada = 0;; ++rodada) {
        const int32_t r = RodadaProdutos(rede, continuacao, textos);
        if (r < 0) return r;
        if (r == 0) break;
        // A server that keeps sending continuations would hold the function forever.
        if (std::find(pedidas.begin(), pedidas.end(), r) != pedidas.end() ||
            rodada + 1 >= maximoRodadas) {
            TraceInteiro("ConsultaProdutosCartaoCombustivel", "ContinuacaoRecusada", r);
            return -40;
        }
        pedidas.push_back(r);
        continuacao = r;
    }
    // Nothing gathered must also empty the slot, or text left by an earlier query would be parsed
    // as the result of this one.
    if (textos.empty())
        LiberaCampo(kCampoProdutosTexto);
    else if (ArmazenaCampo(kCampoProdutosTexto, textos.c_str()) != 0)
        return -4;
    if (RecebeResultadoInteiro(kResultadoLimiteProdutos,
                               DiretivasColeta().LimiteQuantidadeProdutos) != 0)
        return -2;
    return 0;
}

int32_t ExecutaProdutosCombustivel(int32_t rede) {
    const int32_t r = ConsultaProdutosCartaoCombustivel(rede);
    if (r != 0) return r;
    const char* texto = ObtemCampo(kCampoProdutosTexto);
    if (DiretivasColeta().PRODXPresente && texto && *texto)
        InterpretaProdutosPRODX("PRODX:", nullptr, texto);
    // Reached without a "PRODX:" text too; the code of this hand-over becomes the function's
    // result.
    return RetornaProdutosCombustivel(ListaProdutosTransacao());
}

int32_t ExecutaProdutosCombustivelFuncao(const ChamadaFuncao& chamada) {
    // A missing parameter stores 0, which makes the query ask the operator for the network.
    DefineCodigoRede(
        ObtemParametroInteiro(chamada.parametros, "CodigoRedeCombustivel", 0, '{', '}', ';'));
    return ExecutaProdutosCombustivel(ObtemCodigoRede());
}

// ---- Fuel control ----

int32_t ConsultaControleCombustivel(PassoFluxo*) {
    int32_t n;
    uint16_t codigo = 0;
    {
        EscritorCampos e;
        e.Texto("82").Adm().Texto(ExistemDadosTrilha() ? "1" : "2").Cartao();
        // The guard and the writer end with this block, before the reply is read below.
        const LimpezaRequisicaoNavro limpeza;
        if (e.Excedida()) return -100;
        n = EnviaRecebeNavro(0, 240, e.Palavra(), e.Tamanho(), &codigo, 1);
        if (RequisicaoRecusada()) return -100;
    }
    if (n < 1) return -5;
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        // The message is shown in both cases. Code 131 then counts as no reply (-5), while another
        // code is returned unchanged, so callers can get a positive refusal code here.
        return codigo == 131 ? -5 : codigo;
    }
    std::string display;
    bool comDisplay = false;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& r) {
        const char* dados = reinterpret_cast<const char*>(r.dados);
        // Extended records are told apart by codigoReal and leave here, so the switch sees only
        // plain records.
        if (r.estendido) {
            if (r.codigoReal == '5') {
                int32_t dataEmissao = 0;
                TrataDiretivasColeta(ObtemCodigoFuncaoAtual(), dados, r.tamanho, &dataEmissao);
            }
            return;
        }
        switch (r.codigo) {
        case 'D':
        case 'M':
            // Each display record replaces the one before, so the last is shown. In an 'M' record
            // '@' marks a line break: "A@B" becomes two lines.
            display.assign(dados, static_cast<std::size_t>(r.tamanho));
            if (r.codigo == 'M') std::replace(display.begin(), display.end(), '@', '\n');
            comDisplay = true;
            break;
        case 'A':
            // The type is the third and fourth bytes: "0107" gives "07". Shorter records are
            // skipped, as reading them would run past their end. The host's answer to the result
            // does not stop the step.
            if (r.tamanho >= 4) {
                const std::string tipo(dados + 2, 2);
                RecebeResultado(1114, tipo.c_str());
            }
            break;
        case '5': {
            int32_t dataEmissao = 0;
            TrataDiretivasColeta(ObtemCodigoFuncaoAtual(), dados, r.tamanho, &dataEmissao);
            break;
        }
        default:
            break;
        }
    });
    // Tests the flag, not the text, so an empty display record still produces a message.
    if (comDisplay) ColetaCampo(CMD_MENSAGEM, -1, 0, 0, display.c_str(), nullptr);
    return RET_PROXIMO;
}

int32_t ExecutaControleCombustivel(PassoFluxo*) {
    if (!CampoPreenchido(7) && !CampoPreenchido(14)) {
        Mensagem22(kMensagemCartaoInvalido);
        return -41;
    }
    const HabilitacoesDiretivas& d = DiretivasColeta();
    // One of the two marks must be present because it selects the request number below; with both
    // set, CartaoTipo6 wins and 41 is sent.
    if (!d.CartaoTipo6 && !d.CartaoTipo7) {
        Mensagem22(kMensagemCartaoInvalido);
        return -41;
    }
    int32_t n;
    uint16_t codigo = 0;
    {
        EscritorCampos e;
        e.Numero(ObtemCodigoRede()).Adm().Cartao().Campo(9).Texto("FUELCTRL:1;");
        const LimpezaRequisicaoNavro limpeza;
        if (e.Excedida()) return -100;
        n = EnviaRecebeNavro(0, d.CartaoTipo6 ? 41 : 29, e.Palavra(), e.Tamanho(), &codigo, 1);
        if (RequisicaoRecusada()) return -100;
    }
    if (n < 1) return -5;
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        // Unlike the query step, a refusal here is always -40, whatever the reply code.
        return -40;
    }
    Comprovante* comprovante = ComprovanteNavro();
    // Without a receipt object the transaction still succeeds; only loading and delivery are
    // skipped. It is cleared first so that nothing of an earlier receipt remains.
    if (comprovante) {
        ComprovanteLimpa(comprovante);
        ComprovanteDefineCodigo(comprovante, "00");
        ComprovanteCarregaResposta(comprovante, "00", 0, 1, RespostaNavro(), n, 0);
    }
    std::string display;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& r) {
        if (!r.estendido && r.codigo == 'D')
            display.assign(reinterpret_cast<const char*>(r.dados),
                           static_cast<std::size_t>(r.tamanho));
    });
    if (!display.empty()) ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, display.c_str(), nullptr);
    // The customer copy decides for both: without it neither copy is delivered. The receipt is
    // cleared only after both have gone out.
    if (comprovante && comprovante->via[kViaCliente]) {
        ComprovanteEntregaVias(comprovante, kViaCliente, 0);
        ComprovanteEntregaVias(comprovante, kViaEstabelecimento, 1);
        ComprovanteLimpa(comprovante);
    }
    return 0;
}

// ---- Typed product list ----

namespace {

// One answer of the item-by-item list: 0, -2 refused.
int32_t Pergunta(int32_t comando, int32_t tipoCampo, uint16_t minimo, uint16_t maximo,
                 const std::string& texto, char* resposta) {
    // Makes the answer an empty string even if the call leaves the buffer untouched.
    resposta[0] = '\0';
    return ColetaCampo(comando, tipoCampo, minimo, maximo, texto.c_str(), resposta) == COLETA_OK
               ? 0
               : -2;
}

// Checks the characters only, not how many separators there are or where they stand.
bool QuantidadeValida(const char* t) {
    if (!*t) return false;
    for (; *t; ++t)
        if (!((*t >= '0' && *t <= '9') || *t == '.' || *t == ',')) return false;
    return true;
}

// "1", "1,5", "1.25" as a quantity with two decimals ("1.00", "1.50", "1.25"): a point, as
// the comma separates the item's parts.
std::string QuantidadeDuasDecimais(const char* t) {
    std::string inteira, decimais;
    bool separador = false;
    for (; *t; ++t) {
        if (*t == '.' || *t == ',') {
            separador = true;
            continue;
        }
        (separador ? decimais : inteira).push_back(*t);
    }
    // ",5" becomes "0.50".
    if (inteira.empty()) inteira = "0";
    // Padding comes before the cut, and extra decimals are dropped, not rounded: "1,5" gives
    // "1.50" and "1,239" gives "1.23".
    decimais = (decimais + "00").substr(0, 2);
    return inteira + "." + decimais;
}

// A total value must end in ',' and exactly two characters.
bool ValorValido(const char* t) {
    // "12,50" passes; "1250" and "12,5" are asked again.
    const char* virgula = std::strrchr(t, ',');
    return virgula && std::strlen(virgula + 1) == 2;
}

// Adds items until an empty code ends the list. Invalid quantities and values are asked again,
// while a refused question returns -2 and the caller then stores none of the items.
int32_t ColetaProdutosSeparadamente(std::string& lista) {
    const std::string decimais = std::string(" (2 ") + TextoMensagem(8994) + ")";
    for (;;) {
        // Each buffer is larger than the maximum length asked for it below, leaving room for the
        // terminator.
        char codigo[8], descricao[24], quantidade[16], valor[16];
        if (Pergunta(CMD_COLETA_CAMPO, 1026, 0, 6, TextoMensagem(55), codigo) != 0) return -2;
        if (!codigo[0]) return 0;
        if (Pergunta(CMD_COLETA_CAMPO, 1025, 0, 20, TextoMensagem(84), descricao) != 0) return -2;
        for (;;) {
            if (Pergunta(CMD_COLETA_CAMPO, 1027, 1, 12, TextoMensagem(127) + decimais,
                         quantidade) != 0)
                return -2;
            if (QuantidadeValida(quantidade)) break;
            Mensagem22(312);
        }
        for (;;) {
            if (Pergunta(CMD_COLETA_VALOR, 2083, 1, 12, TextoMensagem(311) + decimais, valor) != 0)
                return -2;
            if (ValorValido(valor)) break;
            Mensagem22(2);
        }
        // Keeping only the digits turns the value into hundredths: "12,50" becomes "1250".
        std::string digitos;
        for (const char* c = valor; *c; ++c)
            if (*c >= '0' && *c <= '9') digitos.push_back(*c);
        // Code 123, description OLEO, quantity "1,5" and value "12,50" add "123,OLEO,1.50,1250;".
        lista += std::string(codigo) + "," + descricao + "," + QuantidadeDuasDecimais(quantidade) +
                 "," + digitos + ";";
    }
}

} // namespace

int32_t ColetaProdutosCartaoCombustivelGenerico(PassoFluxo*) {
    std::string lista;
    try {
        if (!Ajustes().coletaDadosProdutoSeparadamente) {
            std::vector<char> resposta(1024 + 1, '\0');
            if (ColetaCampo(CMD_COLETA_CAMPO, 1115, 0, 1024, TextoMensagem(222), resposta.data()) !=
                COLETA_OK)
                return -2;
            resposta.back() = '\0';
            lista = resposta.data();
        } else if (ColetaProdutosSeparadamente(lista) != 0) {
            return -2;
        }
    } catch (const std::bad_alloc&) {
        TraceTexto("ColetaProdutosCartaoCombustivelGenerico", "Erro", "Falta de memoria(1)");
        return -4;
    }
    // An empty list is not an error: slot 152 keeps what it held and the flow goes on.
    if (!lista.empty() && ArmazenaCampo(kCampoProdutosDigitados, lista.c_str()) != 0) {
        TraceTexto("ColetaProdutosCartaoCombustivelGenerico", "Erro", "ColocaCampo retornou erro");
        return -4;
    }
    return RET_PROXIMO;
}

// ---- Banco Ibi withdrawals ----

int32_t ConsultaCiclosCartao(PassoFluxo*) {
    int32_t tamanho;
    uint16_t palavra;
    {
        EscritorCampos e;
        e.Texto("115").Adm().Texto(CampoPreenchido(7) ? "1" : "2").CampoDigitos(2).Cartao();
        e.Campo(17).Campo(15).Campo(9).CampoDigitos(18).CampoDigitos(21);
        e.Tag("CSEG:", 10).Tag("CICLOS:", 41).Texto("TRN:6");
        if (e.Excedida()) {
            // Cleared by hand, since this is the path where nothing is sent. A scope guard in this
            // block would act before the send further down.
            LimpaRequisicaoNavro();
            return -100;
        }
        // Taken out of the writer, which ends with the block, because the send below needs both.
        tamanho = e.Tamanho();
        palavra = e.Palavra();
    }
    if (ParametrosChamadaAtual().trataConsultaSaqueComSaque) {
        const int32_t r = EnviaRecebeConsultaLista(100, 3, 63, palavra, tamanho);
        if (r == RET_PROXIMO && ParametrosChamadaAtual().trataConsultaSaqueComSaque)
            return RET_PROXIMO;
        return r;
    }
    return EnviaRecebeConsultaSimples(100, 3, 63, palavra, tamanho, 0);
}

namespace {

int32_t EnviaSaque(const EscritorCampos& e, int32_t resultadoBase, int32_t requisicao,
                   const char* codigoMensagem, int32_t nome) {
    const LimpezaRequisicaoNavro limpeza;
    if (e.Excedida()) return -100;
    int32_t tamanhoResposta = 0;
    // Base 100, the withdrawal, passes the extra text 148; the cancellation uses base 110 and
    // passes none.
    return EnviaRecebeTransacao(resultadoBase, 3, requisicao, e.Palavra(), e.Tamanho(),
                                &tamanhoResposta, "11", codigoMensagem, TextoMensagem(nome),
                                resultadoBase == 100 ? TextoMensagem(148) : nullptr);
}

} // namespace

int32_t ExecutaSaqueCartao(PassoFluxo*) {
    EscritorCampos e;
    e.Texto("115").Adm().Cartao().CampoDigitos(2).Campo(9);
    // Field 17 above 1 means instalments: "3" sends "3" with "0203" and message 66; "1" sends "1"
    // with "0200" and message 67.
    const bool parcelado = ConverteTextoParaInt(ObtemCampo(17)) > 1;
    e.Texto(parcelado ? ObtemCampo(17) : "1");
    e.Tag("CSEG:", 10).Tag("DTEMCART:", 65).Tag("CICLOS:", 41);
    return EnviaSaque(e, 100, 73, parcelado ? "0203" : "0200", parcelado ? 66 : 67);
}

int32_t CancelaSaqueCartao(PassoFluxo*) {
    EscritorCampos e;
    e.Texto("115").Adm().Cartao().CampoDigitos(28).Campo(13).Campo(26);
    return EnviaSaque(e, 110, 74, "0200", 12882);
}

// ---- Fuel-card key data ----

int32_t ConsultaChaveCombustivel() {
    int32_t n;
    uint16_t codigo = 0;
    {
        EscritorCampos e;
        e.Numero(ObtemCodigoRede()).Adm().Texto("1");
        if (CampoPreenchido(7) || CampoPreenchido(14))
            e.Cartao();
        else
            e.CartaoTexto(CampoOuVazio(ObtemCampo(353)));
        n = EnviaConsulta(e, 21, &codigo);
    }
    if (n < 0) return n;
    uint8_t chaves[kTamanhoChavesConsulta];
    bool achou = false;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& r) {
        if (achou || r.estendido || r.codigo != '3') return;
        // A record of another size is traced and skipped, so a later '3' record can still be used;
        // after the first good one the rest are ignored. The exact match also keeps the copy below
        // within both buffers.
        if (r.tamanho != kTamanhoChavesConsulta) {
            TraceInteiro("ConsultaChaveCombustivel", "TamanhoChaves", r.tamanho);
            return;
        }
        std::memcpy(chaves, r.dados, sizeof chaves);
        achou = true;
    });
    // Leaves before the replacement, so the key data already held stays in force.
    if (!achou) return -40;
    DefineChavesConsulta(chaves, kTamanhoChavesConsulta);
    // The key data must not remain on the stack once it has been handed over.
    ApagaBufferSeguro(chaves, sizeof chaves);
    return 0;
}
