/*
 * Runs two generic services whose request and filters come from one text of "{key=value}" items.
 * Each Executa function picks its items from that text, sends them and passes the reply to its
 * Trata function. That one indexes the reply, hands over the wanted 'X' records, deals with the
 * 'D' text and the 'H' network, and returns the reply code. The index is shared state without a
 * handle: the lookups work only while a TabelaResposta is alive.
 */
#include "services/servicogenerico.h"

#include "engine/ServicosModulos.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/rotaux.h"
#include "messages/EscritorCampos.h"
#include "messages/TabelaServicosResposta.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int32_t kRequisicaoServicoGenerico = 119;
constexpr int32_t kRequisicaoB49C = 117;
constexpr int32_t kCampoRegistros = 1101;
constexpr int32_t kCampoTela = 1103;
constexpr int32_t kCampoRegistrosB49C = 1102;
constexpr int32_t kCampoTelaB49C = 1104;
constexpr int32_t kCampoRede = 131;
constexpr std::size_t kMaximoTextoD = 160;
// The name fills the second half of the 16-character service field, hence eight.
constexpr std::size_t kMaximoNomeServico = 8;

// Failures found on this side are negative, while the server's reply code is unsigned and returned
// as it came, so a caller can tell them apart by sign.
constexpr int32_t kFaltaDado = -10;
constexpr int32_t kRecusaHost = -15;
constexpr int32_t kServicoInvalido = -20;

// Turns a null text into an empty one, so the parsers need no null test of their own.
std::string_view Texto(const char* t) {
    return t ? std::string_view(t) : std::string_view();
}

// The text between the key and the next '}'; false when either is missing.
bool Item(std::string_view parametros, std::string_view chave, std::string_view* valor,
          std::size_t* depois = nullptr, std::size_t desde = 0) {
    // In "{1102=AB}" the key "{1102=" gives "AB", and depois becomes 9, just after the brace. The
    // value cannot contain '}' and points into parametros without being copied.
    const std::size_t i = parametros.find(chave, desde);
    if (i == std::string_view::npos) return false;
    const std::size_t inicio = i + chave.size();
    const std::size_t fim = parametros.find('}', inicio);
    if (fim == std::string_view::npos) return false;
    *valor = parametros.substr(inicio, fim - inicio);
    if (depois) *depois = fim + 1;
    return true;
}

// n digits at position p of d as a number; -1 when they are not all there or not digits.
int32_t Digitos(std::string_view d, std::size_t p, std::size_t n) {
    // Zero digits give 0 and not -1, so a caller that must reject an empty text has to test for
    // it, as RegistroDesejado does.
    if (p + n > d.size()) return -1;
    int32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = d[p + i];
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// A missing entry and an empty one both come out as an empty view. The view borrows the entry's
// bytes.
std::string_view Dados(const EntradaServicoTabela* e) {
    return e ? std::string_view(reinterpret_cast<const char*>(e->dados), e->tamanho)
             : std::string_view();
}

// Any refusal by the host becomes -15, whatever value it gave.
int32_t Entrega(int32_t tipo, const std::string& texto) {
    return RecebeResultado(tipo, texto.c_str()) != 0 ? kRecusaHost : 0;
}

// Index of the reply released however the function ends.
struct TabelaResposta {
    // Copying is disabled because the destructor releases the one shared index, and a copy would
    // release it a second time.
    TabelaResposta(const uint8_t* resposta, int32_t tamanho) {
        PreencheTabelaServicos(resposta, tamanho);
    }
    ~TabelaResposta() { LiberaTabelaServicos(); }
    TabelaResposta(const TabelaResposta&) = delete;
    TabelaResposta& operator=(const TabelaResposta&) = delete;
};

// Sends the request written: the reply length, -100 a request that did not fit, -5 nothing
// received.
int32_t Envia(const EscritorCampos& e, int32_t requisicao, uint16_t* codigo) {
    if (e.Excedida()) return -100;
    const int32_t n = EnviaRecebeNavro(0, requisicao, 0, e.Tamanho(), codigo, 1);
    // Looked at before the length, so a refusal is not reported as -5.
    if (RequisicaoRecusada()) return -100;
    return n < 1 ? -5 : n;
}

// The first 'D' text shown (command 22); the operator's answer when not 0.
int32_t ExibeTextoD() {
    const std::string_view d = Dados(ObtemServicoTabela('D'));
    if (d.empty()) return 0;
    // The copy cuts the text to 160 characters and gives it the NUL that the display call needs.
    const std::string texto(d.substr(0, kMaximoTextoD));
    return ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, texto.c_str(), nullptr);
}

