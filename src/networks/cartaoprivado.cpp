/*
 * Drives a chip card through reading, processing and finishing in modes 640, 641 and 642, where
 * 641 adds a PIN change and 642 only checks the offline PIN. Preparation must come first: it sets
 * the flags that steer the flow table and lets the engine's card step continue into the chip
 * steps. Later steps exchange data through field-store slots, among them the card, the working key
 * and the chip data, and through the PIN pad's current chip state. The mode picks the card
 * configuration and how the processing result is judged.
 */
#include "networks/cartaoprivado.h"

#include "devices/ServicosDispositivos.h"
#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/TabelaAjustes.h"

#include <cstdio>
#include <cstring>

namespace {

using namespace fluxo;

constexpr const char* kTag = "BRM";

constexpr int32_t kCampoValor = 0;
constexpr int32_t kCampoSaque = 2;
constexpr int32_t kCampoCartao = 7;
constexpr int32_t kCampoFuncao = 12;
constexpr int32_t kCampoTaxaServico = 18;
constexpr int32_t kCampoTaxaEmbarque = 69;
constexpr int32_t kCampoChaveTrabalho = 289;
constexpr int32_t kCampoEntradaGoOnChip = 290;
constexpr int32_t kCampoTagsGoOnChip = 291;
constexpr int32_t kCampoTagsOpcGoOnChip = 292;
constexpr int32_t kCampoEntradaFinish = 294;
constexpr int32_t kCampoTagsFinish = 295;
constexpr int32_t kCampoSaidaFinish = 296;
constexpr int32_t kCampoOpcoesLeitura = 300;
constexpr int32_t kCampoBit55 = 309;

constexpr int32_t kTipoChipData = 2084;
constexpr int32_t kTipoNovaSenha = 2009;
constexpr int32_t kTipoSenhaTemporaria = 2109;
constexpr int32_t kIdMensagemSenha = 5001;
constexpr int32_t kIdMensagemResultado = 5005;

constexpr const char* kTagsFinish = "01782959A9B9C9F109F269F279F349F369F37";
constexpr const char* kTagsAdquirente2 =
    "031825A5F349F279F369F269F109F029F039F1A955F2A9A9C9F379F359F459F34";
constexpr const char* kTagsAdquirente3 =
    "027825A5F349F279F369F269F109F029F039F1A955F2A9A9C9F3757CF";
// The working key of the GoOnChip input when the setting gives none.
constexpr const char* kChaveTrabalhoPadrao = "9D4E7A1C5B8F2E6D4A9C7E1B3F5D8A2C";

struct Estado {
    int32_t modo = 0;
    // Recomputed by Prepara from modo, as an int because the flow table holds its address as an
    // enable flag.
    int32_t modo641 = 0;         // enables the goto from the GoOnChip to the PIN change
    int32_t continuacao = 0;     // the engine's card step goes on into the chip steps
    int32_t senhaTemporaria = 0; // {TrocaSenhaColetaSenhaTemporaria=}
};
Estado estado;

bool TemTexto(const char* t) {
    return t && *t;
}

void Espera(int32_t mensagem) {
    char resposta[2] = {};
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(mensagem), resposta);
}

void Mensagem(int32_t id, int32_t mensagem) {
    ColetaCampo(CMD_MENSAGEM, id, 0, 0, TextoMensagem(mensagem), nullptr);
}

// The card is not taken: PIN pad and operator told, the card removed.
int32_t RecusaCartao() {
    ExibeMensagemIdPinPad(4654);
    Espera(4620);
    AguardaRemocaoCartaoPinPad(TextoMensagem(4701), TextoMensagem(4633));
    return -100;
}

