/*
 * Implements steps that run around a request: asking for typed card data, checking an amount
 * against a range, building menus and storing the chosen item, diverting the flow, sending the
 * password request, and handing fixed-layout data to the host as results. Steps pass data on
 * mainly through the numbered field store, while the amount range and the interruption mark live
 * in one state object. The range must be set before its message or check runs, and a menu must be
 * built from the same list that the later choice indexes. Return codes such as RET_PROXIMO,
 * RET_REPETE and RET_DESVIA tell the flow where to go next.
 */
#include "messages/PassosRequisicao.h"

#include "CliNavro.h"
#include "session/AtributosTransacao.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "messages/DiretivasColeta.h"
#include "session/Ajustes.h"
#include "session/PassoFluxo.h"
#include "session/RegistroProduto.h"
#include "foundation/FuncoesString.h"
#include "foundation/Lista.h"
#include "foundation/NumerosDatas.h"
#include "messages/ConsultaCartao.h"
#include "messages/EnviaRecebeTransacao.h"
#include "messages/RequisicaoNavro.h"
#include "messages/RespostaTransacao.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kCampoValor = 0;
constexpr int32_t kCampoCartao = 14;
constexpr int32_t kCampoValidade = 15;
constexpr int32_t kCampoProduto = 17;
constexpr int32_t kCampoSupervisor = 27;
constexpr int32_t kCampoIdHost = 87;
constexpr int32_t kCampoOpcaoServidor = 231;
// Longest text handed to the host as one result; anything beyond it is cut.
constexpr int32_t kLimiteBloco = 100;

// The limits are kept as text of at most 12 characters and read as numbers only when the check
// runs. A passoInterrompido of -1 means that no step has been recorded.
struct Estado {
    char minimo[12 + 1] = {};
    char maximo[12 + 1] = {};
    int32_t interrompeAntesEnvio = 0;
    int32_t passoInterrompido = -1;
};
Estado estado;

// A card number kept on the stack and wiped on every way out.
struct Sigiloso {
    char dados[64] = {};
    ~Sigiloso() { ApagaBufferSeguro(dados, sizeof dados); }
};

// Host answer of a prompt: 0 given, 1 back, anything else cancel.
int32_t Pergunta(int32_t comando, int32_t tipo, uint16_t minimo, uint16_t maximo, int32_t mensagem,
                 char* buffer, bool sigiloso = false) {
    return ColetaCampo(comando, tipo, minimo, maximo, TextoMensagem(mensagem), buffer, sigiloso);
}

std::string Formatada(const char* centavos) {
    char saida[48] = {};
    FormataValor(saida, sizeof saida, centavos);
    return saida;
}

// Null or a text without digits counts as 0, so an unset limit of the range is 0 as well.
int64_t Digitos(const char* texto) {
    char d[32] = {};
    ExtraiSoDigitos(texto ? texto : "", d, sizeof d);
    return d[0] ? ConverteTextoParaInt64(d) : 0;
}

// "1:text;2:text;..." into TextoMenu; the number of items or -41.
template <typename Texto> int32_t MontaMenu(int32_t quantidade, Texto texto) {
    char* menu = TextoMenu();
    menu[0] = '\0';
    if (quantidade < 1) return -41;
    int32_t escritos = 0;
    for (int32_t i = 0; i < quantidade; ++i) {
        char item[512];
        CopiaTextoLimitado(item, texto(i), sizeof item);
        RemoveBrancosExtremos(item);
        const std::string entrada = ItemMenuServidor(i + 1, item);
        // The menu ends at the first entry that would not fit with its NUL. Later, shorter entries
        // are not tried, so the numbers shown stay equal to the positions in the list.
        if (std::strlen(menu) + entrada.size() + 1 > static_cast<std::size_t>(TAMANHO_TEXTO_MENU))
            break;
        std::strcat(menu, entrada.c_str());
        ++escritos;
    }
    return escritos > 0 ? escritos : -41;
}

// A product without a second text still gives an entry with an empty text, which keeps the numbers
// of the following products in step with the list.
const char* TextoProduto(const RegistroProduto* p) {
    return p && p->segundoTexto ? p->segundoTexto : "";
}

