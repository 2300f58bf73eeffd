/*
 * Turns the parameter text of one call into the set of enabled transaction codes, the call's
 * settings and a number of field slots. InterpretaParametrosAdicionais drives it: it resets the
 * settings, rebuilds the flags from defaults, then applies the enabling lists, the brace block and
 * the disabling list, stopping at the first refusal. Flags, settings and services live in one
 * static state, and a flag of 1 means disabled. CriaCodigosDesabilitados has to run first, since
 * without the flag vector the text is not read.
 */
#include "session/ParametrosAdicionais.h"

#include "session/ArmazemCampos.h"
#include "session/Configuracao.h"
#include "session/DialogoHost.h"
#include "session/Ajustes.h"
#include "session/Modulos.h"
#include "session/OperacoesModulos.h"
#include "session/ParametroItem.h"
#include "session/ContextoChamada.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/FuncoesVetorFlag.h"
#include "foundation/biblsalvadados.h"
#include "security/CartaoSeguro.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Highest code a list may name; a larger one makes the whole list malformed.
constexpr int32_t kMaiorCodigo = 10000;
// Room for 255 characters and the terminator; ObtemParametro treats a longer item as absent.
constexpr int32_t kTamanhoValorItem = 256;

// The settings in chamada are replaced at every interpretation, while the vector and the services
// stay until they are replaced or destroyed explicitly.
struct Estado {
    VetorFlag* desabilitados = nullptr;
    ParametrosChamada chamada;
    ServicosParametros servicos{};
};
Estado estado;

// A service that was not supplied counts as an inactive table.
bool TabelaAtiva() {
    return estado.servicos.tabelaCartaoSeguroAtiva && estado.servicos.tabelaCartaoSeguroAtiva() != 0;
}

// Codes disabled for every function but 100 unless a list enables them.
constexpr int32_t kDesabilitadosPadrao[] = {
    20,   23,   42,   48,   53,   54,   62,   63,   74,   75,   76,   77,   78,   3005, 3008,
    3015, 3020, 3026, 3027, 3043, 3046, 3057, 3058, 3061, 3062, 3063, 3066, 3116, 3128, 3224,
    3225, 3233, 3240, 3260, 3273, 3289, 3299, 3301, 3302, 3306, 3307, 3323, 3334, 3348, 3350,
    3352, 3366, 3368, 3369, 3370, 3379, 3389};

// Enabling any code from de to ate also enables the codes in implica, where 0 marks an unused
// place.
struct Implicacao {
    int32_t de, ate;
    int32_t implica[2];
};
// For example, 12 also enables 10, and 3010 enables both 50 and 51. The table is applied once per
// listed code, so a code enabled by implication does not trigger its own row.
constexpr Implicacao kImplicacoes[] = {
    {11, 14, {10, 0}},     {49, 49, {10, 0}},     {98, 99, {10, 0}},     {3042, 3042, {10, 0}},
    {16, 19, {15, 0}},     {42, 43, {15, 0}},     {3031, 3031, {15, 0}}, {24, 24, {25, 0}},
    {26, 28, {25, 0}},     {34, 36, {25, 0}},     {3261, 3261, {25, 0}}, {60, 63, {3205, 0}},
    {3009, 3013, {50, 51}}, {3224, 3224, {50, 51}}, {3291, 3295, {3290, 0}},
    {3313, 3317, {3312, 0}},
};

// The vector stores the disabled state, so a flag of 0 reads as enabled.
bool Habilitado(const VetorFlag* vf, int32_t codigo) {
    return VetorFlagObtem(vf, codigo) == 0;
}

void Define(VetorFlag* vf, std::initializer_list<int32_t> codigos, int32_t valor) {
    for (int32_t c : codigos) VetorFlagDefine(vf, c, valor);
}

void DefineFaixa(VetorFlag* vf, int32_t de, int32_t ate, int32_t valor) {
    for (int32_t c = de; c <= ate; ++c) VetorFlagDefine(vf, c, valor);
}

