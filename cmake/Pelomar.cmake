# PELOMAR_SANITIZE (address or thread): everything built with that sanitizer; address
# brings UndefinedBehaviorSanitizer along. ./scripts/sanitize sets it in its own folder.
set(PELOMAR_SANITIZE "" CACHE STRING "Build everything with a sanitizer: address or thread")
if(PELOMAR_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(PELOMAR_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(PELOMAR_SANITIZE)
  message(FATAL_ERROR "PELOMAR_SANITIZE must be address or thread")
endif()

# mold links the hundred-odd executables of the suite several times faster than ld.bfd. The
# debug sections left in them (line tables, and the name tables split debug information
# brings) are compressed: gdb and the sanitizers' reports read them as they are.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=mold PELOMAR_HAS_MOLD)
if(PELOMAR_HAS_MOLD)
  add_link_options(-fuse-ld=mold -Wl,--compress-debug-sections=zlib)
endif()

# Debug information stays beside the objects (.dwo files) instead of being copied into each of
# the hundred-odd executables that link them. Not for sanitized code: the sanitizers' reports
# read file and line from the executable itself.
set(PELOMAR_WHOLE_DEBUG_INFO)
if(NOT PELOMAR_FUZZ AND NOT PELOMAR_SANITIZE)
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-gsplit-dwarf>)
  set(PELOMAR_WHOLE_DEBUG_INFO $<$<CONFIG:RelWithDebInfo>:-gno-split-dwarf>)
endif()

# Code that only checks the program (the tests, the sanitized copies, the seed runs) is built
# for a quick build: in unity batches, unoptimised, with line tables only as debug information.
function(pelomar_quick_build target)
  pelomar_unity_build(${target} 16)
  target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-O0;-g1>")
endfunction()

# Only in the default build: the fuzz and sanitizer folders (clang) keep one object a source.
function(pelomar_unity_build target size)
  if(PELOMAR_FUZZ OR PELOMAR_SANITIZE)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
  set_property(GLOBAL APPEND PROPERTY PELOMAR_UNITY_FOLDERS ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# The sources of cmake/UnityAlone.cmake compile outside the unity batches, in every folder
# that builds one (their library's, and those of the sanitized copies). Called once all
# folders are added.
include(${CMAKE_CURRENT_LIST_DIR}/UnityAlone.cmake)
function(pelomar_unity_exceptions)
  get_property(folders GLOBAL PROPERTY PELOMAR_UNITY_FOLDERS)
  if(NOT folders)
    return()  # a fuzz or sanitizer folder, which builds no batches
  endif()
  list(REMOVE_DUPLICATES folders)
  list(TRANSFORM PELOMAR_UNITY_ALONE PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE paths)
  set_source_files_properties(${paths} DIRECTORY ${folders} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# The sanitized copies and the seed runs are not part of the default build: ./scripts/test
# builds them with `--target sanitized`.
function(pelomar_sanitized_only target)
  set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  if(NOT TARGET sanitized)
    add_custom_target(sanitized)
  endif()
  add_dependencies(sanitized ${target})
endfunction()

# pelomar_library(name SOURCES ... [PUBLIC ...] [PRIVATE ...])
# One library per folder of src/, named after its path (app/dispatch -> app_dispatch).
function(pelomar_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    # Thin: the archive names its objects rather than holding a second copy. Nothing installs it.
    set_target_properties(${name} PROPERTIES STATIC_LIBRARY_OPTIONS --thin)
    # Unity batches halve the libraries' build; batches of 6, so one touched file rebuilds few.
    pelomar_unity_build(${name} 6)
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR}/src)
  target_compile_features(${name} ${scope} cxx_std_20)
  if(ARG_PUBLIC)
    target_link_libraries(${name} ${scope} ${ARG_PUBLIC})
  endif()
  if(ARG_PRIVATE)
    if(ARG_SOURCES)
      target_link_libraries(${name} PRIVATE ${ARG_PRIVATE})
    else()
      target_link_libraries(${name} INTERFACE ${ARG_PRIVATE})
    endif()
  endif()
  if(ARG_SOURCES)
    pelomar_warnings(${name})
  endif()
  add_library(pelomar::${name} ALIAS ${name})
endfunction()

function(pelomar_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wformat=2
    -Wimplicit-fallthrough)
  if(PELOMAR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The code that reads untrusted bytes: there every implicit narrowing is an error, so a length
# or a field value never wraps unseen. With SOURCES only those files of the target. GCC only:
# Clang's -Wconversion (the fuzz builds) also takes in every sign change. GCC's
# maybe-uninitialized stays a warning: with the sanitizers of the seed runs it reports
# std::variant's storage, which no source here can settle.
function(pelomar_strict_conversions target)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  set(gnu $<CXX_COMPILER_ID:GNU>)
  set(options $<${gnu}:-Wconversion> $<${gnu}:-Werror> $<${gnu}:-Wno-error=maybe-uninitialized>)
  if(ARG_SOURCES)
    set_source_files_properties(${ARG_SOURCES} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "${options}")
  else()
    target_compile_options(${target} PRIVATE ${options})
  endif()
endfunction()

# pelomar_test(name SOURCES ... DEPS ... [LABELS ...] [RESOURCE_LOCK lock] [TIMEOUT seconds])
# RESOURCE_LOCK: tests that bind or connect to a fixed port never run beside other tests
# holding the same lock: sacn_otp_port for 5568 (sACN and OTP) and the console's 3032,
# backup_link_ports for the primary/backup link's 52173 and 52174.
function(pelomar_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS;RESOURCE_LOCK" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(PELOMAR_SANITIZE)
    # The sanitizers run the large-show and flood tests several times slower.
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 5")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  pelomar_warnings(${name})
  pelomar_quick_build(${name})
  target_compile_definitions(${name} PRIVATE
    PELOMAR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PELOMAR_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  set(properties TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_RESOURCE_LOCK)
    # The discovered tests' properties are written space-separated, so a second lock would be
    # read as a property name and never held: one lock per test.
    list(LENGTH ARG_RESOURCE_LOCK locks)
    if(locks GREATER 1)
      message(FATAL_ERROR "${name}: one RESOURCE_LOCK only")
    endif()
    list(APPEND properties RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# The project's own libraries that the given targets reach, directly or through others,
# each once: what a fuzz target must instrument.
function(pelomar_reached_libraries out)
  set(queue ${ARGN})
  set(found)
  while(queue)
    list(POP_FRONT queue dep)
    if(NOT TARGET ${dep})
      continue()
    endif()
    get_target_property(aliased ${dep} ALIASED_TARGET)
    if(aliased)
      set(dep ${aliased})
    endif()
    get_target_property(dir ${dep} SOURCE_DIR)
    if(dep IN_LIST found OR NOT dir MATCHES "^${PROJECT_SOURCE_DIR}/src")
      continue()
    endif()
    list(APPEND found ${dep})
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${dep} ${property})
      if(links)
        list(APPEND queue ${links})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The sources of one library of ours, compiled once with the seed runs' sanitizers.
function(pelomar_sanitized_library library sanitize)
  if(TARGET ${library}_sanitized)
    return()
  endif()
  get_target_property(srcs ${library} SOURCES)
  get_target_property(dir ${library} SOURCE_DIR)
  list(TRANSFORM srcs PREPEND ${dir}/)
  add_library(${library}_sanitized STATIC EXCLUDE_FROM_ALL ${srcs})
  set_target_properties(${library}_sanitized PROPERTIES STATIC_LIBRARY_OPTIONS --thin)
  # A file's own options (a silenced warning, a vectoriser setting) are set in its folder.
  foreach(src ${srcs})
    get_source_file_property(options ${src} DIRECTORY ${dir} COMPILE_OPTIONS)
    if(options)
      set_source_files_properties(${src} TARGET_DIRECTORY ${library}_sanitized PROPERTIES COMPILE_OPTIONS "${options}")
    endif()
  endforeach()
  target_compile_options(${library}_sanitized PRIVATE ${sanitize} $<TARGET_PROPERTY:${library},COMPILE_OPTIONS>
                         ${PELOMAR_WHOLE_DEBUG_INFO})
  pelomar_quick_build(${library}_sanitized)
  target_include_directories(${library}_sanitized PRIVATE $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${library}_sanitized PRIVATE $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
  get_target_property(links ${library} LINK_LIBRARIES)
  if(links)
    target_link_libraries(${library}_sanitized PRIVATE ${links})
  endif()
endfunction()

# Builds `target` with the sanitizer flags and links, in place of each library of ours it
# reaches through `deps`, that library compiled with them too (once, shared by every target
# that reaches it), so the sanitizers see all the code that runs, not only the target's own.
function(pelomar_link_sanitized target sanitize)
  pelomar_reached_libraries(reached ${ARGN})
  target_compile_options(${target} PRIVATE ${sanitize} ${PELOMAR_WHOLE_DEBUG_INFO})
  target_link_options(${target} PRIVATE ${sanitize})
  if(sanitize)
    # Not position-independent: the tables of globals and check sites of AddressSanitizer and
    # UndefinedBehaviorSanitizer need a dynamic relocation each in a PIE, a third of the file.
    target_link_options(${target} PRIVATE -no-pie)
  endif()
  set(copies)
  foreach(library ${reached})
    get_target_property(type ${library} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      pelomar_sanitized_library(${library} "${sanitize}")
      list(APPEND copies ${library}_sanitized)
    endif()
  endforeach()
  # The sanitized archives come first, as one group searched until nothing more resolves, so
  # every symbol of ours is taken from them: only the members the target uses are linked. Each
  # library's own build settings and outside dependencies come along; its own archive adds
  # nothing, and a member of it taken beside a sanitized one would fail the link as a duplicate.
  if(copies)
    list(JOIN copies "," group)
    target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${group}>")
  endif()
  target_link_libraries(${target} PRIVATE ${ARGN})
  foreach(library ${reached})
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
    get_target_property(links ${library} LINK_LIBRARIES)
    if(links)
      target_link_libraries(${target} PRIVATE ${links})
    endif()
  endforeach()
endfunction()

# The sanitizers of the seed runs, the sanitized tests and programs: AddressSanitizer with
# UndefinedBehaviorSanitizer. None in a ThreadSanitizer build: the two do not mix, and these
# run under the latter there.
function(pelomar_check_sanitizers out)
  set(flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  if(PELOMAR_SANITIZE STREQUAL "thread")
    set(flags)
  endif()
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

# pelomar_fuzz(name SOURCE file.cpp DEPS ... CORPUS dir)
# With PELOMAR_FUZZ: a libFuzzer binary, with every library of ours it reaches instrumented
# for coverage and the sanitizers. Otherwise: the same entry point linked to a small driver,
# built with AddressSanitizer and UndefinedBehaviorSanitizer, that runs every seed of the
# corpus once as an ordinary test.
function(pelomar_fuzz name)
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "DEPS" ${ARGN})
  pelomar_check_sanitizers(sanitize)
  pelomar_reached_libraries(reached ${ARG_DEPS})
  if(PELOMAR_FUZZ)
    add_executable(${name} ${ARG_SOURCE})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${sanitize})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer ${sanitize})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
    pelomar_warnings(${name})
    # Coverage of the readers' own code steers the fuzzer, not only that of the entry point.
    foreach(library ${reached})
      get_target_property(type ${library} TYPE)
      get_property(done TARGET ${library} PROPERTY PELOMAR_FUZZ_INSTRUMENTED)
      if(type STREQUAL "STATIC_LIBRARY" AND NOT done)
        target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link ${sanitize})
        set_property(TARGET ${library} PROPERTY PELOMAR_FUZZ_INSTRUMENTED TRUE)
      endif()
    endforeach()
  else()
    # The seed run links a sanitized build of every library it reaches, so the sanitizers see
    # all the code a seed runs, not only the entry point. Each library is compiled that way
    # once and shared by every seed run that reaches it.
    add_executable(${name}_seeds ${ARG_SOURCE} ${PROJECT_SOURCE_DIR}/fuzz/SeedDriver.cpp)
    pelomar_link_sanitized(${name}_seeds "${sanitize}" ${ARG_DEPS})
    pelomar_warnings(${name}_seeds)
    pelomar_quick_build(${name}_seeds)
    pelomar_sanitized_only(${name}_seeds)
    add_test(NAME ${name}.seeds COMMAND ${name}_seeds ${ARG_CORPUS})
    set_tests_properties(${name}.seeds PROPERTIES TIMEOUT 300 LABELS fuzz)
  endif()
endfunction()

# pelomar_sanitized_test(name SOURCES ... DEPS ... [LABELS ...] [RESOURCE_LOCK ...] [TIMEOUT seconds])
# An ordinary test built, with every library of ours it reaches, with AddressSanitizer (and
# so LeakSanitizer) and UndefinedBehaviorSanitizer, as the fuzz seeds are: whatever it leaks
# or touches once freed fails it in every run of the suite. Under ThreadSanitizer it is a
# test of that build like any other.
function(pelomar_sanitized_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS;RESOURCE_LOCK" ${ARGN})
  pelomar_check_sanitizers(sanitize)
  set(forward SOURCES ${ARG_SOURCES} DEPS test_support)
  foreach(option LABELS RESOURCE_LOCK TIMEOUT)
    if(ARG_${option})
      list(APPEND forward ${option} ${ARG_${option}})
    endif()
  endforeach()
  pelomar_test(${name} ${forward})
  pelomar_link_sanitized(${name} "${sanitize}" ${ARG_DEPS})
  pelomar_sanitized_only(${name})
endfunction()

# pelomar_sanitized_program(name SOURCES ... DEPS ...)
# An executable built, with every library of ours it reaches, as a sanitized test is, for the
# tests that run it as a child and watch how it ends. Built with the sanitized copies.
function(pelomar_sanitized_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  pelomar_check_sanitizers(sanitize)
  add_executable(${name} ${ARG_SOURCES})
  pelomar_link_sanitized(${name} "${sanitize}" ${ARG_DEPS})
  pelomar_warnings(${name})
  pelomar_quick_build(${name})
  pelomar_sanitized_only(${name})
endfunction()

# pelomar_bench(name SOURCES ... DEPS ...)
function(pelomar_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  pelomar_warnings(${name})
  # Line tables only: a benchmark keeps the program's optimisation, not its full debug information.
  target_compile_options(${name} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-g1>")
endfunction()
