/*
 * Shares memory through a POSIX object whose file lock tells who is still using it. The descriptor
 * stays open as long as the mapping, because the lock lives on it.
 */
#include "PlatMemoriaCompartilhada.h"

#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {
std::string NomePosix(const char* nome) {
    std::string n = "/";
    for (const char* c = nome; *c; ++c)
        n += (*c == '/' || *c == '\\') ? '_' : *c;
    return n;
}
} // namespace

// Every holder keeps a shared lock on the object; when an exclusive lock can be taken,
// nobody alive holds it, so the contents are stale and belong to us.
bool MemoriaCompartilhadaAbre(const char* nome, std::size_t tamanho, MemoriaCompartilhada& m) {
    if (!nome || m.vista) return false;
    std::string n = NomePosix(nome);
    int fd = shm_open(n.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool nova = false;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        nova = true;
        // Cutting to 0 first drops stale contents; growing again gives zeroed bytes.
        if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(tamanho)) != 0) {
            close(fd);
            return false;
        }
        flock(fd, LOCK_SH);
    } else {
        // Waits while the creator holds the exclusive lock, so the size is read after it has been
        // set.
        flock(fd, LOCK_SH);
        struct stat st {};
        // A block smaller than asked is refused: touching pages past its end would raise SIGBUS.
        if (fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < tamanho) {
            close(fd);
            return false;
        }
    }
    void* vista = mmap(nullptr, tamanho, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (vista == MAP_FAILED) {
        close(fd);
        return false;
    }
    m.vista = vista;
    m.tamanho = tamanho;
    m.nova = nova;
    m.descritor = fd;
    m.handle = new std::string(n);
    return true;
}

void MemoriaCompartilhadaFecha(MemoriaCompartilhada& m) {
    if (!m.vista) return;
    munmap(m.vista, m.tamanho);
    auto* nome = static_cast<std::string*>(m.handle);
    // The exclusive lock is granted only when no other holder remains, and only then is the name
    // removed. This must come before close, which gives up the lock.
    if (flock(m.descritor, LOCK_EX | LOCK_NB) == 0) shm_unlink(nome->c_str());
    close(m.descritor);
    delete nome;
    m = MemoriaCompartilhada{};
}

} // namespace plat