bool AlgumHabilitado(const VetorFlag* vf, int32_t de, int32_t ate) {
    for (int32_t c = de; c <= ate; ++c)
        if (Habilitado(vf, c)) return true;
    return false;
}

// Items of the parameter text that carry card data: a refusal never shows them.
constexpr std::string_view kItensCartao[] = {"NumCartaoCripto", "ValidadeCartao"};

// "%.60s: " with the message, then the first n characters of the text, cut before any
// card item and to 256 characters. The message goes to the operator and to the trace.
void PreencheErro(char* erro, int32_t mensagem, const char* texto, std::size_t n) {
    if (!erro) return;
    std::memset(erro, 0, kTamanhoErroParametros);
    const std::string_view mostrado = texto ? std::string_view(texto, n) : std::string_view();
    std::size_t corte = mostrado.size();
    // find answers npos when the item is absent, which is larger than any length, so min then
    // leaves the cut where it was.
    for (std::string_view item : kItensCartao)
        corte = std::min(corte, mostrado.find(item));
    std::snprintf(erro, kTamanhoErroParametros, "%.60s: %.*s", TextoMensagem(mensagem),
                  static_cast<int>(std::min<std::size_t>(corte, kTamanhoErroParametros)),
                  mostrado.data());
}

void PreencheErro(char* erro, int32_t mensagem, const char* texto) {
    PreencheErro(erro, mensagem, texto, texto ? std::strlen(texto) : 0);
}

// A malformed list is shown from its faulty code to its end (the "]" included), and never
// past the start of an item or a block that follows it.
void PreencheErroLista(char* erro, int32_t mensagem, const char* inicio, const char* fim) {
    const char* p = inicio;
    // With fim null only a brace or the end of the text stops the scan.
    while (*p && p != fim && *p != '{' && *p != '}')
        ++p;
    if (p == fim && *p == ']') ++p;
    PreencheErro(erro, mensagem, inicio, static_cast<std::size_t>(p - inicio));
}

// Reads one code of a list: leading blanks skipped, digits up to a blank, ";", "]" or the
// end (an empty code is 0). Leaves p after the code's separator. 0, -1 for another
// character, -2 at the list's end.
int32_t LeCodigoLista(const char*& p, int32_t& codigo) {
    while (*p == ' ') ++p;
    if (*p == '\0' || *p == ']') return -2;
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        // Growth stops once the value passes kMaiorCodigo, so a long run of digits cannot overflow
        // and still ends above the limit: 123456789 stays at 12345, which the callers refuse.
        if (v <= kMaiorCodigo) v = v * 10 + (*p - '0');
        ++p;
    }
    while (*p == ' ') ++p;
    // Only ";" is consumed. At "]" or the end p stays put, so the next call answers -2 and the
    // caller's loop ends.
    if (*p == ';')
        ++p;
    else if (*p != '\0' && *p != ']')
        return -1;
    codigo = static_cast<int32_t>(v);
    return 0;
}

// The value of a "{Key=" item up to "}" or the end, at most n characters.
std::string ValorAteChave(const char* texto, const char* marca, std::size_t n) {
    if (!texto) return {};
    const char* p = std::strstr(texto, marca);
    if (!p) return {};
    p += std::strlen(marca);
    const char* fim = std::strchr(p, '}');
    // A missing "}" is accepted here and the value runs to the end of the text;
    // InterpretaBlocoParametros is what refuses an unclosed block.
    std::size_t tamanho = fim ? static_cast<std::size_t>(fim - p) : std::strlen(p);
    if (tamanho > n) tamanho = n;
    return std::string(p, tamanho);
}

bool LeItem(const char* texto, const char* chave, char* destino, int32_t tamanho) {
    // With ";" as separator an item is found as "{Key=" or, if that occurs nowhere, as ";Key=", so
    // one pair of braces can hold several items.
    return ObtemParametro(texto, chave, destino, tamanho, '{', '}', ';') != 0;
}

