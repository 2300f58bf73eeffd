/*
 * Sells electronic PINs, for games (655) or other services (656), through request 241 to the
 * server. A sale runs along the fluxoPin table: the publisher menu, the value menu or a value
 * already in slot 0, then the payment menu or a sale without payment. The menu steps leave their
 * choices in numbered slots, from which the request builders read them, while the lists and
 * switches they share stay in estado. A fresh working key goes out under the transport key with
 * each sale, and the PIN in the reply is opened with it and printed on the receipt.
 */
#include "services/PinGenerico.h"

#include "engine/FluxosNavro.h"
#include "engine/RegistrosFluxo.h"
#include "engine/SenhaOperador.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/TabelaAjustes.h"
#include "messages/EscritorCampos.h"
#include "messages/PercorreResposta.h"
#include "security/Des.h"
#include "security/Md5.h"
#include "services/CamposHAprovacao.h"
#include "services/RecargaCelular.h"

#include "PlatAleatorio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace fluxo;

constexpr int32_t kRequisicaoPin = 241;
constexpr uint32_t kServicoPin = 106;
constexpr int32_t kJogos = 655;
constexpr int32_t kOutros = 656;
constexpr std::size_t kMaximoConfirmacao = 512;
constexpr int32_t kCampoForma = 1;
constexpr int32_t kCampoChave = 289;
constexpr int32_t kCampoAutorizador = 304;
constexpr int32_t kCampoFilial = 305;
constexpr int32_t kCampoNome = 306;
constexpr int32_t kCampoValor = 307;
constexpr int32_t kCampoChaveValor = 308;

// Re-read at the start of every call; index 0 games, 1 other.
struct Configuracao {
    // The address of each entry is handed to the menu registration, so this object has to stay in
    // place while its values are re-read.
    int32_t incluiMenu[2] = {0, 0};
    int32_t reduzido[2] = {0, 0};
    int32_t confirmaDados[2] = {0, 0};
    int32_t troco[2] = {0, 0};
    char cep[11] = {};
};
Configuracao cfg;

// State of one transaction, put back to its defaults by CarregaConfiguracaoPinGenerico. The flow
// table holds pointers to modo, valorDoHost, faixa and the four payment switches, so changing one
// of them changes which steps and options are taken.
struct Estado {
    int32_t funcao = 0;
    // A nonzero modo leads to this module's payment menu, while 0 leads to the sale without
    // payment. A nonzero valorDoHost takes the value from slot 0 instead of the value menu.
    int32_t modo = 1, valorDoHost = 0;
    int32_t dinheiro = 1, cheque = 1, debito = 1, credito = 1;
    int32_t faixa = 0;
    int64_t minimo = 0, maximo = 0;
    int32_t cartaoEmCurso = 0;
    bool formasRecebidas = false;
    std::vector<PublisherPin> publishers;
    ListaProdutosRecarga valores;
};
Estado estado;

// Anything but 656 gives index 0, even an unset function, so callers test FuncaoValida first.
int32_t Indice() {
    return estado.funcao == kOutros ? 1 : 0;
}
bool FuncaoValida() {
    return estado.funcao == kJogos || estado.funcao == kOutros;
}

// True when the result was accepted. A null text is delivered as an empty one, so slots can be
// passed straight in.
bool Entrega(int32_t tipo, const char* texto) {
    return RecebeResultado(tipo, texto ? texto : "") == 0;
}
void Mostra(int32_t comando, const char* texto) {
    ColetaCampo(comando, -1, 0, 0, texto, nullptr);
}
// Cuts spaces and NUL bytes from both ends and keeps those in the middle. A text made up of them
// alone comes back empty.
std::string Apara(std::string_view t) {
    std::size_t a = 0, b = t.size();
    while (a < b && (t[a] == ' ' || t[a] == '\0'))
        ++a;
    while (b > a && (t[b - 1] == ' ' || t[b - 1] == '\0'))
        --b;
    return std::string(t.substr(a, b - a));
}
// The view points at the record's own bytes without copying them, so it must not be kept longer
// than they last.
std::string_view Dados(const RegistroServicoBruto& r) {
    return {reinterpret_cast<const char*>(r.dados), static_cast<std::size_t>(r.tamanho)};
}
bool Hexadecimal(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The transport key of the installation (8 bytes); false when it is absent or malformed.
struct ChaveTransporte {
    // Holds the key for the length of one scope. Copying is disabled so that the destructor's wipe
    // covers the single instance.
    uint8_t chave[8] = {};
    bool valida = false;
    ChaveTransporte() {
        TextoApagado<65> texto;
        const int32_t n = LeAjusteTexto(ArquivoConfiguracao(), "Seguranca",
                                        "ChaveTransportePinGenerico", texto.t, sizeof texto.t);
        // The setting must be exactly 16 hexadecimal digits, which make the 8 key bytes. In every
        // other case valida stays false, and the sale steps refuse before sending.
        if (n != 16) return;
        for (int32_t i = 0; i < 16; ++i)
            if (!Hexadecimal(texto.t[i])) return;
        HexParaBytes(chave, texto.t, 8);
        valida = true;
    }
    ~ChaveTransporte() { ApagaBufferSeguro(chave, sizeof chave); }
    ChaveTransporte(const ChaveTransporte&) = delete;
    ChaveTransporte& operator=(const ChaveTransporte&) = delete;
};

// ---- Consultations ----

// A publisher ('J', 'A') or value ('U', 'F') list. 0 stored, -5, -100 or the reply code.
int32_t FazConsultaPinGenerico(const char* consulta) {
    const char* funcao = "FazConsultaPinGenerico";
    // Codes 202 and 152 ask for values, the others used here (201 and 151) for publishers. This
    // choice decides which fields are sent, which list is replaced and which reply records count.
    const bool valores = std::strcmp(consulta, "202") == 0 || std::strcmp(consulta, "152") == 0;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    e.Numero(static_cast<int32_t>(kServicoPin)).Adm().Texto(consulta);
    if (valores) {
        // A value list belongs to one publisher, so slots 304 and 305 must already have been
        // filled by DefineOpcaoPublishers.
        if (!CampoPreenchido(kCampoAutorizador) || !CampoPreenchido(kCampoFilial)) {
            TraceTexto(funcao, "Consulta", "Autorizador/Publisher nulo");
            return -100;
        }
        e.Campo(kCampoAutorizador).Campo(kCampoFilial);
    }
    e.Se(ObtemGrupoPagamento() == 1, "GRUPOPAG:1");
    if (e.Excedida()) return -100;
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(0, kRequisicaoPin, 0, e.Tamanho(), &codigo, 1);
    if (n < 0) {
        TraceTexto(funcao, "Consulta", "Erro de comunicacao");
        return -5;
    }
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return codigo;
    }
    bool guardado = false;
    // The old list is dropped once the server has answered with code 0. After a communication
    // error or a refusal the earlier list is still in estado.
    if (valores)
        estado.valores = {};
    else
        estado.publishers.clear();
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& s) {
        const std::string_view d = Dados(s);
        // Four bytes are the least that can be used: three of identifier and the type letter read
        // below as d[3].
        if (s.codigoReal != 'Q' || d.size() < 4) return;
        // The payment-forms record is taken before the test for extended records, so both kinds
        // are accepted. It does not count as a stored list.
        if (d.substr(0, 3) == "026") {
            SalvaServicoNovaFormaPagamento(static_cast<int32_t>(d.size() - 3), d.data() + 3, 1);
            return;
        }
        if (!s.estendido || d.substr(0, 3) != "017") return;
        // The type letter must match the question asked. A publisher list in reply to a value
        // query is passed over, and the query then ends with -5.
        if (!valores && (d[3] == 'J' || d[3] == 'A')) {
            LeListaPublishersPin(d.substr(4), estado.publishers);
            guardado = true; // an empty list is told apart by the menu
        } else if (valores && (d[3] == 'U' || d[3] == 'F')) {
            LeListaProdutosRecarga(d.substr(4), estado.valores);
            // A product or a range is needed for success; a list that brought messages alone does
            // not count.
            guardado |= !estado.valores.produtos.empty() || !estado.valores.faixas.empty();
        }
    });
    if (!guardado) {
        TraceTexto(funcao, "Consulta", "Nao veio servico X");
        ExibeMensagemResposta(0, RespostaNavro(), 0);
        return -5;
    }
    return 0;
}

