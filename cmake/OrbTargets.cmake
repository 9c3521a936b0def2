# Helpers that give every target of the project the same warnings and layout.

# Warnings apply to our own code only (not to third-party headers).
function(orb_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# orb_library(name SOURCES ... [DEPS ...]) : an engine library whose headers
# are included as "module/Header.h" relative to src/.
function(orb_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  orb_warnings(${name})
endfunction()

# orb_test(name SOURCES ... [DEPS ...] [LABELS ...]) : a GoogleTest program
# registered with CTest. Test code finds the project through the macros
# ORB_SOURCE_DIR and ORB_BINARY_DIR (and the ORB_BINARY_DIR environment
# variable, for programs a test starts).
function(orb_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    ORB_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ORB_BINARY_DIR="${PROJECT_BINARY_DIR}")
  orb_warnings(${name})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}"
               ENVIRONMENT "ORB_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# orb_widget_test(name SOURCES ... [DEPS ...]) : a Qt Test program of the
# window layer, run by CTest on Qt's offscreen platform (no display needed).
function(orb_widget_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} Qt6::Test)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    ORB_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ORB_BINARY_DIR="${PROJECT_BINARY_DIR}")
  orb_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    LABELS gui
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORB_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
