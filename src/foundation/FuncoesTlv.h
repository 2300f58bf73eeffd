// EMV BER-TLV data read and written as binary bytes or as hex text (two characters a byte),
// and the value lengths and formats of the EMV tags the library handles and of the private
// tags of the fleet-card network.
//
// Data come from chip cards and server replies: every read is bounded by the length
// given, and a tag, length or value that does not fit ends the walk as malformed.
#pragma once
#include <cstddef>
#include <cstdint>

// Units of the data: bytes, or hex characters (lengths then count characters).
enum class TlvModo : int32_t { Binario = 0, TextoHex = 1 };

// Where a search found its item; lengths in units of the mode.
struct TlvResultado {
    int32_t tamanhoItem;  // tag, length and value
    int32_t tamanhoValor;
    const uint8_t* inicioTag;
    const uint8_t* inicioValor;
};

// The byte at unit *contador of the tamanho units of dados; advances *contador by 1
// (binary) or 2 (hex). 0-255, or -1 when it lies outside the data or is not hex.
int32_t TlvLeByte(const uint8_t* dados, int32_t tamanho, TlvModo modo, int32_t* contador);
// A one- or two-byte tag (a second byte follows when the low 5 bits of the first are all
// 1): tag = first x 256 + second. Units consumed; 0 when truncated or when the tag goes on
// past two bytes.
int32_t TlvLeTag(const uint8_t* dados, int32_t tamanho, TlvModo modo, uint16_t* tag);
// The length: short form below 0x80, 0x81 with one byte, 0x82 with two (big-endian); in
// hex mode the length given back counts characters (doubled). Units consumed; 0 for any
// other long form or when truncated.
int32_t TlvLeTamanho(const uint8_t* dados, int32_t tamanho, TlvModo modo, int32_t* valor);

// Walks the items in order; an item that fits is compared with tag, and the value of a
// constructed template (format class 5) is searched before the walk goes past it. 0 found,
// -1 NULL data or tamanho < 1, -2 not found or the data end malformed first.
int32_t TlvBuscaTagRecursiva(const uint8_t* dados, int32_t tamanho, TlvModo modo, uint16_t tag,
                             TlvResultado* resultado);
// The value of the first item with the tag, its length in *tamanhoValor; NULL (and 0) when
// there is none.
const uint8_t* TlvBuscaTagModo(const uint8_t* dados, int32_t tamanho, TlvModo modo,
                               uint16_t tag, int32_t* tamanhoValor);
const uint8_t* TlvBuscaTag(const uint8_t* dados, int32_t tamanho, uint16_t tag,
                           int32_t* tamanhoValor);
// Hex text up to its NUL; the length is in characters.
const char* TlvBuscaTagHex(const char* texto, uint16_t tag, int32_t* tamanhoValor);

// Appends one item as hex text to texto (a buffer of tamanho bytes): the tag (4 digits
// above 0xFF, else 2), the length and the value. formato 3 (numeric): the digits
// right-aligned in 2 x tamanhoFixo digits with '0' on the left (the last ones when longer),
// or without a fixed length with a '0' in front of an odd count; formato 1
// (alphanumeric): the characters, cut to and blank-padded to tamanhoFixo when it is given,
// written as hex; any other format: valor is hex text already (an even count of hex
// digits). Lengths of 128 or more take the long form 81 xx or 82 xxxx. Returns texto, or
// NULL with texto unchanged when the item does not fit or valor is not valid hex text.
char* TlvAcrescentaCampo(char* texto, std::size_t tamanho, uint16_t tag, int32_t formato,
                         int32_t tamanhoFixo, const char* valor);

// Bit n of the bytes, the most significant bit of byte 0 first; padrao when n < 0 or
// n / 8 >= tamanho.
int32_t TestaBitVetorBytes(const uint8_t* bytes, int32_t tamanho, int32_t n, int32_t padrao);

// Fixed value length in bytes of an EMV tag; -1 variable or not listed.
int32_t TlvTamanhoFixoTag(uint16_t tag);
// Format class of an EMV tag: 1 alphanumeric, 2 binary, 3 numeric, 4 compressed numeric,
// 5 constructed template, 6 other templates; 0 not listed.
int32_t TlvFormatoTag(uint16_t tag);
// Fixed value length of a fleet-card private tag 9F50-9F7F or DF50-DF7F (and 9F10, 5);
// -1 variable, 0 unknown tag.
int32_t TamanhoTagNPTC(uint16_t tag);
// Format class 1-4 of a fleet-card private tag DF50-DFDA; 0 unknown tag.
int32_t FormatoTagNPTC(uint16_t tag);
