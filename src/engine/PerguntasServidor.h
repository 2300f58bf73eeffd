// Questions of the server: fields that no flow table knows, described by the server
// ("PERG:" single questions, "LPERG:" a question list answered repeatedly or once per
// product), asked through the host, on the PIN pad or by a card swipe, and returned in the
// next request as "PERG:" fields, one "LPERG:" field or one "DADOS_LIVRES:" field.
// Everything here lives for one transaction.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PassoFluxo;

// Question types.
constexpr uint16_t PERGUNTA_CAMPO = 0;
constexpr uint16_t PERGUNTA_SENHA_PINPAD = 1;
constexpr uint16_t PERGUNTA_CARTAO = 2;
constexpr uint16_t PERGUNTA_HOST = 3;

struct PerguntaServidor {
    std::string codigo;
    std::string prompt;
    std::string tipoTexto; // kind of the list form: "V", "S", "N" or text
    uint16_t tipo = 0;
    uint16_t minimo = 0;
    uint16_t maximo = 0;
    int32_t numero = -1; // -1 when the text carries none
};

// One answer. The text may be card data or a PIN block: it is wiped when released.
class RespostaPergunta {
  public:
    RespostaPergunta(std::string codigo, const char* texto, uint16_t tipo);
    ~RespostaPergunta();
    RespostaPergunta(RespostaPergunta&& outra) noexcept;
    RespostaPergunta& operator=(RespostaPergunta&& outra) noexcept;
    RespostaPergunta(const RespostaPergunta&) = delete;
    RespostaPergunta& operator=(const RespostaPergunta&) = delete;

    const std::string& codigo() const { return codigo_; }
    const char* texto() const { return texto_.empty() ? "" : texto_.data(); }
    uint16_t tipo() const { return tipo_; }

  private:
    void Apaga();
    std::string codigo_;
    std::vector<char> texto_; // NUL-terminated
    uint16_t tipo_;
};
using ListaRespostas = std::vector<RespostaPergunta>;

// Replaces the question list with the questions of texto. formaLista: the "LPERG:" form
// (kind, '#' between questions, code 1025 first); numerado: each question starts with its
// number and the text is read from its start (else after its first ':'). The questions read.
int32_t InterpretaPerguntasPERG(const char* texto, int32_t formaLista, int32_t numerado);
const std::vector<PerguntaServidor>& ListaPerguntasServidor();

// Asks the questions into the running answers list (a new one). filtro: question numbers
// to ask, in that order, ended by a negative entry; nullptr asks all. 0, RET_PROXIMO (end
// of a repeated list), RET_VOLTA_1, RET_REPETE, -2, -4, -43, -100 or a PIN-pad code.
int32_t ColetaPerguntas(int32_t formaLista, int32_t repetida, const int32_t* filtro);

// Steps: the repeated question list ("LPERG:") and the single questions ("PERG:").
int32_t ColetaPerguntasLista(PassoFluxo* passo);
int32_t ExecutaPassoPerguntas(PassoFluxo* passo);

// The running answers list; the finished answers lists (one per repetition or product).
ListaRespostas& RespostasPerguntas();
std::vector<ListaRespostas>& ListasRespostasPerguntas();
// The answer given to question numero in the running list, or nullptr.
const char* ObtemRespostaPergunta(int32_t numero);

// Request data at posicao with tamanho bytes of room: bytes written (0 nothing to write),
// -1 when it does not fit (nothing is left half written that a caller would send).
int32_t MontaDadosPerguntas(char* posicao, int32_t tamanho);
int32_t MontaDadosListaPerguntas(char* posicao, int32_t tamanho);

// 1 when the text holds only digits, '/' and '-'.
int32_t ValidaDataResposta(const char* texto);
// All the answers at once, ';'-separated, for the codes 1025, 1026, 1027, 1028, 1046 and
// 4013. 0, RET_PROXIMO for an empty text, -20 for NULL, -4 without memory.
int32_t InterpretaRespostasHost(ListaRespostas& respostas, const char* texto);

// Field rules of the question run, one row per field type (the product rules of the
// product lists, the network modules' rows). preset: 0 answered without asking (the
// answer written to resposta), 1 ask, -1 error. prompt: a new prompt text into saida, or
// false to keep it. confere (may replace the answer): 0 accept, 1 refuse and ask again (it
// showed its message), -1 error.
struct RegraCampoPergunta {
    int32_t tipoCampo;
    int32_t (*preset)(char* resposta, int32_t tamanho);
    bool (*prompt)(const char* prompt, std::string& saida);
    int32_t (*confere)(std::string& resposta);
};
// Installs a row (replacing the row of the same field type); nullptr functions are skipped.
void DefineRegraCampoPergunta(const RegraCampoPergunta& regra);
// Removes every row (the end of the product steps).
void LimpaRegrasCampoPergunta();

// End of the transaction: the question list and every answers list.
void LiberaPerguntasServidor();
