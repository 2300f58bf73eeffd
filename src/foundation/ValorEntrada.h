// Value slot shared by the keyed tables (TabelaHash, Vetor): either an owned tracked
// copy of length + 1 bytes (always NUL-terminated) or a caller's pointer kept as is.
#pragma once
#include <cstdint>

struct ValorEntrada {
    void* valor;
    uint16_t tamanho;
    uint8_t possuido;
};

// Largest value length a slot records.
constexpr int32_t kValorEntradaTamanhoMaximo = 0xFFFF;

// copy != 0: the slot gets a new owned copy of the data (zeros when data is NULL) and
// an owned old value is released afterwards, so data may point into it. copy == 0: an
// owned old value is released and the pointer is kept. On no memory the slot is left
// unchanged and false is returned. The length must be 0..kValorEntradaTamanhoMaximo.
bool ValorEntradaDefine(ValorEntrada& v, const void* dados, int32_t tamanho, int32_t copia);
// Releases an owned value (wiped over its length first when apaga is set) and clears
// the slot.
void ValorEntradaLibera(ValorEntrada& v, bool apaga);
