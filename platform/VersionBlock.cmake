# tessaru_embed_version_block(TARGET [COMPANY text | NO_COMPANY] [FILE_VERSION a.b.c.d])
# Embeds the version block (company name, four-part file version) in a section of its own of the target's file.
# Without arguments it takes TESSARU_COMPANY and TESSARU_FILE_VERSION.
function(tessaru_embed_version_block target)
  cmake_parse_arguments(V "NO_COMPANY" "COMPANY;FILE_VERSION" "" ${ARGN})
  if(V_NO_COMPANY)
    set(company "")
  elseif(DEFINED V_COMPANY)
    set(company "${V_COMPANY}")
  else()
    set(company "${TESSARU_COMPANY}")
  endif()
  if(NOT DEFINED V_FILE_VERSION)
    set(V_FILE_VERSION "${TESSARU_FILE_VERSION}")
  endif()

  if(NOT V_FILE_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "file version '${V_FILE_VERSION}' is not four dot-separated numbers")
  endif()
  set(parts ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
  foreach(part IN LISTS parts)
    if(part GREATER 65535)
      message(FATAL_ERROR "file version '${V_FILE_VERSION}': each part must fit in 16 bits")
    endif()
  endforeach()
  list(JOIN parts ", " version_args)

  # The company goes into a C++ string literal.
  string(REPLACE "\\" "\\\\" company "${company}")
  string(REPLACE "\"" "\\\"" company "${company}")
  string(REPLACE "\n" "\\n" company "${company}")
  string(REPLACE "\r" "\\r" company "${company}")
  string(REPLACE "\t" "\\t" company "${company}")

  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_version_block.cpp")
  file(CONFIGURE OUTPUT "${source}" @ONLY CONTENT [=[
// Made by the build: the version block of this executable.
#include "platform/Versionresource.h"

[[gnu::section(TESSARU_VERSION_SECTION), gnu::used]] static constexpr auto tessaru_version_block =
    version_block::Make(@version_args@, "@company@");
]=])
  target_sources(${target} PRIVATE "${source}")
endfunction()
