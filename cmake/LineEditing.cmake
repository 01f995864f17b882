# Line editing in zqterm with libedit, wanted only when a person types at a
# terminal. A dynamically linked zqterm loads libedit's shared library at run
# time, and only then: a piped run loads nothing more and starts as fast as
# the other programs, and a system without libedit still runs zqterm, with
# plain line reading. The wholly static programs link libedit in statically,
# with libtinfo, libbsd and libmd.
#
# ZQ_LINE_EDITING: AUTO builds editing when libedit's header (and, for static
# programs, its static libraries) are found, and otherwise builds zqterm
# without it; ON requires them; OFF builds without. ZQ_LIBEDIT_ROOT names a
# folder into which the target's packages were unpacked (usr/include,
# usr/lib/<multiarch>), for a cross-build whose libraries are not installed.

set(ZQ_LINE_EDITING AUTO CACHE STRING "Line editing in zqterm with libedit: AUTO, ON or OFF")
set_property(CACHE ZQ_LINE_EDITING PROPERTY STRINGS AUTO ON OFF)
set(ZQ_LIBEDIT_ROOT "" CACHE PATH
    "Folder with the target's unpacked libedit, libtinfo, libbsd and libmd packages")

add_library(zq_line_editing INTERFACE)

if(NOT ZQ_LINE_EDITING STREQUAL "OFF")
  if(ZQ_LIBEDIT_ROOT)
    set(zq_search_include PATHS "${ZQ_LIBEDIT_ROOT}/usr/include"
        NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    set(zq_search_library PATHS "${ZQ_LIBEDIT_ROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}"
        "${ZQ_LIBEDIT_ROOT}/lib/${CMAKE_LIBRARY_ARCHITECTURE}"
        NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  else()
    set(zq_search_include "")
    set(zq_search_library "")
  endif()
  find_path(ZQ_LIBEDIT_INCLUDE_DIR histedit.h ${zq_search_include})
  set(zq_missing "")
  if(NOT ZQ_LIBEDIT_INCLUDE_DIR)
    list(APPEND zq_missing histedit.h)
  endif()
  set(zq_line_editing_libraries "")
  if(ZQ_STATIC_PROGRAMS)
    # The order of a static link: each library before those it uses.
    foreach(name IN ITEMS edit tinfo bsd md)
      find_library(ZQ_LIB${name}_STATIC NAMES lib${name}.a ${zq_search_library})
      if(ZQ_LIB${name}_STATIC)
        list(APPEND zq_line_editing_libraries "${ZQ_LIB${name}_STATIC}")
      else()
        list(APPEND zq_missing lib${name}.a)
      endif()
    endforeach()
  else()
    # dlopen is in the C library on glibc, in libdl on older systems.
    set(zq_line_editing_libraries ${CMAKE_DL_LIBS})
    # Where the loader's search path does not hold it (as in Termux), zqterm
    # also tries the library found here.
    find_library(ZQ_LIBEDIT_SHARED NAMES edit ${zq_search_library})
    if(ZQ_LIBEDIT_SHARED)
      target_compile_definitions(zq_line_editing INTERFACE
                                 ZQ_LIBEDIT_FOUND="${ZQ_LIBEDIT_SHARED}")
    endif()
  endif()

  if(zq_missing STREQUAL "")
    target_include_directories(zq_line_editing SYSTEM INTERFACE "${ZQ_LIBEDIT_INCLUDE_DIR}")
    target_link_libraries(zq_line_editing INTERFACE ${zq_line_editing_libraries})
    set(ZQ_HAVE_LINE_EDITING ON)
  elseif(ZQ_LINE_EDITING STREQUAL "ON")
    string(REPLACE ";" ", " zq_missing "${zq_missing}")
    message(FATAL_ERROR "zqterm line editing needs libedit, but ${zq_missing} not found. "
                        "Install libedit-dev (Debian), or for the arm64 cross-build run "
                        "scripts/fetch-arm64-libedit.")
  else()
    string(REPLACE ";" ", " zq_missing "${zq_missing}")
    message(NOTICE "zqterm is built without line editing: ${zq_missing} not found "
                   "(install libedit-dev to have it)")
  endif()
endif()
if(NOT ZQ_HAVE_LINE_EDITING)
  set(ZQ_HAVE_LINE_EDITING OFF)
endif()

# The sources of zqterm's line input: the editor with the loader of this
# build (run time or linked in), or plain reading alone.
if(NOT ZQ_HAVE_LINE_EDITING)
  set(ZQ_LINE_INPUT_SOURCES no_line_editor.cpp)
elseif(ZQ_STATIC_PROGRAMS)
  set(ZQ_LINE_INPUT_SOURCES line_editor.cpp history_file.cpp editor_keys.cpp libedit_linked.cpp)
else()
  set(ZQ_LINE_INPUT_SOURCES line_editor.cpp history_file.cpp editor_keys.cpp libedit_loaded.cpp)
endif()