// The network of the first 'H' record (its characters 83-84) as field 131.
int32_t EntregaRedeH() {
    // No 'H' record hands over nothing, while one that is too short or cannot be decoded hands
    // over "00000".
    const EntradaServicoTabela* h = ObtemServicoTabela('H');
    if (!h) return 0;
    const std::string_view d = Dados(h);
    int32_t rede = 0;
    if (d.size() < 85) {
        rede = 0;
    } else {
        // Two base-36 characters: "1A" is 1 * 36 + 10 = 46 and goes out as "00046".
        const char codigo[3] = {d[83], d[84], '\0'};
        if (!DecodificaCodigoBase36(codigo, &rede)) rede = 0;
    }
    char t[16];
    std::snprintf(t, sizeof t, "%5.5d", static_cast<int>(rede));
    return Entrega(kCampoRede, t);
}

// ---- Function 500 ----

// The 16-character service field: mode, then the name, both padded with spaces.
int32_t MontaCampoServicoGenerico(std::string_view parametros, std::string* campo) {
    // "{Servico=csr10/abc}" gives "CSR10", three spaces, "ABC" and five spaces. Without a known
    // prefix the mode is CSR50 and the whole value is the name.
    std::string_view nome;
    if (!Item(parametros, "{Servico=", &nome)) return kFaltaDado;
    const char* modo = "CSR50";
    auto prefixo = [&](const char* p) {
        // Something must follow the slash: a bare "CSR10/" has only six characters and is taken as
        // a name.
        return nome.size() > 6 && ComparaMemoriaSemCaixa(nome.data(), p, 6) == 0;
    };
    if (prefixo("CSR10/")) {
        modo = "CSR10";
        nome.remove_prefix(6);
    } else if (prefixo("CSR50/")) {
        nome.remove_prefix(6);
    }
    if (nome.empty() || nome.size() > kMaximoNomeServico) return kServicoInvalido;
    std::string c(modo);
    // Each resize pads to a fixed column, so the name starts at 8 and the field ends at 16
    // whatever the lengths.
    c.resize(8, ' ');
    c.append(nome);
    c.resize(16, ' ');
    for (char& x : c)
        x = ConverteCaracterMaiusculo(x);
    *campo = c;
    return 0;
}

// The screen of sub-code 52: two header fields, then the text up to its n-th line feed.
int32_t TrataTelaServicoGenerico(std::string_view d) {
    // Position 0 is the sub-code, so at least one character after it is needed to build the
    // headers.
    if (d.size() < 2) return 0;
    if (Entrega(kCampoRegistros, "A01" + std::string(1, d[1]) + "XXXXXXX") != 0)
        return kRecusaHost;
    if (Entrega(kCampoRegistros, "A04" + std::string(d.substr(1, 6))) != 0) return kRecusaHost;
    // The line count sits at 7 to 10 and the text starts at 11. When the count is missing, invalid
    // or zero, the screen field is still handed over, empty.
    const int32_t linhas = Digitos(d, 7, 4);
    std::string texto;
    if (linhas > 0 && d.size() > 11) {
        int32_t vistas = 0;
        for (char c : d.substr(11)) {
            // Line feeds are counted and dropped, so the lines are joined. With a count of 2,
            // "AB", "CD" and "EF" on separate lines give "ABCD".
            if (c == '\n') {
                if (++vistas == linhas) break;
                continue;
            }
            texto.push_back(c);
        }
    }
    return Entrega(kCampoTela, texto);
}

// Where a sub-code keeps its four-digit count, its first record and how long each record is. The
// records start right after the count, so primeiro is posicaoContagem plus 4 in each row.
struct FormaSubcodigo {
    uint8_t subcodigo;
    const char* cabecalho; // nullptr: none
    std::size_t posicaoContagem;
    std::size_t primeiro;
    std::size_t tamanho;
};
constexpr FormaSubcodigo kFormas[] = {
    {50, "A01", 9, 13, 98},
    {51, nullptr, 1, 5, 98},
    {53, "A02", 6, 10, 98},
    {54, nullptr, 1, 5, 882},
};

