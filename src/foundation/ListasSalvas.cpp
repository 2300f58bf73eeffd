/*
 * Updates record lists in the keyed store by loading a whole list, working on it in memory and
 * writing it back whole. CarregaListaRegistros and GravaListaRegistros are the two ends of that
 * path, and a failed load stops the operation before any write. Since a ListaRegistro frees its
 * records when destroyed, records that must outlive one list or enter another go through
 * CopiaRegistro.
 */
#include "foundation/ListasSalvas.h"

#include "foundation/FuncoesMemoria.h"
#include "foundation/Lista.h"
#include "foundation/ListaRegistro.h"
#include "foundation/Registro.h"
#include "foundation/biblsalvadados.h"

#include <vector>

namespace {

const char* ChaveLista(int32_t flag) {
    // Any flag other than 1 selects "13".
    return flag == 1 ? "14" : "13";
}

// A record of our own with the same binary form.
Registro* CopiaRegistro(const Registro* registro) {
    // Serializing and parsing again gives a record that shares no storage with the original. One
    // without a binary form yields null.
    const int32_t n = RegistroTamanho(registro);
    if (n <= 0) return nullptr;
    std::vector<uint8_t> forma(static_cast<std::size_t>(n));
    if (RegistroSerializa(registro, forma.data(), n) != n) return nullptr;
    return RegistroCarrega(forma.data(), n);
}

} // namespace

ListaRegistro* CarregaListaRegistros(const char* chave) {
    std::vector<uint8_t> dados(kTamanhoListaSalva);
    SituacaoChave situacao = SituacaoChave::Ausente;
    const int32_t n = LeChaveSituacao(chave, dados.data(), kTamanhoListaSalva, kParTerminal,
                                      &situacao);
    // A list that exists but cannot be read is never replaced by a new one: it is set aside
    // first, or, when that is not possible, nothing is loaded (and nothing rewritten).
    if (situacao == SituacaoChave::Falha) return nullptr;
    if (situacao == SituacaoChave::Ilegivel && SeparaChaveIlegivel(chave, kParTerminal) != 0)
        return nullptr;
    // A length below 4 parses as an empty list, which callers can append to like any other.
    return ListaRegistroCarrega(dados.data(), n);
}

int32_t GravaListaRegistros(const ListaRegistro* lista, const char* chave) {
    const int32_t n = ListaRegistroTamanho(lista);
    // Size 0 stands for a null list. A form above kTamanhoListaSalva would not fit the buffer that
    // CarregaListaRegistros reads into.
    if (n <= 0 || n > kTamanhoListaSalva) return 0;
    std::vector<uint8_t> dados(static_cast<std::size_t>(n));
    if (ListaRegistroSerializa(lista, dados.data(), n) != n) return 0;
    return GravaChave(chave, dados.data(), n, kParTerminal);
}

int32_t InsereRegistroListaSalva(const Registro* registro, uint8_t tipo, int32_t flag) {
    ListaRegistro* lista = CarregaListaRegistros(ChaveLista(flag));
    if (!lista) return 0;
    int32_t gravados = 0;
    // The list takes ownership and the type is changed, so the caller's const record cannot be
    // used itself.
    Registro* copia = CopiaRegistro(registro);
    if (copia) {
        RegistroDefineTipo(copia, tipo);
        // Once inserted, the copy is freed along with the list; only a refused one is released
        // separately.
        if (ListaRegistroInsere(lista, copia) == 0)
            gravados = GravaListaRegistros(lista, ChaveLista(flag));
        else
            RegistroLibera(copia);
    }
    ListaRegistroDestroi(lista);
    return gravados;
}

Lista* FiltraRegistrosListaSalva(uint8_t tipo, int32_t flag) {
    ListaRegistro* salva = CarregaListaRegistros(ChaveLista(flag));
    if (!salva) return nullptr;
    Lista* resultado = ListaCriaHandle();
    if (resultado) {
        for (auto* r = static_cast<Registro*>(ListaObtemPrimeiro(salva->registros)); r;
             r = static_cast<Registro*>(ListaObtemProximo(salva->registros))) {
            if (!RegistroTipoIgual(r, tipo)) continue;
            // The loaded records die with salva below, so the result needs its own copies.
            Registro* copia = CopiaRegistro(r);
            if (copia && !ListaInsereFim(resultado, copia)) RegistroLibera(copia);
        }
    }
    ListaRegistroDestroi(salva);
    return resultado;
}

bool RegistroConfirmado(const Registro* registro) {
    uint8_t marca = 0;
    // Only the call's result decides; the byte read into marca is not examined.
    return registro && RegistroObtemCampo(registro, kCampoRegistroConfirmado, &marca, 1) == 1;
}

int32_t FiltraListaSalva(int32_t flag, DecisaoRegistroSalvo decide, void* contexto) {
    const char* chave = ChaveLista(flag);
    ListaRegistro* salva = CarregaListaRegistros(chave);
    if (!salva) return -1;
    // Kept records are copied here while salva remains the source of the walk. If decide makes a
    // record grow, salva's total no longer fits, but nova's is built from the copies' own sizes.
    ListaRegistro* nova = ListaRegistroCria();
    int32_t removidos = 0;
    bool mudou = false, falhou = !nova;
    for (auto* r = static_cast<Registro*>(ListaObtemPrimeiro(salva->registros)); r && !falhou;
         r = static_cast<Registro*>(ListaObtemProximo(salva->registros))) {
        // A change is recognised by the binary size, as when decide adds a field.
        const int32_t antes = RegistroTamanho(r);
        if (!decide(r, contexto)) {
            ++removidos;
            continue;
        }
        if (RegistroTamanho(r) != antes) mudou = true;
        Registro* copia = CopiaRegistro(r);
        if (!copia || ListaRegistroInsere(nova, copia) != 0) {
            RegistroLibera(copia);
            falhou = true;
        }
    }
    int32_t resultado = removidos;
    // After a failure nothing is written, although decide has already run for the records up to
    // that point. An unchanged list is not rewritten either and gives 0.
    if (falhou)
        resultado = -1;
    else if ((removidos > 0 || mudou) && GravaListaRegistros(nova, chave) <= 0)
        resultado = -1;
    // nova may be null here; ListaRegistroDestroi accepts that.
    ListaRegistroDestroi(nova);
    ListaRegistroDestroi(salva);
    return resultado;
}

void MarcaRegistrosConfirmados(uint8_t tipo) {
    for (int32_t flag : {0, 1})
        FiltraListaSalva(
            flag,
            [](Registro* r, void* t) {
                // Skipping marked records makes repeated calls harmless: the second finds the
                // field present, no size changes and neither list is written.
                if (RegistroTipoIgual(r, *static_cast<uint8_t*>(t)) && !RegistroConfirmado(r)) {
                    const uint8_t marca = 1;
                    // The rewrite depends on this field changing the record's size, since the
                    // callback keeps every record.
                    RegistroInsereCampo(r, kCampoRegistroConfirmado, 1, &marca);
                }
                return true;
            },
            &tipo);
}
