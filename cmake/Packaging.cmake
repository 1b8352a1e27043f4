# `make deb`: the Debian packages, made by cmake/make-debs.sh from this build
# (configured for /usr) with the install components the install rules name:
#   kadrello-cli    the command-line tool, its data and the operators'
#                   documentation with the job examples (no Qt)
#   kadrello        the window and its data; depends on kadrello-cli
#   libtavolix0     the engine library (symbols file, ldconfig trigger)
#   libtavolix-dev  its header, .so link and pkg-config file
# each with a -dbgsym package that holds the debugging information stripped
# from its programs and library.

# The Maintainer field and the changelog's signature. By default the person
# building: DEBFULLNAME and DEBEMAIL as the Debian tools read them, else the
# git identity the source tree is committed with; -DKADRELLO_PACKAGE_MAINTAINER
# ="Name <address>" overrides both.
function(kadrello_default_maintainer out)
  set(name "$ENV{DEBFULLNAME}")
  set(mail "$ENV{DEBEMAIL}")
  if(mail MATCHES "^(.*[^ ]) *<(.+)>$")
    set(name "${CMAKE_MATCH_1}")
    set(mail "${CMAKE_MATCH_2}")
  endif()
  find_package(Git QUIET)
  if((name STREQUAL "" OR mail STREQUAL "") AND GIT_EXECUTABLE)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} config user.name
                    OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} config user.email
                    OUTPUT_VARIABLE mail OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(name STREQUAL "" OR mail STREQUAL "")
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} "${name} <${mail}>" PARENT_SCOPE)
  endif()
endfunction()

if(NOT DEFINED CACHE{KADRELLO_PACKAGE_MAINTAINER} OR KADRELLO_PACKAGE_MAINTAINER STREQUAL "")
  kadrello_default_maintainer(maintainer)
  set(KADRELLO_PACKAGE_MAINTAINER "${maintainer}" CACHE STRING
      "Maintainer field of the Debian packages: Name <address>" FORCE)
endif()

set(window_built 0)
if(TARGET Kadrello)
  set(window_built 1)
endif()
set(self_update 0)
if(window_built AND KADRELLO_SELF_UPDATE)
  set(self_update 1)
endif()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/debian/settings.sh CONTENT
"# What cmake/make-debs.sh takes from this build (written by CMake).
version='${PROJECT_VERSION}'
maintainer='${KADRELLO_PACKAGE_MAINTAINER}'
source_dir='${PROJECT_SOURCE_DIR}'
cmake='${CMAKE_COMMAND}'
prefix='${CMAKE_INSTALL_PREFIX}'
window_built=${window_built}
self_update=${self_update}
")
