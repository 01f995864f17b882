# Runs inside CPack after the install rules have filled the staging tree and
# before the package is made. It drops the programs' .comment section and
# compresses the manual pages with gzip -9n (no name or time stamp, so the
# result is reproducible). The release archive gets its README at the top. For
# the Debian package it also adds
# changelog.Debian.gz, after checking that its latest entry is this package's
# version, and the package's lintian overrides.

# A source package (`package_source`) stages the source tree: nothing to do.
if(CPACK_INSTALLED_DIRECTORIES)
  return()
endif()

find_program(ZQ_GZIP gzip REQUIRED)

file(GLOB_RECURSE zq_pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.1"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.5")
list(FILTER zq_pages INCLUDE REGEX "/share/man/man[15]/[^/]+\\.[15]$")
if(NOT zq_pages)
  message(FATAL_ERROR "no manual pages staged under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(page IN LISTS zq_pages)
  execute_process(COMMAND "${ZQ_GZIP}" -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# CPACK_STRIP_FILES has stripped the programs; the compilers' .comment
# section (version strings) goes too, as Debian's own packaging does.
file(GLOB_RECURSE zq_programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER zq_programs INCLUDE REGEX "/bin/[^/]+$")
foreach(program IN LISTS zq_programs)
  execute_process(COMMAND "${CPACK_ZQ_STRIP}" --remove-section=.comment "${program}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

if(CPACK_GENERATOR STREQUAL "TGZ")
  set(readme "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/README")
  file(COPY_FILE "${CPACK_ZQ_ARCHIVE_README}" "${readme}")
  file(CHMOD "${readme}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

if(CPACK_GENERATOR STREQUAL "DEB")
  set(version "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
  file(STRINGS "${CPACK_ZQ_DEBIAN_CHANGELOG}" top LIMIT_COUNT 1)
  if(NOT top MATCHES "^${CPACK_PACKAGE_NAME} \\(([^)]+)\\) ")
    message(FATAL_ERROR "${CPACK_ZQ_DEBIAN_CHANGELOG}: first line is not an entry heading")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL version)
    message(FATAL_ERROR "${CPACK_ZQ_DEBIAN_CHANGELOG}: latest entry is ${CMAKE_MATCH_1}, "
                        "the package is ${version}; add an entry for it")
  endif()
  file(GLOB_RECURSE zq_copyright "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/copyright")
  list(FILTER zq_copyright INCLUDE REGEX "/share/doc/${CPACK_PACKAGE_NAME}/copyright$")
  list(LENGTH zq_copyright count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one staged copyright file, found: ${zq_copyright}")
  endif()
  get_filename_component(doc "${zq_copyright}" DIRECTORY)
  execute_process(COMMAND "${ZQ_GZIP}" -9nc "${CPACK_ZQ_DEBIAN_CHANGELOG}"
                  OUTPUT_FILE "${doc}/changelog.Debian.gz" COMMAND_ERROR_IS_FATAL ANY)
  get_filename_component(share "${doc}" DIRECTORY)
  get_filename_component(share "${share}" DIRECTORY)
  # Not file(INSTALL): it would prefix the DESTDIR that CPack sets.
  set(overrides "${share}/lintian/overrides/${CPACK_PACKAGE_NAME}")
  file(MAKE_DIRECTORY "${share}/lintian/overrides")
  file(COPY_FILE "${CPACK_ZQ_LINTIAN_OVERRIDES}" "${overrides}")
  file(CHMOD "${overrides}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