// FazConsultaPinGenerico returns the server's code as a positive number, while the steps report
// errors as negatives: 51 becomes -51, and -5 stays -5.
int32_t ResultadoPasso(int32_t r) {
    return r > 0 ? -r : r;
}

// ---- Steps ----

int32_t SelecionaFuncao(int32_t codigo) {
    // The function must be set before the other steps, which refuse to run without it. Its code
    // also goes to slot 12 when the payment is chosen in this module.
    estado.funcao = codigo;
    if (estado.modo && ArmazenaCampo(12, std::to_string(codigo).c_str()) != 0) return -4;
    return RET_PROXIMO;
}
int32_t SelecionaPinJogos(PassoFluxo*) {
    return SelecionaFuncao(kJogos);
}
int32_t SelecionaPinRecarga(PassoFluxo*) {
    return SelecionaFuncao(kOutros);
}
int32_t SelecionaFuncao2(PassoFluxo*) {
    // Codes 2 and 3 are read back by ExecutaPagamentoCartaoPinGenerico to choose between the debit
    // and credit flows, so this step has to come right before it.
    DefineCodigoFuncaoAtual(2);
    return RET_PROXIMO;
}
int32_t SelecionaFuncao3(PassoFluxo*) {
    DefineCodigoFuncaoAtual(3);
    return RET_PROXIMO;
}

// Declared ahead because the steps jump into the table. Its labels count from 1 and its indexes
// from 0, so fluxoPin[19] is the step labelled 20. The main path is 22 (publisher), 23 (value from
// slot 0, straight to 20) or 24 to 27 (value list, choice, typed value, delivery), then 20, which
// goes to 19 for the payment menu or to 21 for the sale without payment. Inserting a step shifts
// each index after it.
extern PassoFluxo fluxoPin[];

int32_t DesviaMenuPagamentoPin(PassoFluxo* passo) {
    if (!FuncaoValida()) return -100;
    // Indexes 4 and 11 are the steps labelled 5 and 12, the payment menus of games and of the
    // others. They differ in the second number of their options.
    passo->Proximo = &fluxoPin[estado.funcao == kJogos ? 4 : 11];
    return RET_DESVIA;
}

// Asks the server for the publishers and builds the menu in list order, which
// DefineOpcaoPublishers relies on to turn the item number back into an entry.
int32_t PreparaMenuPublishers(PassoFluxo*) {
    if (!FuncaoValida()) return -20;
    const int32_t r = FazConsultaPinGenerico(estado.funcao == kJogos ? "201" : "151");
    if (r != 0) {
        TraceTexto("PreparaMenuPublishers", "Consulta", "FazConsultaPinGenerico retornou erro");
        return ResultadoPasso(r);
    }
    // The query counts an empty publisher list as a success, so it has to be caught here before a
    // menu without items is built.
    if (estado.publishers.empty()) {
        TraceTexto("PreparaMenuPublishers", "Consulta", "Qtd publishers zerado");
        return -1;
    }
    std::vector<std::string> textos;
    for (const auto& p : estado.publishers)
        textos.push_back(p.nome);
    return MontaTextoMenuItens(textos);
}

// Items count from 1, so item 1 is entry 0, and a number outside the list gives -41. Slots 304 and
// 305 identify the publisher in the value query and in the sale, and slot 306 keeps the name for
// the results.
int32_t DefineOpcaoPublishers(int32_t item, PassoFluxo**) {
    if (item < 1 || static_cast<std::size_t>(item) > estado.publishers.size()) return -41;
    const PublisherPin& p = estado.publishers[static_cast<std::size_t>(item - 1)];
    if (ArmazenaCampo(kCampoAutorizador, p.autorizador.c_str()) != 0 ||
        ArmazenaCampo(kCampoFilial, p.filial.c_str()) != 0 ||
        ArmazenaCampo(kCampoNome, p.nome.c_str()) != 0)
        return -4;
    return Entrega(2066, p.nome.c_str()) ? RET_PROXIMO : -2;
}

// Runs after the publisher was chosen, since the query sends its two slots. The lists stay in
// estado for the menu step that follows.
int32_t ObtemListaValoresPublisher(PassoFluxo*) {
    if (!FuncaoValida()) return -20;
    const int32_t r = FazConsultaPinGenerico(estado.funcao == kJogos ? "202" : "152");
    if (r != 0) {
        TraceTexto("ObtemListaValoresPublisher", "Consulta",
                   "FazConsultaPinGenerico retornou erro");
        return ResultadoPasso(r);
    }
    return RET_PROXIMO;
}

