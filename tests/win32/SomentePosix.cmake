# Tests that stay out of the Windows test build, with the reason. tests/win32/ holds
# Windows counterparts where the behaviour has one.
#
# Source files (relative to tests/) that need Linux-only facilities: fork, dlopen of .so
# fakes, shm_open, BSD sockets, /proc. A single test that needs them inside a portable
# file is guarded with "#if !defined(_WIN32)" instead.
set(CLINAVRO_TESTES_SOMENTE_POSIX
  support/ProcessoFilho.cpp             # fork, SIGKILL
  support/ServidorNavroFalso.cpp        # listening BSD sockets
  foundation/ArmazemChavesQuedaTest.cpp # child killed at random moments (fork)
  foundation/ProcessoDllTest.cpp        # dlopen of .so probes, shm_open, fork
  engine/ConfiguracaoApiTest.cpp        # dlopen of libclinavro.so (HostDll covers the DLL)
  engine/FinalizacaoTest.cpp            # the loopback server fake, a child killed (fork)
  messages/ComunicacaoTest.cpp          # the loopback server fake (BSD sockets)
  messages/TransporteInternoTest.cpp    # the loopback server fake (BSD sockets)
  support/PseudoTerminal.cpp            # posix_openpt as the far end of a serial line
  foundation/FuncoesSerialTest.cpp      # pseudo-terminals, termios; Wine has no COM ports
  devices/PinPadCompartilhadoTest.cpp   # dlopen of the simulated libvdppemv.so (the run-time
                                        # libraries of tests/support/libs are Linux builds),
                                        # and PIN blocks checked with libcrypto
  devices/CapturaDadosPinPadTest.cpp    # the simulated libvdppemv.so (dlopen)
  devices/ServicosDispositivosTest.cpp  # the simulated libvdppemv.so (dlopen)
  devices/ClienteCisaTest.cpp           # dlopen of the simulated libCisaClient.so (a Linux
                                        # build of tests/support/libs)
  engine/VendaCisaTest.cpp              # the simulated libCisaClient.so (dlopen) and the
                                        # loopback server fake
  support/PinPadRemotoFalso.cpp         # listening BSD sockets
  devices/PinPadRemotoTest.cpp          # the simulated libvdppemv.so (dlopen) and the remote
                                        # peer fake (BSD sockets)
  devices/PinPadSerialTest.cpp          # the simulated NavPin library (dlopen) and a
                                        # pseudo-terminal
  support/LeitorSemContatoSimulado.cpp # the reader at the far end of a pseudo-terminal
  support/LeitoraSmartNetSimulada.cpp # the SmartNet reader at the far end of a pseudo-terminal
  networks/SmartNetTest.cpp             # the SmartNet reader simulator on a pseudo-terminal
  devices/PayPassTest.cpp               # a pseudo-terminal as the reader's serial line
  devices/NavPinTest.cpp                # dlopen of the simulated libnavpin32.so (a Linux build
                                        # of tests/support/libs)
  banking/PagamentoContaCBTest.cpp      # the correspondent's files: the loopback server fake
  banking/EntradaDocumentoCBTest.cpp
  banking/PagadorCBTest.cpp
  banking/CaixaCBTest.cpp
  banking/EstornoCBTest.cpp
  banking/CartaoCBTest.cpp
  banking/FininvestCBTest.cpp
  banking/QuedaCBTest.cpp               # and a child killed (fork)
)

# Files that take the host's OpenSSL libcrypto as a test oracle (none for the target).
list(APPEND CLINAVRO_TESTES_SOMENTE_POSIX
  security/Base64Test.cpp
  security/CartaoSeguroTest.cpp
  security/DesTest.cpp
  security/DigestTest.cpp
  security/ArquivoChavesTest.cpp        # key files and expected texts made with libcrypto DES
  security/ProtecaoCapturaTest.cpp      # key blocks and PIN blocks made with libcrypto
)

# Single tests whose expectations are Linux facts: '/' paths written literally, POSIX
# permission bits and errno numbers, file names Windows forbids, the 64-bit header.
set(CLINAVRO_CASOS_SOMENTE_POSIX
  SubstituicaoAtomica.ReplacesCreatesAndKeepsPermissions # chmod 0600 read back
  PlatArquivo.ListsAFolderByWildcard          # a file named "a*b"
  Trace.ErroSistemaEPermissoes                # ENOENT (2), mode bits, '/' paths
  MemoriaTest.BlocksAreZeroedRoundedAndAligned # 16-byte data: the 64-bit header
  FuncoesArquivo.CreatesFoldersAlongThePath   # "/a/b/c" split at the separator
  FuncoesArquivo.ConcatenatesPathWithinTheBuffer # "ab/cdef"
  ArmazemChaves.PathsAreBuiltFromTheBaseAndThePair # "/ChavesCliNavro/..."
  MapeiaDiretorioBase.WindowsFormsMapToTheLibraryFolder # drive paths are real here
)