// The digits of a slot as a number (absent: 0), held below 10^15 so that sums stay exact.
int64_t ValorCampo(int32_t campo) {
    char digitos[24] = {};
    ExtraiSoDigitos(ObtemCampo(campo) ? ObtemCampo(campo) : "", digitos, sizeof digitos);
    int64_t v = 0;
    for (const char* p = digitos; *p && v < 1000000000000000LL; ++p)
        v = v * 10 + (*p - '0');
    return v;
}

bool EhHexa(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// With true this opens a new run: the library is activated, the consulted card forgotten and the
// tables imported. With false the same card is read again for mode 642, so the library and tables
// are left alone and the card counts as already consulted. Both paths then share the function and
// flag setup.
int32_t Prepara(bool inicializa) {
    if (inicializa) {
        const int32_t r = AtivaLibEMV(1, "");
        if (r != 0) {
            TraceInteiro(kTag, "Sts", r);
            return -1;
        }
        EsqueceCartaoConsultado();
        DefineConfereCartaoRelido(0);
        int32_t t = ImportaTabelasPPCompInterno();
        // The file's tables already in the PIN pad: nothing to load is no failure.
        if (t == -1 && TabelaImportadaEmVigor()) t = 0;
        if (t != 0) {
            TraceInteiro("ImportaTabelasPPCompInterno", "Sts", t);
            // Negative and positive import failures show different messages, but both end the
            // preparation with -2.
            Espera(t < 0 ? 9222 : 9223);
            return -2;
        }
    } else {
        TraceTexto(kTag, "Init", "");
        // The card step reads the same card again and its consultation goes straight on.
        MarcaCartaoConsultado();
        DefineConfereCartaoRelido(1);
        ZeraTimestampPinPad();
    }
    SelecionaFuncao3(nullptr);
    if (ArmazenaCampo(kCampoFuncao, "3") != 0) return -4;
    estado.modo641 = estado.modo == 641;
    estado.senhaTemporaria = ParametrosChamadaAtual().trocaSenhaColetaSenhaTemporaria != 0;
    if (estado.modo641) {
        DefineMensagemInsiraCartao(kMensagemInsiraCartaoChip);
        if (ArmazenaCampo(kCampoOpcoesLeitura, "mag=1") != 0) {
            TraceTexto("Bremolda", "BremoldaInit", "Falta memoria");
            return -4;
        }
    }
    // Set last, so the engine's card step goes on into the chip steps only after the whole
    // preparation has succeeded.
    estado.continuacao = 1;
    return RET_PROXIMO;
}

// Both the temporary and the new PIN need the card and the host's working key.
int32_t ConfereDadosSenha(const char* tag) {
    if (!TemTexto(ObtemCampo(kCampoCartao))) {
        TraceTexto(tag, "Erro", "Sem dados cartao");
        return -41;
    }
    if (!TemTexto(ObtemCampo(kCampoChaveTrabalho))) {
        TraceTexto(tag, "Erro", "Sem WK");
        return -41;
    }
    return 0;
}

// A PIN read with the abort on a host refusal disarmed.
int32_t LeSenhaSemAborto(int32_t operador, int32_t pinPad, char (&bloco)[16 + 1], int32_t minimo,
                         int32_t maximo) {
    SemAbortoAoCancelar semAborto;
    return LeSenhaWorkingKeyBremolda(TextoMensagem(operador), TextoMensagem(pinPad), bloco, minimo,
                                     maximo);
}

extern PassoFluxo fluxoBremolda[];

// The engine's magnetic sub-flow after its card step: into the chip steps while the
// continuation is on.
int32_t ContinuaCartaoPrivado(PassoFluxo* passo) {
    // With the continuation off, the magnetic sub-flow goes on as usual. With it on, index 6,
    // which is step 7, takes over with the chip configuration.
    if (!estado.continuacao) return RET_PROXIMO;
    passo->Proximo = &fluxoBremolda[6];
    return RET_DESVIA;
}

// The host asked for the chip card's offline-PIN check (642).
int32_t EntraModo642(PassoFluxo*) {
    // DefineModoBremolda returns nothing, so a failed preparation shows only through the
    // continuation it switched off. That becomes -4 here.
    DefineModoBremolda(642);
    return estado.continuacao ? RET_PROXIMO : -4;
}

// Step numbers are one above the array index. A run starts at step 12, reads the card at 14 and
// jumps to 7. Mode 641 leaves at step 9 for steps 1 to 6, the PIN change; mode 640 goes on to 10
// and 11. Indexes 0, 6 and 11 are written out in the jumps and in CabecaBremolda, so inserting a
// row means adjusting them.
PassoFluxo fluxoBremolda[] = {
    /* 1 */ Chamada(VerificaSenhaOfflineBremolda),
    /* 2 */ Coleta(0, kCampoChaveTrabalho, 2008, 16, 16, nullptr, nullptr),
    /* 3 */ Chamada(ColetaSenhaTemporariaBremolda, &estado.senhaTemporaria),
    /* 4 */ Chamada(ColetaNovaSenhaBremolda),
    /* 5 */ Coleta(9224, kCampoBit55, 2085, 1, 999, nullptr, nullptr),
    /* 6 */ Final(EDDFC),
    /* 7 */ Chamada(RCPEmv),
    /* 8 */ Chamada(EDDGOC),
    /* 9 */ Desvio(&fluxoBremolda[0], &estado.modo641),
    /* 10 */ Coleta(9224, kCampoBit55, 2085, 1, 999, nullptr, nullptr),
    /* 11 */ Final(EDDFC),
    /* 12 */ Chamada(BremoldaInit),
    /* 13 */ Rotulo(9),
    /* 14 */ Coleta(0, kCampoCartao, -1, 0, 39, nullptr, nullptr),
    /* 15 */ Desvio(&fluxoBremolda[6]),
};

PassoFluxo* CabecaBremolda() {
    return &fluxoBremolda[11];
}

} // namespace

