# Line editing in zqterm with libedit. It is linked statically, with libbsd
# and libmd, so that a run loads little more than before and starts as fast,
# and so that the wholly static programs can edit lines too; libtinfo comes
# from the system except in those. Where only a shared libedit comes with the
# headers (Termux), a dynamically linked build uses that.
#
# ZQ_LINE_EDITING: AUTO uses libedit when its headers and static libraries are
# found and otherwise builds zqterm without editing; ON requires them; OFF
# builds without. ZQ_LIBEDIT_ROOT names a folder into which the target's
# packages were unpacked (usr/include, usr/lib/<multiarch>), for a
# cross-build whose libraries are not installed.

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
  # The order of a static link: each library before those it uses.
  set(zq_line_editing_libraries "")
  foreach(name IN ITEMS edit tinfo bsd md)
    find_library(ZQ_LIB${name}_STATIC NAMES lib${name}.a ${zq_search_library})
    if(ZQ_LIB${name}_STATIC)
      list(APPEND zq_line_editing_libraries "${ZQ_LIB${name}_STATIC}")
    else()
      list(APPEND zq_missing lib${name}.a)
    endif()
  endforeach()
  # A dynamically linked zqterm takes the terminfo library from the system,
  # where it is always present (Debian wants no copies of it in packages).
  if(NOT ZQ_STATIC_PROGRAMS)
    find_library(ZQ_LIBTINFO_SHARED NAMES libtinfo.so ${zq_search_library})
    if(ZQ_LIBTINFO_SHARED)
      list(TRANSFORM zq_line_editing_libraries REPLACE ".*/libtinfo\\.a$" "${ZQ_LIBTINFO_SHARED}")
    endif()
  endif()

  if(NOT zq_missing STREQUAL "" AND ZQ_LIBEDIT_INCLUDE_DIR AND NOT ZQ_STATIC_PROGRAMS)
    find_library(ZQ_LIBEDIT_SHARED NAMES edit ${zq_search_library})
    if(ZQ_LIBEDIT_SHARED)
      set(zq_missing "")
      set(zq_line_editing_libraries "${ZQ_LIBEDIT_SHARED}")
    endif()
  endif()

  if(zq_missing STREQUAL "")
    target_compile_definitions(zq_line_editing INTERFACE ZQ_LINE_EDITING)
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
