korvel_bench(osc korvel_osc lo oscpack)
