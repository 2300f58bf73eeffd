/*
 * Asks the correspondent's server for its account parameters and turns the fixed-position records
 * of the reply into one module-wide structure that later steps read. A query goes out through
 * ConsultaGrupo; a walk over the reply then hands 'h' records to LeH and 'A' records to
 * LeBlocoParametrosCB. The PIN-pad blocks can also come in session records, which are rebuilt into
 * the same layout and read by the same function. The IniciaOperacao functions take their operation
 * codes from that structure, so a query has to have filled it first. Flow steps return RET_PROXIMO
 * on success, the block readers and ConsultaParametrosCB return 0, and failures are negative.
 */
#include "banking/ParametrosCB.h"

#include "banking/CB.h"
#include "devices/ServicosDispositivos.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesString.h"
#include "foundation/TabelaAjustes.h"
#include "session/Ajustes.h"
#include "foundation/biblsalvadados.h"
#include "messages/EscritorCampos.h"
#include "messages/PercorreResposta.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Bytes of an 'h' record past this length are ignored; it also serves as a "rest of the text"
// bound when a tail is cut out.
constexpr std::size_t kMaximoH = 134;
constexpr std::size_t kMaximoBloco = 356;

// The single copy: ParametrosCB() hands out a reference to it, so what a caller writes there is
// seen at once by the functions below.
ParametrosContaCB parametros;

// A position past the end counts as off, so a short record turns off the options it does not
// reach.
bool Flag(std::string_view d, std::size_t p) {
    return p < d.size() && d[p] == '1';
}

// The operation code of digits 24-26, left as it was when the record lacks them.
void Codigo(std::string_view d, int32_t* codigo) {
    // A negative result means the three digits could not be read; zero is a valid code and is
    // stored.
    if (const int32_t c = DigitosCB(d, 24, 3); c >= 0) *codigo = c;
}

