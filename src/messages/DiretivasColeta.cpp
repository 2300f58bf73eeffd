/*
 * Reads a server's list of "KEY:value;" directives into module-wide state that later collection
 * steps consult: switches and limits, one menu and a table of CNFP records. TrataDiretivasColeta
 * does the reading; it searches an upper-cased working copy and goes back to the received text
 * where case matters. Other values go straight to numbered fields or message texts, and product
 * and question lists go to reader functions registered beforehand. The state builds up from one
 * list to the next until ReiniciaEstadoDiretivas restores the defaults. The CNFP records are
 * filled here, confirmed on the PIN pad and finally written into a request, in that order.
 */
#include "messages/DiretivasColeta.h"

#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "session/PassoFluxo.h"
#include "session/ParametrosAdicionais.h"
#include "session/TabelaFuncoesPinPad.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Whatever is not set here starts at zero. These are the settings whose default must hold when the
// server sends no directive for them.
constexpr HabilitacoesDiretivas PadraoDiretivas() {
    HabilitacoesDiretivas d{};
    d.PermiteFallbackChip = 1;
    d.HabilitaValidadeCartao = 1;
    d.MaximoRepeticoesPerguntas = 20;
    d.MinimoSaque = 1;
    d.MaximoSaque = 1;
    return d;
}

struct EstadoDiretivas {
    HabilitacoesDiretivas habilitacoes = PadraoDiretivas();
    MenuServidor menu{};
    RegistroCNFP cnfp[kMaximoRegistrosCNFP]{};
    int32_t quantidadeCNFP = 0;
};
EstadoDiretivas estado;
// Kept outside EstadoDiretivas so that resetting the directives does not drop the registered
// readers.
LeitoresDiretivas leitores{};

// Bounds of the working buffers of the longer values.
constexpr std::size_t kMaximoValorCONT = 100;
constexpr std::size_t kMaximoValorMENU = 512;
constexpr int32_t kTipoCampoMenuServidor = 2081;
constexpr int32_t kCampoOpcaoMenuServidor = 297;

// The working copy of the list: wiped and released on every way out (it may hold a BIN).
class CopiaDiretivas {
  public:
    // Takes a length because the received text need not be terminated; the extra byte holds the
    // terminator that strstr and strchr rely on. If the allocation fails, texto() is null and the
    // caller has to check it.
    CopiaDiretivas(const char* dados, int32_t tamanho)
        : n_(static_cast<std::size_t>(tamanho) + 1),
          texto_(static_cast<char*>(MEMORIA_ALOCA(n_))) {
        if (!texto_) return;
        std::memcpy(texto_, dados, n_ - 1);
        texto_[n_ - 1] = '\0';
        ConverteMaiusculas(texto_);
    }
    ~CopiaDiretivas() {
        if (!texto_) return;
        ApagaBufferSeguro(texto_, n_);
        MEMORIA_LIBERA(texto_);
    }
    // A copy would share the block and both destructors would release it.
    CopiaDiretivas(const CopiaDiretivas&) = delete;
    CopiaDiretivas& operator=(const CopiaDiretivas&) = delete;
    const char* texto() const { return texto_; }

  private:
    // Must stay declared before texto_: members are initialised in declaration order and the
    // allocation uses n_.
    std::size_t n_;
    char* texto_;
};

// The text right after the first occurrence of the key, or nullptr.
const char* Apos(const char* lista, const char* chave) {
    const char* p = std::strstr(lista, chave);
    return p ? p + std::strlen(chave) : nullptr;
}

// The value up to the next ';', or the rest of the list.
std::string_view AtePontoVirgula(const char* valor) {
    // The result points into valor and has no terminator, so it must not outlive that text or be
    // passed on as a C string.
    const char* fim = std::strchr(valor, ';');
    return fim ? std::string_view(valor, static_cast<std::size_t>(fim - valor))
               : std::string_view(valor);
}

void ArmazenaValor(int32_t campo, std::string_view valor) {
    ArmazenaCampoTamanho(campo, valor.data(), static_cast<int32_t>(valor.size()));
}

// The temporary string supplies the terminator that the conversion needs and a view lacks.
int32_t NumeroDe(std::string_view valor) {
    return ConverteTextoParaInt(std::string(valor).c_str());
}

