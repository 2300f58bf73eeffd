/*
 * Brings the chip tables (AID parameters and public keys) from the host into the local store and
 * from there into the PIN pad, or loads the PIN pad straight from an off-line file.
 * CarregaTabelasPinPadSeNecessario drives the usual path: it decides whether a load is due, has
 * CarregaTabelasPinPad fill and commit the store, then has AtualizaTabelasPinPad send it in
 * blocks. All steps share estado, above all the time stamp in use: host answers set it, the commit
 * takes it, and the version given to the PIN pad is derived from it. The store must therefore be
 * committed before the PIN pad is updated.
 */
#include "devices/CargaTabelasPP.h"

#include "devices/ControleTabelasPP.h"
#include "devices/PontePPComp.h"
#include "session/DialogoHost.h"
#include "session/ServicosChip.h"
#include "foundation/BytesLE.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/TabelaAjustes.h"
#include "foundation/biblsalvadados.h"
#include "foundation/inifile.h"
#include "session/Configuracao.h"
#include "PlatRelogio.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kMensagemAtualizandoTabelas = 4615;
constexpr int32_t kMensagemAtualizandoPinPad = 4649;
constexpr int32_t kMensagemObtendoRegistro = 4673;
constexpr int32_t kMensagemAtualizandoRegistro = 4610;
constexpr int32_t kMensagemErroPinPad = 4624;
constexpr int32_t kTamanhoItemAid = 288;
constexpr int32_t kTamanhoItemChave = 616;
// Counts the records alone; the two-digit count in front of them comes on top.
constexpr int32_t kMaximoBloco = 997;
// Larger than either item size above, so a record accepted from the host fits in one buffer with
// its terminator.
constexpr int32_t kTamanhoRegistro = 1024;
// Records of each kind are numbered with two digits (characters 7-8): a table set holds at
// most 99 of either. A server that goes on past that (one that always answers full blocks)
// is asked no further, so neither the numbering nor the 16-bit record index ever wraps.
constexpr int32_t kMaximoRegistrosTipo = 99;
constexpr int32_t kMensagemExcedeRegistros = 4709;
constexpr int32_t kExcedeRegistros = -43;
// The section of an off-line table file (a file of its own, not the library's settings).
constexpr const char* kSecaoArquivoTabelas = "Tabela";

// Shared by the whole module and reset as a unit by ReiniciaCargaTabelasPP. While importada is
// set, emUso belongs to a table file and salvo may hold the stamp that was in use before it.
struct Estado {
    char emUso[10 + 1] = "0000000000";
    char salvo[10 + 1] = {};
    int32_t importada = 0;
    int32_t ignora = 0;          // the server announced no tables
    int32_t naoNestaLeitura = 0; // found not loadable in this read
};
Estado estado;

void Mensagem(int32_t numero) {
    ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoMensagem(numero), nullptr);
}

int32_t RegistrosPorBloco() {
    const int32_t n = NumRegistrosEmvPinPad();
    // Both the request and the block header depend on this number, and the header has room for two
    // digits. Anything outside 1 to 99 falls back to one record per block.
    if (n < 1 || n > 99) {
        TraceInteiro("CTPP", "NumRegistrosEMV invalido", n);
        return 1;
    }
    return n;
}

bool RegistroAid(const char* r) {
    // The fourth character gives the kind: "1" is an AID record, and anything else, a shorter text
    // included, is handled as a public key.
    return std::strlen(r) >= 4 && r[3] == '1';
}

// Characters 7-8 of a record := the running count.
void Renumera(char* r, int32_t contagem) {
    // A text without characters 7 and 8 is left as it is. For a count of 37 they become "3" and
    // "7".
    if (std::strlen(r) < 8) return;
    r[6] = static_cast<char>('0' + (contagem / 10) % 10);
    r[7] = static_cast<char>('0' + contagem % 10);
}

