// A simulated shared PIN-pad library (libvdppemv): the PP_ entries the program binds, over
// a device of our own, and SimuladorPP* exports through which a test scripts it and reads
// the log of every call. Built three ways: complete, without PP_GetDUKPT (SEM_DUKPT) and
// without any optional entry (SEM_OPCIONAIS).
//
// The device: a port name it accepts; open/closed state (14 on a second open, 15 for a
// call while closed); a display; keys, card events and polls answered from per-entry
// scripts; card outputs as the test lays them out; PIN entry that deciphers the working key
// under its own master key of the index, builds the ISO 9564-1 format 0 block of the
// scripted digits and the account, and enciphers it. Key index 3 can instead be provisioned
// for capture (the key text opened with the capture scheme's inverse scrambler) or take the
// key text as the key itself (the authoriser's registration key). The general information
// (the PIN pad's identity) can change after a number of reads. The SC-5000 emulation
// entries read a serial number, two tracks and PIN blocks of their own.
#include "CliNavro.h"
#include "security/Des.h"
#include "security/ProtecaoCaptura.h"
#include "support/CriptogramaChipSimulado.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#define SIMULADOR_API extern "C" __attribute__((visibility("default")))

namespace {

struct Passo {
    int32_t codigo;
    std::string texto;
};

struct Roteiro {
    std::deque<Passo> passos;
    bool repeteUltimo = false;
};

struct Simulador {
    std::string porta = "COM1";
    bool aberto = false;
    std::vector<std::string> log;
    std::map<std::string, Roteiro> roteiros;
    std::string evento;        // PP_CheckEvent output
    std::string saidaCartao;   // PP_GetCard / PP_GetChip output
    std::string saidaGenerica; // PP_GenericCmd output
    std::deque<std::string> saidasGenericas; // answers of the next commands, then saidaGenerica
    std::map<int, std::pair<int32_t, std::string>> info;
    std::string ksn = "FFFF9876543210E00001";
    std::string digitos = "1234";
    uint8_t chaveDukpt[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                              0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    std::string blocoSenha; // result of the last PIN entry (hex)
    std::string ksnSenha;
    FuncaoColetaCampo coleta = nullptr;
    FuncaoRecebeResultado recebe = nullptr;
    // The two callbacks are a remote device's read and command (not the host dialogue).
    bool dispositivoRemoto = false;
    // Key index 3: 0 under the master key, 1 provisioned for capture, 2 the key text itself.
    int32_t modoIndice3 = 0;
    // Digits of the next entries, one per entry (sim.digitos once they run out).
    std::deque<std::string> digitosEntradas;
    // Information of an index that replaces the current one after that many reads.
    struct TrocaInfo {
        int32_t leituras;
        int32_t codigo;
        std::string texto;
    };
    std::map<int, std::deque<TrocaInfo>> trocasInfo;
    // The chip card: its account, verification (0 none, 1 online PIN, 2 offline PIN), the
    // GoOnChip decision, and what the last GoOnChip was given.
    std::string panChip = "4000000000000002";
    int32_t cvm = 1;
    int32_t decisaoGoOnChip = 2;
    std::string valor, saque, tags, arqc;
    bool senhaChip = false;
    std::string entradaFinish, tagsFinish;
    // Scripted GoOnChip flags 2 to 5 (each '0'-'9'; empty: flag 3 from the verification,
    // the others 0), and the FinishChip's decision (-1: the issuer's data checked) and
    // issuer-script results (empty: "2000000000" when the issuer sent a script).
    std::string flagsGoOnChip;
    std::string entradaGoOnChip; // the last GoOnChip input whole
    int32_t decisaoFinish = -1;
    std::string scriptsFinish;
    // Loaded tables: the version of the last load and its records.
    std::string versaoTabelas;
    std::vector<std::string> registrosTabela;
    std::vector<std::string> carga;
    bool verificaTabelas = false;
    std::deque<std::string> proximasSaidas;
    std::string versaoLeitura;
    bool pediuTabelas = false;
    std::string serieSC5000 = " SC5000SERIE01 ";
    std::string trilha1SC5000, trilha2SC5000;
    // Shortest PIN length the device reads; an entry started with less fails at its poll.
    int32_t minimoAceito = 0;
    bool minimoRecusado = false;
};
Simulador sim;
// The log is read by a test thread while another calls the device.
std::mutex travaLog;
bool registraLog = true;

void Registra(const std::string& linha) {
    std::lock_guard<std::mutex> trava(travaLog);
    if (registraLog) sim.log.push_back(linha);
}

int32_t Resultado(const char* nome, const std::string& args, int32_t r) {
    Registra(std::string(nome) + "(" + args + ")=" + std::to_string(r));
    return r;
}

// Next scripted step of an entry, or the default.
Passo Proximo(const char* entrada, int32_t padrao) {
    auto it = sim.roteiros.find(entrada);
    if (it == sim.roteiros.end() || it->second.passos.empty()) return {padrao, {}};
    Roteiro& r = it->second;
    Passo p = r.passos.front();
    if (r.passos.size() > 1 || !r.repeteUltimo) r.passos.pop_front();
    return p;
}

void Escreve(char* destino, const std::string& texto) {
    if (destino) std::memcpy(destino, texto.c_str(), texto.size() + 1);
}

// The master key of an index: 16 bytes (DES uses the first 8).
void ChaveMestra(int32_t indice, uint8_t chave[16]) {
    for (int32_t i = 0; i < 16; ++i) chave[i] = static_cast<uint8_t>(0x11 * (i % 8 + 1) ^ (indice * 7 + i));
}

void HexBytes(const std::string& hex, uint8_t* saida, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        unsigned v = 0;
        std::sscanf(hex.substr(2 * i, 2).c_str(), "%2x", &v);
        saida[i] = static_cast<uint8_t>(v);
    }
}

std::string BytesHex(const uint8_t* dados, std::size_t n) {
    return chipsim::Hex(dados, n);
}

// ISO 9564-1 format 0 block of the digits and the account, enciphered under the session key.
void MontaBloco(const std::string& metodo, int32_t indice, const std::string& chaveTrabalho,
                const std::string& conta) {
    uint8_t pin[8], pan[8] = {};
    std::string digitos = sim.digitos;
    if (!sim.digitosEntradas.empty()) {
        digitos = sim.digitosEntradas.front();
        sim.digitosEntradas.pop_front();
    }
    std::string campoPin = std::string("0") + "0123456789ABCDEF"[digitos.size() & 15] + digitos;
    campoPin.resize(16, 'F');
    HexBytes(campoPin, pin, 8);
    std::string digitosConta = conta.size() > 1 ? conta.substr(0, conta.size() - 1) : "";
    if (digitosConta.size() > 12) digitosConta = digitosConta.substr(digitosConta.size() - 12);
    digitosConta.insert(0, 16 - digitosConta.size(), '0');
    HexBytes(digitosConta, pan, 8);
    uint8_t bloco[8];
    for (int i = 0; i < 8; ++i) bloco[i] = pin[i] ^ pan[i];

    uint8_t mestra[16];
    ChaveMestra(indice, mestra);
    uint8_t sessao[16];
    uint8_t cifrado[8];
    sim.ksnSenha.clear();
    if (metodo == "0" && indice == 3 && sim.modoIndice3 != 0) {
        HexBytes(chaveTrabalho.substr(0, 16), sessao, 8);
        if (sim.modoIndice3 == 1) DesembaralhaChaveCaptura(sessao);
        DesProcessaBloco(DES_CRIPTOGRAFA, bloco, sessao, cifrado);
    } else if (metodo == "0") {
        uint8_t wk[8];
        HexBytes(chaveTrabalho.substr(0, 16), wk, 8);
        DesProcessaBloco(DES_DECRIPTOGRAFA, wk, mestra, sessao);
        DesProcessaBloco(DES_CRIPTOGRAFA, bloco, sessao, cifrado);
    } else if (metodo == "1") {
        uint8_t wk[16];
        HexBytes(chaveTrabalho, wk, 16);
        TdeaDecriptografaBloco(wk, mestra, mestra + 8, mestra, sessao);
        TdeaDecriptografaBloco(wk + 8, mestra, mestra + 8, mestra, sessao + 8);
        TdeaCriptografaBloco(bloco, sessao, sessao + 8, sessao, cifrado);
    } else {
        TdeaCriptografaBloco(bloco, sim.chaveDukpt, sim.chaveDukpt + 8, sim.chaveDukpt, cifrado);
        sim.ksnSenha = sim.ksn;
    }
    sim.blocoSenha = BytesHex(cifrado, 8);
}

bool Fechado(const char* nome, int32_t& r) {
    if (sim.aberto) return false;
    r = Resultado(nome, "", 15);
    return true;
}

// A poll: the scripted step, the notification text of a 2.
int32_t Consulta(const char* nome, char* notificacao, int32_t padrao) {
    int32_t r;
    if (Fechado(nome, r)) return r;
    Passo p = Proximo(nome, padrao);
    if (p.codigo == 2 && notificacao) Escreve(notificacao, p.texto.substr(0, 32));
    return Resultado(nome, p.texto, p.codigo);
}

} // namespace