// Lists the products first and the ranges after them. DefineOpcaoValoresPinGenerico decodes the
// item number by that order, so both must change together.
int32_t PreparaMenuValoresPinGenerico(PassoFluxo*) {
    if (!FuncaoValida()) return -20;
    const bool reduzido = cfg.reduzido[Indice()] != 0;
    std::vector<std::string> textos;
    for (const auto& p : estado.valores.produtos) {
        std::string t;
        if (reduzido) {
            // The short label is the value, followed by the bonus and the days when they are above
            // 0, the days written like "30d".
            t = ValorTextoRecarga(p.valor);
            if (p.bonus > 0) t += " " + ValorTextoRecarga(p.bonus);
            if (p.dias > 0) t += " " + std::to_string(p.dias) + "d";
        } else {
            t = TextoProdutoRecarga(p, false);
        }
        textos.push_back(t);
    }
    // Switches on the step that collects a typed value, which is of use just when the list has a
    // range.
    estado.faixa = !estado.valores.faixas.empty();
    for (const auto& f : estado.valores.faixas)
        textos.push_back(TextoFaixaRecarga(f.minimo, f.maximo, reduzido));
    // The server's messages are delivered before the menu text is returned, so they reach the
    // receiver ahead of the choice.
    for (const auto& m : estado.valores.mensagens)
        if (!Entrega(2067, m.c_str())) return -2;
    return MontaTextoMenuItens(textos);
}

int32_t DefineOpcaoValoresPinGenerico(int32_t item, PassoFluxo**) {
    if (!FuncaoValida()) return -20;
    if (item < 1) return -41;
    const auto k = static_cast<std::size_t>(item - 1);
    const auto& v = estado.valores;
    const bool reduzido = cfg.reduzido[Indice()] != 0;
    // Numbers past the products are ranges. With 3 products and 2 ranges, item 4 gives k = 3 and f
    // = 0, the first range, while item 6 gives f = 2 and is refused with -41.
    if (k >= v.produtos.size()) {
        const std::size_t f = k - v.produtos.size();
        if (f >= v.faixas.size()) return -41;
        estado.minimo = v.faixas[f].minimo;
        estado.maximo = v.faixas[f].maximo;
        const std::string rs = reduzido ? "" : std::string(TextoMensagem(107)) + " ";
        const std::string t = std::string(TextoMensagem(180)) + " " + rs +
                              ValorTextoRecarga(estado.minimo) + " a " + rs +
                              ValorTextoRecarga(estado.maximo);
        // Message 2085 is the prompt of the step that collects the value, so the limits of the
        // chosen range are written into it before that step runs.
        DefineTextoMensagem(2085, t.c_str());
        if (!v.faixas[f].chave.empty() &&
            ArmazenaCampo(kCampoChaveValor, v.faixas[f].chave.c_str()) != 0)
            return -4;
        // Goes on to the collection step, where ValidaValorVariavelPinGenerico checks the typed
        // value against the limits just stored.
        return RET_PROXIMO;
    }
    const ProdutoRecarga& p = v.produtos[k];
    // With confirmation on, -2 ends the step, 0 shows the menu again, and other answers accept the
    // product. Nothing is stored before the answer.
    if (cfg.confirmaDados[Indice()]) {
        const int32_t r = PerguntaOperadorRecarga(TextoConfirmacaoProdutoRecarga(p, 5891));
        if (r == -2) return -2;
        if (r == 0) return RET_REPETE;
    }
    if (ArmazenaCampo(kCampoValor, std::to_string(p.valor).c_str()) != 0) {
        TraceTexto("DefineOpcaoValoresPinGenerico", "Erro", "Falta memoria (1)");
        return -4;
    }
    if (!p.chave.empty() && ArmazenaCampo(kCampoChaveValor, p.chave.c_str()) != 0) {
        TraceTexto("DefineOpcaoValoresPinGenerico", "Erro", "Falta memoria (2)");
        return -4;
    }
    // A product has a fixed value, already in slot 307, so the step that collects a typed value is
    // skipped.
    return RET_SALTA;
}

int32_t ValidaValorVariavelPinGenerico(PassoFluxo*) {
    const std::string digitos = CampoDigitosSemZeros(kCampoValor);
    // An empty field or one of more than 12 digits becomes -1 and fails the test below, so a very
    // long number is never converted.
    const int64_t v =
        digitos.empty() || digitos.size() > 12 ? -1 : ConverteTextoParaInt64(digitos.c_str());
    // Both limits are included: for 1000 to 5000, 1000 and 5000 pass and 999 is refused. Zero is
    // refused even when the minimum is 0.
    if (v > 0 && v >= estado.minimo && v <= estado.maximo) return RET_PROXIMO;
    Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(2));
    return RET_REPETE;
}

// Products and typed values meet here, both with the value in slot 307.
int32_t EntregaValorPinGenerico(PassoFluxo*) {
    return Entrega(591, ObtemCampo(kCampoValor)) ? RET_PROXIMO : -2;
}

// Used when the value came with the call, in slot 0. It is copied to slot 307 as digits without
// leading zeros, and the jump goes to step 20, past the value query and menu.
int32_t ObtemValorPinHost(PassoFluxo*) {
    if (!CampoPreenchido(0)) return -41;
    std::string d = ObtemCampo(0);
    ExtraiDigitosSemZeros(d.data());
    // The digits are extracted in place and may end earlier than the string did, so its size is
    // brought back to the new terminator. A value of zeros leaves nothing and gives -41.
    d.resize(std::strlen(d.c_str()));
    if (d.empty()) return -41;
    if (ArmazenaCampo(kCampoValor, d.c_str()) != 0) return -4;
    return RET_DESVIA;
}

// Narrows the later payment menu by the choice in slot 327, made at steps 38 or 44: "1" leaves
// cash alone, "6" leaves debit and credit. The "1" choice passes through the operator password at
// step 35 first.
int32_t DefineFormasPagamentoPinGenerico(PassoFluxo*) {
    const std::string forma = CampoOuVazio(ObtemCampo(327));
    if (forma == "1") {
        estado.dinheiro = 1;
        estado.cheque = estado.debito = estado.credito = 0;
    } else if (forma == "6") {
        estado.dinheiro = estado.cheque = 0;
        estado.debito = estado.credito = 1;
    } else {
        return -20;
    }
    return RET_PROXIMO;
}

