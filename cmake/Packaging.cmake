# Release packages made by CPack from the install rules: a Debian package
# (DEB) of every program with its manual page, and, for a cross-build, a
# zqtools-<version>-linux-<processor>.tar.gz archive (TGZ). Manual pages are
# gzip'd and the Debian changelog added while CPack stages the files (see
# PackageStaging.cmake), so `cmake --install` still installs plain pages.

set(ZQ_PACKAGE_MAINTAINER "zqtools authors <zqtools@example.org>"
    CACHE STRING "Maintainer field of the Debian package: name <address>")

# The copyright file, in Debian's machine-readable format, with the licence
# text taken from LICENSE (everything after its copyright line).
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" zq_license_lines)
set(zq_license_text "")
set(zq_in_permission FALSE)
foreach(line IN LISTS zq_license_lines)
  if(zq_in_permission)
    if(line STREQUAL "")
      string(APPEND zq_license_text " .\n")
    else()
      string(APPEND zq_license_text " ${line}\n")
    endif()
  elseif(line MATCHES "^Copyright \\(c\\) ([0-9]+) (.+)$")
    set(zq_copyright "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
    set(zq_in_permission TRUE)
  endif()
endforeach()
if(NOT zq_copyright)
  message(FATAL_ERROR "LICENSE has no 'Copyright (c) <year> <holder>' line")
endif()
string(REGEX REPLACE "^ \\.\n" "" zq_license_text "${zq_license_text}")
file(WRITE "${PROJECT_BINARY_DIR}/packaging/copyright"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${PROJECT_NAME}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${zq_copyright}\n"
  "License: ISC\n"
  "\n"
  "License: ISC\n"
  "${zq_license_text}")
install(FILES "${PROJECT_BINARY_DIR}/packaging/copyright"
        DESTINATION share/doc/${PROJECT_NAME})

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the zqtools authors")
set(CPACK_PACKAGE_CONTACT "${ZQ_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line tools for running dedicated game servers")
set(CPACK_PACKAGE_DESCRIPTION "\
Small terminal tools for people who run dedicated servers of a networked
multiplayer game: list the game servers registered with a master server,
send remote-administration (rcon) commands, keep an interactive remote
console open, and list and work with PACK game-data archives.

Also included is zqpeer, a stand-in master or game server on the loopback
interface for trying out the tools without a real server.")
set(CPACK_PACKAGE_FILE_NAME
    "${PROJECT_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_STRIP_FILES ON)

# The release archive's README, at the top of its folder: on a device the
# archive is all a user has, so it says what the programs are, how to run
# them on Android and where the manual pages are.
set(ZQ_ARCHIVE_NAME "${CPACK_PACKAGE_FILE_NAME}")
configure_file("${PROJECT_SOURCE_DIR}/packaging/README.archive.in"
               "${PROJECT_BINARY_DIR}/packaging/README" @ONLY)
# `package_source` (which include(CPack) also defines) leaves out build trees.
set(CPACK_SOURCE_IGNORE_FILES "/build/" "/\\\\.git/" "/\\\\.git$" "/fuzz-corpus-work/")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(CMAKE_CROSSCOMPILING)
  set(CPACK_GENERATOR TGZ)
else()
  set(CPACK_GENERATOR DEB)
endif()

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# zqterm loads libedit when it edits lines on a terminal, which dpkg-shlibdeps
# cannot see; the version is the oldest with the functions it uses.
if(ZQ_HAVE_LINE_EDITING AND NOT ZQ_STATIC_PROGRAMS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libedit2 (>= 2.11-20080614-0)")
endif()

# Read by PackageStaging.cmake.
set(CPACK_ZQ_STRIP "${CMAKE_STRIP}")
set(CPACK_ZQ_DEBIAN_CHANGELOG "${PROJECT_SOURCE_DIR}/packaging/changelog.Debian")
set(CPACK_ZQ_LINTIAN_OVERRIDES "${PROJECT_SOURCE_DIR}/packaging/lintian-overrides")
set(CPACK_ZQ_ARCHIVE_README "${PROJECT_BINARY_DIR}/packaging/README")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/PackageStaging.cmake")

include(CPack)
