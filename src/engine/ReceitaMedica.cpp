/*
 * Collects the pharmacy data of a sale from the host and turns it into tagged items of a request.
 * The two short steps switch the prescriber questions on or off in the shared DiretivasColeta
 * flags. The two product steps ask through Pede for one product after another until an empty
 * description, and store the text they build in slot 60 or 229. MontaDadosReceitaMedica reads
 * those slots, the coupon number and the network code, so it has to run after the collection
 * steps.
 */
#include "engine/ReceitaMedica.h"

#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "messages/DiretivasColeta.h"
#include "session/EstadoPersistente.h"
#include "session/PassoFluxo.h"
#include "foundation/FuncoesMemoria.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The slot holds "0" for a sale with a prescription and "1" for one without, so the request
// inverts it: "0" goes out as RMED:1.
constexpr int32_t kCampoReceita = 57;
constexpr int32_t kCampoCRM = 58;
constexpr int32_t kCampoUF = 59;
constexpr int32_t kCampoProdutos = 60;
constexpr int32_t kCampoDataReceita = 121;
constexpr int32_t kCampoFormularioProdutos = 229;
constexpr int32_t kRespostaLinhaInteira = 10000;
constexpr int32_t kMaximoProdutosPRODF = 20;
constexpr uint16_t kMaximoDescricao = 1024;

enum class Pergunta { Ok, LinhaInteira, Cancela };

// One answer of the host into a buffer of maximo + 1 bytes.
Pergunta Pede(int32_t comando, int32_t tipoCampo, uint16_t maximo, int32_t mensagem,
              std::string& resposta, bool aceitaLinha = false) {
    std::vector<char> buffer(static_cast<std::size_t>(maximo) + 2, '\0');
    const int32_t r =
        ColetaCampo(comando, tipoCampo, 0, maximo, TextoMensagem(mensagem), buffer.data());
    buffer.back() = '\0';
    resposta = buffer.data();
    // Code 10000 counts only for callers that pass aceitaLinha; for the others it becomes Cancela,
    // like every code but COLETA_OK.
    if (aceitaLinha && r == kRespostaLinhaInteira) return Pergunta::LinhaInteira;
    return r == COLETA_OK ? Pergunta::Ok : Pergunta::Cancela;
}

// The next ';' piece of a whole product line, cut to maximo characters.
std::string Parte(std::string_view& linha, std::size_t maximo) {
    // Consumes linha from the front: with "A;12" it returns "A" and leaves "12". Without a ';' the
    // whole rest is taken and linha becomes empty, so a line with too few fields gives empty
    // pieces.
    const std::size_t p = linha.find(';');
    std::string parte(linha.substr(0, p));
    linha = p == std::string_view::npos ? std::string_view() : linha.substr(p + 1);
    if (parte.size() > maximo) parte.resize(maximo);
    return parte;
}

bool Existe(int32_t campo) {
    return ObtemCampo(campo) != nullptr;
}

// Appends a NUL-terminated field when it fits.
struct Campos {
    char* destino;
    int32_t capacidade;
    int32_t usado = 0;
    bool cabe = true;
    // Needs n bytes plus the NUL, so 6 characters take 7. The first item that does not fit clears
    // cabe, and later ones are dropped even if they are small enough.
    void Escreve(const void* dados, std::size_t n) {
        if (!cabe) return;
        if (usado + static_cast<int64_t>(n) + 1 > capacidade) {
            cabe = false;
            return;
        }
        std::memcpy(destino + usado, dados, n);
        usado += static_cast<int32_t>(n);
        destino[usado++] = '\0';
    }
    void Escreve(const std::string& t) { Escreve(t.data(), t.size()); }
};

} // namespace

int32_t VerificaReceitaMedica(PassoFluxo*) {
    const char* r = ObtemCampo(kCampoReceita);
    if (r && std::strcmp(r, "1") == 0) {
        DiretivasColeta().HabilitaColetaCRM = 0;
        DiretivasColeta().HabilitaColetaUFTipoPrescritor = 0;
    }
    return RET_PROXIMO;
}

