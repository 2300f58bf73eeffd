# Test sources that need Linux-only facilities (fork, dlopen of .so fakes, shm_open,
# /proc) and stay out of the Windows test build, relative to tests/. A single test that
# needs them inside a portable file is guarded with "#if !defined(_WIN32)" instead.
# tests/win32/ holds the Windows counterparts.
set(CLINAVRO_TESTES_SOMENTE_POSIX
  support/ProcessoFilho.cpp            # fork, SIGKILL
  support/ServidorNavroFalso.cpp       # listening BSD sockets
  foundation/ArmazemChavesQuedaTest.cpp # child killed at random moments (fork)
  foundation/ProcessoDllTest.cpp       # dlopen of .so probes, shm_open, fork
)

# Files that take the host's OpenSSL libcrypto as a test oracle (none for the target).
list(APPEND CLINAVRO_TESTES_SOMENTE_POSIX
  security/Base64Test.cpp
  security/CartaoSeguroTest.cpp
  security/DesTest.cpp
  security/DigestTest.cpp
)
