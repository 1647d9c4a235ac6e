velmora_bench(bench_quality SOURCES bench_quality.cpp
              LIBS velmora_factorydata velmora_quality_core velmora_foundation velmora_fakehost Qt6::Widgets Qt6::Test)
# The window path: the library entry of Pextor finds the host exports in the executable, as in the window tests.
set_target_properties(bench_quality PROPERTIES ENABLE_EXPORTS ON)
target_include_directories(bench_quality PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_compile_definitions(bench_quality PRIVATE VELMORA_BENCH_LIBDIR="${VELMORA_OUT}")
add_dependencies(bench_quality Pextor Rondex Vesker Wolmar)