bool Contem(const std::vector<int32_t>& v, int32_t id) {
    for (int32_t x : v)
        if (x == id) return true;
    return false;
}

// The table set has more records of one kind than the two-digit numbering allows: the load
// stops and says so.
int32_t ExcedeRegistros(int32_t progresso) {
    TraceInteiro("CTPP", "Registros alem do limite", kMaximoRegistrosTipo);
    // The PIN pad display is cleared only when the load had put a message on it. CopiaMantidas
    // passes 0 because it runs before that message is shown.
    if (progresso) LimpaDisplayPinPad();
    char resposta[2] = {};
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(kMensagemExcedeRegistros), resposta);
    return kExcedeRegistros;
}

// Copies the stored items of the kept tables into the working files, renumbered.
int32_t CopiaMantidas(const std::vector<int32_t>& mantidas, int32_t& aids, int32_t& chaves) {
    char texto[kTamanhoRegistro];
    int32_t numero = 0;
    // The index walks the store until a read returns zero or less; numero receives the table each
    // item belongs to, which decides whether it is kept.
    for (int32_t i = 0; LeParametroAID(i, &numero, texto, sizeof texto) > 0; ++i) {
        if (!Contem(mantidas, numero)) continue;
        if (aids >= kMaximoRegistrosTipo) return ExcedeRegistros(0);
        // The counters belong to the caller and go on into the host's records: after three kept
        // AID records, the first one received becomes number 04.
        Renumera(texto, ++aids);
        if (AcrescentaParametroAID(numero, texto) <= 0) {
            TraceTexto("CTPP", "Erro", "GravaParametroAID");
            return -30;
        }
    }
    for (int32_t i = 0; LeChavePublica(i, &numero, texto, sizeof texto) > 0; ++i) {
        if (!Contem(mantidas, numero)) continue;
        if (chaves >= kMaximoRegistrosTipo) return ExcedeRegistros(0);
        Renumera(texto, ++chaves);
        if (AcrescentaChavePublica(numero, texto) <= 0) {
            TraceTexto("CTPP", "Erro", "GravaChavePublica");
            return -30;
        }
    }
    return 0;
}

// A block being built: texto starts with two characters reserved for the count, followed by
// records of a single table. Zero in registros means there is nothing to send.
struct Bloco {
    std::string texto;
    int32_t registros = 0;
    int32_t tabela = -1;
};

using Envio = int32_t (*)(const Bloco&);

} // namespace

