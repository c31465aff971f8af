# qor_embed_text(<target> <file>...)
# Embeds each text file (GLSL mostly) into <target> as qor::embedded::<stem>,
# declared in "embedded/<stem>.h". The stem must be a valid C identifier.
set(QOR_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_text.cmake")
function(qor_embed_text target)
  set(outdir "${CMAKE_BINARY_DIR}/embedded")
  file(MAKE_DIRECTORY "${outdir}/embedded")
  foreach(f ${ARGN})
    get_filename_component(abs "${f}" ABSOLUTE)
    get_filename_component(stem "${f}" NAME_WE)
    if(NOT stem MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      message(FATAL_ERROR "embedded text ${f}: file stem must be a C identifier")
    endif()
    set(cpp "${outdir}/${stem}.cpp")
    set(hdr "${outdir}/embedded/${stem}.h")
    add_custom_command(
      OUTPUT "${cpp}" "${hdr}"
      COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${cpp} -DHDR=${hdr} -DNAME=${stem} -P ${QOR_EMBED_SCRIPT}
      DEPENDS "${abs}" "${QOR_EMBED_SCRIPT}"
      COMMENT "Embedding ${f}"
      VERBATIM)
    target_sources(${target} PRIVATE "${cpp}" "${hdr}")
    set_property(GLOBAL APPEND PROPERTY QOR_EMBEDDED_TEXTS "${abs}")
    list(APPEND outputs "${cpp}" "${hdr}")
  endforeach()
  # Called from a subdirectory, the custom command lives there while the target may live
  # elsewhere; a custom target in this directory drives the command, and the outputs are marked
  # generated where the target is defined.
  set_source_files_properties(${outputs} TARGET_DIRECTORY ${target} PROPERTIES GENERATED TRUE)
  string(MD5 dirkey "${CMAKE_CURRENT_SOURCE_DIR}")
  string(SUBSTRING "${dirkey}" 0 8 dirkey)
  set(driver "${target}_embed_${dirkey}")
  if(NOT TARGET ${driver})
    add_custom_target(${driver})
    add_dependencies(${target} ${driver})
  endif()
  set_property(TARGET ${driver} APPEND PROPERTY SOURCES ${outputs})
  target_include_directories(${target} PUBLIC "${outdir}")
endfunction()