int32_t LeItemInteiro(const char* texto, const char* chave, int32_t padrao) {
    return ObtemParametroInteiro(texto, chave, padrao, '{', '}', ';');
}

void ItemParaCampo(const char* texto, const char* chave, int32_t slot) {
    char valor[kTamanhoValorItem] = {};
    // An absent or overlong item leaves the slot as it was, while an empty one stores an empty
    // text.
    if (LeItem(texto, chave, valor, sizeof valor)) ArmazenaCampo(slot, valor);
}

// Numbers of a text up to "}" (or the end), separated by any of the separators; blanks
// ignored. At most maximo of them; positive ones only when soPositivos.
int32_t LeListaNumeros(const char* p, const char* separadores, int32_t* saida, int32_t maximo,
                       bool soPositivos) {
    int32_t n = 0;
    // The separator loop tests *p before strchr, because strchr also matches the terminator and
    // would carry p past the end.
    while (*p && *p != '}' && n < maximo) {
        while (*p == ' ' || (*p && std::strchr(separadores, *p))) ++p;
        if (*p < '0' || *p > '9') {
            // One character is skipped at a time, so "12a34" yields 12 and 34. The end and "}" are
            // not skipped, which lets the outer condition stop the loop.
            if (*p && *p != '}') ++p; // not a number: skipped
            continue;
        }
        int64_t v = 0;
        while (*p >= '0' && *p <= '9') {
            if (v < 1000000000) v = v * 10 + (*p - '0');
            ++p;
        }
        // With soPositivos a zero takes no place in the output: "0;125" gives one number, 125.
        if (!soPositivos || v > 0) saida[n++] = static_cast<int32_t>(v);
    }
    return n;
}

void AplicaRedesProprietarias(const char* texto) {
    ParametrosChamada& c = estado.chamada;
    c.quantidadeRedesProprietarias = 0;
    const char* p = texto ? std::strstr(texto, "RedesProprietarias=") : nullptr;
    if (!p) return;
    // The key is looked for without its brace, and the separator is ";", so the numbers run on to
    // "}" or the end of the text.
    c.quantidadeRedesProprietarias = LeListaNumeros(p + std::strlen("RedesProprietarias="), ";",
                                                    c.redesProprietarias, kMaximoListaRedes, true);
}

void LeMkRede(const char* texto) {
    ParametrosChamada& c = estado.chamada;
    c.quantidadeMkRede = 0;
    const char* p = std::strstr(texto, "MKRede=");
    // At most four numbers are kept, separated by ";" or ",", and zeros count because positions
    // are not filtered.
    if (p) c.quantidadeMkRede = LeListaNumeros(p + 7, ";,", c.mkRede, 4, false);
}

// Digits (at most 15) from p into the slot; p moves past them.
void DigitosParaCampo(const char*& p, int32_t slot) {
    // Digits beyond the fifteenth are passed over without being stored, so that p ends on the
    // character after the number, where LeCreditoBonus looks for the comma.
    char digitos[16] = {};
    int32_t n = 0;
    while (*p >= '0' && *p <= '9' && n < 15) digitos[n++] = *p++;
    while (*p >= '0' && *p <= '9') ++p;
    ArmazenaCampo(slot, digitos);
}

// Reads one or two amounts: "CreditoBonus=Valores:1500,200" puts 1500 in slot 77 and 200 in slot
// 78. Without the comma slot 78 is not touched.
void LeCreditoBonus(const char* texto) {
    const char* p = std::strstr(texto, "CreditoBonus=Valores:");
    if (!p) return;
    p += std::strlen("CreditoBonus=Valores:");
    DigitosParaCampo(p, 77);
    if (*p == ',') {
        ++p;
        DigitosParaCampo(p, 78);
    }
}