// Asks the host for one block of a table, starting at record inicio, and copies its texts into
// registros. Returns the number of records, zero included; -1 when the exchange itself fails; -100
// when the host refuses or the answer is malformed. On failure registros may already hold some of
// the records.
int32_t SolicitaTabelasPinPadServidor(int32_t tabela, int32_t passo, int32_t inicio,
                                      char (*registros)[kTamanhoRegistro], int32_t maximo,
                                      int32_t exibeErros) {
    const FontesChip& f = ObtemFontesChip();
    if (!f.solicitaBlocoTabelas || !f.respostaServidor) return -1;
    // Four 16-bit little-endian numbers: table, pass, first record and the most records wanted.
    uint8_t pedido[8];
    EscreveU16LE(pedido, static_cast<uint16_t>(tabela));
    EscreveU16LE(pedido + 2, static_cast<uint16_t>(passo));
    EscreveU16LE(pedido + 4, static_cast<uint16_t>(inicio));
    EscreveU16LE(pedido + 6, static_cast<uint16_t>(RegistrosPorBloco()));
    uint16_t codigo = 0;
    const int32_t n = f.solicitaBlocoTabelas(pedido, sizeof pedido, &codigo);
    if (n < 0) return -1;
    const uint8_t* r = f.respostaServidor();
    if (codigo != 0) {
        if (exibeErros && f.exibeErroResposta) f.exibeErroResposta(codigo, r, n);
        return -100;
    }
    // The first record: extended, code 'R' and "05", the time stamp, the count and the texts.
    if (!r || n < 5 || r[1] != 'X') return -100;
    const int32_t l = LeU16LE(r + 2);
    // The length counts from r[4]: 3 characters of code, 10 of time stamp and 2 bytes of count
    // make 15 at least. The length tests come first, so r[5] and r[6] are read only when they lie
    // inside the answer.
    if (l < 1 || 4 + l > n || l < 1 + 2 + 10 + 2 || r[4] != 'R' || r[5] != '0' || r[6] != '5')
        return -100;
    const uint8_t* d = r + 7;
    const int32_t tamanho = l - 3;
    char ts[10 + 1];
    std::memcpy(ts, d, 10);
    ts[10] = '\0';
    const int32_t quantidade = LeU16LE(d + 10);
    // The caller's array has room for maximo records, so a larger count is refused before any
    // copy.
    if (quantidade > maximo) return -100;
    int32_t p = 12;
    for (int32_t i = 0; i < quantidade; ++i) {
        // The search for the terminator is limited to what is left of the record, so a text that
        // runs past the end is refused instead of being read beyond it.
        const void* fim = p < tamanho ? std::memchr(d + p, 0, static_cast<std::size_t>(tamanho - p))
                                      : nullptr;
        if (!fim) return -100;
        const int32_t k = static_cast<int32_t>(static_cast<const uint8_t*>(fim) - (d + p));
        const char* t = reinterpret_cast<const char*>(d + p);
        const int32_t item = k >= 4 && t[3] == '1' ? kTamanhoItemAid : kTamanhoItemChave;
        // A record that would be stored cut is refused whole.
        if (k + 4 + 1 > item) return -100;
        std::memcpy(registros[i], t, static_cast<std::size_t>(k) + 1);
        p += k + 1;
    }
    // Reached only when all the records of the block were accepted. Each accepted block sets the
    // stamp again, so the last one received stays in use.
    DefineTimestampTabelas(ts);
    TraceTexto("DTS", "TimeStamp", ts);
    return quantidade;
}

