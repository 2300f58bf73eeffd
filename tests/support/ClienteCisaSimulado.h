// The simulated Cisa client library (tests/support/libs/ClienteCisaSimulado.cpp) seen from a
// test: the file opened with dlopen (the loader gives the library and the test the same
// instance) and its SimuladorCisa* controls.
#pragma once
#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>

// Loads the simulated library and forwards calls to its exported SimuladorCisa* functions, looking
// each one up by name at the time of the call. The simulator's state lives in the library, not
// here, so two objects opened on the same loaded instance share it.
class CisaSimulado {
  public:
    explicit CisaSimulado(const std::string& caminho) {
        handle_ = dlopen(caminho.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) throw std::runtime_error(dlerror());
        // The loaded instance may already carry settings and logs from earlier use, so each new
        // object resets it.
        F<void (*)()>("SimuladorCisaReinicia")();
    }
    ~CisaSimulado() { dlclose(handle_); }
    CisaSimulado(const CisaSimulado&) = delete;
    CisaSimulado& operator=(const CisaSimulado&) = delete;
    void Erro(const char* entrada, int16_t codigo) {
        F<void (*)(const char*, int16_t)>("SimuladorCisaErro")(entrada, codigo);
    }
    void Polls(int32_t n) { F<void (*)(int32_t)>("SimuladorCisaPollsAutentica")(n); }
    void Area(int32_t a, const char* t, const char* d) {
        F<void (*)(int32_t, const char*, const char*)>("SimuladorCisaArea")(a, t, d);
    }
    void Extrato(const std::string& t) {
        F<void (*)(const char*)>("SimuladorCisaExtrato")(t.c_str());
    }
    void TamanhosFalsos(int16_t t, int16_t d) {
        F<void (*)(int16_t, int16_t)>("SimuladorCisaTamanhosFalsos")(t, d);
    }
    std::string Gravado() { return Texto("SimuladorCisaGravado"); }
    std::string Log() { return Texto("SimuladorCisaLog"); }
    void LimpaLog() { F<void (*)()>("SimuladorCisaLimpaLog")(); }

  private:
    // The cast is unchecked: T must match the exported function's real signature. A missing symbol
    // throws with its name.
    template <class T> T F(const char* nome) {
        void* f = dlsym(handle_, nome);
        if (!f) throw std::runtime_error(nome);
        return reinterpret_cast<T>(f);
    }
    std::string Texto(const char* nome) {
        // Two calls: a null buffer asks for the length, then the text is copied. For length 5 the
        // string gets 6 bytes, leaving room for the terminator, which the last resize drops.
        auto f = F<int32_t (*)(char*, int32_t)>(nome);
        std::string s(static_cast<std::size_t>(f(nullptr, 0)) + 1, '\0');
        f(s.data(), static_cast<int32_t>(s.size()));
        s.resize(s.size() - 1);
        return s;
    }
    void* handle_ = nullptr;
};
