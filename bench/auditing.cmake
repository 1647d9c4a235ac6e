# The approval centre listing a user's bills among 100,000 in flight, through Jorvel's entry.
velmora_bench(bench_auditing SOURCES bench_auditing.cpp LIBS velmora_factorydata velmora_approval_core
              velmora_foundation velmora_fakehost Qt6::Widgets)
set_target_properties(bench_auditing PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(bench_auditing Jorvel Kestrin Vesker Wolmar)