// Decrypts the card number of the call into slot 14 and, only if that worked, stores the expiry in
// slot 15. It reads habilitaDadosCartao, so LeItensBloco must have set that before calling it.
void LeNumeroCartaoCifrado(const char* texto) {
    char cifrado[kTamanhoValorItem] = {};
    if (!LeItem(texto, "NumCartaoCripto", cifrado, sizeof cifrado)) return;
    bool ativa = TabelaAtiva();
    bool conectou = false;
    // A connection is tried only when the table is inactive and the configured identity has
    // changed.
    if (!ativa && Configuracao().identidadeAlterada) {
        // The connection brings the table.
        conectou = estado.servicos.conectaTabelaCartaoSeguro && estado.servicos.conectaTabelaCartaoSeguro() == 0;
        TraceInteiro("IPA", "NavroAtivo", conectou ? 1 : 0);
        ativa = TabelaAtiva();
    }
    // Any one of three conditions opens the way: an active table, a connection that just
    // succeeded, or the call's own HabilitaDadosCartao item.
    if (ativa || conectou || estado.chamada.habilitaDadosCartao) {
        char tabela[kTamanhoTabelaCartaoSeguro + 1] = {};
        char chave[kTamanhoChaveTabelaCartaoSeguro + 1] = {};
        LeTabelaCartaoSeguro(tabela, kTamanhoTabelaCartaoSeguro);
        LeChaveTabelaCartaoSeguro(chave, kTamanhoChaveTabelaCartaoSeguro);
        char resultado[2] = {};
        char numero[64] = {};
        DecriptaNumeroCartaoSeguro(resultado, numero, "0064", cifrado, tabela, chave);
        // Both the result "00" and a non-empty number are required before a slot or the
        // supplied-card flags change.
        if (resultado[0] == '0' && resultado[1] == '0' && numero[0]) {
            ArmazenaCampo(14, numero);
            estado.chamada.numeroCartaoFornecido = 1;
            char validade[kTamanhoValorItem] = {};
            if (LeItem(texto, "ValidadeCartao", validade, sizeof validade)) {
                ArmazenaCampo(15, validade);
                estado.chamada.validadeCartaoFornecida = 1;
            }
            ApagaBufferSeguro(validade, sizeof validade);
        }
        // The clear number, the table and the key are wiped on success and on failure alike, as
        // their buffers leave scope here.
        ApagaBufferSeguro(numero, sizeof numero);
        ApagaBufferSeguro(tabela, sizeof tabela);
        ApagaBufferSeguro(chave, sizeof chave);
    }
    ApagaBufferSeguro(cifrado, sizeof cifrado);
}