// ---- Working key ----

// A new working key, its protected form in slot 289. 0, -1 no random source, -4 memory.
int32_t GeraWorkingKeyPinGenerico(const ChaveTransporte& transporte) {
    uint8_t aleatorio[8] = {}, digest[MD5_TAMANHO_DIGEST] = {}, protegida[8] = {};
    // The destructor wipes the random bytes and the digest on each way out, including the failures
    // below.
    struct Apaga {
        uint8_t *a, *b;
        ~Apaga() {
            ApagaBufferSeguro(a, 8);
            ApagaBufferSeguro(b, MD5_TAMANHO_DIGEST);
        }
    } apaga{aleatorio, digest};
    if (plat::AleatorioBytes(aleatorio, 8) != 0) return -1;
    Md5Calcula(aleatorio, sizeof aleatorio, digest);
    // The digest has 16 bytes and DES takes a block of 8, so its first half is the working key. It
    // is encrypted under the transport key, and just this protected form is kept, as 16
    // hexadecimal digits in slot 289, until the reply is read.
    DesProcessaBloco(0, digest, transporte.chave, protegida);
    char hex[17] = {};
    BytesParaHex(hex, protegida, 8);
    if (ArmazenaCampo(kCampoChave, hex) != 0) {
        TraceTexto("GeraWorkingKeyPinGenerico", "Erro", "Erro falta memoria");
        return -4;
    }
    return 0;
}

// ---- The sale's reply ----

void EntregaFormasPagamentoPinGenerico() {
    // Announces the payment forms according to the switches in estado. It is used for a sale
    // without payment when the server sent no 026 record of its own.
    Entrega(730, "0");
    if (estado.dinheiro) Entrega(731, "0");
    if (estado.cheque) Entrega(731, "1");
    if (estado.debito) Entrega(731, "2");
    if (estado.credito) Entrega(731, "3");
    Entrega(731, "6");
}

void Servico026(std::string_view d) {
    // Marks that the server named the payment forms, which keeps the default list from being
    // delivered as well.
    estado.formasRecebidas = true;
    TrataServico026Recarga(d, estado.modo != 0);
}

// Sends the sale, reads the reply's records, makes the sale pending, delivers the results and then
// concludes it. A positive return is the server's refusal code, 0 a finished sale and a negative
// one an error.
int32_t EnviaRecebeNavroPinGenerico(uint16_t palavra, int32_t tamanho, int32_t entrega,
                                    const char* codigoMensagem, const char* texto1,
                                    const char* texto2) {
    const char* funcao = "EnviaRecebeNavroPinGenerico";
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(1, kRequisicaoPin, palavra, tamanho, &codigo, 1);
    if (n < 1) return -5;
    Comprovante* comprovante = ComprovanteNavro();
    bool comprovanteOk = false;
    // Without a receipt object comprovanteOk stays false, and the test for required data returns
    // -5 before the pointer is used further on.
    if (comprovante) {
        ComprovanteLimpa(comprovante);
        comprovanteOk =
            ComprovanteCarregaResposta(comprovante, "12", 1, 2, RespostaNavro(), n, 0) > 0;
    }
    LimpaTextoDisplay();
    std::string z, a, versao;
    bool temZ = false, temA = false, temD = false, temPin = false;
    PinClaro pin;
    // The transport key is read again here for the reply, and wiped when the function returns.
    const ChaveTransporte transporte;
    // One pass gathers the records in whatever order they come. The decision waits until the end,
    // because the receipt, the confirmation data and the PIN are all needed.
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& s) {
        const std::string_view d = Dados(s);
        if (s.estendido) {
            if (s.codigoReal != 'Q' || d.size() < 4) return;
            if (d.substr(0, 3) == "026") {
                Servico026(d);
            } else if (d.substr(0, 3) == "017" && !temPin) {
                // The first PIN record that can be read wins. One that fails leaves temPin false,
                // so a later one in the same reply can still be used.
                if (!transporte.valida) {
                    TraceTexto(funcao, "Pin", "Chave de criptografia nula");
                    return;
                }
                temPin = LeRegistroPinGenerico(d.substr(3), ObtemCampo(kCampoChave),
                                               transporte.chave, pin) == 0;
                if (!temPin) TraceTexto(funcao, "Pin", "TrataPinCriptografado retornou erro");
            }
            return;
        }
        switch (s.codigo) {
        case 'Z':
            // Cut to the size that the confirmation buffer below is built for.
            z.assign(d.substr(0, kMaximoConfirmacao));
            temZ = true;
            ArmazenaCampo(132, "S");
            break;
        case 'D':
            DefineTextoDisplay(d.data(), static_cast<int32_t>(d.size()));
            temD = true;
            break;
        case 'A':
            a.assign(d.substr(0, 175));
            temA = true;
            break;
        case 'v':
            // Kept when it has at least 15 bytes and starts with six zeros; it then goes into the
            // confirmation text.
            if (d.size() >= 15 && d.substr(0, 6) == "000000") versao.assign(d.substr(0, 15));
            break;
        case 'Q':
            if (d.size() > 3 && d.substr(0, 3) == "026") Servico026(d);
            break;
        default:
            break;
        }
    });
    // The code is tested after the pass, so a refused reply may already have yielded a PIN. It is
    // released, and the pending request erased, before the message is shown.
    if (codigo != 0) {
        pin.Libera();
        ApagaRequisicaoPendente();
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return codigo;
    }
    // The confirmation data, the receipt and the PIN are all required. If one is missing the sale
    // ends with -5 and nothing is recorded as pending here.
    if (!temZ || !comprovanteOk || !temPin) {
        pin.Libera();
        TraceTexto(funcao, "Resposta", "Dados obrigatorios ausentes");
        ExibeMensagemResposta(0, RespostaNavro(), 0);
        return -5;
    }
    if (!estado.formasRecebidas && estado.modo == 0) EntregaFormasPagamentoPinGenerico();
    char confirmacao[kMaximoConfirmacao + 1] = {};
    MontaConfirmacaoRecarga(z, versao, static_cast<int32_t>(kServicoPin),
                            ObtemGrupoPagamento() == 1, confirmacao, sizeof confirmacao);
    // Slot 0 takes the value sold, since it may have been chosen in a menu rather than given with
    // the call.
    if (ArmazenaCampo(0, CampoOuVazio(ObtemCampo(kCampoValor))) != 0) return -4;
    GuardaPendenteTerminal pendente(kRequisicaoPin);
    // The pending record is written before the receipt and the PIN are handed over, and Conclui is
    // called after the last delivery. A return in between leaves without Conclui, so a new
    // delivery belongs between these two points.
    if (pendente.Grava(kServicoPin, confirmacao, static_cast<int32_t>(std::strlen(confirmacao)),
                       0) != 0) {
        TraceTexto(funcao, "Pendente", "nao gravado");
        return -30;
    }
    // Set by the card payment, which delivers this receipt itself once the sale has returned.
    const bool retem = IndicadoresResposta().RetemComprovante != 0;
    if (temD) Mostra(CMD_MENSAGEM, TextoDisplay());
    if (!Entrega(2066, ObtemCampo(kCampoNome)) || !Entrega(2068, ObtemCampo(kCampoValor)))
        return -2;
    // Cash, cheque and form "5" deliver their payment code and texts here. The card forms and the
    // sale without payment pass 0 and skip them.
    if (entrega &&
        (!Entrega(100, codigoMensagem) || !Entrega(101, texto1) || !Entrega(102, texto2)))
        return -2;
    // The PIN replaces the %PIN% mark in both copies, which has to happen before either is
    // delivered. The clear text is released right after.
    if (cupomInsereCampo(comprovante, kViaCliente, pin.Texto(), "%PIN%") != 0 ||
        cupomInsereCampo(comprovante, kViaEstabelecimento, pin.Texto(), "%PIN%") != 0) {
        TraceTexto(funcao, "Comprovante", "Erro na insercao do pin no comprovante");
        return -100;
    }
    pin.Libera();
    if (!retem && (ComprovanteEntregaVias(comprovante, kViaCliente, 0) != 0 ||
                   ComprovanteEntregaVias(comprovante, kViaEstabelecimento, 0) != 0))
        return -2;
    if (temA && !EntregaBlocoARecarga(a, false)) return -2;
    // The confirmation goes out after the receipt, so a receipt that could not be delivered ends
    // the function before this point.
    if (RecebeResultadoComServidor(confirmacao) != 0) return -2;
    if (!retem) ComprovanteGuardaReimpressao(comprovante, kViaEstabelecimento);
    pendente.Conclui();
    return 0;
}