// The X data (sub-code first): its header and its wanted records, each handed whole.
int32_t TrataRegistroServicoGenerico(std::string_view d, const char* parametros) {
    if (d.empty()) return 0;
    const auto sub = static_cast<uint8_t>(d[0]);
    // The screen is a text and not a row of fixed records, so it is dealt with before the table is
    // searched.
    if (sub == 52) return TrataTelaServicoGenerico(d);
    const FormaSubcodigo* f = nullptr;
    for (const FormaSubcodigo& x : kFormas)
        if (x.subcodigo == sub) f = &x;
    if (!f) return 0;
    // The header takes the five characters after the sub-code, and is left out when they are not
    // all there.
    if (f->cabecalho && d.size() >= 6 &&
        Entrega(kCampoRegistros, f->cabecalho + std::string(d.substr(1, 5))) != 0)
        return kRecusaHost;
    char lista[kTamanhoListaRegistrosDesejados];
    int32_t imagem = 0;
    if (ObtemRegistrosDesejados(lista, &imagem, parametros) != 0) return kFaltaDado;
    // An unreadable count comes as -1 and is raised to 0, so the header may go out with no record
    // after it.
    const int32_t quantidade = std::max(Digitos(d, f->posicaoContagem, 4), 0);
    for (int32_t i = 0; i < quantidade; ++i) {
        const std::size_t p = f->primeiro + static_cast<std::size_t>(i) * f->tamanho;
        // For sub-code 51 with a count of 3 and 201 bytes, records at 5 and 103 are handed over;
        // the third would end at 299.
        if (p + f->tamanho > d.size()) break; // only whole records are handed
        const std::string_view r = d.substr(p, f->tamanho);
        // The first three characters of the record are its number. If they are not digits the
        // number is -1, which passes only when no list was given.
        if (!RegistroDesejado(lista, Digitos(r, 0, 3))) continue;
        if (Entrega(kCampoRegistros, std::string(r)) != 0) return kRecusaHost;
    }
    return 0;
}

// ---- Function 501 ----

constexpr std::size_t kTamanhoRegistroB49C = 115;

// d must have at least one byte, which the caller checks. cabecalhoEntregue belongs to the whole
// reply and not to this record: it keeps the A003 header from being repeated when several 'X'
// records carry sub-code 16.
int32_t TrataRegistroB49C(std::string_view d, const char* parametros, bool* cabecalhoEntregue) {
    char lista[kTamanhoListaRegistrosDesejados];
    int32_t imagem = 0;
    if (ObtemRegistrosDesejados(lista, &imagem, parametros) != 0) return kFaltaDado;
    const auto sub = static_cast<uint8_t>(d[0]);
    if (sub == 16) {
        if (!*cabecalhoEntregue && d.size() >= 2) {
            *cabecalhoEntregue = true;
            if (Entrega(kCampoRegistrosB49C, "A003" + std::string(1, d[1])) != 0)
                return kRecusaHost;
        }
        const int32_t quantidade = std::max(Digitos(d, 16, 4), 0);
        for (int32_t i = 0; i < quantidade; ++i) {
            // The count occupies 16 to 19, so records start at 20 and follow every 115 bytes.
            const std::size_t p = 20 + static_cast<std::size_t>(i) * kTamanhoRegistroB49C;
            if (p + kTamanhoRegistroB49C > d.size()) break;
            const std::string r(d.substr(p, kTamanhoRegistroB49C));
            // Here the record is known by its first four characters taken as text, where function
            // 500 compares a number.
            if (!CodigoRegistroDesejado(lista, r.substr(0, 4).c_str())) continue;
            if (Entrega(kCampoRegistrosB49C, r) != 0) return kRecusaHost;
        }
    } else if (sub == 17 && imagem != 0) {
        const int32_t n = Digitos(d, 16, 6);
        // A negative n must be stopped here: converted to size_t below it would become a huge
        // length.
        if (n < 0 || d.size() < 22) return 0;
        std::string texto;
        // A length larger than the data takes only what is there. Carriage returns are removed and
        // line feeds stay.
        for (char c : d.substr(22, static_cast<std::size_t>(n)))
            if (c != '\r') texto.push_back(c);
        return Entrega(kCampoTelaB49C, texto);
    }
    return 0;
}