// Reads the ordinary items of the block. Absent integer items take the default given at each call,
// while absent text items leave their slot or setting alone.
void LeItensBloco(const char* texto) {
    ParametrosChamada& c = estado.chamada;
    LeCreditoBonus(texto);
    ItemParaCampo(texto, "CodigoCliente", 80);
    ItemParaCampo(texto, "CodigoProduto", 70);
    char valor[kTamanhoValorItem] = {};
    if (LeItem(texto, "ColetaValorServicoCredCDC", valor, sizeof valor))
        c.coletaValorServicoCredCDC = valor[0] == '1';
    ItemParaCampo(texto, "TipoTerminal", 272);
    ItemParaCampo(texto, "FluxoCB", 274);
    // The numbers are separated by commas because ";" would already end the item: "1,2,3" gives
    // three flows.
    if (LeItem(texto, "FluxoAutomacao", valor, sizeof valor))
        c.quantidadeFluxosAutomacao =
            LeListaNumeros(valor, ",", c.fluxosAutomacao, kMaximoListaRedes, false);
    ItemParaCampo(texto, "CNPJ", 342);
    if (LeItem(texto, "TipoTratamento", valor, sizeof valor)) {
        // The text has to use commas for the same reason, and the slot receives the ";" form:
        // "1,2" is stored as "1;2".
        for (char* p = valor; *p; ++p)
            if (*p == ',') *p = ';';
        ArmazenaCampo(350, valor);
    }
    ItemParaCampo(texto, "Rollo", 354);
    ItemParaCampo(texto, "Despacho", 355);
    ItemParaCampo(texto, "Boleta", 356);
    ItemParaCampo(texto, "NPTC_TDOC", 362);
    ItemParaCampo(texto, "NPTC_NDOC", 363);
    const int32_t tipo = LeItemInteiro(texto, "TipoComprovanteReimpressao", 0);
    // Anything but 1 or 2 becomes 0, which makes AplicaTipoComprovanteReimpressao return its
    // caller's default.
    c.tipoComprovanteReimpressao = tipo == 1 || tipo == 2 ? tipo : 0;
    LeItem(texto, "PortaPinPadCB", c.portaPinPadCB, sizeof c.portaPinPadCB);
    c.habilitaDadosCartao = LeItemInteiro(texto, "HabilitaDadosCartao", 0);
    // The default of -1 keeps an absent item apart from an explicit 0; RedeDestino does the same.
    c.numeroDocsCB = LeItemInteiro(texto, "NumeroDocsCB", -1);
    c.trataPagamentoExtendido = LeItemInteiro(texto, "TrataPagamentoExtendido", 0);
    c.desviaFluxoParaAutomacao = LeItemInteiro(texto, "DesviaFluxoParaAutomacao", 0);
    c.trataConsultaSaqueComSaque = LeItemInteiro(texto, "TrataConsultaSaqueComSaque", 0);
    c.naoTrataConsultaSaqueComSaque = !c.trataConsultaSaqueComSaque;
    c.trocaSenhaColetaSenhaTemporaria = LeItemInteiro(texto, "TrocaSenhaColetaSenhaTemporaria", 0);
    c.redeDestino = LeItemInteiro(texto, "RedeDestino", -1);
    c.valorIncluiTaxa = LeItemInteiro(texto, "ValorIncluiTaxa", 0);
    c.vendaValorDiferenteHabilitada = LeItemInteiro(texto, "VendaValorDiferenteHabilitada", 0);
    c.itemMenuIdentificado = LeItemInteiro(texto, "ItemMenuIdentificado", 0);
    DefineItemMenuIdentificado(c.itemMenuIdentificado);
    // Without the item the configured value is set again, so a choice made by an earlier call does
    // not carry over.
    DefineCbBradescoAceitaApenasChipVigente(LeItemInteiro(
        texto, "CBBradescoAceitaApenasChip", Configuracao().cbBradescoAceitaApenasChip));
    c.habilitaVendaViaCodigoBarras = LeItemInteiro(texto, "HabilitaVendaViaCodigoBarras", 0);
    // Comes after HabilitaDadosCartao was read, since the card decryption depends on it.
    LeNumeroCartaoCifrado(texto);
}

// The consumer-credit block after "Aura/Crediario;". 0, or 1 refused.
int32_t AplicaBlocoCrediario(const char* texto, const char* bloco, char* erro) {
    static constexpr struct {
        const char* chave;
        int32_t slot;
    } kItens[] = {{"Plano", 42}, {"NumeroParcelas", 17}, {"ValorEntrada", 21}, {"TipoCrediario", 71}};
    // Each key is searched from the block's start, so the order of the items is free and a missing
    // one is skipped. "Plano=3;NumeroParcelas=10}" stores 3 in slot 42 and 10 in slot 17.
    for (const auto& item : kItens) {
        const char* p = std::strstr(bloco, item.chave);
        if (!p) continue;
        p += std::strlen(item.chave);
        // The "=" must follow the key directly and the value must end in ";" or "}"; otherwise the
        // call is refused, though slots filled by earlier items keep their new values.
        const char* fim = *p == '=' ? std::strpbrk(p + 1, ";}") : nullptr;
        if (!fim) {
            PreencheErro(erro, 18001, texto);
            estado.chamada.redirecionaCrediario = 0;
            return 1;
        }
        ArmazenaCampoTamanho(item.slot, p + 1, static_cast<int32_t>(fim - (p + 1)));
    }
    estado.chamada.redirecionaCrediario = 1;
    return 0;
}