// Returns 0, -5 without a connection or when an exchange fails, -30 when the store fails, -43 when
// there are too many records, or -100 for a refused or malformed answer.
int32_t CarregaTabelasPinPad(int32_t progresso) {
    const FontesChip& f = ObtemFontesChip();
    if (!f.conectado || !f.conectado()) return -5;
    if (IniciaCargaTabelasPinPad() != 0) return -30;
    std::vector<int32_t> mantidas, carga;
    const bool comLista = SeparaTabelasCarga(mantidas, carga);
    int32_t aids = 0, chaves = 0;
    if (const int32_t r = CopiaMantidas(mantidas, aids, chaves); r != 0) return r;
    if (progresso) {
        Mensagem(kMensagemAtualizandoTabelas);
        ExibeMensagemIdPinPad(kMensagemAtualizandoPinPad);
    }
    // Without a list to follow, three fixed tables are requested. Only in this case may the last
    // of them fail without ending the load.
    if (!comLista) carga = {125, 5, 21};
    const int32_t porBloco = RegistrosPorBloco();
    std::vector<char[kTamanhoRegistro]> registros(static_cast<std::size_t>(porBloco));
    int32_t pedidos = 0;
    // The first pass covers all the tables before the second begins, and record numbers keep
    // running across both.
    for (int32_t passo = 1; passo <= 2; ++passo) {
        for (std::size_t t = 0; t < carga.size(); ++t) {
            const int32_t tabela = carga[t];
            const int32_t exibeErros = comLista || t + 1 < carga.size();
            for (int32_t inicio = 1;;) {
                if (progresso) {
                    char texto[64];
                    std::snprintf(texto, sizeof texto, "%s: %d",
                                  TextoMensagem(kMensagemObtendoRegistro), ++pedidos);
                    ColetaCampo(CMD_MENSAGEM, -1, 0, 0, texto, nullptr);
                }
                const int32_t n = SolicitaTabelasPinPadServidor(tabela, passo, inicio,
                                                                registros.data(), porBloco,
                                                                exibeErros);
                if (n < 0) {
                    // Here exibeErros also decides whether a failure matters: for the optional
                    // last table it just ends that table, and the load goes on.
                    if (!exibeErros) break;
                    if (progresso) LimpaDisplayPinPad();
                    return n == -1 ? -5 : -100;
                }
                for (int32_t i = 0; i < n; ++i) {
                    char* r = registros[static_cast<std::size_t>(i)];
                    const bool aid = RegistroAid(r);
                    // Tested before the counter moves, so record 99 is still stored and the next
                    // one of that kind stops the load.
                    if ((aid ? aids : chaves) >= kMaximoRegistrosTipo)
                        return ExcedeRegistros(progresso);
                    Renumera(r, aid ? ++aids : ++chaves);
                    const int32_t gravado =
                        aid ? AcrescentaParametroAID(tabela, r) : AcrescentaChavePublica(tabela, r);
                    ApagaBufferSeguro(r, kTamanhoRegistro);
                    if (gravado <= 0) {
                        TraceTexto("CTPP", "Erro", aid ? "GravaParametroAID" : "GravaChavePublica");
                        return -30;
                    }
                }
                inicio += n;
                // A full block means there may be more, and so does a single record, even when
                // more were asked for. With 10 per block, answers of 10 and then 4 request records
                // 1 and 11 and stop there.
                if (n == 0 || (n != porBloco && n != 1)) break;
            }
        }
    }
    // Reached only after both passes are over; the failures above return without this call. It
    // receives the stamp left by the last accepted answer.
    if (EfetivaCargaTabelasPinPad(estado.emUso) != 0) {
        TraceTexto("CTPP", "Erro", "FinalizaCargaChavesPinPad");
        return -30;
    }
    if (GravaControleTabelasPP() != 0) return -30;
    return 0;
}

