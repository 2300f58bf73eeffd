/*
 * Passes captured card data through the secure card table and sends the table's outputs to the
 * host, and computes the amounts and parameter text that go with a transaction.
 * RetornaDadosCartaoCapturado copies the requested slots, runs the table over them, wipes the
 * copies and then forwards the outputs one by one. It relies on the table and key texts held in
 * estado, which RestauraTabelaCartaoSeguro must have loaded; without them it only switches the
 * flow diversion off. CalculaValorTotal feeds the text built by ObtemParametrosComunicacao, and
 * both consult the correspondent functions when those are installed.
 */
#include "messages/CartaoCapturado.h"

#include "session/ArmazemCampos.h"
#include "session/ContextoChamada.h"
#include "session/DialogoHost.h"
#include "session/Ajustes.h"
#include "session/PassoFluxo.h"
#include "session/ParametrosAdicionais.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/biblsalvadados.h"
#include "messages/Comunicacao.h"
#include "security/CartaoSeguro.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Working copies of the card data, terminating NUL included.
constexpr int32_t kTamNumero = 20;
constexpr int32_t kTamTrilha1 = 201;
constexpr int32_t kTamTrilha2 = 81;
constexpr int32_t kTamTrilha3 = 257;
constexpr int32_t kTamValidade = 9;
constexpr int32_t kTamSaida = 257;
constexpr int32_t kTamCabecalho = 32;

// Slots of the field store, as ObtemCampo takes them.
constexpr int32_t kCampoValor = 0;
constexpr int32_t kCampoSaque = 2;
constexpr int32_t kCampoTrilha2 = 7;
constexpr int32_t kCampoTrilha1 = 8;
constexpr int32_t kCampoNumero = 14;
constexpr int32_t kCampoValidade = 15;
constexpr int32_t kCampoTrilha3 = 16;
constexpr int32_t kCampoTaxa = 18;
constexpr int32_t kCampoTaxaEmbarque = 69;

constexpr int32_t kCodigoTroco = 55;

// Both texts have one byte beyond their limit for the NUL. An empty tabela means that no table is
// active. The struct is wiped as one block, so it must stay plain character arrays.
struct EstadoCartaoSeguro {
    char tabela[kTamanhoTabelaCartaoSeguro + 1] = {};
    char chave[kTamanhoChaveTabelaCartaoSeguro + 1] = {};
};
EstadoCartaoSeguro estado;

// A working copy wiped on every way out.
template <int32_t N> struct Copia {
    char dados[N] = {};
    ~Copia() { ApagaBufferSeguro(dados, sizeof dados); }
};

// One datum of the hand-off: its slot, its copy and its trace label.
struct Dado {
    // False when the caller did not ask for this datum; its slot is then not read.
    bool pedido;
    int32_t campo;
    char* copia;
    // Size of the copy with its NUL, so the longest text accepted is tamanho - 1.
    int32_t tamanho;
    const char* rotulo;
};

// Track 2 that holds a card-read result rather than a track.
bool Trilha2Aceita(const char* t) {
    // Returns true for a usable track: texts of 1 to 5 characters and those starting with "CMT:"
    // are refused. An empty text passes, but the caller later turns it into a null argument.
    const std::size_t n = std::strlen(t);
    return !(n >= 1 && n <= 5) && std::strncmp(t, "CMT:", 4) != 0;
}

// Result codes that, once the host has accepted them, let the flow diversion stay as it was.
bool DivertePermitido(uint16_t campo) {
    switch (campo) {
    case 2021:
    case 2024:
    case 2025:
    case 2041:
    case 2044:
    case 2045:
        return true;
    default:
        return false;
    }
}

// Reads exactly four characters with no NUL after them. "2021" gives 2021; a character that is not
// a digit gives 0, which ends the output loop.
uint16_t Numero(const char (&texto)[4]) {
    uint16_t v = 0;
    for (char c : texto) {
        if (c < '0' || c > '9') return 0;
        v = static_cast<uint16_t>(v * 10 + (c - '0'));
    }
    return v;
}

