# nlohmann's JSON library for the tools, as the INTERFACE target cfdlink_json.
# Debian's nlohmann-json3-dev; configuring installs it when it is missing
# (.ci/install-deps.sh), so a fresh machine needs no step of its own.
#
# The Windows cross build searches only its own root for headers and
# packages, and /usr/include there would shadow MinGW's own headers: it gets
# a folder in the build tree that holds nothing but a copy of nlohmann/.

function(cfdlink_install_json)
  message(STATUS "nlohmann's JSON library is missing: installing it (.ci/install-deps.sh)")
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/.ci/install-deps.sh RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nlohmann-json3-dev could not be installed (${rc}); install it, then configure again")
  endif()
endfunction()

add_library(cfdlink_json INTERFACE)
if(CMAKE_CROSSCOMPILING)
  set(CFDLINK_JSON_HOST_INCLUDE /usr/include CACHE PATH "The build machine's folder that holds nlohmann/json.hpp")
  if(NOT EXISTS ${CFDLINK_JSON_HOST_INCLUDE}/nlohmann/json.hpp)
    cfdlink_install_json()
    if(NOT EXISTS ${CFDLINK_JSON_HOST_INCLUDE}/nlohmann/json.hpp)
      message(FATAL_ERROR "${CFDLINK_JSON_HOST_INCLUDE}/nlohmann/json.hpp not found after installing nlohmann-json3-dev")
    endif()
  endif()
  set(own_include ${CMAKE_BINARY_DIR}/json-include)
  file(COPY ${CFDLINK_JSON_HOST_INCLUDE}/nlohmann DESTINATION ${own_include})
  target_include_directories(cfdlink_json SYSTEM INTERFACE ${own_include})
else()
  find_package(nlohmann_json 3.10 QUIET)
  if(NOT nlohmann_json_FOUND)
    cfdlink_install_json()
    find_package(nlohmann_json 3.10 REQUIRED)
  endif()
  target_link_libraries(cfdlink_json INTERFACE nlohmann_json::nlohmann_json)
endif()
