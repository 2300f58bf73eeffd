/*
 * Checks and changes the access password of the running call's operator, builds the key for
 * passwords typed on the PIN pad, and writes the top-up report of a day. The password steps pass
 * texts through the field slots, and ConfirmaNovaSenhaOperador has to succeed before
 * GravaNovaSenhaOperador, which does not compare again. The report goes from the menu of dates to
 * the chosen date and file in slots, then to the text given to the host. The static estado holds
 * the menu flags whose addresses are handed out.
 */
#include "engine/SenhaOperador.h"

#include "foundation/FuncoesString.h"
#include "foundation/TotaisRecarga.h"
#include "foundation/inifile.h"
#include "security/ChaveTrabalhoPinPad.h"
#include "security/SenhaAcesso.h"
#include "session/ArmazemCampos.h"
#include "session/ContextoChamada.h"
#include "session/DialogoHost.h"
#include "session/PassoFluxo.h"

#include "CliNavro.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kCampoNovaSenha = 330;
constexpr int32_t kCampoConfirmacao = 331;
constexpr int32_t kCampoSenhaDigitada = 332;
constexpr int32_t kCampoDataRelatorio = 328;
constexpr int32_t kCampoArquivoRelatorio = 329;

struct Estado {
    int32_t cadastro = 0;  // "Cadastro de Senha": no password yet
    int32_t alteracao = 0; // "Alteracao de Senha"
    int32_t relatorioPorPeriodo = 0;
};
Estado estado;

void MostraMensagem(int32_t numero) {
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(numero), nullptr);
}

bool TemTexto(const char* t) {
    return t && *t;
}

// "R$ 12,34" for an amount in cents.
std::string Valor(int64_t centavos) {
    char digitos[24];
    const bool negativo = centavos < 0;
    // The magnitude is taken in unsigned arithmetic, so negating the smallest int64_t does not
    // overflow; -1234 gives "1234" and the sign goes back in after the currency text.
    std::snprintf(digitos, sizeof digitos, "%" PRIu64,
                  negativo ? 0 - static_cast<uint64_t>(centavos) : static_cast<uint64_t>(centavos));
    char formatado[32];
    FormataValor(formatado, sizeof formatado, digitos);
    return std::string(TextoMensagem(107)) + " " + (negativo ? "-" : "") + formatado;
}

// Each row pairs a printed title with the two keys read from the operator's section.
struct Grupo {
    const char* titulo;
    const char* dinheiro;
    const char* outros;
};
constexpr Grupo kGrupos[] = {
    {"Recarga de Celular", "recarga dinheiro", "recarga outros"},
    {"Pin de Jogos", "pin_j dinheiro", "pin_j outros"},
    {"Pin Generico", "pin_r dinheiro", "pin_r outros"},
};

constexpr const char* kTracos = "--------------------------------------";

} // namespace

int32_t MontaChaveTrabalhoPinPad(char* buffer) {
    // The PIN pad's serial number is not read by this library: its bytes are zero.
    const uint8_t serial[kTamanhoSerialPinPad] = {};
    return CombinaChaveTrabalhoPinPad(ObtemOperadorChamada(), serial, buffer, 2 * 8 + 1);
}

int32_t SenhaAcessoDefinida() {
    // Compares with the marker of an absent password: a result of 1, a mismatch, means that a real
    // one is stored.
    return ComparaSenhaAcesso(ObtemOperadorChamada(), kSenhaAcessoAusente) == 1 ? 1 : 0;
}

int32_t MontaChaveSenhaPinPad(int32_t, char* chave, int32_t tamanho) {
    // Room for "50", 16 digits and the NUL is checked first, because the inner call writes with a
    // fixed limit of 17 bytes.
    if (!chave || tamanho < 2 + 16 + 1) return -1;
    chave[0] = '5';
    chave[1] = '0';
    return MontaChaveTrabalhoPinPad(chave + 2) == 16 ? 0 : -1;
}

int32_t VerificaSenhaOperador(PassoFluxo*) {
    const char* digitada = ObtemCampo(kCampoSenhaDigitada);
    const int32_t r = ComparaSenhaAcesso(ObtemOperadorChamada(), digitada ? digitada : "");
    // Negative is a failed comparison and 0 a match; a mismatch shows message 1375 and returns
    // RET_VOLTA_1 instead of an error.
    if (r < 0) return -100;
    if (r == 0) return RET_PROXIMO;
    MostraMensagem(1375);
    return RET_VOLTA_1;
}

