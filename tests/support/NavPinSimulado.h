// The simulated NavPin library (tests/support/libs/NavPinSimulado.cpp) seen from a test:
// opened with dlopen (the loader gives the library and the test the same instance) and
// driven through its SimuladorNavPin* controls.
#pragma once
#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class NavPinSimulado {
  public:
    explicit NavPinSimulado(const std::string& caminho) {
        handle_ = dlopen(caminho.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) throw std::runtime_error(dlerror());
        Chama<void (*)()>("SimuladorNavPinReinicia")();
    }
    ~NavPinSimulado() {
        if (handle_) dlclose(handle_);
    }
    NavPinSimulado(const NavPinSimulado&) = delete;
    NavPinSimulado& operator=(const NavPinSimulado&) = delete;

    // "99*3,00": the statuses of the entry's calls; the last one stays.
    void Roteiro(const char* entrada, const char* roteiro) {
        Chama<void (*)(const char*, const char*)>("SimuladorNavPinRoteiro")(entrada, roteiro);
    }
    void Trilhas(const std::string& t1, const std::string& t2) {
        Chama<void (*)(const char*, const char*)>("SimuladorNavPinTrilhas")(t1.c_str(), t2.c_str());
    }
    void Senha(const std::string& resposta) {
        Chama<void (*)(const char*)>("SimuladorNavPinSenha")(resposta.c_str());
    }
    void LimpaLog() { Chama<void (*)()>("SimuladorNavPinLimpaLog")(); }
    std::vector<std::string> Log() {
        auto f = Chama<int32_t (*)(char*, int32_t)>("SimuladorNavPinLog");
        std::string texto(static_cast<std::size_t>(f(nullptr, 0)) + 1, '\0');
        f(texto.data(), static_cast<int32_t>(texto.size()));
        std::vector<std::string> linhas;
        std::size_t i = 0;
        for (std::size_t p; (p = texto.find('\n', i)) != std::string::npos; i = p + 1)
            linhas.push_back(texto.substr(i, p - i));
        return linhas;
    }
    // Calls of one entry: the text between the parentheses, then "=status".
    std::vector<std::string> Chamadas(const std::string& entrada) {
        std::vector<std::string> v;
        for (const auto& l : Log())
            if (l.rfind(entrada + "(", 0) == 0) v.push_back(l.substr(entrada.size() + 1));
        return v;
    }
    // Just the entry names, in order.
    std::vector<std::string> Entradas() {
        std::vector<std::string> v;
        for (const auto& l : Log()) v.push_back(l.substr(0, l.find('(')));
        return v;
    }

  private:
    template <class F> F Chama(const char* nome) {
        void* f = dlsym(handle_, nome);
        if (!f) throw std::runtime_error(nome);
        return reinterpret_cast<F>(f);
    }
    void* handle_ = nullptr;
};
