# One interface target carries the language standard, warnings and strict Qt
# defines for every target of the project.
option(TUFFLE_WERROR "Treat compiler warnings as errors" OFF)

add_library(tuffle_options INTERFACE)
target_compile_features(tuffle_options INTERFACE cxx_std_20)
target_compile_options(tuffle_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                                                -Wnon-virtual-dtor -Wold-style-cast)
if(TUFFLE_WERROR)
    target_compile_options(tuffle_options INTERFACE -Werror)
endif()
target_compile_definitions(tuffle_options INTERFACE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII
                                                    QT_NO_KEYWORDS QT_NO_FOREACH)