namespace {

// Sends a block by its table's status. 0, or the library's code.
int32_t EnviaBloco(Bloco& b) {
    if (b.registros == 0) return 0;
    char contagem[8];
    std::snprintf(contagem, sizeof contagem, "%02u", static_cast<unsigned>(b.registros) % 100);
    // Overwrites the "00" placed when the block was opened, now that the number of records is
    // known.
    b.texto.replace(0, 2, contagem);
    auto rec = EntradaPPTipada<PPFuncaoTexto>(EntradaPP::TableLoadRec);
    auto recEx = EntradaPPTipada<PPFuncaoDoisTextos>(EntradaPP::TableLoadRecEx);
    // The status of the table selects the call: "1" sends the block plainly, "2" sends it with a
    // slot option and needs the extended entry. A block with any other status is dropped and
    // counts as success.
    const char status = ObtemStatusTabelaPP(b.tabela);
    int32_t r = 0;
    if (status == '1') {
        const char* primeiro = b.texto.c_str() + 2;
        // Characters 5 and 6 of the first record decide for the whole block: "02" gives 2 and is
        // sent, "07" gives 7 and is skipped without an error. Number 4 is sent only while its
        // status reads "00".
        const int32_t adquirente = std::strlen(primeiro) >= 6
                                       ? (primeiro[4] - '0') * 10 + (primeiro[5] - '0')
                                       : 0;
        const bool envia = (adquirente >= 1 && adquirente <= 3) ||
                           (adquirente == 4 && std::strcmp(StatusAdquirentePinPad(4), "00") == 0);
        if (envia)
            r = ChamaReabrindoPP([&] { return recEx ? recEx(b.texto.c_str(), nullptr)
                                                    : rec(b.texto.c_str()); });
    } else if (status == '2' && recEx) {
        r = ChamaReabrindoPP([&] { return recEx(b.texto.c_str(), "TipoSlot=2"); });
    }
    ApagaBufferSeguro(b.texto.data(), b.texto.size());
    // Leaves the block empty, so EnviaItens can start the next one in the same object.
    b = Bloco{};
    return r;
}

// The items of a key of the store, in blocks of one table, at most porBloco records and
// kMaximoBloco characters each.
int32_t EnviaItens(int32_t (*le)(int32_t, int32_t*, char*, int32_t), int32_t porBloco,
                   int32_t progresso, int32_t& numeroBloco) {
    Bloco b;
    char texto[kTamanhoRegistro];
    int32_t numero = 0;
    for (int32_t i = 0; le(i, &numero, texto, sizeof texto) > 0; ++i) {
        const int32_t n = static_cast<int32_t>(std::strlen(texto));
        // The block is sent before a record that would change its table, exceed the record limit
        // or pass the size limit. With 800 characters collected, a record of 250 would make 1050,
        // above 997, so it opens a new block. The size minus 2 leaves out the count.
        if (b.registros > 0 && (numero != b.tabela || b.registros >= porBloco ||
                                static_cast<int32_t>(b.texto.size()) - 2 + n > kMaximoBloco)) {
            if (const int32_t r = EnviaBloco(b); r != 0) return r;
        }
        if (b.registros == 0) {
            b.texto = "00";
            b.tabela = numero;
            // Held by the caller, so the block number shown to the operator continues from the AID
            // records to the keys.
            ++numeroBloco;
        }
        b.texto += texto;
        ++b.registros;
        ApagaBufferSeguro(texto, sizeof texto);
        if (progresso) {
            char linha[80];
            std::snprintf(linha, sizeof linha, "%.30s %d/%d",
                          TextoMensagem(kMensagemAtualizandoRegistro), numeroBloco, b.registros);
            ColetaCampo(CMD_MENSAGEM, -1, 0, 0, linha, nullptr);
        }
    }
    // Sends the last, partly filled block; with no items at all the block is empty and nothing is
    // sent.
    return EnviaBloco(b);
}

} // namespace

int32_t AtualizaTabelasPinPad(int32_t progresso) {
    auto inicia = EntradaPPTipada<PPFuncaoTexto>(EntradaPP::TableLoadInit);
    auto termina = EntradaPPTipada<PPFuncaoVazia>(EntradaPP::TableLoadEnd);
    if (!inicia || !termina) return PP_SEM_BIBLIOTECA;
    char versao[10 + 1];
    VersaoTabelasPinPad(versao);
    if (progresso) {
        // A failure to show the message ends the update before any table call is made.
        const int32_t r = ExibeMensagemIdPinPad(kMensagemAtualizandoPinPad);
        if (r != 0) return r;
    }
    // A load is opened and closed under a version of zeros, and both results are ignored; the load
    // opened below decides whether the update goes on.
    ChamaReabrindoPP([&] { return inicia("000000000000"); });
    termina();
    const std::string entrada = std::string("00") + versao;
    int32_t r = ChamaReabrindoPP([&] { return inicia(entrada.c_str()); });
    // PP_TABELAS_EXPIRADAS is not treated as a failure here: the records are sent after it just as
    // after 0.
    if (r != 0 && r != PP_TABELAS_EXPIRADAS) {
        if (progresso) LimpaDisplayPinPad();
        return r;
    }
    if (progresso) Mensagem(kMensagemAtualizandoTabelas);
    const int32_t porBloco = RegistrosPorBloco();
    int32_t numeroBloco = 0;
    r = EnviaItens(&LeParametroAID, porBloco, progresso, numeroBloco);
    // The keys follow only when all the AID blocks went through, and the load is closed only after
    // both.
    if (r == 0) r = EnviaItens(&LeChavePublica, porBloco, progresso, numeroBloco);
    if (r != 0) {
        if (progresso) LimpaDisplayPinPad();
        return r;
    }
    r = termina();
    if (progresso) LimpaDisplayPinPad();
    if (r != 0) return r;
    CopiaTabelasPinPadParaDiretorioPinPad();
    if (progresso) ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    return 0;
}