// ---- The library's entries ----

SIMULADOR_API int32_t CLINAVRO_CALL PP_Open(const char* porta) {
    const std::string p = porta ? porta : "";
    if (sim.dispositivoRemoto && sim.recebe) {
        const int32_t r = sim.recebe(650, const_cast<char*>(p.c_str()));
        sim.aberto = r == 0;
        return Resultado("PP_Open", p, r);
    }
    Passo passo = Proximo("PP_Open", -1);
    int32_t r = passo.codigo;
    if (r < 0) r = sim.aberto ? 14 : (p == sim.porta || (sim.coleta && p.empty())) ? 0 : 31;
    if (r == 0 || r == 14) sim.aberto = true;
    return Resultado("PP_Open", p, r);
}

SIMULADOR_API int32_t CLINAVRO_CALL PP_Close(const char* ocioso) {
    if (sim.dispositivoRemoto && sim.recebe && sim.aberto) sim.recebe(651, const_cast<char*>(""));
    const int32_t r = sim.aberto ? 0 : 15;
    sim.aberto = false;
    return Resultado("PP_Close", ocioso ? ocioso : "", r);
}

SIMULADOR_API int32_t CLINAVRO_CALL PP_Display(const char* texto) {
    return Resultado("PP_Display", texto ? texto : "", 0);
}

SIMULADOR_API int32_t CLINAVRO_CALL PP_DisplayEx(const char* texto) {
    int32_t r;
    if (Fechado("PP_DisplayEx", r)) return r;
    if (sim.dispositivoRemoto && sim.recebe) {
        const int32_t e = sim.recebe(653, const_cast<char*>(texto ? texto : ""));
        return Resultado("PP_DisplayEx", texto ? texto : "", e);
    }
    // A remote device's traffic goes through the host.
    if (sim.coleta) sim.coleta(CMD_MENSAGEM_CLIENTE, 9999, 0, 0, const_cast<char*>(texto), nullptr);
    return Resultado("PP_DisplayEx", texto ? texto : "", Proximo("PP_DisplayEx", 0).codigo);
}