// ---- The sale ----

bool ValorValido() {
    return ValorRecargaValido(kCampoValor);
}

// The fields common to both sales, up to the protected working key.
void CamposVenda(EscritorCampos& e) {
    // Builds the start of the request from the slots, in the order the request uses: service,
    // operation (210 for games, 160 for the others), publisher, value and value key. The working
    // key must already be in slot 289.
    e.Numero(static_cast<int32_t>(kServicoPin))
        .Adm()
        .Texto(estado.funcao == kJogos ? "210" : "160")
        .Campo(kCampoAutorizador)
        .Campo(kCampoFilial)
        .CampoDigitos(kCampoValor)
        .Tag("CHVAL:", kCampoChaveValor);
    // The postal code tag is sent just when one is configured.
    if (cfg.cep[0]) e.P("CEP:").P(cfg.cep).Fim();
    e.P("WKCRIP:").P(ObtemCampo(kCampoChave)).Fim();
}

// The working key of the sale made; a refusal before anything is sent.
int32_t PreparaChave(const ChaveTransporte& transporte) {
    const char* funcao = "ExecutaVendaPinGenerico";
    if (!transporte.valida) {
        TraceTexto(funcao, "Chave", "Chave de criptografia nula");
        return -100;
    }
    // A memory error keeps its own code, -4; other failures of the key become -100. The caller
    // stops on both before building the request.
    const int32_t r = GeraWorkingKeyPinGenerico(transporte);
    if (r == -4) return -4;
    if (r != 0) {
        TraceTexto(funcao, "Chave", "Erro na geracao da chave de criptografia");
        return -100;
    }
    if (!CampoPreenchido(kCampoChave)) {
        TraceTexto(funcao, "Chave", "Chave de criptografia nula");
        return -100;
    }
    return 0;
}

// Sells with the payment form chosen in slot 1. The form, the change and the key are settled
// before the request is sent, so a failure in one of them leaves nothing to undo.
int32_t ExecutaVendaPinGenerico(PassoFluxo*) {
    const char* funcao = "ExecutaVendaPinGenerico";
    if (!FuncaoValida()) return -20;
    if (!ValorValido()) return -41;
    const std::string forma = CampoOuVazio(ObtemCampo(kCampoForma));
    struct Forma {
        const char* forma;
        const char* fpag;
        const char* codigo;
        int32_t texto1, texto2;
        int32_t entrega;
    };
    // Each row ties a form to its request tag, the result code and two message numbers, and
    // whether those results are delivered. The card forms have no tag, as their payment runs in a
    // flow of its own after the sale.
    static constexpr Forma kFormas[] = {
        {"1", "FPAG:0:%s:;", "9800", 118, 118, 1},  {"2", "FPAG:1:%s:;", "0000", 5633, 5633, 1},
        {"5", "FPAG:99:%s:;", "9900", 117, 117, 1}, {"3", nullptr, "0100", 43, 148, 0},
        {"4", nullptr, "0200", 38, 148, 0},
    };
    const Forma* f = nullptr;
    for (const Forma& k : kFormas)
        if (forma == k.forma) f = &k;
    if (!f) {
        TraceTexto(funcao, "FormaPagamento", "Forma de pagamento invalida");
        return -100;
    }
    std::string troco;
    if (forma == "1" && cfg.troco[Indice()]) {
        // The change is worked out before the sale, and a nonzero result cancels it. The text is
        // kept and shown after the sale succeeds.
        const int32_t r = TrocoDinheiroRecarga(
            ConverteTextoParaInt64(CampoOuVazio(ObtemCampo(kCampoValor))), troco);
        if (r != 0) return r;
    }
    const ChaveTransporte transporte;
    if (const int32_t r = PreparaChave(transporte); r != 0) return r;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    CamposVenda(e);
    if (f->fpag) {
        char fpag[48];
        // The value fills the row's template: form "1" with 1000 in slot 307 gives
        // "FPAG:0:1000:;".
        std::snprintf(fpag, sizeof fpag, f->fpag, CampoOuVazio(ObtemCampo(kCampoValor)));
        e.Texto(fpag);
    }
    e.Se(ObtemGrupoPagamento() == 1, "GRUPOPAG:1");
    if (e.Excedida()) return -100;
    const int32_t r = EnviaRecebeNavroPinGenerico(
        0, e.Tamanho(), f->entrega, f->codigo, TextoMensagem(f->texto1), TextoMensagem(f->texto2));
    if (r == 0 && !troco.empty()) Mostra(CMD_MENSAGEM_ESPERA, troco.c_str());
    return r;
}

