/*
 * Decides whether the EMV tables in the shared PIN pad must be loaded again, by setting what the
 * server announced against the items kept in the key store. An R01 supplies only a timestamp and
 * drops the held list, while an R12 replaces that list; both work on one static state, and whether
 * it holds a list selects the path of the later calls. With a list, tables are compared digest by
 * digest; without one, only timestamps are. The last part compares one application's parameters
 * between the two pairs and has the PIN pad change the differing ones in place.
 */
#include "devices/ControleTabelasPP.h"

#include "devices/CargaTabelasPP.h"
#include "devices/PontePPComp.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/biblsalvadados.h"
#include "PlatRelogio.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using RegistroTabela = std::array<char, kTamanhoRegistroTabelaPP>;

struct Estado {
    // Kept apart from the vector's size because an R12 announcing 000 tables still counts as a
    // list, only an empty one.
    bool temLista = false;
    // Each record is 69 characters: the 4-digit identifier, digest 1 at offsets 4-35, digest 2 at
    // 36-67 and the status at 68.
    std::vector<RegistroTabela> lista;
};
Estado estado;

constexpr const char* kChaveControle = "17";

int32_t Identificador(const char* r) {
    int32_t v = 0;
    for (int32_t i = 0; i < 4; ++i) {
        if (r[i] < '0' || r[i] > '9') return -1;
        v = v * 10 + (r[i] - '0');
    }
    return v;
}

// The saved control items of a pair.
std::vector<RegistroTabela> ItensSalvos(int32_t par) {
    std::vector<RegistroTabela> v;
    RegistroTabela r{};
    // Items are read in sequence until one does not come back with its full 69 characters, so a
    // short item ends the list just as a missing one does.
    for (int32_t i = 0; LeItemChave(kChaveControle, i, kTamanhoRegistroTabelaPP, r.data(),
                                    kTamanhoRegistroTabelaPP, par) == kTamanhoRegistroTabelaPP;
         ++i)
        v.push_back(r);
    return v;
}

// The pointer goes into estado.lista and dies when the list is freed or replaced; with repeated
// identifiers the first record wins.
const RegistroTabela* ItemServidor(int32_t identificador) {
    for (const auto& r : estado.lista)
        if (Identificador(r.data()) == identificador) return &r;
    return nullptr;
}

// 0 all equal on digest 1, 1 some equal on digest 2 only, 2 different.
int32_t ComparaListasHashTabelas(const std::vector<RegistroTabela>& salvos) {
    // With equal sizes and no repeated identifiers, finding every saved item in the server's list
    // proves that both hold the same tables, so the loop searches in one direction only.
    if (salvos.size() != estado.lista.size()) return 2;
    const bool trocaParametros = VerificaSuporteChangeParameter() == 1;
    int32_t resultado = 0;
    for (const auto& s : salvos) {
        const RegistroTabela* n = ItemServidor(Identificador(s.data()));
        if (!n) return 2;
        if (std::memcmp(s.data() + 4, n->data() + 4, 32) == 0) continue;
        // Equality on digest 2 alone is enough only when the PIN pad can change parameters in
        // place; otherwise the table counts as different. A later table that differs still turns
        // this 1 into 2.
        if (std::memcmp(s.data() + 36, n->data() + 36, 32) == 0 && trocaParametros) {
            resultado = 1;
            continue;
        }
        return 2;
    }
    return resultado;
}

// Year, month and day in fixed widths, so that strcmp orders two such texts as dates: 5 March 2031
// gives 20310305. The remainders keep each number within its width.
void Hoje(char (&data)[9]) {
    plat::DataHora t{};
    plat::DataHoraLocal(t);
    char texto[32];
    std::snprintf(texto, sizeof texto, "%04u%02u%02u", static_cast<unsigned>(t.ano) % 10000,
                  static_cast<unsigned>(t.mes) % 100, static_cast<unsigned>(t.dia) % 100);
    std::snprintf(data, sizeof data, "%.8s", texto);
}

// Unless none, only key 17 or all four files are missing, the files are deleted: true.
bool ArquivosIncompletos(const char* tag) {
    const int32_t mascara = VerificaArquivosTabelasPinPad();
    TraceInteiro(tag, "VerificaArquivosTabelasPinPad", mascara);
    // Each set bit is a missing file: 8 is key 17 alone and 15 is all four, so a mask of 3 or 9
    // deletes the set.
    if (mascara == 0 || mascara == 8 || mascara == 15) return false;
    ApagaTabelasPinPad();
    return true;
}

} // namespace

