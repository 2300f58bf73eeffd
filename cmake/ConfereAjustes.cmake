# Regenerates the settings reference and the sample CliNavro.ini, compares them with the
# copies in docs/, and checks that the sources read the settings file through the table
# alone, each literal section and key listed in the reference with the default they name.
#   cmake -DGERADOR=GeraAjustes -DFONTE=<tree> -DSAIDA=<folder> -P ConfereAjustes.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${SAIDA})
file(MAKE_DIRECTORY ${SAIDA})
execute_process(COMMAND ${GERADOR} ${SAIDA} RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "GeraAjustes failed")
endif()
foreach(_f settings.md CliNavro.ini)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SAIDA}/${_f} ${FONTE}/docs/${_f}
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "docs/${_f} differs from the table of settings; run "
                        "cmake --build <build> --target atualiza_docs_ajustes")
  endif()
endforeach()

# Reads of the settings file by a literal section and key: the table's readers, the INI
# readers themselves, and the small wrappers some modules keep around them. Where such a
# read still names its default, that default must be the table's.
file(READ ${SAIDA}/settings.md _referencia)
file(GLOB_RECURSE _fontes ${FONTE}/src/*.cpp ${FONTE}/src/*.h)
set(_faltam "")
set(_vistos 0)
set(_par "\"([^\"]+)\",[ \t\r\n]*\"([^\"]+)\"([ \t\r\n]*,[ \t\r\n]*(-?[0-9]+|\"[^\"]*\")[ \t\r\n]*[,)])?")
# Files that read INI files of their own, not CliNavro.ini, and the readers themselves.
set(_outros_arquivos src/foundation/inifile.cpp src/foundation/TabelaAjustes.cpp
    src/foundation/TotaisRecarga.cpp src/security/SenhaAcesso.cpp
    src/devices/CargaTabelasPP.cpp src/services/Cheque.cpp)
foreach(_f IN LISTS _fontes)
  file(READ ${_f} _texto)
  file(RELATIVE_PATH _r ${FONTE} ${_f})
  # CliNavro.ini is read through the table alone.
  if(_r MATCHES "\\.cpp$" AND NOT _r IN_LIST _outros_arquivos AND _texto MATCHES "IniLe(Inteiro|Texto)[A-Za-z]*\\(")
    list(APPEND _faltam "${_r}: reads the settings file around the table (IniLe...)")
  endif()
  string(REGEX MATCHALL
    "(LeAjuste[A-Za-z]*\\([^,;]+,|IniLe[A-Za-z]*\\(|LeInteiro\\(|LeTexto\\()[ \t\r\n]*${_par}"
    _leituras "${_texto}")
  foreach(_l IN LISTS _leituras)
    string(REGEX MATCH "${_par}$" _m "${_l}")
    set(_secao "${CMAKE_MATCH_1}")
    set(_chave "${CMAKE_MATCH_2}")
    set(_padrao "${CMAKE_MATCH_4}")
    math(EXPR _vistos "${_vistos} + 1")
    set(_linha "| `${_secao}` | `${_chave}` | ")
    string(FIND "${_referencia}" "${_linha}" _p)
    if(_p LESS 0)
      list(APPEND _faltam "${_r}: [${_secao}] ${_chave} is not in the table")
      continue()
    endif()
    if(_padrao STREQUAL "")
      continue()
    endif()
    # The row's default column: "| section | key | type | default | effect |".
    string(LENGTH "${_linha}" _n)
    math(EXPR _p "${_p} + ${_n}")
    string(SUBSTRING "${_referencia}" ${_p} 300 _resto)
    string(REGEX MATCH "^[^|]*\\| ([^|]*) \\|" _m "${_resto}")
    set(_tabela "${CMAKE_MATCH_1}")
    string(REPLACE "\\\\" "\\" _padrao "${_padrao}")
    if(_padrao STREQUAL "\"\"")
      set(_padrao "empty")
    endif()
    # A default the table describes in words (another setting's value) is the caller's.
    if(NOT _tabela MATCHES "^(-?[0-9]+|\".*\"|empty)$")
      continue()
    endif()
    if(NOT _padrao STREQUAL _tabela)
      list(APPEND _faltam "${_r}: [${_secao}] ${_chave} read with default ${_padrao}, the table says ${_tabela}")
    endif()
  endforeach()
endforeach()
if(_faltam)
  string(REPLACE ";" "\n  " _faltam "${_faltam}")
  message(FATAL_ERROR "settings read apart from the table:\n  ${_faltam}")
endif()
if(_vistos LESS 50)
  message(FATAL_ERROR "only ${_vistos} reads of settings found: the search is broken")
endif()
message(STATUS "${_vistos} reads of settings, all in the table")