// Digits 0-1 choose the layout, and the options start at byte 27 in most layouts. Records add up:
// each touches only its own fields, and an unknown subcode changes nothing.
void LeH(std::string_view d) {
    ParametrosContaCB& p = parametros;
    d = d.substr(0, kMaximoH);
    switch (DigitosCB(d, 0, 2)) {
    case 7:
        Codigo(d, &p.codigoSaldo);
        for (int32_t i = 0; i < kTiposContaCB; ++i)
            p.contasSaldo[i] = Flag(d, 27 + i);
        break;
    case 8:
        p.contasDeposito[0] = Flag(d, 27);
        p.contasDeposito[1] = Flag(d, 28);
        break;
    case 9: {
        p.depositoDinheiro = Flag(d, 27);
        // The local setting can only withdraw cheque deposits. It defaults to 1, and the server's
        // flag must be on as well.
        const int32_t permite = LeAjusteInteiro(ArquivoConfiguracao(), "CorrespondenteBancario",
                                                "PermiteDepositoCheque", 1);
        p.depositoCheque = Flag(d, 28) && permite != 0;
        break;
    }
    case 10:
        // The flags do not follow the account index: byte 29 goes to account 3, byte 30 to the
        // benefit flag and byte 31 to account 4. Account 2 is not touched here.
        Codigo(d, &p.codigoSaque);
        p.contasSaque[0] = Flag(d, 27);
        p.contasSaque[1] = Flag(d, 28);
        p.contasSaque[3] = Flag(d, 29);
        p.saqueBeneficio = Flag(d, 30);
        p.contasSaque[4] = Flag(d, 31);
        break;
    case 11:
        p.saldoMagnetico = Flag(d, 27);
        p.saldoDigitado = Flag(d, 28);
        p.extratoMagnetico = Flag(d, 31);
        p.extratoDigitado = Flag(d, 32);
        break;
    case 19:
        Codigo(d, &p.codigoExtrato);
        for (int32_t i = 0; i < kTiposContaCB; ++i)
            p.contasExtrato[i] = Flag(d, 27 + i);
        break;
    case 20:
        // Unlike the flags, a missing character leaves the earlier mode in place.
        if (d.size() > 27) p.modoDataInicial = d[27];
        if (d.size() > 28) p.modoDataFinal = d[28];
        break;
    case 22:
        Codigo(d, &p.codigoEmprestimo);
        p.produtoEmprestimo = AparaCB(ParteCB(d, 4, 20));
        for (int32_t i = 0; i < 5; ++i) {
            // One digit per option: '3' gives value 3 and active, while '0' or an unreadable
            // character gives 0 and inactive.
            const int32_t v = DigitosCB(d, 27 + static_cast<std::size_t>(i), 1);
            p.opcoesEmprestimo[i] = std::max(0, v);
            p.opcoesEmprestimoAtivas[i] = v > 0;
        }
        break;
    case 25: {
        p.recebeuSubcodigo25 = 1;
        // A bit mask in three decimal digits: "003" turns on both card and typed entry, "002" card
        // only. The clamp to 0 matters because a negative failure value such as -1 would have both
        // bits set.
        const int32_t n = std::max(0, DigitosCB(d, 30, 3));
        p.entradaMagnetica25 = (n & 2) != 0;
        p.entradaDigitada25 = (n & 1) != 0;
        p.saqueSenha = DigitosCB(d, 39, 3) > 0;
        p.saqueFuncao = DigitosCB(d, 71, 3) > 0;
        // Both operations share the code at digits 24-26, and each takes it only if its own mask
        // asks for it. The test for m > 0 keeps an unreadable mask, whose negative value could
        // pass the bit test, from counting as a request.
        if (const int32_t m = DigitosCB(d, 45, 3); m > 0 && (m & 3))
            Codigo(d, &p.codigoDesbloqueio);
        if (const int32_t q = DigitosCB(d, 48, 3); q > 0 && (q & 2))
            Codigo(d, &p.codigoRevalidacao);
        break;
    }
    case 29:
        Codigo(d, &p.codigoPagueFacil);
        for (int32_t i = 0; i < kTiposContaCB; ++i) {
            const std::size_t pos = 27 + static_cast<std::size_t>(i);
            // Any character but '0' enables the account, and only a digit sets its mode: '2' gives
            // enabled with mode 2, 'A' enabled with mode 0. A missing character reads as '0'.
            const char c = pos < d.size() ? d[pos] : '0';
            p.contasPagueFacil[i] = c != '0';
            p.modosPagueFacil[i] = c >= '0' && c <= '9' ? c - '0' : 0;
        }
        break;
    case 31: {
        // Bit i enables type i: "005" turns on types 0 and 2 and turns off type 1.
        const int32_t b = std::max(0, DigitosCB(d, 27, 3));
        for (int32_t i = 0; i < 3; ++i)
            p.tiposExtrato[i] = (b >> i) & 1;
        break;
    }
    case 32: {
        Codigo(d, &p.codigoTransferencia);
        // Two separate masks, three debit accounts from bytes 27-29 and two credit accounts from
        // bytes 30-32; an unreadable mask turns its whole group off.
        const int32_t deb = std::max(0, DigitosCB(d, 27, 3));
        const int32_t cred = std::max(0, DigitosCB(d, 30, 3));
        for (int32_t i = 0; i < 3; ++i)
            p.debitoTransferencia[i] = (deb >> i) & 1;
        for (int32_t i = 0; i < 2; ++i)
            p.creditoTransferencia[i] = (cred >> i) & 1;
        break;
    }
    case 23:
        Codigo(d, &p.codigoProposta);
        if (const int32_t c = DigitosCB(d, 27, 3); c >= 0) p.codigoProposta2 = c;
        if (const int32_t c = DigitosCB(d, 30, 3); c >= 0) p.codigoProposta3 = c;
        break;
    default:
        break;
    }
}

