/*
 * Sends single requests to the server and turns the reply records into shown messages or receipt
 * results, and also reprints the receipt kept locally. Each exchange clears the display text,
 * sends what is in the request buffer, clears that buffer and then walks the reply records,
 * gathering text into a self-freeing holder and the operator's line into the shared display text.
 * Results go out as 123, a receipt code, followed by 121 and, for a second copy, 122. The local
 * reprint makes no exchange: it reads the stored text, inserts banners, asks the operator and
 * delivers.
 */
#include "messages/ConsultaSimples.h"

#include "CliNavro.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "foundation/biblsalvadados.h"
#include "foundation/rotaux.h"
#include "messages/Comprovante.h"
#include "messages/Conexao.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/MensagemResposta.h"
#include "messages/MontaRequisicao.h"
#include "messages/PercorreResposta.h"
#include "messages/RequisicaoNavro.h"
#include "messages/RespostaTransacao.h"
#include "messages/RetornoResultados.h"
#include "messages/ServicoNavro.h"
#include "session/ArmazemCampos.h"
#include "session/ContextoChamada.h"
#include "session/DialogoHost.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kSlotDocumento = 13;
constexpr int32_t kSlotDataTransacao = 26;
constexpr int32_t kSlotVia = 102;
constexpr int32_t kRequisicaoReimpressao = 240;
constexpr int32_t kTamanhoFaixa = 40;
// The further copy kept under "05".
constexpr int32_t kTamanhoViaSalva = 16385;

const char* Dados(const RegistroServicoBruto& r) {
    return reinterpret_cast<const char*>(r.dados);
}

// A text owned by the tracked heap, freed on every path.
struct TextoProprio {
    // Stays null until something is appended, and its address goes to the append helpers so they
    // can set it. A null p means no text record came, while Vazio() also counts an empty string;
    // the functions here use one test or the other on purpose.
    char* p = nullptr;
    ~TextoProprio() { MEMORIA_LIBERA_SE(p); }
    bool Vazio() const { return !p || !*p; }
};

// Shows nothing unless a 'D' record came in the current exchange. That depends on
// LimpaTextoDisplay having run before the send, otherwise a line from an earlier reply would show
// up here.
void ExibeDisplay(int32_t comando, uint16_t minimo = 0, uint16_t maximo = 0) {
    if (TextoDisplayRecebido()) ColetaCampo(comando, -1, minimo, maximo, TextoDisplay(), nullptr);
}

// Sends the request written: the reply length, or -5.
int32_t EnviaSemPendente(int32_t requisicao, int32_t tamanho, uint16_t* codigo) {
    if (tamanho < 0) return -5;
    LimpaTextoDisplay();
    const int32_t n = EnviaRecebeNavro(0, requisicao, 0, tamanho, codigo, 1);
    LimpaRequisicaoNavro();
    return n < 1 ? -5 : n;
}

// 'I' lines into one text, 'D' into the display text.
void LeTextoEDisplay(int32_t tamanho, TextoProprio& texto) {
    PercorreRegistrosResposta(tamanho, [&](const RegistroServicoBruto& r) {
        if (r.estendido) return;
        if (r.codigo == 'I') AcrescentaTextoEx(&texto.p, Dados(r), r.tamanho, 1);
        if (r.codigo == 'D') DefineTextoDisplay(r.dados, r.tamanho);
    });
}

// The bounds test matters because substr throws when the start lies past the end. A record cut
// short therefore gives empty fields instead of an exception.
std::string Fatia(const std::string& s, std::size_t inicio, std::size_t n) {
    return inicio < s.size() ? s.substr(inicio, n) : std::string();
}
std::string Valor(const std::string& digitos) {
    char saida[40];
    FormataValor(saida, sizeof saida, digitos.c_str());
    return saida;
}
// "%.30s" of a message.
std::string Rotulo(int32_t mensagem) {
    return std::string(TextoMensagem(mensagem)).substr(0, 30);
}

// The server reprint text of the slot of the date: its first four characters (ddmm).
std::string DiaMes() {
    const char* data = ObtemCampo(kSlotDataTransacao);
    return std::string(data ? data : "").substr(0, 4);
}
const char* Campo(int32_t slot) {
    const char* t = ObtemCampo(slot);
    return t ? t : "";
}

} // namespace