SIMULADOR_API int32_t CLINAVRO_CALL PP_StartCheckEvent(const char* entrada) {
    int32_t r;
    if (Fechado("PP_StartCheckEvent", r)) return r;
    return Resultado("PP_StartCheckEvent", entrada ? entrada : "", Proximo("PP_StartCheckEvent", 0).codigo);
}

SIMULADOR_API int32_t CLINAVRO_CALL PP_CheckEvent(char* saida) {
    const int32_t r = Consulta("PP_CheckEvent", nullptr, 0);
    if (r == 0) Escreve(saida, sim.evento);
    return r;
}

namespace {
int32_t IniciaCartao(const char* nome, const char* entrada) {
    int32_t r;
    if (Fechado(nome, r)) return r;
    const std::string e = entrada ? entrada : "";
    sim.versaoLeitura = e.size() >= 38 ? e.substr(28, 10) : "";
    sim.pediuTabelas = false;
    return Resultado(nome, e, Proximo(nome, 0).codigo);
}
int32_t LeCartao(const char* nome, char* saida, char* notificacao) {
    // Tables out of date: once while the read's version is not the one loaded.
    if (sim.verificaTabelas && !sim.pediuTabelas && sim.versaoLeitura != sim.versaoTabelas) {
        sim.pediuTabelas = true;
        return Resultado(nome, "tabelas", 20);
    }
    const int32_t r = Consulta(nome, notificacao, 0);
    if (r == 0) {
        Escreve(saida, sim.saidaCartao);
        // The next card the customer presents, when one was scripted.
        if (!sim.proximasSaidas.empty()) {
            sim.saidaCartao = sim.proximasSaidas.front();
            sim.proximasSaidas.pop_front();
        }
    }
    return r;
}
} // namespace

SIMULADOR_API int32_t CLINAVRO_CALL PP_StartGetCard(int32_t, const char* entrada) {
    return IniciaCartao("PP_StartGetCard", entrada);
}
SIMULADOR_API int32_t CLINAVRO_CALL PP_GetCard(char* saida, char*, char* notificacao) {
    return LeCartao("PP_GetCard", saida, notificacao);
}
SIMULADOR_API int32_t CLINAVRO_CALL PP_ResumeGetCard() {
    // The read goes on with the version now loaded.
    sim.versaoLeitura = sim.versaoTabelas;
    return Resultado("PP_ResumeGetCard", "", Proximo("PP_ResumeGetCard", 0).codigo);
}

namespace {
// A tag list argument: 3-digit byte count and hex text; false when they disagree.
bool ListaTags(const char* lista, std::string& tags) {
    const std::string l = lista ? lista : "";
    if (l.size() < 3) return false;
    const int n = std::atoi(l.substr(0, 3).c_str());
    if (static_cast<std::size_t>(2 * n) != l.size() - 3) return false;
    tags += l.substr(3);
    return true;
}

// The value of a tag the card gives, as hex ("" when it has none).
std::string ValorTag(const std::string& tag, bool final, bool aprova) {
    if (tag == "9F02") return sim.valor;
    if (tag == "9F03") return sim.saque;
    if (tag == "9F26") return sim.arqc;
    if (tag == "9F27") return final ? (aprova ? "40" : "00") : "80";
    if (tag == "5F34") return "01";
    if (tag == "9F36") return "0001";
    if (tag == "95") return "0000000000";
    if (tag == "9A") return "261227";
    if (tag == "9C") return "00";
    if (tag == "82") return "5800";
    return "";
}

// The TLV text of the tags of a list text (hex tags one after another).
std::string DadosEmv(const std::string& lista, bool final, bool aprova) {
    std::string saida;
    for (std::size_t i = 0; i + 2 <= lista.size();) {
        std::size_t n = 2;
        unsigned b = 0;
        std::sscanf(lista.substr(i, 2).c_str(), "%2x", &b);
        if ((b & 0x1F) == 0x1F) n = 4;
        if (i + n > lista.size()) break;
        const std::string tag = lista.substr(i, n);
        i += n;
        const std::string v = ValorTag(tag, final, aprova);
        if (v.empty()) continue;
        char l[3];
        std::snprintf(l, sizeof l, "%02X", static_cast<unsigned>(v.size() / 2));
        saida += tag + l + v;
    }
    return saida;
}
} // namespace