// A fixed layout: the fields in order, cut by the data received.
struct CampoLayout {
    int32_t tipo;
    int32_t largura;
};

// 0, 1 when the host refused a field; *posicao past the fields handed.
int32_t EntregaLayout(const CampoLayout* campos, std::size_t n, const char* dados, int32_t tamanho,
                      int32_t& posicao) {
    // Data may end inside a field: that field is handed with what arrived and the later ones are
    // not reported. With widths 40, 12, 12 and 14 and 45 characters, the host gets 40 and then 5.
    // The position still moves by the full width, so it can end beyond tamanho.
    for (std::size_t i = 0; i < n; ++i) {
        if (posicao >= tamanho) return 0;
        const int32_t k = std::min(campos[i].largura, tamanho - posicao);
        if (RetornaBlocoResultado(campos[i].tipo, dados + posicao, k) != 0) return 1;
        posicao += campos[i].largura;
    }
    return 0;
}

} // namespace

// Items are compared as numbers after trimming, so "2; 07" contains 7. Empty items, items with
// other characters and items of 16 characters or more are passed over; a null list contains
// nothing.
int32_t ListaContemCodigo(const char* lista, int32_t codigo) {
    if (!lista) return 0;
    const char* p = lista;
    while (*p) {
        const char* fim = std::strchr(p, ';');
        const std::size_t n = fim ? static_cast<std::size_t>(fim - p) : std::strlen(p);
        char item[16] = {};
        if (n < sizeof item) {
            std::memcpy(item, p, n);
            RemoveBrancosExtremos(item);
            if (item[0] && TextoSoDigitos(item) && ConverteTextoParaInt(item) == codigo) return 1;
        }
        if (!fim) break;
        p = fim + 1;
    }
    return 0;
}

// Asks in order for confirmation, supervisor code, card number and expiry date, storing each entry
// as soon as it is given. Back in any prompt returns RET_VOLTA_1, a cancel or a function without
// permission -2, a failed store -4. Fields already stored stay stored when a later prompt ends the
// step.
int32_t ColetaCartaoDigitado(char* cartao, char* validade, int32_t pulaPermissao,
                             int32_t pulaPergunta) {
    const ConfiguracaoGeral& a = Ajustes();
    const int32_t funcao = ObtemCodigoFuncaoAtual();
    // Permission comes from the configured list of functions; function 2 has a switch of its own
    // that also allows it.
    if (!pulaPermissao && !ListaContemCodigo(a.modalidadesPermiteDigitado, funcao) &&
        !(funcao == 2 && a.permiteDebitoDigitado))
        return -2;
    if (!pulaPergunta && !a.inibePerguntasDigitado) {
        char resposta[8] = {};
        const int32_t r = Pergunta(CMD_PERGUNTA_SIM_NAO, -1, 0, 1, 85, resposta);
        if (r == 1) return RET_VOLTA_1;
        // Only an answer starting with '0' goes on to the supervisor code; an empty answer ends
        // the step like a refusal.
        if (r != 0 || resposta[0] != '0') return -2;
        Sigiloso supervisor;
        const int32_t s = Pergunta(CMD_COLETA_CAMPO, 530, 0, 20, 18, supervisor.dados, true);
        if (s == 1) return RET_VOLTA_1;
        if (s != 0) return -2;
        supervisor.dados[20] = '\0';
        if (ArmazenaCampo(kCampoSupervisor, supervisor.dados) != 0) return -4;
    }
    Sigiloso numero;
    const int32_t r = Pergunta(CMD_COLETA_CAMPO, 512, 13, 21, 114, numero.dados, true);
    if (r == 1) return RET_VOLTA_1;
    if (r != 0) return -2;
    numero.dados[21] = '\0';
    if (ArmazenaCampo(kCampoCartao, numero.dados) != 0) return -4;
    if (cartao) CopiaTextoLimitado(cartao, numero.dados, kTamanhoCartaoDigitado);

    // Any outcome other than RET_PROXIMO is passed to the caller unchanged, and the expiry date is
    // then not asked for.
    const int32_t consulta = ExecutaPassoConsultaCartao(nullptr);
    if (consulta != RET_PROXIMO) return consulta;

    if (DiretivasColeta().HabilitaValidadeCartao) {
        Sigiloso data;
        const int32_t v = Pergunta(CMD_COLETA_CAMPO, 513, 4, 4, 79, data.dados, true);
        if (v == 1) return RET_VOLTA_1;
        if (v != 0) return -2;
        data.dados[4] = '\0';
        if (ArmazenaCampo(kCampoValidade, data.dados) != 0) return -4;
        // validade needs room for 5 bytes, the four characters and the NUL; it is left untouched
        // when the date is not collected.
        if (validade) CopiaTextoLimitado(validade, data.dados, 5);
    }
    return RET_PROXIMO;
}

