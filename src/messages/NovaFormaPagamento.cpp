/*
 * Turns a service record that lists numbered codes into a text for the host, in two phases that
 * share one state object. Parsing a record keeps the modality of the running function and up to
 * ten codes. Building walks those codes in order, takes each value from the 'H' record, the card
 * consultation or the caller's texts, and joins the ones that are not empty. A record can also be
 * put aside in field 317; it is then parsed inside the build, which clears the state afterwards.
 * Without that, the parse must come before the build.
 */
#include "messages/NovaFormaPagamento.h"

#include "PlatRelogio.h"
#include "session/ArmazemCampos.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/rotaux.h"
#include "messages/ConsultaCartao.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int32_t kMaximoCodigos = 10;
constexpr int32_t kCampoServicoSalvo = 317;
constexpr int32_t kCampoTextoCodigo13 = 326;
constexpr std::size_t kMaximoTextoCaller = 512;

// A modality of -1 means that no item matched the running function, and the build then refuses.
// Only the first quantidade entries of codigos count.
struct EstadoNovaFormaPagamento {
    int32_t modalidade = -1;
    std::array<int32_t, kMaximoCodigos> codigos{};
    int32_t quantidade = 0;
};
EstadoNovaFormaPagamento estado;

void Reinicia() {
    estado.modalidade = -1;
    estado.codigos.fill(-1);
    estado.quantidade = 0;
}

