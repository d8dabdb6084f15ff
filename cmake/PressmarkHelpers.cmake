# pressmark_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#                    [DECKS] [CORPUS])
# One GoogleTest executable; every TEST becomes its own CTest case.
# DECKS: its tests convert the generated test decks (testsupport/), so they
# run after the fixture that makes them. CORPUS: its tests use the corpus of
# real decks; they carry the label "corpus" and count as skipped when it is
# missing (pressmark/testsupport/decks.h).
function(pressmark_add_test name)
  if(NOT PRESSMARK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "DECKS;CORPUS" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} pressmark_testsupport GTest::gtest GTest::gtest_main)
  set(_properties LABELS "${ARG_LABELS}")
  if(ARG_DECKS)
    list(APPEND _properties FIXTURES_REQUIRED test_decks)
  endif()
  if(ARG_CORPUS)
    set(_properties LABELS "${ARG_LABELS};corpus" SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endif()
  gtest_discover_tests(${name}
    PROPERTIES ${_properties}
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
