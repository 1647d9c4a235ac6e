# Opening the users window and the rights window with 2,000 users, and saving a group's rights.
velmora_bench(bench_users SOURCES bench_users.cpp LIBS velmora_factorydata velmora_foundation velmora_fakehost
              Qt6::Widgets)
set_target_properties(bench_users PROPERTIES ENABLE_EXPORTS ON)
target_compile_definitions(bench_users PRIVATE VELMORA_BENCH_LIBDIR="${VELMORA_OUT}")
add_dependencies(bench_users Fennix Vesker Wolmar)