// Sets the flag both ways, so an empty CRM also turns the state question off.
int32_t HabilitaUFMedico(PassoFluxo*) {
    const char* crm = ObtemCampo(kCampoCRM);
    DiretivasColeta().HabilitaColetaUFTipoPrescritor = crm && *crm ? 1 : 0;
    return RET_PROXIMO;
}

// The argument texto must not point into crescente, since the reallocation may move that block
// before the copy. A null pointer counts as an empty text.
char* AcrescentaTextoSeparador(char* crescente, const char* texto, const char* separador) {
    const std::size_t atual = crescente ? std::strlen(crescente) : 0;
    const std::size_t a = texto ? std::strlen(texto) : 0;
    const std::size_t b = separador ? std::strlen(separador) : 0;
    auto* novo = static_cast<char*>(MEMORIA_REALOCA(crescente, atual + a + b + 1));
    if (!novo) {
        MEMORIA_LIBERA_SE(crescente);
        return nullptr;
    }
    if (a) std::memcpy(novo + atual, texto, a);
    if (b) std::memcpy(novo + atual + a, separador, b);
    novo[atual + a + b] = '\0';
    return novo;
}

int32_t ColetaProdutosFarmacia(PassoFluxo*) {
    // The list is freed on every way out, a host cancel's unwinding included.
    struct GuardaLista {
        char* texto = nullptr;
        ~GuardaLista() { MEMORIA_LIBERA_SE(texto); }
    } guarda;
    // A reference, so each reallocated pointer lands in the guard that frees it.
    char*& lista = guarda.texto;
    for (;;) {
        std::string descricao;
        const Pergunta d = Pede(CMD_COLETA_CAMPO, 1025, kMaximoDescricao, 84, descricao, true);
        if (d == Pergunta::Cancela) return -2;
        if (descricao.empty()) break;
        std::string item = "[" + descricao;
        // A whole line already carries its fields and goes between the brackets as it came; only a
        // plain description is followed by the three questions. One product ends up as
        // "[Soro;789;2;1050];".
        if (d == Pergunta::Ok) {
            std::string codigo, quantidade, valor;
            if (Pede(CMD_COLETA_CAMPO, 1026, 10, 55, codigo) != Pergunta::Ok ||
                Pede(CMD_COLETA_CAMPO, 1027, 3, 127, quantidade) != Pergunta::Ok ||
                Pede(CMD_COLETA_VALOR, 1028, 12, 172, valor) != Pergunta::Ok)
                return -2;
            item += ";" + codigo + ";" + quantidade + ";" + valor;
        }
        // On failure the old text is already released, and this assignment puts null in the guard
        // so that it is not freed twice.
        lista = AcrescentaTextoSeparador(lista, item.c_str(), "];");
        if (!lista) return -4;
    }
    if (lista && *lista && ArmazenaCampo(kCampoProdutos, lista) != 0) return -4;
    return RET_PROXIMO;
}