// The sale for modo 0: no payment form is looked up and no FPAG tag is sent. With entrega 0, the
// code and texts passed here are not delivered.
int32_t ExecutaVendaPinGenericoSemPagamento(PassoFluxo*) {
    if (!FuncaoValida()) return -20;
    if (!ValorValido()) return -41;
    const ChaveTransporte transporte;
    if (const int32_t r = PreparaChave(transporte); r != 0) return r;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    CamposVenda(e);
    e.Se(ObtemGrupoPagamento() == 1, "GRUPOPAG:1");
    if (e.Excedida()) return -100;
    return EnviaRecebeNavroPinGenerico(0, e.Tamanho(), 0, "9999", TextoMensagem(117),
                                       TextoMensagem(117));
}

// ---- Card payment ----

int32_t ExecutaPagamentoCartaoPinGenerico(PassoFluxo*) {
    // Makes the PIN sale first and then the card payment, undoing the sale if a later part fails.
    // The steps before it must have set function code 2 or 3.
    const char* funcao = "ExecutaPagamentoCartaoPinGenerico";
    // Holds the PIN receipt back during the sale. The flag is cleared as soon as the sale returns,
    // whatever its result, so it does not reach the card's own reply.
    IndicadoresResposta().RetemComprovante = 1;
    // Stays 1 after this function ends, until the next reset, and is reported to other modules
    // through the pagamentoCartaoAtivo hook.
    estado.cartaoEmCurso = 1;
    RestauraLojaConfigurada();
    DefineAcumulaComprovante(0);
    int32_t r = ExecutaVendaPinGenerico(nullptr);
    IndicadoresResposta().RetemComprovante = 0;
    // A failed sale returns directly. From here on the sale exists, so each failure calls
    // DesfazRecargaCelular before returning.
    if (r != 0) return r;
    const int32_t modalidade = ObtemCodigoFuncaoAtual();
    PassoFluxo* cartao = modalidade == 2   ? FluxoTipoCartaoDebito()
                         : modalidade == 3 ? FluxoTipoCartaoCredito()
                                           : nullptr;
    if (!cartao) {
        TraceTexto(funcao, "Pin", "Modalidade invalida");
        DesfazRecargaCelular();
        return -100;
    }
    // The e-PIN's receipt held back goes before the card's own, so neither is lost.
    Comprovante* comprovante = ComprovanteNavro();
    if (ComprovanteEntregaVias(comprovante, kViaCliente, 0) != 0 ||
        ComprovanteEntregaVias(comprovante, kViaEstabelecimento, 0) != 0) {
        DesfazRecargaCelular();
        return -2;
    }
    ComprovanteGuardaReimpressao(comprovante, kViaEstabelecimento);
    DefineAcumulaComprovante(1);
    // The card flow takes its amount from slot 0, so the value sold is put there before it starts.
    if (ArmazenaCampo(0, CampoOuVazio(ObtemCampo(kCampoValor))) != 0) {
        DesfazRecargaCelular();
        return -4;
    }
    // The card flow runs under an abort point so that control returns here, and a nonzero result
    // undoes the PIN sale already made.
    r = ExecutaSobPontoAborto([cartao] { return InterpretaFluxo(cartao); });
    if (r != 0) DesfazRecargaCelular();
    return r;
}

int32_t VerificaPagamentoCartaoPinGenerico() {
    return estado.cartaoEmCurso;
}

// ---- Flow ----

PassoFluxo fluxoPin[] = {
    /* 1 */ Chamada(SelecionaFuncao2),
    /* 2 */ Final(ExecutaPagamentoCartaoPinGenerico),
    /* 3 */ Chamada(SelecionaFuncao3),
    /* 4 */ Final(ExecutaPagamentoCartaoPinGenerico),
    /* 5 */ Registro(PASSO_MENU, 4, kCampoForma, 731, 1, 1, -1, nullptr, nullptr, nullptr),
    /* 6 */ Opcao(118, 3291, 1, &estado.dinheiro, ExecutaVendaPinGenerico, nullptr),
    /* 7 */ Opcao(5633, 3292, 2, &estado.cheque, ExecutaVendaPinGenerico, nullptr),
    /* 8 */ Opcao(8, 3293, 3, &estado.debito, nullptr, &fluxoPin[0]),
    /* 9 */ Opcao(9, 3294, 4, &estado.credito, nullptr, &fluxoPin[2]),
    /* 10 */ FimMenu(),
    /* 11 */ Final(ExibeTrnNaoHabilitada),
    /* 12 */ Registro(PASSO_MENU, 4, kCampoForma, 731, 1, 1, -1, nullptr, nullptr, nullptr),
    /* 13 */ Opcao(118, 3313, 1, &estado.dinheiro, ExecutaVendaPinGenerico, nullptr),
    /* 14 */ Opcao(5633, 3314, 2, &estado.cheque, ExecutaVendaPinGenerico, nullptr),
    /* 15 */ Opcao(8, 3315, 3, &estado.debito, nullptr, &fluxoPin[0]),
    /* 16 */ Opcao(9, 3316, 4, &estado.credito, nullptr, &fluxoPin[2]),
    /* 17 */ FimMenu(),
    /* 18 */ Final(ExibeTrnNaoHabilitada),
    /* 19 */ ChamadaDesvio(DesviaMenuPagamentoPin, nullptr),
    /* 20 */ Desvio(&fluxoPin[18], &estado.modo),
    /* 21 */ Final(ExecutaVendaPinGenericoSemPagamento),
    /* 22 */
    Registro(PASSO_MENU_DINAMICO_FIXO, 5889, 0, 0, 0, 0, -1, nullptr, PreparaMenuPublishers,
             nullptr, DefineOpcaoPublishers),
    /* 23 */
    Registro(PASSO_CHAMADA_DESVIO, 0, 0, 0, 0, 0, -1, &estado.valorDoHost, ObtemValorPinHost,
             &fluxoPin[19]),
    /* 24 */ Chamada(ObtemListaValoresPublisher),
    /* 25 */
    Registro(PASSO_MENU_DINAMICO_FIXO, 5890, 0, 0, 0, 0, -1, nullptr, PreparaMenuValoresPinGenerico,
             nullptr, DefineOpcaoValoresPinGenerico),
    /* 26 */
    Coleta(2085, kCampoValor, 2068, 1, 13, &estado.faixa, ValidaValorVariavelPinGenerico),
    /* 27 */ Chamada(EntregaValorPinGenerico),
    /* 28 */ Desvio(&fluxoPin[19]),
    /* 29 */ Chamada(SelecionaPinJogos),
    /* 30 */ Desvio(&fluxoPin[21]),
    /* 31 */ Chamada(SelecionaPinRecarga),
    /* 32 */ Desvio(&fluxoPin[21]),
    /* 33 */ Chamada(DefineFormasPagamentoPinGenerico),
    /* 34 */ Desvio(&fluxoPin[21]),
    /* 35 */ Coleta(2107, 332, -1, 0, 6, nullptr, VerificaSenhaOperador),
    /* 36 */ Desvio(&fluxoPin[32]),
    /* 37 */ Chamada(SelecionaPinJogos),
    /* 38 */ Registro(PASSO_MENU, 4, 327, 0, 1, 1, -1, nullptr, nullptr, nullptr),
    /* 39 */ Opcao(118, 3291, 1, nullptr, nullptr, &fluxoPin[34]),
    /* 40 */ Opcao(36, 3311, 6, nullptr, nullptr, &fluxoPin[32]),
    /* 41 */ FimMenu(),
    /* 42 */ Final(ExibeCartaoNaoAceito),
    /* 43 */ Chamada(SelecionaPinRecarga),
    /* 44 */ Registro(PASSO_MENU, 4, 327, 0, 1, 1, -1, nullptr, nullptr, nullptr),
    /* 45 */ Opcao(118, 3313, 1, nullptr, nullptr, &fluxoPin[34]),
    /* 46 */ Opcao(36, 3318, 6, nullptr, nullptr, &fluxoPin[32]),
    /* 47 */ FimMenu(),
    /* 48 */ Final(ExibeCartaoNaoAceito),
};

