# galvex_write_if_changed(<file> <content>)
#
# Writes a generated file only when its content changes, so that a configure
# run with nothing new leaves its time alone and rebuilds nothing.
function(galvex_write_if_changed file content)
  if(EXISTS ${file})
    file(READ ${file} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${file} "${content}")
endfunction()

# galvex_add_dll(<target> DEF <file.def> SOURCES <src>...)
#
# Builds a library of the emulated device as a host shared object.  The .def file
# is the single list of exports: from it this function generates
#   - a linker version script that exports exactly the listed names (plus the
#     entry point DllMain, which the emulated loader calls), hiding the rest;
#   - a small C table "CeExportOrdinals" mapping ordinals to names, which the
#     emulated loader reads to serve GetProcAddressW by name and by ordinal.
# The same .def file is used unchanged by the mingw-w64 build of the real DLL.
#
# Understood in the EXPORTS section, one export per line:
#   Name            exported by name, no ordinal
#   Name @n         by name and by ordinal n
#   Name @n NONAME  by ordinal n only (GetProcAddressW by name does not find it)
#   PRIVATE and DATA after an entry are accepted and change nothing here.
# Other forms (Name=Internal aliases, forwarders) stop the configuration.
#
# The library is compiled with -fno-gnu-unique (GCC) so that dlclose really
# unloads it: the loader gives each load a fresh instance and runs the library's
# unload list at FreeLibrary.
function(galvex_add_dll target)
  cmake_parse_arguments(ARG "" "DEF" "SOURCES" ${ARGN})
  if(NOT ARG_DEF)
    message(FATAL_ERROR "galvex_add_dll(${target}): DEF file missing")
  endif()
  get_filename_component(def_path ${ARG_DEF} ABSOLUTE)
  file(STRINGS ${def_path} def_lines)
  set(in_exports OFF)
  set(names "")
  set(table "")
  set(ordinals "")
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
    if(NOT in_exports)
      continue()
    endif()
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)[ \t]*(@[ \t]*([0-9]+))?[ \t]*((NONAME|PRIVATE|DATA)[ \t]*)*$")
      set(sym ${CMAKE_MATCH_1})
      set(ord "${CMAKE_MATCH_3}")
      if("${ord}" STREQUAL "")
        set(ord 0)
      elseif(ord GREATER 65535 OR ord EQUAL 0)
        message(FATAL_ERROR "${def_path}: ordinal out of range in '${line}'")
      elseif(ord IN_LIST ordinals)
        message(FATAL_ERROR "${def_path}: ordinal ${ord} used twice")
      else()
        list(APPEND ordinals ${ord})
      endif()
      set(noname 0)
      if(line MATCHES "[ \t]NONAME([ \t]|$)")
        if(ord EQUAL 0)
          message(FATAL_ERROR "${def_path}: NONAME needs an ordinal in '${line}'")
        endif()
        set(noname 1)
      endif()
      list(APPEND names ${sym})
      string(APPEND table "    { ${ord}, \"${sym}\", ${noname} },\n")
    else()
      message(FATAL_ERROR "${def_path}: export line not understood: '${line}'")
    endif()
  endforeach()
  set(gen_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_exports)
  set(vs "{\n  global:\n    DllMain;\n    CeExportOrdinals;\n")
  foreach(n IN LISTS names)
    string(APPEND vs "    ${n};\n")
  endforeach()
  string(APPEND vs "  local: *;\n};\n")
  galvex_write_if_changed(${gen_dir}/exports.map "${vs}")
  galvex_write_if_changed(${gen_dir}/exports.c
"/* Generated from ${def_path}; do not edit. */\n\
struct CeExportOrdinal { unsigned short ordinal; const char *name; unsigned char noname; };\n\
const struct CeExportOrdinal CeExportOrdinals[] = {\n${table}    { 0, 0, 0 }\n};\n")
  add_library(${target} SHARED ${ARG_SOURCES} ${gen_dir}/exports.c)
  set_target_properties(${target} PROPERTIES PREFIX "lib" LINK_DEPENDS ${gen_dir}/exports.map)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def_path})
  target_link_options(${target} PRIVATE -Wl,--version-script=${gen_dir}/exports.map)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-gnu-unique>)
  endif()
  if(NOT GALVEX_SANITIZE)
    # every symbol must resolve against the device's libraries (the sanitizer
    # runtimes are only resolved at load time, so this check is off for them)
    target_link_options(${target} PRIVATE -Wl,-z,defs)
  endif()
endfunction()

# galvex_add_res(<target> RC <file.rc> OUTPUT <file.res>)
#
# Compiles a resource script into a resource file in the format the platform's
# resource compiler writes (.res), which the emulated loader reads beside a
# device library ("<library file>.res").  Uses mingw-w64's windres (Debian
# package binutils-mingw-w64-i686, installed by tools/setup-deps.sh); the
# files the script names are found relative to the script's folder, and the
# target is rebuilt when any file of that folder's res/ changes.
function(galvex_add_res target)
  cmake_parse_arguments(ARG "" "RC;OUTPUT" "" ${ARGN})
  find_program(GALVEX_WINDRES NAMES i686-w64-mingw32-windres x86_64-w64-mingw32-windres windres)
  if(NOT GALVEX_WINDRES)
    message(FATAL_ERROR "windres (binutils-mingw-w64-i686) is missing: run tools/setup-deps.sh")
  endif()
  get_filename_component(rc_path ${ARG_RC} ABSOLUTE)
  get_filename_component(rc_dir ${rc_path} DIRECTORY)
  file(GLOB_RECURSE rc_inputs CONFIGURE_DEPENDS ${rc_dir}/res/* ${rc_dir}/*.h)
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${GALVEX_WINDRES} --input-format=rc --output-format=res -I ${rc_dir} ${rc_path} -o ${ARG_OUTPUT}
    WORKING_DIRECTORY ${rc_dir}
    DEPENDS ${rc_path} ${rc_inputs}
    COMMENT "Compiling the resources of ${ARG_RC}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${ARG_OUTPUT})
endfunction()
