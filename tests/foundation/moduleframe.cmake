# The module library frame: a small module library of its own is loaded the way the host loads one.
add_library(FrameProbe MODULE ${CMAKE_CURRENT_LIST_DIR}/frameprobe.cpp)
set_target_properties(FrameProbe PROPERTIES PREFIX "lib" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/stubs
                                            CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_link_libraries(FrameProbe PRIVATE velmora_foundation velmora_platform Qt6::Widgets)

velmora_test(tst_moduleframe SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_moduleframe.cpp LIBS velmora_foundation)
add_dependencies(tst_moduleframe FrameProbe)
target_compile_definitions(tst_moduleframe PRIVATE FRAMEPROBE_PATH="$<TARGET_FILE:FrameProbe>")

velmora_test(tst_findafgroup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_findafgroup.cpp LIBS velmora_foundation)
