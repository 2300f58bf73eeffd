// The simulated shared PIN-pad library (tests/support/libs/PinPadCompartilhadoSimulado.cpp)
// seen from a test: the file opened with dlopen (the loader gives the library and the test
// the same instance), its SimuladorPP* controls, and the card outputs laid out as the
// device writes them.
#pragma once
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

class PinPadSimulado {
  public:
    explicit PinPadSimulado(const std::string& caminho) {
        handle_ = dlopen(caminho.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) throw std::runtime_error(dlerror());
        Chama<void (*)()>("SimuladorPPReinicia")();
    }
    ~PinPadSimulado() {
        if (handle_) dlclose(handle_);
    }
    PinPadSimulado(const PinPadSimulado&) = delete;
    PinPadSimulado& operator=(const PinPadSimulado&) = delete;

    void Porta(const char* porta) { Chama<void (*)(const char*)>("SimuladorPPDefinePorta")(porta); }
    // "1*3,2:texto,0"; a final '+' repeats the last step for ever.
    void Roteiro(const char* entrada, const char* roteiro) {
        Chama<void (*)(const char*, const char*)>("SimuladorPPRoteiro")(entrada, roteiro);
    }
    void Evento(const std::string& saida) {
        Chama<void (*)(const char*)>("SimuladorPPDefineEvento")(saida.c_str());
    }
    void SaidaCartao(const std::string& saida) {
        Chama<void (*)(const char*)>("SimuladorPPDefineSaidaCartao")(saida.c_str());
    }
    // The card of the read after the current one.
    void ProximaSaidaCartao(const std::string& saida) {
        Chama<void (*)(const char*)>("SimuladorPPProximaSaidaCartao")(saida.c_str());
    }
    void SaidaGenerica(const std::string& saida) {
        Chama<void (*)(const char*)>("SimuladorPPDefineSaidaGenerica")(saida.c_str());
    }
    void ProximaSaidaGenerica(const std::string& saida) {
        Chama<void (*)(const char*)>("SimuladorPPProximaSaidaGenerica")(saida.c_str());
    }
    void Info(int32_t indice, int32_t codigo, const std::string& texto) {
        Chama<void (*)(int32_t, int32_t, const char*)>("SimuladorPPDefineInfo")(indice, codigo, texto.c_str());
    }
    void SC5000(const char* serie, const char* trilha1, const char* trilha2) {
        Chama<void (*)(const char*, const char*, const char*)>("SimuladorPPDefineSC5000")(
            serie, trilha1, trilha2);
    }
    // The device refuses entries whose minimum length is below minimo.
    void MinimoSenha(int32_t minimo) { Chama<void (*)(int32_t)>("SimuladorPPDefineMinimoSenha")(minimo); }
    void Senha(const char* digitos) { Chama<void (*)(const char*)>("SimuladorPPDefineSenha")(digitos); }
    void ChaveMestra(int32_t indice, uint8_t chave[16]) {
        Chama<void (*)(int32_t, uint8_t*)>("SimuladorPPChaveMestra")(indice, chave);
    }
    void ChaveDukpt(uint8_t chave[16]) { Chama<void (*)(uint8_t*)>("SimuladorPPChaveDukpt")(chave); }
    // The callbacks it is given are a remote device's read and command.
    void DispositivoRemoto(bool ativo) { Chama<void (*)(int32_t)>("SimuladorPPDispositivoRemoto")(ativo ? 1 : 0); }
    std::string UltimoBloco() {
        char b[17] = {};
        Chama<void (*)(char*)>("SimuladorPPUltimoBloco")(b);
        return b;
    }
    // Key index 3: 0 under its master key, 1 provisioned for capture, 2 the key text itself.
    void ModoIndice3(int32_t modo) { Chama<void (*)(int32_t)>("SimuladorPPModoIndice3")(modo); }
    // The capture scrambler key the device holds (nullptr: the built-in one).
    int32_t EmbaralhamentoCaptura(const char* hex) {
        return Chama<int32_t (*)(const char*)>("SimuladorPPEmbaralhamentoCaptura")(hex);
    }
    // Digits of the next entries, "123,4567".
    void Senhas(const char* lista) { Chama<void (*)(const char*)>("SimuladorPPDefineSenhas")(lista); }
    // After that many more reads of the index, it answers codigo and texto.
    void TrocaInfo(int32_t indice, int32_t leituras, int32_t codigo, const std::string& texto) {
        Chama<void (*)(int32_t, int32_t, int32_t, const char*)>("SimuladorPPTrocaInfo")(
            indice, leituras, codigo, texto.c_str());
    }
    void VerificaTabelas(bool ativo) { Chama<void (*)(int32_t)>("SimuladorPPVerificaTabelas")(ativo ? 1 : 0); }
    // Logging off (a benchmark's many calls) or on.
    void RegistraLog(bool ativo) { Chama<void (*)(int32_t)>("SimuladorPPRegistraLog")(ativo ? 1 : 0); }
    void LimpaTabelas() { Chama<void (*)()>("SimuladorPPLimpaTabelas")(); }
    void CartaoChip(const char* pan, int32_t cvm, int32_t decisao) {
        Chama<void (*)(const char*, int32_t, int32_t)>("SimuladorPPDefineCartaoChip")(pan, cvm, decisao);
    }
    // GoOnChip flags 2 to 5, four digits ("" the default ones).
    void FlagsGoOnChip(const char* flags) {
        Chama<void (*)(const char*)>("SimuladorPPFlagsGoOnChip")(flags);
    }
    // FinishChip decision (-1 from the issuer's data) and issuer-script results.
    void FinishChip(int32_t decisao, const char* scripts) {
        Chama<void (*)(int32_t, const char*)>("SimuladorPPDefineFinishChip")(decisao, scripts);
    }
    // The last GoOnChip input whole.
    std::string UltimoGoOnChip() {
        char b[2048] = {};
        Chama<void (*)(char*, int32_t)>("SimuladorPPUltimoGoOnChip")(b, sizeof b);
        return b;
    }
    std::string UltimoFinish() {
        char b[2048] = {};
        Chama<void (*)(char*, int32_t)>("SimuladorPPUltimoFinish")(b, sizeof b);
        return b;
    }
    // The version loaded, then its records, one a line.
    std::vector<std::string> Tabelas() { return Linhas("SimuladorPPTabelas"); }
    bool Aberto() { return Chama<int32_t (*)()>("SimuladorPPAberto")() != 0; }
    void LimpaLog() { Chama<void (*)()>("SimuladorPPLimpaLog")(); }
    // The calls so far, one "Name(args)=result" a line.
    std::vector<std::string> Log() { return Linhas("SimuladorPPLog"); }
    // Calls of one entry (the text between the parentheses, then "=result").
    std::vector<std::string> Chamadas(const std::string& entrada) {
        std::vector<std::string> v;
        for (const auto& l : Log())
            if (l.rfind(entrada + "(", 0) == 0) v.push_back(l.substr(entrada.size() + 1));
        return v;
    }
    // The same without the calls that found the device closed (15).
    std::vector<std::string> ChamadasAberto(const std::string& entrada) {
        std::vector<std::string> v;
        for (auto& c : Chamadas(entrada))
            if (c != ")=15") v.push_back(c);
        return v;
    }
    bool Chamou(const std::string& entrada) { return !Chamadas(entrada).empty(); }

