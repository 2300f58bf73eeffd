// Writes the NUL-terminated text fields of a request one after the other into the request
// buffer, from its start. A field that does not fit marks the request as exceeded, wipes
// what was cut and writes nothing more; the sender then refuses the request (-100), so a
// cut request never reaches the server.
#pragma once
#include "foundation/FuncoesString.h"
#include "messages/RequisicaoNavro.h"
#include "session/ArmazemCampos.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

// The slot's text when it holds one, else nullptr.
inline const char* CampoPreenchido(int32_t slot) {
    const char* t = ObtemCampo(slot);
    return (t && *t) ? t : nullptr;
}
inline const char* CampoOuVazio(const char* t) {
    return t ? t : "";
}
// The slot reduced in place to its digits without leading zeros; "" when empty.
inline const char* CampoDigitosSemZeros(int32_t slot) {
    char* t = ObtemCampo(slot);
    if (!t) return "";
    ExtraiDigitosSemZeros(t);
    return t;
}

class EscritorCampos {
  public:
    EscritorCampos() {
        LimpaRequisicaoNavro();
        inicio_ = RequisicaoNavro();
        fim_ = inicio_ ? inicio_ + kTamanhoRequisicaoNavro : nullptr;
        pos_ = atual_ = inicio_;
        excedida_ = inicio_ == nullptr;
    }

    // Pieces of the field being written.
    EscritorCampos& P(const char* t, std::size_t n) {
        if (excedida_) return *this;
        if (static_cast<std::size_t>(fim_ - atual_) < n + 1) return Excede();
        if (n) std::memcpy(atual_, t, n); // an empty piece may come without its text
        atual_ += n;
        return *this;
    }
    EscritorCampos& P(const char* t) { return P(CampoOuVazio(t), std::strlen(CampoOuVazio(t))); }
    EscritorCampos& P(char c) { return P(&c, 1); }
    // Ends the field with its NUL.
    EscritorCampos& Fim() {
        if (excedida_) return *this;
        if (atual_ >= fim_) return Excede();
        *atual_++ = 0;
        pos_ = atual_;
        return *this;
    }

    EscritorCampos& Texto(const char* t) { return P(t).Fim(); }
    // Fields written by another part (bytes written with their NULs, 0 none, -1 no room).
    EscritorCampos& Externo(int32_t (*escreve)(char* posicao, int32_t tamanho)) {
        if (excedida_) return *this;
        const int32_t n = escreve(atual_, static_cast<int32_t>(fim_ - atual_));
        if (n < 0) return Excede();
        atual_ += n;
        pos_ = atual_;
        return *this;
    }
    EscritorCampos& Campo(int32_t slot) { return Texto(ObtemCampo(slot)); }
    EscritorCampos& CampoDigitos(int32_t slot) { return Texto(CampoDigitosSemZeros(slot)); }
    EscritorCampos& Numero(int32_t n) {
        char t[16];
        std::snprintf(t, sizeof t, "%d", n);
        return Texto(t);
    }
    // tag + the slot's text, only when the slot holds one.
    EscritorCampos& Tag(const char* tag, int32_t slot) {
        if (const char* v = CampoPreenchido(slot)) P(tag).P(v).Fim();
        return *this;
    }
    EscritorCampos& TagDigitos(const char* tag, int32_t slot) {
        if (CampoPreenchido(slot)) P(tag).P(CampoDigitosSemZeros(slot)).Fim();
        return *this;
    }
    // tag + a + separator + b, only when both slots hold a text.
    EscritorCampos& TagPar(const char* tag, int32_t a, char separador, int32_t b,
                           bool digitosB = false) {
        if (CampoPreenchido(a) && CampoPreenchido(b))
            P(tag)
                .P(ObtemCampo(a))
                .P(separador)
                .P(digitosB ? CampoDigitosSemZeros(b) : ObtemCampo(b))
                .Fim();
        return *this;
    }
    EscritorCampos& Se(bool condicao, const char* texto) {
        if (condicao) Texto(texto);
        return *this;
    }

    // The standard fields (they mark the buffer's own overflow as well).
    EscritorCampos& Rede() { return Padrao(MontaCampoRede(pos_)); }
    EscritorCampos& Adm() { return Padrao(MontaCampoADM(pos_)); }
    // Card data; its offset becomes the header word.
    EscritorCampos& Cartao() {
        if (excedida_) return *this;
        palavra_ = Deslocamento();
        if (MontaCampoDadosCartao(&pos_) == 0) return Excede();
        atual_ = pos_;
        return *this;
    }
    // A card number of its own slot or text as the card field.
    EscritorCampos& CartaoTexto(const char* t) {
        if (excedida_) return *this;
        palavra_ = Deslocamento();
        return Texto(t);
    }
    // "1" when track 2 is present, else "2".
    EscritorCampos& Entrada() { return Texto(CampoPreenchido(7) ? "1" : "2"); }

    bool Excedida() const { return excedida_; }
    uint16_t Palavra() const { return palavra_; }
    int32_t Tamanho() const { return inicio_ ? static_cast<int32_t>(pos_ - inicio_) : 0; }

  private:
    EscritorCampos& Excede() {
        excedida_ = true;
        if (inicio_) {
            // Nothing of a cut field (card data among them) stays behind.
            ApagaBufferSeguro(pos_, static_cast<std::size_t>(fim_ - pos_));
            atual_ = pos_;
        }
        return *this;
    }
    EscritorCampos& Padrao(int32_t n) {
        if (excedida_) return *this;
        if (n == 0) return Excede();
        pos_ += n;
        atual_ = pos_;
        return *this;
    }
    uint16_t Deslocamento() const { return static_cast<uint16_t>(pos_ - inicio_); }

    char* inicio_ = nullptr;
    char* fim_ = nullptr;
    char* pos_ = nullptr;   // after the last complete field
    char* atual_ = nullptr; // end of the field being written
    bool excedida_ = false;
    uint16_t palavra_ = 0;
};