// The group's request and exchange; n the reply's length. 0, or the step's result.
int32_t ConsultaGrupo(int32_t grupo, bool comSerie, int32_t interativo, int32_t* n) {
    // Declared first so that it lives through every return below.
    const LimpezaRequisicaoNavro limpeza;
    DefineGrupoCB(grupo);
    EscritorCampos e;
    EscreveCabecalhoCB(e, "00");
    if (comSerie) e.Tag("NSPIN:", 110);
    if (e.Excedida()) return -4;
    ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoMensagem(5), nullptr);
    uint16_t codigo = 0;
    *n = EnviaRecebeNavro(0, kRequisicaoCB, 0, e.Tamanho(), &codigo, interativo);
    // Three outcomes are kept apart: no usable reply gives -5, a reply with a non-zero code shows
    // the server's own message and gives -40, and only code 0 lets the caller walk the records.
    if (*n < 1) return -5;
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), *n);
        return -40;
    }
    return 0;
}

} // namespace

ParametrosContaCB& ParametrosCB() {
    return parametros;
}

// Starts the parameters afresh but carries over the Pague-Facil code, accounts and modes, except
// mode 0, which is cleared.
void ReiniciaParametrosCB() {
    ParametrosContaCB& p = parametros;
    ParametrosContaCB novo;
    novo.codigoPagueFacil = p.codigoPagueFacil;
    std::copy(std::begin(p.modosPagueFacil), std::end(p.modosPagueFacil), novo.modosPagueFacil);
    std::copy(std::begin(p.contasPagueFacil), std::end(p.contasPagueFacil), novo.contasPagueFacil);
    novo.modosPagueFacil[0] = 0;
    novo.codigoSeguranca = Ajustes().coletaCodigoSeguranca;
    // The keys are overwritten in place before the assignment below, because replacing a string
    // does not clear the memory it held.
    if (!p.chaveSimples.chave.empty())
        ApagaBufferSeguro(p.chaveSimples.chave.data(), p.chaveSimples.chave.size());
    if (!p.chaveDupla.chave.empty())
        ApagaBufferSeguro(p.chaveDupla.chave.data(), p.chaveDupla.chave.size());
    if (!p.chaveTerceira.chave.empty())
        ApagaBufferSeguro(p.chaveTerceira.chave.data(), p.chaveTerceira.chave.size());
    p = std::move(novo);
}

// Reads one block whose kind is at bytes 4-5; the minimum of 6 bytes guarantees those two. Kind
// "01" is kept as it came, while "02" is also split into a key, its index and its trailer. An
// ignored block returns 0, just like an accepted one; only a failure to store the trailer returns
// -4.
int32_t LeBlocoParametrosCB(const uint8_t* dados, int32_t tamanho) {
    if (!dados || tamanho < 6) return 0;
    const std::string bloco(reinterpret_cast<const char*>(dados),
                            std::min<std::size_t>(static_cast<std::size_t>(tamanho), kMaximoBloco));
    const std::string_view d = bloco;
    const std::string_view tipo = ParteCB(d, 4, 2);
    if (tipo != "01" && tipo != "02") return 0;
    ParametrosContaCB& p = parametros;
    if (tipo == "01") {
        p.blocoCartao = bloco;
        p.temBlocoCartao = 1;
        return 0;
    }
    // The key data and its two trailer characters must lie inside the record; otherwise
    // the block is not taken at all.
    const int32_t comprimento = DigitosCB(d, 13, 3);
    // The length counts the two trailer characters: "034" means 32 key characters at 16-47 and the
    // trailer at 48-49, so the record needs 50 bytes.
    const int32_t n = comprimento - 2;
    if (comprimento < 0 || (n >= 1 && 16 + static_cast<std::size_t>(n) + 2 > d.size())) return 0;
    p.blocoSenha = bloco;
    p.temBlocoSenha = 1;
    // A block with no key data still counts as present, and the keys already held stay as they
    // were.
    if (n < 1) return 0;
    const std::size_t tam = static_cast<std::size_t>(n);
    const std::string trailer(ParteCB(d, 16 + tam, 2));
    // All three entries are emptied before one is filled, so a key of one kind never stays beside
    // a newer one of another kind.
    for (auto* e : {&p.chaveSimples, &p.chaveDupla, &p.chaveTerceira}) {
        if (!e->chave.empty()) ApagaBufferSeguro(e->chave.data(), e->chave.size());
        *e = ParametrosContaCB::EntradaChave{};
    }
    if (ArmazenaCampo(112, trailer.c_str()) != 0) return -4;
    const std::string indice(ParteCB(d, 11, 2));
    // Byte 9 exists here, since the length check above required at least 19 bytes. Kind '1' takes
    // up to 16 key characters and the other two up to 32; any excess is dropped. An unknown kind
    // leaves all three entries empty.
    switch (d[9]) {
    case '1':
        p.chaveSimples = {1, '1', indice,
                          std::string(ParteCB(d, 16, std::min<std::size_t>(tam, 16))), trailer};
        break;
    case '2':
        p.chaveDupla = {
            1, '2', indice, std::string(ParteCB(d, 16, std::min<std::size_t>(tam, 32))), {}};
        break;
    case '3':
        p.chaveTerceira = {
            1, '2', indice, std::string(ParteCB(d, 16, std::min<std::size_t>(tam, 32))), {}};
        break;
    default:
        break;
    }
    return 0;
}

