/*
 * Turns a raw server reply into a list of service records and answers lookups on it.
 * RespostaNavroCria parses the bytes once, and the lookups then walk the same list from its head,
 * so the first match in reply order wins. The text and list lookups hand out copies that outlive
 * the reply, while RespostaNavroLocalizaServico returns a record the reply still owns. The key
 * search at the end works on plain text, such as a copy obtained here.
 */
#include "messages/RespostaNavro.h"

#include "foundation/FuncoesMemoria.h"

#include <cstring>

namespace {

void LiberaServico(void* item) {
    ServicoNavroLibera(static_cast<ServicoNavro*>(item));
}

// Reserves n + 1 bytes because record data carry no terminator. With n of 0 the result is an empty
// string and dados is not read.
char* CopiaTerminada(const void* dados, std::size_t n) {
    char* copia = static_cast<char*>(MEMORIA_ALOCA(n + 1));
    if (!copia) return nullptr;
    if (n) std::memcpy(copia, dados, n);
    copia[n] = 0;
    return copia;
}

int32_t TamanhoPrefixo(const char* prefixo) {
    return prefixo ? static_cast<int32_t>(std::strlen(prefixo)) : 0;
}

} // namespace

hRespNavro RespostaNavroCria(const void* resposta, int32_t tamanho) {
    if (!resposta || tamanho < 1) return nullptr;
    auto* objeto = static_cast<hRespNavro>(MEMORIA_ALOCA(sizeof(RespostaNavroObjeto)));
    if (!objeto) return nullptr;
    objeto->servicos = ListaCriaHandle();
    if (!objeto->servicos) {
        MEMORIA_LIBERA(objeto);
        return nullptr;
    }
    const auto* p = static_cast<const uint8_t*>(resposta);
    int32_t posicao = 0;
    while (posicao < tamanho) {
        int32_t consumidos = 0;
        ServicoNavro* s = ServicoNavroCria(p + posicao, tamanho - posicao, &consumidos);
        // A record that failed to enter the list is not yet owned by it, so it is released on its
        // own before the object. One bad record discards the whole reply.
        if (!s || !ListaInsereFim(objeto->servicos, s)) {
            ServicoNavroLibera(s);
            return RespostaNavroLibera(objeto);
        }
        // The next record starts where this one ended, so the parser must report at least one byte
        // consumed or the loop would not advance.
        posicao += consumidos;
    }
    return objeto;
}

hRespNavro RespostaNavroLibera(hRespNavro resposta) {
    if (!resposta) return nullptr;
    ListaDestroiComCallback(resposta->servicos, LiberaServico);
    MEMORIA_LIBERA(resposta);
    return nullptr;
}

// The pointer is valid only until RespostaNavroLibera; the caller must not free it.
ServicoNavro* RespostaNavroLocalizaServico(hRespNavro resposta, uint8_t codigo,
                                           const void* prefixo, int32_t tamanhoPrefixo) {
    if (!resposta || !resposta->servicos) return nullptr;
    for (NoLista* no = resposta->servicos->cabeca; no; no = no->proximo) {
        auto* s = static_cast<ServicoNavro*>(no->item);
        if (ServicoNavroTestaCodigo(s, codigo) && ServicoNavroTestaPrefixo(s, prefixo, tamanhoPrefixo))
            return s;
    }
    return nullptr;
}

char* RespostaNavroObtemServico(hRespNavro resposta, uint8_t codigo, const char* prefixo) {
    ServicoNavro* s = RespostaNavroLocalizaServico(resposta, codigo, prefixo, TamanhoPrefixo(prefixo));
    // Only the first match counts: if it is empty the result is NULL, even when a later match has
    // data.
    if (!s || s->tamanho == 0) return nullptr;
    return CopiaTerminada(s->dados, s->tamanho);
}

int32_t RespostaNavroCopiaServico(hRespNavro resposta, uint8_t codigo, const void* prefixo,
                                  int32_t tamanhoPrefixo, void* buffer, int32_t tamanho) {
    ServicoNavro* s = RespostaNavroLocalizaServico(resposta, codigo, prefixo, tamanhoPrefixo);
    if (!s || s->tamanho == 0) return 0;
    return ServicoNavroCopiaDados(s, buffer, tamanho);
}

Lista* RespostaNavroListaServicos(hRespNavro resposta, uint8_t codigo, const char* prefixo) {
    if (!resposta) return nullptr;
    Lista* lista = ListaCriaHandle();
    if (!lista || !resposta->servicos) return lista;
    const int32_t n = TamanhoPrefixo(prefixo);
    for (NoLista* no = resposta->servicos->cabeca; no; no = no->proximo) {
        auto* s = static_cast<ServicoNavro*>(no->item);
        if (!ServicoNavroTestaCodigo(s, codigo) || !ServicoNavroTestaPrefixo(s, prefixo, n) ||
            s->tamanho == 0)
            continue;
        char* copia = CopiaTerminada(s->dados, s->tamanho);
        // On failure the partial list goes too, so a shortened list is not mistaken for a complete
        // one.
        if (!copia || !ListaInsereFim(lista, copia)) {
            MEMORIA_LIBERA(copia);
            ListaDestroiLiberandoItens(lista);
            return nullptr;
        }
    }
    return lista;
}

char* RespostaNavroObtemChaveValor(const char* texto, const char* chave) {
    if (!texto || !chave) return nullptr;
    const std::size_t nt = std::strlen(texto);
    const std::size_t nc = std::strlen(chave);
    // Guarantees that texto[nc] below lies inside the text.
    if (nt <= nc) return nullptr;
    const char* inicio = nullptr;
    if (std::strncmp(texto, chave, nc) == 0 && texto[nc] == ':') {
        inicio = texto;
    } else {
        // Keys count only right after a ';'. For "B" in "A:1;B:22;C:3" the ';' at index 3 gives a
        // start of 4, the next is at 8, and 4 bytes are copied.
        for (const char* p = std::strchr(texto, ';'); p; p = std::strchr(p + 1, ';'))
            if (std::strncmp(p + 1, chave, nc) == 0 && p[1 + nc] == ':') {
                inicio = p + 1;
                break;
            }
    }
    if (!inicio) return nullptr;
    const char* fim = std::strchr(inicio, ';');
    const std::size_t n = fim ? static_cast<std::size_t>(fim - inicio) : std::strlen(inicio);
    return CopiaTerminada(inicio, n);
}
