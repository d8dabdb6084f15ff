# pressmark_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# One GoogleTest executable; every TEST becomes its own CTest case.
function(pressmark_add_test name)
  if(NOT PRESSMARK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    PRESSMARK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PRESSMARK_BINARY_DIR="${PROJECT_BINARY_DIR}"
    PRESSMARK_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus")
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${ARG_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# pressmark_build_tree_program(<target>)
# The program, started from this build tree, uses the build's class registry
# (see useBuildTreeRegistry); installed, it does not.
function(pressmark_build_tree_program target)
  if(NOT TARGET platform)
    return()
  endif()
  target_compile_definitions(${target} PRIVATE PRESSMARK_BUILD_TREE="${PROJECT_BINARY_DIR}")
endfunction()