// Only the presence flags drop; the block texts stay, and IniciaOperacaoCB looks at the flags
// before using them.
void ReiniciaChamadaCB() {
    parametros.temBlocoCartao = parametros.temBlocoSenha = 0;
    DefinePortaProximaAbertura(nullptr);
}

int32_t LeBlocoSessaoCB(int32_t subcodigo, std::string_view d) {
    const int32_t comprimento = DigitosCB(d, 31, 3);
    if (comprimento - 2 < 1) return 0;
    // The parameter block's layout: kind at 4, key kind at 9, index at 11, length at 13 and
    // the data (with the two trailer characters) from 16, at most 100 bytes of it.
    std::string bloco(16, '\0');
    // Same size in and out, so the offsets that follow do not move.
    bloco.replace(4, 2, subcodigo == 16 ? "01" : "02");
    // Seven bytes move from 27-33 to 9-15, which puts the index (29) at 11 and the length (31) at
    // 13. A byte the record lacks stays zero.
    for (std::size_t i = 0; i < 7; ++i)
        if (27 + i < d.size()) bloco[9 + i] = d[27 + i];
    // The declared length is copied unchanged even when the data is cut at 100. A PIN block
    // declaring 110 thus ends at 116 bytes, fails the check for 126 in LeBlocoParametrosCB and is
    // not taken.
    bloco += std::string(
        ParteCB(d, 34, std::min<std::size_t>(static_cast<std::size_t>(comprimento), 100)));
    const int32_t r = LeBlocoParametrosCB(reinterpret_cast<const uint8_t*>(bloco.data()),
                                          static_cast<int32_t>(bloco.size()));
    // This working copy may hold key data, so it is wiped whatever the result was.
    ApagaBufferSeguro(bloco.data(), bloco.size());
    return r;
}

// Subcode 16 carries the card block and 17 the PIN block; any other record is ignored with 0.
int32_t LeRegistroHPinPadCB(std::string_view d) {
    const std::string_view sub = ParteCB(d, 0, 2);
    if (sub != "16" && sub != "17") return 0;
    return LeBlocoSessaoCB(sub == "16" ? 16 : 17, d);
}

// Card and PIN data count only as a pair, so one block alone gives 0.
int32_t DadosPinPadPresentesCB() {
    return parametros.temBlocoCartao && parametros.temBlocoSenha;
}

void LimpaPresencaDadosPinPadCB() {
    parametros.temBlocoCartao = parametros.temBlocoSenha = 0;
}

