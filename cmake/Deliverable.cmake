# Helpers shared by every library folder.

set(CAMERA_PUBLIC_INCLUDE ${CMAKE_SOURCE_DIR}/include)
# Private headers every library's sources share; never installed.
set(CAMERA_PRIVATE_INCLUDE ${CMAKE_SOURCE_DIR}/platform/private)
set(CAMERA_PLATFORM_LIBS qvn_property qvn_platform_log)

find_package(Threads REQUIRED)
include(GNUInstallDirs)
# Installed headers of every library and the platform layer share one folder.
set(CAMERA_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/camera)

# camera_install_library(<target> [REQUIRES <targets of this system>])
# Installs a shared library into the exported package and writes its
# pkg-config file, camera-<target>.pc, relocatable through ${pcfiledir}.
function(camera_install_library target)
  cmake_parse_arguments(ARG "" "" "REQUIRES" ${ARGN})
  # Installed libraries find their installed neighbours wherever the prefix is.
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} EXPORT camera_algorithms_targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  get_target_property(lib_name ${target} OUTPUT_NAME)
  if(NOT lib_name)
    set(lib_name ${target})
  endif()
  set(requires "")
  foreach(dep IN LISTS ARG_REQUIRES)
    string(APPEND requires " camera-${dep}")
  endforeach()
  string(STRIP "${requires}" requires)
  file(RELATIVE_PATH pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(pc ${CMAKE_BINARY_DIR}/pkgconfig/camera-${target}.pc)
  file(WRITE ${pc}
"prefix=\${pcfiledir}/${pc_to_prefix}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CAMERA_INSTALL_INCLUDEDIR}

Name: camera-${target}
Description: Camera image-control library lib${lib_name}
Version: ${PROJECT_VERSION}
Requires: ${requires}
Libs: -L\${libdir} -l${lib_name}
Libs.private: -lm -pthread
Cflags: -I\${includedir}
")
  install(FILES ${pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# camera_library(<target> OUTPUT_NAME <name> SOURCES ... [LINKS <system targets>]
#                [PRIVATE_INCLUDES ...])
# Declares a deliverable: lib<OUTPUT_NAME>.so with the public header folder,
# the platform layer, libm and pthreads.  LINKS names the other deliverables
# this one may link; the link check enforces exactly that list.
function(camera_library target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "SOURCES;LINKS;PRIVATE_INCLUDES" ${ARGN})
  if(NOT ARG_OUTPUT_NAME)
    message(FATAL_ERROR "camera_library(${target}): OUTPUT_NAME is required")
  endif()
  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${CAMERA_PUBLIC_INCLUDE}>
                                              $<INSTALL_INTERFACE:${CAMERA_INSTALL_INCLUDEDIR}>
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CAMERA_PRIVATE_INCLUDE} ${ARG_PRIVATE_INCLUDES})
  target_link_libraries(${target} PUBLIC ${CAMERA_PLATFORM_LIBS} ${ARG_LINKS} Threads::Threads m)
  # clang leaves the sanitizer runtime to the executable, so a sanitized
  # clang library has undefined runtime symbols by design.
  if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (CAMERA_SANITIZE OR CAMERA_FUZZ)))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  set(allowed "")
  foreach(dep IN LISTS ARG_LINKS)
    get_target_property(dep_name ${dep} OUTPUT_NAME)
    list(APPEND allowed "lib${dep_name}.so")
  endforeach()
  string(REPLACE ";" "," allowed "${allowed}")
  set_property(GLOBAL APPEND PROPERTY CAMERA_DELIVERABLES "${target}|${allowed}")
  camera_install_library(${target} REQUIRES ${CAMERA_PLATFORM_LIBS} ${ARG_LINKS})
endfunction()

# camera_vector_kernels(<sources>...)
# Kernel files of plain loops that GCC makes vector code of only at -O3 (its
# -O2 vectoriser leaves most of them scalar) are built at -O3 in every
# optimised build, whatever level the build type or the caller's flags give;
# the option comes after those flags. Both builds of a dispatched kernel,
# baseline and AVX2, live in its file. Debug builds (the sanitizer presets
# among them) keep their level.
function(camera_vector_kernels)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  set(opt "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O3>")
  # A multi-config generator ignores CMAKE_BUILD_TYPE, even an empty one.
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(NOT multi_config AND ("${CMAKE_BUILD_TYPE}" STREQUAL "" OR "${CMAKE_BUILD_TYPE}" STREQUAL "None"))
    # No build type: the flags alone set the level, the last -O winning.
    set(opt "")
    string(REGEX MATCHALL "(^| )-O[^ ]*" levels " ${CMAKE_CXX_FLAGS}")
    if(levels)
      list(POP_BACK levels level)
      string(STRIP "${level}" level)
      if(level MATCHES "^-O([1-3sz]?|fast)$")
        set(opt -O3)
      endif()
    endif()
  endif()
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${opt}")
endfunction()