int32_t TrataServicoR01(const char* dados, int32_t tamanho, int32_t ignora) {
    if (ignora || !dados || tamanho < 2 + 10 || std::memcmp(dados, "01", 2) != 0) return 0;
    char ts[10 + 1];
    std::memcpy(ts, dados + 2, 10);
    ts[10] = '\0';
    TraceTexto("TrataServicoR01", "ServicoR01", ts);
    DefineTimestampTabelas(ts);
    // An R01 brings no list, so one held from an earlier R12 must go or the decision would still
    // compare its digests.
    LiberaListaTabelasPP();
    MarcaTabelasPinPadAtualizadas(1);
    return 1;
}

int32_t TrataServicoR12(const char* dados, int32_t tamanho) {
    if (!dados || tamanho < 5 || std::memcmp(dados, "12", 2) != 0) return 0;
    int32_t n = 0;
    for (int32_t i = 2; i < 5; ++i) {
        if (dados[i] < '0' || dados[i] > '9') return 0;
        n = n * 10 + (dados[i] - '0');
    }
    TraceInteiro("TrataServicoR12", "ServicoR12", n);
    // A malformed record leaves the list and the marks as they were.
    if (tamanho - 2 != 3 + kTamanhoRegistroTabelaPP * n) return 0;
    LiberaListaTabelasPP();
    MarcaTabelasPinPadAtualizadas(n > 0 ? 1 : 0);
    estado.temLista = true;
    // Record i starts at 5 + 69 * i. For n = 2 the records are at 5 and 74, and the length
    // accepted above is 143.
    for (int32_t i = 0; i < n; ++i) {
        RegistroTabela r{};
        std::memcpy(r.data(), dados + 5 + i * kTamanhoRegistroTabelaPP, kTamanhoRegistroTabelaPP);
        estado.lista.push_back(r);
    }
    return 1;
}

void LiberaListaTabelasPP() {
    estado.lista.clear();
    estado.temLista = false;
}

int32_t ExisteListaTabelasPP() {
    return estado.temLista ? 1 : 0;
}

int32_t VerificaRealizaCargaTabelaPP(const char* timeStampServidor) {
    const char* tag = "VRCTP";
    char servidor[10 + 1] = {};
    std::snprintf(servidor, sizeof servidor, "%.10s", timeStampServidor ? timeStampServidor : "");
    TraceTexto(tag, "TimeStampNavro", servidor);
    if (ArquivosIncompletos(tag)) return 1;
    char ts[kTamanhoTimeStampTabelas] = {};
    if (!estado.temLista) {
        // Without a list both pairs must hold the server's timestamp, the terminal's first and
        // then the PIN pad's; one missing on the way means a load.
        if (LeTimeStampTabelasPinPad(ts, kParTerminal) <= 1 && !ts[0]) {
            TraceTexto(tag, "TabAID/0", "Ausente");
            return 1;
        }
        TraceTexto(tag, "AssinaturaTabelas/0", ts);
        bool igual = std::strcmp(ts, servidor) == 0;
        if (igual) {
            if (LeTimeStampTabelasPinPad(ts, kParPinPad) <= 1 && !ts[0]) {
                TraceTexto(tag, "TabAID/1", "Ausente");
                return 1;
            }
            TraceTexto(tag, "AssinaturaTabelas/1", ts);
            igual = std::strcmp(ts, servidor) == 0;
        }
        if (igual) return 0;
        // The ten zeros are looked at only after a mismatch, so two pairs that also hold ten zeros
        // give 0 and not 100.
        return std::strcmp(servidor, "0000000000") == 0 ? 100 : 1;
    }
    char loja[16] = {};
    LeLojaTabelasPinPad(loja, sizeof loja);
    TraceTexto(tag, "CodigoLoja", LojaChaves());
    TraceTexto(tag, "CodigoLojaPinPad", loja);
    if (std::strcmp(loja, LojaChaves()) == 0) {
        // Tables loaded under the same loja have their validity renewed; under another one they
        // serve only up to the saved date, that day included.
        GravaValidadeTabelasPinPad();
    } else {
        char limite[8 + 1] = {};
        if (LeDataTabelasPinPad(limite) != 8) {
            TraceTexto(tag, "DataLimite", "Ausente");
            return 1;
        }
        char hoje[9];
        Hoje(hoje);
        if (std::strcmp(hoje, limite) > 0) return 1;
    }
    const int32_t pp = ComparaListasHashTabelas(ItensSalvos(kParPinPad));
    TraceInteiro(tag, "HashPP x HashNavro", pp);
    if (pp == 2) return 1;
    const int32_t terminal = ComparaListasHashTabelas(ItensSalvos(kParTerminal));
    TraceInteiro(tag, "HashEmpresa x HashNavro", terminal);
    // The PIN pad already has the server's tables and only the terminal's copy is behind, so
    // copying from the PIN pad's directory replaces a load.
    if (pp == 0 && terminal != 0) CopiaTabelasPinPadDoDiretorioPinPad();
    // Parameters changed in place take their new values from the terminal's pair, so that pair
    // must match the server's list on digest 1; if not, the tables are loaded.
    if (pp == 1 && terminal != 0) return 1;
    if (LeTimeStampTabelasPinPad(ts, kParPinPad) <= 1 && !ts[0]) {
        TraceTexto(tag, "TabAID/2", "Ausente");
        return 1;
    }
    TraceTexto(tag, "AssinaturaTabelas/2", ts);
    DefineTimestampTabelas(ts);
    return 0;
}