// Starts the flags afresh for a call, so nothing enabled or disabled by the previous one survives.
void ReconstroiDesabilitados(int32_t codigoFuncao) {
    VetorFlag* vf = estado.desabilitados;
    // Function 100 works the other way round: everything is disabled except 24 to 29 and 3261, and
    // the defaults and network settings below are not consulted.
    if (codigoFuncao == 100) {
        VetorFlagPreenche(vf, 1);
        DefineFaixa(vf, 24, 29, 0);
        VetorFlagDefine(vf, 3261, 0);
        return;
    }
    VetorFlagPreenche(vf, 0);
    for (int32_t c : kDesabilitadosPadrao) VetorFlagDefine(vf, c, 1);
    const RedesHabilitadas& r = Ajustes().redes;
    if (!r.HabilitaRedeSigaCred) Define(vf, {3047, 3048, 3049, 3054, 3055}, 1);
    // These codes are disabled only when both networks are off; either one is enough to keep them.
    if (!r.HabilitaRedeValidata && !r.HabilitaRedeUpSight) Define(vf, {3024, 3201, 3202}, 1);
    // The e-PIN module's games (3290) and top-up (3312) menus, while it enables them.
    int32_t jogos = 0, recarga = 0;
    if (auto menus = OperacoesDosModulos().menusPinGenerico) menus(&jogos, &recarga);
    if (!jogos) VetorFlagDefine(vf, 3290, 1);
    if (!recarga) VetorFlagDefine(vf, 3312, 1);
}

} // namespace

int32_t CriaCodigosDesabilitados() {
    // Frees an earlier vector first, so a repeated call neither leaks it nor keeps its flags.
    DestroiCodigosDesabilitados();
    estado.desabilitados = VetorFlagCria(0, 0);
    if (!estado.desabilitados) return -1;
    return 0;
}

void DestroiCodigosDesabilitados() {
    if (estado.desabilitados) {
        VetorFlagDestroi(estado.desabilitados);
        estado.desabilitados = nullptr;
    }
}

void DefineCodigoDesabilitado(int32_t codigo, int32_t desabilitado) {
    // Codes below 1, and calls made before the vector exists, are ignored.
    if (codigo >= 1 && estado.desabilitados)
        VetorFlagDefine(estado.desabilitados, codigo, desabilitado ? 1 : 0);
}

int32_t OpcaoHabilitada(int32_t codigo) {
    if (codigo < 1) return 0;
    return VetorFlagObtem(estado.desabilitados, codigo) == 0 ? 1 : 0;
}