// Besides answering, this may change the state: a result of 100 marks the tables as not loadable
// for the current reading, which CarregaTabelasPinPadSeNecessario checks right afterwards.
int32_t DeveCarregarTabelasPinPad() {
    if (estado.ignora || estado.importada) return 0;
    const FontesChip& f = ObtemFontesChip();
    if (f.conexaoOffline && f.conexaoOffline()) return 0;
    const int32_t r = VerificaRealizaCargaTabelaPP(estado.emUso);
    TraceInteiro("LTC", "VerificaRealizaCargaTabelaPP", r);
    if (r == 0) return 0;
    if (r == 100) {
        estado.naoNestaLeitura = 1;
        return 0;
    }
    return 1;
}

int32_t CarregaTabelasPinPadSeNecessario(int32_t forca, int32_t silencioso) {
    if (!DeveCarregarTabelasPinPad() && !forca) return 0;
    // Reached with the mark set when the caller forces a load, or when tables are still due after
    // an earlier attempt in the same reading had no connection.
    if (estado.naoNestaLeitura) return 40;
    int32_t r = CarregaTabelasPinPad(!silencioso);
    TraceInteiro("LTC", "CarregaTabelasPinPad", r);
    // Lack of connection does not stop the reading: the mark prevents another attempt until
    // IniciaLeituraTabelasPinPad clears it, and the caller gets 0.
    if (r == -5) {
        estado.naoNestaLeitura = 1;
        return 0;
    }
    if (r != 0) return 31;
    r = AtualizaTabelasPinPad(!silencioso);
    TraceInteiro("LTC", "AtualizaTabelasPinPad/0", r);
    if (r != 0) {
        char textoPinPad[32 + 1], textoOperador[80 + 1];
        ObtemMensagemErroPinPad(r, textoPinPad, sizeof textoPinPad, textoOperador,
                                sizeof textoOperador);
        char resposta[2] = {};
        ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0,
                    textoOperador[0] ? textoOperador : TextoMensagem(kMensagemErroPinPad), resposta);
        return r;
    }
    return 0;
}

// Returns -1 when there is nothing to import: no file named, no such file, or a file whose stamp
// is the one in use. Records go from the file directly to the PIN pad, without passing through the
// local store.
int32_t ImportaTabelasPPCompInterno() {
    const char* ini = ArquivoConfiguracao();
    char arquivo[260 + 1] = {};
    LeAjusteTexto(ini, "TratamentoChipOffline", "NomeArquivoTabelasPinPad", arquivo);
    if (!arquivo[0]) return -1;
    if (!IniArquivoExiste(arquivo)) return -1;
    // The table file is not the library's settings: it is read as it stands.
    char ts[10 + 1] = {};
    IniLeTexto(kSecaoArquivoTabelas, "Timestamp", "", ts, sizeof ts, arquivo);
    if (!ts[0]) {
        plat::DataHora t{};
        plat::DataHoraLocal(t);
        char texto[32];
        // Day, month, year and "00" make the 10 characters of a stamp; day 5 of month 3 begins
        // "0503".
        std::snprintf(texto, sizeof texto, "%02u%02u%04u00", static_cast<unsigned>(t.dia) % 100,
                      static_cast<unsigned>(t.mes) % 100, static_cast<unsigned>(t.ano) % 10000);
        std::snprintf(ts, sizeof ts, "%.10s", texto);
    }
    if (std::strcmp(ts, estado.emUso) == 0) return -1;
    auto inicia = EntradaPPTipada<PPFuncaoTexto>(EntradaPP::TableLoadInit);
    auto rec = EntradaPPTipada<PPFuncaoTexto>(EntradaPP::TableLoadRec);
    auto termina = EntradaPPTipada<PPFuncaoVazia>(EntradaPP::TableLoadEnd);
    if (!inicia || !rec || !termina) return PP_SEM_BIBLIOTECA;
    const std::string entrada = std::string("00") + ts;
    int32_t r = ChamaReabrindoPP([&] { return inicia(entrada.c_str()); });
    if (r != 0 && r != PP_TABELAS_EXPIRADAS) return r;
    const int32_t quantidade = IniLeInteiro(kSecaoArquivoTabelas, "QtdRegistros", 0, arquivo);
    for (int32_t i = 1; i <= quantidade; ++i) {
        char chave[32], registro[1023 + 1] = {};
        std::snprintf(chave, sizeof chave, "Registro%d", static_cast<int>(i));
        IniLeTexto(kSecaoArquivoTabelas, chave, "", registro, sizeof registro, arquivo);
        // Each record travels as a block of its own, hence the fixed count "01".
        const std::string bloco = std::string("01") + registro;
        r = rec(bloco.c_str());
        if (r != 0) return r;
    }
    r = termina();
    if (r != 0) return r;
    char versao[10 + 1];
    MontaVersaoTabela(ts, versao, sizeof versao);
    // Done only after the PIN pad accepted the end of the load, so a failed import leaves the
    // stamp and the import mark as they were.
    DefineTimestampPinPad(versao, 1);
    CopiaTabelasPinPadParaDiretorioPinPad();
    return 0;
}