int32_t LeParametrosContaCB(int32_t n) {
    // One failed 'A' record makes the result -4 for good, though the walk goes on and the
    // remaining records are still applied.
    int32_t r = RET_PROXIMO;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& reg) {
        const std::string_view d(reinterpret_cast<const char*>(reg.dados),
                                 static_cast<std::size_t>(std::max(0, reg.tamanho)));
        switch (reg.codigoReal) {
        case '5':
            TrataDiretivasColeta(ObtemCodigoFuncaoAtual(), d.data(), static_cast<int32_t>(d.size()),
                                 nullptr);
            break;
        case 'h':
            LeH(d);
            break;
        case 'A':
            if (LeBlocoParametrosCB(reg.dados, reg.tamanho) != 0) r = -4;
            break;
        default:
            break;
        }
    });
    return r;
}

// Group 3 is asked for with the NSPIN tag here; ConsultaParametrosCB asks for the same group
// without it.
int32_t ConsultaParametrosContaCB(PassoFluxo*) {
    int32_t n = 0;
    if (const int32_t r = ConsultaGrupo(3, true, 0, &n); r != 0) return r;
    return LeParametrosContaCB(n);
}

int32_t ConsultaParametrosTributoCB(PassoFluxo*) {
    int32_t n = 0;
    if (const int32_t r = ConsultaGrupo(4, false, 0, &n); r != 0) return r;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& reg) {
        if (reg.codigoReal != 'h') return;
        const std::string_view d(reinterpret_cast<const char*>(reg.dados),
                                 static_cast<std::size_t>(std::max(0, reg.tamanho)));
        // Only subcode 28 matters. If none comes, the payment forms keep their values and the step
        // still succeeds.
        if (DigitosCB(d, 0, 2) != 28) return;
        int32_t* formas = FormasTributoCB();
        formas[0] = Flag(d, 27);
        formas[1] = Flag(d, 28);
        // The third form is at byte 32, not next to the other two.
        formas[2] = Flag(d, 32);
    });
    return RET_PROXIMO;
}

int32_t ConsultaParametrosPropostaCB(PassoFluxo*) {
    int32_t n = 0;
    if (const int32_t r = ConsultaGrupo(5, false, 0, &n); r != 0) return r;
    return LeParametrosContaCB(n);
}

// Uses nothing but the first 'h' record of subcode 26, and hands its parts to the caller's results
// and to slots instead of the shared parameters.
int32_t ConsultaParametrosCB() {
    int32_t n = 0;
    if (const int32_t r = ConsultaGrupo(3, false, 1, &n); r != 0) return r;
    std::string h26;
    bool visto = false;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& reg) {
        if (visto || reg.codigoReal != 'h' || reg.tamanho < 2) return;
        const std::string_view d(reinterpret_cast<const char*>(reg.dados),
                                 static_cast<std::size_t>(reg.tamanho));
        if (d.substr(0, 2) != "26") return;
        visto = true;
        // Copied out of the walk because the results are delivered only after it ends.
        h26 = std::string(d.substr(0, kMaximoH));
    });
    // The three results and slot 368 need the record up to byte 63.
    if (!visto || h26.size() < 63) return -100;
    const std::string_view d = h26;
    for (int32_t i = 0; i < 3; ++i) {
        // Three fields of 12 characters, at 27, 39 and 51, become results 716, 717 and 718.
        const std::string v(d.substr(27 + 12 * static_cast<std::size_t>(i), 12));
        if (RecebeResultado(716 + i, v.c_str()) != 0) return -2;
    }
    // Slot 368 takes everything from byte 63, so its text includes the tail from 75 that slot 377
    // receives on its own.
    if (ArmazenaCampo(368, std::string(ParteCB(d, 63, kMaximoH)).c_str()) != 0) return -4;
    if (d.size() > 75 && ArmazenaCampo(377, std::string(ParteCB(d, 75, kMaximoH)).c_str()) != 0)
        return -4;
    return 0;
}

