# vthumb_fuzzer: arbitrary bytes as a device video file through the video-
# thumbnail object (cesim/vthumb).  Seeds: the sample videos of the device
# image.  Included by fuzz/CMakeLists.txt in the fuzz preset.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VTHUMB_FUZZ_AVUTIL REQUIRED IMPORTED_TARGET libavutil)
target_compile_options(VideoThumb PRIVATE -fsanitize=fuzzer-no-link)
add_executable(vthumb_fuzzer ${CMAKE_CURRENT_LIST_DIR}/vthumb_fuzzer.cpp)
target_link_libraries(vthumb_fuzzer PRIVATE vthumb_host PkgConfig::VTHUMB_FUZZ_AVUTIL)
target_compile_options(vthumb_fuzzer PRIVATE -fsanitize=fuzzer)
target_link_options(vthumb_fuzzer PRIVATE -fsanitize=fuzzer)
target_compile_definitions(vthumb_fuzzer PRIVATE FUZZ_VTHUMB_LIB="$<TARGET_FILE:VideoThumb>")
add_dependencies(vthumb_fuzzer VideoThumb)