// Collects the list in a temporary vector where everything starts disabled, and touches the real
// flags only after the whole list was read. A malformed list therefore returns 1 with the earlier
// flags intact.
int32_t AplicaListaHabilitadas(const char* lista, char* erro, int32_t substitui) {
    VetorFlag* temp = VetorFlagCria(1, 0);
    if (!temp) return 1;
    // These five codes are enabled by any accepted list, whether it names them or not.
    Define(temp, {56, 57, 58, 3006, 3007}, 0);
    const char* p = lista ? lista : "";
    int32_t r = 0;
    while (true) {
        const char* inicio = p;
        int32_t codigo = 0;
        const int32_t lido = LeCodigoLista(p, codigo);
        if (lido == -2) break;
        if (lido == -1 || codigo > kMaiorCodigo) {
            PreencheErroLista(erro, 28, inicio, nullptr);
            r = 1;
            break;
        }
        // An empty code reads as 0 and is passed over, so "10;;20" is the same as "10;20".
        if (codigo < 1) continue;
        VetorFlagDefine(temp, codigo, 0);
        for (const Implicacao& i : kImplicacoes)
            if (codigo >= i.de && codigo <= i.ate)
                for (int32_t c : i.implica)
                    if (c) VetorFlagDefine(temp, c, 0);
    }
    if (r == 0) {
        // A group code without any of its members opens them all. The list "26" implies 25, so 29
        // and 30 are enabled; "26;29" already has one of them and leaves 30 disabled.
        if ((Habilitado(temp, 25) || Habilitado(temp, 1)) && !Habilitado(temp, 29) &&
            !Habilitado(temp, 30))
            Define(temp, {29, 30}, 0);
        if (Habilitado(temp, 3026) && !AlgumHabilitado(temp, 3028, 3030))
            DefineFaixa(temp, 3028, 3030, 0);
        // The list "16" implies 15 and so enables 43, while "42" also implies 15 but is itself one
        // of the pair, so 43 stays as it is.
        if ((Habilitado(temp, 15) || Habilitado(temp, 3023) || Habilitado(temp, 3003) ||
             Habilitado(temp, 3024)) &&
            !Habilitado(temp, 42) && !Habilitado(temp, 43))
            VetorFlagDefine(temp, 43, 0);
        // Runs after the implications and builds on them: "3224" brings in 50 and 51 and thereby
        // all of 3009 to 3013, whereas "3009" brings in the same two but stays the only one of its
        // range.
        if ((Habilitado(temp, 50) || Habilitado(temp, 51)) && !AlgumHabilitado(temp, 3009, 3013))
            DefineFaixa(temp, 3009, 3013, 0);
        // Disabling everything first makes the list the complete set; without substitui it is
        // applied over the flags already there.
        if (substitui) VetorFlagPreenche(estado.desabilitados, 1);
        if (VetorFlagCopiaDiferentes(estado.desabilitados, temp) != 0) r = 1;
    }
    VetorFlagDestroi(temp);
    return r;
}

// Disables the codes of the first "[...]" in the call's text, or of the configured list when the
// text has no "[". Codes before a faulty one are already disabled when it returns 1.
int32_t AplicaListaDesabilitadas(const char* texto, char* erro) {
    std::string configurada;
    const char* inicio = texto ? std::strchr(texto, '[') : nullptr;
    if (!inicio) {
        if (!Ajustes().transacoesDesabilitadas[0]) return 0;
        // The configured list is stored without brackets, so they are added to let the same reader
        // serve both. The string is declared outside the block because inicio points into it until
        // the end.
        configurada = std::string("[") + Ajustes().transacoesDesabilitadas + "]";
        inicio = configurada.c_str();
    }
    const char* fim = std::strchr(inicio, ']');
    if (!fim) {
        PreencheErroLista(erro, 27, inicio, nullptr);
        return 1;
    }
    const char* p = inicio + 1;
    while (true) {
        const char* codigoInicio = p;
        int32_t codigo = 0;
        const int32_t lido = LeCodigoLista(p, codigo);
        if (lido == -2) break;
        if (lido == -1 || codigo > kMaiorCodigo) {
            PreencheErroLista(erro, 27, codigoInicio, fim);
            return 1;
        }
        if (codigo >= 1) VetorFlagDefine(estado.desabilitados, codigo, 1);
    }
    return 0;
}

int32_t InterpretaBlocoParametros(const char* texto, char* erro) {
    const char* abre = texto ? std::strchr(texto, '{') : nullptr;
    if (!abre) return 0;
    // The "}" is searched from the first "{", so a closing brace standing before it does not
    // count.
    if (!std::strchr(abre, '}')) {
        PreencheErro(erro, 26, texto);
        return 1;
    }
    LeMkRede(texto);
    // A consumer-credit block replaces the ordinary items: with it present only MKRede and the
    // credit items are read, and LeItensBloco does not run.
    if (const char* aura = std::strstr(texto, "Aura/Crediario;"))
        return AplicaBlocoCrediario(texto, aura + std::strlen("Aura/Crediario;"), erro);
    LeItensBloco(texto);
    return 0;
}

