# The barcode range, the import and the order window through their library entries, against the bare SQL floor.
velmora_bench(bench_halvix SOURCES bench_halvix.cpp LIBS velmora_factorydata velmora_orders_core velmora_foundation velmora_fakehost Qt6::Widgets)
set_target_properties(bench_halvix PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(bench_halvix Halvix Sardek Vesker Wolmar)
target_include_directories(bench_halvix PRIVATE ${PROJECT_SOURCE_DIR})
