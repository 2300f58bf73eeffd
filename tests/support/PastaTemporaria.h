// A temporary folder for one test, removed with everything in it at the end.
#pragma once
#include <filesystem>
#include <string>

class PastaTemporaria {
  public:
    PastaTemporaria();
    ~PastaTemporaria();
    PastaTemporaria(const PastaTemporaria&) = delete;
    PastaTemporaria& operator=(const PastaTemporaria&) = delete;
    const std::string& caminho() const { return caminho_; }
    // With the system's separator, as the library builds its own paths.
    std::string arquivo(const std::string& nome) const {
        return caminho_ + static_cast<char>(std::filesystem::path::preferred_separator) + nome;
    }

  private:
    std::string caminho_;
};

// Whole content of a file ("" when missing).
std::string LeArquivoTodo(const std::string& caminho);
bool ExisteArquivo(const std::string& caminho);
void EscreveArquivoTodo(const std::string& caminho, const std::string& conteudo);
// The same, the file appearing only once whole (written aside, then renamed): a process
// that waits for it to exist reads all of it.
void EscreveMarcador(const std::string& caminho, const std::string& conteudo);
// The text with every line ended by CR LF, as a configuration file written on Windows.
void EscreveArquivoCrLf(const std::string& caminho, const std::string& texto);
