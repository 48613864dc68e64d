# Instrumented builds: the whole project compiled with AddressSanitizer and
# UndefinedBehaviorSanitizer, for the unit tests (TUFFLE_SANITIZE) or for the
# libFuzzer targets under fuzz/ (TUFFLE_FUZZ, clang only). Both must be set
# on the interface target every project target links (cmake/ProjectOptions.cmake
# declares the options), so this file is included from the top level.

if(TUFFLE_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TUFFLE_FUZZ needs clang (configure with CC=clang CXX=clang++)")
endif()

if(TUFFLE_SANITIZE OR TUFFLE_FUZZ)
    # Every finding stops the program: a test or fuzz run cannot pass over one.
    set(tuffle_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all
                          -fno-omit-frame-pointer)
    target_compile_options(tuffle_options INTERFACE ${tuffle_sanitizers})
    target_link_options(tuffle_options INTERFACE -fsanitize=address,undefined)
    if(TUFFLE_FUZZ)
        # Coverage feedback for every library; only the fuzz targets link
        # libFuzzer's own main.
        target_compile_options(tuffle_options INTERFACE -fsanitize=fuzzer-no-link)
    endif()
endif()
