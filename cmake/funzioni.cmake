# The embedder is TARNO_INCORPORA (a target, or the build machine's program in a cross build);
# the custom commands depend on TARNO_INCORPORA_DIPENDENZE.

# incorpora_testo(TARGET FUNZIONE FILE): adds to TARGET a source defining
# `std::string_view FUNZIONE()` with the bytes of FILE.
function(incorpora_testo target funzione file)
  get_filename_component(assoluto "${file}" ABSOLUTE)
  string(REPLACE "::" "_" base "${funzione}")
  set(uscita "${CMAKE_CURRENT_BINARY_DIR}/incorporato/${base}.cpp")
  add_custom_command(
    OUTPUT "${uscita}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/incorporato"
    COMMAND ${TARNO_INCORPORA} testo "${funzione}" "${uscita}" "${assoluto}"
    DEPENDS ${TARNO_INCORPORA_DIPENDENZE} "${assoluto}"
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE "${uscita}")
endfunction()

# incorpora_script(TARGET FUNZIONE USCITA FILE...): joins the script files, in the order given,
# into one closure written to USCITA (tests and the stand-in viewer load that file), and adds to
# TARGET a source defining `std::string_view FUNZIONE()` with its bytes.
function(incorpora_script target funzione uscita)
  set(assoluti)
  foreach(f IN LISTS ARGN)
    get_filename_component(a "${f}" ABSOLUTE)
    list(APPEND assoluti "${a}")
  endforeach()
  add_custom_command(
    OUTPUT "${uscita}"
    COMMAND ${TARNO_INCORPORA} unisci "${uscita}" ${assoluti}
    DEPENDS ${TARNO_INCORPORA_DIPENDENZE} ${assoluti}
    COMMENT "Joining ${uscita}")
  incorpora_testo(${target} ${funzione} "${uscita}")
endfunction()

# incorpora_risorse(TARGET CARTELLA): adds to TARGET the brotli asset table of every file in
# CARTELLA (see web/risorse.hpp).
function(incorpora_risorse target cartella)
  get_filename_component(radice "${cartella}" ABSOLUTE)
  file(GLOB_RECURSE file CONFIGURE_DEPENDS "${radice}/*")
  set(uscita "${CMAKE_CURRENT_BINARY_DIR}/incorporato/risorse.cpp")
  add_custom_command(
    OUTPUT "${uscita}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/incorporato"
    COMMAND ${TARNO_INCORPORA} risorse "${uscita}" "${radice}" ${file}
    DEPENDS ${TARNO_INCORPORA_DIPENDENZE} ${file}
    COMMENT "Packing the startup page")
  target_sources(${target} PRIVATE "${uscita}")
endfunction()

# aggiungi_sottocartelle(): adds every direct subfolder of the current folder that has a
# CMakeLists.txt (each test or benchmark folder brings its own).
function(aggiungi_sottocartelle)
  file(GLOB figli LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/*")
  foreach(figlio IN LISTS figli)
    if(IS_DIRECTORY "${figlio}" AND EXISTS "${figlio}/CMakeLists.txt")
      add_subdirectory("${figlio}")
    endif()
  endforeach()
endfunction()

# percorso_per_prove(VAR PATH): PATH as the test programs see it. A Windows build's tests run under
# Wine, which shows the build machine's root as drive Z:.
function(percorso_per_prove variabile percorso)
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    set(${variabile} "Z:${percorso}" PARENT_SCOPE)
  else()
    set(${variabile} "${percorso}" PARENT_SCOPE)
  endif()
endfunction()