void DefineModoBremolda(int32_t codigo) {
    estado.modo = codigo;
    if (codigo == 642) {
        Mensagem(-1, 5);
        // An earlier preparation may have left the continuation on, so a failure has to switch it
        // off explicitly.
        if (Prepara(false) != RET_PROXIMO) estado.continuacao = 0;
    }
}

// modo641 is not cleared here because Prepara sets it again before step 9 can test it.
void ReiniciaEstadoBremolda() {
    estado.modo = 0;
    estado.continuacao = 0;
    estado.senhaTemporaria = 0;
}

int32_t ModoBremolda() {
    return estado.modo;
}

int32_t BremoldaInit(PassoFluxo*) {
    return Prepara(true);
}

int32_t RCPEmv(PassoFluxo*) {
    if ((estado.modo == 640 || estado.modo == 641) && ArmazenaCampo(kCampoValor, "") != 0)
        return -4;
    char texto[96];
    // Mode 641 builds "icd=1,dcv=1,msgpingoc=" plus up to 16 characters of message when a
    // temporary PIN is used, and "icd=1,msgpingoc=" plus the message otherwise. The commas belong
    // to the inserted piece. The longest text has 38 characters, well within the buffer.
    if (estado.modo == 640)
        std::snprintf(texto, sizeof texto, "icd=1,dcv=1");
    else if (estado.modo == 641)
        std::snprintf(texto, sizeof texto, "icd=1%smsgpingoc=%.16s",
                      estado.senhaTemporaria ? ",dcv=1," : ",", TextoMensagem(4699));
    else
        std::snprintf(texto, sizeof texto, "icd=1");
    const int32_t r = ConfigProcess(texto);
    if (r == 0) return RET_PROXIMO;
    TraceInteiro("RCPEmv", "Sts", r);
    return -1;
}

