// The network modules through the C API: the service modules' fixture (loopback server,
// scripted host) and the helpers the network tests share.
#pragma once
#include "services/BaseServicos.h"

#include <algorithm>
#include <string>
#include <vector>

namespace redes {

using namespace servicos;

// The fields of a request up to n, without the ADM field.
inline std::vector<std::string> SemAdm(std::vector<std::string> c, std::size_t n) {
    c.resize(std::min(c.size(), n));
    if (c.size() > 1) c.erase(c.begin() + 1);
    return c;
}

// The number of the option of that text in a menu "1:a;2:b;" ("" when absent).
inline std::string NumeroOpcao(const std::string& menu, const std::string& texto) {
    const std::size_t i = menu.find(":" + texto + ";");
    if (i == std::string::npos) return "";
    const std::size_t inicio = menu.rfind(';', i);
    const std::size_t de = inicio == std::string::npos ? 0 : inicio + 1;
    return menu.substr(de, i - de);
}

class BaseRedes : public BaseServicos {
  protected:
    int32_t Gerencial() {
        std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER";
        return FuncoesGerenciaisIntNavro(cupom.data(), data.data(), hora.data(), operador.data());
    }
    std::vector<std::string> MenusMostrados() const { return Mostrados(CMD_MENU); }
    // The number of a management-menu option: a first look, the operator leaving the menu.
    std::string OpcaoGerencial(const std::string& texto) {
        NovoHost();
        host->Acrescenta({CMD_MENU, std::nullopt, "", -1});
        Gerencial();
        const auto menus = MenusMostrados();
        const std::string n = menus.empty() ? "" : NumeroOpcao(menus[0], texto);
        NovoHost();
        return n;
    }
};

} // namespace redes