bool SeparaTabelasCarga(std::vector<int32_t>& mantidas, std::vector<int32_t>& carga) {
    mantidas.clear();
    carga.clear();
    // Only the deletion matters here, and it comes before the saved items are read so that an
    // incomplete set does not pass as kept.
    ArquivosIncompletos("OLR");
    if (!estado.temLista) return false;
    const std::vector<RegistroTabela> salvos = ItensSalvos(kParTerminal);
    // The server's order is preserved in both outputs. Digest 2 has no say: a table equal only on
    // it goes to the load.
    for (const auto& r : estado.lista) {
        const int32_t id = Identificador(r.data());
        bool mantem = false;
        for (const auto& s : salvos)
            if (Identificador(s.data()) == id && std::memcmp(s.data() + 4, r.data() + 4, 32) == 0)
                mantem = true;
        (mantem ? mantidas : carga).push_back(id);
    }
    return true;
}

int32_t GravaControleTabelasPP() {
    // A working file left by an interrupted run would have the new items appended to it.
    ApagaArquivoChave("17.tmp", kParTerminal);
    for (const auto& r : estado.lista)
        if (AcrescentaControleTabelaPinPad(r.data()) != kTamanhoRegistroTabelaPP) return -30;
    // An empty list appends nothing, so the working file is created empty for
    // EfetivaControleTabelasPinPad to find.
    if (estado.lista.empty() && CriaChaveVazia("17.tmp", kParTerminal) != 0) return -30;
    return EfetivaControleTabelasPinPad() == 0 ? 0 : -30;
}

char ObtemStatusTabelaPP(int32_t identificador) {
    const RegistroTabela* r = ItemServidor(identificador);
    return r ? (*r)[68] : '1';
}

void MontaVersaoTabela(const char* versao, char* destino, std::size_t tamanho) {
    if (!destino || !tamanho) return;
    const char* v = versao ? versao : "";
    if (!estado.temLista || std::strlen(v) < 10) {
        std::snprintf(destino, tamanho, "%.10s", v);
        return;
    }
    // Characters 9-10 that are not both digits count as 0. With a list held, 1234567890 gives 90 +
    // 53 = 143, hence 1234567843.
    const int32_t n = (v[8] >= '0' && v[8] <= '9' && v[9] >= '0' && v[9] <= '9')
                          ? (v[8] - '0') * 10 + (v[9] - '0')
                          : 0;
    std::snprintf(destino, tamanho, "%.8s%02d", v, static_cast<int>((n + 53) % 100));
}