int32_t ManipulaServicoGenerico(const ChamadaFuncao& chamada) {
    return ExecutaConsultaGenericaServico(chamada.parametros);
}
int32_t ManipulaServicoB49C(const ChamadaFuncao& chamada) {
    return ExecutaServicoB49C(chamada.parametros);
}

} // namespace

// lista must have room for kTamanhoListaRegistrosDesejados bytes; imagemTela may be null. No
// RegistrosDesejados key is a success with an empty list, which both filters below take as
// everything wanted. "RegistrosDesejados=1, 5;" leaves "1,5".
int32_t ObtemRegistrosDesejados(char* lista, int32_t* imagemTela, const char* parametros) {
    if (!lista) return kFaltaDado;
    lista[0] = '\0';
    const std::string_view p = Texto(parametros);
    if (imagemTela) {
        *imagemTela = 0;
        constexpr std::string_view chave = "HabilitaImagemTela=";
        const std::size_t i = p.find(chave);
        if (i != std::string_view::npos) {
            std::string numero;
            // Stopping at nine digits keeps the number within an int32_t.
            for (std::size_t k = i + chave.size(); k < p.size() && numero.size() < 9; ++k) {
                if (p[k] < '0' || p[k] > '9') break;
                numero.push_back(p[k]);
            }
            *imagemTela = ConverteTextoParaInt(numero.c_str());
        }
    }
    constexpr std::string_view chave = "RegistrosDesejados=";
    const std::size_t i = p.find(chave);
    if (i == std::string_view::npos) return 0;
    const std::size_t inicio = i + chave.size();
    // The value must be closed by ';' or '}'. One that runs to the end of the text is refused with
    // -10 and not used as it is.
    const std::size_t fim = p.find_first_of(";}", inicio);
    if (fim == std::string_view::npos) return kFaltaDado;
    std::string valor;
    for (char c : p.substr(inicio, fim - inicio))
        if (c != ' ') valor.push_back(c);
    // A list as long as the buffer is refused too, because the final NUL needs a byte.
    if (valor.size() >= static_cast<std::size_t>(kTamanhoListaRegistrosDesejados))
        return kFaltaDado;
    std::memcpy(lista, valor.c_str(), valor.size() + 1);
    return 0;
}

// Compares by value, so "005" in the list accepts 5. An empty or non-numeric entry ends the search
// with 0: "1,,5" accepts 1 but not 5.
int32_t RegistroDesejado(const char* lista, int32_t codigo) {
    const std::string_view l = Texto(lista);
    if (l.empty()) return 1;
    std::size_t p = 0;
    while (p <= l.size()) {
        // Without another comma find gives npos, which min turns into the end of the list. p then
        // passes l.size() and the loop ends.
        const std::size_t fim = std::min(l.find(',', p), l.size());
        const std::string_view entrada = l.substr(p, fim - p);
        const int32_t valor = Digitos(entrada, 0, entrada.size());
        if (entrada.empty() || valor < 0) return 0;
        if (valor == codigo) return 1;
        p = fim + 1;
    }
    return 0;
}

int32_t CodigoRegistroDesejado(const char* lista, const char* codigo) {
    const std::string_view l = Texto(lista), c = Texto(codigo);
    if (l.empty()) return 1;
    std::size_t p = 0;
    while (p <= l.size()) {
        const std::size_t fim = std::min(l.find(',', p), l.size());
        // The entry has to begin with the code and may go on after it: "A0031" accepts "A003",
        // while "A00" does not.
        if (l.substr(p, fim - p).substr(0, c.size()) == c && fim - p >= c.size()) return 1;
        p = fim + 1;
    }
    return 0;
}

int32_t ExecutaConsultaGenericaServico(const char* parametros) {
    const char* funcao = "ExecutaConsultaGenericaServico";
    const std::string_view p = Texto(parametros);
    // Declared before anything that can fail, so the cleanup runs on every return, and only after
    // the reply has been treated.
    const LimpezaRequisicaoNavro limpeza;
    std::string servico;
    if (const int32_t r = MontaCampoServicoGenerico(p, &servico); r != 0) {
        TraceInteiro(funcao, "Servico", r);
        return r;
    }
    std::string_view dados;
    // Only the first 1101 item is used, whereas function 501 sends all of its items.
    if (!Item(p, "{1101=", &dados)) {
        TraceTexto(funcao, "Dados", "ausentes");
        return kFaltaDado;
    }
    EscritorCampos e;
    // The data goes with its length because the view points into the parameters and is not
    // NUL-terminated.
    e.Texto("").Adm().Texto(servico.c_str()).P(dados.data(), dados.size()).Fim();
    uint16_t codigo = 0;
    const int32_t n = Envia(e, kRequisicaoServicoGenerico, &codigo);
    if (n < 0) return n;
    return TrataRespostaServicoGenerico(RespostaNavro(), n, codigo, parametros);
}

