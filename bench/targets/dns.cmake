korvel_bench(dns korvel_transport)