// Empty text, signs and blanks all fail, so callers that test with this first hand plain digits to
// Numero.
bool Digitos(std::string_view t) {
    if (t.empty()) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

int32_t Numero(std::string_view t) {
    return ConverteDigitosParaInt(t.data(), static_cast<int32_t>(t.size()));
}

// Starts from a cleared state, so a record without a matching item also drops what an earlier one
// left. Under function 3, "2:4;3:4-7-13(a-b);" skips the first item, lists codes 4 and 7 and
// stores "a-b" in field 326.
void Interpreta(std::string_view dados) {
    Reinicia();
    const int32_t funcao = ObtemCodigoFuncaoAtual();
    while (!dados.empty()) {
        const std::size_t fim = dados.find(';');
        std::string_view item = dados.substr(0, fim);
        // The last item needs no closing ';': without one the rest becomes empty and the loop ends
        // after this item.
        dados = fim == std::string_view::npos ? std::string_view() : dados.substr(fim + 1);
        const std::size_t doisPontos = item.find(':');
        if (doisPontos == std::string_view::npos) continue;
        const std::string_view modalidade = item.substr(0, doisPontos);
        if (!Digitos(modalidade)) continue;
        const int32_t m = Numero(modalidade);
        // Only modalities 2 and 3 are taken, and only the one equal to the running function. Under
        // another function the modality therefore stays -1.
        if ((m != 2 && m != 3) || m != funcao) continue;
        estado.modalidade = m;
        std::string_view codigos = item.substr(doisPontos + 1);
        while (!codigos.empty()) {
            // A '-' inside a parenthesised text does not split the codes.
            std::size_t corte = 0;
            bool dentro = false;
            for (; corte < codigos.size(); ++corte) {
                if (codigos[corte] == '(') dentro = true;
                if (codigos[corte] == ')') dentro = false;
                if (codigos[corte] == '-' && !dentro) break;
            }
            std::string_view codigo = codigos.substr(0, corte);
            codigos = corte < codigos.size() ? codigos.substr(corte + 1) : std::string_view();
            const std::size_t abre = codigo.find('(');
            const std::string_view numero = codigo.substr(0, abre);
            if (!Digitos(numero)) continue;
            const int32_t c = Numero(numero);
            // A code 13 with a parenthesised text is consumed here: its text goes to field 326 and
            // the code does not enter the list, so it takes none of the ten places.
            if (c == 13 && abre != std::string_view::npos) {
                std::string_view texto = codigo.substr(abre + 1);
                const std::size_t fecha = texto.find(')');
                if (fecha != std::string_view::npos) texto = texto.substr(0, fecha);
                ArmazenaCampoTamanho(kCampoTextoCodigo13, texto.data(),
                                     static_cast<int32_t>(texto.size()));
                continue;
            }
            // More than the list holds: the surplus is traced and left out.
            if (estado.quantidade >= kMaximoCodigos) {
                TraceInteiro("SalvaServicoNovaFormaPagamento", "Excedente", c);
                continue;
            }
            estado.codigos[static_cast<std::size_t>(estado.quantidade++)] = c;
        }
    }
    if (estado.modalidade >= 0)
        TraceInteiro("SalvaServicoNovaFormaPagamento", "QtdColeta", estado.quantidade);
    else
        TraceInteiro("SalvaServicoNovaFormaPagamento", "Modalidade", funcao);
}

// Characters de to ate of the record, counted from 0 and both included: 2 and 3 give two
// characters. A null record, or one too short to hold position ate, gives an empty text and not a
// cut one.
std::string Posicoes(const char* h, std::size_t de, std::size_t ate) {
    if (!h) return {};
    const std::size_t n = std::strlen(h);
    if (n <= ate) return {};
    return std::string(h + de, ate - de + 1);
}

// With a saved service the network comes from the card consultation as decimal digits; otherwise
// it is the base 36 pair at positions 83 and 84 of the record. Both ways end in plain decimal
// without leading zeros, and a failure is traced and gives an empty text, which leaves the code
// out.
std::string RedeDestino(const char* h, bool servicoSalvo) {
    const char* funcao = "MontaDadosNovaFormaPagamento";
    if (servicoSalvo) {
        const char* rede = ConsultaCartaoAtual().textoRede;
        if (!rede[0]) {
            TraceTexto("Recarga de Celular", funcao, "Rede destino nula (Servico 1)");
            return {};
        }
        if (!Digitos(rede)) {
            TraceTexto("Recarga de Celular", funcao, "Funcao strToIntDef retornou -1");
            return {};
        }
        return std::to_string(Numero(rede));
    }
    const std::string codigo = Posicoes(h, 83, 84);
    int32_t numero = 0;
    if (codigo.empty() || !DecodificaCodigoBase36(codigo.c_str(), &numero)) {
        TraceTexto("Recarga de Celular", funcao, "Funcao ConverteRedeParaInteiro retornou erro");
        return {};
    }
    return std::to_string(numero);
}

// The record carries only month and day, so the year comes from the local clock and is corrected
// around New Year. Month 12, day 31 handled in January 2025 gives "31122024"; month 01 handled in
// December gets the next year. The result is DDMMYYYY, or empty when the positions are missing or
// not digits.
std::string DataAutorizacao(const char* h) {
    const std::string mes = Posicoes(h, 2, 3), dia = Posicoes(h, 4, 5);
    if (mes.empty() || dia.empty() || !Digitos(mes) || !Digitos(dia)) return {};
    plat::DataHora agora{};
    plat::DataHoraLocal(agora);
    const int32_t m = Numero(mes);
    int32_t ano = agora.ano;
    if (m == 1 && agora.mes == 12) ++ano;
    if (m == 12 && agora.mes == 1) --ano;
    char texto[16];
    std::snprintf(texto, sizeof texto, "%02d%02d%04d", static_cast<int>(Numero(dia)),
                  static_cast<int>(m), static_cast<int>(ano));
    return texto;
}

// An empty result means that the code has nothing to send, and the build skips it. A code without
// a case is traced and treated the same way, so an unexpected one in the record does not stop the
// others.
std::string ValorDoCodigo(int32_t codigo, const char* h, const char* texto6,
                          const char* textoCaller, bool servicoSalvo) {
    switch (codigo) {
    case 3:
        return RedeDestino(h, servicoSalvo);
    case 4:
        return Posicoes(h, 77, 82);
    case 6:
        return texto6 ? texto6 : "";
    case 7:
        return Posicoes(h, 12, 20);
    case 8:
        return DataAutorizacao(h);
    case 9:
        return Posicoes(h, 21, 35);
    case 10:
        return std::string(textoCaller ? textoCaller : "").substr(0, kMaximoTextoCaller);
    case 11:
        return Posicoes(h, 36, 41);
    default:
        TraceInteiro("MontaDadosNovaFormaPagamento", "Campo desconhecido", codigo);
        return {};
    }
}

} // namespace