    // PP_CheckEvent output of a magnetic card (event '1').
    static std::string EventoMagnetico(const std::string& t1, const std::string& t2,
                                       const std::string& t3) {
        return "1" + Variavel(2, 76, t1) + Variavel(2, 37, t2) + Variavel(3, 104, t3);
    }

    struct Cartao {
        int32_t tipo = 0, status = 0, aplicacao = 1, adquirente = 1, indiceAid = 0;
        std::string trilha1, trilha2, trilha3, pan;
        int32_t sequencia = 0;
        std::string rotulo, servico, nome, validade, segundoNumero, campo337 = "   ", campo340;
    };
    // PP_GetCard output laid out field by field.
    static std::string SaidaDe(const Cartao& c) {
        char cab[10];
        std::snprintf(cab, sizeof cab, "%02d%1d%02d%02d%02d", c.tipo, c.status, c.aplicacao,
                      c.adquirente, c.indiceAid);
        char seq[3];
        std::snprintf(seq, sizeof seq, "%02d", c.sequencia);
        std::string s = cab;
        s += Variavel(2, 76, c.trilha1) + Variavel(2, 37, c.trilha2) + Variavel(3, 104, c.trilha3) +
             Variavel(2, 19, c.pan) + seq + Fixo(16, c.rotulo) + Fixo(3, c.servico) +
             Fixo(26, c.nome) + Fixo(6, c.validade) + Variavel(2, 19, c.segundoNumero) +
             std::string(8, '0') + Fixo(3, c.campo337);
        char l[4];
        std::snprintf(l, sizeof l, "%03zu", c.campo340.size());
        return s + l + c.campo340;
    }
    static std::string Variavel(int largura, int campo, const std::string& t) {
        char l[4];
        std::snprintf(l, sizeof l, "%0*zu", largura, t.size());
        return l + Fixo(campo, t);
    }
    static std::string Fixo(int largura, const std::string& t) {
        std::string s = t.substr(0, static_cast<std::size_t>(largura));
        s.resize(static_cast<std::size_t>(largura), ' ');
        return s;
    }

  private:
    // The lines of a text control (its length first, then the text).
    std::vector<std::string> Linhas(const char* controle) {
        auto f = Chama<int32_t (*)(char*, int32_t)>(controle);
        std::string texto(static_cast<std::size_t>(f(nullptr, 0)) + 1, '\0');
        f(texto.data(), static_cast<int32_t>(texto.size()));
        std::vector<std::string> linhas;
        std::size_t i = 0;
        for (std::size_t p; (p = texto.find('\n', i)) != std::string::npos; i = p + 1)
            linhas.push_back(texto.substr(i, p - i));
        return linhas;
    }
    template <class F> F Chama(const char* nome) {
        void* s = dlsym(handle_, nome);
        if (!s) throw std::runtime_error(nome);
        return reinterpret_cast<F>(s);
    }
    void* handle_ = nullptr;
};