// Centres the text of message 131 in 38 '=' signs, with one space on each side where there is
// room. With "REIMPRESSAO" (11 characters) inicio is (38 - 11) / 2 = 13, so the text fills 13 to
// 23, the spaces fall on 12 and 24, and 12 signs remain on the left and 13 on the right. A text of
// 39 or more would give memcpy a range outside linha, hence the fallback word.
void MontaFaixaReimpressao(char faixa[41]) {
    std::string texto = TextoMensagem(131);
    if (texto.size() >= 39) texto = "REIMPRESSAO";
    char linha[38];
    std::memset(linha, '=', sizeof linha);
    const int32_t n = static_cast<int32_t>(texto.size());
    const int32_t inicio = (38 - n) / 2;
    std::memcpy(linha + inicio, texto.data(), static_cast<std::size_t>(n));
    if (inicio > 0) linha[inicio - 1] = ' ';
    if (inicio + n < 38) linha[inicio + n] = ' ';
    faixa[0] = '\n';
    std::memcpy(faixa + 1, linha, sizeof linha);
    faixa[39] = '\n';
    faixa[40] = '\0';
}

// Reads fixed columns: 12 digits at 0, 5 at 12, 12 at 17, day and month at 29, the entry count at
// 47 and entries of 18 characters from 49. Ten entries end at 49 + 180 = 229, which is exactly
// kTamanhoRegistroSimulacao.
void FormataRespostaSimulacao(const char* dados, int32_t tamanho, int32_t entrega) {
    const std::string j(dados ? dados : "",
                        dados ? static_cast<std::size_t>(std::clamp(tamanho, 0, kTamanhoRegistroSimulacao)) : 0);
    // Only the entries that arrived whole, at most 10.
    int32_t entradas = ConverteTextoParaInt(Fatia(j, 47, 2).c_str());
    // The announced count is not enough: a record of 85 characters holds (85 - 49) / 18 = 2
    // entries, so an announced "05" is lowered to 2.
    const int32_t recebidas = j.size() >= 49 ? static_cast<int32_t>((j.size() - 49) / 18) : 0;
    entradas = std::clamp(entradas, 0, std::min(10, recebidas));

    char texto[891];
    std::size_t n = 0;
    // Cuts whatever does not fit and keeps one byte back for the terminator, so n never passes
    // 890.
    auto acrescenta = [&](const std::string& s) {
        const std::size_t cabe = std::min(s.size(), sizeof texto - 1 - n);
        std::memcpy(texto + n, s.data(), cabe);
        n += cabe;
    };
    const std::string data = Fatia(j, 29, 4);
    acrescenta(Rotulo(173) + "= " + Valor(Fatia(j, 0, 12)) + "  " + Rotulo(149) + "=" +
               Valor(Fatia(j, 12, 5)) + "\n");
    acrescenta(std::string(TextoMensagem(170)) + "   = " + Valor(Fatia(j, 17, 12)) + "  " +
               Rotulo(23) + "=" + Fatia(data, 0, 2) + "/" + Fatia(data, 2, 2) + "\n");
    for (int32_t i = 0; i < entradas; ++i) {
        // Inside an entry, 0 to 1 is printed as it came, 2 to 5 is the percentage-like number
        // split in two ("0250" prints as 02,50) and 6 to 17 is the amount.
        const std::string e = Fatia(j, 49 + 18 * static_cast<std::size_t>(i), 18);
        char linha[128];
        std::snprintf(linha, sizeof linha, "%13s, %.20s= ", Valor(Fatia(e, 6, 12)).c_str(),
                      TextoMensagem(187));
        const std::string taxa = Fatia(e, 2, 4);
        acrescenta((i > 0 ? "\n" : "") + Fatia(e, 0, 2) + " " + Rotulo(121) + " " + linha +
                   Fatia(taxa, 0, 2) + "," + Fatia(taxa, 2, 2));
    }
    texto[n] = '\0';
    if (entrega) {
        RecebeResultado(123, "00");
        RecebeResultado(121, texto);
    } else {
        ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, texto, nullptr);
    }
}