int32_t EDDGOC(PassoFluxo*) {
    LiberaTabelaHashConsulta();
    // Purchase and cash amounts are summed; the two fees are added unless the caller said that the
    // amount already includes them. Absent slots count as 0.
    int64_t total = ValorCampo(kCampoValor) + ValorCampo(kCampoSaque);
    if (ParametrosChamadaAtual().valorIncluiTaxa != 1)
        total += ValorCampo(kCampoTaxaServico) + ValorCampo(kCampoTaxaEmbarque);
    char valor[24];
    std::snprintf(valor, sizeof valor, "%lld", static_cast<long long>(total));

    {
        char chave[32 + 1];
        ChaveTrabalhoGoOnChipBremolda(chave);
        BufferSigiloso<86 + 1> entrada;
        // The total right-aligned in 12 positions; a longer one keeps its first 12.
        const std::size_t n = std::strlen(valor);
        if (n >= 12)
            std::memcpy(entrada.dados, valor, 12);
        else {
            std::memset(entrada.dados, '0', 12 - n);
            std::memcpy(entrada.dados + 12 - n, valor, n);
        }
        // The input has fixed positions: 12 for the total, 17 zeros up to 29, the 32-character key
        // up to 61 and 25 zeros up to 86. A total of 12345 is written as "000000012345".
        std::memset(entrada.dados + 12, '0', 17);
        std::memcpy(entrada.dados + 29, chave, 32);
        std::memset(entrada.dados + 61, '0', 25);
        entrada.dados[86] = '\0';
        // The local copy is wiped before the store, so the early return on a failed store does not
        // skip it.
        ApagaBufferSeguro(chave, sizeof chave);
        if (ArmazenaCampo(kCampoEntradaGoOnChip, entrada.dados) != 0) return -4;
    }
    const int32_t adquirente = CartaoLidoPinPad().adquirente;
    // Tag lists exist only for acquirers 2 and 3. For another one the slot with the working key is
    // released before leaving.
    if (adquirente != 2 && adquirente != 3) {
        LiberaCampo(kCampoEntradaGoOnChip);
        TraceInteiro("EDDGOC", "Adquirente", adquirente);
        return -20;
    }
    if (ArmazenaCampo(kCampoTagsGoOnChip, adquirente == 2 ? kTagsAdquirente2 : kTagsAdquirente3) !=
            0 ||
        ArmazenaCampo(kCampoTagsOpcGoOnChip, "000") != 0) {
        LiberaCampo(kCampoEntradaGoOnChip);
        return -4;
    }
    const int32_t r = ProcessaChipPadrao(valor, "");
    // The input holds the working key: it goes once the card has it.
    LiberaCampo(kCampoEntradaGoOnChip);
    TraceInteiro("EDDGOC", "Sts", r);
    const DadosChipPinPad& d = DadosChipAtual();
    // Mode 642 succeeds only if processing went well, the PIN is not blocked (flag 5) and it was
    // verified (flag 3). The block is tested first, so it wins when both flags are set. The other
    // outcomes have the card removed.
    if (estado.modo == 642) {
        if (r != 0)
            TraceTexto("EDDGOC", "Erro", "Nao processou chip");
        else if (d.flags[5])
            TraceTexto("EDDGOC", "Erro", "Senha offline foi bloqueada");
        else if (d.flags[3])
            return 0;
        else
            TraceTexto("EDDGOC", "Erro", "Nao verificou senha offline");
        return RecusaCartao();
    }
    if (r != 0) return -100;
    char dados[4 + sizeof d.emv];
    if (MontaDadosChipBremolda(d.emv, dados, static_cast<int32_t>(sizeof dados)) < 0) {
        TraceTamanhoTexto("EDDGOC", "DadosChipExcedidos", d.emv);
        return -100;
    }
    RecebeResultado(kTipoChipData, dados);
    return RET_PROXIMO;
}

int32_t VerificaSenhaOfflineBremolda(PassoFluxo*) {
    // With a temporary PIN the offline check is not required, since step 3 collects that PIN
    // instead.
    if (estado.senhaTemporaria) return RET_PROXIMO;
    const DadosChipPinPad& d = DadosChipAtual();
    if (d.flags[3] && !d.flags[5]) return RET_PROXIMO;
    return RecusaCartao();
}

