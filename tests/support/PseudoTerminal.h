// A pseudo-terminal pair: the slave's path is opened as a serial port by the code under
// test, the master is the device at the far end of the line.
#pragma once
#include <cstdint>
#include <string>

class PseudoTerminal {
  public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool aberto() const { return mestre_ >= 0; }
    // Path of the slave end, e.g. "/dev/pts/3".
    const std::string& caminho() const { return caminho_; }
    int mestre() const { return mestre_; }

    // Writes every byte to the line; false on error.
    bool envia(const std::string& bytes);
    // What the far end received within ms milliseconds, stopping early once n bytes came.
    std::string recebe(std::size_t n, int ms);

  private:
    int mestre_ = -1;
    std::string caminho_;
};
