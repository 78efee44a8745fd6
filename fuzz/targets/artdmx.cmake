korvel_fuzz_target(artdmx korvel_dmx)