SIMULADOR_API int32_t CLINAVRO_CALL PP_StartGoOnChip(const char* entrada, const char* lista1,
                                                     const char* lista2) {
    int32_t r;
    if (Fechado("PP_StartGoOnChip", r)) return r;
    const std::string e = entrada ? entrada : "";
    std::string tags;
    sim.entradaGoOnChip = e;
    r = Proximo("PP_StartGoOnChip", 0).codigo;
    if (r == 0 && (e.size() < 86 || !ListaTags(lista1, tags) || !ListaTags(lista2, tags))) r = 11;
    if (r == 0) {
        sim.valor = e.substr(0, 12);
        sim.saque = e.substr(12, 12);
        sim.tags = tags;
        sim.arqc = chipsim::Arqc(sim.valor, sim.saque);
        sim.senhaChip = false;
        sim.blocoSenha.clear();
        if (sim.cvm == 1) {
            MontaBloco(e.substr(27, 1), std::stoi(e.substr(28, 2)), e.substr(30, 32), sim.panChip);
            sim.senhaChip = true;
        }
    }
    // The acquirer data from position 84: its 3-digit length and text.
    if (e.size() >= 86) {
        const int n = std::atoi(e.substr(83, 3).c_str());
        Registra("PP_StartGoOnChip.84(" + e.substr(83, 3 + static_cast<std::size_t>(std::max(0, n))) + ")");
    }
    return Resultado("PP_StartGoOnChip",
                     e.substr(0, 27) + "|" + (lista1 ? lista1 : "") + "|" + (lista2 ? lista2 : ""), r);
}
SIMULADOR_API int32_t CLINAVRO_CALL PP_GoOnChip(char* saida, char* notificacao) {
    const int32_t r = Consulta("PP_GoOnChip", notificacao, 0);
    if (r == 0 && saida) {
        std::string s = std::to_string(sim.decisaoGoOnChip);
        if (sim.flagsGoOnChip.size() == 4) {
            s += sim.flagsGoOnChip; // flags 2 to 5 as scripted
        } else {
            s += "0";                      // flag 2
            s += sim.cvm == 2 ? "1" : "0"; // flag 3: PIN verified offline
            s += "00";                     // flags 4 and 5
        }
        s += sim.senhaChip ? "1" : "0"; // flag 6: PIN block present
        std::string bloco = sim.senhaChip ? sim.blocoSenha : "";
        bloco.resize(16, ' ');
        std::string ksn = sim.senhaChip ? sim.ksnSenha : "";
        ksn.resize(20, ' ');
        const std::string emv = DadosEmv(sim.tags, false, false);
        char n[24];
        std::snprintf(n, sizeof n, "%03zu", emv.size() / 2);
        s += bloco + ksn + n + emv;
        Escreve(saida, s);
    }
    return r;
}
SIMULADOR_API int32_t CLINAVRO_CALL PP_FinishChip(const char* entrada, const char* lista, char* saida) {
    int32_t r;
    if (Fechado("PP_FinishChip", r)) return r;
    const std::string e = entrada ? entrada : "";
    sim.entradaFinish = e;
    sim.tagsFinish = lista ? lista : "";
    std::string tags;
    r = Proximo("PP_FinishChip", 0).codigo;
    if (r == 0 && (e.size() < 7 || !ListaTags(lista, tags))) r = 11;
    if (r == 0) {
        // Issuer data: 4 characters, the authentication data (ARPC and response code) and the
        // scripts, each a 3-digit byte count and its hex text.
        const int n1 = std::atoi(e.substr(4, 3).c_str());
        const std::string autenticacao = e.substr(7, static_cast<std::size_t>(2 * n1));
        const std::size_t p2 = 7 + static_cast<std::size_t>(2 * n1);
        const int n2 = p2 + 3 <= e.size() ? std::atoi(e.substr(p2, 3).c_str()) : 0;
        std::string arc;
        if (autenticacao.size() >= 20) {
            uint8_t b[2];
            chipsim::Bytes(autenticacao.substr(16, 4), b, 2);
            arc.assign(reinterpret_cast<const char*>(b), 2);
        }
        const bool confere = autenticacao.size() >= 20 &&
                             autenticacao.substr(0, 16) == chipsim::Arpc(sim.arqc, arc);
        const bool aprova =
            sim.decisaoFinish >= 0 ? sim.decisaoFinish == 0 : confere && arc == "00";
        const std::string emv = DadosEmv(tags, true, aprova);
        char n[24];
        std::string s = sim.decisaoFinish >= 0 ? std::to_string(sim.decisaoFinish % 10)
                        : aprova               ? "0"
                                               : "1";
        std::snprintf(n, sizeof n, "%03zu", emv.size() / 2);
        s += n + emv;
        const std::string scripts = !sim.scriptsFinish.empty() ? sim.scriptsFinish
                                    : n2 > 0                   ? "2000000000"
                                                               : "";
        std::snprintf(n, sizeof n, "%03zu", scripts.size() / 2);
        s += n + scripts;
        Escreve(saida, s);
    }
    return Resultado("PP_FinishChip", e.substr(0, 4), r);
}

SIMULADOR_API int32_t CLINAVRO_CALL PP_StartGetPIN(const char* entrada) {
    int32_t r;
    if (Fechado("PP_StartGetPIN", r)) return r;
    const std::string e = entrada ? entrada : "";
    r = Proximo("PP_StartGetPIN", 0).codigo;
    if (r == 0) {
        if (e.size() < 93) r = 11;
        else {
            sim.minimoRecusado = std::stoi(e.substr(57, 2)) < sim.minimoAceito;
            const int32_t n = std::stoi(e.substr(35, 2));
            MontaBloco(e.substr(0, 1), std::stoi(e.substr(1, 2)), e.substr(3, 32),
                       e.substr(37, static_cast<std::size_t>(n > 19 ? 19 : n)));
        }
    }
    return Resultado("PP_StartGetPIN", e, r);
}

SIMULADOR_API int32_t CLINAVRO_CALL PP_GetPIN(char* saida, char* notificacao) {
    if (sim.aberto && sim.minimoRecusado) return Resultado("PP_GetPIN", "minimo", 11);
    const int32_t r = Consulta("PP_GetPIN", notificacao, 0);
    if (r == 0) Escreve(saida, sim.blocoSenha + sim.ksnSenha);
    return r;
}

