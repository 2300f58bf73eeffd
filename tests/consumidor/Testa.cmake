# Installs the build BIN into a temporary prefix, then builds and runs the consumer
# program against it twice: through find_package(CliNavro) and through pkg-config.
#   cmake -DBIN=... -DFONTE=... -DLIBDIR=lib -DCC=cc -DSANITIZA=OFF -DVERSAO=x.y -P Testa.cmake
set(_dir ${BIN}/consumidor)
set(_prefixo ${_dir}/prefixo)
file(REMOVE_RECURSE ${_dir})
file(MAKE_DIRECTORY ${_dir})

function(executa)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _saida ERROR_VARIABLE _saida)
  message(STATUS "${_saida}")
  if(NOT _rc EQUAL 0)
    string(REPLACE ";" " " _cmd "${ARGN}")
    message(FATAL_ERROR "failed (${_rc}): ${_cmd}")
  endif()
endfunction()

set(_flags "")
if(SANITIZA)
  # The library carries the sanitizer run-times' symbols; the program must load them.
  set(_flags -fsanitize=address,undefined)
endif()
string(REPLACE ";" " " _flags_texto "${_flags}")

executa(${CMAKE_COMMAND} --install ${BIN} --prefix ${_prefixo})
foreach(_f include/CliNavro.h ${LIBDIR}/cmake/CliNavro/CliNavroConfig.cmake ${LIBDIR}/pkgconfig/clinavro.pc)
  if(NOT EXISTS ${_prefixo}/${_f})
    message(FATAL_ERROR "not installed: ${_f}")
  endif()
endforeach()

# Through the CMake package.
executa(${CMAKE_COMMAND} -S ${FONTE}/tests/consumidor -B ${_dir}/cmake
        -DCMAKE_PREFIX_PATH=${_prefixo} -DCMAKE_C_COMPILER=${CC} "-DCMAKE_C_FLAGS=${_flags_texto}"
        -DCMAKE_EXE_LINKER_FLAGS=${_flags_texto} -DCMAKE_BUILD_TYPE=Debug)
executa(${CMAKE_COMMAND} --build ${_dir}/cmake)
executa(${_dir}/cmake/consumidor)

# Through pkg-config, with the prefix the .pc file names.
set(ENV{PKG_CONFIG_PATH} ${_prefixo}/${LIBDIR}/pkgconfig)
execute_process(COMMAND pkg-config --cflags --libs clinavro OUTPUT_VARIABLE _pc
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
execute_process(COMMAND pkg-config --modversion clinavro OUTPUT_VARIABLE _versao
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _rc EQUAL 0 OR NOT _versao STREQUAL VERSAO)
  message(FATAL_ERROR "pkg-config: \"${_pc}\" version \"${_versao}\"")
endif()
separate_arguments(_pc UNIX_COMMAND "${_pc}")
executa(${CC} ${_flags} -Wall -Wextra -Werror "-DVERSAO_ESPERADA=\"${_versao}\""
        ${FONTE}/tests/consumidor/consumidor.c ${_pc} -o ${_dir}/consumidor-pc)
set(ENV{LD_LIBRARY_PATH} ${_prefixo}/${LIBDIR})
executa(${_dir}/consumidor-pc)
