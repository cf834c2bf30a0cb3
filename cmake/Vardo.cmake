# One static library per subsystem folder. Sources are picked up by glob so that
# adding a module is adding its .h/.cpp pair. EXCLUDE names files of the
# folder that belong to another library defined there.
function(vardo_library name)
  cmake_parse_arguments(A "" "" "DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(f ${A_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  add_library(${name} STATIC ${srcs} ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# One test program per folder under tests/. Files named *_reference_test.cpp
# compare with independent tools and go into a second program labelled
# "reference".
function(vardo_tests folder)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(plain)
  set(ref)
  foreach(f ${all})
    if(f MATCHES "_reference_test\\.cpp$")
      list(APPEND ref ${f})
    else()
      list(APPEND plain ${f})
    endif()
  endforeach()
  # One value per property: gtest_discover_tests flattens the property list,
  # so a list-valued ENVIRONMENT or LABELS would lose every entry after the
  # first and spill the rest as property names. Reference programs carry the
  # one label "reference".
  set(env ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
          ENVIRONMENT_MODIFICATION "VARDO_TEST_DATA=set:${PROJECT_SOURCE_DIR}/tests/data")
  if(plain)
    add_executable(test_${folder} ${plain})
    target_link_libraries(test_${folder} PRIVATE vardo_test_main ${A_DEPS})
    gtest_discover_tests(test_${folder} DISCOVERY_MODE PRE_TEST
      PROPERTIES ${env} LABELS "${folder}")
  endif()
  if(ref)
    add_executable(test_${folder}_reference ${ref})
    target_link_libraries(test_${folder}_reference PRIVATE vardo_test_main ${A_DEPS})
    gtest_discover_tests(test_${folder}_reference DISCOVERY_MODE PRE_TEST
      PROPERTIES ${env} LABELS reference)
  endif()
endfunction()

# Roads that open their library the first time they are taken (the scanner,
# metafiles, video frames, camera raw) look for it by the name the system
# loader knows it by: var becomes the SONAME of the library found at build time.
function(vardo_soname var library)
  get_filename_component(real "${library}" REALPATH)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${real}" OUTPUT_VARIABLE dump ERROR_QUIET)
  string(REGEX MATCH "SONAME +([^ \n]+)" found "${dump}")
  set(soname "${CMAKE_MATCH_1}")
  if(NOT soname)
    message(FATAL_ERROR "no SONAME in ${library}")
  endif()
  set(${var} "${soname}" PARENT_SCOPE)
endfunction()