void InicializaNovaFormaPagamento() {
    Reinicia();
}

void SalvaServicoNovaFormaPagamento(int32_t tamanho, const char* dados, int32_t guarda) {
    // Missing data or a negative length leaves the present state as it was, whereas a length of 0
    // without guarda clears it.
    if (!dados || tamanho < 0) return;
    if (guarda) {
        if (ArmazenaCampoTamanho(kCampoServicoSalvo, dados, tamanho) != 0)
            TraceTexto("MNFPAG", "Erro", "Falta memoria para salvar servico");
        return;
    }
    Interpreta(std::string_view(dados, static_cast<std::size_t>(tamanho)));
}

int32_t ModalidadeNovaFormaPagamento() {
    return estado.modalidade;
}

int32_t QuantidadeCodigosNovaFormaPagamento() {
    return estado.quantidade;
}

int32_t MontaDadosNovaFormaPagamento(char* saida, int32_t tamanho, const char* textoCodigo6,
                                     const char* obrigatorio, const char* textoCaller,
                                     const char* registroH, int32_t servicoSalvo) {
    const char* tag = "MDNFPAG";
    const char* prefixo = "|NFPAG:";
    const char* marcaFim = ";|";
    if (servicoSalvo) {
        const char* salvo = ObtemCampo(kCampoServicoSalvo);
        if (!saida || tamanho < 1 || !obrigatorio || !salvo) {
            TraceTexto(tag, "Erro", "Parametros invalidos(1)");
            return -1;
        }
        // The saved record is parsed now, against the function running at this moment; whatever an
        // earlier parse left in the state is replaced.
        Interpreta(salvo);
        prefixo = "NFPAG:";
        marcaFim = ";";
    } else if (!saida || tamanho < 1 || !obrigatorio || !registroH || !textoCaller ||
               !*textoCaller) {
        TraceTexto(tag, "Erro", "Parametros invalidos(2)");
        return -1;
    }
    if (estado.modalidade < 0) return -1;
    // The result has the form "|NFPAG:3:X:4:123456-6:Y;|" for modality 3, caller text "X" and
    // codes 4 and 6: ':' comes before the first code and '-' before the following ones.
    std::string texto = std::string(prefixo) + std::to_string(estado.modalidade) + ":" +
                        (textoCaller ? textoCaller : "");
    bool primeiro = true;
    for (int32_t i = 0; i < estado.quantidade; ++i) {
        const int32_t codigo = estado.codigos[static_cast<std::size_t>(i)];
        const std::string valor =
            ValorDoCodigo(codigo, registroH, textoCodigo6, textoCaller, servicoSalvo != 0);
        // The separator depends on what was written and not on the index, so a skipped first code
        // does not leave a '-' at the start.
        if (valor.empty()) continue;
        texto += (primeiro ? ":" : "-") + std::to_string(codigo) + ":" + valor;
        primeiro = false;
    }
    texto += marcaFim;
    // Cleared before the size check, so the state is also empty when the text does not fit; field
    // 317 itself is not touched here.
    if (servicoSalvo) Reinicia();
    // The size is checked with the NUL before the copy, so saida is either filled whole or left
    // unchanged.
    if (texto.size() + 1 > static_cast<std::size_t>(tamanho)) {
        TraceInteiro(tag, "SemEspaco", static_cast<int32_t>(texto.size()));
        return -1;
    }
    std::memcpy(saida, texto.c_str(), texto.size() + 1);
    return 0;
}