namespace {

// The request of a block from its byte de: what precedes the 3-digit length at 13, the
// length, then length - 2 characters; empty when the block does not hold them.
std::string RequisicaoBloco(const std::string& bloco, std::size_t de) {
    const int32_t n = DigitosCB(bloco, 13, 3);
    // A length below 2 also covers unreadable digits. From byte 10 with length "005", the result
    // is 6 header bytes plus 3 data characters, bytes 10-18.
    if (n < 2 || 16 + static_cast<std::size_t>(n) - 2 > bloco.size()) return {};
    return bloco.substr(de, 16 - de + static_cast<std::size_t>(n) - 2);
}

} // namespace

// Common start of the operations. The operation becomes current only at the end, so a refused 805
// leaves the previous one in place.
int32_t IniciaOperacaoCB(int32_t codigo) {
    MarcasDosModulos().marcaBanco1 = 1;
    const ParametrosContaCB& p = parametros;
    if (codigo == 805) {
        // Card and PIN through the SC-5000 emulation, with the server's two blocks: the
        // card-read request (3 characters from byte 10) and the PIN entry's key (index from
        // byte 11); a block that does not hold what its length says counts as missing.
        std::string cartao = p.temBlocoCartao ? RequisicaoBloco(p.blocoCartao, 10) : "";
        std::string senha = p.temBlocoSenha ? RequisicaoBloco(p.blocoSenha, 11) : "";
        if (cartao.empty() || senha.empty()) {
            ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(292), nullptr);
            return -42;
        }
        // Indexing byte 9 is valid because a non-empty request implies a block of at least 16
        // bytes.
        DefineLeituraSC5000(1, cartao.c_str(), p.blocoCartao[9] == '1', senha.c_str());
        ApagaBufferSeguro(senha.data(), senha.size());
    }
    // The host's PIN-pad port for the correspondent: the shared PIN pad opens there from now
    // on in this call, closed now so that the next opening takes it.
    if (const char* porta = ParametrosChamadaAtual().portaPinPadCB;
        porta[0] && BibliotecaPinPadCarregada()) {
        // The port is set before the close, so that whichever opening comes next already finds it.
        DefinePortaProximaAbertura(porta);
        FechaPinPadSemRemocaoPendente();
    }
    parametros.operacaoAtual = codigo;
    return RET_PROXIMO;
}

// This and the four starters after it differ only in the code they pass, each the last one a
// server record stored for that operation.
int32_t IniciaOperacaoSaldoCB(PassoFluxo*) {
    return IniciaOperacaoCB(parametros.codigoSaldo);
}
int32_t IniciaOperacaoExtratoCB(PassoFluxo*) {
    return IniciaOperacaoCB(parametros.codigoExtrato);
}
int32_t IniciaOperacaoSaqueCB(PassoFluxo*) {
    return IniciaOperacaoCB(parametros.codigoSaque);
}
int32_t IniciaOperacaoTransferenciaCB(PassoFluxo*) {
    return IniciaOperacaoCB(parametros.codigoTransferencia);
}
int32_t IniciaOperacaoRevalidacaoSenhaCB(PassoFluxo*) {
    return IniciaOperacaoCB(parametros.codigoRevalidacao);
}

// The function withdrawal is refused only when a subcode 25 record arrived without enabling it. If
// none arrived it is allowed, and slot 107 then gets "18" instead of "22".
int32_t IniciaOperacaoSaqueFuncaoCB(PassoFluxo*) {
    const ParametrosContaCB& p = parametros;
    if (p.recebeuSubcodigo25 && !p.saqueFuncao) {
        ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(164), nullptr);
        return -100;
    }
    if (ArmazenaCampo(107, p.recebeuSubcodigo25 ? "22" : "18") != 0) return -4;
    return IniciaOperacaoCB(p.codigoSaque);
}