PassoFluxo* CabecaPin() {
    // Indexes 28 and 30 are the steps labelled 29 and 31, which select the function and then jump
    // to the publisher menu.
    return &fluxoPin[ObtemCodigoFuncaoAtual() == kJogos ? 28 : 30];
}

// ---- Hooks ----

void CarregaConfiguracaoPinGenerico() {
    // Clears what the previous transaction left before the settings are read.
    // DefineModoPinGenerico must run after this, or its mode is replaced by the defaults.
    estado.funcao = 0;
    estado.modo = 1;
    estado.valorDoHost = 0;
    estado.dinheiro = estado.cheque = estado.debito = estado.credito = 1;
    estado.faixa = 0;
    estado.minimo = estado.maximo = 0;
    estado.cartaoEmCurso = 0;
    estado.formasRecebidas = false;
    const char* arquivo = ArquivoConfiguracao();
    static constexpr const char* kSecoes[2] = {"PinJogos", "PinRecarga"};
    static constexpr const char* kReduzido[2] = {"MenuPinJogosReduzido", "MenuPinRecargaReduzido"};
    static constexpr const char* kConfirma[2] = {"ConfirmaDadosPinJogos",
                                                 "ConfirmaDadosPinRecarga"};
    for (int i = 0; i < 2; ++i) {
        cfg.incluiMenu[i] = LeAjusteInteiro(arquivo, kSecoes[i], "IncluiMenuAdministrativo");
        cfg.reduzido[i] = LeAjusteInteiro(arquivo, kSecoes[i], kReduzido[i]);
        // The confirmation setting falls back to the reduced-menu one, so that one has to be read
        // first: with the short menu on and no setting of its own, confirmation is on.
        cfg.confirmaDados[i] = LeAjusteInteiro(arquivo, kSecoes[i], kConfirma[i], cfg.reduzido[i]);
        cfg.troco[i] = LeAjusteInteiro(arquivo, kSecoes[i], "HabilitaTratamentoTrocoPgtoDinheiro");
    }
    LeAjusteTexto(arquivo, "Geral", "Cep", cfg.cep);
}

// Frees the lists of the consultations; the switches and the mode are left for the reset to
// handle.
void LiberaDadosTransacaoPinGenerico() {
    estado.publishers.clear();
    estado.valores = {};
}

void DefineModoPinGenerico(int32_t codigo, int32_t modo, int32_t mostraMenuValor) {
    // Codes outside 300 to 304, 655 and 656 leave the mode untouched, so the hook can be called
    // for functions that are not of this module.
    if (!((codigo >= 300 && codigo <= 304) || codigo == kJogos || codigo == kOutros)) return;
    estado.modo = modo;
    // The sense is turned round: mostraMenuValor 0 means that the value comes from slot 0, and
    // other values show the menu.
    estado.valorDoHost = mostraMenuValor == 0;
}

void MenusPinGenericoHabilitados(int32_t* jogos, int32_t* recarga) {
    // Either pointer may be null when the caller wants just one of the two settings.
    if (jogos) *jogos = cfg.incluiMenu[0];
    if (recarga) *recarga = cfg.incluiMenu[1];
}

} // namespace

int32_t ModoPinGenerico() {
    return estado.modo;
}

// Replaces the text held with n bytes and a terminator. The old text is released first, so dados
// must not point into it, and a negative n or a failed allocation leaves the object empty.
bool PinClaro::Copia(const char* dados, int32_t n) {
    Libera();
    if (n < 0) return false;
    texto_ = static_cast<char*>(MEMORIA_ALOCA(static_cast<std::size_t>(n) + 1));
    if (!texto_) return false;
    std::memcpy(texto_, dados, static_cast<std::size_t>(n));
    texto_[n] = '\0';
    tamanho_ = n;
    return true;
}

// Wipes the text as it frees it, and can be called again on an object that is already empty.
void PinClaro::Libera() {
    if (texto_) texto_ = static_cast<char*>(MEMORIA_LIBERA_APAGANDO(texto_));
    tamanho_ = 0;
}