void DefineFaixaValor(const char* minimo, const char* maximo) {
    CopiaTextoLimitado(estado.minimo, minimo ? minimo : "", sizeof estado.minimo);
    CopiaTextoLimitado(estado.maximo, maximo ? maximo : "", sizeof estado.maximo);
}

// Writes the range into message 245, so it has to run after DefineFaixaValor and again whenever
// the range changes.
int32_t MontaMensagemFaixaValor(PassoFluxo*) {
    const char* rs = TextoMensagem(107);
    const std::string texto = std::string(TextoMensagem(180)) + " " + rs + " " +
                              Formatada(estado.minimo) + " a " + rs + " " +
                              Formatada(estado.maximo);
    DefineTextoMensagem(245, texto.c_str());
    return RET_PROXIMO;
}

// Both limits are included: with "1000" and "50000" an amount of 50000 passes, while 50001 shows
// message 2 and repeats the step.
int32_t VerificaFaixaValor(PassoFluxo*) {
    const int64_t valor = Digitos(ObtemCampo(kCampoValor));
    if (valor >= Digitos(estado.minimo) && valor <= Digitos(estado.maximo)) return RET_PROXIMO;
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(2), nullptr);
    return RET_REPETE;
}

int32_t MontaMenuProdutos(PassoFluxo*) {
    Lista* lista = ListaProdutosTransacao();
    const int32_t n = lista ? ListaObtemQuantidade(lista) : 0;
    return MontaMenu(n, [&](int32_t i) {
        return TextoProduto(static_cast<const RegistroProduto*>(ListaObtemPosicao(lista, i)));
    });
}

int32_t MontaMenuServidor(PassoFluxo*) {
    return MontaMenu(QuantidadeMenuProdutosConsulta(),
                     [](int32_t i) { return TextoMenuProdutoConsulta(i); });
}

// item is the number shown in the menu, counted from 1. It is checked against the list as it is
// now, and -41 leaves the fields alone. Missing texts are stored as empty ones, which replaces
// what an earlier choice left in slots 17 and 87.
int32_t SelecionaProdutoMenu(int32_t item, PassoFluxo**) {
    Lista* lista = ListaProdutosTransacao();
    const int32_t n = lista ? ListaObtemQuantidade(lista) : 0;
    if (item < 1 || item > n) return -41;
    const auto* p = static_cast<const RegistroProduto*>(ListaObtemPosicao(lista, item - 1));
    if (!p) return -41;
    if (ArmazenaCampo(kCampoProduto, p->identificador ? p->identificador : "") != 0 ||
        ArmazenaCampo(kCampoIdHost, p->textos[PRODUTO_IdHost] ? p->textos[PRODUTO_IdHost] : "") !=
            0)
        return -4;
    return RET_PROXIMO;
}

int32_t SelecionaOpcaoServidor(int32_t item, PassoFluxo**) {
    // Menu numbers start at 1 and the consultation's codes at 0.
    const char* codigo = CodigoMenuProdutoConsulta(item - 1);
    if (!codigo) return -41;
    if (ArmazenaCampo(kCampoOpcaoServidor, codigo) != 0) return -4;
    return RET_PROXIMO;
}

