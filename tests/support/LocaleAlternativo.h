// Switches the process to a locale other than "C" for the life of the object and restores
// the previous one afterwards; nome() is nullptr when the machine offers none.
#pragma once
#include <clocale>
#include <string>

class LocaleAlternativo {
  public:
    LocaleAlternativo() {
        const char* atual = std::setlocale(LC_ALL, nullptr);
        anterior_ = atual ? atual : "C";
        for (const char* l : {"pt_BR.ISO-8859-1", "pt_BR.UTF-8", "pt_BR", "de_DE.UTF-8",
                              "C.UTF-8", "C.utf8"})
            if (std::setlocale(LC_ALL, l)) {
                nome_ = l;
                break;
            }
    }
    ~LocaleAlternativo() { std::setlocale(LC_ALL, anterior_.c_str()); }
    LocaleAlternativo(const LocaleAlternativo&) = delete;
    LocaleAlternativo& operator=(const LocaleAlternativo&) = delete;
    const char* nome() const { return nome_; }

  private:
    std::string anterior_;
    const char* nome_ = nullptr;
};