int32_t ConfirmaNovaSenhaOperador(PassoFluxo*) {
    const char* nova = ObtemCampo(kCampoNovaSenha);
    const char* confirmacao = ObtemCampo(kCampoConfirmacao);
    if (!nova || !confirmacao) return -100;
    if (std::strcmp(nova, confirmacao) != 0) {
        MostraMensagem(258);
        return RET_VOLTA_1;
    }
    return RET_PROXIMO;
}

int32_t GravaNovaSenhaOperador(PassoFluxo*) {
    const char* nova = ObtemCampo(kCampoNovaSenha);
    if (!nova) return -100;
    return GravaSenhaAcesso(ObtemOperadorChamada(), nova) == 0 ? 0 : -100;
}

int32_t DefineOpcoesSenhaOperador(PassoFluxo*) {
    // One flag is the negation of the other, so exactly one of the two options is on.
    estado.alteracao = SenhaAcessoDefinida();
    estado.cadastro = !estado.alteracao;
    return RET_PROXIMO;
}

int32_t* HabilitacaoCadastroSenha() {
    return &estado.cadastro;
}
int32_t* HabilitacaoAlteracaoSenha() {
    return &estado.alteracao;
}

int32_t MenuDatasRelatorioRecarga(PassoFluxo*) {
    const int32_t n = ListaDatasTotais(TextoMenu(), TAMANHO_TEXTO_MENU);
    if (n <= 0) {
        MostraMensagem(2099);
        return -1;
    }
    return n;
}

// Items count from 1 and the stored files from 0. The date is YYYYMMDD and a NUL, the form
// EmiteRelatorioRecarga cuts into DD/MM/YYYY.
int32_t DefineDataRelatorioRecarga(int32_t item, PassoFluxo**) {
    char caminho[1024];
    char data[9];
    if (item < 1 || ObtemArquivoTotais(item - 1, caminho, sizeof caminho, data) != 0)
        return -30;
    if (ArmazenaCampo(kCampoDataRelatorio, data) != 0 ||
        ArmazenaCampo(kCampoArquivoRelatorio, caminho) != 0)
        return -4;
    return RET_PROXIMO;
}

int32_t EmiteRelatorioRecarga(PassoFluxo*) {
    const char* data = ObtemCampo(kCampoDataRelatorio);
    const char* arquivo = ObtemCampo(kCampoArquivoRelatorio);
    if (!TemTexto(data) || !TemTexto(arquivo) || std::strlen(data) != 8) return -30;

    std::string texto;
    auto linha = [&texto](const std::string& l) { texto += l + "\n"; };
    linha("Relatorio de Recargas");
    linha("Movimento de " + std::string(data + 6, 2) + "/" + std::string(data + 4, 2) + "/" +
          std::string(data, 4) + "\n");

    int64_t dinheiro = 0, outros = 0;
    // The section names, each with its NUL; none when the file cannot be read.
    std::vector<char> secoes(kIniTamanhoArquivo + 2, '\0');
    ListaOperadoresTotais(arquivo, secoes.data(), static_cast<int32_t>(secoes.size()));
    // The names lie one after another and an empty one ends the loop; the zeroed buffer provides
    // that end when nothing was written.
    for (const char* s = secoes.data(); *s; s += std::strlen(s) + 1) {
        linha(kTracos);
        linha(std::string("Operador: ") + s + "\n");
        for (const Grupo& g : kGrupos) {
            const int32_t d = LeTotalOperador(arquivo, s, g.dinheiro);
            const int32_t o = LeTotalOperador(arquivo, s, g.outros);
            dinheiro += d;
            outros += o;
            // Skipped groups add nothing to the sums, and the operator's heading stays even if all
            // the groups are skipped.
            if (d == 0 && o == 0) continue;
            linha(g.titulo);
            linha("  Dinheiro: " + Valor(d));
            linha("  Outros: " + Valor(o));
        }
    }
    linha("Total");
    linha("  Dinheiro " + Valor(dinheiro));
    linha("  Outros " + Valor(outros) + "\n");
    linha("                               (Navro)");

    // Both results are handed over even when the first one fails; either failure makes the step
    // return -2.
    const int32_t a = RecebeResultado(123, "05");
    const int32_t b = RecebeResultado(122, texto.c_str());
    return (a != 0 || b != 0) ? -2 : 0;
}

int32_t MarcaRelatorioPorPeriodo(PassoFluxo*) {
    estado.relatorioPorPeriodo = 1;
    return RET_PROXIMO;
}
int32_t ObtemRelatorioPorPeriodo() {
    return estado.relatorioPorPeriodo;
}

void ReiniciaSenhaOperador() {
    // Assigned in place, so pointers from the Habilitacao functions stay valid.
    estado = Estado{};
}