int32_t LeSenhaWorkingKeyBremolda(const char* textoOperador, const char* textoPinPad,
                                  char (&bloco)[16 + 1], int32_t minimo, int32_t maximo) {
    // Emptied at once, so the caller finds an empty block when the working key is missing.
    bloco[0] = '\0';
    const char* chave = ObtemCampo(kCampoChaveTrabalho);
    if (!TemTexto(chave)) return -41;
    BufferSigiloso<2 + 16 + 1> especificacao;
    // The specification is "50" followed by at most 16 characters of the working key: 18
    // characters and a NUL, which is the buffer's size.
    std::snprintf(especificacao.dados, sizeof especificacao.dados, "50%.16s", chave);
    DefineMarcasChavesSenhaPinPad(0, 0, nullptr);
    ColetaCampo(CMD_MENSAGEM, kIdMensagemSenha, 0, 0, textoOperador, nullptr);
    BufferSigiloso<TAMANHO_BLOCO_SENHA_PP> lido;
    const int32_t r = LeSenhaPPCompEx(especificacao.dados, especificacao.dados,
                                      ObtemCampo(kCampoCartao), lido.dados, ConsultaInterrupcaoHost,
                                      textoPinPad, 0, 0, minimo, maximo, nullptr, 0, 0, 0);
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    // The block is copied whatever the result was, so callers must check the return value before
    // using it.
    std::snprintf(bloco, sizeof bloco, "%.16s", lido.dados);
    return r;
}

int32_t ColetaSenhaTemporariaBremolda(PassoFluxo*) {
    if (const int32_t r = ConfereDadosSenha("OST"); r != 0) return r;
    BufferSigiloso<16 + 1> bloco;
    const int32_t r = LeSenhaSemAborto(4704, 4705, bloco.dados, 4, 6);
    if (r != RET_PROXIMO) return r;
    // The receiver decides what follows: a negative answer aborts with -2, a positive one asks for
    // the PIN again and 0 moves on.
    const int32_t resposta = RecebeResultado(kTipoSenhaTemporaria, bloco.dados);
    if (resposta < 0) return -2;
    return resposta != 0 ? RET_REPETE : RET_PROXIMO;
}

int32_t ColetaNovaSenhaBremolda(PassoFluxo*) {
    if (const int32_t r = ConfereDadosSenha("ODTS"); r != 0) return r;
    BufferSigiloso<16 + 1> nova, repetida;
    int32_t r = LeSenhaSemAborto(4696, 4695, nova.dados, 6, 6);
    if (r != RET_PROXIMO) return r;
    r = LeSenhaSemAborto(4698, 4697, repetida.dados, 6, 6);
    if (r != RET_PROXIMO) return r;
    // The two returned blocks are compared, not typed digits. When they differ, both entries are
    // asked again and nothing has been delivered yet.
    if (std::strcmp(nova.dados, repetida.dados) != 0) {
        Espera(258);
        return RET_REPETE;
    }
    RecebeResultado(kTipoNovaSenha, nova.dados);
    return RET_PROXIMO;
}

