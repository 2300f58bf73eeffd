/*
 * Builds a mutex in memory the caller owns, which must hold TravaTamanho bytes, be initialised
 * before use and stay in place until destroyed.
 */
#include "PlatTrava.h"

#include <pthread.h>

namespace plat {

std::size_t TravaTamanho() {
    return sizeof(pthread_mutex_t);
}

void TravaInicia(void* memoria) {
    pthread_mutexattr_t atributos;
    pthread_mutexattr_init(&atributos);
    // Recursive: the owning thread may enter again, and must leave as many times as it entered.
    pthread_mutexattr_settype(&atributos, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(static_cast<pthread_mutex_t*>(memoria), &atributos);
    pthread_mutexattr_destroy(&atributos);
}

void TravaDestroi(void* memoria) {
    pthread_mutex_destroy(static_cast<pthread_mutex_t*>(memoria));
}

void TravaEntra(void* memoria) {
    pthread_mutex_lock(static_cast<pthread_mutex_t*>(memoria));
}

void TravaSai(void* memoria) {
    pthread_mutex_unlock(static_cast<pthread_mutex_t*>(memoria));
}

} // namespace plat
