// A scripted host: answers ColetaCampo from a script and records every ColetaCampo and
// RecebeResultado call. While an instance lives it is the registered host.
//
// A script entry with an expected command matches a call of that command; an entry without
// one matches the next call that has an answer buffer. Calls without a buffer (messages,
// titles) that the next entry does not expect are answered 0 without consuming it. A call
// that needs an answer when no entry matches is recorded in erros and answered -1.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct RespostaRoteiro {
    std::optional<int32_t> comando;
    std::optional<int32_t> tipoCampo;
    std::string texto;
    int32_t retorno = 0;
};

struct ChamadaColetaRegistrada {
    int32_t comando;
    int32_t tipoCampo;
    int16_t minimo;
    int16_t maximo;
    std::string dados;
    bool temDados;
    bool temBuffer;
    std::string resposta;
    int32_t retorno;
};

struct ChamadaResultadoRegistrada {
    int32_t tipoCampo;
    std::string texto;
    int32_t retorno;
};

class HostRoteirizado {
  public:
    HostRoteirizado();
    ~HostRoteirizado();
    HostRoteirizado(const HostRoteirizado&) = delete;
    HostRoteirizado& operator=(const HostRoteirizado&) = delete;

    // Next answer to a prompt (any command with a buffer).
    HostRoteirizado& Responde(std::string texto, int32_t retorno = 0);
    // Next answer to a call of that command.
    HostRoteirizado& RespondeComando(int32_t comando, std::string texto, int32_t retorno = 0);
    HostRoteirizado& Acrescenta(RespostaRoteiro resposta);
    // Answers of RecebeResultado, in order (0 once they run out).
    HostRoteirizado& RespondeResultado(int32_t retorno);
    // Standing answer of a command whenever the script's next entry does not match it (the
    // interruption polls of a wait whose count depends on timing).
    HostRoteirizado& RespondeSempre(int32_t comando, std::string texto);

    std::size_t Pendentes() const { return roteiro_.size(); }
    // Calls of one command, in order.
    std::vector<ChamadaColetaRegistrada> ChamadasDe(int32_t comando) const;

    // Run at the start of every callback, before it is answered (a host that calls back).
    std::function<void(int32_t comando)> aoColetar;
    std::function<void(int32_t tipoCampo)> aoReceber;

    // Callbacks of the host running now (a memory check leaves the host's own blocks out).
    static inline int32_t chamadasEmCurso = 0;

    std::vector<ChamadaColetaRegistrada> coletas;
    std::vector<ChamadaResultadoRegistrada> resultados;
    std::vector<std::string> erros;

  private:
    friend struct HostRoteirizadoAcesso;
    int32_t Coleta(int32_t comando, int32_t tipoCampo, int16_t minimo, int16_t maximo,
                   const char* dados, char* buffer);
    int32_t Resultado(int32_t tipoCampo, const char* texto);

    std::deque<RespostaRoteiro> roteiro_;
    std::vector<std::pair<int32_t, std::string>> sempre_;
    std::deque<int32_t> respostasResultado_;
};