// Digits of a slot as cents, saturated.
int64_t Centavos(int32_t campo) {
    const char* texto = ObtemCampo(campo);
    if (!texto) return 0;
    char digitos[32] = {};
    ExtraiSoDigitos(texto, digitos, sizeof digitos);
    // A slot without digits counts as 0, the same as an absent one.
    return digitos[0] ? ConverteTextoParaInt64(digitos) : 0;
}

int64_t Soma(int64_t a, int64_t b) {
    // The limit is tested by subtraction because a signed addition that overflows is undefined.
    // With a at the maximum less 10 and b = 20, the result is the maximum.
    if (b > 0 && a > std::numeric_limits<int64_t>::max() - b)
        return std::numeric_limits<int64_t>::max();
    return a + b;
}

std::string Formatada(int64_t centavos) {
    char digitos[32], saida[48] = {};
    std::snprintf(digitos, sizeof digitos, "%lld", static_cast<long long>(centavos));
    FormataValor(saida, sizeof saida, digitos);
    return saida;
}

// Appends "item" whole when it fits in tamanho (NUL included).
void AcrescentaItem(char* texto, int32_t tamanho, bool& cheio, const std::string& item) {
    const std::size_t atual = std::strlen(texto);
    // Once an item fails to fit, cheio also blocks shorter ones after it, so the text is the start
    // of the full list with no gap. "Valor=1500;" needs 12 bytes counting the NUL.
    if (cheio || atual + item.size() + 1 > static_cast<std::size_t>(tamanho)) {
        cheio = true;
        return;
    }
    std::memcpy(texto + atual, item.c_str(), item.size() + 1);
}

} // namespace

int32_t RetornaDadosCartaoCapturado(int32_t numero, int32_t trilha1, int32_t trilha2,
                                    int32_t trilha3, int32_t validade) {
    const char* funcao = "RetornaDadosCartaoCapturado";
    if (!TabelaCartaoSeguroAtiva()) {
        DefineDesviaFluxoParaAutomacao(0);
        return 0;
    }
    // The copies start zeroed, so a datum that was not requested, is absent or was refused keeps
    // an empty first byte and goes to the table as null.
    Copia<kTamNumero> cNumero;
    Copia<kTamTrilha1> cTrilha1;
    Copia<kTamTrilha2> cTrilha2;
    Copia<kTamTrilha3> cTrilha3;
    Copia<kTamValidade> cValidade;
    Dado dados[] = {
        {numero != 0, kCampoNumero, cNumero.dados, kTamNumero, "ecc_Tam_numcartao"},
        {trilha1 != 0, kCampoTrilha1, cTrilha1.dados, kTamTrilha1, "ecc_Tam_trilha1"},
        {trilha2 != 0, kCampoTrilha2, cTrilha2.dados, kTamTrilha2, "ecc_Tam_trilha2"},
        {trilha3 != 0, kCampoTrilha3, cTrilha3.dados, kTamTrilha3, "ecc_Tam_trilha3"},
        {validade != 0, kCampoValidade, cValidade.dados, kTamValidade, "ecc_Tam_dataValidade"},
    };
    // The loop goes on after a datum that is too long, so the lengths of the remaining ones are
    // still traced; the refusal comes after it.
    bool excede = false;
    for (Dado& d : dados) {
        const char* texto = d.pedido ? ObtemCampo(d.campo) : nullptr;
        if (!texto || (d.campo == kCampoTrilha2 && !Trilha2Aceita(texto))) continue;
        const int32_t n = static_cast<int32_t>(std::strlen(texto));
        // Only the length goes to the trace, not the card data.
        TraceInteiro(funcao, d.rotulo, n);
        // A datum that does not fit its copy is never cut into it: the card passes nothing.
        if (n >= d.tamanho) {
            TraceInteiro(funcao, "ecc_Excede", d.tamanho - 1);
            excede = true;
            continue;
        }
        std::memcpy(d.copia, texto, static_cast<std::size_t>(n) + 1);
    }
    if (excede) {
        DefineDesviaFluxoParaAutomacao(0);
        return 0;
    }

    // The table writes two characters without a NUL; codigoTexto below adds one for the trace.
    char resultado[2] = {};
    ProcessaCartaoSeguro(
        resultado, cNumero.dados[0] ? cNumero.dados : nullptr,
        cTrilha1.dados[0] ? cTrilha1.dados : nullptr, cTrilha2.dados[0] ? cTrilha2.dados : nullptr,
        cTrilha3.dados[0] ? cTrilha3.dados : nullptr,
        cValidade.dados[0] ? cValidade.dados : nullptr, estado.tabela, estado.chave);
    // Wiped here rather than left to the destructors, so the clear card data is gone before the
    // host is called in the loop below.
    for (Dado& d : dados)
        ApagaBufferSeguro(d.copia, static_cast<std::size_t>(d.tamanho));
    const char codigoTexto[3] = {resultado[0], resultado[1], '\0'};
    TraceTexto(funcao, "ecc_Resultado", codigoTexto);

    bool mantemDesvio = false;
    if (resultado[0] == '0' && resultado[1] == '0') {
        Copia<kTamSaida> saida;
        // Each turn takes one output, until the status is not "00" or the code reads as 0.
        for (;;) {
            char status[2] = {}, campo[4] = {};
            // Clearing the whole buffer keeps the tail of a longer output from following a shorter
            // one.
            std::memset(saida.dados, 0, sizeof saida.dados);
            ObtemCampoResultadoCartaoSeguro(status, campo, saida.dados, "0256");
            const uint16_t codigo = Numero(campo);
            if (status[0] != '0' || status[1] != '0' || codigo == 0) break;
            // An output that fills the buffer would otherwise have no end for RecebeResultado.
            saida.dados[kTamSaida - 1] = '\0';
            // A refusal switches the diversion off even if an earlier output had earned keeping
            // it. The destructor of saida still wipes the last output.
            if (RecebeResultado(codigo, saida.dados) != 0) {
                DefineDesviaFluxoParaAutomacao(0);
                return -2;
            }
            if (DivertePermitido(codigo)) mantemDesvio = true;
        }
    }
    // This function can switch the diversion off but does not switch it on.
    if (!mantemDesvio) DefineDesviaFluxoParaAutomacao(0);
    return 0;
}