// Makes a deep copy that the caller owns and must release; null comes back for a null record or
// when a text cannot be copied.
RegistroProduto* DuplicaRegistroProduto(const RegistroProduto* registro) {
    if (!registro) return nullptr;
    RegistroProduto* copia = CriaRegistroProduto();
    if (!copia) return nullptr;
    // The plain values are copied through a local record whose text pointers are cleared first.
    // The copy thus never points at the source's texts, and releasing a half-filled copy cannot
    // free them.
    RegistroProduto numeros = *registro;
    numeros.identificador = nullptr;
    numeros.segundoTexto = nullptr;
    for (char*& t : numeros.textos)
        t = nullptr;
    *copia = numeros;
    bool falhou = DefineTextoProduto(&copia->identificador, registro->identificador) != 0 ||
                  DefineTextoProduto(&copia->segundoTexto, registro->segundoTexto) != 0;
    for (int32_t i = 0; i < kTextosRegistroProduto && !falhou; ++i)
        falhou = DefineTextoProduto(&copia->textos[i], registro->textos[i]) != 0;
    if (falhou) {
        LiberaRegistroProduto(copia);
        return nullptr;
    }
    return copia;
}

int32_t DesviaSeFuncao7(PassoFluxo*) {
    return ObtemCodigoFuncaoAtual() == 7 ? RET_DESVIA : RET_PROXIMO;
}

// Diverts before sending while the mark is set, except on network 125, and records the value of
// the step it stopped at. The mark is not cleared here, so it diverts again until it is set to 0
// or the state is reset.
int32_t DesviaSeOpcaoRecarga(PassoFluxo* passo) {
    if (!estado.interrompeAntesEnvio || ObtemCodigoRede() == 125) return RET_PROXIMO;
    estado.passoInterrompido = passo ? passo->Valor : -1;
    return RET_DESVIA;
}

void DefineInterrompeAntesEnvio(int32_t ativo) {
    estado.interrompeAntesEnvio = ativo;
}

// Still gives the last recorded step after the mark is switched off; only the reset brings back
// -1.
int32_t ObtemPassoInterrompido() {
    return estado.passoInterrompido;
}

namespace {

// Fields written one after the other into the request buffer, bounded by its end.
struct Campos {
    char* buffer = RequisicaoNavro();
    int32_t n = 0;
    bool excedido = false;
    void Poe(const std::string& texto) {
        if (!buffer || n + static_cast<int32_t>(texto.size()) + 1 > kTamanhoRequisicaoNavro) {
            excedido = true;
            return;
        }
        std::memcpy(buffer + n, texto.c_str(), texto.size() + 1);
        n += static_cast<int32_t>(texto.size()) + 1;
    }
    // prefixo + valor as one field, written in place: valor may be a secret that must not
    // pass through a std::string.
    void PoePar(const char* prefixo, const char* valor) {
        const std::size_t a = std::strlen(prefixo), b = std::strlen(valor);
        if (!buffer || n + static_cast<int32_t>(a + b) + 1 > kTamanhoRequisicaoNavro) {
            excedido = true;
            return;
        }
        std::memcpy(buffer + n, prefixo, a);
        std::memcpy(buffer + n + a, valor, b + 1);
        n += static_cast<int32_t>(a + b) + 1;
    }
};

// A missing field gives an empty text. Written as a field it still takes its NUL, so the fields
// after it keep their place in the request.
std::string SemZeros(int32_t campo) {
    char texto[64] = {};
    CopiaTextoLimitado(texto, ObtemCampo(campo) ? ObtemCampo(campo) : "", sizeof texto);
    ExtraiDigitosSemZeros(texto);
    return texto;
}

// DDMMYYYY with a real day.
bool DataDDMMAAAA(const std::string& d) {
    if (d.size() != 8 || !TextoSoDigitos(d.c_str())) return false;
    const std::string aaaammdd = d.substr(4, 4) + d.substr(2, 2) + d.substr(0, 2);
    return ValidaDataAAAAMMDD(aaaammdd.c_str()) != 0;
}

} // namespace