// Works on any reply bytes, apart from the sending. The order is fixed: 'X' records, 'D' text, 'H'
// network, and the first failure returns before the rest.
int32_t TrataRespostaServicoGenerico(const uint8_t* resposta, int32_t tamanho, uint16_t codigo,
                                     const char* parametros) {
    const TabelaResposta tabela(resposta, tamanho);
    if (const EntradaServicoTabela* x = ObtemServicoTabela('X'))
        if (const int32_t r = TrataRegistroServicoGenerico(Dados(x), parametros); r != 0)
            return r;
    // With code 9 the 'D' text goes to the host as a field starting with "A039" and is not shown
    // to the operator.
    if (codigo == 9) {
        const std::string_view d = Dados(ObtemServicoTabela('D'));
        if (!d.empty() &&
            Entrega(kCampoRegistros, "A03" "9" + std::string(d.substr(0, kMaximoTextoD))) != 0)
            return kRecusaHost;
    } else if (const int32_t r = ExibeTextoD(); r != 0) {
        return r;
    }
    if (const int32_t r = EntregaRedeH(); r != 0) return r;
    return codigo;
}

int32_t ExecutaServicoB49C(const char* parametros) {
    const char* funcao = "ExecutaServicoB49C";
    const std::string_view p = Texto(parametros);
    const LimpezaRequisicaoNavro limpeza;
    constexpr std::string_view servico = "{Servico=B49C}";
    // The whole item is compared, case included, so neither a mode prefix nor lower case is
    // accepted here.
    if (p.find(servico) == std::string_view::npos) {
        TraceTexto(funcao, "Servico", "invalido");
        return kFaltaDado;
    }
    EscritorCampos e;
    e.Texto("").Adm();
    std::size_t desde = 0;
    int32_t itens = 0;
    constexpr std::string_view chave = "{1102=";
    while (p.find(chave, desde) != std::string_view::npos) {
        std::string_view item;
        // desde serves as both the start of the search and the place where the next one begins, so
        // each turn moves past the item just read. An item without its closing brace abandons the
        // request before anything is sent.
        if (!Item(p, chave, &item, &desde, desde)) return kFaltaDado;
        e.P(item.data(), item.size()).Fim();
        ++itens;
    }
    if (itens == 0) {
        TraceTexto(funcao, "Dados", "ausentes");
        return kFaltaDado;
    }
    uint16_t codigo = 0;
    const int32_t n = Envia(e, kRequisicaoB49C, &codigo);
    if (n < 0) return n;
    return TrataRespostaB49C(RespostaNavro(), n, codigo, parametros);
}

int32_t TrataRespostaB49C(const uint8_t* resposta, int32_t tamanho, uint16_t codigo,
                          const char* parametros) {
    const TabelaResposta tabela(resposta, tamanho);
    bool cabecalho = false;
    // Every 'X' record is treated here, in the order of the index, where function 500 takes only
    // the first.
    for (const EntradaServicoTabela* x = ObtemServicoTabela('X'); x;
         x = ObtemProximoServicoTabela(x)) {
        // TrataRegistroB49C reads the sub-code from the first byte without a test, so empty
        // records must be skipped here.
        if (x->tamanho < 1) continue;
        if (const int32_t r = TrataRegistroB49C(Dados(x), parametros, &cabecalho); r != 0)
            return r;
    }
    if (const int32_t r = ExibeTextoD(); r != 0) return r;
    if (const int32_t r = EntregaRedeH(); r != 0) return r;
    return codigo;
}

// Each function gets a range of one number, so 500 and 501 reach their own handlers, which pass on
// just the parameter text.
void RegistraModuloServicoGenerico() {
    RegistraFuncaoModulo(500, 500, nullptr, ManipulaServicoGenerico);
    RegistraFuncaoModulo(501, 501, nullptr, ManipulaServicoB49C);
}