namespace {

// EMV parameters the PIN pad changes in place: offset and length in the item's text (after
// its 4-digit number), TLV length in hexadecimal characters, format (1 copied, 0 '0' on the
// left, 2 the bytes in hexadecimal).
struct ParametroAlteravel {
    const char* tag;
    int32_t offset, tamanho, tamanhoTlv, formato;
};
// Every entry lies within the 102 characters from offset 62 that are compared as a block first;
// one placed outside could change without being noticed.
constexpr ParametroAlteravel kParametrosAlteraveis[] = {
    {"9F09", 62, 4, 4, 1},   {"9F1A", 74, 3, 4, 0},  {"5F2A", 77, 3, 4, 0},
    {"5F36", 80, 1, 2, 0},   {"9F16", 81, 15, 30, 2}, {"9F15", 96, 4, 4, 0},
    {"9F1C", 100, 8, 16, 2}, {"9F33", 108, 6, 6, 1}, {"9F40", 114, 10, 10, 1},
    {"9F35", 124, 2, 2, 0},  {"9F1B", 156, 8, 8, 1},
};
constexpr int32_t kInicioParametros = 62;
constexpr int32_t kTamanhoParametros = 102;
// 198 characters are 99 bytes, the most the two-digit decimal length in front of the text can
// express.
constexpr std::size_t kMaximoTlvAlterados = 198;

using ItemAid = std::array<char, kTamanhoItemParametroAID>;

bool LeItemAid(int32_t i, int32_t par, ItemAid& item) {
    return LeItemChave("15", i, kTamanhoItemParametroAID, item.data(), kTamanhoItemParametroAID,
                       par) == kTamanhoItemParametroAID;
}

// The same application: characters 4-5, 10-41 and 42-43 of the texts.
bool MesmaAplicacao(const char* a, const char* b) {
    return std::memcmp(a + 4, b + 4, 2) == 0 && std::memcmp(a + 10, b + 10, 34) == 0;
}

} // namespace

int32_t MontaTlvParametrosAlterados(int32_t indice) {
    if (!estado.temLista) return 0;
    ItemAid pinPad{}, terminal{};
    if (!LeItemAid(indice, kParPinPad, pinPad)) return 1;
    const char* p = pinPad.data() + 4;
    bool achou = false;
    for (int32_t j = 0; LeItemAid(j, kParTerminal, terminal); ++j)
        if (MesmaAplicacao(p, terminal.data() + 4)) {
            achou = true;
            break;
        }
    if (!achou) return 1;
    // The search stopped on the match, so terminal still holds that item here.
    const char* t = terminal.data() + 4;
    if (std::memcmp(p + kInicioParametros, t + kInicioParametros, kTamanhoParametros) == 0) return 0;
    std::string tlv;
    for (const auto& a : kParametrosAlteraveis) {
        if (std::memcmp(p + a.offset, t + a.offset, static_cast<std::size_t>(a.tamanho)) == 0)
            continue;
        char cabecalho[8];
        // The length is in bytes, as two hexadecimal digits: 30 characters give 0F. A 5F2A value
        // of 986 is padded to 0986 and yields 5F2A020986.
        std::snprintf(cabecalho, sizeof cabecalho, "%2.2X", static_cast<unsigned>(a.tamanhoTlv / 2));
        tlv += a.tag;
        tlv += cabecalho;
        const std::string valor(t + a.offset, static_cast<std::size_t>(a.tamanho));
        if (a.formato == 1) {
            tlv += valor;
        } else if (a.formato == 0) {
            tlv.append(static_cast<std::size_t>(std::max(0, a.tamanhoTlv - a.tamanho)), '0');
            tlv += valor;
        } else {
            char hex[3];
            for (unsigned char c : valor) {
                std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(c));
                tlv += hex;
            }
        }
    }
    // The blocks differ only in characters that no entry covers (66-73 or 126-155), so there is
    // nothing to send.
    if (tlv.empty()) return 0;
    if (tlv.size() > kMaximoTlvAlterados) return 1;
    char prefixo[8];
    // The prefix counts bytes in decimal: the 10 characters of 5F2A020986 are sent as
    // 055F2A020986.
    std::snprintf(prefixo, sizeof prefixo, "%2.2d", static_cast<int>(tlv.size() / 2));
    TraceTexto("MTPA", "ParametrosAlterados", tlv.c_str());
    if (VerificaSuporteChangeParameter() != 1) return 1;
    return TrocaParametroPinPad((prefixo + tlv).c_str()) == 0 ? 0 : 1;
}
