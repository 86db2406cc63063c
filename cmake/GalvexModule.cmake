# galvex_add_dll(<target> DEF <file.def> SOURCES <src>...)
#
# Builds a library of the emulated device as a host shared object.  The .def file
# is the single list of exports: from it this function generates
#   - a linker version script that exports exactly the listed names (plus the
#     entry point DllMain, which the emulated loader calls), hiding the rest;
#   - a small C table "CeExportOrdinals" mapping ordinals to names, which the
#     emulated loader reads to serve GetProcAddressW by ordinal.
# The same .def file is used unchanged by the mingw-w64 build of the real DLL.
function(galvex_add_dll target)
  cmake_parse_arguments(ARG "" "DEF" "SOURCES" ${ARGN})
  file(STRINGS ${ARG_DEF} def_lines)
  set(in_exports OFF)
  set(names "")
  set(table "")
  foreach(line IN LISTS def_lines)
    string(REGEX REPLACE ";.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(line MATCHES "^EXPORTS")
      set(in_exports ON)
      continue()
    endif()
    if(line MATCHES "^(LIBRARY|NAME|DESCRIPTION|VERSION|SECTIONS|HEAPSIZE|STACKSIZE)")
      set(in_exports OFF)
      continue()
    endif()
    if(in_exports AND line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)[ \t]*@[ \t]*([0-9]+)")
      set(sym ${CMAKE_MATCH_1})
      set(ord ${CMAKE_MATCH_2})
      list(APPEND names ${sym})
      string(APPEND table "    { ${ord}, \"${sym}\" },\n")
    elseif(in_exports AND line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)")
      list(APPEND names ${CMAKE_MATCH_1})
      string(APPEND table "    { 0, \"${CMAKE_MATCH_1}\" },\n")
    endif()
  endforeach()
  set(gen_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_exports)
  set(vs "{\n  global:\n    DllMain;\n    CeExportOrdinals;\n")
  foreach(n IN LISTS names)
    string(APPEND vs "    ${n};\n")
  endforeach()
  string(APPEND vs "  local: *;\n};\n")
  file(WRITE ${gen_dir}/exports.map "${vs}")
  file(WRITE ${gen_dir}/exports.c
"/* Generated from ${ARG_DEF}; do not edit. */\n\
struct CeExportOrdinal { unsigned short ordinal; const char *name; };\n\
const struct CeExportOrdinal CeExportOrdinals[] = {\n${table}    { 0, 0 }\n};\n")
  add_library(${target} SHARED ${ARG_SOURCES} ${gen_dir}/exports.c)
  set_target_properties(${target} PROPERTIES PREFIX "lib" LINK_DEPENDS ${gen_dir}/exports.map)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_DEF})
  target_link_options(${target} PRIVATE -Wl,--version-script=${gen_dir}/exports.map)
  if(NOT GALVEX_SANITIZE)
    # every symbol must resolve against the device's libraries (the sanitizer
    # runtimes are only resolved at load time, so this check is off for them)
    target_link_options(${target} PRIVATE -Wl,-z,defs)
  endif()
endfunction()