// Reads two digits of group count, then for each group a 3-byte authorizer, a 2-digit length with
// a text that is skipped, and a 2-digit publisher count. A publisher is an 11-byte branch, a
// 2-digit length and its name. In "0100103ABC010000000000104LOJA" the count is at 10, the branch
// at 12 and the name at 25, and the reading ends at 29.
int32_t LeListaPublishersPin(std::string_view d, std::vector<PublisherPin>& saida) {
    saida.clear();
    const int64_t grupos = DigitosCampo(d, 0, 2);
    std::size_t p = 2;
    for (int64_t g = 0; g < grupos; ++g) {
        if (p + 5 > d.size()) break;
        const std::string autorizador(d.substr(p, 3));
        const int64_t l = DigitosCampo(d, p + 3, 2);
        if (l < 0) break;
        p += 5 + static_cast<std::size_t>(l);
        const int64_t n = DigitosCampo(d, p, 2);
        if (n < 0) break;
        p += 2;
        for (int64_t k = 0; k < n; ++k) {
            // A list cut short gives back the publishers read whole so far, not an error.
            if (p + 13 > d.size()) return static_cast<int32_t>(saida.size());
            const int64_t m = DigitosCampo(d, p + 11, 2);
            if (m < 0 || p + 13 + static_cast<std::size_t>(m) > d.size())
                return static_cast<int32_t>(saida.size());
            PublisherPin pub;
            pub.autorizador = autorizador;
            pub.filial.assign(d.substr(p, 11));
            // At most 99 bytes of the name are kept, but p moves on by the full length so that the
            // next entry is still found.
            pub.nome =
                Apara(d.substr(p + 13, std::min<std::size_t>(static_cast<std::size_t>(m), 99)));
            // Entries past 999 are read and dropped.
            if (saida.size() < 999) saida.push_back(std::move(pub));
            p += 13 + static_cast<std::size_t>(m);
        }
    }
    return static_cast<int32_t>(saida.size());
}

// Reads a PIN record after its "017" identifier: byte 1 tells whether it is encrypted, bytes 2 to
// 4 hold the length n of the clear PIN, 5 to 7 the count m of hexadecimal digits, and the data
// starts at 8. It returns 0 with the PIN in pin, or -1 with pin empty.
int32_t LeRegistroPinGenerico(std::string_view r, const char* chaveProtegida,
                              const uint8_t transporte[8], PinClaro& pin) {
    const char* funcao = "TrataPinCriptografado";
    pin.Libera();
    if (r.size() < 8) return -1;
    const int64_t n = DigitosCampo(r, 2, 3), m = DigitosCampo(r, 5, 3);
    if (n < 1 || m < 0) return -1;
    const std::string_view dados = r.substr(8);
    // Without the mark '1' the PIN comes in the clear: n bytes are taken as they are and m is not
    // used.
    if (r[1] != '1') {
        if (static_cast<std::size_t>(n) > dados.size()) return -1;
        return pin.Copia(dados.data(), static_cast<int32_t>(n)) ? 0 : -1;
    }
    // The digits must form whole DES blocks of 8 bytes, 16 digits each: m = 32 gives 16 bytes and
    // passes, while m = 24 gives 12 and is refused.
    if (static_cast<std::size_t>(m) > dados.size() || m % 2 != 0 || (m / 2) % 8 != 0 || m == 0)
        return -1;
    for (int64_t i = 0; i < m; ++i)
        if (!Hexadecimal(dados[static_cast<std::size_t>(i)])) return -1;
    if (!chaveProtegida) {
        TraceTexto(funcao, "Chave", "Chave de criptografia nula");
        return -1;
    }
    if (std::strlen(chaveProtegida) < 16) return -1;
    for (int i = 0; i < 16; ++i)
        if (!Hexadecimal(chaveProtegida[i])) return -1;
    // The clear PIN must fit in the decrypted bytes, or the copy below would read past them: n =
    // 20 with m = 32 is refused, since there are 16 bytes.
    if (m / 2 < n) {
        TraceTexto(funcao, "Pin", "Dados inconsistentes");
        return -1;
    }
    uint8_t protegida[8], trabalho[8];
    HexParaBytes(protegida, chaveProtegida, 8);
    // Undoes the protection made by GeraWorkingKeyPinGenerico, so the transport key must be the
    // one the request was made with.
    DesProcessaBloco(1, protegida, transporte, trabalho);
    const auto bytes = static_cast<std::size_t>(m / 2);
    auto* claro = static_cast<uint8_t*>(MEMORIA_ALOCA(bytes + 1));
    if (!claro) {
        ApagaBufferSeguro(trabalho, sizeof trabalho);
        TraceTexto(funcao, "Erro", "Erro alocacao memoria");
        return -1;
    }
    HexParaBytes(claro, dados.data(), bytes);
    // Each block is decrypted on its own and in place.
    for (std::size_t b = 0; b < bytes; b += 8)
        DesProcessaBloco(1, claro + b, trabalho, claro + b);
    ApagaBufferSeguro(trabalho, sizeof trabalho);
    // Takes the first n bytes and leaves the padding out, such as 12 of 16. The working key is
    // wiped by now, and the decrypted buffer is wiped as it is freed.
    const bool ok = pin.Copia(reinterpret_cast<const char*>(claro), static_cast<int32_t>(n));
    MEMORIA_LIBERA_APAGANDO(claro);
    return ok ? 0 : -1;
}

void RegistraModuloPinGenerico() {
    // Connects the module to the engine: the reset, the release of the lists, the card-payment
    // query and the mode. Without it the flow has no entry points.
    RegistraModulo(ModuloNavro::EPin, {.reinicia = CarregaConfiguracaoPinGenerico,
                                       .libera = LiberaDadosTransacaoPinGenerico,
                                       .pagamentoCartaoAtivo = VerificaPagamentoCartaoPinGenerico,
                                       .defineModoRecarga = DefineModoPinGenerico});
    RegistraFuncaoModulo(kJogos, kOutros, CabecaPin, nullptr);
    // The menu entries receive the address of the setting, not its value, so a later reading of
    // the configuration takes effect without registering again.
    RegistraEntradaMenuModulo(EntradaMenuModulo::GerencialPinJogos, &fluxoPin[28],
                              &cfg.incluiMenu[0]);
    RegistraEntradaMenuModulo(EntradaMenuModulo::GerencialEPin, &fluxoPin[30], &cfg.incluiMenu[1]);
    // Indexes 36 and 42 are the steps labelled 37 and 43, the entries that ask for the payment
    // group before the publisher.
    DefineEntradasPinGenerico(&fluxoPin[28], &fluxoPin[30], &fluxoPin[36], &fluxoPin[42]);
    OperacoesModulos o;
    o.menusPinGenerico = MenusPinGenericoHabilitados;
    RegistraOperacoesModulo(o);
}
