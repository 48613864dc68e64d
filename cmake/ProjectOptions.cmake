# Every cache option of the project, and the one interface target that
# carries the language standard, warnings and strict Qt defines for every
# target.

# Build switches.
option(TUFFLE_WERROR "Treat compiler warnings as errors" OFF)
option(TUFFLE_BUILD_TESTS "Build the test suite" ON)
# Off: only the Qt-free libraries (bridge core, update, window-state core,
# pet) and their tests, without looking for Qt at all.
option(TUFFLE_GUI "Build the Qt program and its Qt layers" ON)
# The program's texts drawn from a subset of Noto Sans CJK SC cut at build
# time (ui/fonts/); off, they come from the system's fonts.
option(TUFFLE_TEXT_FONT "Embed a subset font holding every text the program shows" ON)
set(TUFFLE_CJK_FONT_DIR "/usr/share/fonts/opentype/noto"
    CACHE PATH "Folder of NotoSansCJK-Regular.ttc and NotoSansCJK-Bold.ttc")
# Instrumented builds (fuzz/instrumentation.cmake, docs/RELIABILITY.md).
option(TUFFLE_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TUFFLE_FUZZ "Build the libFuzzer targets (clang; implies the sanitizers)" OFF)

# Deployment data, compiled into the program (src/config/app_config.h.in).
set(TUFFLE_UPDATE_ENDPOINT "https://updates.tuffle.app/pet/latest.json"
    CACHE STRING "Address of the release manifest (must be https)")
set(TUFFLE_UPDATE_PUBKEY ""
    CACHE STRING "Base64 of the minisign public-key file that signs releases")
# For release testing: a version compiled in instead of the project's.
set(TUFFLE_VERSION_OVERRIDE "" CACHE STRING "Version compiled in instead of the project's")
# Tests only: a PEM file of authorities the update client trusts instead of
# the system's store. Empty (the system's store) in every real build.
set(TUFFLE_TEST_CA_FILE "" CACHE FILEPATH "Tests only: authorities for the update client")
# Packages.
set(TUFFLE_PACKAGE_CONTACT "Tuffle <support@tuffle.app>"
    CACHE STRING "Maintainer named in the packages")

# The version compiled in and carried by the packages.
if(TUFFLE_VERSION_OVERRIDE)
    set(TUFFLE_VERSION "${TUFFLE_VERSION_OVERRIDE}")
else()
    set(TUFFLE_VERSION "${PROJECT_VERSION}")
endif()
if(NOT TUFFLE_VERSION MATCHES "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)([-+][0-9A-Za-z.+-]*)?$")
    message(FATAL_ERROR "TUFFLE_VERSION_OVERRIDE is not a semantic version: ${TUFFLE_VERSION}")
endif()

# The program as users get it (Release) is optimised across the whole
# program: a third less code, and so fewer pages mapped while the pet runs.
include(CheckIPOSupported)
check_ipo_supported(RESULT tuffle_ipo_supported LANGUAGES CXX)
if(tuffle_ipo_supported)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
endif()

add_library(tuffle_options INTERFACE)
target_compile_features(tuffle_options INTERFACE cxx_std_20)
target_compile_options(tuffle_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                                                -Wnon-virtual-dtor -Wold-style-cast)
if(TUFFLE_WERROR)
    target_compile_options(tuffle_options INTERFACE -Werror)
endif()
# Code that runs on a user's action or once at start, never per frame, is
# optimised for size: its pages cost memory for as long as the pet runs.
set(TUFFLE_COLD_CODE_OPTIONS $<$<NOT:$<CONFIG:Debug>>:-Os>)
target_compile_definitions(tuffle_options INTERFACE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII
                                                    QT_NO_KEYWORDS QT_NO_FOREACH)