SIMULADOR_API int32_t CLINAVRO_CALL PP_StartRemoveCard(const char* texto) {
    int32_t r;
    if (Fechado("PP_StartRemoveCard", r)) return r;
    return Resultado("PP_StartRemoveCard", texto ? texto : "", 0);
}
SIMULADOR_API int32_t CLINAVRO_CALL PP_RemoveCard(char* notificacao) {
    return Consulta("PP_RemoveCard", notificacao, 0);
}

SIMULADOR_API int32_t CLINAVRO_CALL PP_Abort() {
    return Resultado("PP_Abort", "", 0);
}

SIMULADOR_API int32_t CLINAVRO_CALL PP_StartGetKey() {
    int32_t r;
    if (Fechado("PP_StartGetKey", r)) return r;
    return Resultado("PP_StartGetKey", "", Proximo("PP_StartGetKey", 0).codigo);
}
SIMULADOR_API int32_t CLINAVRO_CALL PP_GetKey() {
    if (sim.dispositivoRemoto && sim.coleta) {
        // The key comes from the remote device as the data of a 40-byte read.
        char tecla[40 + 1] = {};
        const int32_t r = sim.coleta(40, 654, 0, 0, nullptr, tecla);
        return Resultado("PP_GetKey", tecla, r != 0 ? r : std::atoi(tecla));
    }
    return Consulta("PP_GetKey", nullptr, 0);
}

SIMULADOR_API int32_t CLINAVRO_CALL PP_TableLoadInit(const char* entrada) {
    int32_t r;
    if (Fechado("PP_TableLoadInit", r)) return r;
    const std::string e = entrada ? entrada : "";
    r = Proximo("PP_TableLoadInit", 0).codigo;
    if (r == 0) {
        sim.carga.clear();
        sim.versaoTabelas = e.size() > 2 ? e.substr(2) : "";
    }
    return Resultado("PP_TableLoadInit", e, r);
}
namespace {
// A block: a 2-digit count and its records.
int32_t GuardaBloco(const std::string& e) {
    if (e.size() < 2) return 11;
    const int n = std::atoi(e.substr(0, 2).c_str());
    std::size_t p = 2;
    for (int i = 0; i < n; ++i) {
        // Each record begins with its own length (3 digits, the whole record).
        if (p + 3 > e.size()) return 11;
        const std::size_t l = static_cast<std::size_t>(std::atoi(e.substr(p, 3).c_str()));
        if (l < 3 || p + l > e.size()) return 11;
        sim.carga.push_back(e.substr(p, l));
        p += l;
    }
    return p == e.size() ? 0 : 11;
}
} // namespace
SIMULADOR_API int32_t CLINAVRO_CALL PP_TableLoadRec(const char* entrada) {
    const std::string e = entrada ? entrada : "";
    int32_t r = Proximo("PP_TableLoadRec", 0).codigo;
    if (r == 0) r = GuardaBloco(e);
    return Resultado("PP_TableLoadRec", e.substr(0, 2), r);
}
SIMULADOR_API int32_t CLINAVRO_CALL PP_TableLoadEnd() {
    const int32_t r = Proximo("PP_TableLoadEnd", 0).codigo;
    if (r == 0) sim.registrosTabela = sim.carga;
    return Resultado("PP_TableLoadEnd", "", r);
}
SIMULADOR_API int32_t CLINAVRO_CALL PP_GetTimeStamp(const char* entrada, char* saida) {
    Escreve(saida, sim.versaoTabelas.empty() ? "0000000000" : sim.versaoTabelas);
    return Resultado("PP_GetTimeStamp", entrada ? entrada : "", 0);
}
// Card data enciphered under the session key of the working key given (as the PIN).
SIMULADOR_API int32_t CLINAVRO_CALL PP_EncryptBuffer(const char* entrada, char* saida) {
    int32_t r;
    if (Fechado("PP_EncryptBuffer", r)) return r;
    const std::string e = entrada ? entrada : "";
    r = Proximo("PP_EncryptBuffer", 0).codigo;
    if (r == 0 && e.size() != 51) r = 11;
    if (r == 0) {
        uint8_t mestra[16], sessao[16], dados[8], cifrado[8];
        ChaveMestra(std::stoi(e.substr(1, 2)), mestra);
        if (e[0] == '0') {
            uint8_t wk[8];
            HexBytes(e.substr(3, 16), wk, 8);
            DesProcessaBloco(DES_DECRIPTOGRAFA, wk, mestra, sessao);
        } else {
            uint8_t wk[16];
            HexBytes(e.substr(3, 32), wk, 16);
            TdeaDecriptografaBloco(wk, mestra, mestra + 8, mestra, sessao);
            TdeaDecriptografaBloco(wk + 8, mestra, mestra + 8, mestra, sessao + 8);
        }
        HexBytes(e.substr(35, 16), dados, 8);
        if (e[0] == '0')
            DesProcessaBloco(DES_CRIPTOGRAFA, dados, sessao, cifrado);
        else
            TdeaCriptografaBloco(dados, sessao, sessao + 8, sessao, cifrado);
        Escreve(saida, BytesHex(cifrado, 8));
    }
    return Resultado("PP_EncryptBuffer", e.substr(0, 3), r);
}

SIMULADOR_API int32_t CLINAVRO_CALL PP_GetInfo(const char* indice, char* saida) {
    int32_t r;
    if (Fechado("PP_GetInfo", r)) return r;
    const int i = indice ? std::atoi(indice) : 0;
    auto troca = sim.trocasInfo.find(i);
    if (troca != sim.trocasInfo.end() && !troca->second.empty() &&
        troca->second.front().leituras-- <= 0) {
        sim.info[i] = {troca->second.front().codigo, troca->second.front().texto};
        troca->second.pop_front();
    }
    auto it = sim.info.find(i);
    if (it == sim.info.end()) return Resultado("PP_GetInfo", indice ? indice : "", 10);
    if (it->second.first == 0) Escreve(saida, it->second.second);
    return Resultado("PP_GetInfo", indice ? indice : "", it->second.first);
}