// Builds and sends request 240 for a password. Network 2 makes it a change (operation "2", class
// 7, subcode "07"); any other network gives operation "1", class 8 and subcode "08". Returns -4
// without a buffer, -100 when the fields do not fit, -2 when the supervisor code is not given,
// otherwise the result of the exchange.
int32_t ExecutaCadastroSenha(PassoFluxo*) {
    const bool alteracao = ObtemRedeRequisicao() == 2;
    char* buffer = RequisicaoNavro();
    if (!buffer) return -4;
    LimpaRequisicaoNavro();
    Campos c;
    c.Poe("112");
    // This builder writes straight into the buffer and gives the length used, so the count must be
    // moved on by hand; 0 or less marks the request as not fitting.
    if (const int32_t k = MontaCampoADM(buffer + c.n); k > 0)
        c.n += k;
    else
        c.excedido = true;
    c.Poe(alteracao ? "2" : "1");
    c.Poe("01");
    const char* digitado = ObtemCampo(kCampoCartao);
    c.Poe(digitado && *digitado ? "2" : "1");
    // The card field is written through a moving pointer, so it is tried only while the earlier
    // fields fitted. The new count is taken from where the pointer stops.
    if (!c.excedido) {
        char* p = buffer + c.n;
        if (MontaCampoDadosCartao(&p) < 1 || RequisicaoExcedida())
            c.excedido = true;
        else
            c.n = static_cast<int32_t>(p - buffer);
    }
    c.Poe(SemZeros(kCampoValor));
    c.Poe(SemZeros(77));
    c.Poe(SemZeros(78));
    if (const char* s = ObtemCampo(kCampoSupervisor); s && *s)
        c.PoePar("SUPERVISOR:", s);
    if (c.excedido) {
        LimpaRequisicaoNavro();
        return -100;
    }
    const int32_t classe = alteracao ? 7 : 8;
    const char* subcodigo = alteracao ? "07" : "08";
    const char* outro = TextoMensagem(117);
    int32_t tamanho = 0;
    int32_t r =
        EnviaRecebeTransacao(100, classe, 240, 0, c.n, &tamanho, subcodigo, "9999", outro, outro);
    // The answer -10000 shows the server's text and asks for a supervisor code, which is added
    // after the fields already counted before a second send. There is no further round: a second
    // -10000 goes back to the caller.
    if (r == -10000) {
        ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoDisplay(), nullptr);
        Sigiloso supervisor;
        const int32_t h = Pergunta(CMD_COLETA_CAMPO, 531, 1, 20, 18, supervisor.dados, true);
        supervisor.dados[20] = '\0';
        // Both 0 and 1000 are accepted as an answered prompt, but an empty code ends the step.
        if ((h != 0 && h != 1000) || !supervisor.dados[0]) return -2;
        c.Poe("SC:1");
        c.PoePar("SUPERVISOR:", supervisor.dados);
        if (c.excedido) {
            LimpaRequisicaoNavro();
            return -100;
        }
        r = EnviaRecebeTransacao(100, classe, 240, 0, c.n, &tamanho, subcodigo, "9999", outro,
                                 outro);
    }
    if (r == 0 && !IndicadoresResposta().Servico026Recebido) RetornaOpcoesSupervisor();
    return r;
}

// Takes the text up to the terminator as one field, with both length limits included. The cursor
// moves past the terminator only on success; after 11 or -4 it still points at the start of the
// field.
int32_t ExtraiCampoParametro(const char** cursor, int32_t minimo, int32_t maximo, int32_t campo,
                             char terminador) {
    if (!cursor || !*cursor) return 11;
    const char* inicio = *cursor;
    const char* fim = std::strchr(inicio, terminador);
    if (!fim) return 11;
    const int32_t n = static_cast<int32_t>(fim - inicio);
    if (n < minimo || n > maximo) return 11;
    if (ArmazenaCampoTamanho(campo, inicio, n) != 0) return -4;
    *cursor = fim + 1;
    return 0;
}

