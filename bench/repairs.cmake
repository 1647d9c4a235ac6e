velmora_bench(bench_repairs SOURCES bench_repairs.cpp
              LIBS velmora_factorydata velmora_plainqt velmora_foundation velmora_fakehost Qt6::Widgets Qt6::Test)
# The window path: Morvath's entries find the host exports in the executable, as in the window tests.
set_target_properties(bench_repairs PROPERTIES ENABLE_EXPORTS ON)
target_include_directories(bench_repairs PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_compile_definitions(bench_repairs PRIVATE VELMORA_BENCH_LIBDIR="${VELMORA_OUT}")
add_dependencies(bench_repairs Morvath Rondex Vesker Wolmar)