#if !defined(SEM_DUKPT)
SIMULADOR_API int32_t CLINAVRO_CALL PP_GetDUKPT(const char* entrada, char* saida) {
    int32_t r;
    if (Fechado("PP_GetDUKPT", r)) return r;
    Escreve(saida, sim.ksn);
    return Resultado("PP_GetDUKPT", entrada ? entrada : "", 0);
}
#endif

#if !defined(SEM_OPCIONAIS)
SIMULADOR_API int32_t CLINAVRO_CALL PP_ConfiguraBiblioteca(FuncaoColetaCampo coleta,
                                                           FuncaoRecebeResultado recebe) {
    sim.coleta = coleta;
    sim.recebe = recebe;
    return Resultado("PP_ConfiguraBiblioteca", "", 0);
}

SIMULADOR_API int32_t CLINAVRO_CALL PP_ConfiguraTerminal(const char* loja, const char* terminal,
                                                         int32_t porTerminal, const char* base,
                                                         const char* trace) {
    return Resultado("PP_ConfiguraTerminal",
                     std::string(loja ? loja : "") + "," + (terminal ? terminal : "") + "," +
                         std::to_string(porTerminal) + "," + (base ? base : "") + "," +
                         (trace ? trace : ""),
                     0);
}

SIMULADOR_API int32_t CLINAVRO_CALL PP_ChangeParameter(const char* entrada) {
    int32_t r;
    if (Fechado("PP_ChangeParameter", r)) return r;
    return Resultado("PP_ChangeParameter", entrada ? entrada : "", Proximo("PP_ChangeParameter", 0).codigo);
}

SIMULADOR_API int32_t CLINAVRO_CALL PP_AtivaLibEMV(int32_t indicador, const char* texto) {
    return Resultado("PP_AtivaLibEMV", std::to_string(indicador) + "," + (texto ? texto : ""),
                     Proximo("PP_AtivaLibEMV", 0).codigo);
}

SIMULADOR_API int32_t CLINAVRO_CALL PP_ConfigProcess(const char* entrada) {
    int32_t r;
    if (Fechado("PP_ConfigProcess", r)) return r;
    return Resultado("PP_ConfigProcess", entrada ? entrada : "", Proximo("PP_ConfigProcess", 0).codigo);
}

// The EMV library switched on (the fleet card's flows): the scripted result, 0 by default.
SIMULADOR_API int32_t CLINAVRO_CALL PP_StartGenericCmd(const char* entrada) {
    int32_t r;
    if (Fechado("PP_StartGenericCmd", r)) return r;
    return Resultado("PP_StartGenericCmd", entrada ? entrada : "", Proximo("PP_StartGenericCmd", 0).codigo);
}

SIMULADOR_API int32_t CLINAVRO_CALL PP_GenericCmd(char* saida, char* notificacao) {
    const int32_t r = Consulta("PP_GenericCmd", notificacao, 0);
    if (r == 0 && !sim.saidasGenericas.empty()) {
        Escreve(saida, sim.saidasGenericas.front());
        sim.saidasGenericas.pop_front();
    } else if (r == 0) {
        Escreve(saida, sim.saidaGenerica);
    }
    return r;
}

SIMULADOR_API int32_t CLINAVRO_CALL PP_StartGetChip(int32_t, const char* entrada) {
    return IniciaCartao("PP_StartGetChip", entrada);
}
SIMULADOR_API int32_t CLINAVRO_CALL PP_GetChip(char* saida, char*, char* notificacao) {
    return LeCartao("PP_GetChip", saida, notificacao);
}
SIMULADOR_API int32_t CLINAVRO_CALL PP_ResumeGetChip() {
    return Resultado("PP_ResumeGetChip", "", 0);
}