int32_t TabelaCartaoSeguroAtiva() {
    return estado.tabela[0] != '\0' ? 1 : 0;
}

void RestauraTabelaCartaoSeguro() {
    // Wiping first leaves nothing of an earlier, longer text behind.
    ApagaBufferSeguro(&estado, sizeof estado);
    const int32_t nt = LeTabelaCartaoSeguro(estado.tabela, kTamanhoTabelaCartaoSeguro);
    // A count that is zero, negative or above the limit ends the text at index 0, which makes the
    // table inactive. The key below follows the same rule.
    estado.tabela[nt > 0 && nt <= kTamanhoTabelaCartaoSeguro ? nt : 0] = '\0';
    const int32_t nc = LeChaveTabelaCartaoSeguro(estado.chave, kTamanhoChaveTabelaCartaoSeguro);
    estado.chave[nc > 0 && nc <= kTamanhoChaveTabelaCartaoSeguro ? nc : 0] = '\0';
    TraceTamanho("RestauraTabelaCartaoSeguro", "Tabela",
                 static_cast<int32_t>(std::strlen(estado.tabela)));
}

// Points into the live buffer: the next RestauraTabelaCartaoSeguro changes the text under whoever
// kept the pointer.
const char* TextoTabelaCartaoSeguro() {
    return estado.tabela;
}

const char* TextoChaveTabelaCartaoSeguro() {
    return estado.chave;
}

namespace {
ServicosCorrespondenteCapturado correspondente;
} // namespace

void DefineServicosCorrespondenteCapturado(const ServicosCorrespondenteCapturado& servicos) {
    correspondente = servicos;
}

