# Instrumented builds: the whole project compiled with AddressSanitizer and
# UndefinedBehaviorSanitizer, for the unit tests (TUFFLE_SANITIZE) or for the
# libFuzzer targets under fuzz/ (TUFFLE_FUZZ, clang only). Both must be set
# before any target is made, so this file is included from the top level.
option(TUFFLE_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TUFFLE_FUZZ "Build the libFuzzer targets (clang; implies the sanitizers)" OFF)

if(TUFFLE_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TUFFLE_FUZZ needs clang (configure with CC=clang CXX=clang++)")
endif()

if(TUFFLE_SANITIZE OR TUFFLE_FUZZ)
    # Every finding stops the program: a test or fuzz run cannot pass over one.
    set(tuffle_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all
                          -fno-omit-frame-pointer)
    add_compile_options(${tuffle_sanitizers})
    add_link_options(-fsanitize=address,undefined)
    if(TUFFLE_FUZZ)
        # Coverage feedback for every library; only the fuzz targets link
        # libFuzzer's own main.
        add_compile_options(-fsanitize=fuzzer-no-link)
    endif()
endif()
