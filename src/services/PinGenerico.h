// Prepaid e-PIN sale: game credits (function 655) and other prepaid codes (656). The publisher
// and value lists of the server, the sale with its payment form or left to the host, the
// working key of each sale wrapped under the installation's transport key, the e-PIN
// deciphered from the reply into the receipt, and the e-PIN paid by card.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

void RegistraModuloPinGenerico();

// 1 while the e-PIN flows collect the payment form themselves (the reset value).
int32_t ModoPinGenerico();

struct PublisherPin {
    std::string autorizador; // 3 characters
    std::string filial;      // 11 characters
    std::string nome;        // at most 99, trimmed
};
// The publisher list after "017" and its kind letter: groups of publishers, read only
// inside the bytes given. The number of publishers kept.
int32_t LeListaPublishersPin(std::string_view dados, std::vector<PublisherPin>& saida);

// The e-PIN in clear, in one tracked heap block wiped before release.
class PinClaro {
  public:
    PinClaro() = default;
    ~PinClaro() { Libera(); }
    PinClaro(const PinClaro&) = delete;
    PinClaro& operator=(const PinClaro&) = delete;
    // n bytes copied and a NUL; false when memory is exhausted.
    bool Copia(const char* dados, int32_t n);
    void Libera();
    const char* Texto() const { return texto_; }
    int32_t Tamanho() const { return tamanho_; }

  private:
    char* texto_ = nullptr;
    int32_t tamanho_ = 0;
};

// The e-PIN record of a sale reply (the data after "017"): 'P' or 'I', '1' when enciphered,
// 3 digits n (length in clear), 3 digits m (length of the data), the data. An enciphered
// e-PIN is the hexadecimal text of DES blocks under the working key, which is the protected
// key (hexadecimal, at least 16 characters; the first 8 bytes serve) deciphered under the
// transport key. 0 with the e-PIN's n bytes; -1 when the record is dropped: data past the
// record, a key too short, hexadecimal of odd length or with other characters, a length
// not a whole number of blocks, or fewer bytes than announced.
int32_t LeRegistroPinGenerico(std::string_view registro, const char* chaveProtegida,
                              const uint8_t transporte[8], PinClaro& pin);
