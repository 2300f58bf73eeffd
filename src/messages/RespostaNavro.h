// The reply object: the service records of a reply, parsed in order, searched by code and
// by a prefix of their data.
#pragma once
#include "foundation/Lista.h"
#include "messages/ServicoNavro.h"

#include <cstdint>

struct RespostaNavroObjeto {
    Lista* servicos; // of ServicoNavro*, in reply order
};
using hRespNavro = RespostaNavroObjeto*;

// Parses every record of the reply. NULL for NULL data, a length below 1, no memory, or any
// malformed record (length 0, or running past the reply).
hRespNavro RespostaNavroCria(const void* resposta, int32_t tamanho);
// Frees every record and the object (NULL accepted); NULL.
hRespNavro RespostaNavroLibera(hRespNavro resposta);
// The first record of that code whose data begin with the prefix (length 0 matches every
// record of the code); NULL when none.
ServicoNavro* RespostaNavroLocalizaServico(hRespNavro resposta, uint8_t codigo,
                                           const void* prefixo, int32_t tamanhoPrefixo);
// A NUL-terminated tracked copy of the data of the first match (prefix text or NULL); NULL
// when there is none or its length is 0. The caller frees it with MEMORIA_LIBERA.
char* RespostaNavroObtemServico(hRespNavro resposta, uint8_t codigo, const char* prefixo);
// Copies the data of the first match (not terminated) and returns their length; 0 when
// there is no match, the length is 0 or the data do not fit (nothing copied).
int32_t RespostaNavroCopiaServico(hRespNavro resposta, uint8_t codigo, const void* prefixo,
                                  int32_t tamanhoPrefixo, void* buffer, int32_t tamanho);
// A new list of NUL-terminated tracked copies of the data of every match with data, in
// reply order (empty when none); NULL only for a NULL object. Destroy it with
// ListaDestroiLiberandoItens.
Lista* RespostaNavroListaServicos(hRespNavro resposta, uint8_t codigo, const char* prefixo);
// In "A:1;B:22;C:3", the whole item of the key ("B:22") as a tracked copy; NULL when either
// argument is NULL, the text is not longer than the key, or the key is absent. Only whole
// keys match.
char* RespostaNavroObtemChaveValor(const char* texto, const char* chave);