int32_t ColetaProdutosFarmaciaPRODF(PassoFluxo*) {
    const char* receita = ObtemCampo(kCampoReceita);
    const bool comReceita = receita && std::strcmp(receita, "0") == 0;
    std::string lista;
    bool crmEscrito = false;
    for (int32_t n = 1; n <= kMaximoProdutosPRODF; ++n) {
        std::string descricao, codigo, quantidade, valor, grupo;
        const Pergunta d = Pede(CMD_COLETA_CAMPO, 1025, kMaximoDescricao, 84, descricao, true);
        if (d == Pergunta::Cancela) return -2;
        if (descricao.empty()) break;
        char g = 'P';
        if (d == Pergunta::LinhaInteira) {
            std::string_view linha(descricao);
            // Kept apart until all the pieces are cut, because linha is a view of descricao and
            // assigning to it earlier would change the characters still to be read.
            const std::string desc = Parte(linha, 25);
            codigo = Parte(linha, 13);
            quantidade = Parte(linha, 3);
            valor = Parte(linha, 7);
            grupo = Parte(linha, 1);
            descricao = desc;
            g = grupo.empty() ? ' ' : grupo[0];
            if (g >= 'a' && g <= 'z') g = static_cast<char>(g - 'a' + 'A');
        } else {
            if (descricao.size() > 25) descricao.resize(25);
            if (Pede(CMD_COLETA_CAMPO, 1026, 13, 55, codigo) != Pergunta::Ok ||
                Pede(CMD_COLETA_CAMPO, 1027, 3, 127, quantidade) != Pergunta::Ok ||
                Pede(CMD_COLETA_VALOR, 1028, 7, 172, valor) != Pergunta::Ok)
                return -2;
            for (;;) {
                if (Pede(CMD_COLETA_VALOR, 1049, 1, 261, grupo) != Pergunta::Ok) return -2;
                if (grupo == "0" || grupo == "1") break;
                ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(262), nullptr);
            }
            g = grupo == "0" ? 'M' : 'P';
        }
        const char flag = comReceita && g == 'M' ? 'S' : 'N';
        lista += "PRODF" + std::to_string(n) + ":" + flag + ";" + codigo + ";" + descricao + ";" +
                 quantidade + ";" + valor + ";" + g + ";";
        // CRM and state follow the first 'S' product only, as in
        // "PRODF1:S;789;Soro;2;1050;M;12345;SP;". Later products end at their group letter.
        if (flag == 'S' && !crmEscrito) {
            const char* crm = ObtemCampo(kCampoCRM);
            const char* uf = ObtemCampo(kCampoUF);
            lista += std::string(crm ? crm : "") + ";" + (uf ? uf : "") + ";";
            crmEscrito = true;
        }
    }
    if (!lista.empty() && ArmazenaCampoBinario(kCampoFormularioProdutos, lista.data(),
                                               static_cast<uint32_t>(lista.size())) != 0)
        return -4;
    return RET_PROXIMO;
}

int32_t MontaDadosReceitaMedica(char* posicao, int32_t tamanho) {
    if (!posicao) return 0;
    Campos c{posicao, tamanho};
    if (const char* r = ObtemCampo(kCampoReceita))
        c.Escreve(std::string("RMED:") + (std::strcmp(r, "0") == 0 ? '1' : '0'));
    if (const char* d = ObtemCampo(kCampoDataReceita)) {
        // Eight characters lose the fifth and sixth: "15032024" goes out as "150324". An empty
        // slot sends the bare tag, and other lengths send nothing.
        const std::size_t n = std::strlen(d);
        if (n == 0) c.Escreve("DT_RCT:");
        if (n == 8) c.Escreve("DT_RCT:" + std::string(d, 4) + std::string(d + 6, 2));
    }
    if (const char* crm = ObtemCampo(kCampoCRM)) {
        const char* uf = ObtemCampo(kCampoUF);
        c.Escreve(std::string("CRM:") + crm + ";" + (uf ? uf : ""));
    }
    if (const char* p = ObtemCampo(kCampoProdutos); p && *p) c.Escreve(std::string("PROD:") + p);
    const uint8_t* formulario = nullptr;
    uint32_t n = 0;
    if (Existe(kCampoFormularioProdutos) &&
        LeCampoBinario(kCampoFormularioProdutos, &formulario, &n) == 1 && formulario)
        c.Escreve(formulario, n);
    const char* cupom = DadosVendaAtual().NumeroCupon;
    if (ObtemCodigoRede() == 78 && cupom[0]) c.Escreve(std::string("CFISCAL:") + cupom);
    // The -1 may come after some items were already copied to posicao, so the buffer's content
    // does not count then.
    return c.cabe ? c.usado : -1;
}