# camera_tests(<name> SOURCES ... LIBS ... [LABELS ...] [INCLUDES ...])
# A GoogleTest program registered with CTest.
function(camera_tests name)
  if(NOT CAMERA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;INCLUDES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CAMERA_PRIVATE_INCLUDE} ${ARG_INCLUDES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  set(props "")
  if(ARG_LABELS)
    set(props LABELS "${ARG_LABELS}")
  endif()
  # Tests that CTest runs through an emulator are told so, since some
  # process behaviour (fork with threads) differs there.
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 emulator)
    list(APPEND props ENVIRONMENT "CAMERA_TEST_EMULATOR=${emulator}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# camera_bench(<name> SOURCES ... LIBS ...)
# A Google Benchmark program: built by default, run by hand, never by CTest.
function(camera_bench name)
  if(NOT CAMERA_BUILD_BENCH OR NOT TARGET benchmark::benchmark)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CAMERA_PRIVATE_INCLUDE} ${ARG_INCLUDES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# camera_fuzzer(<name> SOURCES ... LIBS ...)
# A libFuzzer target, built only in clang fuzz builds and run under the
# CTest label "fuzz" for CAMERA_FUZZ_SECONDS.  Every target gets the test
# support headers (camera_fuzz_input.h).
function(camera_fuzzer name)
  if(NOT CAMERA_FUZZ OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CAMERA_PRIVATE_INCLUDE} ${ARG_INCLUDES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE camera_test_support ${ARG_LIBS})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  # A fixed seed keeps the bounded CI run reproducible; run by hand for more.
  add_test(NAME ${name} COMMAND ${name} -seed=1 -max_total_time=${CAMERA_FUZZ_SECONDS} -rss_limit_mb=2048 ${corpus})
  set_tests_properties(${name} PROPERTIES LABELS fuzz)
  set_property(GLOBAL APPEND PROPERTY CAMERA_FUZZERS ${name})
endfunction()

# Target that builds every fuzz target (and so only the libraries they use).
function(camera_add_fuzz_aggregate)
  get_property(fuzzers GLOBAL PROPERTY CAMERA_FUZZERS)
  add_custom_target(all_fuzzers)
  if(fuzzers)
    add_dependencies(all_fuzzers ${fuzzers})
  endif()
endfunction()

# Splits a "<target>|<allowed,...>" deliverable entry.
function(camera_split_deliverable entry target_var allowed_var)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 tgt)
  list(LENGTH parts n)
  set(allowed "")
  if(n GREATER 1)
    list(GET parts 1 allowed)
  endif()
  set(${target_var} ${tgt} PARENT_SCOPE)
  set(${allowed_var} "${allowed}" PARENT_SCOPE)
endfunction()

# Registers the CTest check that every deliverable links only the
# libraries of the system it is allowed to.
function(camera_add_link_check)
  get_property(entries GLOBAL PROPERTY CAMERA_DELIVERABLES)
  # The same contract for an installed tree: @LIBDIR@ stands for its library folder.
  set(installed "")
  foreach(entry IN LISTS entries)
    camera_split_deliverable("${entry}" tgt allowed)
    get_target_property(lib_name ${tgt} OUTPUT_NAME)
    list(APPEND installed "@LIBDIR@/lib${lib_name}.so=${allowed}")
  endforeach()
  string(REPLACE ";" "|" installed "${installed}")
  file(WRITE ${CMAKE_BINARY_DIR}/installed_link_contract.txt "${installed}")
  if(NOT CAMERA_BUILD_TESTS)
    return()
  endif()
  set(args "")
  foreach(entry IN LISTS entries)
    camera_split_deliverable("${entry}" tgt allowed)
    list(APPEND args "$<TARGET_FILE:${tgt}>=${allowed}")
  endforeach()
  string(REPLACE ";" "|" joined "${args}")
  add_test(NAME link_contract
           COMMAND ${CMAKE_COMMAND} "-DENTRIES=${joined}"
                   -P ${CMAKE_SOURCE_DIR}/cmake/CheckLinks.cmake)
  # The check itself must catch a library that links a deliverable it may not.
  if(entries)
    list(GET entries 0 first)
    camera_split_deliverable("${first}" first_target first_allowed)
    file(WRITE ${CMAKE_BINARY_DIR}/link_probe.cpp "int link_probe() { return 0; }\n")
    add_library(link_probe SHARED ${CMAKE_BINARY_DIR}/link_probe.cpp)
    target_link_libraries(link_probe PRIVATE ${first_target})
    target_link_options(link_probe PRIVATE -Wl,--no-as-needed)
    add_test(NAME link_contract_catches_forbidden_link
             COMMAND ${CMAKE_COMMAND} "-DENTRIES=$<TARGET_FILE:link_probe>="
                     -P ${CMAKE_SOURCE_DIR}/cmake/CheckLinks.cmake)
    set_tests_properties(link_contract_catches_forbidden_link PROPERTIES WILL_FAIL TRUE)
  endif()
endfunction()

# The exported CMake package (find_package(camera_algorithms)) with targets
# camera::<target>, and the public headers of every library and the platform.
function(camera_install_package)
  include(CMakePackageConfigHelpers)
  set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/camera_algorithms)
  install(EXPORT camera_algorithms_targets NAMESPACE camera::
          FILE camera_algorithmsTargets.cmake DESTINATION ${cmake_dir})
  configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/camera_algorithmsConfig.cmake.in
                                ${CMAKE_BINARY_DIR}/camera_algorithmsConfig.cmake
                                INSTALL_DESTINATION ${cmake_dir})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/camera_algorithmsConfigVersion.cmake
                                   VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/camera_algorithmsConfig.cmake
                ${CMAKE_BINARY_DIR}/camera_algorithmsConfigVersion.cmake
          DESTINATION ${cmake_dir})
  install(DIRECTORY ${CAMERA_PUBLIC_INCLUDE}/ ${CMAKE_SOURCE_DIR}/platform/include/
          DESTINATION ${CAMERA_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
endfunction()