int32_t EnviaRecebeConsultaSimples(int32_t, int32_t, int32_t requisicao, uint16_t palavra,
                                   int32_t tamanho, int32_t entrega) {
    LimpaTextoDisplay();
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(0, requisicao, palavra, tamanho, &codigo, 1);
    LimpaRequisicaoNavro();
    if (n < 1) return -5;

    char simulacao[kTamanhoRegistroSimulacao + 1] = {};
    // -1 means no 'J' record arrived, which must stay distinct from one that arrived with length
    // 0.
    int32_t tamanhoSimulacao = -1;
    TextoProprio texto;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& r) {
        if (r.estendido) {
            // The last byte of this record is left out of the text; the test on tamanho keeps that
            // length from dropping below zero.
            if (r.codigoReal == '0' && r.tamanho > 0)
                TextoAcrescenta(&texto.p, Dados(r), r.tamanho - 1);
            else if (r.codigoReal == '1')
                MontaTextoConsultaParcelas(&texto.p, Dados(r), r.tamanho);
            return;
        }
        if (r.codigo == 'J') {
            tamanhoSimulacao = std::min(r.tamanho, kTamanhoRegistroSimulacao);
            std::memcpy(simulacao, r.dados, static_cast<std::size_t>(tamanhoSimulacao));
        } else if (r.codigo == 'D') {
            DefineTextoDisplay(r.dados, r.tamanho);
        } else if (r.codigo == 'I') {
            AcrescentaTextoEx(&texto.p, Dados(r), static_cast<std::size_t>(r.tamanho), 1);
        }
    });
    // The reply code is judged before anything gathered is used, so a refused query delivers no
    // text even if some came with it. The holder frees that text on return.
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return codigo;
    }
    ExibeDisplay(CMD_MENSAGEM_OPERADOR);
    // Text wins over the simulation: a 'J' record is formatted only when no text was gathered. A
    // reply with just a 'D' line shows it and still ends in -5.
    if (texto.p) {
        if (entrega) {
            RecebeResultado(123, "00");
            RecebeResultado(121, texto.p);
        } else {
            ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, texto.p, nullptr);
        }
    } else if (tamanhoSimulacao < 0) {
        ExibeMensagemResposta(0, nullptr, 0);
        return -5;
    } else {
        FormataRespostaSimulacao(simulacao, tamanhoSimulacao, entrega);
    }
    return ObtemCategoriaFuncao() == CATEGORIA_ADMINISTRATIVA ? 0 : -10000;
}

int32_t ReimprimeComprovanteCielo(PassoFluxo*) {
    const std::string rede = ObtemFontesRequisicao().pinPadCompartilhado ? "125" : "4";
    const std::string diaMes = DiaMes();
    uint16_t codigo = 0;
    const int32_t n = EnviaSemPendente(
        kRequisicaoReimpressao,
        MontaRequisicaoTextos({"", nullptr, "26", rede.c_str(), Campo(kSlotDocumento),
                               diaMes.c_str(), Campo(kSlotVia)}),
        &codigo);
    if (n < 0) return n;

    // Lines before the '/' record build the first copy and lines after it the second. Further '/'
    // records leave atual at 1, so the index stays inside the array.
    TextoProprio vias[2];
    int32_t atual = 0;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& r) {
        if (r.estendido) return;
        if (r.codigo == 'I') AcrescentaTextoEx(&vias[atual].p, Dados(r), r.tamanho, 1);
        if (r.codigo == '/') atual = 1;
        if (r.codigo == 'D') DefineTextoDisplay(r.dados, r.tamanho);
    });
    if (vias[atual].Vazio())
        ExibeDisplay(CMD_MENSAGEM_ESPERA, 1, 1);
    else
        ExibeDisplay(CMD_MENSAGEM);
    if (vias[0].Vazio() && vias[1].Vazio()) return -100;
    // When one copy is empty the other takes its place, so both pointers hold text once the check
    // above has passed.
    const char* primeira = vias[0].Vazio() ? vias[1].p : vias[0].p;
    const char* segunda = vias[1].Vazio() ? vias[0].p : vias[1].p;

    RecebeResultado(123, "00");
    const int32_t via = ConverteTextoParaInt(ObtemCampo(kSlotVia));
    // Slot 102 equal to 1 delivers just 122, 2 delivers just 121, and other values deliver both.
    if (via != 1) RecebeResultado(121, primeira);
    if (via != 2) RecebeResultado(122, segunda);
    return 0;
}