// Expects "1;[" followed by six fields, the last one closed by ']'. Fields are stored one at a
// time, so after 11 or -4 those read before the bad one remain in the store. Text after the ']' is
// not looked at.
int32_t InterpretaParametrosCancelamentoContas(const char* texto) {
    if (!texto) return 11;
    int32_t numero = 0;
    const char* p = texto;
    // Stopping once the number reaches 1000 keeps it at 9999 or less, so a long run of digits
    // cannot overflow it.
    while (*p >= '0' && *p <= '9' && numero < 1000)
        numero = numero * 10 + (*p++ - '0');
    if (p == texto || numero != 1 || *p != ';' || p[1] != '[') return 11;
    p += 2;
    struct Regra {
        int32_t campo, minimo, maximo;
        char terminador;
        bool data;
    };
    constexpr Regra kRegras[] = {{30, 35, 50, ';', false}, {28, 1, 13, ';', false},
                                 {31, 8, 8, ';', true},    {36, 6, 13, ';', false},
                                 {37, 8, 8, ';', true},    {1, 1, 1, ']', false}};
    for (const Regra& r : kRegras) {
        const char* antes = p;
        if (const int32_t e = ExtraiCampoParametro(&p, r.minimo, r.maximo, r.campo, r.terminador))
            return e;
        // The cursor now stands one past the terminator, so p - 1 is the end of the value just
        // stored.
        const std::string valor(antes, static_cast<std::size_t>(p - 1 - antes));
        if (r.campo == 30 && !((valor[0] == '0' || valor[0] == '1') && valor[1] == ':')) return 11;
        if (r.data && !DataDDMMAAAA(valor)) return 11;
    }
    return 0;
}

// The data need no NUL, as they are copied into a zeroed buffer first. Null or empty data still
// produce a result, with an empty text.
int32_t RetornaBlocoResultado(int32_t tipoCampo, const char* dados, int32_t tamanho) {
    char texto[kLimiteBloco + 1] = {};
    if (dados && tamanho > 0) {
        const int32_t n = std::min(tamanho, kLimiteBloco);
        std::memcpy(texto, dados, static_cast<std::size_t>(n));
    }
    return RecebeResultado(tipoCampo, texto);
}

// Nine fields of 63 characters in all; shorter data give fewer results. Returns 1 as soon as the
// host refuses one, and 0 for null data.
int32_t RetornaLayoutResultado1(const char* dados, int32_t tamanho) {
    static constexpr CampoLayout kCampos[] = {{505, 2},  {525, 11},  {573, 5},
                                              {2017, 8}, {2018, 11}, {2019, 11},
                                              {2020, 5}, {2047, 5},  {2048, 5}};
    int32_t posicao = 0;
    return dados ? EntregaLayout(kCampos, std::size(kCampos), dados, tamanho, posicao) : 0;
}

// The four fixed fields take 78 characters, then come a two-digit count and that many entries of 8
// characters from position 80.
int32_t RetornaLayoutResultado2(const char* dados, int32_t tamanho) {
    static constexpr CampoLayout kCampos[] = {{902, 40}, {524, 12}, {525, 12}, {903, 14}};
    if (!dados) return 0;
    int32_t posicao = 0;
    if (EntregaLayout(kCampos, std::size(kCampos), dados, tamanho, posicao) != 0) return 1;
    if (tamanho < 80) return 0;
    // The count is reported as received, even if fewer entries follow. With a count of 3 and 100
    // characters, result 526 is "3" but only two entries are handed, since the third would end at
    // 104.
    const int32_t n = ConverteDigitosParaInt(dados + 78, 2);
    if (RecebeResultado(526, std::to_string(n).c_str()) != 0) return 1;
    // Only entries that lie whole inside the data received.
    for (int32_t i = 0; i < n && 80 + (i + 1) * 8 <= tamanho; ++i)
        if (RetornaBlocoResultado(527, dados + 80 + i * 8, 8) != 0) return 1;
    return 0;
}

// Clears the amount range and the interruption mark and sets the recorded step back to -1; the
// field store is not touched.
void ReiniciaPassosRequisicao() {
    estado = Estado{};
}
