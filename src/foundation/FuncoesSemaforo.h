// Critical sections (recursive locks) in tracked blocks.
#pragma once

void* SemaforoCria();
void* SemaforoDestroi(void* semaforo);
// Releases the block without deleting the lock (the memory tracker's own lock at unload).
void* SemaforoLibera(void* semaforo);
void SemaforoEntra(void* semaforo);
void SemaforoSai(void* semaforo);

// Holds a critical section for the life of a scope.
class SemaforoEscopo {
  public:
    explicit SemaforoEscopo(void* s) : s_(s) { SemaforoEntra(s_); }
    ~SemaforoEscopo() { SemaforoSai(s_); }
    SemaforoEscopo(const SemaforoEscopo&) = delete;
    SemaforoEscopo& operator=(const SemaforoEscopo&) = delete;

  private:
    void* s_;
};
