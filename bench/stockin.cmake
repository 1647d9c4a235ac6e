velmora_bench(bench_stockin SOURCES bench_stockin.cpp
              LIBS velmora_factorydata velmora_plainqt velmora_warehouse_core velmora_foundation velmora_fakehost Qt6::Widgets Qt6::Test)
# The window path: the library entry of Nuvrel finds the host exports in the executable, as in the window tests.
set_target_properties(bench_stockin PROPERTIES ENABLE_EXPORTS ON)
target_include_directories(bench_stockin PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_compile_definitions(bench_stockin PRIVATE VELMORA_BENCH_LIBDIR="${VELMORA_OUT}")
add_dependencies(bench_stockin Nuvrel Rondex Vesker Wolmar)