// An empty value passes, so callers must check the length themselves.
bool SoDigitos(std::string_view valor) {
    return std::all_of(valor.begin(), valor.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Cuts the value to the buffer and always terminates it. tamanho must be at least 1, otherwise
// tamanho - 1 wraps around.
void CopiaLimitada(char* destino, std::size_t tamanho, std::string_view valor) {
    const std::size_t n = std::min(valor.size(), tamanho - 1);
    // An empty view may carry no pointer at all.
    if (n) std::memcpy(destino, valor.data(), n);
    destino[n] = '\0';
}

// Splits at the first separator: the piece before it; texto keeps what follows (empty when
// the separator is absent).
std::string_view Corta(std::string_view& texto, char separador) {
    const std::size_t p = texto.find(separador);
    const std::string_view parte = texto.substr(0, p);
    texto = p == std::string_view::npos ? std::string_view() : texto.substr(p + 1);
    return parte;
}

// "MENU:" name "," flag "," title "@" options "code,text" separated by '|'.
void InterpretaMenuServidor(std::string_view valor) {
    MenuServidor& m = estado.menu;
    // Clears the earlier menu first, so a shorter new one keeps none of its options.
    m = MenuServidor{};
    const std::string_view nome = Corta(valor, ',');
    CopiaLimitada(m.nome, sizeof m.nome, nome.empty() ? std::string_view("MENU") : nome);
    CopiaLimitada(m.flagConsulta, sizeof m.flagConsulta, Corta(valor, ','));
    CopiaLimitada(m.titulo, sizeof m.titulo, Corta(valor, '@'));
    while (!valor.empty() && m.quantidade < kMaximoOpcoesMenuServidor) {
        std::string_view opcao = Corta(valor, '|');
        // An empty piece, as between two '|' in a row, uses up no option slot.
        if (opcao.empty()) continue;
        const std::string_view codigo = Corta(opcao, ',');
        CopiaLimitada(m.codigo[m.quantidade], sizeof m.codigo[0], codigo);
        CopiaLimitada(m.texto[m.quantidade], sizeof m.texto[0], opcao);
        ++m.quantidade;
    }
    estado.habilitacoes.MenuServidorDefinido = 1;
}

// "DATAPRE:" of 8 characters (DDMMYYYY): message 22 shows the post-dated date.
void DefineMensagemPreDatado(std::string_view data) {
    char dataFormatada[11];
    std::snprintf(dataFormatada, sizeof dataFormatada, "%.2s/%.2s/%.4s", data.data(),
                  data.data() + 2, data.data() + 4);
    char texto[96];
    // The longest result is 50 + 1 + 10 + 2 + 20 + 1 = 84 characters, so it fits in texto.
    std::snprintf(texto, sizeof texto, "%.50s %s (%.20s)", TextoMensagem(101), dataFormatada,
                  TextoMensagem(24));
    DefineTextoMensagem(22, texto);
}

// "CICLOS:": one character switches all four steps, four or more one each.
void AplicaCiclos(std::string_view valor) {
    int32_t* ciclos = estado.habilitacoes.HabilitaCiclos;
    if (valor.size() == 1) {
        for (int32_t i = 0; i < 4; ++i) ciclos[i] = valor == "1";
    } else if (valor.size() >= 4) {
        for (int32_t i = 0; i < 4; ++i) ciclos[i] = valor[static_cast<std::size_t>(i)] == '1';
    }
}

bool FuncaoSemControleCombustivel(int32_t codigoFuncao) {
    return codigoFuncao == 7 || codigoFuncao == 605 || codigoFuncao == 212;
}

// Reads one text piece of a CNFP item up to the separator (at most maximo characters).
bool LeParteItem(const char* dados, int32_t tamanho, int32_t& i, char separador,
                 std::size_t maximo, std::string_view& parte) {
    const int32_t inicio = i;
    while (i < tamanho && dados[i] != separador) {
        if (static_cast<std::size_t>(i - inicio) >= maximo) return false;
        ++i;
    }
    if (i >= tamanho) return false;
    parte = std::string_view(dados + inicio, static_cast<std::size_t>(i - inicio));
    ++i;
    return true;
}

// "[code,prompt,digits,SS]" at dados[i].
bool LeItemCNFP(const char* dados, int32_t tamanho, int32_t& i, ItemCNFP& item) {
    if (i >= tamanho || dados[i] != '[') return false;
    ++i;
    std::string_view codigo, mensagem, digitos;
    if (!LeParteItem(dados, tamanho, i, ',', 5, codigo)) return false;
    if (!LeParteItem(dados, tamanho, i, ',', 16, mensagem)) return false;
    if (!LeParteItem(dados, tamanho, i, ',', static_cast<std::size_t>(tamanho), digitos))
        return false;
    if (tamanho - i < 3 || dados[i + 2] != ']') return false;
    item.codigo = NumeroDe(codigo);
    CopiaLimitada(item.mensagem, sizeof item.mensagem, mensagem);
    item.digitos = NumeroDe(digitos);
    item.estado1 = dados[i] == '1';
    item.estado2Zero = dados[i + 1] == '0';
    i += 3;
    return true;
}

// Shared by the confirmation step and the request builder, so data is sent under the same
// conditions as it was asked for.
bool CondicoesCNFP(int32_t pinPadCompartilhado) {
    return (ObtemCodigoRede() == 5 || estado.habilitacoes.TipoDadosChip != 0) &&
           estado.quantidadeCNFP > 0 && pinPadCompartilhado;
}

} // namespace

// Hands out the live state: a change made through this reference is seen by all later steps.
HabilitacoesDiretivas& DiretivasColeta() {
    return estado.habilitacoes;
}

const MenuServidor& MenuServidorAtual() {
    return estado.menu;
}

RegistroCNFP* RegistrosCNFP(int32_t* quantidade) {
    if (quantidade) *quantidade = estado.quantidadeCNFP;
    return estado.cnfp;
}

void LimpaRegistrosCNFP() {
    // Goes through every slot, not just those counted, and wipes the customer's entry before the
    // slot is reset.
    for (RegistroCNFP& r : estado.cnfp) {
        ApagaBufferSeguro(r.resultado, sizeof r.resultado);
        r = RegistroCNFP{};
    }
    estado.quantidadeCNFP = 0;
}

void ReiniciaEstadoDiretivas() {
    estado.habilitacoes = PadraoDiretivas();
    estado.menu = MenuServidor{};
    LimpaRegistrosCNFP();
}

// Joins the first six characters of bin to the text of field 5: "123456" and "7890" store
// "1234567890" in field 14. Field 5 must therefore be filled before the directives are read. If
// either part is missing or short, field 14 is left as it was.
void DefineBinCartao(const char* bin) {
    const char* resto = ObtemCampo(5);
    if (!bin || !resto || !*resto) return;
    if (strnlen(bin, 6) < 6) return;
    const std::size_t n = std::strlen(resto);
    auto* numero = static_cast<char*>(MEMORIA_ALOCA(6 + n + 1));
    if (!numero) return;
    std::memcpy(numero, bin, 6);
    std::memcpy(numero + 6, resto, n + 1);
    ArmazenaCampo(14, numero);
    // The joined number is wiped before its memory goes back to the heap.
    ApagaBufferSeguro(numero, 6 + n + 1);
    MEMORIA_LIBERA(numero);
}

// Expects "CNFP", three header characters and ':', so items start at 8. Returns the characters
// consumed so the caller can move to the next record, or -1. The record is built in a local and
// stored only at the end, so a malformed one leaves the table unchanged.
int32_t InterpretaRegistroCNFP(const char* dados, int32_t tamanho) {
    if (!dados || estado.quantidadeCNFP >= kMaximoRegistrosCNFP) return -1;
    if (tamanho < 8 || std::memcmp(dados, "CNFP", 4) != 0 || dados[7] != ':') return -1;
    RegistroCNFP registro{};
    std::memcpy(registro.cabecalho, dados + 4, 3);
    int32_t i = 8;
    // A ';' straight after the header gives a record without items. It still takes a table slot,
    // but MontaDadosCNFP skips it.
    if (i < tamanho && dados[i] == ';') {
        ++i;
    } else {
        while (registro.quantidade < kMaximoItensCNFP) {
            if (!LeItemCNFP(dados, tamanho, i, registro.itens[registro.quantidade])) return -1;
            ++registro.quantidade;
            if (i < tamanho && dados[i] == ';') {
                ++i;
                break;
            }
            // With fewer than 14 characters left the record closes with the items already read,
            // even without its ';'.
            if (tamanho - i < 14) break;
        }
    }
    estado.cnfp[estado.quantidadeCNFP++] = registro;
    return i;
}

// Records must follow one another directly. The first piece that does not parse ends the loop,
// which is how the directives after the last record are passed over. The count returned includes
// records from earlier calls.
int32_t InterpretaRegistrosCNFP(const char* dados, int32_t tamanho) {
    if (!dados) return estado.quantidadeCNFP;
    int32_t posicao = 0;
    while (tamanho - posicao > 13 && estado.quantidadeCNFP < kMaximoRegistrosCNFP) {
        const int32_t n = InterpretaRegistroCNFP(dados + posicao, tamanho - posicao);
        if (n <= 0) break;
        posicao += n;
    }
    return estado.quantidadeCNFP;
}

// A record with header "001", items 1 (2 digits) and 12 (4 digits) and entry "551234" becomes
// "CNFP001:001,02,012,04;551234;". That is 29 characters, and the return is 30 because the
// terminator is counted. 0 means nothing to send and -1 that it did not fit.
int32_t MontaDadosCNFP(char* posicao, int32_t tamanho, int32_t pinPadCompartilhado) {
    if (!posicao || tamanho < 1 || !CondicoesCNFP(pinPadCompartilhado)) return 0;
    // Written straight into the request: the customer's entries go nowhere else.
    const std::size_t limite = static_cast<std::size_t>(tamanho);
    std::size_t n = 0;
    bool cabe = true;
    // Leaves room for the terminator on every write. Once a piece fails, cabe stays false, so a
    // shorter later piece cannot be written after a gap.
    auto escreve = [&](const char* texto, std::size_t k) {
        if (!cabe || n + k + 1 > limite) {
            cabe = false;
            return;
        }
        std::memcpy(posicao + n, texto, k);
        n += k;
    };
    for (int32_t r = 0; r < estado.quantidadeCNFP; ++r) {
        const RegistroCNFP& registro = estado.cnfp[r];
        const std::size_t nResultado = strnlen(registro.resultado, sizeof registro.resultado);
        if (registro.quantidade < 1 || nResultado == 0) continue;
        escreve("CNFP", 4);
        escreve(registro.cabecalho, strnlen(registro.cabecalho, 3));
        escreve(":", 1);
        for (int32_t i = 0; i < registro.quantidade; ++i) {
            char item[32];
            // Even with two 11-character integers an item takes 1 + 11 + 1 + 11 = 24 characters,
            // so k is the length really written.
            const int k = std::snprintf(item, sizeof item, "%s%03d,%02d", i > 0 ? "," : "",
                                        static_cast<int>(registro.itens[i].codigo),
                                        static_cast<int>(registro.itens[i].digitos));
            escreve(item, static_cast<std::size_t>(k));
        }
        escreve(";", 1);
        escreve(registro.resultado, nResultado);
        escreve(";", 1);
    }
    if (!cabe) {
        // A partial text already contains customer entries, so it is wiped before the failure is
        // reported.
        ApagaBufferSeguro(posicao, std::min(n, limite));
        return -1;
    }
    if (n == 0) return 0;
    posicao[n] = '\0';
    return static_cast<int32_t>(n) + 1;
}

// Moves on without asking when the conditions do not hold. Any failure other than a stop becomes
// -100.
int32_t SolicitaConfirmacaoCNFP(PassoFluxo*) {
    if (!CondicoesCNFP(ObtemTipoPinPad() == PINPAD_COMPARTILHADO)) return RET_PROXIMO;
    const int32_t r = SolicitaConfirmacaoClientePinPad(estado.quantidadeCNFP, estado.cnfp);
    if (r == -2) return -2; // stopped: the call ends as stopped
    return r == 0 ? RET_PROXIMO : -100;
}

int32_t ExecutaPassoMenuServidor(PassoFluxo*) {
    const MenuServidor& m = estado.menu;
    if (m.quantidade < 1) return RET_PROXIMO;
    // A menu with a single option is not shown; that option is taken directly.
    int32_t escolha = 1;
    if (m.quantidade > 1) {
        std::string menu;
        for (int32_t i = 0; i < m.quantidade; ++i)
            menu += ItemMenuServidor(i + 1, m.texto[i]);
        char resposta[3] = {};
        ColetaCampo(CMD_TITULO_MENU, kTipoCampoMenuServidor, 0, 0, m.titulo, nullptr);
        const int32_t r =
            ColetaCampo(CMD_MENU, kTipoCampoMenuServidor, 1, 2, menu.c_str(), resposta);
        // The title is removed before the answer is examined, so going back, failing and repeating
        // all leave the screen without it.
        ColetaCampo(CMD_REMOVE_TITULO_MENU, -1, 0, 0, nullptr, nullptr);
        if (r == COLETA_VOLTA) return RET_VOLTA_1;
        if (r != COLETA_OK) return -100;
        // An empty or non-numeric answer becomes 0, which fails the range check and repeats the
        // step.
        escolha = *resposta && TextoSoDigitos(resposta) ? ConverteTextoParaInt(resposta) : 0;
        if (escolha < 1 || escolha > m.quantidade) return RET_REPETE;
    }
    // Stores the server's code for the option, not the number typed: choosing 2 stores
    // m.codigo[1].
    if (ArmazenaCampo(kCampoOpcaoMenuServidor, m.codigo[escolha - 1]) != 0) return -4;
    return RET_PROXIMO;
}

// Returns the number given under "CONT:", or 0 when it is absent or unusable. A key missing from
// the list leaves its setting as it was, so earlier lists still count.
int32_t TrataDiretivasColeta(int32_t codigoFuncao, const char* dados, int32_t tamanho,
                             int32_t* dataEmissao) {
    if (dataEmissao) *dataEmissao = 0;
    if (!dados || tamanho < 1) return 0;
    const CopiaDiretivas copia(dados, tamanho);
    const char* lista = copia.texto();
    if (!lista) return 0;
    HabilitacoesDiretivas& d = estado.habilitacoes;
    int32_t contagem = 0;
    const char* v = nullptr;
    // Simple switches: the first character after the key.
    auto chave = [&](const char* k) { return (v = Apos(lista, k)) != nullptr; };

    if (chave("RMED:")) d.HabilitaColetaReceita = v[0] == '1';
    if (chave("DT_RCT:")) d.HabilitaColetaDataReceita = v[0] == '1';
    if (chave("CRM:")) d.HabilitaColetaCRM = d.HabilitaColetaUFTipoPrescritor = v[0] == '1';
    if (chave("TEL:")) d.HabilitaColetaTelefone = v[0] == '1';
    if (chave("TELD:")) d.HabilitaColetaDDD = v[0] == '1';
    if (chave("CHQ4:")) d.HabilitaColetaRG = v[0] == '1';
    if (chave("PROD:")) d.HabilitaListaProdutosFarmacia = v[0] == '1';
    // '1' also turns on three other collections, and since it is read after "RMED:" and "CRM:" it
    // overrides a '0' given there. '0' leaves those three alone.
    if (chave("PRODF:")) {
        d.HabilitaFormularioProdutos = v[0] == '1';
        if (v[0] == '1')
            d.HabilitaColetaReceita = d.HabilitaColetaCRM = d.HabilitaColetaUFTipoPrescritor = 1;
    }
    if (chave("DOC:")) d.HabilitaColetaDocumento = v[0] == '1';
    // On by default, and only an explicit '0' turns it off.
    if (chave("FALL:")) d.PermiteFallbackChip = v[0] != '0';
    // '1' asks for the account type alone; '2' asks for it and also offers the points option.
    if (chave("CONTA:")) {
        d.HabilitaTipoConta = v[0] == '1' || v[0] == '2';
        d.HabilitaOpcaoPontos = v[0] == '2';
    }
    if (chave("CMAT:")) d.HabilitaCodigoProduto = v[0] == '1';
    // Ignored when the caller supplied the expiry date itself; otherwise the collection is
    // switched off and field 15 is released.
    if (chave("XVENC:") && v[0] == '1' && !ParametrosChamadaAtual().validadeCartaoFornecida) {
        d.HabilitaValidadeCartao = 0;
        LiberaCampo(15);
    }
    // '0' turns the control off, '2' turns it on together with the query, and other values just
    // turn it on. For the three excluded functions the setting is not touched.
    if (chave("FUELCTRL:") && !FuncaoSemControleCombustivel(codigoFuncao)) {
        d.ControleCombustivelAtivo = v[0] != '0';
        d.HabilitaConsultaCombustivel = v[0] == '2';
    }
    // Tests the stored setting, not this list's key, so these four are also read when an earlier
    // list turned the control on.
    if (d.ControleCombustivelAtivo) {
        if (chave("KM:")) d.HabilitaHodometro = v[0] == '1';
        if (chave("LITR:")) d.HabilitaLitros = v[0] == '1';
        if (chave("MATR:")) d.HabilitaMotorista = v[0] == '1';
        if (chave("PLACA:")) d.HabilitaPlaca = v[0] == '1';
    }
    if (chave("TCARTAO:")) {
        if (v[0] == '6') d.CartaoTipo6 = 1;
        if (v[0] == '7') d.CartaoTipo7 = 1;
    }
    if (chave("CONT:")) {
        const char* fim = std::strchr(v, ';');
        // Counts only when closed by ';' and no longer than the limit; otherwise contagem stays 0.
        if (fim && static_cast<std::size_t>(fim - v) <= kMaximoValorCONT)
            contagem = NumeroDe(std::string_view(v, static_cast<std::size_t>(fim - v)));
    }
    if (chave("PRODQ:")) {
        // Keeps at most four characters: "0012;" stores "0012" in field 261 and sets both limits
        // to 12.
        const std::string_view valor = AtePontoVirgula(v).substr(0, 4);
        ArmazenaValor(261, valor);
        d.LimiteQuantidadeProdutos = d.MaximoRepeticoesPerguntas = NumeroDe(valor);
    }
    // The server's own text from the value on (the copy is upper-cased).
    auto original = [&](std::size_t recuo) {
        const std::size_t inicio = static_cast<std::size_t>(v - lista) - recuo;
        return std::string(dados + inicio, static_cast<std::size_t>(tamanho) - inicio);
    };
    if (chave("PRODC:") && leitores.produtosPRODC)
        leitores.produtosPRODC("PRODC:", original(6).c_str());
    if (chave("PRODX:")) {
        d.PRODXPresente = 1;
        // Named so that it outlives the views AtePontoVirgula takes from it.
        const std::string descritor = original(0);
        // The server's own text: the product names keep their case.
        ArmazenaValor(263, AtePontoVirgula(descritor.c_str()));
        if (leitores.produtosPRODX)
            leitores.produtosPRODX(nullptr, nullptr,
                                std::string(AtePontoVirgula(descritor.c_str())).c_str());
    }
    // The questions are read from the server's own text (the prompts keep their case).
    auto perguntas = [&](std::size_t chaveTamanho, int32_t formaLista) {
        LePerguntasServidor(original(chaveTamanho).c_str(), formaLista, 0);
    };
    // "LPERG:" has to be tried first, because the search for "PERG:" would also find it. A list is
    // thus read in one form or the other.
    if (chave("LPERG:")) {
        d.ListaPerguntas = 1;
        perguntas(6, 1);
    } else if (chave("PERG:")) {
        d.PerguntasSimples = 1;
        perguntas(5, 0);
    }
    if (chave("CODIGO_PAIS:")) ArmazenaValor(360, AtePontoVirgula(v));
    if (chave("EU:")) ArmazenaValor(260, AtePontoVirgula(v));
    if (chave("EXP_QTD:")) ArmazenaValor(312, AtePontoVirgula(v));
    if (chave("EXP_MOEDA:")) ArmazenaValor(357, AtePontoVirgula(v));
    if (chave("AVV:")) ArmazenaValor(358, AtePontoVirgula(v));
    if (chave("CPRE:")) {
        d.HabilitaCodigoAutorizacao = v[0] == '1';
        // Testing v[0] first keeps v + 1 from reading beyond the terminator. The three further
        // switches change only when three more characters exist.
        if (v[0] && strnlen(v + 1, 3) >= 3) {
            d.HabilitaDataTransacao = v[1] == '1';
            d.HabilitaDocumentoConfirmar = v[2] == '1';
            d.HabilitaTerceiroPreAutorizacao = v[3] == '1';
        }
    }
    if (chave("CICLOS:")) AplicaCiclos(AtePontoVirgula(v));
    if (chave("DIASPPARC:")) ArmazenaValor(228, AtePontoVirgula(v));
    if (chave("DTEMCART:")) {
        d.HabilitaDataEmissaoCartao = v[0] == '1';
        // Reports that the key was present, whatever its value.
        if (dataEmissao) *dataEmissao = 1;
    }
    if (chave("CODATEND:")) d.HabilitaCodigoAtendente = v[0] == '1';
    if (chave("SENHASAQ:")) d.SenhaSaque = v[0] == '1';
    if (chave("NPSAQ:")) {
        const std::string_view valor = AtePontoVirgula(v);
        // Takes exactly four digits: "0106" sets the minimum to 1 and the maximum to 6. Any other
        // form keeps the current limits.
        if (valor.size() == 4 && SoDigitos(valor)) {
            d.MinimoSaque = NumeroDe(valor.substr(0, 2));
            d.MaximoSaque = NumeroDe(valor.substr(2, 2));
        }
    }
    if (chave("CPLANO:")) d.HabilitaPlanoPagamento = v[0] == '1';
    if (chave("BUFL:")) {
        d.HabilitaDadosLivres = v[0] == '1';
        if (d.HabilitaDadosLivres) {
            char rede[16];
            // Network 5 becomes "00005", the text then set for message 251.
            std::snprintf(rede, sizeof rede, "%05d", static_cast<int>(ObtemCodigoRede()));
            DefineTextoMensagem(251, rede);
        }
    }
    // Turns the digit into its number. A value other than zero lets CondicoesCNFP accept networks
    // other than 5.
    if (chave("DPCHIP:")) d.TipoDadosChip = v[0] - '0';
    if (chave("BIN:")) DefineBinCartao(v);
    // Passes everything from the first record to the end of the list; the reader stops by itself
    // after the last record. The prompts come from the upper-cased copy.
    if (const char* cnfp = std::strstr(lista, "CNFP"))
        InterpretaRegistrosCNFP(cnfp, static_cast<int32_t>(std::strlen(cnfp)));
    if (std::strstr(lista, "TRAT:2")) {
        const int32_t taxa = ParametrosChamadaAtual().valorIncluiTaxa;
        // Makes a negative amount positive, for example -250 becomes 250; zero and positive
        // amounts stay as they are.
        if (taxa < 0) DefineValorIncluiTaxa(-taxa);
    }
    if (chave("TDEB:")) {
        d.HabilitaTipoConta = 1;
        d.HabilitaOpcaoContaCorrente = v[0] == '1';
        // v[1] is read only if v[0] is not the terminator. "01" offers savings without the current
        // account.
        d.HabilitaOpcaoPoupanca = v[0] && v[1] == '1';
    }
    if (chave("DATAPRE:")) {
        const std::string_view valor = AtePontoVirgula(v);
        // The field takes the value at any length, but the message needs the full 8 characters.
        ArmazenaValor(288, valor);
        if (valor.size() == 8) DefineMensagemPreDatado(valor);
    }
    if (chave("MENU:")) {
        const std::string_view valor = AtePontoVirgula(v);
        // A longer value is ignored as a whole, not cut, and the menu already held stays in place.
        if (valor.size() <= kMaximoValorMENU) InterpretaMenuServidor(valor);
    }
    if (chave("VLENT:")) d.HabilitaValorEntrada = v[0] == '1';
    if (chave("DTPARC1:")) {
        d.HabilitaDataPrimeiraParcela = 1;
        const std::string_view valor = AtePontoVirgula(v);
        // The date is asked for as soon as the key is present; the value is stored only when it
        // has 8 characters.
        if (valor.size() == 8) ArmazenaValor(322, valor);
    }
    if (chave("TRN_OFFLINE:")) d.TransacaoOffline = v[0] == '1';
    if (chave("NFATURA:")) ArmazenaValor(359, AtePontoVirgula(v));
    if (chave("CSEG:")) d.ModoCodigoSeguranca = v[0] == '2';
    if (chave("CTAH:")) d.HabilitaNumeroVoucher = v[0] == '1';
    if (chave("GIFT:") && v[0] == '1') d.CartaoPresente = 1;
    return contagem;
}

// Replaces the whole set, so a reader left null in l is no longer called. Register before the
// first list is read, since product and question directives found without a reader are not kept
// for later.
void DefineLeitoresDiretivas(const LeitoresDiretivas& l) {
    leitores = l;
}

// Gives 0 when no question reader is registered.
int32_t LePerguntasServidor(const char* texto, int32_t formaLista, int32_t numerado) {
    return leitores.perguntas ? leitores.perguntas(texto, formaLista, numerado) : 0;
}