void MarcaTabelasPinPadAtualizadas(int32_t anunciadas) {
    // Tables are ignored when the settings say so or when the host announced none.
    estado.ignora = NaoCarregaTabelasPinPad() || !anunciadas;
}

void DefineTimestampTabelas(const char* timeStamp) {
    std::snprintf(estado.emUso, sizeof estado.emUso, "%.10s", timeStamp ? timeStamp : "");
}

void DefineTimestampPinPad(const char* timeStamp, int32_t salva) {
    TraceTexto("DTSTPPT", "Timestamp", timeStamp ? timeStamp : "");
    if (timeStamp) {
        estado.importada = 1;
        if (salva) {
            // Must come before the new stamp is set, since that overwrites emUso.
            std::snprintf(estado.salvo, sizeof estado.salvo, "%s", estado.emUso);
            TraceTexto("DTSTPPT", "SalvaTS", estado.salvo);
        }
        DefineTimestampTabelas(timeStamp);
        return;
    }
    // A null stamp ends the import: the mark is cleared and the saved stamp, if there is one,
    // comes back into use.
    estado.importada = 0;
    if (estado.salvo[0]) DefineTimestampTabelas(estado.salvo);
}

void ZeraTimestampPinPad() {
    DefineTimestampTabelas("0000000000");
}

const char* TimestampTabelasEmUso() {
    // Points into the module's state, so the text changes with the next stamp; a caller that needs
    // the old value must copy it.
    return estado.emUso;
}

void VersaoTabelasPinPad(char* destino) {
    // The destination needs 11 bytes: 10 characters and the terminator.
    MontaVersaoTabela(estado.emUso, destino, 10 + 1);
}

void IniciaLeituraTabelasPinPad() {
    estado.naoNestaLeitura = 0;
}

int32_t TabelasPinPadIgnoradas() {
    return estado.ignora || estado.naoNestaLeitura;
}

int32_t TabelaImportadaEmVigor() {
    return estado.importada;
}

int32_t AtualizaTabelasDuranteLeitura(int32_t somenteChip) {
    // Repeats the load from the source in force, the file or the local store, without asking the
    // host for tables. The argument matters only for the store, where it turns the progress
    // messages on.
    const int32_t r = estado.importada ? ImportaTabelasPPCompInterno() : AtualizaTabelasPinPad(somenteChip);
    TraceInteiro("LTC", "AtualizaTabelasPinPad/1", r);
    return r;
}

void ReiniciaCargaTabelasPP() {
    estado = Estado{};
}