// The SC-5000 emulation: a serial number, a magnetic read of two tracks, a PIN entry under
// the key index and key data given.
SIMULADOR_API int32_t CLINAVRO_CALL PP_SC5000_GetSerialNumber(char* serie) {
    int32_t r;
    if (Fechado("PP_SC5000_GetSerialNumber", r)) return r;
    r = Proximo("PP_SC5000_GetSerialNumber", 0).codigo;
    if (r == 0) Escreve(serie, sim.serieSC5000);
    return Resultado("PP_SC5000_GetSerialNumber", "", r);
}
SIMULADOR_API int32_t CLINAVRO_CALL PP_SC5000_StartGetCard(const char* texto, const char* dados) {
    int32_t r;
    if (Fechado("PP_SC5000_StartGetCard", r)) return r;
    return Resultado("PP_SC5000_StartGetCard",
                     std::string(texto ? texto : "") + "," + (dados ? dados : ""),
                     Proximo("PP_SC5000_StartGetCard", 0).codigo);
}
SIMULADOR_API int32_t CLINAVRO_CALL PP_SC5000_GetCard(char* trilha1, char* trilha2) {
    const int32_t r = Consulta("PP_SC5000_GetCard", nullptr, 0);
    if (r == 0) {
        Escreve(trilha1, sim.trilha1SC5000);
        Escreve(trilha2, sim.trilha2SC5000);
    }
    return r;
}
SIMULADOR_API int32_t CLINAVRO_CALL PP_SC5000_DefineWKPAN(const char* texto, const char* dados) {
    return Resultado("PP_SC5000_DefineWKPAN",
                     std::string(texto ? texto : "") + "," + (dados ? dados : ""), 0);
}
SIMULADOR_API int32_t CLINAVRO_CALL PP_SC5000_Abort() {
    return Resultado("PP_SC5000_Abort", "", 0);
}
namespace {
int32_t IniciaSenhaSC5000(const char* nome, const char* indice, const char* chave,
                          const char* conta, const std::string& limites) {
    int32_t r;
    if (Fechado(nome, r)) return r;
    const std::string k = chave ? chave : "";
    r = Proximo(nome, 0).codigo;
    if (r == 0) {
        std::string c = conta ? conta : "";
        if (c.size() > 19) c.resize(19);
        MontaBloco("0", indice ? std::atoi(indice) : 0, (k + std::string(16, '0')).substr(0, 16),
                   c);
    }
    return Resultado(
        nome, std::string(indice ? indice : "") + "," + k + "," + (conta ? conta : "") + limites,
        r);
}
} // namespace
SIMULADOR_API int32_t CLINAVRO_CALL PP_SC5000_StartGetPIN(const char* indice, const char* chave,
                                                          const char* conta) {
    return IniciaSenhaSC5000("PP_SC5000_StartGetPIN", indice, chave, conta, "");
}
SIMULADOR_API int32_t CLINAVRO_CALL PP_SC5000_StartGetPINEx(const char* indice, const char* chave,
                                                            const char* conta, int32_t minimo,
                                                            int32_t maximo) {
    return IniciaSenhaSC5000("PP_SC5000_StartGetPINEx", indice, chave, conta,
                             "," + std::to_string(minimo) + "," + std::to_string(maximo));
}
SIMULADOR_API int32_t CLINAVRO_CALL PP_SC5000_GetPIN(char* bloco) {
    const int32_t r = Consulta("PP_SC5000_GetPIN", nullptr, 0);
    if (r == 0) Escreve(bloco, sim.blocoSenha);
    return r;
}
#endif

// ---- Control ----

SIMULADOR_API void SimuladorPPReinicia() {
    std::lock_guard<std::mutex> trava(travaLog);
    sim = Simulador{};
}

SIMULADOR_API void SimuladorPPDefinePorta(const char* porta) {
    sim.porta = porta ? porta : "";
}

// Steps of an entry: "1*3,2:texto,0" (a count after '*' repeats a step); a final '+'
// repeats the last step for ever.
SIMULADOR_API void SimuladorPPRoteiro(const char* entrada, const char* texto) {
    Roteiro r;
    std::string s = texto ? texto : "";
    if (!s.empty() && s.back() == '+') {
        r.repeteUltimo = true;
        s.pop_back();
    }
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t fim = s.find(',', i);
        if (fim == std::string::npos) fim = s.size();
        std::string item = s.substr(i, fim - i);
        i = fim + 1;
        std::string textoPasso;
        if (std::size_t dp = item.find(':'); dp != std::string::npos) {
            textoPasso = item.substr(dp + 1);
            item = item.substr(0, dp);
        }
        int vezes = 1;
        if (std::size_t ast = item.find('*'); ast != std::string::npos) {
            vezes = std::atoi(item.c_str() + ast + 1);
            item = item.substr(0, ast);
        }
        for (int k = 0; k < vezes; ++k) r.passos.push_back({std::atoi(item.c_str()), textoPasso});
    }
    sim.roteiros[entrada ? entrada : ""] = r;
}

