# pressmark_layer_check()
# Called once all targets exist. Writes, for every target of the tree, the
# files it compiles and the libraries whose headers it may reach (what it
# links, and what those pass on publicly), and adds the test layer_links:
# it fails when a target includes "pressmark/<layer>/..." without linking
# the library that provides <layer>. Include folders alone (a target that
# borrows another's include path) do not count as a link.
#
# The test reads the sources as they are when it runs, so a new include is
# checked without configuring again; a new target or link needs a configure,
# which every build runs when a CMakeLists.txt changes.

function(_pressmark_all_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _pressmark_all_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# A link item as a target name: drops the directory marker CMake appends to
# items linked from another folder; empty for generator expressions other
# than LINK_ONLY (which links without passing on headers, so it is dropped
# where headers are passed on).
function(_pressmark_link_name item keep_link_only out)
  string(REGEX REPLACE "::@.*$" "" item "${item}")
  if(item MATCHES "^\\$<LINK_ONLY:(.*)>$")
    if(keep_link_only)
      set(item "${CMAKE_MATCH_1}")
    else()
      set(item "")
    endif()
  elseif(item MATCHES "^\\$<")
    set(item "")
  endif()
  set(${out} "${item}" PARENT_SCOPE)
endfunction()

# The targets whose public headers `target` may include.
function(_pressmark_header_closure target out)
  set(seen "")
  get_target_property(direct ${target} LINK_LIBRARIES)
  if(NOT direct)
    set(direct "")
  endif()
  set(queue "")
  foreach(item IN LISTS direct)
    _pressmark_link_name("${item}" ON name)
    list(APPEND queue "${name}")
  endforeach()
  list(LENGTH queue left)
  while(left GREATER 0)
    list(POP_FRONT queue name)
    list(LENGTH queue left)
    if(name STREQUAL "" OR NOT TARGET "${name}" OR name IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${name}")
    get_target_property(passed "${name}" INTERFACE_LINK_LIBRARIES)
    if(NOT passed)
      continue()
    endif()
    foreach(item IN LISTS passed)
      _pressmark_link_name("${item}" OFF next)
      list(APPEND queue "${next}")
    endforeach()
    list(LENGTH queue left)
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(pressmark_layer_check)
  if(NOT PRESSMARK_BUILD_TESTS)
    return()
  endif()
  _pressmark_all_targets(${PROJECT_SOURCE_DIR} targets)
  set(manifest "")
  set(providers "")
  set(checked "")
  # Which target provides each layer: the one whose own include folder
  # holds pressmark/<layer>/.
  foreach(target IN LISTS targets)
    get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(dir IN LISTS dirs)
      if(dir MATCHES "^\\$<" OR dir STREQUAL "dirs-NOTFOUND")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY ${source_dir} NORMALIZE)
      file(GLOB layers LIST_DIRECTORIES true RELATIVE ${dir}/pressmark ${dir}/pressmark/*)
      foreach(layer IN LISTS layers)
        if(IS_DIRECTORY ${dir}/pressmark/${layer})
          list(APPEND providers "${layer}=${target}")
          string(APPEND manifest "list(APPEND ${target}_INCLUDE_DIRS \"${dir}/pressmark/${layer}\")\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(files "")
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE)
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${source}" NORMALIZE inside)
      if(NOT inside OR NOT EXISTS "${source}" OR NOT source MATCHES "\\.(cpp|cc|c|h|hpp)$")
        continue()
      endif()
      list(APPEND files "${source}")
    endforeach()
    if(NOT files)
      continue()
    endif()
    _pressmark_header_closure(${target} linked)
    list(APPEND checked ${target})
    string(APPEND manifest "set(${target}_FILES \"${files}\")\n"
                           "set(${target}_LINKED \"${linked}\")\n")
  endforeach()
  string(PREPEND manifest "set(PRESSMARK_LAYER_PROVIDERS \"${providers}\")\n"
                          "set(PRESSMARK_CHECKED_TARGETS \"${checked}\")\n")
  file(WRITE ${PROJECT_BINARY_DIR}/layer_links.cmake "${manifest}")

  set(script ${PROJECT_SOURCE_DIR}/cmake/CheckLayerLinks.cmake)
  add_test(NAME layer_links COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/layer_links.cmake -P ${script})
  set_tests_properties(layer_links PROPERTIES LABELS core)
  # The check itself, on a target made up to include a layer it does not link.
  set(fixture ${PROJECT_SOURCE_DIR}/cmake/layer_check_fixture)
  file(WRITE ${PROJECT_BINARY_DIR}/layer_links_fixture.cmake
       "set(PRESSMARK_LAYER_PROVIDERS \"imaging=imaging;writers=writers\")\n"
       "set(PRESSMARK_CHECKED_TARGETS \"borrower\")\n"
       "set(borrower_FILES \"${fixture}/borrower.cpp\")\n"
       "set(borrower_LINKED \"imaging\")\n")
  add_test(NAME layer_links_finds_a_borrowed_header
           COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/layer_links_fixture.cmake -P ${script})
  set_tests_properties(layer_links_finds_a_borrowed_header PROPERTIES LABELS core
    PASS_REGULAR_EXPRESSION "borrower: .*borrower.h includes pressmark/writers/page_fit.h without linking writers")
endfunction()