int32_t CLINAVRO_CALL ObtemParametrosComunicacao(uint8_t* bloco, char* texto, int32_t tamanho) {
    if (!bloco || !texto || tamanho < 1) return -1;
    // No size is passed for bloco, so the caller must provide at least kTamCabecalho bytes. They
    // stay zero when there is no last header.
    std::memset(bloco, 0, kTamCabecalho);
    if (const uint8_t* cabecalho = ObtemCopiaUltimoCabecalho())
        std::memcpy(bloco, cabecalho, kTamCabecalho);
    texto[0] = '\0';
    bool cheio = false;
    const char* cnpj = CnpjConfigurado();
    if (cnpj && *cnpj) AcrescentaItem(texto, tamanho, cheio, std::string("CNPJ=") + cnpj + ";");
    AcrescentaItem(texto, tamanho, cheio,
                   "Valor=" + std::to_string(static_cast<unsigned long long>(CalculaValorTotal())) +
                       ";");
    // The group item needs both a running group and a subfunction already sent; otherwise it is
    // left out without an error.
    const int32_t grupo = correspondente.grupo ? correspondente.grupo() : 0;
    const char* subfuncao = ObtemSubFuncaoCBEnviada();
    if (grupo > 0 && subfuncao && *subfuncao)
        AcrescentaItem(texto, tamanho, cheio,
                       "GrupoCB=" + std::to_string(grupo) + ";SubFuncaoCB=" + subfuncao + ";");
    // The PIN-pad serial number joins the text once the PIN pad's information record gives
    // it.
    return 0;
}

int32_t ObtemCodigoTransacao() {
    return ObtemCodigoRede();
}

void DefineCodigoTransacao(int32_t codigo) {
    DefineCodigoRede(codigo);
}

// With value 10000, withdrawal 5000 and fees of 300 and 200 the total is 15500, or 15000 when
// valorIncluiTaxa is 1.
int64_t CalculaValorTotal() {
    // During a banking-correspondent function without a value the correspondent's total
    // counts.
    int64_t valor = Centavos(kCampoValor);
    // The test is for an absent slot, not a zero amount: a slot holding "0" counts as a value and
    // keeps the correspondent's total out. A negative total is raised to 0.
    if (!ObtemCampo(kCampoValor) && ContextoDaChamada().categoria == CATEGORIA_CB &&
        correspondente.total)
        valor = std::max<int64_t>(0, correspondente.total());
    int64_t total = Soma(valor, Centavos(kCampoSaque));
    if (ParametrosChamadaAtual().valorIncluiTaxa != 1) {
        total = Soma(total, Centavos(kCampoTaxa));
        total = Soma(total, Centavos(kCampoTaxaEmbarque));
    }
    return total;
}

int32_t ColetaValorDinheiroTroco(int64_t valorDevido) {
    if (!OpcaoHabilitada(kCodigoTroco)) return RET_PROXIMO;
    char prompt[128];
    std::snprintf(prompt, sizeof prompt, "%.20s %s, %.30s", TextoMensagem(188),
                  Formatada(valorDevido).c_str(), TextoMensagem(2089));
    for (;;) {
        char resposta[64] = {};
        if (ColetaCampo(CMD_COLETA_VALOR, 2064, 0, 13, prompt, resposta) != 0) return -2;
        // Cuts the reply to the 13 characters asked for, which as digits always fit 64 bits.
        resposta[13] = '\0';
        const bool numero = resposta[0] && TextoSoDigitos(resposta);
        // An empty or non-numeric reply becomes -1, below any amount due from 0 up, so it takes
        // the same path as too little cash and the question is asked again.
        const int64_t dinheiro = numero ? ConverteTextoParaInt64(resposta) : -1;
        if (dinheiro < valorDevido) {
            ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(2), nullptr);
            continue;
        }
        if (dinheiro == valorDevido) return RET_PROXIMO;
        // With 8550 due and 10000 given, the host gets "1450" as result 130 before the message is
        // shown. An exact amount returned above without either.
        const int64_t troco = dinheiro - valorDevido;
        if (RecebeResultado(130, std::to_string(troco).c_str()) != 0) return -2;
        char texto[96];
        std::snprintf(texto, sizeof texto, "%.20s: %s", TextoMensagem(189),
                      Formatada(troco).c_str());
        ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, texto, nullptr);
        return RET_PROXIMO;
    }
}