// Returns 0 when the text was accepted and nonzero when it was refused. The settings are reset
// before anything can fail, so a refused call does not show those of the call before it.
int32_t InterpretaParametrosAdicionais(const char* parametros, char* erro, int32_t codigoFuncao) {
    if (erro) std::memset(erro, 0, kTamanhoErroParametros);
    ReiniciaParametrosChamada();
    // Per-call settings that live elsewhere start from their configured value too.
    DefineCbBradescoAceitaApenasChipVigente(Configuracao().cbBradescoAceitaApenasChip);
    if (!estado.desabilitados) return 0;
    ReconstroiDesabilitados(codigoFuncao);

    const std::string habilitadas = ValorAteChave(parametros, "{TransacoesHabilitadas=", 255);
    const std::string adicionais = ValorAteChave(parametros, "{TransacoesAdicionaisHabilitadas=", 255);
    // Presence is noted apart from the value, so that an item given empty still reaches the
    // modules.
    const bool temRestricoes = parametros && std::strstr(parametros, "{RestricoesVisanet=");
    const std::string restricoes = ValorAteChave(parametros, "{RestricoesVisanet=", 255);
    // Only the first three characters of the segment are converted.
    if (parametros && std::strstr(parametros, "{TipoSegmento="))
        DefineSegmentoModulos(ConverteTextoParaInt(ValorAteChave(parametros, "{TipoSegmento=", 3).c_str()));

    // The call's list takes the place of the configured one; an empty list in the call counts as
    // not given.
    const char* lista = !habilitadas.empty() ? habilitadas.c_str() : Ajustes().transacoesHabilitadas;
    if (*lista && AplicaListaHabilitadas(lista, erro, 1)) return 1;
    // Applied after the main list and without substitui, because the main list would otherwise
    // wipe what this one adds.
    lista = !adicionais.empty() ? adicionais.c_str() : Ajustes().transacoesAdicionaisHabilitadas;
    if (*lista && AplicaListaHabilitadas(lista, erro, 0)) return 1;
    if (temRestricoes && DefineRestricoesModulos(restricoes.c_str()) != 0) return 1;

    AplicaRedesProprietarias(parametros);
    if (int32_t r = InterpretaBlocoParametros(parametros, erro)) return r;
    // Comes after both enabling lists, so a code named in an enabling and a disabling list ends up
    // disabled.
    if (int32_t r = AplicaListaDesabilitadas(parametros, erro)) return r;
    // The items the modules read themselves, once the engine's own were accepted.
    InterpretaParametrosModulos(parametros ? parametros : "");
    return 0;
}

// Maps the call's item to the caller's flag: 1 gives 1, 2 gives 0, and any other value leaves
// padrao in force.
int32_t AplicaTipoComprovanteReimpressao(int32_t padrao) {
    switch (estado.chamada.tipoComprovanteReimpressao) {
    case 1: return 1;
    case 2: return 0;
    default: return padrao;
    }
}

const ParametrosChamada& ParametrosChamadaAtual() {
    return estado.chamada;
}

void DefineValorIncluiTaxa(int32_t valor) {
    // Overrides the item read from the text and lasts until the next reset of the call's settings.
    estado.chamada.valorIncluiTaxa = valor;
}

void DefineServicosParametros(const ServicosParametros& servicos) {
    // Replaces the whole set, so a service left empty here is no longer available.
    estado.servicos = servicos;
}

void DefineDesviaFluxoParaAutomacao(int32_t valor) {
    estado.chamada.desviaFluxoParaAutomacao = valor;
}

void ReiniciaParametrosChamada() {
    // Only the call's settings return to their initial values; the flag vector and the services
    // are kept.
    estado.chamada = ParametrosChamada{};
}