SIMULADOR_API void SimuladorPPDefineEvento(const char* saida) {
    sim.evento = saida ? saida : "";
}
SIMULADOR_API void SimuladorPPDefineSaidaCartao(const char* saida) {
    sim.saidaCartao = saida ? saida : "";
}
SIMULADOR_API void SimuladorPPDefineSaidaGenerica(const char* saida) {
    sim.saidaGenerica = saida ? saida : "";
}
// One more answer of the generic command, in order (a sequence of "ROT"/"EOT" answers).
SIMULADOR_API void SimuladorPPProximaSaidaGenerica(const char* saida) {
    sim.saidasGenericas.push_back(saida ? saida : "");
}
SIMULADOR_API void SimuladorPPDefineInfo(int32_t indice, int32_t codigo, const char* texto) {
    sim.info[indice] = {codigo, texto ? texto : ""};
}
// The SC-5000 entries' serial number and tracks.
SIMULADOR_API void SimuladorPPDefineSC5000(const char* serie, const char* trilha1,
                                           const char* trilha2) {
    sim.serieSC5000 = serie ? serie : "";
    sim.trilha1SC5000 = trilha1 ? trilha1 : "";
    sim.trilha2SC5000 = trilha2 ? trilha2 : "";
}
SIMULADOR_API void SimuladorPPDefineSenha(const char* digitos) {
    sim.digitos = digitos ? digitos : "";
}
SIMULADOR_API void SimuladorPPChaveMestra(int32_t indice, uint8_t* chave) {
    ChaveMestra(indice, chave);
}
SIMULADOR_API void SimuladorPPChaveDukpt(uint8_t* chave) {
    std::memcpy(chave, sim.chaveDukpt, sizeof sim.chaveDukpt);
}
SIMULADOR_API int32_t SimuladorPPAberto() {
    return sim.aberto;
}
// The log, one call a line; the length of the whole text.
SIMULADOR_API int32_t SimuladorPPLog(char* buffer, int32_t tamanho) {
    std::string s;
    {
        std::lock_guard<std::mutex> trava(travaLog);
        for (const auto& l : sim.log) s += l + "\n";
    }
    if (buffer && tamanho > 0) {
        const std::size_t n = s.size() < static_cast<std::size_t>(tamanho - 1) ? s.size() : static_cast<std::size_t>(tamanho - 1);
        std::memcpy(buffer, s.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<int32_t>(s.size());
}
SIMULADOR_API void SimuladorPPLimpaLog() {
    std::lock_guard<std::mutex> trava(travaLog);
    sim.log.clear();
}

// The callbacks of PP_ConfiguraBiblioteca are a remote device's read and command.
SIMULADOR_API void SimuladorPPDispositivoRemoto(int32_t ativo) {
    sim.dispositivoRemoto = ativo != 0;
}

// Logging off (a benchmark's millions of polls) or on.
SIMULADOR_API void SimuladorPPRegistraLog(int32_t ativo) {
    registraLog = ativo != 0;
}
// The PIN block of the last entry (16 hexadecimal characters and NUL).
SIMULADOR_API void SimuladorPPUltimoBloco(char* bloco) {
    Escreve(bloco, sim.blocoSenha.substr(0, 16));
}

// Key index 3: 0 under its master key, 1 provisioned for capture, 2 the key text as the key.
SIMULADOR_API void SimuladorPPModoIndice3(int32_t modo) {
    sim.modoIndice3 = modo;
}
// The capture scheme's scrambler key of this device (18 hexadecimal characters).
SIMULADOR_API int32_t SimuladorPPEmbaralhamentoCaptura(const char* hex) {
    if (!hex) {
        RestauraConfiguracaoCaptura();
        return 0;
    }
    return DefineEmbaralhamentoCaptura(hex);
}
// Digits typed at the next entries, separated by ','.
SIMULADOR_API void SimuladorPPDefineSenhas(const char* lista) {
    sim.digitosEntradas.clear();
    std::string s = lista ? lista : "";
    for (std::size_t i = 0; i <= s.size();) {
        std::size_t fim = s.find(',', i);
        if (fim == std::string::npos) fim = s.size();
        sim.digitosEntradas.push_back(s.substr(i, fim - i));
        i = fim + 1;
    }
}
// After leituras more reads of the index, its answer becomes codigo and texto.
SIMULADOR_API void SimuladorPPTrocaInfo(int32_t indice, int32_t leituras, int32_t codigo,
                                        const char* texto) {
    sim.trocasInfo[indice].push_back({leituras, codigo, texto ? texto : ""});
}
// The chip card: account, verification (0 none, 1 online PIN, 2 offline PIN) and the
// GoOnChip decision (0 approve offline, 1 decline offline, 2 go online).
SIMULADOR_API void SimuladorPPDefineCartaoChip(const char* pan, int32_t cvm, int32_t decisao) {
    sim.panChip = pan ? pan : "";
    sim.cvm = cvm;
    sim.decisaoGoOnChip = decisao;
}
// The last FinishChip input and tag list, joined by '|'.
SIMULADOR_API void SimuladorPPUltimoFinish(char* buffer, int32_t tamanho) {
    const std::string s = sim.entradaFinish + "|" + sim.tagsFinish;
    std::snprintf(buffer, static_cast<std::size_t>(tamanho), "%s", s.c_str());
}
// The tables loaded: the version, then each record on its own line.
SIMULADOR_API int32_t SimuladorPPTabelas(char* buffer, int32_t tamanho) {
    std::string s = sim.versaoTabelas + "\n";
    for (const auto& r : sim.registrosTabela) s += r + "\n";
    if (buffer && tamanho > 0) std::snprintf(buffer, static_cast<std::size_t>(tamanho), "%s", s.c_str());
    return static_cast<int32_t>(s.size());
}

// The card reads answer 20 while their version is not the one loaded.
SIMULADOR_API void SimuladorPPVerificaTabelas(int32_t ativo) {
    sim.verificaTabelas = ativo != 0;
}

// The PIN pad forgets its tables (another PIN pad put in its place).
SIMULADOR_API void SimuladorPPLimpaTabelas() {
    sim.versaoTabelas.clear();
    sim.registrosTabela.clear();
}

// The output of the next card read after the current one.
SIMULADOR_API void SimuladorPPProximaSaidaCartao(const char* saida) {
    sim.proximasSaidas.push_back(saida ? saida : "");
}
// Entries started with a minimum PIN length below this one fail at their poll (11).
SIMULADOR_API void SimuladorPPDefineMinimoSenha(int32_t minimo) {
    sim.minimoAceito = minimo;
}
// GoOnChip flags 2 to 5 as four digits ("" for the default ones), e.g. "0101" for a PIN
// verified offline and then blocked.
SIMULADOR_API void SimuladorPPFlagsGoOnChip(const char* flags) {
    sim.flagsGoOnChip = flags ? flags : "";
}
// The FinishChip's decision (-1: from the issuer's data) and its issuer-script results
// (nullptr or "": the default).
SIMULADOR_API void SimuladorPPDefineFinishChip(int32_t decisao, const char* scripts) {
    sim.decisaoFinish = decisao;
    sim.scriptsFinish = scripts ? scripts : "";
}
SIMULADOR_API void SimuladorPPUltimoGoOnChip(char* buffer, int32_t tamanho) {
    if (buffer && tamanho > 0)
        std::snprintf(buffer, static_cast<std::size_t>(tamanho), "%s", sim.entradaGoOnChip.c_str());
}
