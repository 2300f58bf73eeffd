// The sample server's rules behind the host's transport functions (ConfiguraIntComunicacao):
// the frames the library sends are answered in-process, with no socket, so a sale through
// the C API runs the same on every system (the Wine run included). One at a time.
#pragma once
#include "CliNavro.h"
#include "servidor/QuadrosServidor.h"
#include "servidor/RegrasServidor.h"

#include <cstdint>
#include <vector>

class ServidorHostRegras {
  public:
    explicit ServidorHostRegras(RegrasServidor regras);
    ~ServidorHostRegras();
    ServidorHostRegras(const ServidorHostRegras&) = delete;
    ServidorHostRegras& operator=(const ServidorHostRegras&) = delete;

    // Hands the five transport functions to the library. ConfiguraIntComunicacao's result.
    int32_t Instala();
    // The headers of the requests answered, in order.
    const std::vector<CabecalhoRequisicao>& Recebidas() const { return recebidas_; }

  private:
    static int32_t CLINAVRO_CALL Conecta(char*, uint16_t, uint16_t, char*);
    static int32_t CLINAVRO_CALL Desconecta();
    static int32_t CLINAVRO_CALL Envia(char* buffer, int32_t tamanho, char*);
    static int32_t CLINAVRO_CALL Recebe(char* buffer, int32_t tamanho, char*);
    static int32_t CLINAVRO_CALL Status();
    void Atende();

    RespondedorRegras respondedor_;
    bool conectado_ = false;
    std::vector<uint8_t> entrada_, saida_;
    std::vector<CabecalhoRequisicao> recebidas_;
};