// Unlike the other reprint, this one sends no copy choice and expects a single text, delivered as
// 121.
int32_t ReimprimeComprovanteRedecard(PassoFluxo*) {
    const std::string diaMes = DiaMes();
    uint16_t codigo = 0;
    const int32_t n = EnviaSemPendente(
        kRequisicaoReimpressao,
        MontaRequisicaoTextos({"5", nullptr, "26", "5", Campo(kSlotDocumento), diaMes.c_str()}),
        &codigo);
    if (n < 0) return n;
    TextoProprio texto;
    LeTextoEDisplay(n, texto);
    ExibeDisplay(CMD_MENSAGEM);
    if (texto.Vazio()) return -100;
    RecebeResultado(123, "00");
    RecebeResultado(121, texto.p);
    return 0;
}

int32_t ExecutaFuncao999(PassoFluxo*) {
    uint16_t codigo = 0;
    const int32_t n = EnviaSemPendente(2, MontaRequisicaoTextos({"", nullptr}), &codigo);
    if (n < 0) return n;
    TextoProprio texto;
    LeTextoEDisplay(n, texto);
    ExibeDisplay(CMD_MENSAGEM);
    if (texto.p) {
        RecebeResultado(123, "04");
        RecebeResultado(121, texto.p);
    }
    // Runs after any answered request, with or without text. A failed exchange returns earlier and
    // does not ask for a new opening.
    ExigeAberturaServidor();
    return 0;
}

int32_t ReimprimeUltimoComprovante(PassoFluxo*) {
    char faixa[kTamanhoFaixa + 1];
    MontaFaixaReimpressao(faixa);
    auto* guardado = static_cast<char*>(MEMORIA_ALOCA(kTamanhoComprovanteSalvo + 1));
    auto* via = static_cast<char*>(MEMORIA_ALOCA(kTamanhoViaSalva + 1));
    // Frees both buffers on every return below, including the case where just one allocation
    // succeeded.
    struct Libera {
        char* a;
        char* b;
        ~Libera() {
            MEMORIA_LIBERA_SE(a);
            MEMORIA_LIBERA_SE(b);
        }
    } libera{guardado, via};
    if (!guardado || !via) {
        ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(99), nullptr);
        return -4;
    }
    guardado[kTamanhoComprovanteSalvo] = '\0';
    const int32_t lidos = LeComprovanteSalvo(guardado, kTamanhoComprovanteSalvo);
    // The stored form is a three-character code followed by the text, so fewer than 4 characters
    // cannot hold a receipt.
    if (lidos < 4) {
        ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(142), nullptr);
        return -100;
    }
    char codigo[4] = {guardado[0], guardado[1], guardado[2], '\0'};
    char* kept = guardado + 3;
    RemoveLinhasBrancas(kept);
    FinalizaTextoComprovante(kept, static_cast<std::size_t>(kTamanhoComprovanteSalvo - 3));
    // resto points into kept, so the steps that rewrite the text in place must come before this
    // one. The banner goes between the first lines and the rest, and again at the end.
    char* resto = PulaPrimeirasLinhas(kept);
    std::string texto(kept, static_cast<std::size_t>(resto - kept));
    texto += faixa;
    texto += resto;
    texto += faixa;

    via[kTamanhoViaSalva] = '\0';
    if (LeViaComprovanteSalva(via, kTamanhoViaSalva) > 0 && via[0]) {
        texto += faixa;
        texto += via;
        texto += faixa;
    }
    texto += '\n';

    char resposta[8] = {};
    // The question comes once the whole text is ready and before any result is delivered, so a
    // refusal leaves the caller with nothing. Only an answer starting with '0' counts as yes.
    const int32_t r = ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 0, 1, TextoMensagem(61), resposta);
    if (r != 0 || resposta[0] != '0') return -2;
    // Both results are delivered even if the first one fails; either failure gives -2.
    const int32_t a = RecebeResultado(123, codigo);
    const int32_t b = RecebeResultado(121, texto.c_str());
    return (a != 0 || b != 0) ? -2 : 0;
}
