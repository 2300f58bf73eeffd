/*
 * Keeps sums of sales for the latest day and up to two earlier ones in a ring of INI files. A
 * small index file says which slot is the latest and which day each slot holds. Nothing stays in
 * memory between calls: each one that needs the ring reads the index again. AcumulaTotaisRecarga
 * gets its file from ObtemArquivoTotaisDia, which turns the ring when the day changes. A reader
 * picks a day with ListaDatasTotais, turns it into a path with ObtemArquivoTotais, then passes
 * that path to ListaOperadoresTotais and LeTotalOperador.
 */
#include "foundation/TotaisRecarga.h"

#include "foundation/FuncoesArquivo.h"
#include "foundation/FuncoesString.h"
#include "foundation/biblsalvadados.h"
#include "foundation/inifile.h"

#include "PlatRelogio.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kSlots = 3;
constexpr const char* kSecaoIndice = "index";

struct Indice {
    char caminho[1024];
    int32_t maisRecente;
};

// A missing or out-of-range MaisRecente reads as slot 0, so the slot arithmetic elsewhere can
// count on 0..kSlots - 1.
bool LeIndice(Indice& indice) {
    if (MontaCaminhoChave(indice.caminho, sizeof indice.caminho, "index", kParTerminal) != 0)
        return false;
    const int32_t m = IniLeInteiro(kSecaoIndice, "MaisRecente", 0, indice.caminho);
    indice.maisRecente = m >= 0 && m < kSlots ? m : 0;
    return true;
}

// The same name serves twice: as the slot's key in the index and as the name of its own file.
void NomeSlot(int32_t slot, char (&nome)[16]) {
    std::snprintf(nome, sizeof nome, "total%d", slot);
}

// The slot's date, "" when none.
void DataSlot(const Indice& indice, int32_t slot, char (&data)[16]) {
    char nome[16];
    NomeSlot(slot, nome);
    IniLeTexto(kSecaoIndice, nome, "", data, sizeof data, indice.caminho);
}

int32_t CaminhoSlot(int32_t slot, char* caminho, int32_t tamanho) {
    char nome[16];
    NomeSlot(slot, nome);
    return MontaCaminhoChave(caminho, tamanho, nome, kParTerminal);
}

// The remainders hold the fields to 4, 2 and 2 digits; the readers take a slot as dated by that
// length of 8.
void Hoje(char (&data)[16]) {
    plat::DataHora dh{};
    plat::DataHoraLocal(dh);
    std::snprintf(data, sizeof data, "%04u%02u%02u", static_cast<unsigned>(dh.ano % 10000),
                  static_cast<unsigned>(dh.mes % 100), static_cast<unsigned>(dh.dia % 100));
}

} // namespace

int32_t ObtemArquivoTotaisDia(char* caminho, int32_t tamanho) {
    Indice indice;
    if (!caminho || tamanho <= 0 || !LeIndice(indice)) return -1;
    char hoje[16], data[16];
    Hoje(hoje);
    DataSlot(indice, indice.maisRecente, data);
    // Equality decides, not order: a date other than the latest slot's turns the ring, even an
    // earlier one.
    if (std::strcmp(data, hoje) == 0) return CaminhoSlot(indice.maisRecente, caminho, tamanho);
    // The ring steps backwards, so that adding k to the latest slot goes k days back in the ring.
    // From slot 0 the new one is (0 + 2) % 3 = 2; then k = 1 gives slot 0, the previous day, and k
    // = 2 gives slot 1.
    const int32_t novo = (indice.maisRecente + kSlots - 1) % kSlots;
    // The path is built before anything is changed, so a buffer too short for it leaves the ring
    // as it was.
    if (CaminhoSlot(novo, caminho, tamanho) != 0) return -1;
    // The oldest day goes first, then the slot is dated, then it becomes the latest: a
    // crash in between never shows old totals under today's date.
    if (ArquivoApaga(caminho) != 0) return -1;
    ArquivoCriaDiretorios(indice.caminho);
    char nome[16];
    NomeSlot(novo, nome);
    if (IniGravaTexto(kSecaoIndice, nome, hoje, indice.caminho) != 1) return -1;
    // If this write fails, the next call still starts from the old latest slot, reaches the same
    // novo and repeats the steps.
    if (IniGravaInteiro(kSecaoIndice, "MaisRecente", novo, indice.caminho) != 1) return -1;
    return 0;
}