int32_t EDDFC(PassoFluxo*) {
    const char* bit55 = ObtemCampo(kCampoBit55);
    if (!TemTexto(bit55)) return -20;
    const std::size_t n = std::strlen(bit55);
    char entrada[4 + 3 + 999 + 3 + 1];
    // The length is given in bytes, two hex characters to a byte: 20 characters yield "0000010",
    // the data and "000". The buffer adds up the same parts, 4 + 3 + 999 + 3, and a NUL.
    std::snprintf(entrada, sizeof entrada, "0000%03d%.999s000", static_cast<int>((n / 2) % 1000),
                  bit55);
    if (ArmazenaCampo(kCampoEntradaFinish, entrada) != 0 ||
        ArmazenaCampo(kCampoTagsFinish, kTagsFinish) != 0)
        return -4;
    static const RespostaChip kSemResposta{};
    const int32_t r = FinalizaProcessamentoChip(0, kSemResposta, 0);
    const char* saida = ObtemCampo(kCampoSaidaFinish);
    const int32_t tamanho = saida ? static_cast<int32_t>(std::strlen(saida)) : 0;
    // This result code with an output longer than 9 characters leads to the issuer script results.
    // They are handed on only if the output could be parsed; a count below zero is traced and ends
    // in the failure message.
    if (r == -2021 && tamanho > 9) {
        const char* scripts = nullptr;
        const int32_t k = LeResultadosScriptBremolda(saida, tamanho, &scripts);
        if (k < 0)
            TraceTexto("EDDFC", "Erro", "Resultados de script invalidos");
        else if (TrataResultadoScriptEmissor(scripts, k) == 0) {
            Mensagem(kIdMensagemResultado, 18433);
            return 0;
        }
    }
    TraceInteiro("EDDFC", "Sts", r);
    Mensagem(kIdMensagemResultado, 18434);
    return -100;
}

int32_t LeResultadosScriptBremolda(const char* saida, int32_t n, const char** inicio) {
    *inicio = nullptr;
    SaidaFinish o;
    // *inicio is already null at this point, so a caller never sees a stale pointer after -1.
    if (!saida || n < 0 || !LeSaidaFinish(saida, n, o)) return -1;
    *inicio = o.scripts;
    return o.caracteresScripts;
}

int32_t MontaDadosChipBremolda(const char* emv, char* destino, int32_t tamanho) {
    const std::size_t n = emv ? std::strlen(emv) : 0;
    // The length goes into two hex digits, so 255 bytes is the limit. Data of 20 characters gives
    // "770A" and the data, 24 characters, and needs 25 with the NUL. Null data counts as empty and
    // gives "7700".
    if (n / 2 > 255 || !destino || tamanho < 0 || n + 4 + 1 > static_cast<std::size_t>(tamanho))
        return -1;
    std::snprintf(destino, static_cast<std::size_t>(tamanho), "77%02X%s",
                  static_cast<unsigned>(n / 2), emv ? emv : "");
    return static_cast<int32_t>(n + 4);
}

void ChaveTrabalhoGoOnChipBremolda(char (&chave)[32 + 1]) {
    BufferSigiloso<64 + 1> lida;
    const int32_t n =
        LeAjusteTexto(ArquivoConfiguracao(), "CartaoPrivado", "ChaveTrabalhoGoOnChip", lida.dados);
    bool valida = n == 32;
    for (int32_t i = 0; valida && i < 32; ++i)
        valida = EhHexa(lida.dados[i]);
    // An absent setting is normal and stays silent; only a text that is not exactly 32 hex digits
    // is traced.
    if (n > 0 && !valida) TraceTexto("AJ", "Invalido", "ChaveTrabalhoGoOnChip");
    std::memcpy(chave, valida ? lida.dados : kChaveTrabalhoPadrao, 32);
    chave[32] = '\0';
}

void RegistraModuloCartaoPrivado() {
    RegistraModulo(ModuloNavro::ChipPrivateLabel, {.reinicia = ReiniciaEstadoBremolda});
    // Codes 640 and 641 share one flow and differ only by the mode that DefineModoBremolda
    // receives. Mode 642 has no function row; it enters through the engine point registered below.
    RegistraFuncaoModulo(640, 641, CabecaBremolda, nullptr, DefineModoBremolda);
    RegistraPontoModulo(PontoModulo::CartaoPrivadoChip, ContinuaCartaoPrivado);
    RegistraPontoModulo(PontoModulo::CartaoPrivadoChip642, EntraModo642);
}