int32_t AcumulaTotaisRecarga(int32_t codigoFuncao, int32_t valor, const char* dados) {
    const char* produto = codigoFuncao == 300   ? "recarga"
                          : codigoFuncao == 655 ? "pin_j"
                          : codigoFuncao == 656 ? "pin_r"
                                                : nullptr;
    if (!produto) return 1;
    if (!dados) return -1;
    char operador[kIniTamanhoSecao + 1] = {};
    if (const char* adm = std::strstr(dados, "|ADM:")) {
        const char* p = adm + 5;
        // Four semicolons are skipped to reach the fifth field: in "|ADM:a;b;c;d;X;e" p moves from
        // a to b, c, d and then X. With fewer semicolons p ends null and operador stays empty.
        for (int32_t campo = 1; campo < 5 && p; ++campo) {
            p = std::strchr(p, ';');
            if (p) ++p;
        }
        if (p) {
            std::size_t n = std::strcspn(p, ";");
            // A longer name is cut to the section limit; the zero-filled extra byte of operador
            // ends it.
            if (n > kIniTamanhoSecao) n = kIniTamanhoSecao;
            std::memcpy(operador, p, n);
        }
    }
    // The operator becomes a section line: no line breaks, no brackets.
    if (std::strpbrk(operador, "\r\n[]")) return -1;
    char entrada[32];
    std::snprintf(entrada, sizeof entrada, "%s %s", produto,
                  std::strstr(dados, "|GRUPOPAG:1") ? "dinheiro" : "outros");
    char caminho[1024];
    // Asked for only after the checks above, so a refused operator does not turn the ring.
    if (ObtemArquivoTotaisDia(caminho, sizeof caminho) != 0) return -1;
    return IniSomaInteiro(operador, entrada, valor, caminho) == 1 ? 0 : -1;
}

int32_t ListaDatasTotais(char* buffer, int32_t tamanho) {
    if (!buffer || tamanho <= 0) return 0;
    buffer[0] = '\0';
    Indice indice;
    if (!LeIndice(indice)) return 0;
    int32_t quantidade = 0;
    for (int32_t k = 0; k < kSlots; ++k) {
        char data[16];
        DataSlot(indice, (indice.maisRecente + k) % kSlots, data);
        // An undated slot is skipped but keeps its number, so the list may go from 1 to 3.
        if (std::strlen(data) != 8) continue;
        // Year, month and day are cut from offsets 0, 4 and 6. An item has 13 characters, so three
        // of them and the NUL need 40 bytes.
        char item[32];
        std::snprintf(item, sizeof item, "%d:%.2s/%.2s/%.4s;", k + 1, data + 6, data + 4,
                      data);
        ConcatenaTextoLimitado(buffer, item, static_cast<std::size_t>(tamanho));
        ++quantidade;
    }
    return quantidade;
}

int32_t ObtemArquivoTotais(int32_t k, char* caminho, int32_t tamanho, char* data) {
    Indice indice;
    if (k < 0 || !LeIndice(indice)) return -1;
    const int32_t slot = (indice.maisRecente + k) % kSlots;
    if (data) {
        char lida[16];
        DataSlot(indice, slot, lida);
        // The caller's data must have room for 9 bytes, 8 digits and the NUL.
        CopiaTextoLimitado(data, std::strlen(lida) == 8 ? lida : "00000000", 9);
    }
    // A null caminho asks for the date alone. An undated slot still yields its path.
    return caminho ? CaminhoSlot(slot, caminho, tamanho) : 0;
}

int32_t ListaOperadoresTotais(const char* caminho, char* buffer, int32_t tamanho) {
    if (!buffer || tamanho <= 0) return 0;
    std::memset(buffer, 0, static_cast<std::size_t>(tamanho));
    if (!caminho || tamanho < 2) return 0;
    // The last byte stays NUL: the list always ends in an empty name.
    return IniLeTexto(nullptr, nullptr, "", buffer, tamanho - 1, caminho);
}

int32_t LeTotalOperador(const char* caminho, const char* operador, const char* entrada) {
    if (!caminho || !operador || !entrada) return 0;
    return IniLeInteiro(operador, entrada, 0, caminho);
}
